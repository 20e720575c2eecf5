/*
 * Checks how frames get their rectangles: each test builds a small tree, runs the layout pass and
 * compares window, client and clip rectangles with numbers worked out by hand. Position setters
 * store what was asked, and FrameLayoutRun turns it into rectangles and sends the messages, so
 * most checks come after a run. s_answers holds what a test frame replies to its messages, and
 * s_sent collects what it was sent; tests clear that log just before the step they look at. The
 * root is 1024 x 768, with y counted up from the bottom.
 */
#include <string>
#include <vector>

#include "engine/frame/tests/frscript.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

class FrameRects : public FrameScriptTest {
protected:
    // A 400 x 300 parent at the root's origin, placed.
    FrameId Parent(uint32_t styles = 0) {
        FrameId p = MakeAt(0, 0, 0, 400, 300, styles);
        // The parent is placed first, so a child's margins are taken from a known 400 x 300.
        FrameLayoutRun();
        return p;
    }
    // A child of a new parent put at (10, 20) with size (100, 50).
    FrameId ChildAt(uint32_t anchors, FrameId* parent) {
        *parent = Parent();
        FrameId c = Make(*parent);
        Coord2f at = {10, 20}, size = {100, 50};
        // No layout run here: some callers use setters before the child has ever been placed.
        FrameSetPositionFlags(c, &at, &size, anchors);
        return c;
    }
};

// One axis of an anchored child, as its low and high edges. The parent sits at the root's origin,
// so parent and root coordinates agree. "right" keeps its margin of 400 - 110 = 290, which in a
// parent of 500 puts the edge at 210. "centre" keeps its middle at 60 - 200 = -140 from the
// parent's, so 250 - 140 = 110 gives 60 to 160.
struct AxisCase {
    const char* name;
    uint32_t anchors;
    // The same in every row of a table: anchors only matter once a size changes.
    float placed0, placed1;   // in the 400 x 300 parent
    float resized0, resized1;  // after it grows to 500 x 350
    // The anchored edge stays and the other one moves; with both edges anchored the setter changes
    // nothing, and with neither the middle stays.
    float narrowed0, narrowed1;  // after FrameSetWidth 60 / FrameSetHeight 30 in the 400 x 300 parent
};

// Point (10, 20), size (100, 50).
const AxisCase HORIZONTAL[] = {
    {"left", FRAME_ANCHOR_LEFT, 10, 110, 10, 110, 10, 70},
    {"right", FRAME_ANCHOR_RIGHT, 10, 110, 110, 210, 50, 110},
    {"left+right", FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT, 10, 110, 10, 210, 10, 110},
    {"centre", 0, 10, 110, 60, 160, 30, 90},
};
// The same rules upwards: "top" keeps 300 - 70 = 230 above it, so in a height of 350 its edge is
// at 120.
const AxisCase VERTICAL[] = {
    {"bottom", FRAME_ANCHOR_BOTTOM, 20, 70, 20, 70, 20, 50},
    {"top", FRAME_ANCHOR_TOP, 20, 70, 70, 120, 40, 70},
    {"bottom+top", FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, 20, 70, 20, 120, 20, 70},
    {"middle", 0, 20, 70, 45, 95, 30, 60},
};

// The axes are independent, so the expected rectangle is one row of each table put together.
TEST_F(FrameRects, EveryAnchorCombinationBothWays) {
    for (const AxisCase& h : HORIZONTAL) {
        for (const AxisCase& v : VERTICAL) {
            std::string what = std::string(h.name) + "/" + v.name;
            FrameId p;
            FrameId c = ChildAt(h.anchors | v.anchors, &p);
            FrameLayoutRun();
            ExpectRect({h.placed0, v.placed0, h.placed1, v.placed1}, Window(c), what + " placed");
            Coord2f grown = {500, 350};
            // Only the parent is changed; the child has to follow in the same layout run.
            FrameSetSize(p, &grown);
            FrameLayoutRun();
            ExpectRect({h.resized0, v.resized0, h.resized1, v.resized1}, Window(c), what + " resized");
            // Clears this pair away so that the next combination starts without it.
            FrameObjectDestroy(FrameFromId(p));
        }
    }
}

