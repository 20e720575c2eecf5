/*
 * Implements two frame procs for input method windows, one for a list of candidates and one for
 * reading strings. Each keeps its state in an object hung on the frame's param slot, made on
 * FRAME_MSG_CREATE and deleted on FRAME_MSG_DESTROY. CTL_IME_MSG_SHOW brings a record that
 * replaces what is shown, and later paint, layout and measure passes work from the state it left.
 * The candidate window pushes the record into child frames and turns their notifications into
 * input method commands, while the reading window draws its strings itself.
 */
#include "engine/controls/ctlime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/ime/imeinput.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextsel.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"

namespace {

// Used as bit positions in a paint message's layer mask as well as layer numbers, hence the 1u <<
// LAYER_... tests below.
constexpr uint32_t LAYER_BACK = 0, LAYER_HIGHLIGHT = 4;

// Up to `want` zero-terminated strings from the record's bytes; a string
// cut short by the end of the bytes ends there.
std::vector<std::u16string> Strings(const void* data, uint32_t bytes, uint32_t want) {
    std::vector<std::u16string> out;
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t units = p ? bytes / 2 : 0, i = 0;
    while (out.size() < want && i < units) {
        std::u16string s;
        for (; i < units; ++i) {
            char16_t c;
            // Copied bytewise because the record's bytes need not be aligned for char16_t.
            std::memcpy(&c, p + 2 * i, 2);
            if (!c)
                break;
            s.push_back(c);
        }
        // Steps over the terminator. For the units a, 0, b the first pass stops at index 1 and the
        // next starts at 2; after a string cut short this only moves i past the end, which stops
        // the outer loop.
        ++i;
        out.push_back(std::move(s));
    }
    return out;
}

Coord2f MeasureChild(FrameId child, float width, float height) {
    Coord2f size = {0, 0}, max = {width, height};
    FrameMeasure(&size, child, &max);
    return size;
}

void Place(FrameId id, float x, float y, float w, float h) {
    // A negative extent becomes zero, so a window too narrow for its children yields empty frames
    // rather than inverted ones.
    Coord2f at = {x, y}, size = {std::max(w, 0.0f), std::max(h, 0.0f)};
    FrameSetPosition(id, &at, &size);
}

// The default children of the candidate window.
int32_t LabelledButton(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second, const char16_t* label) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlBtnProc;
        return 0;
    }
    // The base handles FRAME_MSG_CREATED before the label is set, so the text goes to a button
    // that has already seen its own creation.
    int32_t result = FrameDefProc(hdr, first, second);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATED)
        CtlBtnSetText(hdr->frameId, label);
    return result;
}

int32_t NextButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return LabelledButton(hdr, first, second, u">");
}

int32_t PrevButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return LabelledButton(hdr, first, second, u"<");
}

// A selectable text item whose label is centred; everything else is left to CtlTextSelectableProc.
int32_t CandidateItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlTextSelectableProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == CTL_TEXTSEL_MSG_DRAW_LABEL && first) {
        // The sender's record is const, so the extra flag goes into a local copy, which lives only
        // for the duration of the FrameDefProc call.
        FrameDrawTextRecord draw = *reinterpret_cast<const FrameDrawTextRecord*>(first);
        draw.layoutFlags |= FRAME_TEXT_CENTER;
        return FrameDefProc(hdr, (uintptr_t)&draw, second);
    }
    return FrameDefProc(hdr, first, second);
}

// State of one candidate window. pageStart and vertical mirror the last record shown, and
// highlighted is the child code of the item CandShow selected, or -1 when it selected none.
struct CandWindow {
    FrameId frameId = 0;
    uint32_t pageStart = 0;
    int32_t highlighted = -1;
    bool vertical = false;
    CtlImeCandLook look = {};
};

// Asks a frame a yes/no question whose answer is written through the second message argument. The
// value starts at zero, so a message nobody answers reads as false.
bool Flag(FrameId id, uint32_t msg) {
    uintptr_t value = 0;
    FrameSendMsg(id, msg, 0, (uintptr_t)&value);
    return value != 0;
}

