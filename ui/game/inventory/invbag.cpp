/*
 * Shows one bag of the local inventory as a grid of slot frames and turns clicks and drops on them
 * into item service calls or broadcasts. InvBagProc creates an InvBag per frame and keeps its
 * pointer in the frame's param storage. slotItem mirrors the bag, one entry per slot with 0 for
 * empty, and RefreshSlot pushes an entry to its frame after a broadcast has updated it. Measure
 * and Layout both build on InvBagColumns and InvBagFirstColumn and must keep agreeing on where the
 * rows fall.
 */
#include "ui/game/inventory/invbag.h"

#include <cmath>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "item/cli/itemcli.h"
#include "item/itemtype.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/inventory/invslot.h"

namespace {

constexpr uint32_t BAG_SLOT_FLAGS = 0xa05;
constexpr uint32_t BAG_SLOT_FLAG_CUSTOMIZED = 0x20;
constexpr uint32_t BAG_ITEM_FLAG_USABLE = 0x1000000;
constexpr uint32_t BAG_ART_FRAME = 134698;
constexpr uint32_t BAG_ITEM_TYPE_DYE = 10;
constexpr uint32_t BAG_SOUND_DYE_PICKED = 91633;
constexpr uint32_t BAG_MSG_OFFER_ADDED = 0x10000102, BAG_MSG_OFFER_REMOVED = 0x10000103;
constexpr uint32_t BAG_MSG_PREF_FLAG = 0x1000013f;
constexpr uint32_t BAG_PREF_FLAG_REDRAW = 88;
constexpr uint32_t BAG_MSG_KEY_REMAP = 63;
constexpr uint32_t BAG_MIN_COLUMNS = 5;

const GmItemServices& BagItems() {
    return GmItemGetServices();
}

bool BagHeld(uint32_t item) {
    return item && BagItems().itemValid && BagItems().itemValid(item);
}

// Item types used with a double click.
bool UsedAtOnce(uint32_t type) {
    return type == 9 || type == 31 || type == 33 || type == 34 || type == 43;
}

struct InvBag {
    int32_t bagSlot = 0;
    FrameId frame = 0;
    std::vector<uint32_t> slotItem;

