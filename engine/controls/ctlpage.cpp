/*
 * Runs a tabbed control and a frame showing one model, both as message procedures that fall back
 * on FrameDefProc. The tabbed control keeps no page list: pages and tabs are child frames, read
 * back from the frame tree whenever needed, and its own state is just the current page code.
 * Adding, showing and clicking all meet in ShowPage, which swaps the visible page and invalidates
 * the layout. Layout and measuring then ask for sizes through the metrics message. The CtlPage
 * functions wrap the messages and preset their results, so an unanswered call gives a defined
 * value.
 */
#include "engine/controls/ctlpage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"

namespace {

struct PageRecord {
    // -1 means no page is current yet; it cannot clash with a page, whose code is 0 or more.
    int32_t current = -1;
};

int32_t TabCode(int32_t pageCode) {
    // Bitwise not, unlike negation, gives page 0 a distinct tab: 0 maps to -1 and 2 to -3. It is
    // its own inverse, so applying it to a tab code gives the page code back.
    return ~pageCode;
}

// Pages in child order.
std::vector<FrameId> Pages(FrameId id) {
    // Tabs are siblings of the pages and are told apart by their negative codes. Sorting by code
    // makes the order independent of the order in which pages were added.
    std::vector<FrameId> out;
    for (FrameId c = FrameGetRelative(id, FRAME_RELATION_CHILD_FIRST, 0); c;
         c = FrameGetRelative(id, FRAME_RELATION_CHILD_NEXT, c))
        if (!IsBtnCode(FrameGetCode(c)))
            out.push_back(c);
    std::sort(out.begin(), out.end(), [](FrameId a, FrameId b) { return FrameGetCode(a) < FrameGetCode(b); });
    return out;
}

bool TabsHidden(FrameId id) {
    return FrameTestStyles(id, CTL_PAGE_STYLE_HIDE_SINGLE_TAB) && Pages(id).size() < 2;
}

CtlPageMetrics Metrics(FrameId id) {
    CtlPageMetrics m = {};
    // Asked by message so that a class above can supply its own looks and sizes. The struct starts
    // zeroed, and CtlPageProc holds the default answer.
    FrameSendMsg(id, CTL_PAGE_MSG_METRICS, TabsHidden(id) ? 1 : 0, (uintptr_t)&m);
    return m;
}

// Shown tabs in page order.
std::vector<FrameId> ShownTabs(FrameId id) {
    std::vector<FrameId> out;
    if (TabsHidden(id))
        return out;
    for (FrameId page : Pages(id)) {
        // A tab that is itself hidden takes no room: it is left out both of the placing and of the
        // row estimate in Measure.
        FrameId tab = FrameGetChild(id, TabCode(FrameGetCode(page)));
        if (tab && FrameIsShown(tab))
            out.push_back(tab);
    }
    return out;
}

// The class entry kept free for the look, filled now or later.
void SetLook(FrameId frame, FrameProc proc) {
    // AddPage pushed an empty class entry on the frame and kept it as user data; the look goes
    // into that entry. The user data of pages and tabs is therefore taken and must not be
    // overwritten.
    FrameInsertClass(frame, FrameGetUserData(frame), proc, 0);
}

void ShowPage(FrameId id, PageRecord* rec, int32_t code, bool byUser) {
    // Choosing the current page again does nothing, so a click on its tab sends no chosen notice.
    if (code == rec->current)
        return;
    if (rec->current >= 0) {
        if (FrameId old = FrameGetChild(id, rec->current))
            FrameShow(old, 0);
        if (FrameId tab = FrameGetChild(id, TabCode(rec->current))) {
            // The tab being left gets 0 and layer -1; the new one gets 1 and layer 1 below. The
            // two halves must stay mirrored, or two tabs would be marked at once.
            CtlMsgSend71Value(tab, 0);
            FrameSetLayer(tab, -1);
        }
    }
    rec->current = code;
    FrameId page = FrameGetChild(id, code);
    if (page)
        FrameShow(page, 1);
    if (FrameId tab = FrameGetChild(id, TabCode(code))) {
        CtlMsgSend71Value(tab, 1);
        FrameSetLayer(tab, 1);
    }
    FrameInvalidateContent(id);
    FrameInvalidateLayout(id);
    // With a fit style the natural size follows the current page, so a page change can change the
    // size of the whole control.
    if (FrameTestStyles(id, CTL_PAGE_STYLE_FIT_PAGE_HEIGHT | CTL_PAGE_STYLE_FIT_PAGE_WIDTH))
        FrameUpdateLayout(id);
    if (page)
        FrameActivate(page);
    // Only a click is reported; adding a page and CTL_PAGE_MSG_SHOW pass false. The notice goes
    // last because its receiver may destroy this control, after which rec must not be touched.
    if (byUser)
        FrameNotify(id, CTL_PAGE_NOTIFY_CHOSEN, (uint32_t)code, 0);
}

FrameId AddPage(FrameId id, PageRecord* rec, const CtlPageAdd* add) {
    ASSERTMSG(!IsBtnCode(add->pageCode), "!IsBtnCode(item.code)");
    // The page starts hidden whatever styles the caller gives; ShowPage reveals it when it becomes
    // current.
    FrameId page = FrameCreate(id, add->pageStyles | FRAME_STYLE_HIDDEN, add->pageCode, add->pageProc,
                               add->pageParam, nullptr);
    FrameSetUserData(page, FramePushClass(page, nullptr, 0));
    FrameId tab = FrameCreate(id, 0x10100, TabCode(add->pageCode), CtlBtnProc, add->buttonParam, nullptr);
    FrameSetUserData(tab, FramePushClass(tab, nullptr, 0));
    FrameSetLayer(tab, -1);
    // Both children must exist before this point, since the metrics query and TabsHidden count the
    // pages. With the hiding style the first page counts as lone; the second raises the count to 2
    // and takes the branch that restyles all pages and shows the first tab again.
    CtlPageMetrics m = Metrics(id);
    bool lone = TabsHidden(id);
    // The first page added becomes current by itself, without a chosen notice.
    if (rec->current < 0) {
        ShowPage(id, rec, add->pageCode, false);
    }
    if (lone) {
        FrameShow(tab, 0);
        SetLook(page, m.pageProc);
        SetLook(tab, m.buttonProc);
    } else if (FrameTestStyles(id, CTL_PAGE_STYLE_HIDE_SINGLE_TAB)) {
        // The looks may differ now that tabs show: every page takes the new.
        for (FrameId p : Pages(id)) {
            SetLook(p, m.pageProc);
            if (FrameId t = FrameGetChild(id, TabCode(FrameGetCode(p)))) {
                SetLook(t, m.buttonProc);
                FrameShow(t, 1);
            }
        }
    } else {
        // Without the hiding style the metrics query has the same first word at every count, so
        // only the new pair needs its look.
        SetLook(page, m.pageProc);
        SetLook(tab, m.buttonProc);
    }
    FrameInvalidateContent(id);
    FrameInvalidateLayout(id);
    return page;
}

Coord2f Natural(FrameId frame) {
    Coord2f size = {0, 0};
    FrameGetNaturalSize(&size, frame);
    return size;
}

// Tab rows: the shown tabs' rectangles for a width; returns the rows' height.
float PlaceTabs(FrameId id, float width, float height, bool apply) {
    std::vector<FrameId> tabs = ShownTabs(id);
    if (tabs.empty())
        return 0;
    CtlPageMetrics m = Metrics(id);
    bool wrap = FrameTestStyles(id, CTL_PAGE_STYLE_WRAP_TABS);
    std::vector<float> natural;
    for (FrameId t : tabs)
        natural.push_back(Natural(t).x);
    // On a single row the widest tabs are cut first. The cap steps down through the natural widths
    // until the row fits or the even share is reached. With room 300, no spacing and tabs of 200,
    // 150 and 40, it goes 200, 150, 100, and the tabs end at 100, 100 and 40.
    float cap = std::numeric_limits<float>::infinity();
    if (!wrap) {
        float room = std::max(width - m.leftInset, 0.0f);
        for (;;) {
            float sum = 0;
            for (float w : natural)
                sum += std::min(w, cap) + m.spacing;
            if (sum <= room)
                break;
            float even = room / (float)natural.size();
            float below = 0;
            for (float w : natural)
                if (w < cap)
                    below = std::max(below, w);
            float next = std::max(even, below < cap && below > even ? below : even);
            // The cap has to fall in every round; this ends the loop even where spacing keeps the
            // sum above the room.
            if (!(next < cap))
                break;  // nothing narrower is left to try
            cap = next;
        }
    }
    // Rows are stacked from y = height towards 0, because the pages take the space that starts at
    // y = 0.
    float x = m.leftInset, rowTop = height;
    int rows = 1;
    for (size_t i = 0; i < tabs.size(); ++i) {
        // The minimum is applied after the cap and wins over it.
        float w = std::max(m.minTabWidth, std::min(natural[i], cap));
        // The first test keeps a tab wider than the control from leaving an empty row before it.
        // With width 100, spacing 1 and two tabs of 60, the second would end at 121 and so starts
        // row two.
        if (wrap && x > m.leftInset && x + w > width) {
            x = m.leftInset;
            rowTop -= m.tabHeight;
            ++rows;
        }
        if (apply) {
            Coord2f at = {x, rowTop - m.tabHeight}, size = {w, m.tabHeight};
            FrameSetPosition(tabs[i], &at, &size);
        }
        x += w + m.spacing;
    }
    return (float)rows * m.tabHeight;
}

void Layout(FrameId id, float width, float height) {
    float tabs = PlaceTabs(id, width, height, true);
    float gap = tabs > 0 ? Metrics(id).gap : 0;
    // Hidden pages get the same rectangle as the current one. A height of 100 with one row of 20
    // and a gap of 4 leaves 76; a control too low for its tabs gives the pages height 0, not a
    // negative one.
    Coord2f at = {0, 0}, size = {width, tabs > 0 ? std::max(height - tabs - gap, 0.0f) : height};
    for (FrameId page : Pages(id))
        FrameSetPosition(page, &at, &size);
    if (FrameTestStyles(id, CTL_PAGE_STYLE_WRAP_TABS))
        FrameUpdateLayout(id);
}

Coord2f Measure(FrameId id, const PageRecord* rec, float width) {
    Coord2f size = {0, 0};
    // By default the size covers the largest page on each axis, so switching pages does not change
    // it. A fit style swaps that axis for the current page's size.
    for (FrameId page : Pages(id)) {
        Coord2f s = Natural(page);
        size.x = std::max(size.x, s.x);
        size.y = std::max(size.y, s.y);
    }
    if (FrameId current = rec->current >= 0 ? FrameGetChild(id, rec->current) : 0) {
        Coord2f s = Natural(current);
        if (FrameTestStyles(id, CTL_PAGE_STYLE_FIT_PAGE_HEIGHT))
            size.y = s.y;
        if (FrameTestStyles(id, CTL_PAGE_STYLE_FIT_PAGE_WIDTH))
            size.x = s.x;
    }
    std::vector<FrameId> tabs = ShownTabs(id);
    if (!tabs.empty()) {
        CtlPageMetrics m = Metrics(id);
        float rows = 1;
        if (FrameTestStyles(id, CTL_PAGE_STYLE_WRAP_TABS)) {
            float total = m.leftInset;
            for (FrameId t : tabs)
                total += std::max(m.minTabWidth, Natural(t).x) + m.spacing;
            // Without a usable width the widest page stands in, held to at least 1 so that the
            // division below is defined.
            float room = width > 0 ? width : std::max(size.x, 1.0f);
            // Rows are estimated from the total length instead of placing each tab: 250 units in a
            // room of 100 count as 3 rows.
            rows = std::max(1.0f, std::ceil(total / room));
        }
        size.y += rows * m.tabHeight + m.gap;
    }
    return size;
}

FrameId Tab(FrameId id, int32_t pageCode) {
    ASSERTMSG(!IsBtnCode(pageCode), "!IsBtnCode(code)");
    return FrameGetChild(id, TabCode(pageCode));
}

}  // namespace

