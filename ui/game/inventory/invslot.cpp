/*
 * Runs one item slot: it draws the slot's state, starts drags, judges what may be dropped on it
 * and tells the parent what the user wants. The owner sends the item, kind, mask and flags, and
 * Refresh folds them with the slot's own hover and drag state into one display word for the item
 * image class pushed onto the same frame. During a drag, Accept gives a code on each drag-over,
 * and Drop later acts on that code after checking the item again. Moves and equips leave as
 * notices to the parent, while dyes are applied or broadcast from here. The background pictures
 * are shared by the slots and counted.
 */
#include "ui/game/inventory/invslot.h"

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frtip.h"
#include "item/cli/itemcli.h"
#include "item/itemtype.h"
#include "ui/game/gmdye.h"
#include "ui/game/gmitemhelpers.h"
#include "ui/game/inventory/invbag.h"
#include "ui/game/gmitemimage.h"
#include "ui/game/gmtipitem.h"

namespace {

constexpr uint32_t SLOT_ART_BACKGROUND = 157728;
constexpr uint32_t SLOT_BACKGROUND_IMAGES = 20;
constexpr uint32_t SLOT_ART_FILLED_CURSOR = 134684;
constexpr uint32_t SLOT_MSG_PICTURE_READY = 0x10000172;
constexpr uint32_t SLOT_HOVER_TIMER = 0;
constexpr float SLOT_HOVER_SECONDS = 0.5f;
// Three units of travel, squared: (2, 2) gives 8 and stays a click, (3, 0) gives 9 and becomes a
// drag.
constexpr float SLOT_DRAG_DISTANCE_SQUARED = 9.0f;
constexpr uint32_t SLOT_SHIFT = 0x4;
constexpr uint32_t SLOT_PRESSED = 0x1, SLOT_DRAG_RUNNING = 0x2;

HFrameImageList s_backgroundImageList;
// Number of live slot frames. The background list exists from the first one's creation to the last
// one's destruction.
uint32_t s_liveSlots;

const GmItemServices& SlotItems() {
    return GmItemGetServices();
}

// Item 0 and a missing validity service both count as not held.
bool SlotHeld(uint32_t item) {
    return item && SlotItems().itemValid && SlotItems().itemValid(item);
}

// The bag slot the item is attached to as a bag (21: none) and its count.
void BagOf(uint32_t item, uint32_t* bagSlot, uint32_t* count) {
    *bagSlot = GM_ITEM_BAG_SLOTS;
    *count = 0;
    if (SlotHeld(item) && SlotItems().bagInfo)
        SlotItems().bagInfo(item, bagSlot, count);
}

bool Equippable(uint32_t item) {
    return SlotHeld(item) && SlotItems().isEquippable && SlotItems().isEquippable(item);
}

// State of one slot frame. Whatever changes the kind, flags, item, accepting or highlighted must
// call Refresh, or the picture keeps the old look.
struct InvSlot {
    // Serves twice: as a state in the display word and as the number of the background picture.
    int32_t kind = INV_KIND_NONE;
    float pressX = 0, pressY = 0;
    // Bits of the equip slots this slot stands for. At 0 it never accepts a drag as equipment.
    uint32_t equipMask = 0;
    FrameId frame = 0;
    uint32_t item = 0;
    // Set by the owner, except INV_SLOT_DRAGGING, which the slot sets and clears itself.
    uint32_t flags = 0;
    uint32_t mouseState = 0;
    // Whether the thing dragged over the slot got a nonzero code; kept so that the slot repaints
    // on a change and not on every drag-over.
    bool accepting = false;
    bool highlighted = false;
    // The dragged item that Accept last found movable, or 0. The hover timer uses it to decide
    // whether the bag may open.
    uint32_t hoveredItem = 0;
    // What the running drag from this slot carries: the bag may have
    // emptied the slot before the slot hears that the item left.
    uint32_t draggedItem = 0;
    // Set while the slot cancels its own drag, so that the drag-end message caused by this is not
    // handled a second time.
    bool cancelling = false;

