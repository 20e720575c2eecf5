/*
 * Shows one page through a smaller area and keeps page, header and scroll bars in step.
 * CtlViewProc keeps a ViewRecord for each view frame, and the public functions at the end reach it
 * by message. Layout measures the page, decides which bars are needed, sets their ranges and
 * places the page in its container. The scroll position lives only in the bars: MovePage reads it
 * back from them and shifts the container, so a new position must reach the bar before MovePage
 * runs. Heights grow upwards, while vertical scroll positions count down from the page's top.
 */
#include "engine/controls/ctlview.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/frame/fralias.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"

namespace {

// Room left between a bar and the page. It is taken out of the free area with the bar, so a bar 16
// wide costs the page 20.
constexpr float BAR_GAP = 4;
// A page may exceed its area by this much before a bar is called for: 400.05 in 400 still fits,
// 400.2 does not.
constexpr float FIT_TOLERANCE = 0.1f;

// Allocated on FRAME_MSG_CREATE, kept in the frame's param slot and deleted on FRAME_MSG_DESTROY.
// It holds neither child ids nor scroll positions: children are looked up by code each time, so
// replacing a page or dropping a bar leaves nothing stale here.
struct ViewRecord {
    int32_t step = 32;
    FrameId frameId = 0;
    // When 0, LayoutBar hides the bars but still takes their room, so the page does not change its
    // size.
    uint32_t barsShown = 1;
    // The negative start matches no real size, so the first layout that finds a page sends
    // CTL_VIEW_NOTIFY_PAGE_SIZED.
    Coord2f pageSize = {-1, -1};  // at the last layout
};

FrameId Container(FrameId view) {
    return FrameGetChild(view, CTL_VIEW_CHILD_CONTAINER);
}

// Gives 0 without a container as well as without a page. A view may be empty, so callers test the
// result.
FrameId Page(FrameId view) {
    FrameId container = Container(view);
    return container ? FrameGetChild(container, 0) : 0;
}

// The container hands its page's notifications to the view.
int32_t ContainerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT) {
        const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
        // Sent again under the container's own id, which is the sender CtlViewProc looks for
        // before it passes the notification on to the view's parent. Lower ids are left to
        // FrameDefProc.
        if (n->notifyId >= FRAME_NOTIFY_EX)
            FrameNotify(hdr->frameId, n->notifyId, n->notifyData, n->notifyParam);
    }
    return FrameDefProc(hdr, first, second);
}

// Replaces the page but keeps the container. The old page goes first, because Page finds the page
// by child code 0 and two pages would share it. The caller must ask for a layout afterwards: the
// new page has no position yet and the bars still carry the old ranges.
void CreatePage(FrameId view, const CtlViewPage* page) {
    FrameId container = Container(view);
    if (FrameId old = Page(view))
        FrameDestroy(old);
    FrameCreate(container, page->styles | 0x300, 0, page->proc, page->param, nullptr);
}

// A missing bar gives all zeros, the same as a page that is not scrolled.
CtlViewScroll ScrollOf(FrameId bar) {
    CtlViewScroll s = {};
    if (!bar)
        return s;
    CtlScrollRange range = {0, 0};
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_PAGE, 0, (uintptr_t)&s.pageSize);
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_RANGE, 0, (uintptr_t)&range);
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POSITION, 0, (uintptr_t)&s.position);
    s.min = range.min;
    s.max = range.max;
    return s;
}

// A missing bar counts as position 0, so MovePage brings the container back to its origin on an
// axis whose bar was dropped.
int32_t PositionOf(FrameId bar) {
    int32_t pos = 0;
    if (bar)
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POSITION, 0, (uintptr_t)&pos);
    return pos;
}

// Scrolling moves the content, not the page.
void MovePage(FrameId view) {
    FrameId container = Container(view);
    if (!container)
        return;
    // The signs differ because x grows to the right and y upwards. Positions 30 across and 120
    // down give (-30, 120): the content moves left and up, which uncovers what lies further right
    // and below.
    Coord2f at = {-(float)PositionOf(FrameGetChild(view, CTL_VIEW_CHILD_HSCROLL)),
                  (float)PositionOf(FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL))};
    FrameSetPixelPos(container, &at);
}

// Does nothing without a bar, and the position is not remembered for a bar made later. MovePage
// asks the bar again instead of using the argument, so the container follows the position the bar
// really took.
void SetBarPosition(FrameId view, int32_t code, int32_t position) {
    FrameId bar = FrameGetChild(view, code);
    if (!bar || PositionOf(bar) == position)
        return;
    CtlMsgSend78Value(bar, (uintptr_t)position);
    MovePage(view);
}

