/*
 * Keeps one bag's item ids in a list indexed by element and mirrors them into child slot frames
 * laid out in three columns. Creation reads the list and makes the children; later item messages
 * patch or reread the list and send ids on to the slots. While an item is dragged over the frame,
 * the slot of its element is highlighted, and a drop broadcasts a move request without touching
 * the list, which changes when the item messages arrive. An element indexes the list, while its
 * display position plus one is the child's code, so the two numbers must not be swapped.
 */
#include "ui/game/inventory/invelementbag.h"

#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "const/constgame.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "item/cli/itemcli.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/inventory/invbag.h"
#include "ui/game/inventory/invslot.h"

namespace {

constexpr uint32_t ELEM_BAG_ART_FRAME = 134698;
constexpr uint32_t ELEM_BAG_SHIFT = 0x4;
constexpr uint32_t ELEM_BAG_COLUMNS = 3;
// Columns step by 70, which leaves 10 between slots 60 wide; the last one ends at 144 + 60 = 204,
// a margin of 4 inside the bag's width of 208.
constexpr float ELEM_BAG_COLUMN_X[ELEM_BAG_COLUMNS] = {4, 74, 144};
constexpr float ELEM_BAG_SLOT_WIDTH = 60, ELEM_BAG_SLOT_HEIGHT = 16, ELEM_BAG_ROW_STEP = 20;
constexpr float ELEM_BAG_BAG_WIDTH = 208, ELEM_BAG_BAG_MARGIN = 4;

const GmItemServices& ElemBagItems() {
    return GmItemGetServices();
}

bool ElemBagHeld(uint32_t item) {
    return item && ElemBagItems().itemValid && ElemBagItems().itemValid(item);
}

// An item that is zero, no longer valid or without an element lookup gives INV_ELEMENT_NONE, so
// callers need no separate validity test.
uint32_t ElemBagElementOf(uint32_t item) {
    if (!ElemBagHeld(item) || !ElemBagItems().itemElement)
        return INV_ELEMENT_NONE;
    return ElemBagItems().itemElement(item);
}

struct ElementBag {
    FrameId frame = 0;
    uint32_t bagSlot = 0;
    // Item id by element, 0 for an empty one. Its length also decides which slots are created and
    // which server indexes are accepted later.
    std::vector<uint32_t> slotItem;
    // Counts the slot frames really made. It can be less than slotItem.size(), because elements
    // without a display position get no frame, and the measured height depends on it.
    uint32_t slotCount = 0;
    uint32_t hoverElement = INV_ELEMENT_NONE;