void CandCreated(CandWindow* w) {
    w->look = {NextButtonProc, PrevButtonProc, CandidateItemProc, CtlScrollProc, CtlTextProc, 2.0f, 0.0f, 6.0f,
               16.0f, 60.0f, 24.0f};
    // The window sends the defaults to itself, so a proc layered above this one can change them in
    // place. This must come before the children are made, because their procs are taken from the
    // look.
    FrameSendMsg(w->frameId, CTL_IME_MSG_LOOK, 0, (uintptr_t)&w->look);
    // Children start hidden and CandShow decides which appear. A creation that fails is passed
    // over, which is why every later lookup by child code tests for a missing child.
    auto make = [&](uint32_t styles, int32_t code, FrameProc proc) {
        if (FrameId child = FrameCreate(w->frameId, styles, code, proc, nullptr, nullptr))
            FrameShow(child, 0);
    };
    make(0x20000, CTL_IME_CHILD_NEXT, w->look.nextProc);
    make(0x20000, CTL_IME_CHILD_PREV, w->look.prevProc);
    for (int32_t i = CHILD_CANDIDATE_FIRST; i < CHILD_CANDIDATE_TERM; ++i)
        make(0x4300, i, w->look.itemProc);
    make(0, CTL_IME_CHILD_SCROLL, w->look.scrollProc);
    make(0x90000, CTL_IME_CHILD_PAGE, w->look.pageProc);
}