float Width(const FrameRect& r) {
    return r.x1 - r.x0;
}
float Height(const FrameRect& r) {
    return r.y1 - r.y0;
}

void Place(FrameId id, float x, float y, float w, float h) {
    // Negative sizes become 0, since the room left after a header and bars can be smaller than
    // what is asked for.
    Coord2f at = {x, y}, size = {std::max(w, 0.0f), std::max(h, 0.0f)};
    FrameSetPosition(id, &at, &size);
}

// Makes, keeps or drops one bar, and takes its room out of the free area.
FrameId LayoutBar(const ViewRecord* rec, int32_t code, bool needed, FrameProc skin, FrameRect* free) {
    FrameId view = rec->frameId;
    FrameId bar = FrameGetChild(view, code);
    if (!needed) {
        // The bar's position is lost with it; a bar made later starts afresh.
        if (bar)
            FrameDestroy(bar);
        return 0;
    }
    bool vertical = code == CTL_VIEW_CHILD_VSCROLL;
    if (!bar) {
        // The skin is pushed only onto a new bar. A kept bar goes on with the class it got when it
        // was made.
        bar = FrameCreate(view, vertical ? 0x100 : 0x2100, code, CtlScrollProc, nullptr, nullptr);
        if (skin)
            FramePushClass(bar, skin, 0);
    }
    // Done for kept bars too, so that a changed barsShown takes effect at the next layout.
    FrameShow(bar, rec->barsShown ? 1 : 0);
    Coord2f maximum = {Width(*free), Height(*free)}, size;
    FrameMeasure(&size, bar, &maximum);
    if (vertical) {
        float t = std::min(size.x, Width(*free));
        bool left = FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_LEFT);
        Place(bar, left ? free->x0 : free->x1 - t, free->y0, t, Height(*free));
        // The gap is capped by the room left, so the free area never turns negative. With 300 free
        // and a bar 16 wide, 20 are taken and 280 stay; with 18 free, all 18 are taken.
        float taken = std::min(t + BAR_GAP, Width(*free));
        (left ? free->x0 += taken : free->x1 -= taken);
    } else {
        float t = std::min(size.y, Height(*free));
        bool bottom = FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM);
        Place(bar, free->x0, bottom ? free->y0 : free->y1 - t, Width(*free), t);
        float taken = std::min(t + BAR_GAP, Height(*free));
        (bottom ? free->y0 += taken : free->y1 -= taken);
    }
    return bar;
}

// The page size and range of a bar, keeping the position it had where the
// new range allows it (each message alone clamps against a half-changed
// state).
void SetBarRange(FrameId bar, float visible, float pageLength) {
    if (!bar)
        return;
    int32_t position = PositionOf(bar);
    // The length is rounded up so that a last fraction of the page stays in reach: 380.4 visible
    // of 500.2 gives a page size of 380 and a range of 0 to 501.
    CtlMsgSend77Value(bar, (uintptr_t)(int32_t)std::lround(visible));
    CtlScrollRange range = {0, (int32_t)std::ceil(pageLength)};
    CtlMsgSend79Value(bar, (uintptr_t)&range);
    CtlMsgSend78Value(bar, (uintptr_t)position);
}