    void Refresh() const {
        FrameSendMsg(frame, GM_ITEM_IMAGE_MSG_SET_DISPLAY,
                     InvSlotDisplayWord(flags, kind, item != 0, accepting, highlighted), 0);
        FrameInvalidateContent(frame);
    }
    void Cursor() const {
        if (item) {
            char16_t name[3];
            FileIdToName(SLOT_ART_FILLED_CURSOR, name);
            const int32_t hotSpot[2] = {7, 14};
            FrameSetCursorArt(frame, name, hotSpot);
        } else {
            FrameResetCursor(frame);
        }
    }
    // Needs an unlocked slot, an equippable item and a shared bit: an item with mask 4 fits a slot
    // with mask 4 or 6, but not one with mask 1.
    bool EquipAccepts(uint32_t dragged) const {
        return !(flags & INV_SLOT_LOCKED) && Equippable(dragged) && SlotItems().equipMask &&
               (SlotItems().equipMask(dragged) & equipMask);
    }
    // The slot's own item is the bag of the bag slot that takes only
    // equipment.
    bool HoldsEquipmentBag() const {
        // Left unset on purpose: BagOf writes both before anything else, also for an empty slot.
        uint32_t bagSlot, count;
        BagOf(item, &bagSlot, &count);
        return bagSlot == INV_EQUIP_BAG_SLOT;
    }
    void Notify(uint32_t id, uint32_t data, uintptr_t param) const { FrameNotify(frame, id, data, param); }
    Coord2f InParent(float x, float y) const {
        Coord2f point = {x, y}, out = {};
        FrameMapPoint(&out, frame, &point, FrameGetParent(frame));
        return out;
    }