// Applies one record to the children. The counts are brought within limits first, then the old
// highlight is dropped, the items refilled, the side children updated and the new highlight set;
// the layout comes last because it reads the state stored just before it.
void CandShow(CandWindow* w, const CtlImeCandidates* record) {
    FrameId id = w->frameId;
    const uint32_t* h = record->header;
    bool vertical = h[0] != 0;
    uint32_t count = h[1], firstLabel = h[2], pageStart = h[4], pageSize = h[5], onPage = h[6];
    int32_t selected = (int32_t)h[3];
    bool hasSelection = selected != -1;
    // The page holds at most as many candidates as there are items.
    if (pageSize == 0 || pageSize > CTL_IME_MAX_PAGE) {
        LogMsg(LOG_WARNING, "Candidate window: page size %u held to 1..%u", pageSize, CTL_IME_MAX_PAGE);
        // Besides limiting the visible items, this keeps the page size from being zero where it is
        // a divisor in the page text below.
        pageSize = std::clamp<uint32_t>(pageSize, 1, CTL_IME_MAX_PAGE);
    }
    if (onPage > CTL_IME_MAX_PAGE) {
        LogMsg(LOG_WARNING, "Candidate window: %u candidates on a page held to %u", onPage, CTL_IME_MAX_PAGE);
        onPage = CTL_IME_MAX_PAGE;
    }
    std::vector<std::u16string> strings = Strings(record->strings, record->bytes, onPage);
    // The old highlight goes first, so that no selected item loses its
    // selectability below.
    if (w->highlighted >= 0) {
        FrameId old = FrameGetChild(id, w->highlighted);
        if (old && Flag(old, CTL_TEXTSEL_MSG_GET_SELECTED))
            FrameSendMsg(old, CTL_TEXTSEL_MSG_DESELECT, 0, 0);
        w->highlighted = -1;
    }
    float labelWidth = vertical ? w->look.labelWidthV : w->look.labelWidth;
    for (int32_t i = CHILD_CANDIDATE_FIRST; i < CHILD_CANDIDATE_TERM; ++i) {
        FrameId item = FrameGetChild(id, i);
        if (!item)
            continue;
        uint32_t k = (uint32_t)(i - CHILD_CANDIDATE_FIRST);
        bool enabled = k < onPage;
        // Visibility follows the page size but enabling follows the candidates present, so a short
        // last page keeps its full set of items. With a page size of 9 and 4 candidates, items 0
        // to 3 are enabled and 4 to 8 are shown disabled without text.
        FrameShow(item, k < pageSize);
        FrameEnable(item, enabled);
        FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_SELECTABLE, hasSelection, 0);
        uint32_t label = firstLabel + k;
        // The tenth label is shown as 0, matching the digit keys: with firstLabel 1, items 0 to 8
        // get 1 to 9 and item 9 gets 0.
        CtlTextSelectableSetLabel(item, label == 10 ? 0 : (int32_t)label, labelWidth);
        // The record may carry fewer strings than it announces, hence the second test. The pointer
        // refers into `strings` and is good only until this function returns.
        const char16_t* text = enabled && k < strings.size() ? strings[k].c_str() : nullptr;
        FrameSendMsg(item, CTL_TEXTSEL_MSG_SET_PLAIN, (uintptr_t)text, 0);
    }
    FrameId next = FrameGetChild(id, CTL_IME_CHILD_NEXT), prev = FrameGetChild(id, CTL_IME_CHILD_PREV);
    bool buttons = hasSelection && !vertical;
    if (next) {
        FrameShow(next, buttons);
        // Summed in 64 bits so that a large pageStart cannot wrap and enable the button wrongly.
        FrameEnable(next, (uint64_t)pageStart + onPage < count);
    }
    if (prev) {
        FrameShow(prev, buttons);
        FrameEnable(prev, pageStart != 0);
    }
    if (FrameId bar = FrameGetChild(id, CTL_IME_CHILD_SCROLL)) {
        bool shown = hasSelection && vertical;
        FrameShow(bar, shown);
        if (shown) {
            // The range ends at the last candidate's index; an empty list gives 0 instead of
            // letting count - 1 wrap.
            CtlScrollRange range = {0, count ? (int32_t)(count - 1) : 0};
            FrameSendMsg(bar, CTL_SCROLL_MSG_SET_PAGE, pageSize, 0);
            FrameSendMsg(bar, CTL_SCROLL_MSG_SET_RANGE, (uintptr_t)&range, 0);
            FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POSITION, pageStart, 0);
        }
    }
    if (FrameId page = FrameGetChild(id, CTL_IME_CHILD_PAGE)) {
        FrameShow(page, !vertical);
        // With a selection the text is the candidate's number over the candidate count, so
        // selected 12 of 40 reads "13/40". Without one it is page over pages: pageStart 9, page
        // size 9 and count 20 give 9 / 9 + 1 = 2 and (20 + 8) / 9 = 3, so "2/3".
        uint32_t a = hasSelection ? (uint32_t)selected + 1 : pageStart / pageSize + 1;
        uint32_t b = hasSelection ? count : (uint32_t)(((uint64_t)count + pageSize - 1) / pageSize);
        std::string digits = std::to_string(a) + "/" + std::to_string(b);
        std::u16string text(digits.begin(), digits.end());
        FrameSendMsg(page, CTLTEXT_MSG_SET_TEXT, (uintptr_t)text.c_str(), 0);
    }
    // The selection may lie on another page, in which case nothing is highlighted. With pageStart
    // 9 and 9 candidates on the page, selected 12 becomes item 3.
    if (hasSelection && (uint32_t)selected >= pageStart && (uint64_t)(uint32_t)selected < (uint64_t)pageStart + onPage) {
        int32_t code = CHILD_CANDIDATE_FIRST + (int32_t)((uint32_t)selected - pageStart);
        FrameId item = FrameGetChild(id, code);
        if (item && Flag(item, CTL_TEXTSEL_MSG_GET_SELECTABLE) && !Flag(item, CTL_TEXTSEL_MSG_GET_SELECTED)) {
            FrameSendMsg(item, CTL_TEXTSEL_MSG_SELECT, 0, 0);
            // Recorded only when the select message was really sent, so the next record deselects
            // just what this window selected.
            w->highlighted = code;
        }
    }
    if (vertical != w->vertical)
        FrameInvalidateLayout(id);
    // Both fields must be stored before FrameUpdateLayout, since CandLayout and CandMeasure choose
    // their direction from w->vertical.
    w->pageStart = pageStart;
    w->vertical = vertical;
    FrameUpdateLayout(id);
}