// Runs in a fixed order: header height, page size, bars, ranges, placement, and MovePage last,
// because it needs the positions the bars hold after their ranges were set. Without a page nothing
// is placed and existing bars stay as they are.
void Layout(ViewRecord* rec, float width, float height) {
    FrameId view = rec->frameId;
    FrameId page = Page(view);
    if (!page)
        return;
    bool vScroll = FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    bool hScroll = FrameTestStyles(view, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM | CTL_VIEW_STYLE_SCROLL_ON_TOP);
    bool always = FrameTestStyles(view, CTL_VIEW_STYLE_BARS_ALWAYS);

    // The area still free, which the header and then each bar cut down; what remains at the end is
    // the container's rectangle.
    FrameRect free = {0, 0, std::max(width, 0.0f), std::max(height, 0.0f)};
    FrameId header = FrameGetChild(view, CTL_VIEW_CHILD_HEADER);
    // A hidden header takes no room, which is why showing or hiding it must invalidate the layout.
    bool headerShown = header && FrameIsShown(header);
    float headerHeight = 0;
    if (headerShown) {
        Coord2f maximum = {Width(free), Height(free)}, size;
        FrameMeasure(&size, header, &maximum);
        headerHeight = std::clamp(size.y, 0.0f, Height(free));
        free.y1 -= headerHeight;
    }

    // A limit of 0 means unlimited, as in the view's own FRAME_MSG_MEASURE. An axis that can
    // scroll is measured without a limit so the page reports its full length; the other axis is
    // held to the area.
    auto measurePage = [&](const FrameRect& area) {
        Coord2f maximum = {hScroll ? 0 : Width(area), vScroll ? 0 : Height(area)}, size;
        FrameMeasure(&size, page, &maximum);
        return size;
    };
    Coord2f pageSize = measurePage(free);
    FrameRect measuredIn = free;

    // The view asks itself, so that a class on the same frame can supply a look for the bars. It
    // stays null when no handler writes one.
    FrameProc skin = nullptr;
    FrameSendMsg(view, CTL_VIEW_MSG_SCROLL_SKIN, 0, (uintptr_t)&skin);

    FrameRect belowHeader = free;
    // The vertical bar is decided first and the horizontal one against the width it leaves. A page
    // of 300 by 500 in 310 by 400 needs the vertical bar; if that takes 20, 290 are left and the
    // horizontal bar is needed too.
    bool needV = vScroll && (always || pageSize.y > Height(free) + FIT_TOLERANCE);
    // When not needed yet, an existing vertical bar is left alone, because the second test below
    // may still want it. Dropping it here would lose its position.
    FrameId vBar = needV ? LayoutBar(rec, CTL_VIEW_CHILD_VSCROLL, true, skin, &free) : 0;
    FrameId hBar = LayoutBar(rec, CTL_VIEW_CHILD_HSCROLL,
                             hScroll && (always || pageSize.x > Width(free) + FIT_TOLERANCE), skin, &free);
    if (!needV) {
        // The horizontal bar's room can leave a page that fitted too high:
        // its bottom would be out of reach without a vertical bar. (A bar
        // made here is kept by the next layout, which decides the same.)
        if (vScroll && hBar && measurePage(free).y > Height(free) + FIT_TOLERANCE) {
            // Starts again from the area before any bar, or the horizontal bar's room would be
            // taken twice. For example, a page of 600 by 390 in 400 by 400 first gets only a
            // horizontal bar; with 380 of height left it needs both.
            free = belowHeader;
            vBar = LayoutBar(rec, CTL_VIEW_CHILD_VSCROLL, true, skin, &free);
            hBar = LayoutBar(rec, CTL_VIEW_CHILD_HSCROLL, true, skin, &free);
        } else {
            LayoutBar(rec, CTL_VIEW_CHILD_VSCROLL, false, skin, &free);
        }
    }

    // Placed after the bars, because the header is only as wide as the area they leave to the
    // page.
    if (headerShown)
        Place(header, free.x0, free.y1, Width(free), headerHeight);

    // A page whose text wraps can change its height with its width, so the first size holds only
    // if the bars took nothing.
    if (Width(free) != Width(measuredIn) || Height(free) != Height(measuredIn))
        pageSize = measurePage(free);

    SetBarRange(vBar, Height(free), pageSize.y);
    SetBarRange(hBar, Width(free), pageSize.x);

    Place(Container(view), free.x0, free.y0, Width(free), Height(free));
    // The style matters only while the page is narrower than the area; a wider page starts at the
    // left edge so that scrolling can reach all of it.
    float x = FrameTestStyles(view, CTL_VIEW_STYLE_PAGE_RIGHT) && pageSize.x < Width(free)
                  ? Width(free) - pageSize.x
                  : 0;
    // Normally the page's top meets the area's top. A page 500 high in 380 gets y = -120, and
    // scrolling down by 120 lifts its bottom edge to 0. A shorter page with the style sits at the
    // bottom instead.
    float y = FrameTestStyles(view, CTL_VIEW_STYLE_PAGE_BOTTOM) && pageSize.y < Height(free)
                  ? 0
                  : Height(free) - pageSize.y;
    Place(page, x, y, pageSize.x, pageSize.y);
    MovePage(view);

    // The view takes the wheel only while a bar is visible; bars hidden through barsShown do not
    // count.
    bool barShown = (vBar && FrameIsShown(vBar)) || (hBar && FrameIsShown(hBar));
    FrameSetMouseFlags(view, barShown ? FRAME_MOUSE_WHEEL : 0, barShown ? 0 : FRAME_MOUSE_WHEEL);

    if (pageSize.x != rec->pageSize.x || pageSize.y != rec->pageSize.y) {
        // Stored before the notification, so that a layout caused by the receiver does not report
        // the same size again.
        rec->pageSize = pageSize;
        CtlViewPageSized sized = {pageSize.x, pageSize.y, ScrollOf(hBar), ScrollOf(vBar)};
        FrameNotify(view, CTL_VIEW_NOTIFY_PAGE_SIZED, 0, (uintptr_t)&sized);
    }
}