int32_t CtlPageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    auto* rec = static_cast<PageRecord*>(*hdr->param);
    // The record is made here, so this case must come before the null test that sends every other
    // message without a record to FrameDefProc.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        *hdr->param = new PageRecord;
        return FrameDefProc(hdr, first, second);
    }
    if (!rec)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete rec;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            Layout(id, m->width, m->height);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            *m->size = Measure(id, rec, m->width);
            break;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Notices numbered below FRAME_NOTIFY_EX are left to FrameDefProc.
            if (n->notifyId < FRAME_NOTIFY_EX)
                break;
            if (IsBtnCode(n->controlId)) {
                if (n->notifyId == CTL_BTN_NOTIFY_CLICKED) {
                    ShowPage(id, rec, ~n->controlId, true);
                    // The receiver of the notice may have destroyed this frame and its record, so
                    // the check must come before any further use, including the FrameDefProc call
                    // at the end.
                    if (!FrameIsValid(id))
                        return 0;
                }
            } else {
                // A page's own notice is repacked with the page code, so the owner hears one
                // notice kind for all pages. The struct lives on this stack; a receiver must copy
                // what it wants to keep.
                CtlPageNotice notice = {n->controlId, n->notifyId, n->notifyData, n->notifyParam};
                FrameNotify(id, CTL_PAGE_NOTIFY_PAGE, (uint32_t)n->controlId, (uintptr_t)&notice);
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case CTL_PAGE_MSG_ADD: {
            FrameId page = AddPage(id, rec, reinterpret_cast<const CtlPageAdd*>(first));
            if (second)
                *reinterpret_cast<FrameId*>(second) = page;
            break;
        }
        case CTL_PAGE_MSG_DISABLE:
        case CTL_PAGE_MSG_ENABLE:
            // Only the tab is switched on or off. The page can still be shown by message, since
            // ShowPage does not look at the tab's state.
            if (FrameId tab = Tab(id, (int32_t)first))
                FrameEnable(tab, hdr->msgId == CTL_PAGE_MSG_ENABLE);
            break;
        case CTL_PAGE_MSG_GET_CURRENT: *reinterpret_cast<int32_t*>(second) = rec->current; break;
        case CTL_PAGE_MSG_GET_FRAME: {
            int32_t code = (int32_t)first;
            ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(pageCode)");
            FrameId page = FrameGetChild(id, code);
            ASSERTMSG(second, "itemFrame");
            *reinterpret_cast<FrameId*>(second) = page;
            break;
        }
        case CTL_PAGE_MSG_GET_CODE: {
            int32_t code = (int32_t)first;
            // This query takes a tab code, unlike its neighbours. It is plain arithmetic, -4
            // giving 3, and does not check that such a tab exists.
            ASSERTMSG(IsBtnCode(code), "IsBtnCode(btnCode)");
            ASSERTMSG(second, "pageCode");
            *reinterpret_cast<int32_t*>(second) = ~code;
            break;
        }
        case CTL_PAGE_MSG_IS_ENABLED: {
            FrameId tab = Tab(id, (int32_t)first);
            ASSERTMSG(tab, "btnFrame");
            ASSERTMSG(second, "isEnabled");
            *reinterpret_cast<uintptr_t*>(second) = tab && FrameIsEnabled(tab);
            break;
        }
        case CTL_PAGE_MSG_SHOW: {
            int32_t code = (int32_t)first;
            ASSERTMSG(!IsBtnCode(code), "!IsBtnCode(code)");
            ShowPage(id, rec, code, false);
            break;
        }
        // The defaults are no look procedures, a spacing of 1 and a tab height of 20, with inset,
        // gap and minimum width at 0.
        case CTL_PAGE_MSG_METRICS: {
            // Answered here, not passed on.
            auto* m = reinterpret_cast<CtlPageMetrics*>(second);
            *m = {nullptr, nullptr, 0, 1, 0, 20, 0};
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

FrameId CtlPageAddPage(FrameId frameId, const CtlPageAdd* add) {
    FrameId page = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_ADD, (uintptr_t)add, (uintptr_t)&page);
    return page;
}

int32_t CtlPageGetCurrent(FrameId frameId) {
    // -1 comes back both when no page is current and when no class answers.
    int32_t code = -1;
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_CURRENT, 0, (uintptr_t)&code);
    return code;
}

