/*
 * Keeps a list of choices, shows the selected one and opens a pop-up child list to change it. Item
 * texts go in coded and come back decoded through tagged answers, and an answer triggers sorting,
 * repainting and a new layout. The open list exists only as the CTL_LIST child, whose rows stand
 * in the same order as the items, so a row number serves directly as an item index. Mouse,
 * keyboard and list notices all reach the same selection step, which notifies the parent. A parent
 * may destroy the control while handling a notice, so the message procedure tests the frame before
 * it touches the record again.
 */
#include "engine/controls/ctldroplist.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctllist.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frtimer.h"

namespace {

constexpr uint32_t TYPE_AHEAD_TIMER = 0;
constexpr uint32_t TYPE_AHEAD_CHARS = 32;
constexpr uint32_t KEY_ESCAPE = 9, KEY_ENTER = 20, KEY_SPACE = 21, KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30,
                   KEY_UP = 31, KEY_NUMPAD_ENTER = 105;

// Decoding tags are unique in the program, so an answer finds its item
// whatever happened to the list meanwhile.
uint32_t s_nextTag = 1;

// An entry keeps its coded text for good, since a language change decodes it again and the pop-up
// rows are built from it. The decoded text serves for drawing, measuring, sorting and type-ahead.
struct Item {
    uint32_t tag;
    // While this is false the item reads as an empty string, adds nothing to the measure and sorts
    // behind the arrived ones.
    bool arrived;
    uint32_t data;
    std::u16string coded;
    std::u16string decoded;
    bool selectable;
};

struct DropRecord {
    std::vector<Item> items;
    // Not null-terminated; only the first typedCount entries hold characters.
    char16_t typed[TYPE_AHEAD_CHARS];
    uint32_t typedCount = 0;
    // Greatest height the pop-up list may take when it is measured.
    float extent = 2000;
    // A position in items, not a tag, or the null index when nothing is selected.
    uint32_t selection = CTL_DROPLIST_INDEX_NULL;
    CtlDropListSortProc sort = nullptr;
};

FrameId List(FrameId id) {
    return FrameGetChild(id, CTL_LIST);
}

// Asks for the text under a fresh tag. A late answer to an earlier request then matches no item
// and is dropped, so a text in the former language can't overwrite the new one.
void Decode(FrameId id, Item* item) {
    item->tag = s_nextTag++;
    item->arrived = false;
    item->decoded.clear();
    FrameTextCreateTag(id, item->coded.c_str(), item->tag);
}

// The tag 0 is only a placeholder: real tags start at 1 and Decode assigns one at once. The
// selection is left as it was.
void Add(FrameId id, DropRecord* rec, const char16_t* coded, uint32_t data, bool selectable) {
    rec->items.push_back({0, false, data, coded, {}, selectable});
    Decode(id, &rec->items.back());
}

// An item whose text has not arrived is before nothing; the arrived ones go
// before it, which keeps the order consistent for the sort.
bool Before(CtlDropListSortProc sort, const Item& a, const Item& b) {
    // Two items without text compare as equal, because both directions give false.
    if (!a.arrived)
        return false;
    return !b.arrived || sort(a.decoded.c_str(), a.data, b.decoded.c_str(), b.data);
}

// Quicksort with the middle element as pivot and an explicit stack; the
// smaller range goes first so the stack never holds more than log2(n).
void Sort(DropRecord* rec) {
    // Without a sort procedure the items stay in the order they were added. Equal items may change
    // places, as the partition is not stable.
    if (!rec->sort || rec->items.size() < 2)
        return;
    struct Range {
        int64_t lo, hi;  // inclusive
    };
    // Only the larger part is pushed and work goes on with the smaller, which is at most half the
    // range, so 32 entries are enough for a 32-bit count.
    Range stack[32];
    int depth = 0;
    std::vector<Item>& v = rec->items;
    // Signed bounds are needed because j may step to -1 when the range starts at 0, which then
    // gives an empty left part.
    Range r = {0, (int64_t)v.size() - 1};
    for (;;) {
        while (r.lo < r.hi) {
            // A copy, since the swaps below can move the element out of the middle. With 3, 1, 2
            // the pivot is 1: the first swap gives 1, 3, 2 and leaves i = 1, j = 0. The right part
            // 1..2 is pushed, the left part 0..0 is finished, and the popped part becomes 2, 3.
            Item pivot = v[(size_t)(r.lo + (r.hi - r.lo) / 2)];
            int64_t i = r.lo, j = r.hi;
            while (i <= j) {
                // The limits on i and j keep both scans inside the range even if the caller's sort
                // procedure gives inconsistent answers.
                while (i < r.hi && Before(rec->sort, v[(size_t)i], pivot))
                    ++i;
                while (j > r.lo && Before(rec->sort, pivot, v[(size_t)j]))
                    --j;
                // Also true when i equals j; the swap then does nothing, but both indexes must
                // still step so that the loop ends.
                if (i <= j) {
                    std::swap(v[(size_t)i], v[(size_t)j]);
                    ++i;
                    --j;
                }
            }
            Range left = {r.lo, j}, right = {i, r.hi};
            Range small = left, large = right;
            if (left.hi - left.lo > right.hi - right.lo)
                std::swap(small, large);
            if (large.lo < large.hi) {
                ASSERT(depth < 32);
                stack[depth++] = large;
            }
            r = small;
        }
        if (!depth)
            break;
        r = stack[--depth];
    }
}

// Gives an empty string for an index out of range or a text still on its way, so callers need no
// check. The pointer goes into the item and holds only until the items change.
const char16_t* Text(const DropRecord* rec, uint32_t index) {
    if (index >= rec->items.size() || !rec->items[index].arrived)
        return u"";
    return rec->items[index].decoded.c_str();
}

// The open list follows the selection.
void Follow(FrameId id, const DropRecord* rec) {
    if (FrameId list = List(id))
        CtlListSelectRow(list, rec->selection == CTL_DROPLIST_INDEX_NULL ? -1 : (int32_t)rec->selection);
}

// The path for choices made by mouse or keyboard. Choosing the current item again sends no notice.
// The notice goes last because its receiver may destroy the control, and callers must test the
// frame before using rec again.
void SelectByUser(FrameId id, DropRecord* rec, uint32_t index) {
    if (index == rec->selection)
        return;
    rec->selection = index;
    FrameInvalidateContent(id);
    Follow(id, rec);
    FrameNotify(id, CTL_DROPLIST_NOTIFY_SELECTION, index, 0);
}

// Sets the size and position of the open list; does nothing while it is closed. It runs on
// opening, on layout and when the height limit changes.
void Place(FrameId id, DropRecord* rec) {
    FrameId list = List(id);
    if (!list)
        return;
    // Zeroed first, so a control whose class does not answer gets no offsets.
    CtlDropListPopup popup = {};
    FrameSendMsg(id, CTL_DROPLIST_MSG_POPUP, 0, (uintptr_t)&popup);
    // The list spans the control's own rectangle (not its client insets,
    // which are border widths).
    Coord2f size = {0, 0}, parent = {0, 0};
    FrameGetLayout(id, nullptr, &size, nullptr, nullptr);
    float width = size.x;
    float height = size.y;
    Coord2f maximum = {width - popup.left + popup.right, rec->extent};
    Coord2f measured = {0, 0};
    FrameMeasure(&measured, list, &maximum);
    // The list takes the full width allowed, however narrow its rows measure.
    measured.x = maximum.x;
    // Below the control; above it when the room below ends under the screen.
    Coord2f at = {popup.left, popup.top - measured.y};
    Coord2f bottom = {0, at.y};
    Coord2f onScreen = {0, 0};
    FrameMapPoint(&onScreen, id, &bottom, 0);
    (void)parent;
    // The y axis points up, so a negative value lies under the screen. With a control 20 high, a
    // list 100 high and popup.top 2, the list spans -98 to 2 below the control, or 18 to 118 above
    // it: the overlap of 2 is the same on both sides.
    if (onScreen.y < 0)
        at.y = height - popup.top;
    FrameSetPosition(list, &at, &measured);
}

// Destroying the list brings its destroyed notice back to the control, which tells the parent. The
// control itself may therefore be gone when this returns.
void Close(FrameId id) {
    if (FrameId list = List(id))
        FrameDestroy(list);
}

// Pushed on top of the list's own procedure so that the highlight follows the pointer while button
// bit 0 is clear. Moves with the button held are handled by the control's own mouse case. Only the
// list row changes here, not the selection in the record.
int32_t HoverProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_MOUSE_MOVE) {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
        if (!(m->buttonState & 1)) {
            CtlListField hit = CtlListHit(hdr->frameId, m->x, m->y);
            if (hit.row >= 0)
                CtlListSelectRow(hdr->frameId, hit.row);
        }
    }
    return FrameDefProc(hdr, first, second);
}