    void SetItem(uint32_t id);
    int32_t Accept(uint32_t type, uint32_t dragged);
    void Drop(const FrameDragTargetMsg* m);
    void StartDrag();
    void StartToolDrag(uint32_t kind);
    void DragEnded(bool notify);
};

// An unchanged id returns at once, so owners may send the whole state again without cost. A new
// item loses the old one's highlight.
void InvSlot::SetItem(uint32_t id) {
    if (id == item)
        return;
    item = id;
    // The member is already updated at this point, as Refresh and Cursor below read it to tell an
    // empty slot from a filled one.
    const GmItemImageItem shown = {0, item, 0};
    FrameSendMsg(frame, GM_ITEM_IMAGE_MSG_SET_ITEM, (uintptr_t)&shown, 0);
    highlighted = false;
    Refresh();
    Cursor();
    // The tooltip asks again each time it shows: an item gone or known only
    // in outline by then shows none.
    if (item) {
        const GmTipItemParam tip = {item, GM_TIP_ITEM_FLAGS_ALL};
        FrameSetTip(frame, 0, GmTipItemBasicProc, &tip, sizeof tip);
    } else {
        FrameKillTip(frame);
    }
}

// Returns the code shown while dragging and later used by Drop. The order of tests matters:
// equipping comes before moving, and a refusal says that the bag is in use if the slot's own item
// is an attached bag.
int32_t InvSlot::Accept(uint32_t type, uint32_t dragged) {
    // Cleared on each call, so a refused thing does not leave an earlier item behind for the hover
    // timer.
    hoveredItem = 0;
    if (type == INV_DRAG_PAGE)
        return item ? INV_ACCEPT_NONE : INV_ACCEPT_MOVE;
    if (type == INV_DRAG_DYE_TOOL) {
        uint32_t ownBagSlot, ownCount;
        BagOf(item, &ownBagSlot, &ownCount);
        if (ownBagSlot < GM_ITEM_BAG_SLOTS)
            return INV_ACCEPT_BAG_IN_USE;
        // Needs an item here other than the dye itself, a dye still held and an item that takes
        // dye.
        return item && dragged != item && SlotHeld(dragged) && GmDyeCanDyeItem(item) ? INV_ACCEPT_DYE
                                                                                     : INV_ACCEPT_NONE;
    }
    if (type != INV_DRAG_ITEM && type != INV_DRAG_BAG)
        return INV_ACCEPT_NONE;
    // What was picked up may have gone since.
    if (!SlotHeld(dragged))
        return INV_ACCEPT_NONE;
    uint32_t ownBagSlot, ownCount;
    BagOf(item, &ownBagSlot, &ownCount);
    // The answer if no move is possible. An attached bag is told apart from a plain refusal.
    int32_t code = ownBagSlot < GM_ITEM_BAG_SLOTS ? INV_ACCEPT_BAG_IN_USE : INV_ACCEPT_NONE;
    bool move = false;
    if (type == INV_DRAG_ITEM) {
        if (EquipAccepts(dragged))
            return INV_ACCEPT_EQUIP;
        if (!(flags & INV_SLOT_ITEMS))
            return code;
        const bool worn = SlotItems().equipSlot && SlotItems().equipSlot(dragged) < GM_ITEM_EQUIP_SLOTS;
        // A worn item may be put into an empty slot with INV_SLOT_NO_EQUIPPED but not onto a
        // filled one. Dropping an item on itself is no move.
        if (dragged == item || (item && (flags & INV_SLOT_NO_EQUIPPED) && worn))
            return INV_ACCEPT_NONE;
        move = true;
    } else if (dragged != item) {
        uint32_t bagSlot, count;
        BagOf(dragged, &bagSlot, &count);
        // A bag with a count of 0 needs the flag for empty bags, one with contents the flag for
        // filled bags; a slot with neither flag takes no bags.
        move = ((flags & INV_SLOT_EMPTY_BAGS) && !count) || ((flags & INV_SLOT_FILLED_BAGS) && count);
    }
    if (!move)
        return code;
    // Stored before the equipment bag test below, so that the timer also knows the item which that
    // test refuses.
    hoveredItem = dragged;
    // The bag for equipment lets nothing else through, although the slot itself would take the
    // item.
    if (ownBagSlot == INV_EQUIP_BAG_SLOT && !Equippable(dragged))
        return INV_ACCEPT_NONE;
    return INV_ACCEPT_MOVE;
}

void InvSlot::Drop(const FrameDragTargetMsg* m) {
    const int32_t code = m->dropResult ? *m->dropResult : INV_ACCEPT_NONE;
    const uint32_t dragged = (uint32_t)(uintptr_t)m->data;
    // Copied because a notice or broadcast below may destroy this object; the copy is what can
    // still be tested afterwards.
    const FrameId self = frame;
    if (code != INV_ACCEPT_BAG_IN_USE && code != INV_ACCEPT_NONE) {
        // Lives on the stack and is passed by address, so the parent must use or copy it before
        // returning.
        InvSlotMove move = {dragged, (m->modifiers & SLOT_SHIFT) ? 1u : 0u};
        // Comes before the held test, since a page's data is passed on as it is and not looked up
        // as an item.
        if (m->type == INV_DRAG_PAGE) {
            Notify(INV_SLOT_NOTIFY_PAGE, 0, (uintptr_t)m->data);
        } else if ((m->type == INV_DRAG_ITEM || m->type == INV_DRAG_BAG) && !SlotHeld(dragged)) {
            LogMsg(LOG_NOTE, "Inventory: drop of item %u, no longer held, ignored", dragged);
        } else if (m->type == INV_DRAG_ITEM) {
            // Tested again and not taken from the code, because the slot may have been locked or
            // the item changed since the last drag-over.
            if (EquipAccepts(dragged))
                Notify(INV_SLOT_NOTIFY_EQUIP, dragged, 0);
            else if (flags & INV_SLOT_ITEMS)
                Notify(INV_SLOT_NOTIFY_MOVE, 0, (uintptr_t)&move);
        } else if (m->type == INV_DRAG_BAG) {
            Notify(INV_SLOT_NOTIFY_MOVE, 0, (uintptr_t)&move);
        } else if (m->type == INV_DRAG_DYE_TOOL && item && dragged != item && GmDyeCanDyeItem(item)) {
            // An item worn nowhere takes the one dye at once; a wearable one
            // goes to the dye dialog's preview.
            const bool wearable = SlotItems().typeEquipSlot && SlotItems().typeEquipSlot(item) < GM_ITEM_EQUIP_SLOTS;
            if (wearable) {
                const uint32_t pair[2] = {dragged, item};
                FrameBroadcastMsg(INV_MSG_OPEN_DYE, (uintptr_t)pair, 0);
            } else {
                // The dye goes into the first place and the remaining ones are 0.
                const uint32_t dyes[GM_DYE_SLOTS] = {dragged};
                GmDyeApply(item, dyes);
            }
        }
    }
    // The frame test must come first: if the slot was destroyed by a handler, reading the member
    // would touch freed memory.
    if (FrameIsValid(self) && accepting) {
        accepting = false;
        Refresh();
    }
}

// Starts an ordinary drag of the slot's item, if it is still held. The drag kind tells bags from
// other items, because Accept has separate rules for them.
void InvSlot::StartDrag() {
    if (!SlotHeld(item))
        return;
    const bool bag = SlotItems().itemType && SlotItems().itemType(item) == ITEM_TYPE_BAG;
    GmItemImageCreate create = {42, 0, item, 0};
    const Coord2f size = {39, 48}, hotSpot = {19.5f, 24};
    FrameCreateDragFrame(0, GmCtlItemImageProc, &create, &size, &hotSpot);
    FrameDragStart(frame, 0, 0, bag ? INV_DRAG_BAG : INV_DRAG_ITEM, (const void*)(uintptr_t)item, 0);
    mouseState |= SLOT_DRAG_RUNNING;
    // Besides marking the source, this bit takes the background away in the display word and in
    // painting.
    flags |= INV_SLOT_DRAGGING;
    draggedItem = item;
    Refresh();
}

// Like StartDrag, but the caller chooses the kind, and the drop happens on a press instead of a
// release.
void InvSlot::StartToolDrag(uint32_t kind) {
    if (!SlotHeld(item))
        return;
    // A drag still running (a press ends one before any double click does)
    // gives way, its picture with it.
    FrameDragCancel();
    GmItemImageCreate create = {42, 0, item, 0};
    const Coord2f size = {39, 48}, hotSpot = {19.5f, 24};
    FrameCreateDragFrame(0, GmCtlItemImageProc, &create, &size, &hotSpot);
    FrameDragStart(frame, 0, FRAME_DRAG_DROP_ON_PRESS, kind, (const void*)(uintptr_t)item, 0);
    // Marked as the running drag's source: the item leaving its bag ends it.
    flags |= INV_SLOT_DRAGGING;
    draggedItem = item;
    Refresh();
}

// Undoes what both kinds of start set up. The notice comes last, when the slot is already back in
// its resting state, because the parent may react to it at once.
void InvSlot::DragEnded(bool notify) {
    flags &= ~INV_SLOT_DRAGGING;
    draggedItem = 0;
    mouseState &= ~SLOT_DRAG_RUNNING;
    Refresh();
    FrameCloseDragFrame();
    Cursor();
    if (notify)
        Notify(INV_SLOT_NOTIFY_DRAG_ENDED, 0, 0);
}

// The count rises on every call, but only the step from 0 to 1 loads the pictures. Each call needs
// one BackgroundRelease.
void BackgroundAcquire() {
    if (s_liveSlots++)
        return;
    char16_t name[3];
    FileIdToName(SLOT_ART_BACKGROUND, name);
    // The sheet holds 260 / 52 = 5 by 256 / 64 = 4 cells, exactly the 20 pictures.
    const Coord2u image = {52, 64}, art = {260, 256};
    s_backgroundImageList = FrameImageListCreate(19, 7, 0, &image, &art, name, SLOT_BACKGROUND_IMAGES);
}

// The last slot closes the list and clears the handle, so the next first slot starts afresh.
void BackgroundRelease() {
    ASSERTMSG(s_liveSlots, "s_liveSlots");
    if (--s_liveSlots)
        return;
    HandleCloseSafe(s_backgroundImageList);
    s_backgroundImageList = nullptr;
}

}  // namespace