    // The slot frame of an element, 0 when it is not shown.
    FrameId Slot(uint32_t element) const {
        // Codes start at 1, so position 0 is child 1.
        const uint32_t position = InvElementPosition(element);
        return position == INV_ELEMENT_NONE ? 0 : FrameGetChild(frame, (int32_t)position + 1);
    }
    void Enumerate() {
        slotItem.clear();
        if (ElemBagItems().enumBagItems)
            ElemBagItems().enumBagItems(bagSlot, &slotItem);
        // The server's bag may be larger than the elements there are.
        if (slotItem.size() > ITEM_ELEMENTS)
            slotItem.resize(ITEM_ELEMENTS);
    }
    uint32_t ItemOf(uint32_t element) const { return element < slotItem.size() ? slotItem[element] : 0; }
    void Refresh(uint32_t element) const {
        if (const FrameId slot = Slot(element))
            FrameSendMsg(slot, INV_ELEMENT_SLOT_MSG_ITEM, ItemOf(element), 0);
    }
    // Runs over the whole element range and not just the list: if the list came back shorter, the
    // slots past its end are sent 0 and show as empty.
    void RefreshAll() const {
        for (uint32_t e = 0; e < ITEM_ELEMENTS; ++e)
            Refresh(e);
    }
    // Needs the list from Enumerate, since it makes frames for the list's indexes only. A position
    // whose child already exists is skipped and not counted again.
    void CreateSlots() {
        for (uint32_t e = 0; e < slotItem.size(); ++e) {
            const uint32_t position = InvElementPosition(e);
            if (position == INV_ELEMENT_NONE || FrameGetChild(frame, (int32_t)position + 1))
                continue;
            FrameCreate(frame, 0, (int32_t)position + 1, InvElementSlotProc, (void*)(uintptr_t)e, nullptr);
            // A new slot starts out with item 0, so its real item has to be sent once the frame
            // exists.
            Refresh(e);
            ++slotCount;
        }
    }
    // Keeps at most one element highlighted. The early return matters because drag-over repeats,
    // and each real change costs two messages and a repaint.
    void Hover(uint32_t element) {
        if (element == hoverElement)
            return;
        if (const FrameId old = Slot(hoverElement))
            FrameSendMsg(old, INV_ELEMENT_SLOT_MSG_HIGHLIGHT, 0, 0);
        hoverElement = element;
        if (const FrameId slot = Slot(element))
            FrameSendMsg(slot, INV_ELEMENT_SLOT_MSG_HIGHLIGHT, 1, 0);
        FrameInvalidateContent(frame);
    }
    // The target follows from the item's own element, not from the point where it was dropped.
    // Items without a shown element are logged and left where they are.
    void Move(uint32_t item, bool split) {
        const uint32_t element = ElemBagElementOf(item);
        if (InvElementPosition(element) == INV_ELEMENT_NONE) {
            LogMsg(LOG_NOTE, "Storage: item %u is no stored material, not moved", item);
            return;
        }
        Hover(INV_ELEMENT_NONE);
        const uint32_t quantity = ElemBagItems().quantity ? ElemBagItems().quantity(item) : 0;
        // Item, target bag, index in that bag, split flag. A split needs at least two units: with
        // a quantity of 250 the flag is 1, with a single unit it falls back to 0 and the whole
        // item moves. The array lives on the stack, so a receiver must copy what it wants to keep.
        const uint32_t words[4] = {item, bagSlot, element, split && quantity >= 2 ? 1u : 0u};
        FrameBroadcastMsg(INV_MSG_MOVE, (uintptr_t)words, 0);
    }
    // Tests the inventory id in the first word. It is false for a null message or when there is no
    // local inventory, so callers may read further words after it.
    static bool Local(const uint32_t* words) {
        const uint32_t local = ElemBagItems().localInventory ? ElemBagItems().localInventory() : 0;
        return words && local && words[0] == local;
    }
    // Fills cells in the order the frame hands out its children, so hidden elements leave no
    // holes. With seven slots the height is 64, and the rows lie at y 44, 24 and 4.
    void Arrange(float height) const {
        uint32_t n = 0;
        for (FrameId c = FrameGetRelative(frame, FRAME_RELATION_CHILD_FIRST, 0); c;
             c = FrameGetRelative(frame, FRAME_RELATION_CHILD_NEXT, c)) {
            if (!FrameHasClass(c, InvElementSlotProc))
                continue;
            const Coord2f at = {ELEM_BAG_COLUMN_X[n % ELEM_BAG_COLUMNS],
                                height - ELEM_BAG_ROW_STEP - ELEM_BAG_ROW_STEP * (float)(n / ELEM_BAG_COLUMNS)};
            const Coord2f size = {ELEM_BAG_SLOT_WIDTH, ELEM_BAG_SLOT_HEIGHT};
            FrameSetPosition(c, &at, &size);
            ++n;
        }
    }
};

}  // namespace

uint32_t InvElementPosition(uint32_t element) {
    if (element >= ITEM_ELEMENTS)
        return INV_ELEMENT_NONE;
    const uint32_t* row = ConstItemGetElement(element);
    // The second word holds flags and the third the position. Positions of 41 and above count as
    // not shown, so child codes stay within 1 to 41.
    if (!row || (row[1] & INV_ELEMENT_FLAG_HIDDEN) || row[2] >= INV_ELEMENT_NONE)
        return INV_ELEMENT_NONE;
    return row[2];
}

