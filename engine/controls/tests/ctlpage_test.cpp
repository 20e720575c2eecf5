/*
 * Exercises the paged control, which pairs each page with a tab button, and briefly a drag-model
 * control, by building real frames and checking what they report. The fixture creates an owner
 * frame whose proc records notices in a shared list, and a shared metrics record that a custom
 * look hands to the control on request. Tests set the metrics, create the control, add pages, then
 * click tabs or send messages. Positions and sizes are read after a layout run. A page with code n
 * has its tab at child id ~n, so page codes are non-negative and tab codes negative.
 */
#include "engine/controls/ctlpage.h"

#include <vector>

#include "base/rtl/prop.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/tests/frscript.h"

namespace {

struct PageNotice {
    // The defaulted equality lets EXPECT_EQ compare whole vectors of notices, so order and count
    // are checked along with the values.
    uint32_t id, value;
    bool operator==(const PageNotice&) const = default;
};
std::vector<PageNotice> s_pageNotices;
CtlPageMetrics s_metrics = {};

int32_t PageOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    // The record is read only after the message id matches, since `first` holds a notify record
    // just for that message. Ids below 6 are dropped, which keeps lower-numbered notices out of
    // the exact comparisons.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6)
        s_pageNotices.push_back({n->notifyId, n->notifyData});
    return FrameDefProc(hdr, first, second);
}

// This proc and TabLookProc add no behaviour. They exist as two distinct addresses that
// FrameHasClass can look for, one on pages and one on tabs.
int32_t PageLookProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return FrameDefProc(hdr, first, second);
}
int32_t TabLookProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return FrameDefProc(hdr, first, second);
}

// A look on the paged control: the test's metrics while tabs show, none
// while a lone tab is hidden.
int32_t PagedLookProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Naming CtlPageProc as the base makes this proc a layer over the paged control, so messages
    // it doesn't answer still reach that behaviour through FrameDefProc.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlPageProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == CTL_PAGE_MSG_METRICS) {
        *reinterpret_cast<CtlPageMetrics*>(second) = first ? CtlPageMetrics{} : s_metrics;
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

