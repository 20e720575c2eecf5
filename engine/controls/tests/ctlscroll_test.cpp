#include <cmath>
#include <sstream>
#include <vector>

#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"

namespace {

using ScrollNotices = std::vector<std::pair<uint32_t, int32_t>>;

ScrollNotices s_scrollNotices;
bool s_scrollObey = false;  // the owner sets the positions it is asked for

int32_t ScrollOwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6) {
        s_scrollNotices.push_back({n->notifyId, (int32_t)n->notifyData});
        if (s_scrollObey && n->notifyId == CTL_SCROLL_NOTIFY_POSITION)
            CtlMsgSend78Value(n->frameId, n->notifyData);
    }
    return FrameDefProc(hdr, first, second);
}

// The bar's part requests {kind, rect} as a skin above it sees them.
struct ScrollPartRequest {
    uint32_t kind, layer;
    FrameRect rect;
};
std::vector<ScrollPartRequest> s_scrollParts;

int32_t ScrollPartSpyProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CONTENT && m->kind != 0) {  // not the frame's background
        s_scrollParts.push_back({m->kind, m->layer, m->rect});
    }
    return FrameDefProc(hdr, first, second);
}

class CtlScrollTest : public FrameScriptTest {
protected:
    FrameId owner = 0;
    void SetUp() override {
        FrameScriptTest::SetUp();
        owner = FrameCreate(0, 0, 5, ScrollOwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {1024, 768};
        FrameSetPosition(owner, &at, &size);
        s_scrollNotices.clear();
        s_scrollParts.clear();
        s_scrollObey = false;
    }
    // A bar of the given length (12 thick) with page size, range and
    // position, laid out and painted.
    FrameId Bar(float length, int32_t page, int32_t min, int32_t max, int32_t pos, uint32_t styles = 0) {
        FrameId id = FrameCreate(owner, styles, 1, CtlScrollProc, nullptr, nullptr);
        bool horizontal = styles & CTL_SCROLL_STYLE_HORIZONTAL;
        Coord2f at = {10, 10}, size = horizontal ? Coord2f{length, 12} : Coord2f{12, length};
        FrameSetPosition(id, &at, &size);
        CtlScrollRange range = {min, max};
        CtlMsgSend79Value(id, (uintptr_t)&range);
        CtlMsgSend77Value(id, (uintptr_t)page);
        CtlMsgSend78Value(id, (uintptr_t)pos);
        FrameLayoutRun();
        FrameContentUpdate(0);
        return id;
    }
    static int32_t Position(FrameId id) { return (int32_t)CtlMsgGet73(id); }
    static int32_t Page(FrameId id) { return (int32_t)CtlMsgGet72(id); }
    // A mouse message at a distance along a vertical bar of the given length
    // from its top.
    static void MouseAlong(FrameId id, uint32_t msg, float length, float along, uint32_t held) {
        FrameMouseMsg m = {0, 0, 6, length - along, 1, held, 0};
        FrameMsgDispatch(FrameFromId(id), msg, (uintptr_t)&m, 0);
    }
    static void FrameTime(float seconds) {
        FrameUpdateMsg m = {seconds, seconds};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&m, 0);
    }
};