// Depends on its arguments alone. Mapped flags come first, then the accepting and raised bits,
// then at most one choice of background bits.
uint32_t InvSlotDisplayWord(uint32_t flags, int32_t kind, bool filled, bool accepting, bool highlighted) {
    // Pairs of slot flag and display bit; the numbers differ, so flags cannot be passed through.
    // Flag 0x20 on an accepting slot gives 0x40 | 0x800 = 0x840 before any background bits, and
    // flag 0x400 sets the same bit as accepting does.
    static const uint32_t s_map[][2] = {{0x20, 0x40}, {0x40, 0x80}, {0x80, 0x100}, {0x400, 0x800}, {0x800, 0x20}};
    uint32_t word = 0;
    for (const auto& [flag, display] : s_map)
        if (flags & flag)
            word |= display;
    if (accepting)
        word |= 0x800;
    if ((flags & INV_SLOT_DRAGGING) || highlighted)
        word |= 0x1000;
    // A dragged or highlighted slot gets no background bits. Otherwise the no-background flag wins
    // over the kind, and an unfilled slot gets its bit only if it has a kind.
    if (!(word & 0x1000)) {
        if (flags & INV_SLOT_NO_BACKGROUND)
            word |= 6;
        else if (kind == INV_KIND_OPEN_BAG || kind == INV_KIND_FILLED)
            word |= 3;
        else if (!filled && kind != INV_KIND_NONE)
            word |= 1;
    }
    return word;
}

