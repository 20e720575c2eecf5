/*
 * Keeps a list of child frames in sibling order and lays them out, sorts, moves, shows and looks
 * them up on request, with an optional second layer that holds a single selection. The public
 * functions pack their arguments into a message to the list frame, and the answer comes back
 * through pointers to the caller's locals. CtlFrameListSelProc names CtlFrameListProc as its base,
 * acts on messages that touch the selection and passes the others down. The frames themselves are
 * the list: the records hold just the callbacks and the selected code. Messages and notices can
 * run foreign code that destroys the list, so the selection code checks the frame before using its
 * record again.
 */
#include "engine/controls/ctlframelist.h"

#include <algorithm>
#include <vector>

#include "base/rtl/rtlassert.h"

namespace {

// 70 to 85 are answered by the list and 86 to 88 by the selection layer, which also looks at some
// of the lower ones on their way down.
constexpr uint32_t MSG_CLEAR = 70, MSG_ADD = 71, MSG_REMOVE = 72, MSG_GET = 73, MSG_GET_SHOWN = 74,
                   MSG_GET_FRAME = 75, MSG_GET_RECT = 76, MSG_IS_EMPTY = 77, MSG_IS_SHOWN = 78, MSG_MOVE = 79,
                   MSG_SORT = 80, MSG_SORT_ONE = 81, MSG_SET_ARRANGE = 82, MSG_SET_MEASURE = 83,
                   MSG_SET_SORT = 84, MSG_SHOW = 85, MSG_SEL_CLEAR = 86, MSG_SEL_GET = 87, MSG_SEL_SET = 88;
// Sent to the item, not the list, so the numbers may equal those of MSG_CLEAR and MSG_ADD.
constexpr uint32_t ITEM_MSG_DESELECT = 70, ITEM_MSG_SELECT = 71;

// One per list frame, made on create and deleted on destroy. A null arrange or measure means the
// built-in stacking, a null sort an order set by hand.
struct ListRecord {
    FrameId frameId = 0;
    CtlFrameListArrangeFunc arrange = nullptr;
    CtlFrameListMeasureFunc measure = nullptr;
    CtlFrameListSortHandler sort = nullptr;
};

// The selection is held by child code, not by frame id, so it has to be dropped when the item goes
// away.
struct SelRecord {
    FrameId frameId = 0;
    // Separate from the code because 0 can be the code of a real item.
    uint32_t hasSelection = 0;
    int32_t selectedCode = 0;
};

FrameId First(FrameId list) { return FrameGetRelative(list, FRAME_RELATION_CHILD_FIRST, 0); }
FrameId Last(FrameId list) { return FrameGetRelative(list, FRAME_RELATION_CHILD_LAST, 0); }
FrameId Next(FrameId list, FrameId item) { return FrameGetRelative(list, FRAME_RELATION_CHILD_NEXT, item); }
FrameId Prev(FrameId list, FrameId item) { return FrameGetRelative(list, FRAME_RELATION_CHILD_PREV, item); }

// The code must name an existing item; the assert reports one that does not.
FrameId ItemOf(FrameId list, int32_t code) {
    FrameId item = FrameGetChild(list, code);
    ASSERTMSG(item, "itemFrameId");
    return item;
}

// The items in sibling order; hidden ones only when they take part.
std::vector<FrameId> Items(FrameId list, bool all) {
    std::vector<FrameId> items;
    // The result is a snapshot, so callers can change the sibling order while they go through it.
    for (FrameId f = First(list); f; f = Next(list, f)) {
        if (all || FrameIsShown(f))
            items.push_back(f);
    }
    return items;
}

// Moves item past every following item it belongs after, or back before
// every earlier item that belongs after it; true when it moved.
bool SortOne(const ListRecord* rec, FrameId item) {
    // sort(a, b) is true when a belongs after b. The other items must already be in order, since
    // each walk stops at the first one that need not be passed.
    FrameId list = rec->frameId;
    FrameId next = Next(list, item);
    if (next && rec->sort(item, next)) {
        FrameId last = next;
        for (FrameId f = Next(list, next); f && rec->sort(item, f); f = Next(list, f))
            last = f;
        // Ascending, with 5 to be placed in 1, 5, 2, 3, 7: it passes 2 and 3, stops at 7 and is
        // put after 3 with a single move.
        FrameSetSiblingOrder(item, CTLFRAMELIST_AFTER, last);
        return true;
    }
    FrameId prev = Prev(list, item);
    if (prev && rec->sort(prev, item)) {
        // The same walk backward: 2 in 1, 3, 5, 2 passes 5 and 3, stops at 1 and is put before 3.
        FrameId firstAfter = prev;
        for (FrameId f = Prev(list, prev); f && rec->sort(f, item); f = Prev(list, f))
            firstAfter = f;
        FrameSetSiblingOrder(item, CTLFRAMELIST_BEFORE, firstAfter);
        return true;
    }
    return false;
}

// Bottom-up merge sort over the sibling order: equal items keep their order.
bool SortAll(const ListRecord* rec) {
    FrameId list = rec->frameId;
    bool moved = false;
    for (uint32_t run = 1;; run *= 2) {
        // Read again in each pass, because the pass before has rearranged the siblings. Hidden
        // items are sorted too, whatever the list's style.
        std::vector<FrameId> order = Items(list, true);
        uint32_t count = (uint32_t)order.size();
        uint32_t pairs = 0;
        for (uint32_t start = 0; start < count; start += 2 * run) {
            ++pairs;
            uint32_t mid = std::min(start + run, count), end = std::min(start + 2 * run, count);
            uint32_t li = start, ri = mid;
            FrameId leftHead = li < mid ? order[li] : 0;
            while (li < mid && ri < end) {
                FrameId rightHead = order[ri];
                // Just the right item is moved, and only when the left one belongs after it, so
                // equal items stay as they were. Once the left run is used up, the rest of the
                // right run already stands in its place.
                if (rec->sort(leftHead, rightHead)) {
                    FrameSetSiblingOrder(rightHead, CTLFRAMELIST_BEFORE, leftHead);
                    moved = true;
                    ++ri;
                } else {
                    ++li;
                    leftHead = li < mid ? order[li] : 0;
                }
            }
        }
        // One pair covered the whole list, so it is sorted. For 3, 1, 2 the first pass gives 1, 3,
        // 2 in two pairs; the second merges 1, 3 with 2 in one pair and ends. An empty list ends
        // after the first pass.
        if (pairs <= 1)
            break;
    }
    return moved;
}

// Expects the items already there to be in order. The two ends are tried first, so adding in
// ascending or descending order costs a few comparisons and not a walk.
void PlaceNew(const ListRecord* rec, FrameId item) {
    FrameId list = rec->frameId;
    FrameId first = First(list), last = Last(list);
    bool moved = false;
    // An item equal to the first one also goes in front of it.
    if (first && first != item && !rec->sort(item, first)) {
        FrameSetSiblingOrder(item, CTLFRAMELIST_BEFORE, first);
        moved = true;
    } else {
        // The last item other than the new one, wherever the new frame was inserted.
        FrameId before = last == item ? Prev(list, item) : last;
        if (before && before != item && !rec->sort(before, item))
            moved = false;  // already right after the last item
        else
            moved = SortOne(rec, item);
    }
    if (moved)
        FrameInvalidateLayout(list);
}

// siblingCode counts for after and before alone. Hidden items are stepped over in the direction of
// the walk, and 0 means that the end was reached.
FrameId Related(FrameId list, uint32_t relation, int32_t siblingCode, bool shownOnly) {
    auto ok = [&](FrameId f) { return !shownOnly || FrameIsShown(f); };
    FrameId f = 0;
    switch (relation) {
        case CTLFRAMELIST_AFTER:
        case CTLFRAMELIST_BEFORE: {
            FrameId sibling = FrameGetChild(list, siblingCode);
            ASSERTMSG(sibling, "siblingFrameId");
            if (!sibling)
                return 0;
            f = relation == CTLFRAMELIST_AFTER ? Next(list, sibling) : Prev(list, sibling);
            while (f && !ok(f))
                f = relation == CTLFRAMELIST_AFTER ? Next(list, f) : Prev(list, f);
            return f;
        }
        case CTLFRAMELIST_FIRST:
            for (f = First(list); f && !ok(f); f = Next(list, f)) {
            }
            return f;
        case CTLFRAMELIST_LAST:
            for (f = Last(list); f && !ok(f); f = Prev(list, f)) {
            }
            return f;
        default: AssertFail("No valid case for switch variable 'msg.relation'", __FILE__, __LINE__); return 0;
    }
}

void Stack(FrameId list, const FrameLayoutMsg* layout) {
    bool all = FrameTestStyles(list, CTLFRAMELIST_STYLE_HIDDEN_TAKE_PART) != 0;
    // Positions are lower left corners with y growing upward. In a height of 100, items 20 and 30
    // high are placed at 80 and 50; items that no longer fit go below 0.
    float top = layout->height;
    for (FrameId item : Items(list, all)) {
        Coord2f max = {layout->width, 0}, size;
        FrameMeasure(&size, item, &max);
        Coord2f at = {0, top - size.y}, place = {layout->width, size.y};
        FrameSetPosition(item, &at, &place);
        top -= size.y;
    }
}

// Takes the same items at the same width as Stack, so the height reported is the height the
// stacking uses. The two have to change together.
void Measure(FrameId list, const FrameMeasureMsg* m) {
    bool all = FrameTestStyles(list, CTLFRAMELIST_STYLE_HIDDEN_TAKE_PART) != 0;
    float width = 0, height = 0;
    for (FrameId item : Items(list, all)) {
        Coord2f max = {m->width, 0}, size;
        FrameMeasure(&size, item, &max);
        width = std::max(width, size.x);
        height += size.y;
    }
    // Without the style the list takes the whole width offered, and the widest item does not
    // matter.
    if (!FrameTestStyles(list, CTLFRAMELIST_STYLE_MEASURE_WIDEST))
        width = m->width;
    *m->size = {width, height};
}

int32_t ListMsg(ListRecord* rec, const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    FrameId id = rec->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Low notices, and those from frames that are not direct children, get the default
            // handling. The others go on to the list's parent as one kind of notice with the
            // original record attached.
            if (n->notifyId < 6 || FrameGetParent(n->frameId) != id)
                return FrameDefProc(hdr, first, second);
            // The parent receives a pointer to this local copy, good for the length of the call.
            FrameNotifyRec copy = *n;
            return FrameNotify(id, CTLFRAMELIST_NOTIFY_ITEM, 0, (uintptr_t)&copy);
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (rec->arrange) {
                bool all = FrameTestStyles(id, CTLFRAMELIST_STYLE_HIDDEN_TAKE_PART) != 0;
                // A custom arrange function gets the items Stack would have used; the array lives
                // until it returns.
                std::vector<FrameId> items = Items(id, all);
                CtlFrameListItems list = {items.data(), (uint32_t)items.size()};
                rec->arrange(&list, layout);
            } else {
                Stack(id, layout);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (rec->measure) {
                bool all = FrameTestStyles(id, CTLFRAMELIST_STYLE_HIDDEN_TAKE_PART) != 0;
                std::vector<FrameId> items = Items(id, all);
                CtlFrameListItems list = {items.data(), (uint32_t)items.size()};
                rec->measure(&list, m);
            } else {
                Measure(id, m);
            }
            return 0;
        }
        case MSG_CLEAR: FrameDestroyChildren(id); return 0;
        case MSG_ADD: {
            const auto* msg = reinterpret_cast<const CtlFrameListAddMsg*>(first);
            FrameId item = FrameCreate(id, msg->styles | 0x300, msg->childCode, msg->frameProc, msg->createParam,
                                       nullptr);
            // Without a handler the item stays where the frame system put it.
            if (item && rec->sort)
                PlaceNew(rec, item);
            // The caller may pass no place for the id; a failed creation is reported as 0.
            if (second)
                *reinterpret_cast<FrameId*>(second) = item;
            return 0;
        }
        case MSG_REMOVE: FrameDestroy(ItemOf(id, (int32_t)first)); return 0;
        case MSG_GET:
        case MSG_GET_SHOWN: {
            const auto* msg = reinterpret_cast<const CtlFrameListGetMsg*>(first);
            FrameId f = Related(id, msg->relation, msg->siblingCode, hdr->msgId == MSG_GET_SHOWN);
            if (msg->frameOut)
                *msg->frameOut = f;
            // 0 here can mean nothing found or an item whose code is 0; the frame id tells them
            // apart.
            if (msg->codeOut)
                *msg->codeOut = f ? FrameGetCode(f) : 0;
            return 0;
        }
        case MSG_GET_FRAME: {
            auto* out = reinterpret_cast<FrameId*>(second);
            ASSERTMSG(out, "itemFrameId");
            *out = ItemOf(id, (int32_t)first);
            return 0;
        }
        case MSG_GET_RECT: {
            auto* out = reinterpret_cast<FrameRect*>(second);
            ASSERTMSG(out, "itemRect");
            FrameId item = ItemOf(id, (int32_t)first);
            Coord2f pos, size, origin = {0, 0}, mapped;
            FrameGetLayout(item, &pos, &size, nullptr, nullptr);
            // Maps the item's own origin into the list, so the rectangle is in the list's
            // coordinates.
            FrameMapPoint(&mapped, item, &origin, id);
            *out = {mapped.x, mapped.y, mapped.x + size.x, mapped.y + size.y};
            return 0;
        }
        // Hidden items count as well: a list whose items are all hidden is not empty.
        case MSG_IS_EMPTY: {
            auto* out = reinterpret_cast<uint32_t*>(second);
            ASSERTMSG(out, "isEmpty");
            *out = First(id) == 0;
            return 0;
        }
        case MSG_IS_SHOWN: {
            auto* out = reinterpret_cast<uint32_t*>(second);
            ASSERTMSG(out, "isShown");
            *out = FrameIsShown(ItemOf(id, (int32_t)first)) != 0;
            return 0;
        }
        case MSG_MOVE: {
            const auto* msg = reinterpret_cast<const CtlFrameListMoveMsg*>(first);
            FrameId item = ItemOf(id, msg->childCode);
            switch (msg->relation) {
                case CTLFRAMELIST_AFTER:
                case CTLFRAMELIST_BEFORE: {
                    FrameId sibling = FrameGetChild(id, msg->siblingCode);
                    ASSERTMSG(sibling, "siblingFrameId");
                    // An item cannot be ordered against itself, so that request leaves the order
                    // alone.
                    if (sibling && sibling != item)
                        FrameSetSiblingOrder(item, msg->relation, sibling);
                    break;
                }
                // For the ends the second argument is a position, 0 for first and 1 for last, and
                // no sibling is given.
                case CTLFRAMELIST_FIRST: FrameSetSiblingOrder(item, 0, 0); break;
                case CTLFRAMELIST_LAST: FrameSetSiblingOrder(item, 1, 0); break;
                default: AssertFail("No valid case for switch variable 'msg.relation'", __FILE__, __LINE__);
            }
            FrameInvalidateLayout(id);
            return 0;
        }
        case MSG_SORT:
            // SortAll reports whether anything moved, which spares a new layout when the order was
            // right already.
            if (rec->sort && SortAll(rec))
                FrameInvalidateLayout(id);
            return 0;
        case MSG_SORT_ONE: {
            ASSERTMSG(rec->sort, "m_sortHandler");
            if (rec->sort && SortOne(rec, ItemOf(id, (int32_t)first)))
                FrameInvalidateLayout(id);
            return 0;
        }
        case MSG_SET_ARRANGE: {
            auto arrange = reinterpret_cast<CtlFrameListArrangeFunc>(first);
            // Setting the same function again costs no layout.
            if (arrange != rec->arrange) {
                rec->arrange = arrange;
                FrameInvalidateLayout(id);
            }
            return 0;
        }
        case MSG_SET_MEASURE: {
            auto measure = reinterpret_cast<CtlFrameListMeasureFunc>(first);
            if (measure != rec->measure) {
                rec->measure = measure;
                FrameUpdateLayout(id);
            }
            return 0;
        }
        case MSG_SET_SORT: {
            auto sort = reinterpret_cast<CtlFrameListSortHandler>(first);
            if (sort != rec->sort) {
                rec->sort = sort;
                // A new handler takes effect on the present items at once; removing it leaves them
                // in the order they have.
                if (sort && SortAll(rec))
                    FrameInvalidateLayout(id);
            }
            return 0;
        }
        case MSG_SHOW: {
            const auto* msg = reinterpret_cast<const CtlFrameListShowMsg*>(first);
            FrameId item = ItemOf(id, msg->childCode);
            bool was = FrameIsShown(item) != 0;
            FrameShow(item, msg->shown ? 1 : 0);
            // Where hidden items keep their place, showing or hiding changes no position, so a new
            // layout is needed only without that style and when the state really changed.
            if (!FrameTestStyles(id, CTLFRAMELIST_STYLE_HIDDEN_TAKE_PART) && was != (msg->shown != 0)) {
                FrameUpdateLayout(id);
                FrameInvalidateLayout(id);
            }
            return 0;
        }
        // Higher numbers the list does not know are answered with 0 and not passed on.
        default: return hdr->msgId < FRAME_MSG_EX ? FrameDefProc(hdr, first, second) : 0;
    }
}