    FrameId Slot(uint32_t index) const { return FrameGetChild(frame, (int32_t)index + INV_BAG_FIRST_SLOT); }
    // Re-reads the whole bag. Without the service the list stays empty, and a bag created from it
    // has no slots.
    void Enumerate() {
        slotItem.clear();
        if (BagItems().enumBagItems)
            BagItems().enumBagItems((uint32_t)bagSlot, &slotItem);
    }
    // Pushes one entry to its slot frame; an index past slotItem or without a frame is ignored. An
    // empty slot gets item 0, and BagHeld keeps isCustomized from being asked about it.
    void RefreshSlot(uint32_t index) const {
        const FrameId slot = Slot(index);
        if (!slot || index >= slotItem.size())
            return;
        const uint32_t item = slotItem[index];
        FrameSendMsg(slot, INV_SLOT_MSG_SET_ITEM, item, 0);
        const bool customized = BagHeld(item) && BagItems().isCustomized && BagItems().isCustomized(item);
        FrameSendMsg(slot, INV_SLOT_MSG_SET_FLAGS, BAG_SLOT_FLAGS | (customized ? BAG_SLOT_FLAG_CUSTOMIZED : 0), 0);
    }
    // Expects slotItem to be filled and no slot frames to exist yet, since the child ids are
    // derived from the index.
    void CreateSlots() {
        for (uint32_t index = 0; index < slotItem.size(); ++index) {
            FrameCreate(frame, 0, (int32_t)index + INV_BAG_FIRST_SLOT, InvSlotProc, nullptr, nullptr);
            RefreshSlot(index);
        }
    }
    // A broadcast about the local inventory: heroes have bag slots of the
    // same numbers.
    static bool Local(const uint32_t* words) {
        const uint32_t local = BagItems().localInventory ? BagItems().localInventory() : 0;
        return words && local && words[0] == local;
    }
    // A broadcast about this bag of the local inventory, at a slot it has.
    bool Mine(const uint32_t* words, bool withIndex) const {
        if (!Local(words) || words[2] != (uint32_t)bagSlot)
            return false;
        // The callers subscript slotItem with words[3] as soon as this returns true, so the bound
        // has to be checked here.
        if (withIndex && words[3] >= slotItem.size()) {
            LogMsg(LOG_WARNING, "Inventory: bag slot %d has no slot %u, broadcast dropped", bagSlot, words[3]);
            return false;
        }
        return true;
    }
    // Requests a move by broadcast and leaves slotItem alone; the mirror follows when the item
    // broadcasts arrive. The split flag survives only for a stack of two or more: a split of
    // quantity 1 is sent as a plain move.
    void Move(uint32_t item, uint32_t index, bool split) const {
        if (!BagHeld(item)) {
            LogMsg(LOG_NOTE, "Inventory: move of item %u, no longer held, dropped", item);
            return;
        }
        const uint32_t quantity = BagItems().quantity ? BagItems().quantity(item) : 0;
        const uint32_t words[4] = {item, (uint32_t)bagSlot, index, split && quantity >= 2 ? 1u : 0u};
        FrameBroadcastMsg(INV_MSG_MOVE, (uintptr_t)words, 0);
    }
    void DoubleClick(uint32_t index) const;
    void StartDyeDrag(uint32_t index) const;
    void Layout(float width, float height) const;
    Coord2f Measure(float width) const;
};

// The dye rides on the pointer until the next click, on the item to dye.
void InvBag::StartDyeDrag(uint32_t index) const {
    const FrameId source = Slot(index);
    if (!source)
        return;
    FrameSendMsg(source, INV_SLOT_MSG_TOOL_DRAG, INV_DRAG_DYE_TOOL, 0);
    // The pick-up sound is played only if the slot really became the drag source.
    if (FrameGetDragSource() != source)
        return;
    if (BagItems().playSound)
        BagItems().playSound(BAG_SOUND_DYE_PICKED);
}

void InvBag::DoubleClick(uint32_t index) const {
    if (index >= slotItem.size())
        return;
    const uint32_t item = slotItem[index];
    if (!BagHeld(item))
        return;
    const uint32_t flags = BagItems().itemFlags ? BagItems().itemFlags(item) : 0;
    const uint32_t type = BagItems().itemType ? BagItems().itemType(item) : 0;
    // A usable item never goes on to the equip branch: a type that is neither in UsedAtOnce nor a
    // dye does nothing here.
    if (flags & BAG_ITEM_FLAG_USABLE) {
        if (UsedAtOnce(type) && BagItems().useItem)
            BagItems().useItem(item);
        else if (type == BAG_ITEM_TYPE_DYE)
            StartDyeDrag(index);
        return;
    }
    if (BagItems().isEquippable && BagItems().isEquippable(item)) {
        uint32_t agent = BagItems().controlledAgent ? BagItems().controlledAgent() : 0;
        // Handlers can replace the agent through the pointer, so it is preset with the controlled
        // agent and read only after the broadcast returns.
        FrameBroadcastMsg(INV_MSG_ASK_AGENT, (uintptr_t)&agent, 0);
        const uint32_t words[2] = {item, agent};
        FrameBroadcastMsg(INV_MSG_EQUIP, (uintptr_t)words, 0);
    } else if (type == ITEM_TYPE_BAG && BagItems().attachBag) {
        // -1 stands where the bag bar passes a chosen bag slot.
        BagItems().attachBag(item, -1);
    }
}

// Slots that complete the previous bag's last row are left out, as that row is part of the
// previous bag's height. With 7 columns, first 6 and 5 slots, one slot goes up there, rest is 4
// and rows is 1, so a continuous bag is 50 high. A separate bag of 20 slots in 5 columns has 4
// rows and is 4 * 50 + 6 = 206 high.
Coord2f InvBag::Measure(float width) const {
    const uint32_t styles = FrameTestStyles(frame, 0xFFFFFFFF);
    const uint32_t columns = InvBagColumns(styles, width);
    const uint32_t first = InvBagFirstColumn(styles, (uint32_t)bagSlot, columns);
    const int64_t rest = (int64_t)slotItem.size() - (first ? (int64_t)(columns - first) : 0);
    const int64_t rows = rest > 0 ? (rest + columns - 1) / columns : 0;
    const bool continuous = (styles & INV_BAG_STYLE_CONTINUOUS) != 0;
    float height = (float)rows * INV_BAG_ROW_STEP + (continuous ? 0.0f : 6.0f);
    // Either the previous bag's row takes all the slots or there are none; the frame still gets a
    // height of 1.
    if (!rows)
        height = 1;
    return {(float)columns * INV_BAG_COLUMN_STEP + 6, height};
}

void InvBag::Layout(float width, float height) const {
    const uint32_t styles = FrameTestStyles(frame, 0xFFFFFFFF);
    const uint32_t columns = InvBagColumns(styles, width);
    const uint32_t first = InvBagFirstColumn(styles, (uint32_t)bagSlot, columns);
    const bool continuous = (styles & INV_BAG_STYLE_CONTINUOUS) != 0;
    const float top = continuous ? (first ? 0.0f : 2.0f) : 4.0f;
    // y grows upwards, so rows are placed from the top edge down. A separate bag 206 high starts
    // at 206 - 4 - 48 = 154, and its fourth row lands at 4. With first above 0 the opening row
    // sits at y = height, just above this frame, level with the previous bag's last row when the
    // frames are stacked without a gap.
    float y = first ? height : height - top - INV_BAG_SLOT_HEIGHT;
    uint32_t column = first;
    const Coord2f size = {INV_BAG_SLOT_WIDTH, INV_BAG_SLOT_HEIGHT};
    for (uint32_t index = 0; index < slotItem.size(); ++index) {
        if (column >= columns) {
            column = 0;
            y -= INV_BAG_ROW_STEP;
        }
        if (const FrameId slot = Slot(index)) {
            const Coord2f at = {4 + INV_BAG_COLUMN_STEP * (float)column, y};
            FrameSetPosition(slot, &at, &size);
        }
        ++column;
    }
}

}  // namespace