// Turns child notifications into input method commands. It leaves w untouched: pageStart moves
// only when a new record arrives through CandShow.
void CandNotify(CandWindow* w, const FrameNotifyRec* n) {
    FrameId id = w->frameId;
    int32_t code = FrameGetCode(n->frameId);
    if (code >= CHILD_CANDIDATE_FIRST && code < CHILD_CANDIDATE_TERM) {
        if (n->notifyId == CTL_TEXTSEL_NOTIFY_CLICKED) {
            // The command takes an index into the whole list, not the page: item 3 on a page
            // starting at 9 sends 12. The selection is sent before the list is closed.
            ImeCommand(IME_COMMAND_SELECT_CANDIDATE, w->pageStart + (uint32_t)(code - CHILD_CANDIDATE_FIRST), 0);
            ImeCommand(IME_COMMAND_CLOSE_CANDIDATES, 0, 0);
        }
        return;
    }
    if (code == CTL_IME_CHILD_NEXT && n->notifyId == CTL_BTN_NOTIFY_CLICKED) {
        ImeCandidatePageDown();
        return;
    }
    if (code == CTL_IME_CHILD_PREV && n->notifyId == CTL_BTN_NOTIFY_CLICKED) {
        ImeCandidatePageUp();
        return;
    }
    if (code != CTL_IME_CHILD_SCROLL)
        return;
    FrameId bar = n->frameId;
    int32_t page = 0;
    // The page start is the input method's: a step from either end of the
    // range must not wrap.
    int64_t position = (int32_t)w->pageStart;
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_PAGE, 0, (uintptr_t)&page);
    switch (n->notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_FORWARD: position += 1; break;
        case CTL_SCROLL_NOTIFY_LINE_BACK: position -= 1; break;
        // A page step is one less than the page, so one candidate stays in view: from 9 with a
        // page of 9 the target is 17.
        case CTL_SCROLL_NOTIFY_PAGE_FORWARD: position += (int64_t)page - 1; break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK: position -= (int64_t)page - 1; break;
        case CTL_SCROLL_NOTIFY_POSITION: position = (int32_t)n->notifyData; break;
        default: return;
    }
    // Keeps the narrowing to int32_t on the next line from changing the value.
    position = std::clamp<int64_t>(position, INT32_MIN, INT32_MAX);
    FrameSendMsg(bar, CTL_SCROLL_MSG_SET_POSITION, (uintptr_t)(int32_t)position, 0);
    int32_t clamped = 0;
    // The position is read back so that the input method is given what the bar now holds, not the
    // raw target, which can be -1 after a step back from 0.
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POSITION, 0, (uintptr_t)&clamped);
    ImeCommand(IME_COMMAND_SELECT_AND_PAGE, (uint32_t)clamped, 0);
    (void)id;
}

// The side children, right to left, with the gap after each.
struct Side {
    int32_t code;
    float gap;
};

// One table shared by CandLayout and CandMeasure, so the space reserved for the side children
// matches the space they are given.
void Sides(const CandWindow* w, Side out[4]) {
    out[0] = {CTL_IME_CHILD_PAGE, w->look.gapPage};
    out[1] = {CTL_IME_CHILD_NEXT, w->look.gapButtons};
    out[2] = {CTL_IME_CHILD_PREV, w->look.gapPrev};
    out[3] = {CTL_IME_CHILD_SCROLL, 0};
}

// Places the shown side children inward from the right edge, then gives what remains to the items.
// Hidden children take neither width nor gap.
void CandLayout(CandWindow* w, const FrameLayoutMsg* msg) {
    FrameId id = w->frameId;
    float right = msg->width, height = msg->height;
    Side sides[4];
    Sides(w, sides);
    for (const Side& s : sides) {
        FrameId child = FrameGetChild(id, s.code);
        if (!child || !FrameIsShown(child))
            continue;
        float width = MeasureChild(child, 0, 0).x;
        Place(child, right - width, 0, width, height);
        right -= width + s.gap;
    }
    right = std::max(right, 0.0f);
    float x = 0, top = height;
    for (int32_t i = CHILD_CANDIDATE_FIRST; i < CHILD_CANDIDATE_TERM; ++i) {
        FrameId item = FrameGetChild(id, i);
        if (!item || !FrameIsShown(item))
            continue;
        if (w->vertical) {
            float h = MeasureChild(item, right, 0).y;
            // y grows upwards, so the first item sits at the top and later ones go below it: in a
            // height of 60 with items 20 high, the y values are 40, 20 and 0.
            Place(item, 0, top - h, right, h);
            top -= h;
        } else {
            float itemWidth = MeasureChild(item, 0, height).x;
            Place(item, x, 0, itemWidth, height);
            x += itemWidth;
        }
    }
}