// Selection layer.

// The item and the parent may destroy the list on these messages and
// notices: after each, only the list's id is used, and the record only when
// the list is still there.
void Deselect(SelRecord* sel) {
    if (!sel->hasSelection)
        return;
    FrameId list = sel->frameId;
    // The record is cleared before anything is sent, so code that asks for the selection or sets
    // it during these calls finds none. The local copy still names the old item in the notice.
    int32_t old = sel->selectedCode;
    sel->hasSelection = 0;
    sel->selectedCode = 0;
    // The item may already be gone; the parent is told even then.
    if (FrameId item = FrameGetChild(list, old))
        FrameSendMsg(item, ITEM_MSG_DESELECT, 0, 0);
    if (FrameIsValid(list))
        FrameNotify(list, CTLFRAMELIST_NOTIFY_DESELECTED, (uint32_t)old, 0);
}

void Select(SelRecord* sel, int32_t code) {
    // Selecting the selected item again sends no message and no notice.
    if (sel->hasSelection && sel->selectedCode == code)
        return;
    FrameId list = sel->frameId;
    FrameId item = FrameGetChild(list, code);
    ASSERTMSG(item, "itemFrameId");
    ASSERTMSG(FrameIsShown(item), "FrameIsShown(itemFrameId)");
    Deselect(sel);
    // What the parent did on the deselected notice: the list or the item
    // may be gone, or the item hidden. Then nothing is selected.
    if (!FrameIsValid(list))
        return;
    // Looked up again, since the id from before the notice may no longer be an item of this list.
    item = FrameGetChild(list, code);
    // A selection made by the parent during the notice is the newer one and stays.
    if (!item || !FrameIsShown(item) || sel->hasSelection)
        return;
    // Recorded before the item and the parent hear of it, so a query from either already gives the
    // new code.
    sel->hasSelection = 1;
    sel->selectedCode = code;
    FrameSendMsg(item, ITEM_MSG_SELECT, 0, 0);
    if (FrameIsValid(list))
        FrameNotify(list, CTLFRAMELIST_NOTIFY_SELECTED, (uint32_t)code, 0);
}

