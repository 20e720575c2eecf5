// Margin placement: where a measured frame goes for each set of flags and
// inputs, how the margins shrink, what the measuring form adds up, and the
// fatal checks.
#include "engine/frame/frmargin.h"

#include <string>

#include "engine/frame/tests/frpaint.h"

namespace {

// Children are measured at a size the test picks and placed in margins of 100 by 50, well inside a
// 400 by 300 parent, so the expected numbers come from the margins and not from the parent's size.
class MarginTest : public PaintTest {
protected:
    FrameId m_parent = 0;
    void SetUp() override {
        PaintTest::SetUp();
        m_parent = Painted(0, "P", 0, 100, 100, 400, 300);
    }
    FrameId Child(float w, float h) {
        FrameId id = FrameCreate(m_parent, 0, 0, PaintProc, nullptr, nullptr);
        // The size goes in after creation because the new id is the key to the frame's record; it
        // has to be there before the frame is first measured.
        s_paint[id].measure = {w, h};
        return id;
    }
};

TEST_F(MarginTest, PlacementsAndShrinking) {
    using P = FrameMarginsParams;
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t inputMask;
        float inW, inH;
        float x, y, w, h;  // expected placement
        FrameRect after;   // expected margins
    };
    // Heights count upwards, so a frame at the top sits at y 40, which is 50 less its height of
    // 10, and consuming it lowers y1 to 40. A frame that fills the axis it consumes leaves no room
    // there: both edges meet in the middle, as y0 and y1 do at 25.
    const FrameRect m = {0, 0, 100, 50};
    const Case cases[] = {
        {"top, full width, consume y", 0x130, 0, 0, 0, 0, 40, 100, 10, {0, 0, 100, 40}},
        {"bottom right, consume x", 0x89, 0, 0, 0, 70, 0, 30, 10, {0, 0, 70, 50}},
        {"left top, consume both", 0x194, 0, 0, 0, 0, 40, 30, 10, {30, 0, 100, 40}},
        {"centred", FRAME_MARGINS_CENTER, 0, 0, 0, 35, 20, 30, 10, m},
        {"centred across, bottom", 0x3, 0, 0, 0, 35, 0, 30, 10, m},
        {"full height consumed to its middle", 0x144, 0, 0, 0, 0, 0, 30, 50, {0, 25, 100, 25}},
        {"full width consumed to its middle", 0xA1, 0, 0, 0, 0, 0, 100, 10, {50, 0, 50, 50}},
        {"at most 20 wide", 0x5, P::INPUT_MAX_WIDTH, 20, 0, 0, 0, 20, 10, m},
        {"at least 20 wide", 0x5, P::INPUT_MIN_WIDTH, 20, 0, 0, 0, 30, 10, m},
        {"at least 40 high", 0x5, P::INPUT_MIN_HEIGHT | P::INPUT_MAX_WIDTH, 10, 40, 0, 0, 10, 40, m},
        {"given size", 0x89, P::INPUT_WIDTH | P::INPUT_HEIGHT, 25, 15, 75, 0, 25, 15, {0, 0, 75, 50}},
        // Consuming more than is left stops at the other edge.
        {"wider than the margins", 0x8D, P::INPUT_WIDTH, 150, 0, 0, 0, 150, 10, {100, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameId f = Child(30, 10);
        FrameRect margins = m;
        // One width and one height serve as exact size, minimum or maximum, as the mask says: with
        // 20, a child 30 wide becomes 20 under the maximum and stays 30 under the minimum. The
        // outputs start at -1, a value no case expects, so one left unwritten shows up.
        FrameMarginsParams params = {c.inputMask, c.inW, c.inH, -1, -1, -1, -1};
        FramePlaceInMargins(f, c.flags, &margins, &params);
        EXPECT_FLOAT_EQ(params.x, c.x);
        EXPECT_FLOAT_EQ(params.y, c.y);
        EXPECT_FLOAT_EQ(params.placedWidth, c.w);
        EXPECT_FLOAT_EQ(params.placedHeight, c.h);
        EXPECT_FLOAT_EQ(margins.x0, c.after.x0);
        EXPECT_FLOAT_EQ(margins.y0, c.after.y0);
        EXPECT_FLOAT_EQ(margins.x1, c.after.x1);
        EXPECT_FLOAT_EQ(margins.y1, c.after.y1);
        // Placed there, relative to the parent's client.
        FrameLayoutRun();
        Coord2f at, size;
        FrameGetLayout(f, &at, &size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(at.x, c.x);
        EXPECT_FLOAT_EQ(at.y, c.y);
        EXPECT_FLOAT_EQ(size.x, c.w);
        EXPECT_FLOAT_EQ(size.y, c.h);
        // The same without a record, and without applying, computes the same.
        FrameRect again = m;
        // Cases with inputs are left out, since those travel in the record, which is null here.
        if (!c.inputMask) {
            FrameApplyMargins(f, c.flags, &again, nullptr, 0);
            EXPECT_FLOAT_EQ(again.x1, c.after.x1);
            EXPECT_FLOAT_EQ(again.y1, c.after.y1);
        }
        FrameDestroy(f);
    }
}

// Measuring a column: consumed heights add up, widths take the larger.
TEST_F(MarginTest, MeasureAndShrink) {
    // Each call lowers y1 by the 10 it consumes, 50 to 40 to 30, and the next child gets what is
    // left. The occupied width is the larger of 30 and 50, the height is 10 + 10.
    FrameRect margins = {0, 0, 100, 50};
    Coord2f occupied = {0, 0};
    FrameMeasureMargins(Child(30, 10), 0x114, &margins, &occupied, nullptr);
    FrameMeasureMargins(Child(50, 10), 0x114, &margins, &occupied, nullptr);
    EXPECT_FLOAT_EQ(occupied.x, 50);
    EXPECT_FLOAT_EQ(occupied.y, 20);
    EXPECT_FLOAT_EQ(margins.y1, 30);
    // Nothing was placed.
    FrameLayoutRun();
    EXPECT_EQ(FrameFromId(FrameGetChild(m_parent, 0))->rect.m_position.anchors, FRAME_ANCHOR_DEFAULT);

    FrameRect wide = {0, 0, 100, 50};
    // 200 is more than the 100 there is, so x0 halts at x1 and the rectangle stays valid with no
    // width.
    FrameMarginsShrink(200, FRAME_MARGINS_X0, &wide);
    EXPECT_FLOAT_EQ(wide.x0, 100);
    EXPECT_FLOAT_EQ(wide.x1, 100);
    FrameRect all = {0, 0, 100, 50};
    // The occupied size is added to, not set: 5 from each of two opposite edges turns 1 into 11
    // and 2 into 12.
    Coord2f used = {1, 2};
    FrameShrinkMargins(5, FRAME_MARGINS_EDGE_FLAGS, &all, &used);
    EXPECT_FLOAT_EQ(all.x0, 5);
    EXPECT_FLOAT_EQ(all.y0, 5);
    EXPECT_FLOAT_EQ(all.x1, 95);
    EXPECT_FLOAT_EQ(all.y1, 45);
    EXPECT_FLOAT_EQ(used.x, 11);
    EXPECT_FLOAT_EQ(used.y, 12);
    // Edges that meet stop each other: y0 first, then y1 stays on it.
    FrameRect thin = {0, 0, 100, 6};
    // Alone, y1 would fall from 6 to 2, which is below the new y0 of 4.
    FrameMarginsShrink(4, FRAME_MARGINS_Y0 | FRAME_MARGINS_Y1, &thin);
    EXPECT_FLOAT_EQ(thin.y0, 4);
    EXPECT_FLOAT_EQ(thin.y1, 4);
}

// Each statement dies in a child process, so the frame and the rectangles are unchanged for the
// next one. The mask 0x40 lies outside the input bits the record accepts, and the inverted
// rectangle has x0 above x1.
TEST_F(MarginTest, ProgrammingErrors) {
    FrameId f = Child(30, 10);
    FrameRect m = {0, 0, 100, 50};
    FrameRect inverted = {10, 0, 0, 50};
    Coord2f occupied = {};
    FrameMarginsParams bad = {0x40, 0, 0, 0, 0, 0, 0};
    EXPECT_DEATH(FramePlaceInMargins(f, FRAME_MARGINS_Y0, &m, nullptr), "No horizontal placement flags");
    EXPECT_DEATH(FramePlaceInMargins(f, FRAME_MARGINS_X0, &m, nullptr), "No vertical placement flags");
    EXPECT_DEATH(FramePlaceInMargins(f, FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_X, &m, nullptr),
                 "marginsFlags & EDGE_FLAGS");
    EXPECT_DEATH(FramePlaceInMargins(f, 0x5, &inverted, nullptr), "MathRectIsValid");
    EXPECT_DEATH(FramePlaceInMargins(f, 0x5, &m, &bad), "INPUT_ILLEGAL_BIT_FIRST");
    EXPECT_DEATH(FramePlaceInMargins(0, 0x5, &m, nullptr), "frameId");
    EXPECT_DEATH(FramePlaceInMargins(f, 0x5, nullptr, nullptr), "margins");
    EXPECT_DEATH(FrameMeasureMargins(f, 0x5, &m, nullptr, nullptr), "occupiedDims");
    EXPECT_DEATH(FrameShrinkMargins(1, 0x5, nullptr, &occupied), "margins");
}

}  // namespace