// With a step of 32, a page of 100 moves 68 and a page of 20 moves 20. The subtraction is done in
// 64 bits because the step is not range-checked when it is set.
int64_t PageAmount(const ViewRecord* rec, int32_t page) {
    return page > rec->step ? (int64_t)page - rec->step : page;
}

void OnBarNotice(const ViewRecord* rec, FrameId bar, const FrameNotifyRec* n) {
    int32_t page = 0;
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_PAGE, 0, (uintptr_t)&page);
    int64_t amount;
    switch (n->notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_FORWARD: amount = rec->step; break;
        case CTL_SCROLL_NOTIFY_LINE_BACK: amount = -(int64_t)rec->step; break;
        // A page keeps one step of the old page in sight, unless it is no
        // longer than a step: then it moves a whole page, never backwards.
        case CTL_SCROLL_NOTIFY_PAGE_FORWARD: amount = PageAmount(rec, page); break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK: amount = -PageAmount(rec, page); break;
        case CTL_SCROLL_NOTIFY_POSITION:
            // The bar must hold the new position first, since MovePage reads it from there.
            CtlMsgSend78Value(bar, (uintptr_t)(int32_t)n->notifyData);
            MovePage(rec->frameId);
            return;
        default: return;
    }
    // The 64-bit amount is brought back into range before the cast, which could otherwise turn a
    // large move into one the other way.
    amount = std::clamp<int64_t>(amount, INT32_MIN, INT32_MAX);
    // MovePage is not called on this path. The container follows when the bar reports
    // CTL_SCROLL_NOTIFY_POSITION.
    CtlMsgSend75Value(bar, (uintptr_t)(int32_t)amount);
}

// An axis without a bar is skipped. The ranges date from the last layout, so after a page change a
// layout must have run before the rectangle is converted rightly.
void EnsureVisible(FrameId view, const FrameRect* rect) {
    if (FrameId h = FrameGetChild(view, CTL_VIEW_CHILD_HSCROLL)) {
        CtlScrollRange keep = {(int32_t)std::floor(rect->x0), (int32_t)std::ceil(rect->x1)};
        CtlMsgSend76Value(h, (uintptr_t)&keep);
    }
    if (FrameId v = FrameGetChild(view, CTL_VIEW_CHILD_VSCROLL)) {
        CtlScrollRange range = {0, 0};
        FrameSendMsg(v, CTL_SCROLL_MSG_GET_RANGE, 0, (uintptr_t)&range);
        // Turns heights measured from the page's bottom into positions counted from its top,
        // rounding outwards. In a page 500 high, y from 380 to 400 becomes 100 to 120.
        CtlScrollRange keep = {range.max - (int32_t)std::ceil(rect->y1), range.max - (int32_t)std::floor(rect->y0)};
        CtlMsgSend76Value(v, (uintptr_t)&keep);
    }
}

}  // namespace