// Chooses the next shown item, else the nearest shown one before, else nothing. With A, B, C and a
// hidden D, losing C selects B. The neighbours are found from the item itself, so callers that
// remove or hide it run this first. Without the style the selection is simply cleared.
void MoveOn(SelRecord* sel) {
    FrameId list = sel->frameId;
    FrameId item = sel->hasSelection ? FrameGetChild(list, sel->selectedCode) : 0;
    FrameId to = 0;
    if (item && FrameTestStyles(list, CTLFRAMELIST_STYLE_SELECT_MOVES_ON)) {
        for (to = Next(list, item); to && !FrameIsShown(to); to = Next(list, to)) {
        }
        if (!to) {
            for (to = Prev(list, item); to && !FrameIsShown(to); to = Prev(list, to)) {
            }
        }
    }
    // Select also deselects the old item, so both paths send its message and notice.
    if (to)
        Select(sel, FrameGetCode(to));
    else
        Deselect(sel);
}

int32_t SelMsg(SelRecord* sel, const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    FrameId id = sel->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Notices from deeper frames carry codes that mean nothing in this list.
            if (FrameGetParent(n->frameId) != id)
                break;
            // An item destroyed other than by message 72 (it closed itself,
            // or its owner destroyed it): the selection must not keep naming
            // it, or a later item with its code would count as selected.
            // The list's own destruction leaves the selection alone.
            if (n->notifyId == FRAME_NOTIFY_DESTROYED) {
                if (sel->hasSelection && sel->selectedCode == n->controlId && !FrameIsDestroying(id))
                    MoveOn(sel);
                break;
            }
            // An item sends 7 to be selected and 6 to give the selection up. Both end here and do
            // not reach the list's parent as item notices; the parent gets the selected and
            // deselected notices instead.
            if (n->notifyId == 7) {
                Select(sel, n->controlId);
                return 0;
            }
            if (n->notifyId == 6) {
                if (sel->hasSelection && sel->selectedCode == n->controlId)
                    MoveOn(sel);
                return 0;
            }
            break;
        }
        // Before the base destroys the items, so the selected one can still receive its deselect
        // message.
        case MSG_CLEAR: Deselect(sel); break;
        case MSG_ADD: {
            // The base has to create the item first; there is nothing to select before that.
            int32_t result = FrameDefProc(hdr, first, second);
            FrameId f = First(id);
            // A first item without a successor is the only one, so later additions leave the
            // selection alone.
            if (FrameTestStyles(id, CTLFRAMELIST_STYLE_SELECT_FIRST) && f && !Next(id, f))
                Select(sel, FrameGetCode(f));
            return result;
        }
        case MSG_REMOVE:
            // Runs while the item still has neighbours. By the time its destroyed notice arrives,
            // the selection has moved and the notice changes nothing.
            if (sel->hasSelection && sel->selectedCode == (int32_t)first)
                MoveOn(sel);
            break;
        case MSG_SHOW: {
            const auto* msg = reinterpret_cast<const CtlFrameListShowMsg*>(first);
            // Hiding the selected item moves the selection before the base hides it; showing an
            // item does not touch the selection.
            if (!msg->shown && sel->hasSelection && sel->selectedCode == msg->childCode)
                MoveOn(sel);
            break;
        }
        case MSG_SEL_CLEAR: Deselect(sel); return 0;
        case MSG_SEL_GET: {
            auto* out = reinterpret_cast<CtlFrameListSelection*>(second);
            ASSERTMSG(out, "selection");
            *out = {sel->hasSelection, sel->selectedCode};
            return 0;
        }
        case MSG_SEL_SET: Select(sel, (int32_t)first); return 0;
        default: break;
    }
    // The cases that break above come here, so the base list still does its part of the work.
    return FrameDefProc(hdr, first, second);
}

}  // namespace