FrameId CtlPageGetPageFrame(FrameId frameId, int32_t pageCode) {
    FrameId page = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_FRAME, (uintptr_t)pageCode, (uintptr_t)&page);
    return page;
}

int32_t CtlPageGetPageCode(FrameId frameId, int32_t btnCode) {
    int32_t code = -1;
    // The negative code is widened to a full word here, and the int32_t cast in CtlPageProc
    // restores it.
    FrameSendMsg(frameId, CTL_PAGE_MSG_GET_CODE, (uintptr_t)btnCode, (uintptr_t)&code);
    return code;
}

int CtlPageIsPageEnabled(FrameId frameId, int32_t pageCode) {
    uintptr_t enabled = 0;
    FrameSendMsg(frameId, CTL_PAGE_MSG_IS_ENABLED, (uintptr_t)pageCode, (uintptr_t)&enabled);
    return enabled != 0;
}

void CtlPageShowPage(FrameId frameId, int32_t pageCode) {
    FrameSendMsg(frameId, CTL_PAGE_MSG_SHOW, (uintptr_t)pageCode, 0);
}

int32_t CtlDragModelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    // The class slot itself holds the handle, with no record behind it, so assigning to model
    // writes straight into the slot.
    auto& model = *reinterpret_cast<HGrModel*>(hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The first word points at the create parameter, which points at a handle. Null at any
            // of these levels means a frame without a model.
            const auto* given = first ? *reinterpret_cast<const HGrModel* const*>(first) : nullptr;
            // The frame owns a duplicate and closes it on destroy or replacement; the caller keeps
            // its own handle.
            model = given && *given ? static_cast<HGrModel>(HandleDuplicate(*given)) : nullptr;
            FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
            break;
        }
        case FRAME_MSG_DESTROY:
            HandleCloseSafe(model);
            model = nullptr;
            break;
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            // 0x20 is the bit of layer 5; a paint that does not ask for that layer leaves the
            // models alone.
            if ((paint->layers & 0x20) && model)
                FrameSetContentModels(id, 1, &model, 4);
            break;
        }
        case CTL_DRAG_MODEL_MSG_SET: {
            const auto* given = reinterpret_cast<const HGrModel*>(first);
            // The held handle is closed before the given one is duplicated, so the caller must
            // pass a handle of its own.
            HandleCloseSafe(model);
            model = given && *given ? static_cast<HGrModel>(HandleDuplicate(*given)) : nullptr;
            FrameInvalidateContent(id);
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