// Mirrors CandLayout: items add up along the list's direction and take the largest extent across
// it, then each shown side child adds its width and gap.
void CandMeasure(CandWindow* w, const FrameMeasureMsg* msg) {
    FrameId id = w->frameId;
    float width = 0, height = 0;
    for (int32_t i = CHILD_CANDIDATE_FIRST; i < CHILD_CANDIDATE_TERM; ++i) {
        FrameId item = FrameGetChild(id, i);
        if (!item || !FrameIsShown(item))
            continue;
        Coord2f size = MeasureChild(item, 0, 0);
        if (w->vertical) {
            width = std::max(width, size.x);
            height += size.y;
        } else {
            width += size.x;
            height = std::max(height, size.y);
        }
    }
    if (w->vertical)
        width = std::max(width, w->look.minWidth);
    Side sides[4];
    Sides(w, sides);
    for (const Side& s : sides) {
        FrameId child = FrameGetChild(id, s.code);
        if (!child || !FrameIsShown(child))
            continue;
        Coord2f size = MeasureChild(child, 0, 0);
        width += size.x + s.gap;
        height = std::max(height, size.y);
    }
    *msg->size = {width, height};
}

// State of one reading window, replaced whole by each record. `selected` is not checked against
// the number of strings; it is only compared with an index, so a value out of range highlights
// nothing.
struct ReadingWindow {
    FrameId frameId = 0;
    bool horizontal = false;
    uint32_t selected = 0;
    std::vector<std::u16string> strings;
};

Coord2f MeasureString(FrameId id, const std::u16string& s) {
    Coord2f size = {0, 0};
    if (s.empty())
        return size;
    // The box is far larger than real text, so the result is the string's natural size.
    FrameRect box = {0, 0, 1e6f, 1e6f};
    FrameMeasureText(&size, id, s.c_str(), (uint32_t)s.size(), &box, FRAME_TEXT_SINGLE_LINE, -1, 0, nullptr);
    return size;
}

// Lays the strings out and draws them in one pass. Positions advance for every string even when
// the text layer is not being painted, because the highlight rectangle depends on them.
void ReadingBuild(ReadingWindow* w, const FramePaintMsg* paint) {
    FrameId id = w->frameId;
    float th = FrameGetTextHeight(id);
    float x = 0, top = paint->height;
    for (uint32_t i = 0; i < w->strings.size(); ++i) {
        const std::u16string& s = w->strings[i];
        Coord2f size = MeasureString(id, s);
        FrameRect rect;
        if (w->horizontal) {
            rect = {x, 0, x + size.x, paint->height};
            x += size.x + 3;
        } else {
            // An empty string measures zero, so it is given a full text line and the strings below
            // keep their places.
            float h = std::max(size.y, s.empty() ? th : size.y);
            rect = {0, top - h, paint->width, top};
            top -= h + 2;
            if (i == w->selected && paint->layers & (1u << LAYER_HIGHLIGHT))
                FrameSendMsgRect(id, 1, 0, &rect, LAYER_HIGHLIGHT, nullptr);
        }
        if (!(paint->layers & (1u << FRAME_CONTENT_TEXT_LAYER)) || s.empty())
            continue;
        FrameDrawTextRecord draw = {s.c_str(), (uint32_t)s.size(), rect, FRAME_TEXT_SINGLE_LINE, 0, nullptr, nullptr};
        // Drawing goes through a message to the window itself, so a proc layered above can draw
        // the string differently; CtlImeReadingProc does the plain drawing.
        FrameSendMsg(id, CTL_IME_MSG_DRAW_STRING, (uintptr_t)&draw, 0);
        // A handler may have destroyed the frame, which deletes w, so neither w nor its strings
        // may be touched after that.
        if (!FrameIsValid(id))
            return;
    }
}

// Uses the same gaps as ReadingBuild, 3 between strings in a row and 2 between lines in a column,
// so the measured size fits what is drawn.
void ReadingMeasure(ReadingWindow* w, const FrameMeasureMsg* msg) {
    FrameId id = w->frameId;
    float th = FrameGetTextHeight(id);
    float width = 0, height = 0;
    uint32_t count = (uint32_t)w->strings.size();
    if (w->horizontal) {
        for (const std::u16string& s : w->strings) {
            Coord2f size = MeasureString(id, s);
            width += size.x;
            height = std::max(height, size.y);
        }
        width += 3.0f * (float)(count ? count - 1 : 0);
        height = std::max(height, th);
    } else {
        // A column is at least four lines tall, so its height stays steady for short readings. Two
        // strings 14 high with a text height of 14 give 4 * 14 + 2 * 3 = 62.
        uint32_t lines = std::max<uint32_t>(count, 4);
        width = th;
        for (uint32_t i = 0; i < lines; ++i) {
            Coord2f size = i < count ? MeasureString(id, w->strings[i]) : Coord2f{0, 0};
            width = std::max(width, size.x);
            height += size.y > 0 ? size.y : th;
        }
        height += 2.0f * (float)(lines - 1);
    }
    *msg->size = {width, height};
}

}  // namespace