// Used when the class names no list procedure of its own: a plain list with a solid background.
int32_t DefaultListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlListProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CONTENT) {
        const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
        if (m->kind == 0) {
            FrameAddContentSolid(hdr->frameId, &m->rect, 0xff000000, 0, m->layer, m->model);
            return 0;
        }
    }
    return FrameDefProc(hdr, first, second);
}

// One row per item, in the items' order.
void Rows(FrameId id, DropRecord* rec, FrameId list) {
    for (Item& item : rec->items) {
        CtlListItem cell = {};
        cell.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_STYLE;
        // The list is given the coded text, so rows can be filled before the decoded texts have
        // arrived.
        cell.text = item.coded.data();
        cell.style = (FrameTestStyles(id, CTL_DROPLIST_STYLE_SINGLE_LINE) ? CTL_LIST_CELL_SINGLE_LINE : 0) |
                     (item.selectable ? 0 : CTL_LIST_CELL_DISABLED);
        CtlListInsertRow(list, &cell);
    }
}

// Sorts the items; an open list is filled again, since its rows are picked
// by index.
void Resort(FrameId id, DropRecord* rec) {
    Sort(rec);
    if (FrameId list = List(id); list && rec->sort) {
        CtlListClear(list);
        Rows(id, rec, list);
        Follow(id, rec);
    }
}