class CtlPageTest : public FrameScriptTest {
protected:
    FrameId owner = 0;
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        owner = FrameCreate(0, 0, 5, PageOwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {800, 600};
        FrameSetPosition(owner, &at, &size);
        // Both globals outlive a test, so they are reset here. Clearing after the owner is created
        // also discards anything recorded during setup.
        s_pageNotices.clear();
        s_metrics = {PageLookProc, TabLookProc, 8, 0, -2, 26, 0};
    }
    // The property context stays current while the base class tears down, and is unset before it
    // is destroyed so that no dangling context remains current.
    void TearDown() override {
        FrameScriptTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    FrameId Paged(uint32_t styles, float width, FrameProc proc = CtlPageProc) {
        FrameId id = FrameCreate(owner, styles, 1, proc, nullptr, nullptr);
        Coord2f at = {10, 10}, size = {width, 300};
        FrameSetPosition(id, &at, &size);
        return id;
    }
    static FrameId Add(FrameId id, int32_t code, const char16_t* label = u"Tab") {
        CtlPageAdd add = {nullptr, 0, code, ScriptProc, nullptr};
        FrameId page = CtlPageAddPage(id, &add);
        // The tab button already exists when CtlPageAddPage returns, so it can be found by ~code
        // and labelled. For code 2 that is child -3.
        CtlBtnSetText(FrameGetChild(id, ~code), label);
        return page;
    }
    // The result is relative to the parent: a control placed at x 10 still has its first tab at x
    // 8 when the inset is 8.
    static Coord2f Pos(FrameId id) {
        Coord2f at, size;
        FrameGetLayout(id, &at, &size, nullptr, nullptr);
        return at;
    }
    static Coord2f Size(FrameId id) {
        Coord2f at, size;
        FrameGetLayout(id, &at, &size, nullptr, nullptr);
        return size;
    }
};

TEST_F(CtlPageTest, TheFirstPageShowsAndATabShowsItsPage) {
    FrameId id = Paged(0, 400);
    FrameId pages[3] = {Add(id, 0), Add(id, 1), Add(id, 2)};
    EXPECT_EQ(CtlPageGetCurrent(id), 0);
    EXPECT_TRUE(FrameIsShown(pages[0]));
    EXPECT_FALSE(FrameIsShown(pages[1]));
    EXPECT_TRUE(s_pageNotices.empty()) << "adding notifies nothing";
    EXPECT_TRUE(CtlMsgGet72(FrameGetChild(id, ~0))) << "the current tab is checked";
    CtlMsgSend70(FrameGetChild(id, ~2));
    EXPECT_EQ(s_pageNotices, (std::vector<PageNotice>{{CTL_PAGE_NOTIFY_CHOSEN, 2}}));
    EXPECT_FALSE(FrameIsShown(pages[0]));
    EXPECT_TRUE(FrameIsShown(pages[2]));
    EXPECT_FALSE(CtlMsgGet72(FrameGetChild(id, ~0)));
    EXPECT_EQ(FrameGetLayer(FrameFromId(FrameGetChild(id, ~2))), 1);
    EXPECT_EQ(FrameGetLayer(FrameFromId(FrameGetChild(id, ~0))), -1);
    // Clicking the current tab again changes nothing; 77 shows silently.
    s_pageNotices.clear();
    CtlMsgSend70(FrameGetChild(id, ~2));
    CtlPageShowPage(id, 1);
    EXPECT_TRUE(s_pageNotices.empty());
    EXPECT_EQ(CtlPageGetCurrent(id), 1);
    // A page's notices come up as 7 with its code.
    FrameNotify(pages[2], 9, 5, 0);
    EXPECT_EQ(s_pageNotices, (std::vector<PageNotice>{{CTL_PAGE_NOTIFY_PAGE, 2}}));
    // Codes, frames and enabling.
    EXPECT_EQ(CtlPageGetPageCode(id, -1), 0);
    EXPECT_EQ(CtlPageGetPageCode(id, -3), 2);
    EXPECT_EQ(CtlPageGetPageFrame(id, 1), pages[1]);
    // An unused page code yields frame 0 here, whereas CtlPageIsPageEnabled asserts on one.
    EXPECT_EQ(CtlPageGetPageFrame(id, 7), 0u);
    FrameSendMsg(id, CTL_PAGE_MSG_DISABLE, 1, 0);
    EXPECT_FALSE(CtlPageIsPageEnabled(id, 1));
    FrameSendMsg(id, CTL_PAGE_MSG_ENABLE, 1, 0);
    EXPECT_TRUE(CtlPageIsPageEnabled(id, 1));
}

TEST_F(CtlPageTest, ALoneTabHidesAndASecondPageShowsBothWithTheirLooks) {
    FrameId id = Paged(CTL_PAGE_STYLE_HIDE_SINGLE_TAB, 400, PagedLookProc);
    FrameId first = Add(id, 0);
    FrameId tab0 = FrameGetChild(id, ~0);
    EXPECT_FALSE(FrameIsShown(tab0));
    EXPECT_FALSE(FrameHasClass(first, PageLookProc)) << "no look while alone";
    FrameLayoutRun();
    EXPECT_FLOAT_EQ(Size(first).y, 300) << "the page fills the control";
    FrameId second = Add(id, 1);
    EXPECT_TRUE(FrameIsShown(tab0));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(id, ~1)));
    // The first page was created without a look, so adding the second must also apply looks to the
    // page and tab that already exist.
    for (FrameId page : {first, second})
        EXPECT_TRUE(FrameHasClass(page, PageLookProc));
    for (int32_t code : {~0, ~1})
        EXPECT_TRUE(FrameHasClass(FrameGetChild(id, code), TabLookProc));
    FrameLayoutRun();
    EXPECT_FLOAT_EQ(Size(first).y, 300 - 26 + 2) << "under the tabs, less the gap";
    EXPECT_FLOAT_EQ(Pos(tab0).x, 8) << "the left inset";
}