int32_t CtlImeCandProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // The param slot owns the state object. Until FRAME_MSG_CREATE has filled it, messages go
    // straight to the base.
    auto* w = static_cast<CandWindow*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (!w) {
            w = new CandWindow;
            w->frameId = hdr->frameId;
            *hdr->param = w;
        }
        return FrameDefProc(hdr, first, second);
    }
    if (!w)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The slot is cleared before the base sees the message, so anything arriving during
            // the rest of the teardown finds no state instead of a deleted object.
            delete w;
            *hdr->param = nullptr;
            return FrameDefProc(hdr, first, second);
        case FRAME_MSG_CREATED: CandCreated(w); break;
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (paint->layers & (1u << LAYER_BACK))
                FrameAddContentSolid(hdr->frameId, &paint->client, 0x80000000, 0, LAYER_BACK, nullptr);
            break;
        }
        case FRAME_MSG_LAYOUT: CandLayout(w, reinterpret_cast<const FrameLayoutMsg*>(first)); break;
        // Returns without calling the base, which could otherwise overwrite the size just written.
        case FRAME_MSG_MEASURE: CandMeasure(w, reinterpret_cast<const FrameMeasureMsg*>(first)); return 0;
        case FRAME_MSG_NOTIFY_PARENT: CandNotify(w, reinterpret_cast<const FrameNotifyRec*>(first)); break;
        case CTL_IME_MSG_SHOW:
            if (first)
                CandShow(w, reinterpret_cast<const CtlImeCandidates*>(first));
            return 0;
        // Reached when CandCreated's message gets down to this proc; the defaults, with any
        // changes made above, stand as they are.
        case CTL_IME_MSG_LOOK: return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t CtlImeReadingProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto* w = static_cast<ReadingWindow*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        if (!w) {
            w = new ReadingWindow;
            w->frameId = hdr->frameId;
            *hdr->param = w;
        }
        return FrameDefProc(hdr, first, second);
    }
    if (!w)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete w;
            *hdr->param = nullptr;
            return FrameDefProc(hdr, first, second);
        case FRAME_MSG_CONTENT: {
            const auto* msg = reinterpret_cast<const FrameContentMsg*>(first);
            // Kind 0 is the plain backing and kind 1 the highlight colour; other kinds go to the
            // base.
            if (msg && msg->kind <= 1) {
                FrameAddContentSolid(hdr->frameId, &msg->rect, msg->kind ? 0xc8c83232 : 0x80000000, 0, msg->layer,
                                     msg->model);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {3, 2, 3, 2}; return 0;
        case FRAME_MSG_PAINT: ReadingBuild(w, reinterpret_cast<const FramePaintMsg*>(first)); break;
        case FRAME_MSG_MEASURE: ReadingMeasure(w, reinterpret_cast<const FrameMeasureMsg*>(first)); return 0;
        case CTL_IME_MSG_SHOW: {
            if (!first)
                return 0;
            const auto* record = reinterpret_cast<const CtlImeReading*>(first);
            uint32_t count = std::min(record->header[1], CTL_IME_MAX_READING);
            w->horizontal = record->header[0] != 0;
            w->selected = record->header[2];
            // Strings may return fewer than `count`, so drawing and measuring go by the vector's
            // size and not by the record's count.
            w->strings = Strings(record->strings, record->bytes, count);
            // New strings change both the drawing and the measured size, so both are invalidated
            // before the layout is brought up to date.
            FrameInvalidateContent(hdr->frameId);
            FrameInvalidateLayout(hdr->frameId);
            FrameUpdateLayout(hdr->frameId);
            return 0;
        }
        case CTL_IME_MSG_DRAW_STRING: {
            const auto* draw = reinterpret_cast<const FrameDrawTextRecord*>(first);
            FrameDrawText(hdr->frameId, draw->text, draw->length, &draw->rect, draw->layoutFlags, -1,
                          draw->effectFlags, 0, draw->params, draw->models, FRAME_CONTENT_TEXT_LAYER);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