TEST_F(CtlScrollTest, PageSizeRangeAndPositionClamp) {
    FrameId id = Bar(200, 10, 0, 99, 0);
    struct ScrollCase {
        int32_t page, position, expect;
    } cases[] = {
        {10, 95, 90}, {10, 90, 90}, {10, -3, 0}, {10, 42, 42}, {200, 50, 0}, {100, 5, 0}, {99, 5, 1},
        {0, 200, 99}, {-7, 200, 99},  // below 2 a page is one position
    };
    for (const ScrollCase& c : cases) {
        CtlMsgSend77Value(id, (uintptr_t)c.page);
        CtlMsgSend78Value(id, (uintptr_t)c.position);
        EXPECT_EQ(Position(id), c.expect) << c.page << " " << c.position;
    }
    EXPECT_EQ(Page(id), 1);
    // A shrinking page or range clamps the position that is already set.
    CtlMsgSend77Value(id, 10);
    CtlMsgSend78Value(id, 90);
    CtlScrollRange range = {0, 49};
    CtlMsgSend79Value(id, (uintptr_t)&range);
    EXPECT_EQ(Position(id), 40);
    CtlMsgSend77Value(id, 45);
    EXPECT_EQ(Position(id), 5);
    EXPECT_TRUE(CtlScrollIsScrollable(id));
    CtlMsgSend77Value(id, 50);
    EXPECT_FALSE(CtlScrollIsScrollable(id));
    EXPECT_EQ(Position(id), 0);
    // An owner emptied under the bar (a list a server update cleared) asks
    // for a reversed range: nothing is left to scroll, and the rows that
    // are gone are not kept.
    CtlMsgSend77Value(id, 10);
    range = {0, 99};
    CtlMsgSend79Value(id, (uintptr_t)&range);
    CtlMsgSend78Value(id, 50);
    ASSERT_EQ(Position(id), 50);
    CtlScrollRange reversed = {0, -1};
    CtlMsgSend79Value(id, (uintptr_t)&reversed);
    EXPECT_FALSE(CtlScrollIsScrollable(id));
    EXPECT_EQ(Position(id), 0);
    CtlScrollGetRange(id, &range);
    EXPECT_EQ(range.min, 0);
    EXPECT_EQ(range.max, 0);
    CtlMsgSend78Value(id, 30);
    EXPECT_EQ(Position(id), 0);
    EXPECT_TRUE(s_scrollNotices.empty()) << "the owner's own settings are not echoed";
}

TEST_F(CtlScrollTest, KeepVisibleAsksForTheNearestEnd) {
    struct ScrollCase {
        int32_t position, a, b, expect;  // expect -1: nothing asked
    } cases[] = {
        {20, 5, 8, 5},     // before the page
        {20, 15, 28, 18},  // longer than the page, starting before it
        {20, 15, 40, -1},  // both ends outside
        {20, 22, 28, -1},  // inside
        {20, 35, 38, 28},  // after the page
        {20, 25, 45, 25},  // starts inside, longer than the page
        {0, 95, 99, 89},   // asks past the end: clamped
    };
    FrameId id = Bar(200, 10, 0, 99, 0);
    for (const ScrollCase& c : cases) {
        CtlMsgSend78Value(id, (uintptr_t)c.position);
        s_scrollNotices.clear();
        CtlScrollRange keep = {c.a, c.b};
        CtlMsgSend76Value(id, (uintptr_t)&keep);
        ScrollNotices expect;
        if (c.expect >= 0)
            expect.push_back({CTL_SCROLL_NOTIFY_POSITION, c.expect});
        EXPECT_EQ(s_scrollNotices, expect) << c.a << ".." << c.b << " at " << c.position;
        EXPECT_EQ(Position(id), c.position) << "the owner sets the position";
    }
}

TEST_F(CtlScrollTest, SmoothScrollEasesOverAQuarterSecond) {
    s_scrollObey = true;
    FrameId id = Bar(200, 10, 0, 999, 100);
    CtlMsgSend75Value(id, 320);
    std::vector<int32_t> steps;
    int32_t last = Position(id);
    for (int i = 0; i < 20; ++i) {
        FrameTime(0.02f);
        steps.push_back(Position(id) - last);
        last = Position(id);
    }
    EXPECT_EQ(Position(id), 420) << "the whole amount";
    // 0.02 s steps: 12 frames reach 0.24 s and the 13th ends the ease.
    for (size_t i = 1; i < 13; ++i)
        EXPECT_LE(steps[i], steps[i - 1]) << "steps shrink as the ease flattens, at " << i;
    EXPECT_GT(steps[12], 0);
    for (size_t i = 13; i < steps.size(); ++i)
        EXPECT_EQ(steps[i], 0) << "ended after 0.25 s";
    // The first step: e(0.02) = 1 - 0.92^2 of 320.
    EXPECT_EQ(steps[0], (int32_t)std::lround(320 * (1 - 0.92 * 0.92)));

    // A new scroll while one runs starts over with the new amount and what
    // the running one had still to go: the two end where both lead.
    int32_t start = Position(id);
    CtlMsgSend75Value(id, 100);
    FrameTime(0.1f);
    EXPECT_GT(Position(id), start);
    EXPECT_LT(Position(id), start + 100);
    CtlMsgSend75Value(id, -50);
    FrameTime(1.0f);
    EXPECT_EQ(Position(id), start + 50);
    // Notches within one frame, as a slow frame gets them, scroll as far
    // as notches a frame apart.
    start = Position(id);
    for (int i = 0; i < 3; ++i)
        CtlMsgSend75Value(id, -32);
    FrameTime(0.5f);
    EXPECT_EQ(Position(id), start - 96);

    // Small amounts at a high frame rate still arrive whole.
    CtlMsgSend75Value(id, 1);
    int32_t before = Position(id);
    for (int i = 0; i < 30; ++i)
        FrameTime(1 / 120.0f);
    EXPECT_EQ(Position(id), before + 1);

    // Clamped at the end of the range; a press stops a running scroll.
    CtlMsgSend75Value(id, 100000);
    FrameTime(1.0f);
    EXPECT_EQ(Position(id), 990);
    // Notches past the end add nothing a turn back would have to undo.
    for (int i = 0; i < 50; ++i)
        CtlMsgSend75Value(id, 320);
    CtlMsgSend75Value(id, -32);
    FrameTime(1.0f);
    EXPECT_EQ(Position(id), 958);
    CtlMsgSend75Value(id, -500);
    MouseAlong(id, FRAME_MSG_MOUSE_DOWN, 200, 100, 1);
    MouseAlong(id, FRAME_MSG_MOUSE_UP, 200, 100, 0);
    s_scrollNotices.clear();
    FrameTime(0.1f);
    EXPECT_TRUE(s_scrollNotices.empty());
}