// Width 300 gives trunc(300 / 41) = 7, and width 200 gives 4, which is raised to 5. The cap of
// 4096 is applied while the value is still a float, which keeps the conversion to uint32_t in
// range.
uint32_t InvBagColumns(uint32_t styles, float width) {
    if (!(styles & INV_BAG_STYLE_WIDE))
        return BAG_MIN_COLUMNS;
    const float fit = std::trunc(width / INV_BAG_COLUMN_STEP);
    return fit > BAG_MIN_COLUMNS ? (uint32_t)std::min(fit, 4096.0f) : BAG_MIN_COLUMNS;
}

// Adds up the slots of the bags before this one; the remainder is how far they reach into their
// last row. With 20 and 5 slots before it and 7 columns, a bag starts at 25 % 7 = 4. Zero columns
// returns early because the remainder would divide by zero.
uint32_t InvBagFirstColumn(uint32_t styles, uint32_t bagSlot, uint32_t columns) {
    if (!(styles & INV_BAG_STYLE_CONTINUOUS) || !columns)
        return 0;
    uint64_t before = 0;
    for (uint32_t slot = 0; slot < bagSlot && slot < GM_ITEM_BAG_SLOTS; ++slot)
        before += BagItems().bagSlotCount ? BagItems().bagSlotCount(slot) : 0;
    return (uint32_t)(before % columns);
}