// The list must not be open yet. No opened notice is sent from here: the mouse and key paths send
// it themselves, and opening by message stays silent.
void Open(FrameId id, DropRecord* rec) {
    ASSERTMSG(!FrameGetChild(id, CTL_LIST), "!FrameGetChild(frameId, CTL_LIST)");
    CtlDropListPopup popup = {};
    FrameSendMsg(id, CTL_DROPLIST_MSG_POPUP, 0, (uintptr_t)&popup);
    CtlListCreate create = {1, nullptr, nullptr};
    FrameId list = FrameCreate(id, 0x128, CTL_LIST, popup.listProc ? popup.listProc : DefaultListProc, &create,
                               nullptr);
    // Goes on after creation so that it sees mouse moves before the list procedure does.
    FramePushClass(list, HoverProc, 0);
    Rows(id, rec, list);
    Follow(id, rec);
    // A tab-stop control takes the keys and the focus while its list is open. The registration is
    // undone when the list reports its destruction.
    if (FrameTestStyles(id, CTL_STYLE_TAB_STOP)) {
        FrameRegisterKey(id, FRAME_KEY_ALL, 0);
        FrameSetFocus(id);
    }
    // Comes after the rows are in, because the list is measured by its content.
    Place(id, rec);
}

// The row under a point of the control, or -1.
int32_t RowAt(FrameId id, float x, float y) {
    FrameId list = List(id);
    if (!list)
        return -1;
    Coord2f point = {x, y}, inList = {0, 0};
    // Mouse positions arrive relative to the control, while the hit test wants them relative to
    // the list.
    FrameMapPoint(&inList, id, &point, list);
    return CtlListHit(list, inList.x, inList.y).row;
}

// Picks a row of the open list and closes it; false when the control went.
bool Pick(FrameId id, DropRecord* rec, int32_t row) {
    // A disabled row or one out of range selects nothing, but the list closes all the same.
    if (row >= 0 && (uint32_t)row < rec->items.size() && rec->items[row].selectable) {
        SelectByUser(id, rec, (uint32_t)row);
        if (!FrameIsValid(id))
            return false;
    }
    Close(id);
    return FrameIsValid(id);
}