TEST_F(CtlScrollTest, HeldArrowRepeatsOnTheTestClock) {
    FrameId id = Bar(200, 10, 0, 99, 50);
    MouseAlong(id, FRAME_MSG_MOUSE_DOWN, 200, 195, 1);  // the forward arrow at the bottom
    EXPECT_EQ(s_scrollNotices, (ScrollNotices{{6, 0}}));
    EXPECT_EQ(CtlMsgGet71(id), CTL_SCROLL_ARROW_FORWARD);
    FrameTimerAdvance(0.49f);
    EXPECT_EQ(s_scrollNotices.size(), 1u);
    FrameTimerAdvance(0.02f);
    EXPECT_EQ(s_scrollNotices.size(), 2u) << "again after half a second";
    for (size_t n = 3; n <= 5; ++n) {
        FrameTimerAdvance(0.09f);
        EXPECT_EQ(s_scrollNotices.size(), n - 1);
        FrameTimerAdvance(0.02f);
        EXPECT_EQ(s_scrollNotices.size(), n) << "then every tenth";
    }
    // Off the arrow the timer keeps running but nothing acts; back on, it
    // acts again.
    MouseAlong(id, FRAME_MSG_MOUSE_MOVE, 200, 100, 1);
    FrameTimerAdvance(0.11f);
    FrameTimerAdvance(0.11f);
    EXPECT_EQ(s_scrollNotices.size(), 5u);
    MouseAlong(id, FRAME_MSG_MOUSE_MOVE, 200, 195, 1);
    FrameTimerAdvance(0.11f);
    EXPECT_EQ(s_scrollNotices.size(), 6u);
    MouseAlong(id, FRAME_MSG_MOUSE_UP, 200, 195, 0);
    EXPECT_EQ(FrameTimerCount(id), 0u);
    EXPECT_EQ(CtlMsgGet71(id), CTL_SCROLL_NONE);
    FrameTimerAdvance(1);
    EXPECT_EQ(s_scrollNotices.size(), 6u);
}