TEST_F(FrameRects, WidthAndHeightSettersFollowTheAnchors) {
    for (const AxisCase& h : HORIZONTAL) {
        for (const AxisCase& v : VERTICAL) {
            std::string what = std::string(h.name) + "/" + v.name;
            FrameId p;
            FrameId c = ChildAt(h.anchors | v.anchors, &p);
            // Called before the child's first layout, so the setters must work from the stored
            // position, not from a placed rectangle.
            FrameSetWidth(c, 60);
            FrameSetHeight(c, 30);
            FrameLayoutRun();
            ExpectRect({h.narrowed0, v.narrowed0, h.narrowed1, v.narrowed1}, Window(c), what);
            FrameObjectDestroy(FrameFromId(p));
        }
    }
    // A negative size counts as one unit.
    FrameId p = Parent();
    FrameId c = MakeAt(p, 10, 20, 100, 50);
    FrameSetWidth(c, -5);
    FrameLayoutRun();
    ExpectRect({10, 20, 11, 70}, Window(c), "negative width");
}

// A move replaces whatever anchors the frame had but keeps its size: 30 + 100 = 130 and 40 + 50 =
// 90.
TEST_F(FrameRects, MovesKeepTheSizeAndAnchorLeftAndBottom) {
    FrameId p;
    FrameId c = ChildAt(FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, &p);
    Coord2f to = {30, 40};
    FrameMoveTo(c, &to);
    FramePosition pos;
    // Read before any layout run: the stored position changes at once.
    FrameGetPosition(c, &pos);
    EXPECT_EQ(FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, pos.anchors);
    EXPECT_FLOAT_EQ(30, pos.left);
    EXPECT_FLOAT_EQ(40, pos.bottom);
    EXPECT_FLOAT_EQ(130, pos.right);
    EXPECT_FLOAT_EQ(90, pos.top);
    // The non-client move: anchored left and top, y counted down from the top.
    FrameRectMoveTopLeft(FrameFromId(c), 15, 25);
    FrameLayoutRun();
    // The top is 300 - 25 = 275 and the bottom 50 below it, at 225.
    ExpectRect({15, 225, 115, 275}, Window(c), "top-left move");
}

// With this anchor the point (10, 20) is ignored and only the size counts.
TEST_F(FrameRects, DefaultAnchorPlacesAtTheClientOriginWithTheMarginsSize) {
    FrameId p;
    FrameId c = ChildAt(FRAME_ANCHOR_DEFAULT, &p);
    FrameLayoutRun();
    ExpectRect({0, 0, 100, 50}, Window(c), "default");
    // Used as a size here, despite its name.
    Coord2f at = {10, 20};
    FrameSetSize(c, &at);
    FrameLayoutRun();
    ExpectRect({0, 0, 10, 20}, Window(c), "default resized");
}

TEST_F(FrameRects, PopupsAreShiftedIntoTheScreenAndCut) {
    // A popup is first shifted, keeping its size: 900 + 200 is 76 past 1024, so x becomes 824, and
    // 700 + 100 is 32 past 768, so y becomes 668. Only one larger than the screen, like the 1100 x
    // 800 case, is cut.
    struct Case {
        float x, y, w, h;
        FrameRect expected;
    } cases[] = {
        {-20, 100, 200, 100, {0, 100, 200, 200}},
        {900, -30, 200, 100, {824, 0, 1024, 100}},
        {100, 700, 50, 100, {100, 668, 150, 768}},
        {-50, 0, 1100, 800, {0, 0, 1024, 768}},
        {10, 10, 20, 20, {10, 10, 30, 30}},
    };
    for (const Case& c : cases) {
        FrameId f = MakeAt(0, c.x, c.y, c.w, c.h, FRAME_STYLE_POPUP);
        FrameLayoutRun();
        ExpectRect(c.expected, Window(f), std::to_string(c.x) + "," + std::to_string(c.y));
        // A popup is clipped by the whole screen.
        ExpectRect({0, 0, 1024, 768}, Clip(f), "popup clip");
        FrameObjectDestroy(FrameFromId(f));
    }
    // A modal popup is centred wherever it was put.
    FrameId modal = MakeAt(0, 3, 4, 200, 100, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL);
    FrameLayoutRun();
    // (1024 - 200) / 2 = 412 and (768 - 100) / 2 = 334.
    ExpectRect({412, 334, 612, 434}, Window(modal), "modal");
}

