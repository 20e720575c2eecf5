#include <string>
#include <vector>

#include "engine/frame/fralias.h"
#include "engine/frame/frlayoutint.h"
#include "engine/frame/tests/frscript.h"

namespace {

// The built-in font's 14 units: the gap and spacing of text style 0 while
// no style is registered.
constexpr float T = 14;

class FrameLayouts : public FrameScriptTest {
protected:
    // A 300 x 200 area at the root's origin.
    FrameId Area(float w = 300, float h = 200) { return MakeAt(0, 0, 0, w, h); }
    FrameId Child(FrameId parent, int32_t code, float w, float h, uint32_t styles = 0) {
        FrameId id = Make(parent, styles, code);
        s_answers[id].measure = {w, h};
        return id;
    }
    static FrameAnchorItem* Item(FrameId frame, uint32_t index) {
        return static_cast<FrameAnchorItem*>(FrameFromId(frame)->layout[index]);
    }
    static Coord2f Measured(FrameId frame, Coord2f available) {
        return FrameLayoutMeasure(FrameFromId(frame), available);
    }
};

TEST_F(FrameLayouts, ItemsInTheNineRegions) {
    struct Case {
        uint32_t flags;
        float x, y;
    } cases[] = {
        {0x840, 130, 0},  {0x940, 0, 0},   {0xA40, 260, 0},   {0x800, 130, 90}, {0x900, 0, 90},
        {0xA00, 260, 90}, {0xC00, 130, 180}, {0xD00, 0, 180}, {0xE00, 260, 180},
    };
    for (const Case& c : cases) {
        std::string what = std::to_string(c.flags);
        FrameId area = Area();
        FrameId child = Child(area, 1, 40, 20);
        FrameAddLayout(area, 1, c.flags, FRAME_LAYOUT_PREVIOUS);
        FrameLayoutRun();
        ExpectRect({c.x, c.y, c.x + 40, c.y + 20}, Window(child), what);
        // Measured children follow their own changes into the area.
        EXPECT_EQ(FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_UPDATE,
                  FrameGetStyles(FrameFromId(child)) & 0x300)
            << what;
        // Alone in any region it needs its own size.
        Coord2f natural;
        FrameGetNaturalSize(&natural, area);
        EXPECT_FLOAT_EQ(40, natural.x) << what;
        EXPECT_FLOAT_EQ(20, natural.y) << what;
        FrameObjectDestroy(FrameFromId(area));
    }
}

TEST_F(FrameLayouts, ItemsBesideTheirSiblings) {
    FrameId area = Area();
    struct Case {
        int32_t code;
        float w, h;
        uint32_t flags;
        int32_t sibling;
        FrameRect expected;
    } cases[] = {
        {1, 40, 20, 0x900, -1, {0, 90, 40, 110}},           // left middle
        {2, 40, 20, 0x2, -1, {40, 90, 80, 110}},            // right of it
        {3, 40, 20, 0x1 | 0x100, 1, {0, 110, 40, 130}},     // above 1, left edges
        {4, 30, 20, 0x8 | 0x200, 1, {10, 70, 40, 90}},      // below 1, right edges
        {5, 40, 20, 0x4, 1, {0, 90, 40, 110}},              // left of 1: pushed back inside
        {6, 40, 20, 0x2 | 0x20, 2, {80 + T, 90, 120 + T, 110}},  // right of 2 with the gap
        {7, 40, 10, 0x1 | 0x80, 2, {40, 110, 80, 120}},     // above 2, centred
        {8, 40, 10, 0x8 | 0x80 | 0x20, 2, {40, 90 - T - 10, 80, 90 - T}},  // below 2 with the gap
    };
    std::vector<FrameId> children;
    for (const Case& c : cases) {
        children.push_back(Child(area, c.code, c.w, c.h));
        FrameAddLayout(area, c.code, c.flags, c.sibling);
    }
    FrameLayoutRun();
    for (size_t i = 0; i < children.size(); ++i)
        ExpectRect(cases[i].expected, Window(children[i]), std::to_string(cases[i].code));
}

TEST_F(FrameLayouts, FirstItemTakesARegionAndMissingChildrenCountAsPoints) {
    FrameId area = Area();
    FrameId first = Child(area, 1, 40, 20);
    FrameId next = Child(area, 3, 10, 10);
    // Meant to follow a sibling, but the first item takes a region (added
    // under the name the controls use).
    FrameAddLayoutRule(area, 1, FRAME_LAYOUT_RIGHT_OF, -1);
    EXPECT_EQ(0x802u, Item(area, 0)->m_flags);
    // No child 2: a point right of child 1, which child 3 then follows.
    FrameAddLayout(area, 2, FRAME_LAYOUT_RIGHT_OF, FRAME_LAYOUT_PREVIOUS);
    FrameAddLayout(area, 3, FRAME_LAYOUT_RIGHT_OF, FRAME_LAYOUT_PREVIOUS);
    FrameLayoutRun();
    ExpectRect({130, 90, 170, 110}, Window(first), "first");
    ExpectRect({170, 95, 180, 105}, Window(next), "after the point");
    // Measuring that first item looks for the sibling it never had. The
    // centre region holds all three, from 130 to 180.
    Coord2f size = Measured(area, {300, 200});
    EXPECT_FLOAT_EQ(60, size.x);
}

TEST_F(FrameLayouts, AddingAnItemUpdatesAndQueuesTheFrame) {
    FrameId area = Area();
    FrameLayoutRun();
    s_sent.clear();
    FrameAddLayout(area, 1, 0x900, FRAME_LAYOUT_PREVIOUS);
    EXPECT_EQ((std::vector<uint32_t>{47}), Sent(area, {47, 48, 51}));
    EXPECT_TRUE(FrameFromId(area)->rect.m_queueLink.IsLinked());
    EXPECT_TRUE(FrameFromId(area)->layout[0]->MatchesChild(1));
    EXPECT_FALSE(FrameFromId(area)->layout[0]->MatchesChild(2));
}

TEST_F(FrameLayouts, BandsWidenTheSiblingToItsColumn) {
    FrameId area = Area();
    Child(area, 1, 40, 20);
    Child(area, 2, 60, 20);
    FrameId banded = Child(area, 3, 10, 20);
    FrameId plain = Child(area, 4, 10, 20);
    FrameAddLayout(area, 1, 0x900, -1);              // left middle, x1 = 40
    FrameAddLayout(area, 2, 0xD00, -1);              // top left, x1 = 60
    FrameAddLayout(area, 3, 0x2 | 0x10, 1);          // right of the left band
    FrameAddLayout(area, 4, 0x2, 1);                 // right of child 1 itself
    FrameLayoutRun();
    ExpectRect({60, 90, 70, 110}, Window(banded), "banded");
    ExpectRect({40, 90, 50, 110}, Window(plain), "plain");
}

TEST_F(FrameLayouts, SizeRulesAndLimits) {
    struct Case {
        const char* name;
        uint32_t flags;
        float values[4];
        Coord2f childSize;
        Coord2f asked;  // what the child's measure was asked within
        FrameRect expected;
    } cases[] = {
        // Right of a 40 x 20 sibling at the left middle.
        {"fill width", 0x2 | 0x10000, {}, {10, 30}, {260, 200}, {40, 85, 300, 115}},
        {"fill height", 0x2 | 0x20000, {}, {10, 30}, {260, 200}, {40, 0, 50, 200}},
        {"sibling's height at most", 0x2 | 0x200000, {}, {10, 30}, {260, 20}, {40, 85, 50, 115}},
        {"sibling's height at least", 0x2 | 0x400000, {}, {10, 5}, {260, 200}, {40, 90, 50, 110}},
        {"sibling's height", 0x2 | 0x100000, {}, {10, 5}, {260, 20}, {40, 90, 50, 110}},
        {"maximum", 0x2 | 0x800000, {25, 0, 0, 0}, {10, 30}, {25, 200}, {40, 85, 50, 115}},
        {"minimum", 0x2 | 0x1000000, {50, 40, 0, 0}, {10, 30}, {260, 200}, {40, 80, 90, 120}},
        {"maximum from values 2 and 3", 0x2 | 0x1800000, {5, 5, 70, 0}, {10, 30}, {70, 200}, {40, 85, 50, 115}},
        {"offset", 0x2 | 0x2000000, {5, 7, 0, 0}, {10, 30}, {255, 200}, {45, 92, 55, 122}},
        {"fixed size", 0x2, {33, 11, 0, 0}, {10, 30}, {-1, -1}, {40, 94.5f, 73, 105.5f}},
    };
    for (const Case& c : cases) {
        FrameId area = Area();
        Child(area, 1, 40, 20);
        FrameId child = Child(area, 2, c.childSize.x, c.childSize.y);
        FrameAddLayout(area, 1, 0x900, -1);
        FrameAddLayout(area, 2, c.flags, 1);
        for (int i = 0; i < 4; ++i)
            Item(area, 1)->m_values[i] = c.values[i];
        FrameLayoutRun();
        ExpectRect(c.expected, Window(child), c.name);
        const SentMsg* measure = Last(child, FRAME_MSG_MEASURE);
        if (c.asked.x < 0) {
            EXPECT_EQ(nullptr, measure) << c.name;
        } else {
            ASSERT_NE(nullptr, measure) << c.name;
            EXPECT_EQ((std::vector<float>{c.asked.x, c.asked.y}), measure->values) << c.name;
        }
        FrameObjectDestroy(FrameFromId(area));
    }
}

TEST_F(FrameLayouts, PopupsHiddenChildrenAndOversizedChildren) {
    FrameId area = Area(100, 100);
    FrameId popup = Child(area, 1, 30, 30, FRAME_STYLE_POPUP);
    FrameId hidden = Child(area, 2, 30, 30);
    FrameId wide = Child(area, 3, 150, 10);
    FrameStateChange(FrameFromId(hidden), FRAME_STATE_HIDDEN, 0, 0);
    FrameAddLayout(area, 1, 0x900, -1);
    FrameAddLayout(area, 2, 0xA00 | 0x4000000, -1);
    FrameAddLayout(area, 3, 0xC00, -1);
    FrameLayoutRun();
    // The popup is asked within one unit and not pushed inside.
    EXPECT_EQ((std::vector<float>{1, 1}), Last(popup, FRAME_MSG_MEASURE)->values);
    // Wider than the area: at its left edge.
    ExpectRect({0, 90, 150, 100}, Window(wide), "wide");
    // Measuring leaves the popup out and the hidden one unasked; the wide
    // one is centred, so it needs room for its 100 beyond the centre twice.
    s_sent.clear();
    Coord2f size = Measured(area, {100, 100});
    EXPECT_TRUE(Sent(popup, {52}).empty());
    EXPECT_TRUE(Sent(hidden, {52}).empty());
    EXPECT_EQ((std::vector<uint32_t>{52}), Sent(wide, {52}));
    EXPECT_FLOAT_EQ(200, size.x);
    EXPECT_FLOAT_EQ(10, size.y);
}

TEST_F(FrameLayouts, MeasuringRowsAndColumns) {
    FrameId area = Area();
    Child(area, 1, 40, 20);
    Child(area, 2, 30, 10);
    Child(area, 3, 50, 30);
    Child(area, 4, 20, 20);
    FrameAddLayout(area, 1, 0x900, -1);  // left middle
    FrameAddLayout(area, 2, 0xA00, -1);  // right middle
    FrameAddLayout(area, 3, 0x800, -1);  // centre
    FrameAddLayout(area, 4, 0xC00, -1);  // top centre
    Coord2f size = Measured(area, {300, 200});
    // Middle row: the centre's 50 with room for the wider side on both, and
    // two spacings; centre column: 30 with the top's 20 on both sides.
    EXPECT_FLOAT_EQ(50 + 2 * 40 + 2 * T, size.x);
    EXPECT_FLOAT_EQ(30 + 2 * 20 + T, size.y);
}

TEST_F(FrameLayouts, MeasuringAdjustmentsBesideACentredSibling) {
    struct Case {
        uint32_t siblingFlags, flags;
        float width;
    } cases[] = {
        // Right middle, left of a centred sibling: room for itself on both sides.
        {0x800, 0xA00 | 0x4, 2 * (30 + T) + 40},
        // Both at the sides: the two and one spacing.
        {0x900, 0xA00 | 0x4, T + 30 + 40},
        // Centred itself beside a left one.
        {0x900, 0x800 | 0x2, 2 * (40 + T) + 30},
    };
    for (const Case& c : cases) {
        FrameId area = Area();
        Child(area, 1, 40, 20);
        Child(area, 2, 30, 10);
        FrameAddLayout(area, 1, c.siblingFlags, -1);
        FrameAddLayout(area, 2, c.flags, -1);
        EXPECT_FLOAT_EQ(c.width, Measured(area, {300, 200}).x) << c.flags;
        FrameObjectDestroy(FrameFromId(area));
    }
}

TEST_F(FrameLayouts, MeasuringWithoutAWidthOrHeight) {
    FrameId area = Area();
    Child(area, 1, 40, 20);
    Child(area, 2, 60, 20);
    FrameAddLayout(area, 1, 0x900 | FRAME_LAYOUT_MEASURE_NO_HEIGHT, -1);
    FrameAddLayout(area, 2, 0xD00 | FRAME_LAYOUT_MEASURE_NO_WIDTH, -1);
    // The flat left item still needs its width; the thin top one its height
    // on both sides of the middle row's (flat) centre.
    Coord2f size = Measured(area, {300, 200});
    EXPECT_FLOAT_EQ(40, size.x);
    EXPECT_FLOAT_EQ(0 + 2 * 20 + T, size.y);
    // Without items nothing.
    FrameId bare = Area();
    EXPECT_FLOAT_EQ(0, Measured(bare, {300, 200}).x);
}

TEST_F(FrameLayouts, AChildDestroyingTheAreaWhileMeasuredStopsThePlacing) {
    FrameId area = Area();
    FrameId child = Child(area, 1, 40, 20);
    FrameId later = Child(area, 2, 40, 20);
    s_answers[child].hook = [area](uint32_t msg) {
        if (msg == FRAME_MSG_MEASURE)
            FrameObjectDestroy(FrameFromId(area));
    };
    FrameAddLayout(area, 1, 0x900, -1);
    FrameAddLayout(area, 2, 0xA00, -1);
    FrameLayoutRun();
    EXPECT_FALSE(FrameIsValid(area));
    EXPECT_FALSE(FrameIsValid(later));
}

}  // namespace