int32_t CtlViewProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Answered before the record is looked at, because it concerns the class and not one frame.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    auto* rec = static_cast<ViewRecord*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        // The two sides of an axis exclude each other, because each axis has one child code and so
        // one bar.
        ASSERTMSG(!(FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_LEFT) &&
                    FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_RIGHT)),
                  "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_LEFT) && "
                  "FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_RIGHT))");
        ASSERTMSG(!(FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) &&
                    FrameTestStyles(id, CTL_VIEW_STYLE_SCROLL_ON_TOP)),
                  "!(FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_BOTTOM) && "
                  "FrameTestStyles(m_frame, CTL_VIEW_STYLE_SCROLL_ON_TOP))");
        rec = new ViewRecord;
        *hdr->param = rec;
        rec->frameId = id;
        // The container has to exist before CreatePage, which looks it up as the parent of the
        // page.
        FrameId container = FrameCreate(id, 0x300, CTL_VIEW_CHILD_CONTAINER, ContainerProc, nullptr, nullptr);
        FrameSetMouseFlags(container, 0, 0xFFFFFFFF);
        Coord2f origin = {0, 0};
        FrameSetPixelPos(container, &origin);
        // first points to the create parameter, which is itself a pointer. Null makes an empty
        // view that can get its page later through CTL_VIEW_MSG_SET_PAGE.
        const auto* page = first ? *reinterpret_cast<const CtlViewPage* const*>(first) : nullptr;
        if (page)
            CreatePage(id, page);
        return FrameDefProc(hdr, first, second);
    }
    if (!rec)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The slot is cleared as well, so that a later message finds no record and goes
            // straight to FrameDefProc.
            delete rec;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_FOCUS:
            // The page takes the focus itself, so that its keys and its
            // focus look follow; message 31 reaches it from the key part.
            if (first) {
                FrameId page = Page(id);
                if (page)
                    FrameSetFocus(page);
            }
            break;
        case FRAME_MSG_MOUSE_WHEEL: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            // The wheel drives the vertical bar and turns to the horizontal one only when there is
            // no vertical bar. Only the sign of the turn counts: each message moves one step.
            FrameId bar = FrameGetChild(id, CTL_VIEW_CHILD_VSCROLL);
            if (!bar)
                bar = FrameGetChild(id, CTL_VIEW_CHILD_HSCROLL);
            if (bar)
                CtlMsgSend75Value(bar, (uintptr_t)((int32_t)mouse->button > 0 ? -rec->step : rec->step));
            break;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Sorted by sender: bars are handled here, while the container's message is the page's
            // own, already repeated by ContainerProc.
            FrameId from = n->frameId;
            if (from == FrameGetChild(id, CTL_VIEW_CHILD_VSCROLL) || from == FrameGetChild(id, CTL_VIEW_CHILD_HSCROLL))
                OnBarNotice(rec, from, n);
            else if (from == Container(id) && n->notifyId >= FRAME_NOTIFY_EX)
                FrameNotify(id, n->notifyId, n->notifyData, n->notifyParam);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            Layout(rec, m->width, m->height);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            FrameId page = Page(id);
            // An empty view measures as 0 by 0. Otherwise the page's size counts, cut to each
            // limit above 0; the header and bars add nothing.
            Coord2f size = {0, 0};
            if (page) {
                Coord2f maximum = {m->width, m->height};
                FrameMeasure(&size, page, &maximum);
                if (m->width > 0)
                    size.x = std::min(size.x, m->width);
                if (m->height > 0)
                    size.y = std::min(size.y, m->height);
            }
            *m->size = size;
            break;
        }
        case CTL_VIEW_MSG_SHOW_HEADER: {
            FrameId header = FrameGetChild(id, CTL_VIEW_CHILD_HEADER);
            ASSERTMSG(header, "headerId");
            FrameShow(header, first ? 1 : 0);
            FrameInvalidateLayout(id);
            break;
        }
        case CTL_VIEW_MSG_SET_VSCROLL_POS: SetBarPosition(id, CTL_VIEW_CHILD_VSCROLL, (int32_t)first); break;
        case CTL_VIEW_MSG_SET_HSCROLL_POS: SetBarPosition(id, CTL_VIEW_CHILD_HSCROLL, (int32_t)first); break;
        case CTL_VIEW_MSG_SET_PAGE: {
            const auto* page = reinterpret_cast<const CtlViewPage*>(first);
            ASSERTMSG(page, "page");
            CreatePage(id, page);
            FrameInvalidateLayout(id);
            break;
        }
        // Needs no layout, because the step is read afresh at each bar notice and wheel turn.
        case CTL_VIEW_MSG_SET_STEP: rec->step = (int32_t)first; break;
        case CTL_VIEW_MSG_SET_HEADER: {
            const auto* page = reinterpret_cast<const CtlViewPage*>(first);
            ASSERTMSG(page, "header");
            // The old header goes first, since both would have the same child code.
            if (FrameId old = FrameGetChild(id, CTL_VIEW_CHILD_HEADER))
                FrameDestroy(old);
            FrameCreate(id, page->styles | 0x300, CTL_VIEW_CHILD_HEADER, page->proc, page->param, nullptr);
            FrameInvalidateLayout(id);
            break;
        }
        case CTL_VIEW_MSG_ENSURE_VISIBLE: {
            const auto* rect = reinterpret_cast<const FrameRect*>(first);
            // An empty rectangle is allowed; a reversed one is not.
            ASSERTMSG(rect && rect->x1 >= rect->x0 && rect->y1 >= rect->y0, "MathRectIsValid(data)");
            EnsureVisible(id, rect);
            break;
        }
        case CTL_VIEW_MSG_SHOW_BARS:
            rec->barsShown = first ? 1 : 0;
            FrameInvalidateLayout(id);
            break;
        case CTL_VIEW_MSG_GET_VSCROLL:
        case CTL_VIEW_MSG_GET_HSCROLL: {
            auto* out = reinterpret_cast<CtlViewScroll*>(second);
            ASSERTMSG(out, "scrollData");
            *out = ScrollOf(FrameGetChild(
                id, hdr->msgId == CTL_VIEW_MSG_GET_VSCROLL ? CTL_VIEW_CHILD_VSCROLL : CTL_VIEW_CHILD_HSCROLL));
            break;
        }
        case CTL_VIEW_MSG_GET_PAGE: {
            FrameId page = Page(id);
            // Asking an empty view for its page breaks the contract. Internal code uses Page and
            // tests for 0 instead.
            ASSERTMSG(page, "pageId");
            *reinterpret_cast<FrameId*>(second) = page;
            break;
        }
        // Listed so that the view's question about a skin does not fall into the default case and
        // reach the page.
        case CTL_VIEW_MSG_SCROLL_SKIN: break;
        case CTL_VIEW_MSG_GET_HEADER: {
            FrameId header = FrameGetChild(id, CTL_VIEW_CHILD_HEADER);
            ASSERTMSG(header, "headerId");
            *reinterpret_cast<FrameId*>(second) = header;
            break;
        }
        default:
            if (hdr->msgId >= FRAME_MSG_EX) {
                FrameId page = Page(id);
                // The page's answer is the result, or 0 without a page; what FrameDefProc returns
                // is dropped. A view used as the page of another view does not get the CTL_VIEW
                // messages sent to the outer one, because the cases above take them.
                int32_t result = page ? FrameSendMsg(page, hdr->msgId, first, second) : 0;
                FrameDefProc(hdr, first, second);
                return result;
            }
            break;
    }
    return FrameDefProc(hdr, first, second);
}

