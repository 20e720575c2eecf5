// The Inventory window, a bag window and the storage window with its
// material page under what a faulty server makes
// the item module broadcast: items placed and removed at any bag slot and
// index, bags added, swapped, removed, resized and compacted with any
// words, items changed, a world whose bags hold any number of slots and
// items that come and go between a broadcast and the next click. Drops,
// double clicks, bag-bar clicks and drags onto the storage tabs and the
// material page of any item (a dye on the pointer too) arrive between them. What
// must hold: no crash, and no item the client no longer holds is asked
// about (the client asserts on those).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frupdate.h"
#include "item/cli/itemcli.h"
#include "ui/game/gmagentdoll.h"
#include "ui/game/gmitemhelpers.h"
#include "engine/controls/ctlpage.h"
#include "ui/game/inventory/inv.h"
#include "ui/game/inventory/invaccount.h"
#include "ui/game/inventory/invelementbag.h"
#include "ui/game/inventory/invbag.h"
#include "ui/game/inventory/invslot.h"

namespace {

constexpr uint32_t LOCAL = 10;

void Check(bool ok) {
    if (!ok)
        abort();
}

// Items 1-15 exist when their bit is set; answers come from the input.
uint32_t s_held;
uint8_t s_answers[8];
std::map<uint32_t, std::vector<uint32_t>> s_bags;

bool Held(uint32_t item) {
    return item && item < 16 && ((s_held >> item) & 1);
}

uint32_t Answer(uint32_t item, uint32_t n) {
    Check(Held(item));  // the client asserts on an item it does not hold
    return s_answers[(item + n) % 8];
}

const GmItemServices SERVICES = [] {
    GmItemServices s = {};
    s.itemValid = Held;
    s.bagInfo = [](uint32_t item, uint32_t* bagSlot, uint32_t* count) {
        *bagSlot = Answer(item, 0) % 24;
        *count = Answer(item, 1) % 3;
    };
    s.equipSlot = [](uint32_t item) { return Answer(item, 2) % 11; };
    s.quantity = [](uint32_t item) { return Answer(item, 3); };
    s.owner = [](uint32_t item) { return Answer(item, 4) & 1 ? LOCAL : 0u; };
    s.localInventory = [] { return LOCAL; };
    s.bagId = [](uint32_t bagSlot) { return s_bags.count(bagSlot) ? bagSlot + 100 : 0u; };
    s.controlledAgent = [] { return LOCAL; };
    s.isEquippable = [](uint32_t item) { return (Answer(item, 5) & 1) != 0; };
    s.equipMask = [](uint32_t item) { return Answer(item, 6) & 0x1ffu; };
    s.itemType = [](uint32_t item) { return Answer(item, 7) % 45; };
    s.itemFlags = [](uint32_t item) { return Answer(item, 0) & 1 ? 0x1000000u : 0u; };
    s.isCustomized = [](uint32_t item) { return (Answer(item, 1) & 2) != 0; };
    s.enumBagItems = [](uint32_t bagSlot, std::vector<uint32_t>* out) {
        auto it = s_bags.find(bagSlot);
        *out = it == s_bags.end() ? std::vector<uint32_t>() : it->second;
    };
    s.bagSlotCount = [](uint32_t bagSlot) { return s_bags.count(bagSlot) ? (uint32_t)s_bags[bagSlot].size() : 0u; };
    s.bagItemId = [](uint32_t bagSlot) { return s_bags.count(bagSlot) ? bagSlot + 1 : 0u; };
    s.equipSlotItem = [](uint32_t, uint32_t slot, uint32_t* visible) {
        *visible = slot & 1;
        return Held(slot + 1) ? slot + 1 : 0u;
    };
    s.prefValue = [](uint32_t) { return (uint32_t)s_answers[0] % 24; };
    s.storageBagCount = [] { return (uint32_t)s_answers[1] % 20; };
    s.storageFeatureCount = [] { return (uint32_t)s_answers[2] % 12; };
    s.itemElement = [](uint32_t item) { return Answer(item, 2) % 45; };
    s.typeEquipSlot = [](uint32_t item) { return Answer(item, 4) % 11; };
    s.dyeComponents = [](uint32_t item) { return Answer(item, 6); };
    return s;
}();

const uint32_t BROADCASTS[] = {ITEM_UI_ITEM_ADDED, ITEM_UI_ITEM_REMOVED, ITEM_UI_BAG_ADDED,   ITEM_UI_BAG_SWAPPED,
                               ITEM_UI_BAG_REMOVED, ITEM_UI_BAG_RESIZED, ITEM_UI_BAG_COMPACTED, ITEM_UI_ITEM_CHANGED,
                               ITEM_UI_ITEM_EQUIPPED, ITEM_UI_ITEM_UNEQUIPPED, 0x10000102, 0x10000103, 0x1000013f,
                               // The roster's: rebuilt, a hero gone, the shared selection.
                               POSSE_ROSTER_UI_REBUILD, POSSE_ROSTER_UI_HERO_REMOVED, POSSE_ROSTER_UI_SELECTED};

void Setup() {
    static bool done = false;
    if (done)
        return;
    done = true;
    PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
    FrameApplyScreenSize(1024, 768);
    FrameCreateRoot();
    GmItemSetServices(&SERVICES);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    ByteReader in(data, size);
    s_held = in.U16();
    in.Bytes(s_answers, sizeof(s_answers));
    s_bags.clear();
    // The carried bags, the material storage (5) and the first storage page (7).
    for (uint32_t b : {0u, 1u, 2u, 3u, 4u, 5u, 7u}) {
        const uint8_t n = in.U8();
        if (n & 0x80)
            continue;
        std::vector<uint32_t> items(n % 48);
        for (uint32_t& item : items)
            item = in.U8() % 18;
        s_bags[b] = items;
    }
    const FrameId window = FrameCreate(0, 0, 35, InventoryProc, nullptr, nullptr);
    const uint32_t bagSlot = in.U8() % 5;
    const FrameId bag = FrameCreate(0, 0, 36, InvBagProc, (void*)(uintptr_t)bagSlot, nullptr);
    const uintptr_t storageRecord[3] = {LOCAL, 1, in.U8() & 1u};
    const FrameId storage = FrameCreate(0, 0, 37, InvAccountProc, (void*)storageRecord, nullptr);
    for (int steps = 0; steps < 48 && in.Remaining(); ++steps) {
        const uint8_t kind = in.U8();
        uint32_t words[5] = {};
        for (uint32_t& w : words)
            w = in.U8() & 1 ? LOCAL : in.U32();
        switch (kind % 8) {
            case 0: {
                // The world changes first, as the item module does before it
                // broadcasts.
                if (kind & 0x40) {
                    s_bags[words[1] % 5].resize(in.U8() % 40);
                }
                s_held ^= in.U16();
                FrameBroadcastMsg(BROADCASTS[in.U8() % (sizeof(BROADCASTS) / sizeof(BROADCASTS[0]))],
                                  (uintptr_t)words, 0);
                break;
            }
            case 1: {
                const FrameId target = FrameIsValid(bag) ? bag : window;
                const FrameId slot = FrameGetChild(target, (int32_t)(in.U8() % 12));
                if (slot) {
                    const InvSlotMove move = {in.U8() % 18u, in.U8() & 1u};
                    FrameNotify(slot, INV_SLOT_NOTIFY_MOVE, 0, (uintptr_t)&move);
                }
                break;
            }
            case 2: {
                const FrameId target = FrameIsValid(bag) ? bag : window;
                if (const FrameId slot = FrameGetChild(target, (int32_t)(in.U8() % 12)))
                    FrameNotify(slot, INV_SLOT_NOTIFY_DOUBLE_CLICK, 0, 0);
                break;
            }
            case 3:
                if (FrameIsValid(window)) {
                    const FrameId bar = FrameGetChild(window, INV_CODE_BAG_BAR);
                    if (bar)
                        FrameNotify(bar, INV_BAGS_NOTIFY_CLICKED + (in.U8() & 1), in.U8() % 24, 0);
                }
                break;
            case 4:
                if (FrameIsValid(window))
                    FrameSendMsg(window, INV_MSG_OPEN_BAG + (in.U8() & 1), in.U8() % 24, 0);
                break;
            case 5: {
                // A drag of any item over and onto a slot.
                const FrameId target = FrameIsValid(bag) ? bag : window;
                if (const FrameId slot = FrameGetChild(target, (int32_t)(in.U8() % 12))) {
                    int32_t code = 0;
                    FrameDragTargetMsg m = {1, 1, INV_DRAG_ITEM + (in.U8() & 1), (const void*)(uintptr_t)(in.U8() % 18),
                                            &code, in.U8(), 0};
                    FrameMsgDispatch(FrameFromId(slot), FRAME_MSG_DRAG_OVER, (uintptr_t)&m, 0);
                    FrameMsgDispatch(FrameFromId(slot), FRAME_MSG_DROP, (uintptr_t)&m, 0);
                }
                break;
            }
            case 6:
            case 7: {
                // An item, a bag or a dye on the pointer over and onto a
                // storage tab, the material page or one of its slots.
                const FrameId pages = FrameIsValid(storage) ? FrameGetChild(storage, INV_ACCOUNT_CODE_PAGES) : 0;
                if (!pages)
                    break;
                const uint8_t which = in.U8();
                FrameId target = kind % 8 == 6 ? FrameGetChild(pages, ~(int32_t)(which % 15))
                                               : CtlPageGetPageFrame(pages, INV_ACCOUNT_MATERIAL_PAGE);
                if (target && kind % 8 == 7 && (which & 0x80))
                    target = FrameGetChild(target, (int32_t)(which % 42)) ? FrameGetChild(target, (int32_t)(which % 42))
                                                                          : target;
                if (!target)
                    break;
                static const uint32_t kinds[] = {INV_DRAG_ITEM, INV_DRAG_BAG, INV_DRAG_DYE_TOOL, INV_DRAG_CARRIED_GOLD};
                int32_t code = 0;
                FrameDragTargetMsg m = {1, 1, kinds[in.U8() % 4], (const void*)(uintptr_t)(in.U8() % 18), &code,
                                        in.U8(), 0};
                FrameMsgDispatch(FrameFromId(target), FRAME_MSG_DRAG_TARGET, 1, 0);
                FrameMsgDispatch(FrameFromId(target), FRAME_MSG_DRAG_OVER, (uintptr_t)&m, 0);
                if (FrameIsValid(target))
                    FrameMsgDispatch(FrameFromId(target), FRAME_MSG_DROP, (uintptr_t)&m, 0);
                break;
            }
        }
        FrameLayoutRun();
    }
    FrameDestroy(storage);
    FrameDestroy(bag);
    FrameDestroy(window);
    // The frame system keeps its key tables until they are reset.
    FrameKeyReset();
    return 0;
}