TEST_F(CtlScrollTest, ElementsAndKeysNotifyAndSwapWhenReversed) {
    // A 200-long bar, page 10 of 100 at 50: arrows of 12, track 176, thumb
    // 32 long from 92 to 124 along.
    struct ScrollCase {
        uint32_t styles;
        float along;  // press; -1: key instead
        uint32_t key;
        uint32_t expect;
    } cases[] = {
        {0, 195, 0, 6},    {0, 5, 0, 7},      {0, 150, 0, 8},    {0, 30, 0, 9},    {0, 100, 0, 0},
        {0x4000, 195, 0, 7}, {0x4000, 5, 0, 6}, {0x4000, 150, 0, 9}, {0x4000, 30, 0, 8},
        {0, -1, 26, 8},    {0, -1, 27, 9},    {0, -1, 28, 6},    {0, -1, 30, 6},   {0, -1, 29, 7},
        {0, -1, 31, 7},    {0x4000, -1, 26, 9}, {0x4000, -1, 31, 6}, {0, -1, 40, 0},
        {0x8000, 100, 0, 0},  // arrows only: no track
    };
    for (const ScrollCase& c : cases) {
        s_scrollNotices.clear();
        FrameId id = Bar(200, 10, 0, 99, 50, c.styles);
        if (c.styles & CTL_SCROLL_STYLE_REVERSED)
            CtlMsgSend78Value(id, 40);  // the mirrored thumb at the same place
        if (c.along >= 0) {
            MouseAlong(id, FRAME_MSG_MOUSE_DOWN, 200, c.along, 1);
            MouseAlong(id, FRAME_MSG_MOUSE_UP, 200, c.along, 0);
        } else {
            FrameKeyMsg key = {c.key, 0, 0};
            FrameMsgDispatch(FrameFromId(id), FRAME_MSG_KEY_DOWN, (uintptr_t)&key, 0);
        }
        ScrollNotices expect;
        if (c.expect)
            expect.push_back({c.expect, 0});
        EXPECT_EQ(s_scrollNotices, expect) << std::hex << c.styles << std::dec << " " << c.along << " " << c.key;
        FrameDestroy(id);
    }
}

TEST_F(CtlScrollTest, PartsAreRequestedWhereTheThumbAndArrowsLie) {
    FrameId id = FrameCreate(owner, CTL_SCROLL_STYLE_HORIZONTAL, 1, CtlScrollProc, nullptr, nullptr);
    FramePushClass(id, ScrollPartSpyProc, 0);
    Coord2f at = {0, 0}, size = {224, 16};
    FrameSetPosition(id, &at, &size);
    CtlScrollRange range = {0, 19};
    CtlMsgSend79Value(id, (uintptr_t)&range);
    CtlMsgSend77Value(id, 10);
    CtlMsgSend78Value(id, 5);
    FrameLayoutRun();
    FrameContentUpdate(0);
    // Track 200 long; thumb 100 long at 5 steps of 10.
    ASSERT_EQ(s_scrollParts.size(), 4u);
    struct ScrollExpect {
        uint32_t kind, layer;
        FrameRect rect;
    } expect[] = {{4, 5, {62, 0, 162, 16}}, {3, 4, {12, 0, 212, 16}}, {2, 4, {0, 0, 12, 16}}, {1, 4, {212, 0, 224, 16}}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s_scrollParts[i].kind, expect[i].kind);
        EXPECT_EQ(s_scrollParts[i].layer, expect[i].layer);
        ExpectRect(expect[i].rect, s_scrollParts[i].rect, "part " + std::to_string(expect[i].kind));
    }
    // A new position rebuilds the thumb alone; the default look draws it.
    s_scrollParts.clear();
    CtlMsgSend78Value(id, 10);
    FrameContentUpdate(0);
    ASSERT_EQ(s_scrollParts.size(), 1u);
    ExpectRect({112, 0, 212, 16}, s_scrollParts[0].rect, "thumb at the end");
    const TArray<HGrModel>* thumb = FrameContentLayer(id, 5);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->Count(), 1u);

    // Arrows only: no track, no thumb; a bar too short for its arrows
    // splits its length between them.
    FrameId arrows = FrameCreate(owner, CTL_SCROLL_STYLE_ARROWS_ONLY, 2, CtlScrollProc, nullptr, nullptr);
    FramePushClass(arrows, ScrollPartSpyProc, 0);
    Coord2f small = {12, 20};
    FrameSetPosition(arrows, &at, &small);
    s_scrollParts.clear();
    FrameLayoutRun();
    FrameContentUpdate(0);
    ASSERT_EQ(s_scrollParts.size(), 2u);
    ExpectRect({0, 10, 12, 20}, s_scrollParts[0].rect, "back arrow at the top");
    ExpectRect({0, 0, 12, 10}, s_scrollParts[1].rect, "forward arrow at the bottom");
}