int32_t CtlFrameListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return 0;
    // The slot behind hdr->param holds the record between messages; it is null before create and
    // after destroy, and messages at those times are answered with 0.
    auto* rec = static_cast<ListRecord*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!rec, "!*hdr.param");
        rec = new ListRecord;
        rec->frameId = hdr->frameId;
        *hdr->param = rec;
        return 0;
    }
    if (!rec)
        return 0;
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete rec;
        *hdr->param = nullptr;
        return 0;
    }
    return ListMsg(rec, hdr, first, second);
}

int32_t CtlFrameListSelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Asked about the class and not about a frame, so it is answered before the frame id and
    // record are looked at.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlFrameListProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // The slot holds a SelRecord here and a ListRecord in CtlFrameListProc, so each layer needs a
    // slot of its own.
    auto* sel = static_cast<SelRecord*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!sel, "!*hdr.param");
        sel = new SelRecord;
        sel->frameId = hdr->frameId;
        *hdr->param = sel;
        // Passed on so that the base can make its own record.
        return FrameDefProc(hdr, first, second);
    }
    if (!sel)
        return FrameDefProc(hdr, first, second);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete sel;
        *hdr->param = nullptr;
        return 0;
    }
    return SelMsg(sel, hdr, first, second);
}

FrameId CtlFrameListAddItem(FrameId listId, uint32_t styles, int32_t childCode, FrameProc frameProc,
                            void* createParam) {
    CtlFrameListAddMsg msg = {styles, childCode, frameProc, createParam};
    // Stays 0 when nothing answers the message, so the caller sees a failed add.
    FrameId item = 0;
    FrameSendMsg(listId, MSG_ADD, (uintptr_t)&msg, (uintptr_t)&item);
    return item;
}