TEST_F(CtlPageTest, WideTabsShrinkToEqualWidthsButNotBelowTheMinimum) {
    // Three long labels don't fit in 100. With no minimum each tab gets 100 / 3; with a minimum of
    // 40 they start at 0, 40 and 80 and run to 120, past the control's edge.
    struct Case {
        float minimum;
        float width;  // of each of the three tabs
    } cases[] = {{0, 100.0f / 3}, {40, 40}};
    for (const Case& c : cases) {
        s_metrics = {nullptr, nullptr, 0, 0, 0, 20, c.minimum};
        FrameId id = Paged(0, 100, PagedLookProc);
        for (int32_t code = 0; code < 3; ++code)
            Add(id, code, u"A rather long label");
        FrameLayoutRun();
        for (int32_t code = 0; code < 3; ++code) {
            FrameId tab = FrameGetChild(id, ~code);
            EXPECT_NEAR(Size(tab).x, c.width, 0.01) << c.minimum << " tab " << code;
            EXPECT_NEAR(Pos(tab).x, code * c.width, 0.01);
        }
        // Paged uses child id 1 under the same owner every time, so the control goes before
        // another is created.
        FrameDestroy(id);
    }
    // Narrow tabs keep their own widths.
    s_metrics = {nullptr, nullptr, 0, 2, 0, 20, 0};
    FrameId id = Paged(0, 400, PagedLookProc);
    Add(id, 0, u"ab");
    Add(id, 1, u"abcd");
    FrameLayoutRun();
    EXPECT_LT(Size(FrameGetChild(id, ~0)).x, Size(FrameGetChild(id, ~1)).x);
    EXPECT_FLOAT_EQ(Pos(FrameGetChild(id, ~1)).x, Size(FrameGetChild(id, ~0)).x + 2);
}

// Two tabs of 60 take 120 of the 130 available, and a third would need 180, so it starts a second
// row. Y grows upward, hence the lower row has the smaller y, and the page loses two rows of 20.
TEST_F(CtlPageTest, WrappingTabsContinueOnAnotherRow) {
    s_metrics = {nullptr, nullptr, 0, 0, 0, 20, 60};
    FrameId id = Paged(CTL_PAGE_STYLE_WRAP_TABS, 130, PagedLookProc);
    FrameId page = Add(id, 0, u"a");
    Add(id, 1, u"b");
    Add(id, 2, u"c");
    FrameLayoutRun();
    EXPECT_FLOAT_EQ(Pos(FrameGetChild(id, ~1)).y, Pos(FrameGetChild(id, ~0)).y);
    EXPECT_FLOAT_EQ(Pos(FrameGetChild(id, ~2)).y, Pos(FrameGetChild(id, ~0)).y - 20) << "one row down";
    EXPECT_FLOAT_EQ(Pos(FrameGetChild(id, ~2)).x, 0);
    EXPECT_FLOAT_EQ(Size(page).y, 300 - 40);
}

// The pointer passed is valid and the handle it points to is null. Both creation and the later set
// message must accept that, and either a missing layer or an empty one counts as showing nothing.
TEST_F(CtlPageTest, ADragModelWithANullHandleShowsNothing) {
    HGrModel none = nullptr;
    FrameId id = FrameCreate(owner, 0, 3, CtlDragModelProc, &none, nullptr);
    Coord2f at = {0, 0}, size = {32, 32};
    FrameSetPosition(id, &at, &size);
    FrameLayoutRun();
    FrameContentUpdate(0);
    const TArray<HGrModel>* layer = FrameContentLayer(id, 4);
    EXPECT_TRUE(!layer || layer->Count() == 0);
    FrameSendMsg(id, CTL_DRAG_MODEL_MSG_SET, (uintptr_t)&none, 0);
    FrameDestroy(id);
}

using CtlPageDeathTest = CtlPageTest;

// The patterns match the assertion's text, so rewording those conditions breaks this test. Each
// statement runs in a child process, leaving this control usable for the next check. Code -2 is
// ~1, a tab code where a page code is required; 5 is a proper page code but has no tab.
TEST_F(CtlPageDeathTest, CodesOfTheWrongKindAssert) {
    FrameId id = Paged(0, 400);
    Add(id, 0);
    EXPECT_DEATH(CtlPageGetPageCode(id, 0), "IsBtnCode\\(btnCode\\)");
    EXPECT_DEATH(CtlPageGetPageFrame(id, -1), "!IsBtnCode\\(pageCode\\)");
    CtlPageAdd add = {nullptr, 0, -2, ScriptProc, nullptr};
    EXPECT_DEATH(CtlPageAddPage(id, &add), "!IsBtnCode\\(item.code\\)");
    EXPECT_DEATH(CtlPageIsPageEnabled(id, 5), "btnFrame");
}

}  // namespace
