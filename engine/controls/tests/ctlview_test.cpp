/*
 * Checks a scrolling view: when its bars appear, how far it scrolls, where it puts page and
 * header, and how messages, focus and the wheel pass through it. The view's page is a scripted
 * frame whose measured size comes from s_answers, so a test changes the page's size by changing
 * that entry and laying out again. The fixture's owner records the notifications the view lets
 * through. Changes to geometry show after Run, while scrolling asked for by a bar or the wheel is
 * read after FrameTime has passed some time. Rectangles have y pointing up, so the top of a 100
 * high view is at y 100.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"

namespace {

// The size record is copied out of the notification, so it can be checked after the call has
// returned; for other notices it stays zeroed.
struct ViewNotice {
    uint32_t id, data;
    CtlViewPageSized sized;
};
std::vector<ViewNotice> s_viewNotices;

int32_t ViewOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    // Ids below 6 are left out, so the tests can compare exact counts of the notices that matter
    // here.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6) {
        ViewNotice v = {n->notifyId, n->notifyData, {}};
        if (n->notifyId == CTL_VIEW_NOTIFY_PAGE_SIZED)
            v.sized = *reinterpret_cast<const CtlViewPageSized*>(n->notifyParam);
        s_viewNotices.push_back(v);
    }
    return FrameDefProc(hdr, first, second);
}

class CtlViewTest : public FrameScriptTest {
protected:
    FrameId owner = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        owner = FrameCreate(0, 0, 5, ViewOwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {1024, 768};
        FrameSetPosition(owner, &at, &size);
        s_viewNotices.clear();
    }
    // A 200 x 100 view at (10, 10) with a scripted page of the given size.
    FrameId View(uint32_t styles, Coord2f pageSize, Coord2f viewSize = {200, 100}) {
        CtlViewPage page = {0, ScriptProc, nullptr};
        FrameId id = FrameCreate(owner, styles, 1, CtlViewProc, &page, nullptr);
        // The page exists as soon as the view is created, so its size can be set before the first
        // layout asks for it.
        s_answers[CtlViewGetPage(id)].measure = pageSize;
        Coord2f at = {10, 10};
        FrameSetPosition(id, &at, &viewSize);
        Run();
        return id;
    }
    static void Run() {
        FrameLayoutRun();
        FrameContentUpdate(0);
    }
    static void Resize(FrameId view, Coord2f pageSize, Coord2f viewSize) {
        s_answers[CtlViewGetPage(view)].measure = pageSize;
        Coord2f at = {10, 10};
        FrameSetPosition(view, &at, &viewSize);
        // Changing s_answers tells the frames nothing, and the view's own size may be the same as
        // before, so the layout has to be invalidated by hand.
        FrameInvalidateLayout(view);
        Run();
    }
    // Gives 0 when the view has no such bar, which the tests use as the sign of its absence.
    static FrameId Bar(FrameId view, int32_t code) { return FrameGetChild(view, code); }
    // Client rectangles relative to the view's client origin.
    static FrameRect In(FrameId view, FrameId id) {
        // Subtracting the view's client origin takes out its place at (10, 10), so expected
        // rectangles can be written from (0, 0).
        FrameRect v = Client(view), r = Window(id);
        return {r.x0 - v.x0, r.y0 - v.y0, r.x1 - v.x0, r.y1 - v.y0};
    }
    static void FrameTime(float seconds) {
        FrameUpdateMsg m = {seconds, seconds};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&m, 0);
        Run();
    }
};

TEST_F(CtlViewTest, BarsComeAndGoWithTheirGaps) {
    constexpr uint32_t RIGHT = CTL_VIEW_STYLE_SCROLL_ON_RIGHT, LEFT = CTL_VIEW_STYLE_SCROLL_ON_LEFT,
                       BOTTOM = CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, TOP = CTL_VIEW_STYLE_SCROLL_ON_TOP,
                       ALWAYS = CTL_VIEW_STYLE_BARS_ALWAYS;
    // A bar costs 16 of the page area, its 12 and a gap of 4: 200 - 16 leaves 184 across, 100 - 16
    // leaves 84 in height. With both directions allowed, one bar can bring on the other: a page of
    // 190 fits in 200 but not in the 184 beside a vertical bar, and one of 95 fits in 100 but not
    // in 84.
    struct ViewCase {
        uint32_t styles;
        Coord2f page;
        bool vBar, hBar;
        FrameRect container;  // in the view
    } cases[] = {
        {RIGHT, {150, 100}, false, false, {0, 0, 200, 100}},
        {RIGHT, {150, 100.1f}, false, false, {0, 0, 200, 100}},  // within the tolerance
        {RIGHT, {150, 101}, true, false, {0, 0, 184, 100}},      // 12 wide + 4
        {LEFT, {150, 101}, true, false, {16, 0, 200, 100}},
        {RIGHT | ALWAYS, {150, 50}, true, false, {0, 0, 184, 100}},
        {RIGHT, {500, 50}, false, false, {0, 0, 200, 100}},  // no horizontal scrolling
        {BOTTOM, {201, 50}, false, true, {0, 16, 200, 100}},
        {TOP, {201, 50}, false, true, {0, 0, 200, 84}},
        {RIGHT | BOTTOM, {300, 300}, true, true, {0, 16, 184, 100}},
        // The vertical bar's room makes a page of 190 too wide as well.
        {RIGHT | BOTTOM, {190, 300}, true, true, {0, 16, 184, 100}},
        // And the horizontal bar's room makes a page of 95 too high.
        {RIGHT | BOTTOM, {300, 95}, true, true, {0, 16, 184, 100}},
        {RIGHT | TOP, {300, 95}, true, true, {0, 0, 184, 84}},
    };
    for (const ViewCase& c : cases) {
        FrameId view = View(c.styles, c.page);
        std::string what = "styles " + std::to_string(c.styles) + " page " + std::to_string(c.page.x) + "x" +
                           std::to_string(c.page.y);
        EXPECT_EQ(Bar(view, CTL_VIEW_CHILD_VSCROLL) != 0, c.vBar) << what;
        EXPECT_EQ(Bar(view, CTL_VIEW_CHILD_HSCROLL) != 0, c.hBar) << what;
        ExpectRect(c.container, In(view, FrameGetChild(view, CTL_VIEW_CHILD_CONTAINER)), what);
        // The view takes the wheel exactly when it has a bar to scroll.
        EXPECT_EQ((FrameGetMouseFlags(view) & FRAME_MOUSE_WHEEL) != 0, c.vBar || c.hBar) << what;
        if (FrameId v = Bar(view, CTL_VIEW_CHILD_VSCROLL)) {
            FrameRect r = In(view, v);
            EXPECT_FLOAT_EQ(r.x1 - r.x0, 12) << what;
            EXPECT_FLOAT_EQ(r.y1 - r.y0, 100) << what << ": the bar fills the height, the corner too";
            // A bar on the left starts at x 0; one on the right ends at x 200.
            EXPECT_FLOAT_EQ(c.styles & LEFT ? r.x0 : r.x1, c.styles & LEFT ? 0 : 200) << what;
        }
        FrameDestroy(view);
    }

    // A page that shrinks back makes its bar go; the wheel flag goes with it.
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {150, 300});
    ASSERT_TRUE(Bar(view, CTL_VIEW_CHILD_VSCROLL));
    Resize(view, {150, 80}, {200, 100});
    EXPECT_FALSE(Bar(view, CTL_VIEW_CHILD_VSCROLL));
    EXPECT_FALSE(FrameGetMouseFlags(view) & FRAME_MOUSE_WHEEL);
    ExpectRect({0, 0, 200, 100}, In(view, FrameGetChild(view, CTL_VIEW_CHILD_CONTAINER)), "container");
}

TEST_F(CtlViewTest, ScrollingMovesTheContentUnderAFixedPage) {
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {150, 300});
    FrameId page = CtlViewGetPage(view);
    FrameId container = FrameGetChild(view, CTL_VIEW_CHILD_CONTAINER);
    CtlViewScroll s = CtlViewGetVertScroll(view);
    EXPECT_EQ(s.pageSize, 100);
    EXPECT_EQ(s.min, 0);
    // max is the page's full height, not the last position that can be reached.
    EXPECT_EQ(s.max, 300);
    EXPECT_EQ(s.position, 0);
    // The page's top at the container's top.
    EXPECT_FLOAT_EQ(Window(page).y1, Window(container).y1);
    // The page keeps its measured height of 300 and hangs below the container's bottom edge.
    EXPECT_FLOAT_EQ(Window(page).y0, Window(container).y1 - 300);

    CtlViewSetVertScrollPos(view, 50);
    Run();
    EXPECT_EQ(CtlViewGetVertScroll(view).position, 50);
    EXPECT_FLOAT_EQ(Window(page).y1, Window(container).y1 + 50) << "the content moved up";
    // A position past the end is clamped to max - pageSize + 1, here 300 - 100 + 1 = 201.
    CtlViewSetVertScrollPos(view, 5000);
    Run();
    EXPECT_EQ(CtlViewGetVertScroll(view).position, 201);
    EXPECT_FLOAT_EQ(Window(page).y1, Window(container).y1 + 201);

    // Keep visible, in page coordinates (y up from the page's bottom).
    FrameRect nearTop = {0, 280, 10, 290};
    CtlViewEnsureVisible(view, &nearTop);
    FrameTime(0);
    EXPECT_EQ(CtlViewGetVertScroll(view).position, 10);
    // At position 10 the view shows y 190 to 290, so this one lies below. Bringing its bottom, 20,
    // to the container's bottom takes 300 - 20 - 100 = 180.
    FrameRect nearBottom = {0, 20, 10, 40};
    CtlViewEnsureVisible(view, &nearBottom);
    EXPECT_EQ(CtlViewGetVertScroll(view).position, 180);
    FrameDestroy(view);

    // Pages far taller than a 16-bit offset (a long roster, a long text)
    // scroll as far as the short one.
    for (float height : {40000.0f, 100000.0f}) {
        view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {150, height});
        page = CtlViewGetPage(view);
        container = FrameGetChild(view, CTL_VIEW_CHILD_CONTAINER);
        // 33000 and above do not fit a signed 16-bit number. At height 40000 the last position is
        // 39901, so 39900 is held as given and 70000 is cut back; at 100000 all four are held.
        for (int32_t pos : {1000, 33000, 39900, 70000}) {
            CtlViewSetVertScrollPos(view, pos);
            Run();
            int32_t held = CtlViewGetVertScroll(view).position;
            EXPECT_EQ(held, std::min(pos, (int32_t)height - 99)) << height;
            EXPECT_FLOAT_EQ(Window(page).y1, Window(container).y1 + (float)held) << height << " at " << pos;
        }
        FrameDestroy(view);
    }
}

TEST_F(CtlViewTest, BarNotificationsScrollByStepsAndPages) {
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {150, 1000});
    FrameId bar = Bar(view, CTL_VIEW_CHILD_VSCROLL);
    CtlViewSetVertScrollPos(view, 500);
    struct StepCase {
        uint32_t notice;
        int32_t expect;
    } cases[] = {{6, 532}, {7, 468}, {8, 568}, {9, 432}};
    for (const StepCase& c : cases) {
        // Each case starts from 500 again, far enough from both ends that no clamping hides a
        // wrong distance.
        CtlViewSetVertScrollPos(view, 500);
        FrameNotify(bar, c.notice, 0, 0);
        FrameTime(0.1f);
        FrameTime(0.2f);
        EXPECT_EQ(CtlViewGetVertScroll(view).position, c.expect) << c.notice;
    }
    // The new step shows at once in the next notice: 500 + 10 = 510.
    CtlViewSetScrollStep(view, 10);
    CtlViewSetVertScrollPos(view, 500);
    FrameNotify(bar, 6, 0, 0);
    FrameTime(0.3f);
    EXPECT_EQ(CtlViewGetVertScroll(view).position, 510);
    // A view no taller than a step still pages forward and back by a page.
    FrameId shortView = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {150, 1000}, {200, 20});
    FrameId shortBar = Bar(shortView, CTL_VIEW_CHILD_VSCROLL);
    ASSERT_EQ(CtlViewGetVertScroll(shortView).pageSize, 20);
    for (auto [notice, expect] : {std::pair{8u, 520}, {9u, 480}}) {
        CtlViewSetVertScrollPos(shortView, 500);
        FrameNotify(shortBar, notice, 0, 0);
        FrameTime(0.3f);
        EXPECT_EQ(CtlViewGetVertScroll(shortView).position, expect) << notice;
    }
    FrameDestroy(shortView);
    // A position notice carries the position itself and takes effect without any time passing; the
    // page frame follows at the next layout.
    FrameNotify(bar, CTL_SCROLL_NOTIFY_POSITION, 77, 0);
    EXPECT_EQ(CtlViewGetVertScroll(view).position, 77);
    Run();
    EXPECT_FLOAT_EQ(Window(CtlViewGetPage(view)).y1, Window(FrameGetChild(view, 0)).y1 + 77);
    EXPECT_TRUE(s_viewNotices.empty() || s_viewNotices.back().id == CTL_VIEW_NOTIFY_PAGE_SIZED)
        << "the bars' notifications stay inside the view";
}

TEST_F(CtlViewTest, TheWheelGoesToTheVerticalBarElseTheHorizontal) {
    struct WheelCase {
        uint32_t styles;
        Coord2f page;
        int32_t delta;
        // With both bars the wheel moves the vertical position alone and the horizontal one stays
        // at 100. The views with only a bottom bar have a page of 50 that fits the height, so
        // their vertical position stays 0 although 100 is asked for.
        int32_t expectV, expectH;
    } cases[] = {
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, {1000, 1000}, -120, 132, 100},
        {CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, {1000, 1000}, 120, 68, 100},
        {CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, {1000, 50}, -120, 0, 132},
        {CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, {1000, 50}, 120, 0, 68},
    };
    for (const WheelCase& c : cases) {
        FrameId view = View(c.styles, c.page);
        CtlViewSetVertScrollPos(view, 100);
        CtlViewSetHorzScrollPos(view, 100);
        // The wheel's delta travels in an unsigned field, so a negative one is cast on the way in;
        // -120 scrolls forward by one step, 120 back by one.
        FrameMouseMsg wheel = {(uint32_t)c.delta, 0, 50, 50, 1, 0, 0};
        FrameMsgDispatch(FrameFromId(view), FRAME_MSG_MOUSE_WHEEL, (uintptr_t)&wheel, 0);
        FrameTime(0.5f);
        EXPECT_EQ(CtlViewGetVertScroll(view).position, c.expectV) << c.styles << " " << c.delta;
        EXPECT_EQ(CtlViewGetHorzScroll(view).position, c.expectH) << c.styles << " " << c.delta;
        FrameDestroy(view);
    }
}

TEST_F(CtlViewTest, PagePlacementHeaderAndSizeNotice) {
    // A short narrow page: at the top left by default, at the bottom right
    // with the placement styles.
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {50, 40});
    // The page is 40 high and touches the top of the view, so it spans y 60 to 100.
    ExpectRect({0, 60, 50, 100}, In(view, CtlViewGetPage(view)), "top left");
    ASSERT_EQ(s_viewNotices.size(), 1u);
    EXPECT_EQ(s_viewNotices[0].id, CTL_VIEW_NOTIFY_PAGE_SIZED);
    EXPECT_FLOAT_EQ(s_viewNotices[0].sized.width, 50);
    EXPECT_FLOAT_EQ(s_viewNotices[0].sized.height, 40);
    FrameInvalidateLayout(view);
    Run();
    EXPECT_EQ(s_viewNotices.size(), 1u) << "no notice while the page keeps its size";
    // The new height brings a second notice, which carries the scroll range as well as the size.
    Resize(view, {50, 300}, {200, 100});
    ASSERT_EQ(s_viewNotices.size(), 2u);
    EXPECT_EQ(s_viewNotices[1].sized.vertical.pageSize, 100);
    EXPECT_EQ(s_viewNotices[1].sized.vertical.max, 300);
    FrameDestroy(view);

    view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT | CTL_VIEW_STYLE_PAGE_RIGHT | CTL_VIEW_STYLE_PAGE_BOTTOM, {50, 40});
    ExpectRect({150, 0, 200, 40}, In(view, CtlViewGetPage(view)), "bottom right");

    // A header takes its height from the top, above the page area only.
    CtlViewSetHeader(view, 0, ScriptProc, nullptr);
    FrameId header = CtlViewGetHeader(view);
    // The header's height of 20 is kept but its width of 10 is not: it is stretched over the 184
    // of the page area and ends where the bar's gap begins.
    s_answers[header].measure = {10, 20};
    Resize(view, {50, 300}, {200, 100});
    ExpectRect({0, 80, 184, 100}, In(view, header), "header");
    ExpectRect({0, 0, 184, 80}, In(view, FrameGetChild(view, 0)), "container below it");
    ExpectRect({188, 0, 200, 80}, In(view, Bar(view, CTL_VIEW_CHILD_VSCROLL)), "bar beside the page");
    // The header's 20 comes off what one page of scrolling covers: 100 - 20 = 80.
    EXPECT_EQ(CtlViewGetVertScroll(view).pageSize, 80);
    CtlViewShowHeader(view, 0);
    Run();
    // The page area gets its full height back, but the width stays 184, since a page of 300 still
    // needs its bar.
    ExpectRect({0, 0, 184, 100}, In(view, FrameGetChild(view, 0)), "hidden header");
}

TEST_F(CtlViewTest, AResizeKeepsThePositionTheNewRangeAllows) {
    // The range ends at 200 - 100 + 1 = 101, so position 100 is close to the end. If the new view
    // height of 150 were checked against the old page of 200, the end would be 51 and the position
    // would be lost; both sizes have to be known before clamping.
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {150, 200});
    CtlViewSetVertScrollPos(view, 100);
    // The view and its page grow together: position 100 is still inside.
    Resize(view, {150, 400}, {200, 150});
    EXPECT_EQ(CtlViewGetVertScroll(view).pageSize, 150);
    EXPECT_EQ(CtlViewGetVertScroll(view).position, 100);
    // A page that shrinks clamps it.
    Resize(view, {150, 180}, {200, 150});
    // 180 - 150 + 1 = 31.
    EXPECT_EQ(CtlViewGetVertScroll(view).position, 31);
}

TEST_F(CtlViewTest, MessagesItDoesNotKnowGoToThePage) {
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {50, 40});
    FrameId page = CtlViewGetPage(view);
    s_sent.clear();
    FrameSendMsg(view, 75, 1, 2);
    ASSERT_TRUE(Last(page, 75));
    // The page's notifications reach the owner as the view's.
    s_viewNotices.clear();
    // Notice 9 from a bar would scroll the view back; from the page it is passed up, so the view
    // has to tell its senders apart.
    FrameNotify(page, 9, 42, 0);
    ASSERT_EQ(s_viewNotices.size(), 1u);
    EXPECT_EQ(s_viewNotices[0].id, 9u);
    EXPECT_EQ(s_viewNotices[0].data, 42u);
    // A new page replaces the old.
    CtlViewSetPage(view, 0, ScriptProc, nullptr);
    EXPECT_NE(CtlViewGetPage(view), page);
    EXPECT_FALSE(FrameIsValid(page));
    Run();
    // The measure is the page's within the maximum.
    s_answers[CtlViewGetPage(view)].measure = {300, 40};
    Coord2f max = {250, 500}, size;
    FrameMeasure(&size, view, &max);
    // Each axis is limited by itself: the width of 300 is cut to 250, while the height of 40 is
    // under its maximum and stays.
    EXPECT_FLOAT_EQ(size.x, 250);
    EXPECT_FLOAT_EQ(size.y, 40);
}

// The view's focus goes on to its page, which then holds it (its keys and
// its focus look follow); a view whose page cannot take it keeps it.
TEST_F(CtlViewTest, TheFocusPassesToThePage) {
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, {50, 400});
    FrameId page = CtlViewGetPage(view);
    s_sent.clear();
    FrameSetFocus(view);
    EXPECT_EQ(FrameGetFocus(), page);
    EXPECT_TRUE(FrameIsFocused(page));
    EXPECT_FALSE(FrameIsFocused(view));
    // Gaining and losing the focus each send the page one focus message, so the count tells
    // whether it was passed more than once.
    EXPECT_EQ(Sent(page, {FRAME_MSG_FOCUS}).size(), 1u);
    FrameSetFocus(0);
    EXPECT_FALSE(FrameIsFocused(page));
    EXPECT_EQ(Sent(page, {FRAME_MSG_FOCUS}).size(), 2u);
    // Focusing the view while its page has it hands it back to the page.
    FrameSetFocus(page);
    s_sent.clear();
    FrameSetFocus(view);
    EXPECT_EQ(FrameGetFocus(), page);
    EXPECT_EQ(Sent(page, {FRAME_MSG_FOCUS}).size(), 2u) << "lost and gained again";
    // A page replaced while it holds the focus takes it away with it; the
    // new page gets it when the view is focused again.
    CtlViewSetPage(view, 0, ScriptProc, nullptr);
    FrameId replaced = CtlViewGetPage(view);
    ASSERT_NE(replaced, page);
    s_answers[replaced].measure = {50, 400};
    Run();
    // The new page does not inherit the focus; nothing holds it until the view is focused again.
    EXPECT_EQ(FrameGetFocus(), 0u);
    FrameSetFocus(view);
    EXPECT_EQ(FrameGetFocus(), replaced);
    // The first page is destroyed by now, so the steps below that hide the page must work on its
    // successor.
    page = replaced;

    // Focused at once on creation, before any layout placed the page.
    FrameSetFocus(0);
    CtlViewPage fresh = {0, ScriptProc, nullptr};
    // Made by hand because the View helper runs a layout before it returns.
    FrameId early = FrameCreate(owner, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 7, CtlViewProc, &fresh, nullptr);
    s_answers[CtlViewGetPage(early)].measure = {50, 400};
    Coord2f at = {10, 10}, size = {200, 100};
    FrameSetPosition(early, &at, &size);
    FrameSetFocus(early);
    Run();
    EXPECT_EQ(FrameGetFocus(), CtlViewGetPage(early)) << "before the first layout";
    FrameSetFocus(0);

    FrameShow(page, 0);
    Run();
    FrameSetFocus(view);
    EXPECT_EQ(FrameGetFocus(), view) << "a hidden page";
    // Created without a page record, so there is nothing to hand the focus to.
    FrameId empty = FrameCreate(owner, 0, 2, CtlViewProc, nullptr, nullptr);
    FrameSetFocus(empty);
    EXPECT_EQ(FrameGetFocus(), empty) << "no page";
    FrameSetFocus(0);
}

// A look on the view that hands its bars a class of its own.
int32_t BarSkinProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return FrameDefProc(hdr, first, second);
}
int32_t ViewSkinProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The view asks for the bars' class through this message, and second points at the procedure
    // to fill in. Returning here keeps the default handling from running for it.
    if (hdr->frameId && hdr->msgId == CTL_VIEW_MSG_SCROLL_SKIN) {
        *reinterpret_cast<FrameProc*>(second) = BarSkinProc;
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

TEST_F(CtlViewTest, NewBarsTakeTheSkinAndHiddenBarsNoWheel) {
    CtlViewPage page = {0, ScriptProc, nullptr};
    FrameId view = FrameCreate(owner, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 1, CtlViewProc, &page, nullptr);
    // The skin is pushed before the first Run, because that layout creates the bar for the page of
    // 500 and the bar takes its class then. The View helper would already have made it.
    FramePushClass(view, ViewSkinProc, 0);
    s_answers[CtlViewGetPage(view)].measure = {100, 500};
    Coord2f at = {10, 10}, size = {200, 100};
    FrameSetPosition(view, &at, &size);
    Run();
    FrameId bar = Bar(view, CTL_VIEW_CHILD_VSCROLL);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(FrameHasClass(bar, BarSkinProc));
    EXPECT_TRUE(FrameGetMouseFlags(view) & FRAME_MOUSE_WHEEL);
    CtlViewShowScrollBars(view, 0);
    Run();
    // Hiding keeps the bar's frame, unlike a page that comes to fit, which removes it; the wheel
    // flag goes in both cases and comes back when the bars are shown.
    ASSERT_TRUE(Bar(view, CTL_VIEW_CHILD_VSCROLL));
    EXPECT_FALSE(FrameIsShown(Bar(view, CTL_VIEW_CHILD_VSCROLL)));
    EXPECT_FALSE(FrameGetMouseFlags(view) & FRAME_MOUSE_WHEEL);
    CtlViewShowScrollBars(view, 1);
    Run();
    EXPECT_TRUE(FrameIsShown(Bar(view, CTL_VIEW_CHILD_VSCROLL)));
    EXPECT_TRUE(FrameGetMouseFlags(view) & FRAME_MOUSE_WHEEL);
}

using CtlViewDeathTest = CtlViewTest;

TEST_F(CtlViewDeathTest, WrongUseAsserts) {
    CtlViewPage page = {0, ScriptProc, nullptr};
    // Opposite sides for the same bar are refused at creation. Each text is matched against what
    // the dying child process prints, so it has to occur in the assert's message.
    EXPECT_DEATH(FrameCreate(owner, CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 1, CtlViewProc,
                             &page, nullptr),
                 "CTL_VIEW_STYLE_SCROLL_ON_LEFT");
    EXPECT_DEATH(FrameCreate(owner, CTL_VIEW_STYLE_SCROLL_ON_TOP | CTL_VIEW_STYLE_SCROLL_ON_BOTTOM, 1, CtlViewProc,
                             &page, nullptr),
                 "CTL_VIEW_STYLE_SCROLL_ON_BOTTOM");
    // This view is valid but has neither page nor header and no layout has run, so the getters
    // below have nothing to return and assert.
    FrameId bare = FrameCreate(owner, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, 2, CtlViewProc, nullptr, nullptr);
    EXPECT_DEATH(CtlViewGetPage(bare), "pageId");
    EXPECT_DEATH(CtlViewGetHeader(bare), "headerId");
    EXPECT_DEATH(CtlViewShowHeader(bare, 1), "headerId");
    EXPECT_DEATH(FrameSendMsg(bare, CTL_VIEW_MSG_GET_VSCROLL, 0, 0), "scrollData");
    // x0 is 10 and x1 is 5, so the rectangle is inverted and is refused.
    FrameRect bad = {10, 0, 5, 10};
    EXPECT_DEATH(CtlViewEnsureVisible(bare, &bad), "MathRectIsValid");
}

}  // namespace