int32_t InvElementBagProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // A reference to the frame's own storage, so the assignments on create and destroy below
    // change what later messages find there.
    auto*& bag = *reinterpret_cast<ElementBag**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (!bag) {
            bag = new ElementBag;
            bag->frame = id;
            bag->bagSlot = first ? (uint32_t)(uintptr_t)*reinterpret_cast<void* const*>(first) : 0;
            FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0);
            // The frame and bag slot must be set before this, and the list must be filled before
            // the slots are made from it.
            bag->Enumerate();
            bag->CreateSlots();
            for (uint32_t msg : {ITEM_UI_BAG_COMPACTED, ITEM_UI_ITEM_ADDED, ITEM_UI_ITEM_REMOVED, ITEM_UI_ITEM_CHANGED})
                FrameRegisterMsg(id, msg);
        }
        return FrameDefProc(hdr, first, second);
    }
    if (!bag)
        return FrameDefProc(hdr, first, second);
    ElementBag& b = *bag;
    const auto* words = reinterpret_cast<const uint32_t*>(first);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // Default handling runs while the bag object still exists; its result is kept because
            // the object is gone by the time it is returned.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete bag;
            bag = nullptr;
            return result;
        }
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (paint && (paint->layers & 0x20)) {
                char16_t name[3];
                FileIdToName(ELEM_BAG_ART_FRAME, name);
                const FrameRect rect = {0, 0, paint->width, paint->height};
                const Coord2f art = {32, 32};
                FrameAddContentArtFrameThirds(id, &rect, name, &art, 7, 0, 5, nullptr);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (m)
                b.Arrange(m->height);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (m && m->size) {
                // Rounds up to whole rows: seven slots give (7 + 2) / 3 = 3 rows and a height of
                // 64, no slots give just the margin of 4.
                const uint32_t rows = (b.slotCount + ELEM_BAG_COLUMNS - 1) / ELEM_BAG_COLUMNS;
                *m->size = {ELEM_BAG_BAG_WIDTH, (float)rows * ELEM_BAG_ROW_STEP + ELEM_BAG_BAG_MARGIN};
                return 0;
            }
            break;
        }
        case ITEM_UI_BAG_COMPACTED:
            if (ElementBag::Local(words) && words[1] == b.bagSlot) {
                b.Enumerate();
                b.RefreshAll();
            }
            return 0;
        case ITEM_UI_ITEM_ADDED:
        case ITEM_UI_ITEM_REMOVED:
            // The words are inventory, item, bag slot and index in the bag. The one entry is
            // patched in place, without reading the bag again.
            if (ElementBag::Local(words) && words[2] == b.bagSlot) {
                // The server's index: kept only where the bag has a slot.
                if (words[3] >= b.slotItem.size()) {
                    LogMsg(LOG_WARNING, "Storage: the material bag has no slot %u, broadcast dropped", words[3]);
                    return 0;
                }
                b.slotItem[words[3]] = hdr->msgId == ITEM_UI_ITEM_ADDED ? words[1] : 0;
                b.Refresh(words[3]);
            }
            return 0;
        case ITEM_UI_ITEM_CHANGED:
            // This message is matched by item id alone, with no inventory test. The id is sent
            // again even if unchanged, since that makes the slot show its new quantity.
            if (words && words[0]) {
                b.Enumerate();
                for (uint32_t e = 0; e < b.slotItem.size(); ++e)
                    if (b.slotItem[e] == words[0])
                        b.Refresh(e);
            }
            return 0;
        case INV_ELEMENT_BAG_MSG_MOVE_HERE: {
            const auto* move = reinterpret_cast<const InvSlotMove*>(first);
            if (move)
                b.Move(move->item, move->split != 0);
            return 0;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            if (!m || !m->dropResult)
                return 0;
            uint32_t element = INV_ELEMENT_NONE;
            *m->dropResult = INV_ACCEPT_NONE;
            if (m->type == INV_DRAG_ITEM) {
                element = ElemBagElementOf((uint32_t)(uintptr_t)m->data);
                if (InvElementPosition(element) != INV_ELEMENT_NONE)
                    *m->dropResult = INV_ACCEPT_MOVE;
                else
                    element = INV_ELEMENT_NONE;
            }
            // Called for refused drags as well, so the highlight goes out when the dragged thing
            // has no slot here.
            b.Hover(element);
            return 0;
        }
        case FRAME_MSG_DRAG_TARGET:
            if (!first)
                b.Hover(INV_ELEMENT_NONE);
            return 0;
        case FRAME_MSG_DROP: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            if (m && m->type == INV_DRAG_ITEM && m->dropResult && *m->dropResult != INV_ACCEPT_NONE)
                b.Move((uint32_t)(uintptr_t)m->data, (m->modifiers & ELEM_BAG_SHIFT) != 0);
            // The move broadcast may have destroyed this frame. Validity is tested first because
            // the bag pointer lives in the frame's storage.
            if (FrameIsValid(id) && bag)
                b.Hover(INV_ELEMENT_NONE);
            return 0;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (rec && rec->controlId > 0 && rec->notifyId == INV_ELEMENT_SLOT_NOTIFY_DRAG_ENDED) {
                FrameNotify(id, INV_ELEMENT_BAG_NOTIFY_DRAG_ENDED, 0, 0);
                return 0;
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