// Selects the first item that starts with the characters typed so far, ignoring case. Typing B and
// then E looks first for "b" and then for "be", from the top both times. Items whose text has not
// arrived can't match.
void TypeAhead(FrameId id, DropRecord* rec, uint32_t key) {
    char16_t c = key == KEY_SPACE ? u' ' : (char16_t)key;
    if (rec->typedCount < TYPE_AHEAD_CHARS)
        rec->typed[rec->typedCount++] = c;
    // Restarting the timer with every key lets the prefix grow as long as the typing goes on; when
    // it fires, the next key starts a new prefix.
    FrameKillTimer(id, TYPE_AHEAD_TIMER);
    FrameSetTimer(id, TYPE_AHEAD_TIMER, 1);
    std::u16string prefix(rec->typed, rec->typedCount);
    for (uint32_t i = 0; i < rec->items.size(); ++i) {
        char16_t text[32];
        CtlDropListGetItemText(id, i, 32, text);
        if (!StrCmpI(text, prefix.c_str(), rec->typedCount)) {
            SelectByUser(id, rec, i);
            return;
        }
    }
}

// True when the key was consumed; the control may be gone afterwards.
bool Key(FrameId id, DropRecord* rec, uint32_t key) {
    bool open = List(id) != 0;
    uint32_t count = (uint32_t)rec->items.size();
    switch (key) {
        case KEY_ESCAPE:
        case KEY_ENTER:
        case KEY_NUMPAD_ENTER:
            if (!open)
                return false;
            // Nothing is left to commit, since the arrow keys already select and notify at every
            // step.
            Close(id);
            return true;
        case KEY_DOWN:
        case KEY_RIGHT:
            if (!open) {
                Open(id, rec);
                FrameNotify(id, CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
                return true;
            }
            if (count)
                SelectByUser(id, rec,
                             rec->selection == CTL_DROPLIST_INDEX_NULL ? 0 : std::min(rec->selection + 1, count - 1));
            return true;
        case KEY_UP:
        case KEY_LEFT:
            if (!open)
                return false;
            if (count)
                SelectByUser(id, rec, rec->selection == CTL_DROPLIST_INDEX_NULL ? count - 1
                                      : rec->selection ? rec->selection - 1
                                                       : 0);
            return true;
        default:
            // The same style test as in Open, so letters are used only while the control has
            // registered for the keys. They count as consumed even when no item matches.
            if (!open || !FrameTestStyles(id, CTL_STYLE_TAB_STOP))
                return false;
            TypeAhead(id, rec, key);
            return true;
    }
}

void Build(FrameId id, DropRecord* rec, const FramePaintMsg* paint) {
    if (paint->layers & 1)
        FrameSendMsgRect(id, 0, 0, &paint->client, 0, nullptr);
    if ((paint->layers & (1u << FRAME_CONTENT_TEXT_LAYER)) && rec->selection != CTL_DROPLIST_INDEX_NULL) {
        const char16_t* text = Text(rec, rec->selection);
        FrameRect r = paint->client;
        // Drawn by a message to itself, so a class above can replace the text drawing without
        // repeating the rest.
        FrameSendTextMsg(id, CTL_DROPLIST_MSG_DRAW_TEXT, text, 0xFFFFFFFF, &r, FRAME_TEXT_SINGLE_LINE, 0, 0, nullptr,
                         nullptr);
    }
}

// One text line high and as wide as the widest arrived text, but never narrower than the line
// height. The result can grow as texts come in, which is why an arrival asks for a new layout.
Coord2f Measure(FrameId id, const DropRecord* rec, const FrameMeasureMsg* m) {
    float h = FrameGetTextHeight(id);
    Coord2f size = {h, h};
    for (const Item& item : rec->items) {
        if (!item.arrived)
            continue;
        Coord2f s;
        FrameRect r = {0, 0, m->width, m->height};
        FrameMeasureText(&s, id, item.decoded.c_str(), 0xFFFFFFFF, &r, FRAME_TEXT_SINGLE_LINE,
                         FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
        size.x = std::max(size.x, s.x);
    }
    return size;
}

// Lets the null index stand for the last item: with three items it becomes 2, which suits a caller
// who has just added one. In an empty list it stays null.
uint32_t Checked(const DropRecord* rec, uint32_t index) {
    if (index == CTL_DROPLIST_INDEX_NULL && !rec->items.empty())
        return (uint32_t)rec->items.size() - 1;
    return index;
}

}  // namespace

int32_t CtlDropListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    // Messages that come without a frame or a place for the record can't be served here.
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    auto* rec = static_cast<DropRecord*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        rec = new DropRecord;
        *hdr->param = rec;
        const auto* strings = first ? *reinterpret_cast<const char16_t* const*>(first) : nullptr;
        // The strings lie one after another, each with its own terminator, and an empty one ends
        // the row: "One", "Two", "" gives two items.
        for (const char16_t* s = strings; s && *s; s += StrLen(s) + 1)
            Add(id, rec, s, 0, true);
        // Items given at creation select the first one; items added later by message do not.
        if (!rec->items.empty())
            rec->selection = 0;
        FrameRegisterMsg(id, FRAME_MSG_LANGUAGE);
        return FrameDefProc(hdr, first, second);
    }
    if (!rec)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The pointer is cleared so that messages arriving after this find no record and go to
            // the default procedure.
            delete rec;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_CONTENT: {
            const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
            if (m->kind != 0)
                break;
            FrameAddContentSolid(id, &m->rect, 0xff202020, 0, m->layer, m->model);
            float h = m->rect.y1 - m->rect.y0;
            // A square as wide as the control is high, at the right end: a rectangle of 100 by 20
            // gets it from 80 to 100. Its colour shows whether the control has a child, which is
            // the open list.
            FrameRect square = {m->rect.x1 - h, m->rect.y0, m->rect.x1, m->rect.y1};
            FrameAddContentSolid(id, &square, FrameGetRelative(id, FRAME_RELATION_CHILD_FIRST, 0) ? 0xff8080ff : 0xff404040,
                                 0, m->layer, nullptr);
            return 0;
        }
        case FRAME_MSG_PAINT: Build(id, rec, reinterpret_cast<const FramePaintMsg*>(first)); break;
        case FRAME_MSG_CLIENT_INSETS: {
            auto* insets = reinterpret_cast<FrameInsets*>(second);
            *insets = {0, 0, 16, 0};
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            *m->size = Measure(id, rec, m);
            break;
        }
        case FRAME_MSG_LAYOUT: Place(id, rec); break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (m->button != 0)
                break;
            // A press toggles the list.
            if (List(id)) {
                Close(id);
            } else {
                Open(id, rec);
                FrameNotify(id, CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
            }
            if (!FrameIsValid(id))
                return 0;
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (m->button != 0 || !List(id))
                break;
            // Supports press, drag and release in one movement. A release outside the rows leaves
            // the list open, so a plain click opens it and a second one can pick.
            int32_t row = RowAt(id, m->x, m->y);
            if (row >= 0 && !Pick(id, rec, row))
                return 0;
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            // Completes HoverProc: during a drag the control receives the moves and passes the
            // highlight on to the list.
            if (!(m->buttonState & 1))
                break;
            int32_t row = RowAt(id, m->x, m->y);
            if (row >= 0)
                CtlListSelectRow(List(id), row);
            break;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            if (n->controlId != CTL_LIST)
                break;
            if (n->notifyId == FRAME_NOTIFY_CREATED) {
                // The button square changes colour with the list, and the layout pass places the
                // list.
                FrameInvalidateContent(id);
                FrameInvalidateLayout(id);
            } else if (n->notifyId == FRAME_NOTIFY_DESTROYED) {
                // Every way of closing ends here, so the keys are released and the closed notice
                // sent in one place.
                if (FrameTestStyles(id, CTL_STYLE_TAB_STOP))
                    FrameUnregisterKey(id, FRAME_KEY_ALL, 0);
                FrameNotify(id, CTL_DROPLIST_NOTIFY_CLOSED, 0, 0);
                if (!FrameIsValid(id))
                    return 0;
                FrameInvalidateContent(id);
            } else if (n->notifyId == CTL_LIST_NOTIFY_ACTIVATE || n->notifyId == CTL_LIST_NOTIFY_RIGHT_CLICK) {
                const auto* notice = reinterpret_cast<const CtlListRowNotice*>(n->notifyParam);
                if (notice && !Pick(id, rec, notice->row))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_FOCUS:
            // A zero means the focus was lost.
            if (!first)
                Close(id);
            break;
        case FRAME_MSG_SHOW:
            if (!first)
                Close(id);
            break;
        case FRAME_MSG_KEY_DOWN: {
            // Validity is tested before the result is used, because a selection or closed notice
            // sent inside Key may have destroyed the control. A consumed key is kept from the
            // default procedure.
            bool consumed = Key(id, rec, reinterpret_cast<const FrameKeyMsg*>(first)->key);
            if (!FrameIsValid(id))
                return 0;
            if (consumed)
                return 0;
            break;
        }
        case FRAME_MSG_TIMER:
            if (reinterpret_cast<const FrameTimerMsg*>(first)->key == TYPE_AHEAD_TIMER)
                rec->typedCount = 0;
            break;
        case FRAME_MSG_TEXT_TAG: {
            const auto* m = reinterpret_cast<const FrameTextTagMsg*>(first);
            for (Item& item : rec->items) {
                if (item.tag != m->key)
                    continue;
                // A tag is answered once at most; asking again gives the item a new one.
                ASSERTMSG(!item.arrived, "ptr->offset == (unsigned)-1");
                item.decoded = m->text ? m->text : u"";
                item.arrived = true;
                Resort(id, rec);
                FrameInvalidateContent(id);
                FrameInvalidateLayout(id);
                // The text may widen what the control measures: a parent
                // that sizes it by its measure lays it out again.
                FrameUpdateLayout(id);
                // Leaving the loop is required: Resort may have moved the items, so the reference
                // may now show a different one.
                break;
            }
            break;
        }
        case FRAME_MSG_LANGUAGE:
            for (Item& item : rec->items)
                Decode(id, &item);
            break;
        case CTL_DROPLIST_MSG_ADD:
        case CTL_DROPLIST_MSG_ADD_DISABLED: {
            const auto* add = reinterpret_cast<const CtlDropListAdd*>(first);
            // The text must not be null, as it is copied into a string.
            ASSERTMSG(add && add->codedText, "codedText");
            Add(id, rec, add->codedText, add->data, hdr->msgId == CTL_DROPLIST_MSG_ADD);
            break;
        }
        case CTL_DROPLIST_MSG_CLEAR:
            // The list closes before the items go, since its rows refer to them by index; a
            // receiver of the closed notice still sees the old items. Answers still under way find
            // no matching tag later and are ignored.
            Close(id);
            if (!FrameIsValid(id))
                return 0;
            rec->items.clear();
            rec->selection = CTL_DROPLIST_INDEX_NULL;
            FrameInvalidateContent(id);
            break;
        case CTL_DROPLIST_MSG_CLOSE:
            Close(id);
            if (!FrameIsValid(id))
                return 0;
            break;
        case CTL_DROPLIST_MSG_GET_COUNT: *reinterpret_cast<uintptr_t*>(second) = rec->items.size(); break;
        case CTL_DROPLIST_MSG_GET_SELECTION: *reinterpret_cast<uintptr_t*>(second) = rec->selection; break;
        case CTL_DROPLIST_MSG_GET_TEXT: {
            const auto* m = reinterpret_cast<const CtlDropListText*>(first);
            // Without a buffer or with zero characters nothing is written.
            if (m && m->buffer && m->chars)
                StrCopy(m->buffer, Text(rec, m->index), m->chars);
            break;
        }
        case CTL_DROPLIST_MSG_GET_DATA: {
            ASSERTMSG(first < rec->items.size(), "msg->index < prop->items.Count()");
            *reinterpret_cast<uintptr_t*>(second) = rec->items[first].data;
            break;
        }
        case CTL_DROPLIST_MSG_OPEN: Open(id, rec); break;
        case CTL_DROPLIST_MSG_SET_SIZE:
            // The height comes by address, because a float does not fit the integer parameter as a
            // value.
            rec->extent = *reinterpret_cast<const float*>(first);
            if (List(id))
                Place(id, rec);
            break;
        case CTL_DROPLIST_MSG_SELECT: {
            // The program's own selection: unlike a choice by the user it sends no notice. The
            // null index selects the last item and means no selection only when the list is empty.
            uint32_t index = Checked(rec, (uint32_t)first);
            ASSERTMSG(index == CTL_DROPLIST_INDEX_NULL || index < rec->items.size(),
                      "selection == (unsigned)-1 || selection < prop->items.Count()");
            rec->selection = index;
            FrameInvalidateContent(id);
            Follow(id, rec);
            break;
        }
        case CTL_DROPLIST_MSG_SET_SORT:
            // Null turns sorting off and leaves the items in their present order.
            rec->sort = reinterpret_cast<CtlDropListSortProc>(first);
            Resort(id, rec);
            FrameInvalidateContent(id);
            break;
        case CTL_DROPLIST_MSG_SET_DATA: {
            const auto* m = reinterpret_cast<const CtlDropListData*>(first);
            // Accepts the null index for the item added last, but an empty list fails the
            // assertion.
            uint32_t index = Checked(rec, m->index);
            ASSERTMSG(index < rec->items.size(), "msg->index < prop->items.Count()");
            rec->items[index].data = m->data;
            break;
        }
        // The default answer to the message sent by Build; it ends here and is not passed to the
        // base procedure.
        case CTL_DROPLIST_MSG_DRAW_TEXT: {
            const auto* m = reinterpret_cast<const FrameTextMsg*>(first);
            FrameRect r = {m->rect[0], m->rect[1], m->rect[2], m->rect[3]};
            FrameDrawText(id, m->text, m->length, &r, m->values[0], FRAME_TEXT_STYLE_DEFAULT, m->values[1], 0,
                          nullptr, nullptr, FRAME_CONTENT_TEXT_LAYER);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

void CtlDropListAddItem(FrameId frameId, const char16_t* codedText, uint32_t data) {
    CtlDropListAdd add = {codedText, data};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_ADD, (uintptr_t)&add, 0);
}

void CtlDropListAddItemDisabled(FrameId frameId, const char16_t* codedText, uint32_t data) {
    CtlDropListAdd add = {codedText, data};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_ADD_DISABLED, (uintptr_t)&add, 0);
}

void CtlDropListClose(FrameId frameId) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_CLOSE, 0, 0);
}