// Counts hidden items too; CtlFrameListGetShownItem skips them. Either output pointer may be null,
// and siblingCode is read for after and before alone.
void CtlFrameListGetItem(FrameId listId, uint32_t relation, int32_t siblingCode, FrameId* frameOut,
                         int32_t* codeOut) {
    CtlFrameListGetMsg msg = {relation, siblingCode, frameOut, codeOut};
    FrameSendMsg(listId, MSG_GET, (uintptr_t)&msg, 0);
}

void CtlFrameListGetShownItem(FrameId listId, uint32_t relation, int32_t siblingCode, FrameId* frameOut,
                              int32_t* codeOut) {
    CtlFrameListGetMsg msg = {relation, siblingCode, frameOut, codeOut};
    FrameSendMsg(listId, MSG_GET_SHOWN, (uintptr_t)&msg, 0);
}

FrameId CtlFrameListGetItemFrameId(FrameId listId, int32_t childCode) {
    FrameId item = 0;
    // A negative code survives the trip: -1 is widened with its sign, and the cast back to 32 bits
    // gives -1 again.
    FrameSendMsg(listId, MSG_GET_FRAME, (uintptr_t)childCode, (uintptr_t)&item);
    return item;
}

// The rectangle is in the coordinates of the list; it stays all zero if the message is not
// answered.
FrameRect CtlFrameListGetItemRect(FrameId listId, int32_t childCode) {
    FrameRect rect = {};
    FrameSendMsg(listId, MSG_GET_RECT, (uintptr_t)childCode, (uintptr_t)&rect);
    return rect;
}