int32_t InvBagProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // A reference into the frame's storage, so that setting bag at creation and clearing it on
    // destroy is seen by the next message.
    auto*& bag = *reinterpret_cast<InvBag**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!bag, "!m_bag");
        bag = new InvBag;
        bag->frame = id;
        // first points at the creation parameter, whose pointer value is the slot number itself. A
        // missing parameter means bag 0.
        bag->bagSlot = first ? (int32_t)(uintptr_t)*reinterpret_cast<void* const*>(first) : 0;
        ASSERTMSG(bag->bagSlot >= 0 && (uint32_t)bag->bagSlot < GM_ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        bag->Enumerate();
        bag->CreateSlots();
        for (uint32_t msg : {(uint32_t)ITEM_UI_BAG_RESIZED, (uint32_t)ITEM_UI_ITEM_ADDED, (uint32_t)ITEM_UI_ITEM_REMOVED,
                             (uint32_t)ITEM_UI_ITEM_CHANGED, BAG_MSG_OFFER_ADDED, BAG_MSG_OFFER_REMOVED,
                             BAG_MSG_PREF_FLAG, BAG_MSG_KEY_REMAP, (uint32_t)ITEM_UI_BAG_COMPACTED,
                             (uint32_t)ITEM_UI_BAG_SWAPPED, (uint32_t)ITEM_UI_BAG_REMOVED})
            FrameRegisterMsg(id, msg);
        return FrameDefProc(hdr, first, second);
    }
    if (!bag)
        return FrameDefProc(hdr, first, second);
    InvBag& b = *bag;
    const auto* words = reinterpret_cast<const uint32_t*>(first);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // The InvBag is kept until default handling has finished; clearing the pointer then
            // sends later messages to the default handler.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete bag;
            bag = nullptr;
            return result;
        }
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (paint && (paint->layers & 0x20) && !FrameTestStyles(id, INV_BAG_STYLE_CONTINUOUS)) {
                char16_t name[3];
                FileIdToName(BAG_ART_FRAME, name);
                const FrameRect rect = {0, 0, paint->width, paint->height};
                const Coord2f art = {32, 32};
                FrameAddContentArtFrameThirds(id, &rect, name, &art, 7, 0, 5, nullptr);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (m)
                b.Layout(m->width, m->height);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (m && m->size) {
                *m->size = b.Measure(m->width);
                return 0;
            }
            break;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            // Lower ids are not slots and would wrap to a huge index in the subtraction below.
            if (!rec || rec->controlId < INV_BAG_FIRST_SLOT)
                break;
            const uint32_t index = (uint32_t)(rec->controlId - INV_BAG_FIRST_SLOT);
            switch (rec->notifyId) {
                case INV_SLOT_NOTIFY_PAGE: {
                    const auto* page = reinterpret_cast<const uint32_t*>(rec->notifyParam);
                    if (page && BagHeld(page[0]) && BagItems().moveToPage)
                        BagItems().moveToPage(page[0], page[1], (uint32_t)b.bagSlot, index);
                    break;
                }
                case INV_SLOT_NOTIFY_DOUBLE_CLICK: b.DoubleClick(index); break;
                case INV_SLOT_NOTIFY_MOVE: {
                    const auto* move = reinterpret_cast<const InvSlotMove*>(rec->notifyParam);
                    if (move)
                        b.Move(move->item, index, move->split != 0);
                    break;
                }
                case INV_SLOT_NOTIFY_DRAG_ENDED: FrameNotify(id, INV_BAG_NOTIFY_DRAG_ENDED, 0, 0); break;
                default: break;
            }
            break;
        }
        case INV_BAG_MSG_MOVE_HERE: {
            const auto* move = reinterpret_cast<const InvSlotMove*>(first);
            if (move)
                b.Move(move->item, INV_BAG_ANY_SLOT, move->split != 0);
            return 0;
        }
        case ITEM_UI_BAG_COMPACTED:
            if (InvBag::Local(words) && words[1] == (uint32_t)b.bagSlot) {
                b.Enumerate();
                for (uint32_t index = 0; index < b.slotItem.size(); ++index)
                    b.RefreshSlot(index);
            }
            return 0;
        case ITEM_UI_BAG_SWAPPED:
            // The window does not switch over to the other bag: it destroys itself and leaves a
            // new one to its owner, as the aggregate window does in Fill. The destroy handler
            // deletes the InvBag, so nothing may use b after FrameDestroy.
            if (InvBag::Local(words) && (words[1] == (uint32_t)b.bagSlot || words[2] == (uint32_t)b.bagSlot))
                FrameDestroy(id);
            return 0;
        case ITEM_UI_BAG_REMOVED:
            if (InvBag::Local(words) && words[1] == (uint32_t)b.bagSlot)
                FrameDestroy(id);
            return 0;
        case ITEM_UI_BAG_RESIZED:
            if (InvBag::Local(words) && words[1] == (uint32_t)b.bagSlot) {
                // The old frames must be gone before CreateSlots, which reuses their ids. The
                // notification comes last because the aggregate window answers it by destroying
                // this frame, and b with it.
                b.Enumerate();
                FrameDestroyChildren(id);
                b.CreateSlots();
                FrameUpdateLayout(id);
                FrameNotify(id, INV_BAG_NOTIFY_REBUILT, 0, 0);
            }
            return 0;
        case ITEM_UI_ITEM_ADDED:
            // words is {inventory, item, bag slot, slot}.
            if (b.Mine(words, true)) {
                b.slotItem[words[3]] = words[1];
                b.RefreshSlot(words[3]);
            }
            return 0;
        case ITEM_UI_ITEM_REMOVED:
            if (b.Mine(words, true)) {
                b.slotItem[words[3]] = 0;
                b.RefreshSlot(words[3]);
            }
            return 0;
        case ITEM_UI_ITEM_CHANGED:
            // Here words[0] is the item and not the inventory, so the Local test does not apply. A
            // bag that does not hold the item finds no match and refreshes nothing.
            if (words && words[0]) {
                b.Enumerate();
                for (uint32_t index = 0; index < b.slotItem.size(); ++index)
                    if (b.slotItem[index] == words[0])
                        b.RefreshSlot(index);
            }
            return 0;
        case BAG_MSG_OFFER_ADDED:
        case BAG_MSG_OFFER_REMOVED:
            // words[0] is again the item. The same loop serves both messages: the comparison sends
            // 1 to highlight an added item and 0 to clear a removed one.
            for (uint32_t index = 0; words && words[0] && index < b.slotItem.size(); ++index)
                if (b.slotItem[index] == words[0])
                    FrameSendMsg(b.Slot(index), INV_SLOT_MSG_HIGHLIGHT, hdr->msgId == BAG_MSG_OFFER_ADDED, 0);
            return 0;
        case BAG_MSG_PREF_FLAG:
            if (words && words[0] == BAG_PREF_FLAG_REDRAW)
                for (uint32_t index = 0; index < b.slotItem.size(); ++index)
                    if (const FrameId slot = b.Slot(index))
                        FrameInvalidateContent(slot);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, first, second);
}
