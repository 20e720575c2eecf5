/*
 * Drives the inventory windows (slots, bags, bag bar, equipment panel, storage with its tabs and
 * material page, the list of bags) against a small item world and checks what they show, report
 * and request. The windows read the world s_w through a GmItemServices table; calls that would
 * change it are only written as text to s_w.calls, so the world stays as the test left it. Notices
 * to the parent and broadcasts land in s_heard through OwnerProc. A test fills s_w first, then
 * creates a window, sends it messages and compares both logs, which SetUp empties and which
 * otherwise grow until cleared by hand.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/tests/frscript.h"
#include "engine/text/textapi.h"
#include "item/cli/itemcli.h"
#include "tests/support/testlog.h"
#include "ui/game/gmgold.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/gmitemimage.h"
#include "ui/game/gmitemsplit.h"
#include "ui/game/gmview.h"
#include "ui/game/inventory/inv.h"
#include "ui/game/inventory/invaccount.h"
#include "ui/game/inventory/invaggregate.h"
#include "ui/game/inventory/invbag.h"
#include "ui/game/inventory/invelementbag.h"
#include "ui/game/inventory/invslot.h"

namespace inventory_test {
namespace {

// LOCAL is the id of the player's inventory and ME that of the player's agent. The tests use LOCAL
// + 1 for an inventory that is not the player's.
constexpr uint32_t LOCAL = 10, ME = 10;

// The defaults describe a plain single item that is neither worn nor attached as a bag. For slots,
// the count itself (GM_ITEM_EQUIP_SLOTS, GM_ITEM_BAG_SLOTS) means none, since valid slots end one
// below it.
struct FakeItem {
    uint32_t type = 0;
    uint32_t flags = 0;
    bool equippable = false;
    uint32_t equipMask = 0;
    uint32_t equipSlot = GM_ITEM_EQUIP_SLOTS;
    uint32_t quantity = 1;
    uint32_t attachedTo = GM_ITEM_BAG_SLOTS;
    uint32_t bagItems = 0;
    bool customized = false;
    // Elements run from 0 to 40, so 41 makes an item that is no material.
    uint32_t element = 41;
    uint32_t typeSlot = GM_ITEM_EQUIP_SLOTS;  // where its type is worn
};

// All that the windows can learn about items, bags, gold and preferences. In a bag's list the
// position is the place in the bag and 0 an empty place, so the length of the list is the size of
// the bag.
struct World {
    std::map<uint32_t, FakeItem> items;
    std::map<uint32_t, std::vector<uint32_t>> bags;
    std::vector<std::string> calls;
    std::map<uint32_t, uint32_t> bagItems;  // bag slot -> bag item (bag id = item + 1000)
    // Value preference 9, the bag opened last, kept as bag slot + 1 so that 0 can mean none.
    uint32_t pref = 0;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> worn;  // slot -> {item, visible}, of LOCAL
    uint32_t gold = 0, storageGold = 0, storageBags = 0, accessMask = 0, storageFeatures = 0;
    std::map<uint32_t, uint32_t> prefs;  // value preferences other than 9
    std::map<uint32_t, uint32_t> flags;  // flag preferences
};
World s_w;
// A hero's agent and the inventory that goes with it. The world gives that inventory no worn
// items.
constexpr uint32_t HERO = 20, HERO_INVENTORY = 21;

// Writes a call the way the expectations spell it: Call("gold", {0, 8}) becomes "gold 0 8".
std::string Call(const char* name, std::initializer_list<uint32_t> values) {
    std::string out = name;
    for (uint32_t v : values)
        out += " " + std::to_string(v);
    return out;
}

// Asking about an item that is not held fails the test, so window code has to check itemValid
// first. The default item returned then only lets the run go on to the end.
const FakeItem& ItemOf(uint32_t item) {
    EXPECT_TRUE(s_w.items.count(item)) << "query of item " << item << " not held";
    static const FakeItem none;
    auto it = s_w.items.find(item);
    return it == s_w.items.end() ? none : it->second;
}

// Entries not filled in here stay empty, playSound among them; s_servicesWithSound adds that one.
// The functions capture nothing and work on s_w, so a change to the world shows at the next query.
GmItemServices MakeServices() {
    GmItemServices s = {};
    // Looks in the map directly and not through ItemOf: an id no longer held is a fair question
    // here and answers false.
    s.itemValid = [](uint32_t item) { return s_w.items.count(item) != 0; };
    s.bagInfo = [](uint32_t item, uint32_t* bagSlot, uint32_t* count) {
        *bagSlot = ItemOf(item).attachedTo;
        *count = ItemOf(item).bagItems;
    };
    s.equipSlot = [](uint32_t item) { return ItemOf(item).equipSlot; };
    s.quantity = [](uint32_t item) { return ItemOf(item).quantity; };
    s.localInventory = [] { return LOCAL; };
    s.controlledAgent = [] { return ME; };
    s.isEquippable = [](uint32_t item) { return ItemOf(item).equippable; };
    s.equipMask = [](uint32_t item) { return ItemOf(item).equipMask; };
    s.itemType = [](uint32_t item) { return ItemOf(item).type; };
    s.itemFlags = [](uint32_t item) { return ItemOf(item).flags; };
    s.isCustomized = [](uint32_t item) { return ItemOf(item).customized; };
    // Indexing the map makes an empty list for a bag slot the test never filled, so an unknown bag
    // reads as one without places.
    s.enumBagItems = [](uint32_t bagSlot, std::vector<uint32_t>* out) { *out = s_w.bags[bagSlot]; };
    s.bagSlotCount = [](uint32_t bagSlot) { return (uint32_t)s_w.bags[bagSlot].size(); };
    // The bag slot is signed: -1 leaves the choice of slot open and appears in the log as "attach
    // 4 -1".
    s.attachBag = [](uint32_t item, int32_t bagSlot) {
        s_w.calls.push_back("attach " + std::to_string(item) + " " + std::to_string(bagSlot));
    };
    s.useItem = [](uint32_t item) { s_w.calls.push_back("use " + std::to_string(item)); };
    s.moveItem = [](uint32_t item, uint32_t bag, uint32_t slot) {
        s_w.calls.push_back("move " + std::to_string(item) + " " + std::to_string(bag) + " " + std::to_string(slot));
    };
    s.splitItem = [](uint32_t item, uint32_t n, uint32_t bag, uint32_t slot) {
        s_w.calls.push_back("split " + std::to_string(item) + " " + std::to_string(n) + " " + std::to_string(bag) +
                            " " + std::to_string(slot));
    };
    s.equip = [](uint32_t item) { s_w.calls.push_back("equip " + std::to_string(item)); };
    s.owner = [](uint32_t) { return LOCAL; };
    s.heroInventory = [](uint32_t agent) { return agent == HERO ? HERO_INVENTORY : 0u; };
    // Both results are 0 for an empty slot and for an inventory other than LOCAL, so a hero's
    // equipment always reads as empty.
    s.equipSlotItem = [](uint32_t inventory, uint32_t slot, uint32_t* visible) {
        *visible = 0;
        if (inventory != LOCAL || !s_w.worn.count(slot))
            return 0u;
        *visible = s_w.worn[slot].second;
        return s_w.worn[slot].first;
    };
    s.bagItemId = [](uint32_t bagSlot) { return s_w.bagItems.count(bagSlot) ? s_w.bagItems[bagSlot] : 0u; };
    // The bag's own id is told apart from its item id by adding 1000: item 5 in bag slot 1 has bag
    // id 1005, which the unequip case expects.
    s.bagId = [](uint32_t bagSlot) { return s_w.bagItems.count(bagSlot) ? s_w.bagItems[bagSlot] + 1000 : 0u; };
    // Preference 9 has its own field; the rest come from the map, where one never set reads 0.
    s.prefValue = [](uint32_t pref) { return pref == 9 ? s_w.pref : s_w.prefs[pref]; };
    s.prefFlag = [](uint32_t pref) { return s_w.flags[pref]; };
    s.itemElement = [](uint32_t item) { return ItemOf(item).element; };
    s.typeEquipSlot = [](uint32_t item) { return ItemOf(item).typeSlot; };
    // Four dyes are logged whatever count says, so the caller has to pass an array of four with
    // the unused ones at 0.
    s.dyeItem = [](uint32_t item, uint32_t count, const uint32_t* dyes) {
        s_w.calls.push_back(Call("dye", {item, count, dyes[0], dyes[1], dyes[2], dyes[3]}));
    };
    s.gold = [] { return s_w.gold; };
    s.storageGold = [] { return s_w.storageGold; };
    s.storageBagCount = [] { return s_w.storageBags; };
    s.accessMaskA = [] { return s_w.accessMask; };
    s.storageFeatureCount = [] { return s_w.storageFeatures; };
    // Takes the two sums after the transfer, not the amount moved. The world keeps its old sums,
    // so a test that goes on from the new ones sets them itself.
    s.transferGold = [](uint32_t carried, uint32_t stored) { s_w.calls.push_back(Call("gold", {carried, stored})); };
    // Logged but not stored: a window that reads the preference again still gets the value the
    // test set.
    s.setPrefValue = [](uint32_t pref, uint32_t value) { s_w.calls.push_back(Call("pref", {pref, value})); };
    s.moveBag = [](uint32_t item, uint32_t bag, uint32_t slot) { s_w.calls.push_back(Call("moveBag", {item, bag, slot})); };
    s.swapBags = [](uint32_t a, uint32_t b) { s_w.calls.push_back(Call("swap", {a, b})); };
    s.unequip = [](uint32_t slot, uint32_t bagId, uint32_t at) {
        s_w.calls.push_back(Call("unequip", {slot, bagId, at}));
    };
    return s;
}
const GmItemServices s_services = MakeServices();
// The same with the interface sounds heard.
const GmItemServices s_servicesWithSound = [] {
    GmItemServices s = MakeServices();
    // Sounds share the list with the other calls, so the expectations also fix that a dye is
    // applied before its sound plays.
    s.playSound = [](uint32_t file) { s_w.calls.push_back(Call("sound", {file})); };
    return s;
}();

// Everything the parent hears, and the game view's broadcasts.
struct Heard {
    // The notify id or, for a broadcast, the message id. Tests that care for one kind filter the
    // list by this value.
    uint32_t notice;
    // The notice's data word; 0 for a broadcast, whose content is in words.
    uint32_t data;
    std::vector<uint32_t> words;  // of an InvSlotMove or a broadcast
};
std::vector<Heard> s_heard;

// Frame procedure of the parent that the tested windows are created under. It records and then
// passes each message on to FrameDefProc, so recording does not change how the message is handled.
int32_t OwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        // Notices below FRAME_NOTIFY_EX are not recorded, nor are those GmViewInventoryNotify
        // deals with itself. What it turns into a request can still come back here as one of the
        // broadcasts below.
        if (rec->notifyId < FRAME_NOTIFY_EX || GmViewInventoryNotify(hdr->frameId, rec))
            return FrameDefProc(hdr, first, second);
        Heard heard = {rec->notifyId, rec->notifyData, {}};
        // The words are copied out at once, because the record may live on the sender's stack, as
        // it does in several tests.
        if (rec->notifyId == INV_SLOT_NOTIFY_MOVE && rec->notifyParam) {
            const auto* move = reinterpret_cast<const InvSlotMove*>(rec->notifyParam);
            heard.words = {move->item, move->split};
        }
        s_heard.push_back(heard);
    }
    // What first points at depends on the message, so words are read only after the id is matched,
    // and only as many as that message carries: a move has item, bag slot, place and split flag;
    // an equip has item and agent; opening the dye dialog has dye and target item.
    const auto* words = reinterpret_cast<const uint32_t*>(first);
    if (hdr->frameId && words) {
        if (hdr->msgId == INV_MSG_MOVE)
            s_heard.push_back({hdr->msgId, 0, {words[0], words[1], words[2], words[3]}});
        else if (hdr->msgId == INV_MSG_EQUIP)
            s_heard.push_back({hdr->msgId, 0, {words[0], words[1]}});
        else if (hdr->msgId == INV_MSG_ASK_AGENT)
            s_heard.push_back({hdr->msgId, 0, {words[0]}});
        else if (hdr->msgId == INV_MSG_OPEN_DYE)
            s_heard.push_back({hdr->msgId, 0, {words[0], words[1]}});
    }
    return FrameDefProc(hdr, first, second);
}

class InventoryTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    FrameId m_owner = 0;
    // The property context is current before the first frame is created, and the world is fresh
    // before any window can read it. The owner comes last because the windows of the tests are its
    // children.
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        s_w = World();
        s_heard.clear();
        GmItemSetServices(&s_services);
        m_owner = FrameCreate(0, 0, 1, OwnerProc, nullptr, nullptr);
        // These are the four broadcasts OwnerProc records. A further one would have to be added in
        // both places.
        for (uint32_t msg : {INV_MSG_MOVE, INV_MSG_EQUIP, INV_MSG_ASK_AGENT, INV_MSG_OPEN_DYE})
            FrameRegisterMsg(m_owner, msg);
    }
    // The owner goes first, and its windows with it, while the item services still answer. The
    // property context outlives the base class's teardown and is taken off before it is destroyed.
    void TearDown() override {
        FrameDestroy(m_owner);
        GmItemSetServices(nullptr);
        TextBuffersRelease();
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // Makes a lone slot under the owner. Flags and mask are set before the item, so the slot knows
    // what it is when the item arrives; item 0 leaves it empty.
    FrameId Slot(uint32_t flags, uint32_t item = 0, uint32_t mask = 0) {
        FrameId slot = FrameCreate(m_owner, 0, 2, InvSlotProc, nullptr, nullptr);
        FrameSendMsg(slot, INV_SLOT_MSG_SET_FLAGS, flags, 0);
        FrameSendMsg(slot, INV_SLOT_MSG_SET_MASK, mask, 0);
        FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, item, 0);
        return slot;
    }
    // Returns the code the frame wrote for a drag over it, or -1 if it left the code alone, which
    // is different from writing INV_ACCEPT_NONE. The item id travels in the pointer field itself.
    static int32_t Over(FrameId slot, uint32_t kind, uint32_t item) {
        int32_t code = -1;
        FrameDragTargetMsg m = {5, 5, kind, (const void*)(uintptr_t)item, &code, 0, 0};
        FrameMsgDispatch(FrameFromId(slot), FRAME_MSG_DRAG_OVER, (uintptr_t)&m, 0);
        return code;
    }
    // Drags over the frame first, as a real drag does, and hands the resulting code to the drop.
    // Modifiers count only in the drop; 0x4 is Shift.
    static void Drop(FrameId slot, uint32_t kind, uint32_t item, uint32_t modifiers = 0) {
        int32_t code = Over(slot, kind, item);
        FrameDragTargetMsg m = {5, 5, kind, (const void*)(uintptr_t)item, &code, modifiers, 0};
        FrameMsgDispatch(FrameFromId(slot), FRAME_MSG_DROP, (uintptr_t)&m, 0);
    }
    static void Mouse(FrameId slot, uint32_t msg, float x, float y, uint32_t doubleClick = 0) {
        FrameMouseMsg m = {0, doubleClick, x, y, 1, 0, 0};
        FrameMsgDispatch(FrameFromId(slot), msg, (uintptr_t)&m, 0);
    }
    // The odd starting value shows up in a comparison when the frame did not answer the message,
    // where a 0 could pass for an empty slot.
    static uint32_t Get(FrameId frame, uint32_t msg) {
        uint32_t out = 0xDEAD;
        FrameSendMsg(frame, msg, 0, (uintptr_t)&out);
        return out;
    }
    // Ids only, in order of arrival, so comparing the list also proves that nothing else was
    // heard.
    static std::vector<uint32_t> Notices() {
        std::vector<uint32_t> out;
        for (const Heard& h : s_heard)
            out.push_back(h.notice);
        return out;
    }
};

// Items of the cases: 1 a plain item, 2 a chest armour (equippable, mask
// 0x4), 3 the same armour worn, 4 an empty loose bag, 5 a bag attached to
// bag slot 1 holding items, 6 the bag attached to bag slot 4 (equipment
// only), 7 an empty bag attached to bag slot 2.
void Items() {
    s_w.items[1] = {};
    // One armour and one bag are changed step by step and copied into the map at each stage. A
    // field set early is therefore carried on: item 6 still holds the 3 items given to item 5.
    FakeItem armour;
    armour.equippable = true;
    armour.equipMask = 0x4;
    s_w.items[2] = armour;
    armour.equipSlot = 2;
    s_w.items[3] = armour;
    FakeItem bag;
    // Type 3 is a bag.
    bag.type = 3;
    s_w.items[4] = bag;
    bag.attachedTo = 1;
    bag.bagItems = 3;
    s_w.items[5] = bag;
    bag.attachedTo = 4;
    s_w.items[6] = bag;
    bag.attachedTo = 2;
    bag.bagItems = 0;
    s_w.items[7] = bag;
}

// The answer to a drag depends on the slot's flags, the item it shows, its equip mask and what is
// dragged; each row varies one of these against a neighbouring row.
TEST_F(InventoryTest, SlotsAcceptWhatTheirFlagsAndItemAllow) {
    Items();
    // The flag words of the three kinds of slot: in a bag window, on the bag bar and on the
    // equipment panel.
    constexpr uint32_t BAG = 0xa05, BAR = 0x7, EQUIP = 0;
    struct Case {
        const char* what;
        // own is the item the slot shows, 0 for none, and dragged the item on the pointer. mask is
        // tested against the armour's own mask 0x4, so a slot with 0x4 fits it and one with 0x10
        // does not.
        uint32_t flags, own, mask, kind, dragged;
        int32_t code;
    };
    const Case cases[] = {
        {"an item onto an empty bag slot", BAG, 0, 0, INV_DRAG_ITEM, 1, INV_ACCEPT_MOVE},
        {"an item onto its own slot", BAG, 1, 0, INV_DRAG_ITEM, 1, INV_ACCEPT_NONE},
        {"a worn item onto a filled bag slot", BAG, 1, 0, INV_DRAG_ITEM, 3, INV_ACCEPT_NONE},
        {"a worn item onto an empty bag slot", BAG, 0, 0, INV_DRAG_ITEM, 3, INV_ACCEPT_MOVE},
        {"armour onto its equip slot", EQUIP, 0, 0x4, INV_DRAG_ITEM, 2, INV_ACCEPT_EQUIP},
        {"armour onto a locked equip slot", INV_SLOT_LOCKED, 0, 0x4, INV_DRAG_ITEM, 2, INV_ACCEPT_NONE},
        {"armour onto another equip slot", EQUIP, 0, 0x10, INV_DRAG_ITEM, 2, INV_ACCEPT_NONE},
        {"a plain item onto an equip slot", EQUIP, 0, 0x4, INV_DRAG_ITEM, 1, INV_ACCEPT_NONE},
        {"an item onto a bag bar slot in use", BAR, 5, 0, INV_DRAG_ITEM, 1, INV_ACCEPT_MOVE},
        {"an item onto a slot showing a bag in use", 0, 5, 0, INV_DRAG_ITEM, 1, INV_ACCEPT_BAG_IN_USE},
        {"a plain item onto the equipment bag", BAR, 6, 0, INV_DRAG_ITEM, 1, INV_ACCEPT_NONE},
        {"armour onto the equipment bag", BAR, 6, 0, INV_DRAG_ITEM, 2, INV_ACCEPT_MOVE},
        {"an empty bag onto a bag slot", BAG, 0, 0, INV_DRAG_BAG, 4, INV_ACCEPT_MOVE},
        {"a bag with items onto a bag slot", BAG, 0, 0, INV_DRAG_BAG, 5, INV_ACCEPT_NONE},
        {"a bag with items onto the bag bar", BAR, 7, 0, INV_DRAG_BAG, 5, INV_ACCEPT_MOVE},
        {"a bag onto its own slot", BAR, 5, 0, INV_DRAG_BAG, 5, INV_ACCEPT_BAG_IN_USE},
        {"a page onto an empty slot", BAG, 0, 0, INV_DRAG_PAGE, 0, INV_ACCEPT_MOVE},
        {"a page onto a filled slot", BAG, 1, 0, INV_DRAG_PAGE, 0, INV_ACCEPT_NONE},
        {"carried gold", BAG, 0, 0, INV_DRAG_CARRIED_GOLD, 0, INV_ACCEPT_NONE},
        {"an item gone since the pick-up", BAG, 0, 0, INV_DRAG_ITEM, 99, INV_ACCEPT_NONE},
    };
    for (const Case& c : cases) {
        FrameId slot = Slot(c.flags, c.own, c.mask);
        EXPECT_EQ(Over(slot, c.kind, c.dragged), c.code) << c.what;
        // The look follows: accepting shows display flag 0x800.
        const uint32_t display = Get(slot, GM_ITEM_IMAGE_MSG_GET_DISPLAY);
        // The lit look goes with any code other than 0. A bag in use therefore lights up as well,
        // although a drop on it sends nothing.
        EXPECT_EQ((display & 0x800) != 0, c.code != 0) << c.what;
        FrameDestroy(slot);
    }
}

// Follows a drop through to the notice the parent gets. A move carries item and split flag in a
// record, an equip only the item in the data word.
TEST_F(InventoryTest, DropsBecomeEquipOrMoveNotices) {
    Items();
    struct Case {
        const char* what;
        uint32_t flags, own, mask, kind, dragged, modifiers;
        std::vector<uint32_t> notices;
        std::vector<uint32_t> words;
    };
    // Shift changes the second word of a move from 0 to 1. The slot does not look at the stack's
    // size for this: item 1 is a single item here, and the bag window drops the flag later.
    const Case cases[] = {
        {"equip", 0, 0, 0x4, INV_DRAG_ITEM, 2, 0, {INV_SLOT_NOTIFY_EQUIP}, {}},
        {"move", 0xa05, 0, 0, INV_DRAG_ITEM, 1, 0, {INV_SLOT_NOTIFY_MOVE}, {1, 0}},
        {"move with Shift", 0xa05, 0, 0, INV_DRAG_ITEM, 1, 0x4, {INV_SLOT_NOTIFY_MOVE}, {1, 1}},
        {"a bag", 0x7, 0, 0, INV_DRAG_BAG, 5, 0, {INV_SLOT_NOTIFY_MOVE}, {5, 0}},
        {"onto a bag in use", 0, 5, 0, INV_DRAG_ITEM, 1, 0, {}, {}},
        {"refused", 0xa05, 1, 0, INV_DRAG_ITEM, 1, 0, {}, {}},
    };
    for (const Case& c : cases) {
        FrameId slot = Slot(c.flags, c.own, c.mask);
        // Cleared after the slot is made, so that only what the drop causes is compared.
        s_heard.clear();
        Drop(slot, c.kind, c.dragged, c.modifiers);
        EXPECT_EQ(Notices(), c.notices) << c.what;
        if (!c.notices.empty() && c.notices[0] == INV_SLOT_NOTIFY_MOVE) {
            EXPECT_EQ(s_heard[0].words, c.words) << c.what;
        }
        if (!c.notices.empty() && c.notices[0] == INV_SLOT_NOTIFY_EQUIP) {
            EXPECT_EQ(s_heard[0].data, c.dragged) << c.what;
        }
        FrameDestroy(slot);
    }
}

// The distance decides: a move of 2 pixels from the press leaves it a click, 3 pixels along either
// axis start a drag with the slot as its source.
TEST_F(InventoryTest, APressIsAClickUntilItMovesThreePixels) {
    Items();
    FrameId slot = Slot(0xa05, 1);
    Mouse(slot, FRAME_MSG_MOUSE_DOWN, 10, 10);
    Mouse(slot, FRAME_MSG_MOUSE_MOVE, 12, 10);  // 2 pixels
    EXPECT_EQ(FrameGetDragSource(), 0u);
    Mouse(slot, FRAME_MSG_MOUSE_UP, 12, 10);
    EXPECT_EQ(Notices(), std::vector<uint32_t>{INV_SLOT_NOTIFY_CLICK});
    s_heard.clear();
    Mouse(slot, FRAME_MSG_MOUSE_DOWN, 10, 10);
    Mouse(slot, FRAME_MSG_MOUSE_MOVE, 10, 13);
    EXPECT_EQ(FrameGetDragSource(), slot);
    EXPECT_TRUE(Get(slot, INV_SLOT_MSG_GET_FLAGS) & INV_SLOT_DRAGGING);
    Mouse(slot, FRAME_MSG_MOUSE_UP, 10, 13);
    EXPECT_TRUE(s_heard.empty());  // no click after a drag
    // The release above went to the slot alone, so the drag is still on and has to be ended here.
    // Ending it this way clears the slot's flag and tells the parent.
    FrameDragCancel();
    EXPECT_FALSE(Get(slot, INV_SLOT_MSG_GET_FLAGS) & INV_SLOT_DRAGGING);
    EXPECT_EQ(Notices(), std::vector<uint32_t>{INV_SLOT_NOTIFY_DRAG_ENDED});
    // Double click on a filled slot.
    s_heard.clear();
    Mouse(slot, FRAME_MSG_MOUSE_DOWN, 10, 10, 1);
    // The double click is reported on the press, without waiting for the release.
    EXPECT_EQ(Notices(), std::vector<uint32_t>{INV_SLOT_NOTIFY_DOUBLE_CLICK});
    FrameDestroy(slot);
}

// Both moves go 20 pixels each way, far past the 3 that start a drag. What holds it back is the
// lock in the first round and the missing item in the second.
TEST_F(InventoryTest, LockedOrEmptySlotsStartNoDrag) {
    Items();
    for (auto [flags, item] : {std::pair<uint32_t, uint32_t>{INV_SLOT_LOCKED, 2}, {0xa05, 0}}) {
        FrameId slot = Slot(flags, item, 0x4);
        Mouse(slot, FRAME_MSG_MOUSE_DOWN, 10, 10);
        Mouse(slot, FRAME_MSG_MOUSE_MOVE, 30, 30);
        EXPECT_EQ(FrameGetDragSource(), 0u) << flags;
        Mouse(slot, FRAME_MSG_MOUSE_UP, 30, 30);
        FrameDestroy(slot);
    }
}

TEST_F(InventoryTest, AnItemLeavingItsBagCancelsItsDrag) {
    Items();
    FrameId slot = Slot(0xa05, 1);
    Mouse(slot, FRAME_MSG_MOUSE_DOWN, 10, 10);
    Mouse(slot, FRAME_MSG_MOUSE_MOVE, 20, 10);
    ASSERT_EQ(FrameGetDragSource(), slot);
    s_heard.clear();
    // The words of this broadcast are inventory, item, bag slot and place. Item 2 is not the one
    // dragged, so the drag goes on.
    const uint32_t other[4] = {LOCAL, 2, 0, 0};
    FrameBroadcastMsg(ITEM_UI_ITEM_REMOVED, (uintptr_t)other, 0);
    EXPECT_EQ(FrameGetDragSource(), slot);
    const uint32_t gone[4] = {LOCAL, 1, 0, 0};
    FrameBroadcastMsg(ITEM_UI_ITEM_REMOVED, (uintptr_t)gone, 0);
    EXPECT_EQ(FrameGetDragSource(), 0u);
    EXPECT_FALSE(Get(slot, INV_SLOT_MSG_GET_FLAGS) & INV_SLOT_DRAGGING);
    // Unlike a drag ended by FrameDragCancel, one that ends because the item left sends the parent
    // no notice.
    EXPECT_TRUE(s_heard.empty());
    FrameDestroy(slot);
}

// The drag target message says 1 when a drag comes over the slot and 0 when it leaves. The two
// steps of 0.4 and 0.2 seconds lie on either side of the half second.
TEST_F(InventoryTest, HoveringHalfASecondAsksToOpen) {
    Items();
    FrameId slot = Slot(0x7, 7);
    FrameMsgDispatch(FrameFromId(slot), FRAME_MSG_DRAG_TARGET, 1, 0);
    FrameTimerAdvance(0.4f);
    EXPECT_TRUE(s_heard.empty());
    FrameTimerAdvance(0.2f);
    ASSERT_EQ(Notices(), std::vector<uint32_t>{INV_SLOT_NOTIFY_HOVER_OPEN});
    // The notice names the item in the slot, bag item 7, and not a bag slot.
    EXPECT_EQ(s_heard[0].data, 7u);
    FrameMsgDispatch(FrameFromId(slot), FRAME_MSG_DRAG_TARGET, 0, 0);
    FrameDestroy(slot);
    // The equipment bag does not open for what it would refuse.
    slot = Slot(0x7, 6);
    s_heard.clear();
    // The slot has to see the plain item and refuse it before the hover starts; that refusal is
    // what keeps the timer from opening the bag.
    Over(slot, INV_DRAG_ITEM, 1);
    FrameMsgDispatch(FrameFromId(slot), FRAME_MSG_DRAG_TARGET, 1, 0);
    FrameTimerAdvance(0.6f);
    EXPECT_TRUE(s_heard.empty());
    FrameDestroy(slot);
}

// A dye on the pointer: items the player may dye take it, a wearable one
// by the dye dialog, any other at once; a bag in use neither refuses nor
// takes it.
TEST_F(InventoryTest, ADyeOnThePointerDyesOrOpensTheDyeDialog) {
    GmItemSetServices(&s_servicesWithSound);
    Items();
    FakeItem dye;
    // Type 10 is a dye.
    dye.type = 10;
    s_w.items[20] = dye;
    s_w.items[2].typeSlot = 2;                 // the armour, wearable
    s_w.items[21].flags = 0x200;               // barred from dyeing
    struct Case {
        uint32_t slotItem, dye;
        int32_t code;
    };
    // Rows are slot item, dye and answer. Refused are an empty slot, the dye on itself, an item
    // barred by its flag and a dye no longer held; item 5 answers as a bag in use.
    const Case cases[] = {{2, 20, INV_ACCEPT_DYE}, {1, 20, INV_ACCEPT_DYE}, {0, 20, INV_ACCEPT_NONE},
                          {20, 20, INV_ACCEPT_NONE}, {21, 20, INV_ACCEPT_NONE}, {5, 20, INV_ACCEPT_BAG_IN_USE},
                          {2, 99, INV_ACCEPT_NONE}};
    for (const Case& c : cases) {
        const FrameId slot = Slot(0x7, c.slotItem);
        EXPECT_EQ(Over(slot, INV_DRAG_DYE_TOOL, c.dye), c.code) << c.slotItem << " " << c.dye;
        FrameDestroy(slot);
    }
    // Only the first two targets lead to anything: item 2 has a type slot and opens the dialog,
    // item 1 has none and is dyed at once, item 21 is barred.
    for (uint32_t target : {2u, 1u, 21u}) {
        const FrameId slot = Slot(0x7, target);
        Drop(slot, INV_DRAG_DYE_TOOL, 20);
        FrameDestroy(slot);
    }
    // The dialog request names the dye first and then the target. The direct call reads: item 1,
    // one dye, dye 20 and three unused places, followed by its sound.
    ASSERT_EQ(Notices(), std::vector<uint32_t>{INV_MSG_OPEN_DYE});
    EXPECT_EQ(s_heard[0].words, (std::vector<uint32_t>{20, 2}));
    EXPECT_EQ(s_w.calls, (std::vector<std::string>{"dye 1 1 20 0 0 0", "sound 91632"}));
}

// A plain function from flags and state to the word that selects the slot's look, so no frame or
// world is needed.
TEST(InvSlotDisplay, WordFollowsFlagsAndState) {
    struct Case {
        uint32_t flags;
        int32_t kind;
        bool filled, accepting, highlighted;
        uint32_t word;
    };
    // The states do not simply add up. An empty slot of kind 3 gives 1, but the same slot while
    // dragged from or highlighted gives 0x1000 without that 1. Flags 0x20, 0x40 and 0x80 together
    // come out as 0x1c0.
    const Case cases[] = {
        {0, INV_KIND_NONE, false, false, false, 0},
        {0, 3, false, false, false, 1},
        {0, 3, true, false, false, 0},
        {0, INV_KIND_FILLED, true, false, false, 3},
        {0, INV_KIND_OPEN_BAG, false, false, false, 3},
        {INV_SLOT_NO_BACKGROUND, INV_KIND_FILLED, true, false, false, 6},
        {0xa05, INV_KIND_NONE, true, true, false, 0x820},
        {0x20 | 0x40 | 0x80, INV_KIND_NONE, true, false, false, 0x1c0},
        {INV_SLOT_DRAGGING, 3, false, false, false, 0x1000},
        {0, 3, false, false, true, 0x1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InvSlotDisplayWord(c.flags, c.kind, c.filled, c.accepting, c.highlighted), c.word)
            << std::hex << c.flags << " " << c.kind;
}

// Calls the game view's handler directly with the words of a request, where the other tests stop
// at the broadcast itself.
TEST_F(InventoryTest, TheViewMovesAtOnceOrAsksHowMany) {
    Items();
    s_w.items[1].quantity = 5;
    struct Case {
        std::vector<uint32_t> words;
        std::vector<std::string> calls;
    };
    // Words are item, bag slot, place and split flag; a place of 255 names none in particular. The
    // last row names a bag slot one past the end, which moves nothing.
    const Case cases[] = {
        {{1, 0, 3, 0}, {"move 1 0 3"}},
        {{2, 1, 255, 1}, {"move 2 1 255"}},  // a single item needs no question
        {{99, 0, 3, 0}, {}},                // gone since the drop
        {{1, GM_ITEM_BAG_SLOTS, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        s_w.calls.clear();
        // True means the request was recognised, even when nothing is moved because the item is
        // gone or the bag slot does not exist.
        EXPECT_TRUE(GmViewOnInventoryRequest(m_owner, INV_MSG_MOVE, c.words.data()));
        EXPECT_EQ(s_w.calls, c.calls) << c.words[0];
    }
    // A split asks first, then moves what the player chose.
    s_w.calls.clear();
    const uint32_t split[4] = {1, 0, 3, 1};
    GmViewOnInventoryRequest(m_owner, INV_MSG_MOVE, split);
    // The quantity dialog is child 107 of the frame given to the handler.
    const FrameId dialog = FrameGetChild(m_owner, 107);
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(s_w.calls.empty());
    // One notice from the spinner brings the quantity to 2, and OK then sends it: item 1, two
    // pieces, bag slot 0, place 3. Before OK nothing is sent, and after it the dialog is gone.
    FrameNotify(FrameGetChild(dialog, GM_ITEM_SPLIT_SPINNER), 7, 0, 0);
    FrameNotify(FrameGetChild(dialog, GM_ITEM_SPLIT_OK), 6, 0, 0);
    EXPECT_EQ(s_w.calls, std::vector<std::string>{"split 1 2 0 3"});
    EXPECT_EQ(FrameGetChild(m_owner, 107), 0u);
    // Equips.
    s_w.calls.clear();
    // Words of an equip request are item and agent. Item 99 is not held, so only the first one
    // becomes a call.
    const uint32_t equip[2] = {2, ME}, gone[2] = {99, ME};
    GmViewOnInventoryRequest(m_owner, INV_MSG_EQUIP, equip);
    GmViewOnInventoryRequest(m_owner, INV_MSG_EQUIP, gone);
    EXPECT_EQ(s_w.calls, std::vector<std::string>{"equip 2"});
    // The view leaves this question unhandled; the equipment panel is what answers it.
    EXPECT_FALSE(GmViewOnInventoryRequest(m_owner, INV_MSG_ASK_AGENT, equip));
}

// Bags.
class InvBagTest : public InventoryTest {
protected:
    // The bag slot serves twice: as the child code under the owner and, in the creation parameter,
    // as the bag the window reads.
    FrameId Bag(uint32_t bagSlot, uint32_t styles = 0) {
        return FrameCreate(m_owner, styles, (int32_t)bagSlot, InvBagProc, (void*)(uintptr_t)bagSlot, nullptr);
    }
    // Place 0 has child code 2, so place 1 is child 3 and so on. Tests that use bare child numbers
    // rely on this offset.
    static uint32_t SlotItem(FrameId bag, uint32_t index) {
        return Get(FrameGetChild(bag, (int32_t)index + INV_BAG_FIRST_SLOT), INV_SLOT_MSG_GET_ITEM);
    }
    // Pads to five words with zeros, so a receiver that reads more than the test names finds 0 and
    // not stray memory.
    static void Post(uint32_t msg, std::vector<uint32_t> words) {
        words.resize(5, 0);
        FrameBroadcastMsg(msg, (uintptr_t)words.data(), 0);
    }
};

// After creation the window follows broadcasts and changes only for its own inventory and bag
// slot. The test sends near misses of each kind along with the real ones.
TEST_F(InvBagTest, MirrorsItsBagSlotByBroadcast) {
    Items();
    s_w.items[8].customized = true;
    s_w.bags[1] = {1, 0, 8};
    FrameId bag = Bag(1);
    EXPECT_EQ(SlotItem(bag, 0), 1u);
    EXPECT_EQ(SlotItem(bag, 1), 0u);
    // 0xa05 is the usual flag word of a bag's slot. The customized item 8 adds 0x20, which makes
    // 0xa25.
    EXPECT_EQ(Get(FrameGetChild(bag, 2), INV_SLOT_MSG_GET_FLAGS), 0xa05u);
    EXPECT_EQ(Get(FrameGetChild(bag, 4), INV_SLOT_MSG_GET_FLAGS), 0xa25u);
    LogCapture log;
    // Only this one matches on all counts. Each of the next three is wrong in one word, and only
    // the last, place 3 in a bag whose places are 0 to 2, is worth a log line.
    Post(ITEM_UI_ITEM_ADDED, {LOCAL, 2, 1, 1});
    Post(ITEM_UI_ITEM_ADDED, {LOCAL + 1, 3, 1, 1});  // a hero's bag slot 1
    Post(ITEM_UI_ITEM_ADDED, {LOCAL, 3, 0, 1});      // another bag
    Post(ITEM_UI_ITEM_ADDED, {LOCAL, 3, 1, 3});      // past its last slot
    EXPECT_EQ(SlotItem(bag, 1), 2u);
    EXPECT_EQ(log.Count("1:Inventory: bag slot 1 has no slot 3, broadcast dropped"), 1);
    Post(ITEM_UI_ITEM_REMOVED, {LOCAL, 1, 1, 0});
    EXPECT_EQ(SlotItem(bag, 0), 0u);
    // A hero's bag in the same bag slot is not this bag.
    s_heard.clear();
    // The world changes before the foreign broadcasts go out, so a window that wrongly took one of
    // them would read five places and item 1 again.
    s_w.bags[1] = {1, 2, 8, 0, 0};
    Post(ITEM_UI_BAG_RESIZED, {LOCAL + 1, 1, 5});
    Post(ITEM_UI_BAG_SWAPPED, {LOCAL + 1, 1, 3});
    Post(ITEM_UI_BAG_REMOVED, {LOCAL + 1, 1});
    Post(ITEM_UI_BAG_COMPACTED, {LOCAL + 1, 1});
    ASSERT_TRUE(FrameIsValid(bag));
    // Child 6 would be place 4 of a grid of five. That it is missing shows the grid was not built
    // again.
    EXPECT_EQ(FrameGetChild(bag, 6), 0u);
    EXPECT_EQ(SlotItem(bag, 0), 0u);
    EXPECT_TRUE(s_heard.empty());
    // Resized: the grid is built again and the owner told.
    Post(ITEM_UI_BAG_RESIZED, {LOCAL, 1, 5});
    EXPECT_EQ(SlotItem(bag, 4), 0u);
    EXPECT_NE(FrameGetChild(bag, 6), 0u);
    EXPECT_EQ(Notices(), std::vector<uint32_t>{INV_BAG_NOTIFY_REBUILT});
    // Swapped or removed, it closes.
    Post(ITEM_UI_BAG_SWAPPED, {LOCAL, 2, 3});
    // Bag slots 2 and 3 changed places, which does not concern slot 1. In the next swap slot 1 is
    // the second word: either end of a swap closes the window.
    EXPECT_TRUE(FrameIsValid(bag));
    Post(ITEM_UI_BAG_SWAPPED, {LOCAL, 3, 1});
    // The window has destroyed itself, so the test must not destroy it and makes a new one for the
    // removal.
    EXPECT_FALSE(FrameIsValid(bag));
    bag = Bag(1);
    Post(ITEM_UI_BAG_REMOVED, {LOCAL, 1});
    EXPECT_FALSE(FrameIsValid(bag));
}

// Here the bag window stands between its slots and the game view: it adds its bag slot and the
// place to what a slot reports and broadcasts the result.
TEST_F(InvBagTest, SlotNoticesBecomeRequests) {
    Items();
    s_w.items[1].quantity = 5;
    s_w.items[9].type = 9;
    // This flag is on both items that a double click puts to use in this test, the plain usable
    // one and the dye further down.
    s_w.items[9].flags = 0x1000000;
    s_w.bags[0] = {1, 2, 4, 9};
    FrameId bag = Bag(0);
    // A drop with Shift on a stack asks for a quantity; without, it does not.
    const InvSlotMove split = {1, 1}, whole = {2, 1};
    FrameNotify(FrameGetChild(bag, 3), INV_SLOT_NOTIFY_MOVE, 0, (uintptr_t)&split);
    FrameNotify(FrameGetChild(bag, 2), INV_SLOT_NOTIFY_MOVE, 0, (uintptr_t)&whole);
    FrameSendMsg(bag, INV_BAG_MSG_MOVE_HERE, (uintptr_t)&split, 0);
    std::vector<std::vector<uint32_t>> moves;
    for (const Heard& h : s_heard)
        if (h.notice == INV_MSG_MOVE)
            moves.push_back(h.words);
    // Child 3 is place 1 and child 2 place 0. The request made on the bag as a whole names no
    // place and goes out with 255.
    EXPECT_EQ(moves, (std::vector<std::vector<uint32_t>>{{1, 0, 1, 1}, {2, 0, 0, 0}, {1, 0, 255, 1}}));
    // Double clicks: equip (after asking the agent), attach a bag, use.
    s_heard.clear();
    // Children 3, 4 and 5 are places 1, 2 and 3 with items 2, 4 and 9: the armour, the loose bag
    // and the usable item.
    for (int32_t code : {3, 4, 5})
        FrameNotify(FrameGetChild(bag, code), INV_SLOT_NOTIFY_DOUBLE_CLICK, 0, 0);
    // The question goes out before the equip with the player's own agent already filled in. No
    // panel is open here to answer it, so the armour is meant for ME.
    ASSERT_EQ(Notices(), (std::vector<uint32_t>{INV_MSG_ASK_AGENT, INV_MSG_EQUIP}));
    EXPECT_EQ(s_heard[0].words, std::vector<uint32_t>{ME});
    EXPECT_EQ(s_heard[1].words, (std::vector<uint32_t>{2, ME}));
    EXPECT_EQ(s_w.calls, (std::vector<std::string>{"attach 4 -1", "use 9"}));
    // A dye in use rides on the pointer until the next click.
    GmItemSetServices(&s_servicesWithSound);
    s_w.calls.clear();
    // The loose bag in place 2 becomes a dye. The slot keeps its item number, and the next double
    // click asks the world anew what that item is.
    s_w.items[4].type = 10;
    s_w.items[4].flags = 0x1000000;
    FrameNotify(FrameGetChild(bag, 4), INV_SLOT_NOTIFY_DOUBLE_CLICK, 0, 0);
    EXPECT_EQ(FrameGetDragSource(), FrameGetChild(bag, 4));
    EXPECT_EQ(s_w.calls, (std::vector<std::string>{"sound 91633"}));
    FrameDragCancel();
    // A drag that ended is passed on.
    s_heard.clear();
    // The slot's notice is passed on to the bag's parent under the bag's own id; the inventory
    // window relies on it to put away a bag it has hidden.
    FrameNotify(FrameGetChild(bag, 2), INV_SLOT_NOTIFY_DRAG_ENDED, 0, 0);
    EXPECT_EQ(Notices(), std::vector<uint32_t>{INV_BAG_NOTIFY_DRAG_ENDED});
    FrameDestroy(bag);
}

// A dye taken up by a double click rides on the pointer until the next
// press; its slot shows it taken, and the stack leaving the bag meanwhile
// (used up, moved by the server) takes it off the pointer at once.
TEST_F(InvBagTest, ADyeOnThePointerGoesWithItsStack) {
    GmItemSetServices(&s_servicesWithSound);
    Items();
    FakeItem dye;
    dye.type = 10;
    dye.flags = 0x1000000;
    s_w.items[20] = dye;
    s_w.bags[0] = {1, 20};
    const FrameId bag = Bag(0);
    const FrameId source = FrameGetChild(bag, 3);
    FrameNotify(source, INV_SLOT_NOTIFY_DOUBLE_CLICK, 0, 0);
    ASSERT_EQ(FrameGetDragSource(), source);
    EXPECT_TRUE(Get(source, INV_SLOT_MSG_GET_FLAGS) & INV_SLOT_DRAGGING);
    EXPECT_EQ(s_w.calls, (std::vector<std::string>{"sound 91633"}));
    // Another item leaving changes nothing; the dye leaving ends the drag.
    Post(ITEM_UI_ITEM_REMOVED, {LOCAL, 1, 0, 0});
    EXPECT_EQ(FrameGetDragSource(), source);
    // The dye is gone from the world before the broadcast, so from here on any query about it
    // without an itemValid check fails the test.
    s_w.items.erase(20);
    Post(ITEM_UI_ITEM_REMOVED, {LOCAL, 20, 0, 1});
    EXPECT_EQ(FrameGetDragSource(), 0u);
    EXPECT_FALSE(Get(source, INV_SLOT_MSG_GET_FLAGS) & INV_SLOT_DRAGGING);
    // The same once the bag has made its slots anew (they then hear the
    // item leave after the bag has emptied them), for a dye and for an item
    // dragged by hand.
    s_w.items[20] = dye;
    s_w.bags[0] = {1, 20, 0};
    Post(ITEM_UI_BAG_RESIZED, {LOCAL, 0, 3});
    // The first round picks the dye up by double click, the second drags it with the mouse.
    for (bool tool : {true, false}) {
        const FrameId slot = FrameGetChild(bag, 3);
        // The removal at the end of the first round has emptied the slot, so the item is put back
        // before each start.
        Post(ITEM_UI_ITEM_ADDED, {LOCAL, 20, 0, 1});
        if (tool) {
            FrameNotify(slot, INV_SLOT_NOTIFY_DOUBLE_CLICK, 0, 0);
        } else {
            Mouse(slot, FRAME_MSG_MOUSE_DOWN, 10, 10);
            Mouse(slot, FRAME_MSG_MOUSE_MOVE, 20, 10);
        }
        ASSERT_EQ(FrameGetDragSource(), slot) << tool;
        Post(ITEM_UI_ITEM_REMOVED, {LOCAL, 20, 0, 1});
        EXPECT_EQ(FrameGetDragSource(), 0u) << tool;
        EXPECT_FALSE(Get(slot, INV_SLOT_MSG_GET_FLAGS) & INV_SLOT_DRAGGING) << tool;
        // The press begun with the mouse is still open in the slot; a double click began none.
        if (!tool)
            Mouse(slot, FRAME_MSG_MOUSE_UP, 20, 10);
    }
    // A second dye taken up while one rides takes its place.
    s_w.items[21] = dye;
    // The compacted broadcast makes the bag read its whole list again, which puts dye 20 into
    // child 2 and dye 21 into child 3.
    s_w.bags[0] = {20, 21};
    Post(ITEM_UI_BAG_COMPACTED, {LOCAL, 0});
    FrameNotify(FrameGetChild(bag, 2), INV_SLOT_NOTIFY_DOUBLE_CLICK, 0, 0);
    FrameNotify(FrameGetChild(bag, 3), INV_SLOT_NOTIFY_DOUBLE_CLICK, 0, 0);
    EXPECT_EQ(FrameGetDragSource(), FrameGetChild(bag, 3));
    // The slot of the first dye has to give up its dragging mark as well, or it would look taken
    // for good.
    EXPECT_FALSE(Get(FrameGetChild(bag, 2), INV_SLOT_MSG_GET_FLAGS) & INV_SLOT_DRAGGING);
    FrameDragCancel();
    FrameDestroy(bag);
}

// A column is 41 wide and a row 50 high, with 6 more around the grid: 5 columns give 5 * 41 + 6 =
// 211 and 2 rows give 2 * 50 + 6 = 106. The wide style fits 12 columns into 500, 12 * 41 + 6 =
// 498, and ten slots then need one row: 56.
TEST_F(InvBagTest, GridMeasuresAndContinuesStackedBags) {
    struct Case {
        uint32_t styles, bagSlot, before, slots;
        float width;
        float measuredWidth, measuredHeight;
    };
    // A continuous grid counts only the rows it starts itself, without the 6. With 3 slots before
    // it, 3 of the 5 columns are taken, so 2 of its slots go above and the other 3 make one row of
    // 50. With 5 before it, the row above is full. With no row of its own the height is 1, not 0.
    const Case cases[] = {
        {0, 0, 0, 10, 500, 211, 106},
        {0, 0, 0, 11, 500, 211, 156},
        {0, 0, 0, 0, 500, 211, 1},
        {INV_BAG_STYLE_WIDE, 0, 0, 10, 500, 498, 56},
        {INV_BAG_STYLE_WIDE, 0, 0, 10, 100, 211, 106},  // never below 5 columns
        {INV_BAG_STYLE_CONTINUOUS, 1, 3, 5, 500, 211, 50},  // 2 fill the row above, 3 start one
        {INV_BAG_STYLE_CONTINUOUS, 1, 3, 2, 500, 211, 1},   // all in the row above
        {INV_BAG_STYLE_CONTINUOUS, 1, 5, 5, 500, 211, 50},
    };
    for (const Case& c : cases) {
        s_w.bags.clear();
        // The slots before are set first. In the rows for bag slot 0 the next line replaces this
        // list with the bag's own, so nothing stands before it.
        s_w.bags[0] = std::vector<uint32_t>(c.before, 0);
        s_w.bags[c.bagSlot] = std::vector<uint32_t>(c.slots, 0);
        FrameId bag = Bag(c.bagSlot, c.styles);
        // Starts at -1, which no measurement gives, so a width or height left unwritten shows.
        Coord2f size = {-1, -1};
        FrameMeasureMsg m = {c.width, 1000, &size};
        FrameMsgDispatch(FrameFromId(bag), FRAME_MSG_MEASURE, (uintptr_t)&m, 0);
        EXPECT_EQ(size.x, c.measuredWidth) << c.styles << " " << c.slots;
        EXPECT_EQ(size.y, c.measuredHeight) << c.styles << " " << c.slots;
        FrameDestroy(bag);
    }
}

TEST_F(InvBagTest, AContinuedFirstRowSitsAboveTheFrame) {
    s_w.bags[0] = std::vector<uint32_t>(3, 0);
    s_w.bags[1] = std::vector<uint32_t>(4, 0);
    FrameId bag = Bag(1, INV_BAG_STYLE_CONTINUOUS);
    // One own row of 50 is what the continuous style measures for this bag, since 2 of its 4 slots
    // fit into the row above.
    const Coord2f at = {0, 0}, size = {211, 50};
    FrameSetPosition(bag, &at, &size);
    FrameLayoutRun();
    // Slots 0 and 1 finish the row of bag 0 (columns 3, 4) at the frame's
    // top; slots 2 and 3 start a row 50 lower.
    const float expected[4][2] = {{127, 50}, {168, 50}, {4, 0}, {45, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        const FrameRect r = Window(FrameGetChild(bag, (int32_t)i + INV_BAG_FIRST_SLOT));
        EXPECT_EQ(r.x0 - Window(bag).x0, expected[i][0]) << i;
        EXPECT_EQ(r.y0 - Window(bag).y0, expected[i][1]) << i;
    }
    FrameDestroy(bag);
}

// The window.
class InvWindowTest : public InventoryTest {
protected:
    // The bag items agree with Items(): 5 sits in bag slot 1 and 7, which is empty, in bag slot 2.
    // Bag slots 3 and 4 have no bag, which the tests use for clicks and drops on an empty bar
    // slot.
    void SetUp() override {
        InventoryTest::SetUp();
        Items();
        s_w.bagItems = {{0, 20}, {1, 5}, {2, 7}};
        s_w.bags[0] = {1, 0};
        s_w.bags[1] = {2, 0, 0};
        s_w.bags[2] = {};
    }
    // Hides the base class's Window, which returns a frame's rectangle; a test that needs that one
    // here has to name FrameScriptTest.
    FrameId Window() { return FrameCreate(m_owner, 0, 35, InventoryProc, nullptr, nullptr); }
    static uint32_t Open(FrameId window) { return Get(window, INV_MSG_GET_OPEN_BAG); }
    // Speaks as the bag bar would, with the bag slot in the data word, so no bar slot has to be
    // clicked.
    static void BarNotice(FrameId window, uint32_t notice, uint32_t bagSlot) {
        FrameNotify(FrameGetChild(window, INV_CODE_BAG_BAR), notice, bagSlot, 0);
    }
};

TEST_F(InvWindowTest, OpensTheBagOpenedLast) {
    struct Case {
        uint32_t pref, open;
    };
    // The preference holds bag slot + 1: 2 opens bag 1, 1 opens bag 0 and 0 opens none. A 4 means
    // bag slot 3, where no bag is, and 31 means 30, which is no carried bag and is logged.
    const Case cases[] = {{0, INV_NO_BAG}, {22, INV_NO_BAG}, {2, 1}, {1, 0}, {4, INV_NO_BAG}, {31, INV_NO_BAG}};
    LogCapture log;
    for (const Case& c : cases) {
        s_w.pref = c.pref;
        FrameId window = Window();
        EXPECT_EQ(Open(window), c.open) << c.pref;
        // A bag's window has its bag slot as child code, so this also proves that no second bag
        // window was made.
        for (uint32_t b = 0; b < INV_CARRIED_BAGS; ++b)
            EXPECT_EQ(FrameGetChild(window, (int32_t)b) != 0, b == c.open) << c.pref << " " << b;
        FrameDestroy(window);
    }
    EXPECT_EQ(log.Count("1:Inventory: remembered bag 30 is no carried bag, not opened"), 1);
}

// A click on the bar and the open message only ever open; the toggle message also closes the bag
// that is already open.
TEST_F(InvWindowTest, TheBagBarOpensAndTheGameViewToggles) {
    FrameId window = Window();
    BarNotice(window, INV_BAGS_NOTIFY_CLICKED, 1);
    EXPECT_EQ(Open(window), 1u);
    // Bag 1 is remembered as 2, the same offset by one that is undone when the window is created.
    EXPECT_EQ(s_w.calls, std::vector<std::string>{"pref 9 2"});
    BarNotice(window, INV_BAGS_NOTIFY_CLICKED, 1);  // the open bag: nothing
    EXPECT_EQ(Open(window), 1u);
    BarNotice(window, INV_BAGS_NOTIFY_CLICKED, 3);  // no bag there: closes
    EXPECT_EQ(Open(window), INV_NO_BAG);
    FrameSendMsg(window, INV_MSG_OPEN_BAG, 0, 0);
    EXPECT_EQ(Open(window), 0u);
    FrameSendMsg(window, INV_MSG_OPEN_BAG, 0, 0);
    EXPECT_EQ(Open(window), 0u);
    FrameSendMsg(window, INV_MSG_TOGGLE_BAG, 0, 0);
    EXPECT_EQ(Open(window), INV_NO_BAG);
    FrameSendMsg(window, INV_MSG_TOGGLE_BAG, 2, 0);
    EXPECT_EQ(Open(window), 2u);
    // A hero's bags come and go without touching the player's.
    const uint32_t heroSwapped[3] = {LOCAL + 1, 2, 0}, heroRemoved[2] = {LOCAL + 1, 2};
    FrameBroadcastMsg(ITEM_UI_BAG_SWAPPED, (uintptr_t)heroSwapped, 0);
    FrameBroadcastMsg(ITEM_UI_BAG_REMOVED, (uintptr_t)heroRemoved, 0);
    EXPECT_EQ(Open(window), 2u);
    EXPECT_NE(FrameGetChild(window, 2), 0u);
    // Its bag swapped away or removed, the bag closes.
    const uint32_t swapped[3] = {LOCAL, 2, 0};
    FrameBroadcastMsg(ITEM_UI_BAG_SWAPPED, (uintptr_t)swapped, 0);
    EXPECT_EQ(Open(window), INV_NO_BAG);
    FrameDestroy(window);
}

TEST_F(InvWindowTest, AHoveringDragOpensABagUntilItEnds) {
    FrameId window = Window();
    BarNotice(window, INV_BAGS_NOTIFY_CLICKED, 0);
    BarNotice(window, INV_BAGS_NOTIFY_HOVERED, 1);
    EXPECT_EQ(Open(window), 1u);
    // The bag open before is hidden and not destroyed, so a slot in it can go on being the source
    // of the drag.
    const FrameId hidden = FrameGetChild(window, 0);
    ASSERT_NE(hidden, 0u);
    EXPECT_FALSE(FrameIsShown(hidden));
    // The end of the drag decides what remains: the hidden bag goes, and the one opened by
    // hovering stays open.
    FrameNotify(FrameGetChild(window, 1), INV_BAG_NOTIFY_DRAG_ENDED, 0, 0);
    EXPECT_EQ(FrameGetChild(window, 0), 0u);
    EXPECT_NE(FrameGetChild(window, 1), 0u);
    FrameDestroy(window);
}

// The result depends on where the dropped bag or item is now as much as on the bar slot it lands
// on, so the rows mix both.
TEST_F(InvWindowTest, DropsOnTheBagBarAttachSwapMoveOrUnequip) {
    struct Case {
        const char* what;
        uint32_t item, bagSlot, split;
        std::vector<std::string> calls;
        std::vector<uint32_t> move;
    };
    // Bag 7 is empty and already attached, so it goes into bag 1 at any place. Bag 5 holds items
    // and can only trade bar slots, from 1 to 3. The worn item 3 leaves equip slot 2 for the bag
    // with id 5 + 1000, again with place 255.
    const Case cases[] = {
        {"an empty attached bag onto a bag", 7, 1, 0, {"moveBag 7 1 255"}, {}},
        {"a bag with items onto an empty slot", 5, 3, 0, {"swap 1 3"}, {}},
        {"a loose bag onto an empty slot", 4, 3, 0, {"attach 4 3"}, {}},
        {"a loose bag onto a bag", 4, 0, 0, {}, {4, 0, 255, 0}},
        {"a worn item", 3, 1, 0, {"unequip 2 1005 255"}, {}},
        {"a stack with Shift", 1, 2, 1, {}, {1, 2, 255, 1}},
        {"an item gone", 99, 2, 0, {}, {}},
    };
    // More than one piece, so that the Shift drop keeps its split flag.
    s_w.items[1].quantity = 3;
    FrameId window = Window();
    const FrameId bar = FrameGetChild(window, INV_CODE_BAG_BAR);
    for (const Case& c : cases) {
        s_w.calls.clear();
        s_heard.clear();
        const InvSlotMove move = {c.item, c.split};
        // The notice comes from the bar's own child, whose code is the bag slot, and passes
        // through the bar to the window.
        FrameNotify(FrameGetChild(bar, (int32_t)c.bagSlot), INV_SLOT_NOTIFY_MOVE, 0, (uintptr_t)&move);
        EXPECT_EQ(s_w.calls, c.calls) << c.what;
        std::vector<uint32_t> moved;
        // Keeps the last move heard. If there was none the list stays empty, which is what the
        // rows without a move expect.
        for (const Heard& h : s_heard)
            if (h.notice == INV_MSG_MOVE)
                moved = h.words;
        EXPECT_EQ(moved, c.move) << c.what;
    }
    FrameDestroy(window);
}

TEST_F(InvWindowTest, TheEquipmentPanelShowsTheSelectedAgentsGear) {
    // Each entry is the item and whether it is visible: item 30 in slot 4 is a hidden helm.
    s_w.worn = {{0, {12, 1}}, {2, {3, 1}}, {4, {30, 0}}};
    FrameId window = Window();
    const FrameId panel = FrameGetChild(window, INV_CODE_EQUIPMENT);
    ASSERT_NE(panel, 0u);
    auto slot = [panel](uint32_t i) { return FrameGetChild(panel, INV_EQUIPMENT_FIRST_SLOT + (int32_t)i); };
    struct Case {
        uint32_t slot, item, flags;
    };
    // The player's: hands marked, a hidden helm drawn without its frame.
    for (const Case& c : {Case{0, 12, 0x80}, Case{1, 0, 0x80}, Case{2, 3, 0}, Case{4, 30, 0x8}, Case{8, 0, 0}}) {
        EXPECT_EQ(Get(slot(c.slot), INV_SLOT_MSG_GET_ITEM), c.item) << c.slot;
        EXPECT_EQ(Get(slot(c.slot), INV_SLOT_MSG_GET_FLAGS), c.flags) << c.slot;
    }
    EXPECT_TRUE(FrameIsShown(FrameGetChild(panel, 13)));  // the player's gold
    // The panel answers by writing its agent over the sender's word, so the variable has to
    // outlive the broadcast and starts at 0 to show the change.
    uint32_t asked = 0;
    FrameBroadcastMsg(INV_MSG_ASK_AGENT, (uintptr_t)&asked, 0);
    EXPECT_EQ(asked, ME);
    // Armour dropped on its slot asks the view to equip it; the item already
    // there asks nothing.
    s_heard.clear();
    // Slot 2 already shows item 3, so the second notice leads to no request.
    FrameNotify(slot(2), INV_SLOT_NOTIFY_EQUIP, 2, 0);
    FrameNotify(slot(2), INV_SLOT_NOTIFY_EQUIP, 3, 0);
    std::vector<std::vector<uint32_t>> equips;
    for (const Heard& h : s_heard)
        if (h.notice == INV_MSG_EQUIP)
            equips.push_back(h.words);
    EXPECT_EQ(equips, (std::vector<std::vector<uint32_t>>{{2, ME}}));
    // Equipping reaches the panel by broadcast.
    s_w.worn[5] = {40, 1};
    const uint32_t equipped[4] = {LOCAL + 1, 40, 5, 1};
    FrameBroadcastMsg(ITEM_UI_ITEM_EQUIPPED, (uintptr_t)equipped, 0);  // a hero's inventory
    EXPECT_EQ(Get(slot(5), INV_SLOT_MSG_GET_ITEM), 0u);
    const uint32_t mine[4] = {LOCAL, 40, 5, 1};
    FrameBroadcastMsg(ITEM_UI_ITEM_EQUIPPED, (uintptr_t)mine, 0);
    EXPECT_EQ(Get(slot(5), INV_SLOT_MSG_GET_ITEM), 40u);
    // A hero's armour slots cannot be dragged from; its hands can.
    FrameSendMsg(panel, INV_EQUIPMENT_MSG_SELECT, HERO, 0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(panel, 13)));
    EXPECT_EQ(Get(slot(0), INV_SLOT_MSG_GET_FLAGS), 0x80u);
    for (uint32_t i = 2; i < GM_ITEM_EQUIP_SLOTS; ++i)
        EXPECT_EQ(Get(slot(i), INV_SLOT_MSG_GET_FLAGS), (uint32_t)INV_SLOT_LOCKED) << i;
    FrameDestroy(window);
}

class InvAccountTest : public InventoryTest {
protected:
    // The parameter is a local here, so the window has to take what it needs from it while it is
    // being created.
    FrameId Window(uint32_t materials = 0, uint32_t extra = 0) {
        const InvAccountParam param = {ME, materials, extra};
        return FrameCreate(m_owner, 0, 36, InvAccountProc, (void*)&param, nullptr);
    }
    static FrameId Pages(FrameId window) { return FrameGetChild(window, INV_ACCOUNT_CODE_PAGES); }
    static bool Enabled(FrameId window, int32_t code) {
        return FrameIsEnabled(FrameGetChild(window, code)) != 0;
    }
    // Sends the button's notice directly, without a press, and does not look at whether the button
    // is enabled.
    static void Click(FrameId window, int32_t code) {
        FrameNotify(FrameGetChild(window, code), CTL_BTN_NOTIFY_CLICKED, 0, 0);
    }
};

TEST(InvAccountPages, OneBasePageGrowsByExpansionBitsAndBoughtStorage) {
    struct Case {
        uint32_t mask, features, usable;
    };
    // Bit 0 of the access mask is no expansion; both parts are capped.
    const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {0x6, 0, 3}, {0xFFFFFFFF, 0, 4}, {0, 5, 6},
                          {0x2, 9, 11}, {0xFE, 40, 13}};
    for (const Case& c : cases)
        EXPECT_EQ(InvAccountUsablePages(c.mask, c.features), c.usable) << c.mask << " " << c.features;
}

// A storage bag gets a tab if it has places, and the tab is enabled if its page number lies below
// the usable count. The two are independent: a page may be there and disabled, or be usable and
// have no bag.
TEST_F(InvAccountTest, EachStorageBagWithSlotsIsAPageUsableWhenBought) {
    struct Case {
        const char* name;
        uint32_t bags, mask, features, extra, current;
        std::vector<uint32_t> sizes;  // of bag slots 7 on
        std::vector<int32_t> missing, enabled;
        int32_t shown;
    };
    // One expansion bit and one bought page make 1 + 1 + 1 = 3 usable pages, so the fourth bag's
    // tab stays disabled. The extra page adds one to the count, and at the caps that makes 13 + 1
    // = 14.
    const Case cases[] = {
        {"nothing bought: page 0 only", 3, 0, 0, 0, 0, {20, 20, 20}, {}, {0}, 0},
        {"an expansion bit and bought storage", 4, 0x2, 1, 0, 2, {20, 20, 20, 20}, {}, {0, 1, 2}, 2},
        {"the extra page", 4, 0, 0, 1, 1, {20, 20, 20, 20}, {}, {0, 1}, 1},
        {"a bag without slots has no tab", 3, 0, 2, 0, 0, {20, 0, 20}, {1}, {0, 2}, 0},
        {"a remembered page that is disabled stays hidden", 3, 0, 0, 0, 2, {20, 20, 20}, {}, {0}, 0},
        {"more bags than pages", 20, 0xFF, 40, 1, 13, std::vector<uint32_t>(20, 20), {}, 
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_w.storageBags = c.bags;
        s_w.accessMask = c.mask;
        s_w.storageFeatures = c.features;
        s_w.prefs[INV_ACCOUNT_PREF_PAGE] = c.current;
        for (uint32_t i = 0; i < c.sizes.size(); ++i)
            s_w.bags[INV_ACCOUNT_FIRST_BAG_SLOT + i] = std::vector<uint32_t>(c.sizes[i], 0);
        const FrameId window = Window(0, c.extra);
        const FrameId pages = Pages(window);
        ASSERT_TRUE(pages);
        std::vector<int32_t> missing, enabled;
        // Pages that exist but are disabled go into neither list, so both lists together pin down
        // the state of each page.
        for (int32_t p = 0; p < (int32_t)INV_ACCOUNT_PAGES; ++p) {
            if (!CtlPageGetPageFrame(pages, p))
                missing.push_back(p);
            else if (CtlPageIsPageEnabled(pages, p))
                enabled.push_back(p);
        }
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(CtlPageGetCurrent(pages), c.shown);
        FrameDestroy(window);
        // Otherwise the 20 bags of a long row would still be there for a shorter one.
        s_w.bags.clear();
    }
}

// The keeper's record comes as the character client broadcasts it, three
// pointer-wide words: its third word is the extra page, whatever the
// agent's id.
TEST_F(InvAccountTest, TheKeepersRecordAsBroadcastOpensTheExtraPage) {
    s_w.storageBags = 2;
    for (uint32_t i = 0; i < 2; ++i)
        s_w.bags[INV_ACCOUNT_FIRST_BAG_SLOT + i] = std::vector<uint32_t>(20, 0);
    // The second record has 2 in its last word: any value but 0 stands for one extra page.
    const uintptr_t records[][3] = {{ME, 0, 0}, {ME, 0, 2}};
    for (const auto& record : records) {
        // The raw words take the place of an InvAccountParam, so that struct has to stay three
        // pointer-wide fields in this order.
        const FrameId window = FrameCreate(m_owner, 0, 36, InvAccountProc, (void*)record, nullptr);
        ASSERT_TRUE(Pages(window));
        EXPECT_EQ(CtlPageIsPageEnabled(Pages(window), 1), record[2] != 0) << record[2];
        FrameDestroy(window);
    }
    s_w.bags.clear();
}

// The world starts with no storage bags, and then even page 0 is disabled, although the count of
// usable pages never falls below 1.
TEST_F(InvAccountTest, NoStorageBagsIsLoggedAndEveryPageStaysShut) {
    LogCapture log;
    const FrameId window = Window();
    const FrameId pages = Pages(window);
    for (int32_t p = 0; p < (int32_t)INV_ACCOUNT_PAGES; ++p)
        EXPECT_FALSE(CtlPageIsPageEnabled(pages, p)) << p;
    EXPECT_EQ(log.Count("1:Storage: the inventory has no storage bags"), 1);
    FrameDestroy(window);
}

// The limits are 100000 carried and 1000000 stored. A button is enabled when at least one gold can
// leave one side and fit on the other, so at 99999 and 999999 both still are.
TEST_F(InvAccountTest, TheButtonsFollowWhatCanMove) {
    struct Case {
        uint32_t carried, stored;
        bool deposit, withdraw;
    };
    const Case cases[] = {{0, 0, false, false},      {5, 0, true, false},           {0, 5, false, true},
                          {5, 1000000, false, true}, {100000, 5, true, false},      {100000, 1000000, false, false},
                          {99999, 999999, true, true}};
    s_w.storageBags = 1;
    s_w.bags[INV_ACCOUNT_FIRST_BAG_SLOT] = {0};
    const FrameId window = Window();
    for (const Case& c : cases) {
        s_w.gold = c.carried;
        s_w.storageGold = c.stored;
        const uint32_t words[2] = {ME, c.stored};
        // The message makes the window work out both buttons again from the two sums it gets from
        // the services.
        FrameBroadcastMsg(ITEM_UI_STORAGE_GOLD, (uintptr_t)words, 0);
        EXPECT_EQ(Enabled(window, INV_ACCOUNT_CODE_DEPOSIT), c.deposit) << c.carried << " " << c.stored;
        EXPECT_EQ(Enabled(window, INV_ACCOUNT_CODE_WITHDRAW), c.withdraw) << c.carried << " " << c.stored;
    }
    FrameDestroy(window);
}

// What can move is the smaller of what one side has and the other side has room for. If that is 1
// there is nothing to ask.
TEST_F(InvAccountTest, OneMovableGoldMovesAtOnceMoreAsksHowMuch) {
    s_w.storageBags = 1;
    s_w.bags[INV_ACCOUNT_FIRST_BAG_SLOT] = {0};
    const FrameId window = Window();
    s_w.gold = 1;
    s_w.storageGold = 7;
    // One carried and 7 stored becomes 0 and 8. The world is not changed by the call, so the
    // withdrawal below starts from 7 again: with 99999 carried there is room for one, which gives
    // 100000 and 6.
    Click(window, INV_ACCOUNT_CODE_DEPOSIT);
    s_w.gold = 99999;
    Click(window, INV_ACCOUNT_CODE_WITHDRAW);
    EXPECT_EQ(s_w.calls, (std::vector<std::string>{"gold 0 8", "gold 100000 6"}));
    EXPECT_FALSE(FrameGetChild(window, INV_ACCOUNT_CODE_DEPOSIT_DIALOG));

    s_w.calls.clear();
    s_w.gold = 500;
    s_w.storageGold = 300;
    Click(window, INV_ACCOUNT_CODE_DEPOSIT);
    const FrameId deposit = FrameGetChild(window, INV_ACCOUNT_CODE_DEPOSIT_DIALOG);
    ASSERT_TRUE(deposit);
    EXPECT_TRUE(FrameTestStyles(deposit, GM_GOLD_EDIT_STYLE_DEPOSIT));
    // The dialog reports the chosen amount in the data word: 200 of 500 leaves 300 carried and 300
    // + 200 = 500 stored.
    FrameNotify(deposit, FRAME_NOTIFY_EX, 200, 0);
    Click(window, INV_ACCOUNT_CODE_WITHDRAW);
    const FrameId withdraw = FrameGetChild(window, INV_ACCOUNT_CODE_WITHDRAW_DIALOG);
    ASSERT_TRUE(withdraw);
    EXPECT_TRUE(FrameTestStyles(withdraw, GM_GOLD_EDIT_STYLE_WITHDRAW));
    // The world still says 500 and 300, so taking all 300 gives 800 and 0.
    FrameNotify(withdraw, FRAME_NOTIFY_EX, 300, 0);
    EXPECT_EQ(s_w.calls, (std::vector<std::string>{"gold 300 500", "gold 800 0"}));
    FrameDestroy(window);
}

// The amount dialog may stay open while the server changes the sums: what
// is sent is checked against them then.
TEST_F(InvAccountTest, AnAmountNoLongerMovableSendsNothing) {
    s_w.storageBags = 1;
    s_w.bags[INV_ACCOUNT_FIRST_BAG_SLOT] = {0};
    const FrameId window = Window();
    s_w.gold = 500;
    s_w.storageGold = 300;
    Click(window, INV_ACCOUNT_CODE_DEPOSIT);
    const FrameId deposit = FrameGetChild(window, INV_ACCOUNT_CODE_DEPOSIT_DIALOG);
    ASSERT_TRUE(deposit);
    // The sums change while the dialog is open: 200 was possible when it opened, and now only 100
    // can move.
    s_w.gold = 100;
    LogCapture log;
    FrameNotify(deposit, FRAME_NOTIFY_EX, 200, 0);
    // An amount of 0 is no transfer and sends nothing either.
    FrameNotify(deposit, FRAME_NOTIFY_EX, 0, 0);
    EXPECT_TRUE(s_w.calls.empty());
    EXPECT_EQ(log.Count("1:Storage: deposit of 200 gold with 100 movable, not sent"), 1);
    FrameDestroy(window);
}

TEST_F(InvAccountTest, CarriedGoldDroppedOnTheWindowDepositsUnlessNothingCanMove) {
    s_w.storageBags = 1;
    s_w.bags[INV_ACCOUNT_FIRST_BAG_SLOT] = {0};
    const FrameId window = Window();
    s_w.gold = 1;
    s_w.storageGold = 1000000;
    // With the storage full the window leaves the code alone, which the helper shows as -1.
    EXPECT_EQ(Over(window, INV_DRAG_CARRIED_GOLD, 0), -1);
    // A zero limit does nothing, even when the drop comes anyway.
    Drop(window, INV_DRAG_CARRIED_GOLD, 0);
    FrameNotify(FrameGetChild(window, INV_ACCOUNT_CODE_GOLD), FRAME_NOTIFY_EX, 5, 0);
    EXPECT_TRUE(s_w.calls.empty());
    EXPECT_FALSE(FrameGetChild(window, INV_ACCOUNT_CODE_DEPOSIT_DIALOG));
    s_w.storageGold = 10;
    EXPECT_EQ(Over(window, INV_DRAG_CARRIED_GOLD, 0), INV_ACCEPT_TAKE);
    EXPECT_EQ(Over(window, INV_DRAG_ITEM, 1), -1);
    // With 1 carried and 10 stored exactly one gold can move, so the drop sends 0 and 11 at once
    // without a dialog.
    Drop(window, INV_DRAG_CARRIED_GOLD, 0);
    // Stored gold dragged out of the window and taken withdraws.
    s_w.gold = 0;
    s_w.storageGold = 1;
    // A 0 in the data word means nobody took the gold, and nothing is sent. The notice after it
    // has a code other than 0 and withdraws the single gold stored, giving 1 and 0.
    FrameNotify(FrameGetChild(window, INV_ACCOUNT_CODE_GOLD), FRAME_NOTIFY_EX, 0, 0);
    FrameNotify(FrameGetChild(window, INV_ACCOUNT_CODE_GOLD), FRAME_NOTIFY_EX, 5, 0);
    EXPECT_EQ(s_w.calls, (std::vector<std::string>{"gold 0 11", "gold 1 0"}));
    FrameDestroy(window);
}

// The page number is stored as it is, unlike the carried bag opened last, which is stored with 1
// added.
TEST_F(InvAccountTest, ThePageShownIsRemembered) {
    s_w.storageBags = 2;
    s_w.storageFeatures = 1;
    s_w.bags[INV_ACCOUNT_FIRST_BAG_SLOT] = {0};
    s_w.bags[INV_ACCOUNT_FIRST_BAG_SLOT + 1] = {0};
    const FrameId window = Window();
    FrameNotify(Pages(window), CTL_PAGE_NOTIFY_CHOSEN, 1, 0);
    EXPECT_EQ(s_w.calls, (std::vector<std::string>{"pref 20 1"}));
    FrameDestroy(window);
}

TEST(InvAccountTabs, EachPageNamesAndShowsItselfTheExtraPageShiftingTheRest) {
    struct Case {
        uint32_t page, usable, extra, text, icon;
    };
    // Text and icon belong together. Without the extra page, page 13 has icon 16; with 2 usable
    // pages and the extra one, page 2 takes icon 16, page 3 the icon 2 of its neighbour below and
    // page 13 icon 12. Page 14, the material page, keeps its own in both cases.
    const Case cases[] = {
        {0, 1, 0, 47760, 0},   {1, 1, 0, 47761, 1},    {4, 1, 0, 87534, 8},   {13, 3, 0, 100279, 16},
        {14, 3, 0, 18435, 17},
        // With the extra page: it sits right after the bought ones and the
        // pages past it take their neighbour's name and icon.
        {0, 2, 1, 47760, 0},   {2, 2, 1, 100279, 16},  {3, 2, 1, 47762, 2},   {13, 2, 1, 100285, 12},
        {14, 2, 1, 18435, 17},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InvAccountTabText(c.page, c.usable, c.extra), c.text) << c.page << " " << c.usable << " " << c.extra;
        EXPECT_EQ(InvAccountTabIcon(c.page, c.usable, c.extra), c.icon) << c.page << " " << c.usable << " " << c.extra;
    }
}

class InvAccountTabTest : public InvAccountTest {
protected:
    // Three storage bags, two of them bought, and the material page; item
    // 30 a material of element `material`, 31 none.
    FrameId Open(uint32_t materials = 1) {
        // One bought page besides the base page makes pages 0 and 1 usable, and page 2 is there
        // but disabled. The tests use it as the page not bought.
        s_w.storageBags = 3;
        s_w.storageFeatures = 1;
        for (uint32_t i = 0; i < 3; ++i)
            s_w.bags[INV_ACCOUNT_FIRST_BAG_SLOT + i] = std::vector<uint32_t>(10, 0);
        // The material bag has one place for each element, and an item's element number is its
        // place.
        s_w.bags[INV_ACCOUNT_MATERIAL_BAG_SLOT] = std::vector<uint32_t>(ITEM_ELEMENTS, 0);
        FakeItem material;
        material.element = Material();
        // More than one piece, so that a Shift drop of item 30 stays a split.
        material.quantity = 5;
        s_w.items[30] = material;
        s_w.items[31] = {};
        return Window(materials);
    }
    // Takes the first element the position table shows, so the tests do not depend on which
    // elements the table hides.
    static uint32_t Material() {
        for (uint32_t e = 0; e < ITEM_ELEMENTS; ++e)
            if (InvElementPosition(e) != INV_ELEMENT_NONE)
                return e;
        return INV_ELEMENT_NONE;
    }
    // Tabs are children of the page control under the complement of the page number: page 0 is
    // child -1, page 1 is -2 and page 14 is -15. They therefore never meet the pages' own codes.
    static FrameId Tab(FrameId window, int32_t page) { return FrameGetChild(Pages(window), ~page); }
    // Only the move requests, in order; other notices do not disturb the comparison.
    std::vector<std::vector<uint32_t>> Moves() const {
        std::vector<std::vector<uint32_t>> out;
        for (const Heard& h : s_heard)
            if (h.notice == INV_MSG_MOVE)
                out.push_back(h.words);
        return out;
    }
};

TEST_F(InvAccountTabTest, TabsTakeItemsIntoTheirPagesAndMaterialsOnlyIntoTheMaterialPage) {
    const FrameId window = Open();
    ASSERT_TRUE(Tab(window, 0));
    EXPECT_TRUE(FrameHasClass(Tab(window, 0), InvAccountTabProc));
    ASSERT_TRUE(Tab(window, INV_ACCOUNT_MATERIAL_PAGE));
    struct Case {
        int32_t page;
        uint32_t kind, item;
        int32_t code;
    };
    // An ordinary page takes materials as well, but the material page takes only items that have
    // an element. Gold and whole bags are refused by tabs.
    const Case cases[] = {
        {0, INV_DRAG_ITEM, 31, INV_ACCEPT_TAKE},
        {1, INV_DRAG_ITEM, 30, INV_ACCEPT_TAKE},
        {2, INV_DRAG_ITEM, 31, INV_ACCEPT_NONE},  // not bought
        {0, INV_DRAG_CARRIED_GOLD, 0, INV_ACCEPT_NONE},
        {0, INV_DRAG_BAG, 31, INV_ACCEPT_NONE},
        {(int32_t)INV_ACCOUNT_MATERIAL_PAGE, INV_DRAG_ITEM, 30, INV_ACCEPT_TAKE},
        {(int32_t)INV_ACCOUNT_MATERIAL_PAGE, INV_DRAG_ITEM, 31, INV_ACCEPT_NONE},
        {(int32_t)INV_ACCOUNT_MATERIAL_PAGE, INV_DRAG_ITEM, 99, INV_ACCEPT_NONE},  // gone
    };
    for (const Case& c : cases) {
        const int32_t code = Over(Tab(window, c.page), c.kind, c.item);
        // A tab may refuse by writing the code or by leaving it alone, and both count as a refusal
        // here.
        EXPECT_EQ(code == -1 ? INV_ACCEPT_NONE : code, c.code) << c.page << " " << c.kind << " " << c.item;
    }
    // Dropped on a tab, the item goes to any place of that page's bag; on
    // the material tab, to its element's place.
    Drop(Tab(window, 1), INV_DRAG_ITEM, 31);
    Drop(Tab(window, 2), INV_DRAG_ITEM, 31);
    // Shift becomes the split flag of the request, since item 30 has 5 pieces. The drops on the
    // page not bought and of item 31 on the material tab leave no request.
    Drop(Tab(window, INV_ACCOUNT_MATERIAL_PAGE), INV_DRAG_ITEM, 30, 0x4);
    Drop(Tab(window, INV_ACCOUNT_MATERIAL_PAGE), INV_DRAG_ITEM, 31);
    using Words = std::vector<std::vector<uint32_t>>;
    EXPECT_EQ(Moves(), (Words{{31, INV_ACCOUNT_FIRST_BAG_SLOT + 1, INV_BAG_ANY_SLOT, 0},
                              {30, INV_ACCOUNT_MATERIAL_BAG_SLOT, Material(), 1}}));
    FrameDestroy(window);
}

TEST_F(InvAccountTabTest, AShiftDropOrAHoveringDragOpensTheTabsPage) {
    const FrameId window = Open();
    const FrameId pages = Pages(window);
    ASSERT_EQ(CtlPageGetCurrent(pages), 0);
    // Shift does two things on a tab: it asks for a split and it brings the page to the front.
    Drop(Tab(window, 1), INV_DRAG_ITEM, 31, 0x4);
    EXPECT_EQ(CtlPageGetCurrent(pages), 1);
    // A plain drop leaves the page shown.
    Drop(Tab(window, 0), INV_DRAG_ITEM, 31);
    EXPECT_EQ(CtlPageGetCurrent(pages), 1);

    const FrameId material = Tab(window, INV_ACCOUNT_MATERIAL_PAGE);
    // Hovering works as on the bag bar: the page opens after half a second, so 0.4 seconds are too
    // short and 0.2 more are enough.
    FrameMsgDispatch(FrameFromId(material), FRAME_MSG_DRAG_TARGET, 1, 0);
    FrameTimerAdvance(0.4f);
    EXPECT_EQ(CtlPageGetCurrent(pages), 1);
    FrameTimerAdvance(0.2f);
    EXPECT_EQ(CtlPageGetCurrent(pages), (int32_t)INV_ACCOUNT_MATERIAL_PAGE);
    // Leaving before the half second opens nothing.
    FrameMsgDispatch(FrameFromId(Tab(window, 0)), FRAME_MSG_DRAG_TARGET, 1, 0);
    FrameTimerAdvance(0.3f);
    // Leaving stops the timer. The time before and after adds up to 0.8 seconds, which would be
    // enough had it gone on running.
    FrameMsgDispatch(FrameFromId(Tab(window, 0)), FRAME_MSG_DRAG_TARGET, 0, 0);
    FrameTimerAdvance(0.5f);
    EXPECT_EQ(CtlPageGetCurrent(pages), (int32_t)INV_ACCOUNT_MATERIAL_PAGE);
    // Nor does hovering over a page not bought.
    FrameMsgDispatch(FrameFromId(Tab(window, 2)), FRAME_MSG_DRAG_TARGET, 1, 0);
    FrameTimerAdvance(0.6f);
    EXPECT_EQ(CtlPageGetCurrent(pages), (int32_t)INV_ACCOUNT_MATERIAL_PAGE);
    // Only the two real page changes were remembered; the drag that left and the disabled tab
    // wrote nothing.
    EXPECT_EQ(s_w.calls, (std::vector<std::string>{"pref 20 1", "pref 20 14"}));
    // The tab's timer dies with the window.
    FrameMsgDispatch(FrameFromId(Tab(window, 0)), FRAME_MSG_DRAG_TARGET, 1, 0);
    // The timer is running when the window goes. Time moves on past its end to show that it does
    // not fire for a frame that is no longer there.
    FrameDestroy(window);
    FrameTimerAdvance(1.0f);
}

TEST_F(InvAccountTabTest, TheMaterialPageIsThereOnlyWhenAskedAndRemembered) {
    // The remembered page does not exist in the first window, which then starts on page 0. The
    // preference stays as it is, so the second window, which has the page, opens on it.
    s_w.prefs[INV_ACCOUNT_PREF_PAGE] = INV_ACCOUNT_MATERIAL_PAGE;
    FrameId window = Open(0);
    EXPECT_FALSE(CtlPageGetPageFrame(Pages(window), INV_ACCOUNT_MATERIAL_PAGE));
    EXPECT_EQ(CtlPageGetCurrent(Pages(window)), 0);
    FrameDestroy(window);
    window = Open(1);
    const FrameId page = CtlPageGetPageFrame(Pages(window), INV_ACCOUNT_MATERIAL_PAGE);
    ASSERT_TRUE(page);
    EXPECT_TRUE(FrameHasClass(page, InvElementBagProc));
    EXPECT_EQ(CtlPageGetCurrent(Pages(window)), (int32_t)INV_ACCOUNT_MATERIAL_PAGE);
    FrameDestroy(window);
}

class InvElementBagTest : public InvAccountTabTest {
protected:
    FrameId Bag() {
        // The bag window reads its places when it is created, so the list needs its full length
        // before that.
        s_w.bags[INV_ACCOUNT_MATERIAL_BAG_SLOT] = std::vector<uint32_t>(ITEM_ELEMENTS, 0);
        return FrameCreate(m_owner, 0, 5, InvElementBagProc, (void*)(uintptr_t)INV_ACCOUNT_MATERIAL_BAG_SLOT,
                           nullptr);
    }
    // The elements in number order, which need not be the order in which the slots are laid out.
    static std::vector<uint32_t> Shown() {
        std::vector<uint32_t> out;
        for (uint32_t e = 0; e < ITEM_ELEMENTS; ++e)
            if (InvElementPosition(e) != INV_ELEMENT_NONE)
                out.push_back(e);
        return out;
    }
    // Position 0 has child code 1. The code follows the position table and not the element number,
    // so slots can be looked up only through the table.
    static FrameId SlotOf(FrameId bag, uint32_t element) {
        return FrameGetChild(bag, (int32_t)InvElementPosition(element) + 1);
    }
    // The tests tell an empty, a stored and a highlighted slot apart by the colour of its text
    // child.
    static uint32_t Color(FrameId slot) {
        uintptr_t color = 0;
        FrameSendMsg(FrameGetChild(slot, INV_ELEMENT_SLOT_CODE_TEXT), CTLTEXT_MSG_GET_COLOR, 0, (uintptr_t)&color);
        return (uint32_t)color;
    }
};

TEST_F(InvElementBagTest, OneSlotPerShownElementThreeToARow) {
    const std::vector<uint32_t> shown = Shown();
    ASSERT_GT(shown.size(), 3u);
    ASSERT_LT(shown.size(), (size_t)ITEM_ELEMENTS);  // the table hides some
    const FrameId bag = Bag();
    uint32_t slots = 0;
    for (uint32_t e = 0; e < ITEM_ELEMENTS; ++e)
        slots += SlotOf(bag, e) && FrameHasClass(SlotOf(bag, e), InvElementSlotProc);
    EXPECT_EQ(slots, shown.size());
    const Coord2f unbounded = {1e6f, 1e6f};
    Coord2f size = {};
    FrameMeasure(&size, bag, &unbounded);
    EXPECT_EQ(size.x, 208);
    // Rows are rounded up and 20 high, with 4 more for the margin: four elements would need (4 +
    // 2) / 3 = 2 rows, which makes 44. The width is the third column's start at 144 plus 60 for
    // the slot plus 4, which is 208.
    EXPECT_EQ(size.y, (float)((shown.size() + 2) / 3 * 20 + 4));
    const Coord2f at = {0, 0};
    FrameSetPosition(bag, &at, &size);
    FrameLayoutRun();
    // In child order: rows from the top, 20 apart.
    std::vector<std::pair<float, float>> corners;
    // Four children are enough to see three columns 70 apart and the start of the second row.
    for (FrameId c = FrameGetRelative(bag, FRAME_RELATION_CHILD_FIRST, 0); c && corners.size() < 4;
         c = FrameGetRelative(bag, FRAME_RELATION_CHILD_NEXT, c)) {
        // Named in full because the storage fixtures have a Window of their own that creates a
        // frame.
        const FrameRect r = FrameScriptTest::Window(c), outer = FrameScriptTest::Window(bag);
        corners.push_back({r.x0 - outer.x0, r.y0 - outer.y0});
        EXPECT_EQ(r.x1 - r.x0, 60);
        EXPECT_EQ(r.y1 - r.y0, 16);
    }
    // y grows upward, so the first row lies just below the top edge: 16 for the slot and 4 for the
    // margin.
    const float top = size.y - 20;
    EXPECT_EQ(corners, (std::vector<std::pair<float, float>>{{4, top}, {74, top}, {144, top}, {4, top - 20}}));
    FrameDestroy(bag);
}

TEST_F(InvElementBagTest, StoredMaterialsShowTheirCountAndFollowTheServer) {
    // Opened without the material page, as a second material bag would hear the same broadcasts
    // and log the dropped one twice. The window itself is left to TearDown.
    Open(0);  // the items
    const uint32_t e = Material();
    const FrameId bag = Bag();
    const FrameId slot = SlotOf(bag, e);
    ASSERT_TRUE(slot);
    EXPECT_EQ(Color(slot), INV_ELEMENT_COLOR_NONE);
    // Inventory, item, bag slot and place; the removal further down sends the same four words.
    const uint32_t added[4] = {LOCAL, 30, INV_ACCOUNT_MATERIAL_BAG_SLOT, e};
    FrameBroadcastMsg(ITEM_UI_ITEM_ADDED, (uintptr_t)added, 0);
    EXPECT_EQ(Color(slot), INV_ELEMENT_COLOR_STORED);
    // A hero's bag of the same number, another bag, a place past the bag:
    // none of them is this one.
    LogCapture log;
    // Each row is a removal that must not empty the slot. The third names place 41, one past the
    // last place 40, and is the one the log line below counts.
    const uint32_t others[][4] = {{HERO_INVENTORY, 31, INV_ACCOUNT_MATERIAL_BAG_SLOT, e},
                                  {LOCAL, 31, 0, e},
                                  {LOCAL, 31, INV_ACCOUNT_MATERIAL_BAG_SLOT, ITEM_ELEMENTS},
                                  {LOCAL, 31, INV_ACCOUNT_MATERIAL_BAG_SLOT, 0xFFFFFFFF}};
    for (const auto& words : others)
        FrameBroadcastMsg(ITEM_UI_ITEM_REMOVED, (uintptr_t)words, 0);
    EXPECT_EQ(Color(slot), INV_ELEMENT_COLOR_STORED);
    EXPECT_EQ(log.Count("1:Storage: the material bag has no slot 41, broadcast dropped"), 1);
    // The highlight covers the stored colour only while it lasts; taking it off leaves the slot's
    // item as it was, and the removal then empties it.
    FrameSendMsg(slot, INV_ELEMENT_SLOT_MSG_HIGHLIGHT, 1, 0);
    EXPECT_EQ(Color(slot), INV_ELEMENT_COLOR_HIGHLIGHT);
    FrameSendMsg(slot, INV_ELEMENT_SLOT_MSG_HIGHLIGHT, 0, 0);
    FrameBroadcastMsg(ITEM_UI_ITEM_REMOVED, (uintptr_t)added, 0);
    EXPECT_EQ(Color(slot), INV_ELEMENT_COLOR_NONE);
    FrameDestroy(bag);
}

TEST_F(InvElementBagTest, MaterialsDraggedOverLightTheirPlaceAndMoveThere) {
    Open(0);
    const uint32_t e = Material();
    const FrameId bag = Bag();
    const FrameId slot = SlotOf(bag, e);
    // The bag as a whole is the drag target. It finds the place from the item's element and lights
    // the slot there, wherever the pointer is.
    EXPECT_EQ(Over(bag, INV_DRAG_ITEM, 30), INV_ACCEPT_MOVE);
    EXPECT_EQ(Color(slot), INV_ELEMENT_COLOR_HIGHLIGHT);
    EXPECT_EQ(Over(bag, INV_DRAG_ITEM, 31), INV_ACCEPT_NONE);
    // Moving on to an item that is no material has to put the light out again, as does the drag
    // leaving the bag further down.
    EXPECT_EQ(Color(slot), INV_ELEMENT_COLOR_NONE);
    EXPECT_EQ(Over(bag, INV_DRAG_BAG, 30), INV_ACCEPT_NONE);
    Over(bag, INV_DRAG_ITEM, 30);
    FrameMsgDispatch(FrameFromId(bag), FRAME_MSG_DRAG_TARGET, 0, 0);
    EXPECT_EQ(Color(slot), INV_ELEMENT_COLOR_NONE);
    // The first drop asks for a split of the 5 pieces. Item 31 has no place in this bag, so the
    // second sends nothing, and neither leaves a slot lit.
    Drop(bag, INV_DRAG_ITEM, 30, 0x4);
    Drop(bag, INV_DRAG_ITEM, 31, 0x4);
    s_w.items[30].quantity = 1;  // one is no split
    // The request still says split, but with a single piece left it goes out with the flag at 0.
    const InvSlotMove move = {30, 1};
    FrameSendMsg(bag, INV_ELEMENT_BAG_MSG_MOVE_HERE, (uintptr_t)&move, 0);
    using Words = std::vector<std::vector<uint32_t>>;
    EXPECT_EQ(Moves(), (Words{{30, INV_ACCOUNT_MATERIAL_BAG_SLOT, e, 1}, {30, INV_ACCOUNT_MATERIAL_BAG_SLOT, e, 0}}));
    EXPECT_EQ(Color(slot), INV_ELEMENT_COLOR_NONE);
    FrameDestroy(bag);
}

class InvAggregateTest : public InvWindowTest {
protected:
    // Each bag window in the list: its bag slot and whether it is laid out
    // as one continuous grid.
    static std::vector<std::pair<int32_t, bool>> Bags(FrameId window) {
        // Children of the list have their bag slot as code, so the result is sorted by bag slot
        // and does not tell the order on screen.
        std::vector<std::pair<int32_t, bool>> out;
        const FrameId list = InvAggregateGetList(window);
        for (int32_t slot = 0; slot < (int32_t)INV_CARRIED_BAGS; ++slot)
            if (const FrameId bag = FrameGetChild(list, slot))
                out.push_back({slot, FrameTestStyles(bag, INV_BAG_STYLE_CONTINUOUS) != 0});
        return out;
    }
};

TEST_F(InvAggregateTest, ListsTheCarriedBagsAndFollowsThemAndTheLayoutFlag) {
    s_w.bagItems[4] = 6;  // the equipment-only bag is never listed
    const FrameId window = FrameCreate(m_owner, 0, 37, InvAggregateProc, nullptr, nullptr);
    ASSERT_TRUE(InvAggregateGetList(window));
    using Listed = std::vector<std::pair<int32_t, bool>>;
    EXPECT_EQ(Bags(window), (Listed{{0, false}, {1, false}, {2, false}}));
    // The flag is changed in the world first. The broadcast about preference 86 must not make the
    // window read it; only one naming its own preference may.
    s_w.flags[INV_AGGREGATE_PREF_CONTINUOUS] = 1;
    const uint32_t other[2] = {86, 1};
    FrameBroadcastMsg(INV_AGGREGATE_MSG_PREF_FLAG, (uintptr_t)other, 0);
    EXPECT_EQ(Bags(window), (Listed{{0, false}, {1, false}, {2, false}}));
    const uint32_t flag[2] = {INV_AGGREGATE_PREF_CONTINUOUS, 1};
    FrameBroadcastMsg(INV_AGGREGATE_MSG_PREF_FLAG, (uintptr_t)flag, 0);
    EXPECT_EQ(Bags(window), (Listed{{0, true}, {1, true}, {2, true}}));
    // Bag slot 3 gains a bag without a message of its own. That it turns up after the removal of
    // slot 1 shows that the list is built anew from the world and not just shortened.
    s_w.bagItems.erase(1);
    s_w.bagItems[3] = 8;
    const uint32_t removed[2] = {LOCAL, 1};
    FrameBroadcastMsg(ITEM_UI_BAG_REMOVED, (uintptr_t)removed, 0);
    EXPECT_EQ(Bags(window), (Listed{{0, true}, {2, true}, {3, true}}));
    FrameDestroy(window);
}

}  // namespace
}  // namespace inventory_test