int32_t InvSlotProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& slot = *reinterpret_cast<InvSlot**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!slot, "!m_slot");
        slot = new InvSlot;
        slot->frame = id;
        // Paired with the release on destroy; both run once per slot object, which keeps the count
        // right.
        BackgroundAcquire();
        // Must come before the first Refresh, whose display message is meant for this class.
        FramePushClass(id, GmCtlItemImageProc, 0);
        FrameRegisterMsg(id, SLOT_MSG_PICTURE_READY);
        FrameRegisterMsg(id, ITEM_UI_ITEM_REMOVED);
        FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0);
        slot->Refresh();
        return FrameDefProc(hdr, first, second);
    }
    if (!slot)
        return FrameDefProc(hdr, first, second);
    InvSlot& s = *slot;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            // Default handling runs before the object is deleted, and the shared pictures are
            // released last.
            const int32_t result = FrameDefProc(hdr, first, second);
            delete slot;
            slot = nullptr;
            BackgroundRelease();
            return result;
        }
        case INV_SLOT_MSG_SET_KIND: s.kind = (int32_t)first; s.Refresh(); return 0;
        // No repaint, since the mask has no part in the slot's look.
        case INV_SLOT_MSG_SET_MASK: s.equipMask = (uint32_t)first; return 0;
        // An owner can send new flags in the middle of a drag, and replacing all the bits would
        // lose the mark of the drag's source.
        case INV_SLOT_MSG_SET_FLAGS:
            // The running-drag bit is the slot's own.
            s.flags = ((uint32_t)first & ~INV_SLOT_DRAGGING) | (s.flags & INV_SLOT_DRAGGING);
            s.Refresh();
            return 0;
        case INV_SLOT_MSG_SET_KEY:
            FrameSendMsg(id, GM_ITEM_IMAGE_MSG_SET_KEY, first, 0);
            FrameInvalidateContent(id);
            return 0;
        case INV_SLOT_MSG_SET_ITEM: s.SetItem((uint32_t)first); return 0;
        case INV_SLOT_MSG_TOOL_DRAG: s.StartToolDrag((uint32_t)first); return 0;
        case INV_SLOT_MSG_HIGHLIGHT: s.highlighted = first != 0; s.Refresh(); return 0;
        case INV_SLOT_MSG_GET_ITEM:
            ASSERTMSG(second, "out");
            *reinterpret_cast<uint32_t*>(second) = s.item;
            return 0;
        case INV_SLOT_MSG_GET_FLAGS:
            ASSERTMSG(second, "out");
            *reinterpret_cast<uint32_t*>(second) = s.flags;
            return 0;
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            // The same cases in which the display word has no background bits, so both parts of
            // the drawing agree.
            const bool plain = !(s.flags & (INV_SLOT_DRAGGING | INV_SLOT_NO_BACKGROUND)) && !s.highlighted &&
                               s.kind != INV_KIND_NONE;
            if (paint && plain && s_backgroundImageList && s.kind >= 0 &&
                (uint32_t)s.kind < SLOT_BACKGROUND_IMAGES &&
                (!s.item || s.kind == INV_KIND_OPEN_BAG || s.kind == INV_KIND_FILLED)) {
                const FrameRect rect = {0, 0, paint->width, paint->height};
                FrameAddContentImage(id, &rect, s_backgroundImageList, (uint32_t)s.kind, 0, nullptr);
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (!m || m->button != 0)
                break;
            // A double click on a filled slot is reported and does not arm a press. On an empty
            // slot it counts as an ordinary press.
            if (m->doubleClick && s.item) {
                const Coord2f point = s.InParent(m->x, m->y);
                s.Notify(INV_SLOT_NOTIFY_DOUBLE_CLICK, 0, (uintptr_t)&point);
            } else {
                s.pressX = m->x;
                s.pressY = m->y;
                s.mouseState |= SLOT_PRESSED;
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (!m || m->button != 0)
                break;
            // Read before the bits are cleared on the next line. A release elsewhere or after a
            // drag is no click.
            const bool click = m->over && (s.mouseState & SLOT_PRESSED) && !(s.mouseState & SLOT_DRAG_RUNNING);
            s.mouseState &= ~(SLOT_PRESSED | SLOT_DRAG_RUNNING);
            if (click) {
                const Coord2f point = s.InParent(m->x, m->y);
                s.Notify(INV_SLOT_NOTIFY_CLICK, 0, (uintptr_t)&point);
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (!m || !(s.mouseState & SLOT_PRESSED) || (s.mouseState & SLOT_DRAG_RUNNING))
                break;
            const float dx = m->x - s.pressX, dy = m->y - s.pressY;
            // A locked slot can be clicked but not dragged from; this is how a hero's armour stays
            // in place in the equipment panel.
            if (dx * dx + dy * dy >= SLOT_DRAG_DISTANCE_SQUARED && s.item && !(s.flags & INV_SLOT_LOCKED))
                s.StartDrag();
            break;
        }
        case FRAME_MSG_DRAG_END:
            // DragEnded has already run in this case, and running it again would send the parent a
            // notice.
            if (s.cancelling)
                break;
            s.DragEnded(true);
            break;
        case FRAME_MSG_DRAG_TARGET:
            if (first) {
                // Started when a drag enters and stopped when it leaves, so the notice to open
                // needs half a second of hovering.
                FrameSetTimer(id, SLOT_HOVER_TIMER, SLOT_HOVER_SECONDS);
            } else {
                FrameKillTimer(id, SLOT_HOVER_TIMER);
                if (s.accepting) {
                    s.accepting = false;
                    s.Refresh();
                }
            }
            break;
        case FRAME_MSG_DRAG_OVER: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            if (!m || !m->dropResult)
                break;
            const int32_t code = s.Accept(m->type, (uint32_t)(uintptr_t)m->data);
            *m->dropResult = code;
            if ((code != 0) != s.accepting) {
                s.accepting = code != 0;
                s.Refresh();
            }
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto* m = reinterpret_cast<const FrameDragTargetMsg*>(first);
            if (m)
                s.Drop(m);
            return 0;
        }
        case FRAME_MSG_TIMER: {
            const auto* m = reinterpret_cast<const FrameTimerMsg*>(first);
            if (!m || m->key != SLOT_HOVER_TIMER)
                break;
            // Stopped on the first tick, so one hover sends at most one notice.
            FrameKillTimer(id, SLOT_HOVER_TIMER);
            // The equipment bag does not open for an item it would refuse.
            if (s.HoldsEquipmentBag() && s.hoveredItem && !Equippable(s.hoveredItem))
                break;
            s.Notify(INV_SLOT_NOTIFY_HOVER_OPEN, s.item, 0);
            break;
        }
        case SLOT_MSG_PICTURE_READY: {
            const auto* words = reinterpret_cast<const uint32_t*>(first);
            if (words && s.item && words[0] == s.item)
                FrameInvalidateContent(id);
            return 0;
        }
        case ITEM_UI_ITEM_REMOVED: {
            // The item being dragged left its bag: the drag has nothing left
            // to carry.
            const auto* words = reinterpret_cast<const uint32_t*>(first);
            if (words && s.draggedItem && words[1] == s.draggedItem && (s.flags & INV_SLOT_DRAGGING)) {
                // Set before the cancel, which can bring the drag-end message back to this slot.
                // The slot's own state is cleaned up first and without a notice.
                s.cancelling = true;
                s.DragEnded(false);
                FrameDragCancel();
                // The cancel may have destroyed the slot, so the frame is tested and the pointer
                // read again instead of using the reference taken above.
                if (FrameIsValid(id) && slot)
                    slot->cancelling = false;
            }
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, first, second);
}