TEST_F(FrameRects, FirstPlacementSendsInsetsLayoutThenPlaced) {
    FrameId p = Parent();
    FrameId c = MakeAt(p, 10, 20, 100, 50);
    s_answers[c].insets = {1, 2, 3, 4};
    s_sent.clear();
    FrameLayoutRun();
    // Sent keeps only the listed numbers, so naming 20, 21 and 52 as well checks that none of them
    // was sent.
    EXPECT_EQ((std::vector<uint32_t>{19, 51, 48}), Sent(c, {19, 20, 21, 48, 51, 52}));
    // Insets run left, bottom, right, top: 10 + 1, 20 + 2, 110 - 3, 70 - 4.
    ExpectRect({11, 22, 107, 66}, Client(c), "client");
    // The client size, then the window's rectangle seen from the client's origin: the window
    // starts 1 left of it and 2 below.
    EXPECT_EQ((std::vector<float>{96, 44, -1, -2, 99, 48}), Last(c, FRAME_MSG_LAYOUT)->values);
    // Position, size and the parent's size.
    EXPECT_EQ((std::vector<float>{10, 20, 100, 50, 400, 300}), Last(c, FRAME_MSG_PLACED)->values);
    EXPECT_TRUE(FrameFromId(c)->state & FRAME_STATE_PLACED);
    EXPECT_FALSE(FrameFromId(c)->state & FRAME_STATE_LAYOUT_DIRTY);
    FrameInsets insets;
    // Despite the call's name, what comes back is the four insets, not a rectangle.
    FrameGetClientRect(&insets, c);
    EXPECT_EQ(3, insets.right);
}

TEST_F(FrameRects, MovesBelowTheToleranceChangeNothing) {
    FrameId p = Parent();
    FrameId c = MakeAt(p, 10, 20, 100, 50);
    FrameLayoutRun();
    s_sent.clear();
    // Off by 0.05 on each axis, less than the layout takes for a move. The window must stay at
    // exactly 10, 20 and not creep.
    Coord2f nudge = {10.05f, 20.05f};
    FrameMoveTo(c, &nudge);
    FrameLayoutRun();
    EXPECT_TRUE(Sent(c, {48, 51}).empty());
    ExpectRect({10, 20, 110, 70}, Window(c), "not moved");
    // Invalidating asks for the contents again, but nothing moved.
    FrameInvalidateLayout(c);
    FrameLayoutRun();
    // The log was not cleared since the check above, which found neither message, so this one
    // comes from the invalidation.
    EXPECT_EQ((std::vector<uint32_t>{51}), Sent(c, {48, 51}));
    // A real move tells the frame, the contents are left alone.
    s_sent.clear();
    Coord2f move = {12, 20};
    FrameMoveTo(c, &move);
    FrameLayoutRun();
    // A change of place alone leaves the client size as it was, so no layout message is due.
    EXPECT_EQ((std::vector<uint32_t>{48}), Sent(c, {48, 51}));
}

TEST_F(FrameRects, ChildrenQueuedBeforeTheirParentArePlacedAfterIt) {
    FrameId p = Make(0);
    FrameId c = Make(p);
    Coord2f at = {5, 5}, size = {50, 50};
    FrameSetPosition(c, &at, &size);
    // The parent's setter moves it behind its child in the queue.
    Coord2f pa = {100, 100}, ps = {200, 200};
    FrameSetPosition(p, &pa, &ps);
    FrameLayoutRun();
    // The order across both frames matters here, so the log is walked directly instead of asking
    // for one frame's messages.
    std::vector<FrameId> placed;
    for (const SentMsg& m : s_sent) {
        if (m.msg == FRAME_MSG_PLACED)
            placed.push_back(m.id);
    }
    // A child's rectangle is worked out from its parent's, here 100 + 5 = 105, so the parent has
    // to be placed first whatever the queue's order.
    EXPECT_EQ((std::vector<FrameId>{p, c}), placed);
    ExpectRect({105, 105, 155, 155}, Window(c), "child");
}