bool CtlFrameListIsEmpty(FrameId listId) {
    uint32_t empty = 0;
    FrameSendMsg(listId, MSG_IS_EMPTY, 0, (uintptr_t)&empty);
    return empty != 0;
}

bool CtlFrameListIsItemShown(FrameId listId, int32_t childCode) {
    uint32_t shown = 0;
    FrameSendMsg(listId, MSG_IS_SHOWN, (uintptr_t)childCode, (uintptr_t)&shown);
    return shown != 0;
}

// Moves the item whether or not a sort handler is set; a later full sort can undo it.
void CtlFrameListMoveItem(FrameId listId, int32_t childCode, uint32_t relation, int32_t siblingCode) {
    CtlFrameListMoveMsg msg = {childCode, relation, siblingCode};
    FrameSendMsg(listId, MSG_MOVE, (uintptr_t)&msg, 0);
}

// Does nothing on a list without a sort handler.
void CtlFrameListSort(FrameId listId) { FrameSendMsg(listId, MSG_SORT, 0, 0); }

// Null brings back the built-in measuring.
void CtlFrameListSetMeasureFunc(FrameId listId, CtlFrameListMeasureFunc func) {
    FrameSendMsg(listId, MSG_SET_MEASURE, (uintptr_t)func, 0);
}