void CtlViewShowHeader(FrameId frameId, int show) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SHOW_HEADER, (uintptr_t)show, 0);
}
void CtlViewSetVertScrollPos(FrameId frameId, int32_t position) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_VSCROLL_POS, (uintptr_t)position, 0);
}
void CtlViewSetHorzScrollPos(FrameId frameId, int32_t position) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_HSCROLL_POS, (uintptr_t)position, 0);
}
// The description lives on this stack frame. That is enough because CreatePage uses it while the
// message is being handled, but what param points to is passed on to the page as it is.
void CtlViewSetPage(FrameId frameId, uint32_t styles, FrameProc proc, void* param) {
    CtlViewPage page = {styles, proc, param};
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_PAGE, (uintptr_t)&page, 0);
}
void CtlViewSetHeader(FrameId frameId, uint32_t styles, FrameProc proc, void* param) {
    CtlViewPage page = {styles, proc, param};
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_HEADER, (uintptr_t)&page, 0);
}
void CtlViewSetScrollStep(FrameId frameId, int32_t step) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SET_STEP, (uintptr_t)step, 0);
}
void CtlViewEnsureVisible(FrameId frameId, const FrameRect* rect) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_ENSURE_VISIBLE, (uintptr_t)rect, 0);
}
void CtlViewShowScrollBars(FrameId frameId, int show) {
    FrameSendMsg(frameId, CTL_VIEW_MSG_SHOW_BARS, (uintptr_t)show, 0);
}
// Zeros when no vertical bar exists, so a page that fits looks like one with an empty range.
CtlViewScroll CtlViewGetVertScroll(FrameId frameId) {
    CtlViewScroll s = {};
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_VSCROLL, 0, (uintptr_t)&s);
    return s;
}
CtlViewScroll CtlViewGetHorzScroll(FrameId frameId) {
    CtlViewScroll s = {};
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_HSCROLL, 0, (uintptr_t)&s);
    return s;
}
FrameId CtlViewGetPage(FrameId frameId) {
    FrameId page = 0;
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_PAGE, 0, (uintptr_t)&page);
    return page;
}
FrameId CtlViewGetHeader(FrameId frameId) {
    FrameId header = 0;
    FrameSendMsg(frameId, CTL_VIEW_MSG_GET_HEADER, 0, (uintptr_t)&header);
    return header;
}