TEST_F(FrameRects, ZeroSizesComeFromMeasuringAndGrowDownFromTheTop) {
    FrameId p = Parent();
    FrameId c = Make(p);
    s_answers[c].measure = {30, 40};
    s_answers[c].insets = {1, 1, 1, 1};
    // With no height yet, the top edge is at 280 itself; being anchored there, the frame grows
    // downwards.
    Coord2f at = {10, 280}, size = {80, 0};
    FrameSetPositionFlags(c, &at, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
    FrameLayoutRun();
    // The height is measured (40 + 2), the width kept; the top stays at 280.
    ExpectRect({10, 238, 90, 280}, Window(c), "measured");
    // The room offered for the contents: the fixed width less its insets, 80 - 2, and for the open
    // height the screen's 768 - 2.
    EXPECT_EQ((std::vector<float>{78, 766}), Last(c, FRAME_MSG_MEASURE)->values);

    // No answer and no minimum: nothing; a minimum size wins.
    FrameId empty = MakeAt(p, 5, 5, 0, 0);
    FrameId small = MakeAt(p, 5, 5, 0, 0);
    FrameSetMinSize(small, 7, 9);
    FrameLayoutRun();
    ExpectRect({5, 5, 5, 5}, Window(empty), "empty");
    // 5 + 7 = 12 and 5 + 9 = 14.
    ExpectRect({5, 5, 12, 14}, Window(small), "minimum");
    Coord2f min;
    // The getter returns the pointer it was given, so the result can be read in the same
    // expression.
    EXPECT_EQ(9, FrameGetMinSize(&min, small)->y);
}

TEST_F(FrameRects, MeasuringAddsInsetsAndRespectsLimits) {
    FrameId f = Make(0);
    s_answers[f].insets = {1, 2, 3, 4};
    s_answers[f].measure = {50, 20};
    Coord2f size, none = {0, 0}, limit = {30, 300};
    // The answer plus the insets of both sides: 50 + 1 + 3 = 54 across and 20 + 2 + 4 = 26 up.
    EXPECT_FLOAT_EQ(54, FrameGetNaturalSize(&size, f)->x);
    EXPECT_FLOAT_EQ(26, size.y);
    // With no limit the frame is offered 100000 each way, less the insets.
    EXPECT_EQ((std::vector<float>{100000 - 4, 100000 - 6}), Last(f, FRAME_MSG_MEASURE)->values);
    FrameSetMinSize(f, 40, 0);
    FrameMeasure(&size, f, &limit);
    // The minimum of 40 beats the limit of 30 before the insets come off, giving 36; the height is
    // simply 300 - 6.
    EXPECT_EQ((std::vector<float>{36, 294}), Last(f, FRAME_MSG_MEASURE)->values);
    FrameMeasure(&size, f, &none);
    // A frame that dies while measured measures nothing.
    s_answers[f].hook = [f](uint32_t msg) {
        if (msg == FRAME_MSG_MEASURE)
            FrameObjectDestroy(FrameFromId(f));
    };
    // Zero even though a minimum width of 40 is set: nothing of the frame may be used once its
    // message has destroyed it.
    EXPECT_FLOAT_EQ(0, FrameMeasure(&size, f, &none)->x);
}

TEST_F(FrameRects, HitTestsAskTheWindowThenTheClient) {
    FrameId f = MakeAt(0, 100, 100, 100, 50);
    s_answers[f].insets = {10, 10, 10, 10};
    FrameLayoutRun();
    Frame* frame = FrameFromId(f);
    // A reply of -1 leaves the decision to the frame's own rectangle. Outside it the client is not
    // asked, unless the window question was answered with 1. Another window answer, like 5, is
    // final, while the client's reply, like 7, becomes the result. A point off the screen asks
    // nothing.
    struct Case {
        Coord2f point;
        int32_t window, client, expected;
        std::vector<uint32_t> sent;
    } cases[] = {
        {{150, 120}, -1, -1, 1, {21, 20}},
        {{99, 120}, -1, -1, 0, {21}},
        {{150, 120}, 5, -1, 5, {21}},
        {{150, 120}, -1, 7, 7, {21, 20}},
        {{99, 120}, 1, 3, 3, {21, 20}},
        {{-1, 120}, 1, 1, 0, {}},
    };
    for (const Case& c : cases) {
        s_answers[f].hitWindow = c.window;
        s_answers[f].hitClient = c.client;
        s_sent.clear();
        EXPECT_EQ(c.expected, FrameRectHitTest(frame, &c.point)) << c.point.x;
        EXPECT_EQ(c.sent, Sent(f, {20, 21})) << c.point.x;
    }
    s_sent.clear();
    // The replies of the last case still stand, so both questions get asked and both payloads can
    // be checked.
    Coord2f point = {150, 120};
    FrameRectHitTest(frame, &point);
    // The point from the window's corner, 150 - 100 and 120 - 100, then the window's size.
    EXPECT_EQ((std::vector<float>{50, 20, 100, 50, 1}), Last(f, FRAME_MSG_HIT_TEST_WINDOW)->values);
    // The same point from the client's corner at (110, 110), with the client size of 100 - 20 by
    // 50 - 20.
    EXPECT_EQ((std::vector<float>{40, 10, 80, 30, 1}), Last(f, FRAME_MSG_HIT_TEST_CLIENT)->values);
}

TEST_F(FrameRects, ClipRectangles) {
    FrameId clipped = MakeAt(0, 100, 100, 200, 200, FRAME_STYLE_CLIP_SELF);
    s_answers[clipped].insets = {5, 5, 5, 5};
    // Reaches far past the parent's right edge but starts inside it, so it still counts as
    // visible.
    FrameId inside = MakeAt(clipped, 10, 10, 500, 20);
    // Starts at 105 + 300 = 405, beyond the parent's clip edge at 295.
    FrameId outside = MakeAt(clipped, 300, 10, 20, 20);
    FrameId overlay = MakeAt(clipped, 10, 10, 20, 20, FRAME_STYLE_OVERLAY);
    FrameId fill = Make(clipped, FRAME_STYLE_FILL_PARENT);
    FrameLayoutRun();
    ExpectRect({105, 105, 295, 295}, Clip(clipped), "own client");
    ExpectRect({105, 105, 295, 295}, Clip(inside), "parent's");
    ExpectRect({0, 0, 1024, 768}, Clip(overlay), "overlay");
    ExpectRect({105, 105, 295, 295}, Window(fill), "fills the parent's client");
    EXPECT_FALSE(FrameFromId(inside)->state & FRAME_STATE_CLIPPED_OUT);
    EXPECT_TRUE(FrameFromId(outside)->state & FRAME_STATE_CLIPPED_OUT);
    EXPECT_FALSE(FrameIsVisibleRecord(FrameFromId(outside)));
    // Moving it back in shows it again.
    Coord2f back = {100, 10};
    // Now at 105 + 100 = 205, inside again; the flag is only brought up to date by the next layout
    // run.
    FrameMoveTo(outside, &back);
    FrameLayoutRun();
    EXPECT_FALSE(FrameFromId(outside)->state & FRAME_STATE_CLIPPED_OUT);
}

TEST_F(FrameRects, ScrollingOffsetsTheChildrenAndClipsThem) {
    FrameId p = Parent();
    FrameId c = MakeAt(p, 10, 20, 30, 30);
    FrameLayoutRun();
    // Rounded to whole units before use, to 5 and -4, so the child lands at (15, 16).
    Coord2f offset = {5.4f, -3.6f};
    FrameSetScroll(p, &offset);
    FrameLayoutRun();
    EXPECT_TRUE(FrameFromId(p)->state & FRAME_STATE_CHILD_OFFSET);
    ExpectRect({15, 16, 45, 46}, Window(c), "scrolled");
    // The parent has no clip style; scrolling alone makes it clip its children.
    ExpectRect({0, 0, 400, 300}, Clip(c), "clipped by the parent");
    s_sent.clear();
    // Setting the same offset again must not start a new layout.
    FrameSetScroll(p, &offset);
    FrameLayoutRun();
    EXPECT_TRUE(s_sent.empty());
}

TEST_F(FrameRects, LayoutChangesReachTheParent) {
    FrameId p = Parent();
    FrameId updating = MakeAt(p, 0, 0, 10, 10, FRAME_STYLE_PARENT_UPDATE);
    FrameId relayout = MakeAt(p, 0, 0, 10, 10, FRAME_STYLE_PARENT_RELAYOUT);
    FrameLayoutRun();
    s_sent.clear();
    // The notes go out during this call, which is why they are read without a layout run.
    FrameUpdateLayout(updating);
    // The parent's own update first (the root has no procedure to tell), then
    // the frame's.
    std::vector<std::pair<FrameId, uint32_t>> notes;
    for (const SentMsg& m : s_sent)
        notes.push_back({m.id, m.msg});
    EXPECT_EQ((std::vector<std::pair<FrameId, uint32_t>>{{p, 47}, {updating, 47}, {p, 46}}), notes);
    s_sent.clear();
    FrameUpdateLayout(relayout);
    FrameLayoutRun();
    // The parent is asked to lay out its contents again but is not told that it moved, since it
    // did not.
    EXPECT_EQ((std::vector<uint32_t>{51}), Sent(p, {48, 51}));
}

TEST_F(FrameRects, RelayoutOfEverythingPlacesEveryFrameAgain) {
    FrameId p = Parent();
    FrameId c = MakeAt(p, 1, 2, 3, 4);
    FrameLayoutRun();
    s_sent.clear();
    FrameRelayoutAll();
    // The reset takes effect at once; until the next run the frames have empty rectangles.
    EXPECT_FALSE(FrameFromId(c)->state & FRAME_STATE_PLACED);
    ExpectRect({0, 0, 0, 0}, Window(c), "reset");
    FrameLayoutRun();
    // Each frame gets both messages although it ends up where it was, because its old rectangle is
    // gone.
    EXPECT_EQ((std::vector<uint32_t>{51, 48}), Sent(c, {48, 51}));
    EXPECT_EQ((std::vector<uint32_t>{51, 48}), Sent(p, {48, 51}));
}

TEST_F(FrameRects, AFrameThatDiesInItsMessagesIsLeftBehind) {
    FrameId p = Parent();
    FrameId dying = MakeAt(p, 0, 0, 10, 10);
    FrameId next = MakeAt(p, 20, 0, 10, 10);
    // The id is captured by value, since the hook runs later, inside the layout run.
    s_answers[dying].hook = [dying](uint32_t msg) {
        if (msg == FRAME_MSG_LAYOUT)
            FrameObjectDestroy(FrameFromId(dying));
    };
    FrameLayoutRun();
    EXPECT_FALSE(FrameIsValid(dying));
    // Losing a frame in the middle of the run must not keep the ones queued after it from being
    // placed.
    EXPECT_TRUE(FrameFromId(next)->state & FRAME_STATE_PLACED);
}

TEST_F(FrameRects, PointsMapBetweenFrames) {
    FrameId a = MakeAt(0, 100, 100, 50, 50);
    FrameId b = MakeAt(0, 300, 50, 50, 50);
    s_answers[b].insets = {2, 3, 0, 0};
    FrameLayoutRun();
    Coord2f out, point = {10, 10};
    FrameMapPoint(&out, a, &point, b);
    // Through the root: 100 + 10 = 110 on both axes, then less b's client origin at (302, 53).
    EXPECT_FLOAT_EQ(-192, out.x);
    EXPECT_FLOAT_EQ(57, out.y);
    // Frame 0 as the target gives root coordinates.
    FrameMapPoint(&out, a, &point, 0);
    EXPECT_FLOAT_EQ(110, out.x);
    EXPECT_FLOAT_EQ(110, out.y);
    // Left and top in a range of -1 to 1. The client of b is 48 x 47 after its insets, so this is
    // the point (0, 47).
    Coord2f corner = {-1, 1};
    FrameMapNormalizedPoint(&out, b, &corner);
    EXPECT_FLOAT_EQ(0, out.x);
    EXPECT_FLOAT_EQ(47, out.y);
    Coord2f half = {24, 47};
    Coord2f normal = FrameRectToNormalized(FrameFromId(b), &half);
    EXPECT_FLOAT_EQ(0, normal.x);
    EXPECT_FLOAT_EQ(1, normal.y);
    Coord2f pos, size, parentSize;
    uint32_t anchors;
    FrameGetLayout(b, &pos, &size, &parentSize, &anchors);
    EXPECT_FLOAT_EQ(300, pos.x);
    EXPECT_FLOAT_EQ(50, size.y);
    EXPECT_FLOAT_EQ(1024, parentSize.x);
    EXPECT_EQ(FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, anchors);
    // The root counts as its own parent here, and outputs that are not wanted may be null.
    FrameGetLayout(0, nullptr, &size, &parentSize, nullptr);
    EXPECT_FLOAT_EQ(768, size.y);
    EXPECT_FLOAT_EQ(768, parentSize.y);
}

TEST_F(FrameRects, SnappingToWholePixels) {
    struct Case {
        float in, out;
    } distances[] = {{3.005f, 3}, {3.02f, 4}, {-2.5f, -2}, {0, 0}};
    for (const Case& c : distances)
        EXPECT_FLOAT_EQ(c.out, FrameSnapToPixel(c.in)) << c.in;
    // Points go to the nearest pixel instead, and the half in 2.5 goes down.
    Coord2f point = {2.5f, -1.4f}, snapped;
    FrameSnapPoint(&snapped, &point);
    EXPECT_FLOAT_EQ(2, snapped.x);
    EXPECT_FLOAT_EQ(-1, snapped.y);

    // The far edges are at 50.004 and 60.5, so each side tries another case of the rounding.
    FrameId f = MakeAt(0, 10.3f, 20.995f, 39.704f, 39.505f, FRAME_STYLE_CLIP_SELF);
    FrameLayoutRun();
    // Low edges round down and high edges up, so the clip covers every pixel it touches. An edge
    // within a hair of a whole pixel takes that one: 20.995 becomes 21, and 50.004 becomes 50, not
    // 51.
    ExpectRect({10, 21, 50, 61}, FrameGetSnappedClip(FrameFromId(f)), "unit 1");
    ExpectRect({0, 0, 1024, 768}, FrameGetVisibleClip(FrameFromId(f)), "root's");

    // A pixel of 0.8 units: a scale step whose fonts are 15 / 12 as large.
    const Coord2u small = {6, 12}, large = {6, 15};
    FrameRegisterFont(0, 0, 0, 0, &small, 0, nullptr, nullptr);
    FrameRegisterFont(0, 1, 0, 0, &large, 0, nullptr, nullptr);
    FrameSetUiScale(1);
    EXPECT_FLOAT_EQ(0.8f, FrameGetPixelUnit());
    FrameLayoutRun();
    FrameRect s = FrameGetSnappedClip(FrameFromId(f));
    // The same rounding in steps of 0.8: 10.3 / 0.8 = 12.875 goes down to 12, which is 9.6, and
    // 50.004 / 0.8 = 62.5 goes up to 63, which is 50.4.
    EXPECT_NEAR(9.6f, s.x0, 1e-4);
    EXPECT_NEAR(20.8f, s.y0, 1e-4);
    EXPECT_NEAR(50.4f, s.x1, 1e-4);
    EXPECT_NEAR(60.8f, s.y1, 1e-4);
}

TEST_F(FrameRects, DrawingTransformsMapTheClipOntoTheScreen) {
    FrameId f = MakeAt(0, 10.4f, 20.6f, 100, 50, FRAME_STYLE_CLIP_SELF);
    FrameLayoutRun();
    Frame* frame = FrameFromId(f);
    // A value other than 1 makes this factor show up in the scales and offsets expected below; it
    // is set back to 1 later because the rest of the test counts on that.
    GrFakeSetUnprojectZ(0.5f);
    GrFakeTransformLog().clear();
    FrameSetDrawTransformOwnClip(frame);
    // Snapped clip {10, 20, 111, 71}; snapped client origin (10, 21).
    float sx = 2.0f / 101 * 0.5f, sy = 2.0f / 51 * 0.5f;
    // The offsets carry the clip's middle, (10 + 111) / 2 and (20 + 71) / 2, to zero. The client
    // origin snaps to the nearest pixel, so its y is 21 while the clip's low edge is 20.
    std::vector<GrFakeTransformOp> expected = {
        {"identity", 0, {}},
        {"identity", 1, {}},
        {"unproject", 0, {0, 0, 1}},
        {"scaleoffset", 0, {sx, sy, 0.5f, -121.0f / 2 * sx, -91.0f / 2 * sy, 0}},
        {"identity", 1, {}},
        {"translate", 1, {10, 21, 1}},
    };
    auto expectLog = [](const std::vector<GrFakeTransformOp>& want, const char* what) {
        const std::vector<GrFakeTransformOp>& log = GrFakeTransformLog();
        // An ASSERT in a lambda leaves only the lambda; it stops the loop below from indexing past
        // the shorter list, and the test goes on.
        ASSERT_EQ(want.size(), log.size()) << what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(want[i].op, log[i].op) << what << " " << i;
            EXPECT_EQ(want[i].stack, log[i].stack) << what << " " << i;
            ASSERT_EQ(want[i].values.size(), log[i].values.size()) << what << " " << i;
            for (size_t k = 0; k < want[i].values.size(); ++k)
                EXPECT_FLOAT_EQ(want[i].values[k], log[i].values[k]) << what << " " << i << "." << k;
        }
    };
    expectLog(expected, "own clip");
    GrFakeTransformLog().clear();
    FrameSetDrawTransformParentClip(frame);
    // Only the scale step differs. For the full screen the offset is -512 * 2 / 1024 * 0.5 = -0.5,
    // and the height gives the same.
    expected[3] = {"scaleoffset", 0, {2.0f / 1024 * 0.5f, 2.0f / 768 * 0.5f, 0.5f, -0.5f, -0.5f, 0}};
    expectLog(expected, "parent clip");
    // Renewed again and again (a scrolled page's frames each time it moves),
    // the transforms leave no level open for the core's stacks to run out of.
    GrFakeTransformLog().clear();
    for (int i = 0; i < 40; ++i)
        FrameSetDrawTransformOwnClip(frame);
    int open = 0;
    // A push opens one level, while a pop closes as many as its first value says.
    for (const GrFakeTransformOp& op : GrFakeTransformLog())
        open += op.op == "push" ? 1 : op.op == "pop" ? -(int)op.values[0] : 0;
    EXPECT_EQ(open, 0);
    GrFakeSetUnprojectZ(1);

    // An empty clip leaves the identities.
    FrameId flat = MakeAt(0, 5, 5, 0, 10, FRAME_STYLE_CLIP_SELF);
    FrameLayoutRun();
    GrFakeTransformLog().clear();
    FrameSetDrawTransformOwnClip(FrameFromId(flat));
    // A width of zero would be divided by in the scale, so the unprojection and scale steps are
    // both left out.
    expectLog({{"identity", 0, {}}, {"identity", 1, {}}, {"identity", 1, {}}, {"translate", 1, {5, 5, 1}}},
              "empty clip");

    // The projection of models in the frame: its clip's aspect.
    GrFakeTransformLog().clear();
    FrameSetProjection(f, 1.0f, 500, 0);
    FrameSetProjection(f, 1.0f, 500, 2);
    // The aspect is 100 / 50 from the exact clip, not 101 / 51 from the snapped one. With 2 as the
    // last argument the angle is converted first, and the perspective takes the converted 2, not
    // the 1 passed in.
    expectLog({{"identity", 0, {}},
               {"perspective", 0, {1.0f, 500, 100.0f / 50, 0}},
               {"identity", 0, {}},
               {"convertfov", 0, {1.0f, 1.3333334f, 0, 2}},
               {"perspective", 0, {2.0f, 500, 100.0f / 50, 2}}},
              "projection");
    // A model view draws every frame: it pushes the projection, sets the
    // frame's and pops once. Nothing is left open for the stack to run out.
    GrFakeTransformLog().clear();
    for (int i = 0; i < 40; ++i) {
        GrTransformPush(0);
        FrameSetProjection(f, 0.5f, 1000, 2);
        GrTransformPop(0, 1);
    }
    // The same count for the projection: whatever level is opened on the way has to be closed by
    // the end of each round.
    open = 0;
    for (const GrFakeTransformOp& op : GrFakeTransformLog())
        open += op.op == "push" ? 1 : op.op == "pop" ? -(int)op.values[0] : 0;
    EXPECT_EQ(open, 0) << "projection levels left open";
}