// Sorts the present items at once, and items added later are put in their place.
void CtlFrameListSetSortHandler(FrameId listId, CtlFrameListSortHandler handler) {
    FrameSendMsg(listId, MSG_SET_SORT, (uintptr_t)handler, 0);
}

// With the selection layer, hiding the selected item also changes the selection.
void CtlFrameListShowItem(FrameId listId, int32_t childCode, bool shown) {
    CtlFrameListShowMsg msg = {childCode, shown ? 1u : 0u};
    FrameSendMsg(listId, MSG_SHOW, (uintptr_t)&msg, 0);
}

void CtlFrameListClearSelection(FrameId listId) { FrameSendMsg(listId, MSG_SEL_CLEAR, 0, 0); }

// Starts out zeroed, so a list that does not answer reads as having no selection.
CtlFrameListSelection CtlFrameListTryGetSelection(FrameId listId) {
    CtlFrameListSelection sel = {};
    FrameSendMsg(listId, MSG_SEL_GET, 0, (uintptr_t)&sel);
    return sel;
}

// For callers that know something is selected; others use CtlFrameListTryGetSelection, as the code
// alone cannot say whether there is a selection.
int32_t CtlFrameListGetSelection(FrameId listId) {
    CtlFrameListSelection sel = CtlFrameListTryGetSelection(listId);
    ASSERTMSG(sel.hasSelection, "selectedCode");
    return sel.selectedCode;
}

// The item must exist and be shown. The parent may change things during the deselected notice, so
// the item need not be selected when this returns.
void CtlFrameListSelectItem(FrameId listId, int32_t childCode) {
    FrameSendMsg(listId, MSG_SEL_SET, (uintptr_t)childCode, 0);
}