TEST_F(CtlScrollTest, MeasureGivesThicknessAndArrowLengths) {
    FrameId v = Bar(100, 1, 0, 0, 0);
    FrameId h = Bar(100, 1, 0, 0, 0, CTL_SCROLL_STYLE_HORIZONTAL);
    FrameId a = Bar(100, 1, 0, 0, 0, CTL_SCROLL_STYLE_ARROWS_ONLY);
    struct ScrollCase {
        FrameId id;
        Coord2f max, expect;
    } cases[] = {
        {v, {50, 300}, {12, 300}}, {v, {50, 10}, {12, 24}},
        {h, {300, 50}, {300, 12}}, {a, {50, 300}, {12, 24}},
    };
    for (const ScrollCase& c : cases) {
        Coord2f size;
        FrameMeasure(&size, c.id, &c.max);
        EXPECT_FLOAT_EQ(size.x, c.expect.x);
        EXPECT_FLOAT_EQ(size.y, c.expect.y);
    }
}

// Thumb geometry and drags against the model in ctlscroll_model.py.
TEST_F(CtlScrollTest, ThumbAndDragsMatchTheModel) {
    std::string python = PythonWith("random");
    ASSERT_FALSE(python.empty());
    std::string output;
    ASSERT_TRUE(TestCommandOutput(python + " " + TQ_SCROLL_MODEL + " 108 300", &output));
    std::istringstream in(output);
    float track, target, start, length, step;
    int32_t page, min, max, pos, rev, dragged;
    int cases = 0;
    while (in >> track >> page >> min >> max >> pos >> rev >> target >> start >> length >> step >> dragged) {
        ++cases;
        std::string what = "track " + std::to_string(track) + " page " + std::to_string(page) + " range " +
                           std::to_string(min) + ".." + std::to_string(max) + " pos " + std::to_string(pos) +
                           (rev ? " reversed" : "");
        CtlScrollThumb t = CtlScrollThumbGeometry(track, page, pos, min, max, rev != 0);
        EXPECT_NEAR(t.start, start, 1e-3 * (1 + start)) << what;
        EXPECT_NEAR(t.length, length, 1e-3 * (1 + length)) << what;
        EXPECT_NEAR(t.stepLength, step, 1e-5 * (1 + step)) << what;

        // The same through the bar: grab the thumb at its middle and drag it
        // so that its start lies at the target.
        FrameId id = Bar(track + 24, page, min, max, pos, rev ? CTL_SCROLL_STYLE_REVERSED : 0);
        s_scrollNotices.clear();
        float grab = 12 + start + length / 2;
        MouseAlong(id, FRAME_MSG_MOUSE_DOWN, track + 24, grab, 1);
        ASSERT_EQ(CtlMsgGet71(id), CTL_SCROLL_THUMB) << what;
        MouseAlong(id, FRAME_MSG_MOUSE_MOVE, track + 24, grab + target - start, 1);
        int32_t held = Position(id);
        int32_t asked = s_scrollNotices.empty() ? held : s_scrollNotices.back().second;
        if (step > 0 && std::abs(asked - dragged) == 1) {
            // Float and double part ways only at a half step.
            double f = target / step - std::floor(target / step);
            EXPECT_NEAR(f, 0.5, 0.05) << what << " target " << target;
        } else {
            EXPECT_EQ(asked, dragged) << what << " target " << target;
        }
        EXPECT_LE(s_scrollNotices.size(), 1u);
        MouseAlong(id, FRAME_MSG_MOUSE_UP, track + 24, 0, 0);
        FrameDestroy(id);
    }
    EXPECT_EQ(cases, 300);
}

using CtlScrollDeathTest = CtlScrollTest;

TEST_F(CtlScrollDeathTest, MissingOutputsAndReversedKeepRangesAssert) {
    FrameId id = Bar(100, 10, 0, 99, 0);
    EXPECT_DEATH(FrameSendMsg(id, CTL_SCROLL_MSG_GET_ELEMENT, 0, 0), "element");
    EXPECT_DEATH(FrameSendMsg(id, CTL_SCROLL_MSG_GET_PAGE, 0, 0), "size");
    EXPECT_DEATH(FrameSendMsg(id, CTL_SCROLL_MSG_GET_POSITION, 0, 0), "pos");
    EXPECT_DEATH(FrameSendMsg(id, CTL_SCROLL_MSG_GET_RANGE, 0, 0), "range");
    CtlScrollRange reversed = {5, 4};
    EXPECT_DEATH(CtlMsgSend76Value(id, (uintptr_t)&reversed), "range.max >= range.min");
}

}  // namespace