TEST_F(FrameRects, DestroyedFramesLeaveTheQueue) {
    FrameId p = Parent();
    FrameId c = MakeAt(p, 1, 1, 5, 5, FRAME_STYLE_PARENT_RELAYOUT);
    FrameLayoutRun();
    // Puts the child in the layout queue, so that it is destroyed while still waiting there.
    FrameInvalidateLayout(c);
    s_sent.clear();
    FrameObjectDestroy(FrameFromId(c));
    FrameLayoutRun();
    // Its going relaid the parent out.
    EXPECT_EQ((std::vector<uint32_t>{51}), Sent(p, {48, 51}));
}

// Each death check runs its statement in a child process, so the frame here lives on; the text is
// matched against the failed condition.
TEST_F(FrameRects, FatalMisuse) {
    FrameId f = MakeAt(0, 1, 1, 5, 5);
    Coord2f point = {0, 0};
    // The root is no frame to resize, though the mapping and layout queries accept 0.
    EXPECT_DEATH(FrameSetWidth(0, 1), "frameId");
    EXPECT_DEATH(FrameGetPosition(f, nullptr), "position");
    EXPECT_DEATH(FrameMapPoint(&point, f, &point, f), "srcFrameId != dstFrameId");
    // Zero is refused here as well as below, not just negative values.
    EXPECT_DEATH(FrameSetProjection(f, 0, 1, 0), "fov > 0.0f");
    EXPECT_DEATH(FrameSetProjection(f, 1, 0, 0), "zFar > 0.0f");
}

}  // namespace