uint32_t CtlDropListGetCount(FrameId frameId) {
    uintptr_t out = 0;
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_COUNT, 0, (uintptr_t)&out);
    return (uint32_t)out;
}

uint32_t CtlDropListGetSelection(FrameId frameId) {
    // Preset so that a frame that does not answer reads as having no selection.
    uintptr_t out = CTL_DROPLIST_INDEX_NULL;
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_SELECTION, 0, (uintptr_t)&out);
    return (uint32_t)out;
}

void CtlDropListGetItemText(FrameId frameId, uint32_t index, uint32_t chars, char16_t* buffer) {
    CtlDropListText m = {index, chars, buffer};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_TEXT, (uintptr_t)&m, 0);
}

uint32_t CtlDropListGetItemData(FrameId frameId, uint32_t index) {
    uintptr_t out = 0;
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_GET_DATA, index, (uintptr_t)&out);
    return (uint32_t)out;
}

void CtlDropListOpen(FrameId frameId) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_OPEN, 0, 0);
}

void CtlDropListSetListSize(FrameId frameId, float size) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_SIZE, (uintptr_t)&size, 0);
}

void CtlDropListSetItemData(FrameId frameId, uint32_t index, uint32_t data) {
    CtlDropListData m = {index, data};
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_DATA, (uintptr_t)&m, 0);
}

void CtlDropListSetSort(FrameId frameId, CtlDropListSortProc sort) {
    FrameSendMsg(frameId, CTL_DROPLIST_MSG_SET_SORT, (uintptr_t)sort, 0);
}

// Asks the frame tree instead of a stored flag, so the answer can't differ from the real state of
// the list.
int CtlDropListIsOpen(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameGetChild(frameId, CTL_LIST) != 0;
}

// Shows the tag the next decoding will get without using it up.
uint32_t CtlDropListNextTag() {
    return s_nextTag;
}
