// The performance overlay on the recording device: its command, graphs made
// from the core's description, samples, layout, labels, toggles, selection
// and release, and what present draws.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/gr/dx9/tests/dx9test.h"
#include "platform/window/api/platinputapi.h"

namespace {

// The single payload word is the wanted state: 1 shows the overlay and makes it when there is
// none, 0 hides it and makes nothing.
Rec HudOverlayRec(uint32_t show) {
    return Rec(DDI_CMD_PERF_OVERLAY).U32(show);
}

// Writes the id, the number of values, then the values. The count comes from the list itself, so a
// record whose count disagrees with its contents has to be built by hand from Rec.
Rec HudGraphRec(uint32_t id, std::initializer_list<float> values) {
    Rec rec(DDI_CMD_PERF_GRAPH);
    rec.U32(id).U32((uint32_t)values.size());
    for (float v : values)
        rec.F32(v);
    return rec;
}

// Returns the logged device calls that start with one of the prefixes, kept in the order they were
// made, so a comparison checks sequence as well as content. A prefix may run into the arguments to
// pick out one state or stage.
std::vector<std::string> HudCalls(std::initializer_list<const char*> prefixes) {
    return D3d9RecLogFiltered(std::vector<std::string>(prefixes.begin(), prefixes.end()));
}

// Reads the vertices as a line list, two for each line, and ignores an unpaired last one. Ends and
// colours are compared exactly and in order, so a line stored from its other end does not match.
bool HudHasLine(const TArray<DxPerfVertex>& lines, float x0, float y0, float x1, float y1, uint32_t color) {
    for (uint32_t i = 0; i + 1 < lines.Count(); i += 2) {
        const DxPerfVertex& a = lines[i];
        const DxPerfVertex& b = lines[i + 1];
        if (a.x == x0 && a.y == y0 && b.x == x1 && b.y == y1 && a.color == color && b.color == color)
            return true;
    }
    return false;
}

// The top-left corner of each quad of a list, with its row (from v) and
// colour.
struct HudQuad {
    float x, y;
    uint32_t row, color;
    // Lets EXPECT_EQ compare whole vectors of quads. The floats compare exactly, which suits the
    // whole pixel positions the tests expect.
    bool operator==(const HudQuad&) const = default;
};
// Takes six vertices a quad, with vertex 0 as the top-left corner and vertex 2 as the opposite
// one. The row is v divided by the height of one string: with rowScale 1/16, v 0.5625 gives row 9.
// Rounding absorbs the float error of that division. The size of each quad is checked on the way.
std::vector<HudQuad> HudQuads(const DxPerfLabels& labels) {
    std::vector<HudQuad> quads;
    for (uint32_t i = 0; i + 5 < labels.quads.Count(); i += 6) {
        const DxPerfQuadVertex& v = labels.quads[i];
        const DxPerfQuadVertex& far = labels.quads[i + 2];
        EXPECT_EQ(far.x - v.x, 128.0f);
        EXPECT_EQ(far.y - v.y, 16.0f);
        EXPECT_FLOAT_EQ((far.v - v.v), labels.rowScale);
        quads.push_back({v.x, v.y, (uint32_t)std::lround(v.v / labels.rowScale), v.color});
    }
    return quads;
}

class Dx9PerfHud : public Dx9Test {
protected:
    // Makes a windowed context whose back buffer is exactly the size asked for. The layout tests
    // depend on this, since their pixel positions follow from the back buffer size.
    DxContext* CreateSized(uint32_t width, uint32_t height) {
        // A monitor with room for the whole client area.
        PlatDevWinRecProfile profile = PlatDevWinRecDefaultProfile();
        profile.monitors = {{{0, 0, 1600, 1200}, {0, 0, 1600, 1200}}};
        PlatDevWinRecSetProfile(profile);
        core.mode = DX_MODE_WINDOWED;
        core.metrics[DX_MODE_WINDOWED][DX_METRIC_WIDTH] = width;
        core.metrics[DX_MODE_WINDOWED][DX_METRIC_HEIGHT] = height;
        DxContext* context = CreateShown();
        EXPECT_EQ(context->backBufferDesc.width, width);
        EXPECT_EQ(context->backBufferDesc.height, height);
        return context;
    }
    // Describes a graph in the fake core and nowhere else. The overlay gets its own graph when a
    // data record later names the id, so call this before that record runs.
    void AddGraph(uint32_t id, std::vector<std::u16string> series, float low = 0, float high = 100,
                  std::vector<std::u16string> toggles = {}, uint32_t state = 0) {
        FakeGraph& g = core.graphs[id];
        g.title = u"Graph " + std::u16string(1, (char16_t)('0' + id % 10));
        g.colors.clear();
        // Gives the series distinct opaque colours: 0xFF004000 for the first, 0xFF008000 for the
        // second. This must run before series is moved from below, as the loop takes its count
        // from it.
        for (size_t i = 0; i < series.size(); ++i)
            g.colors.push_back(0xFF000000u | (uint32_t)(0x40 * (i + 1)) << 8);
        g.series = std::move(series);
        g.range[0] = low;
        g.range[1] = high;
        g.toggles = std::move(toggles);
        g.toggleState = state;
    }
    // Ids index the overlay's array directly. Null stands for three cases: no overlay, an id past
    // the end of the array, and a slot without a graph.
    static DxPerfGraph* Graph(DxContext* context, uint32_t id) {
        DxPerfHud* hud = context->perfHud;
        return hud && id < hud->graphs.Count() ? hud->graphs[id] : nullptr;
    }
};

TEST_F(Dx9PerfHud, TheCommandMakesShowsAndHidesTheOneOverlay) {
    DxContext* bare = CreateContext();
    // CreateContext leaves the context without a device here, and the command must then fail
    // without leaving an overlay behind.
    EXPECT_EQ(Run(0, {HudOverlayRec(1)}), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(bare->perfHud, nullptr);
    DestroyContext();

    DxContext* context = CreateSized(800, 600);
    EXPECT_EQ(Run(0, {HudOverlayRec(0)}), DDI_RESULT_OK);
    EXPECT_EQ(context->perfHud, nullptr) << "hiding makes none";
    EXPECT_EQ(Run(0, {HudOverlayRec(1)}), DDI_RESULT_OK);
    DxPerfHud* hud = context->perfHud;
    ASSERT_TRUE(hud);
    EXPECT_TRUE(DxPerfHudShows(hud));
    // Id 0 names no graph, so a current of 0 means that none is selected yet.
    EXPECT_EQ(hud->current, 0u);
    EXPECT_EQ(Run(0, {HudOverlayRec(0)}), DDI_RESULT_OK);
    EXPECT_EQ(context->perfHud, hud);
    EXPECT_FALSE(DxPerfHudShows(hud));
    EXPECT_EQ(Run(0, {HudOverlayRec(1)}), DDI_RESULT_OK);
    EXPECT_EQ(context->perfHud, hud);
    EXPECT_TRUE(DxPerfHudShows(hud));
    // A lost device answers so and keeps the overlay as it was.
    context->devLost = 1;
    std::vector<uint8_t> record = HudOverlayRec(0).Bytes();
    uint32_t size;
    // The record asks to hide, so an overlay that still shows afterwards proves that the command
    // stopped before it changed anything.
    EXPECT_EQ(DdiExecuteCommand(0, context, record.data(), &size), DDI_RESULT_LOST);
    EXPECT_TRUE(DxPerfHudShows(hud));
    context->devLost = 0;
    DestroyContext();
}

TEST_F(Dx9PerfHud, AGraphIsMadeOnItsFirstDataAndSampledOnlyAfterItsFirstDraw) {
    DxContext* context = CreateSized(1024, 768);
    AddGraph(3, {u"cpu", u"gpu"});
    // Without an overlay nothing is asked of the core.
    Run(0, {HudGraphRec(3, {50, 50})});
    EXPECT_TRUE(core.calls.empty());
    Run(0, {HudOverlayRec(1)});
    // An id the core does not describe makes no graph.
    Run(0, {HudGraphRec(4, {1, 2})});
    EXPECT_EQ(Graph(context, 4), nullptr);
    EXPECT_TRUE(core.held.empty());
    Run(0, {HudGraphRec(3, {50, 50})});
    DxPerfGraph* graph = Graph(context, 3);
    ASSERT_TRUE(graph);
    EXPECT_EQ(core.held, (std::vector<std::array<uint32_t, 3>>{{0, GR_ID_PERF_GRAPH, 3}}));
    EXPECT_EQ(graph->seriesCount, 2u);
    // The description gives the number of series at once, but the points wait for the first draw.
    // Until the plot has a position there is nothing to place a value against, which is why the
    // next record is not sampled either.
    EXPECT_EQ(graph->series[0].points.Count(), 0u);
    Run(0, {HudGraphRec(3, {50, 50})});
    EXPECT_EQ(graph->column, 0u) << "no sample before the first draw";

    // Drops the calls made so far, so that the expected list below holds those of this one
    // present.
    D3d9RecClearLog();
    Run(0, {PresentRec()});
    // 1024 x 768: x 4 to 836, y 154 to 614, 416 points a series, the legend
    // from x 900.
    EXPECT_EQ(graph->left, 4.0f);
    EXPECT_EQ(graph->right, 836.0f);
    EXPECT_EQ(graph->top, 154.0f);
    EXPECT_EQ(graph->bottom, 614.0f);
    // The points lie two pixels apart: (836 - 4) / 2 = 416 of them, the last at 4 + 415 * 2 = 834.
    // Before the first sample each series is a flat line on the bottom edge.
    for (uint32_t i = 0; i < 2; ++i) {
        const TArray<DxPerfVertex>& points = graph->series[i].points;
        ASSERT_EQ(points.Count(), 416u);
        EXPECT_EQ(points[0].x, 4.0f);
        EXPECT_EQ(points[415].x, 834.0f);
        EXPECT_EQ(points[7].y, 614.0f);
        EXPECT_EQ(points[7].color, core.graphs[3].colors[i]);
    }
    EXPECT_TRUE(HudHasLine(graph->lines, 4, 154, 4, 614, 0xFFFFFFFF));
    EXPECT_TRUE(HudHasLine(graph->lines, 900, 154, 900, 186, 0xFFFFFFFF)) << "legend, two rows";
    // The plot is 460 high and split in ten, so the grid lines are 46 apart: the first at 154 + 46
    // = 200, the ninth at 154 + 9 * 46 = 568.
    EXPECT_TRUE(HudHasLine(graph->lines, 5, 200, 836, 200, 0xFF7F7F7F)) << "first grid line";
    EXPECT_TRUE(HudHasLine(graph->lines, 5, 568, 836, 568, 0xFF7F7F7F)) << "last grid line";
    // DrawPrimitiveUP logs primitive type, count and vertex stride. Type 2 is a line list, 3 a
    // line strip, 4 a triangle list. A strip of 416 points has 415 segments, and ten value labels
    // of two triangles each give 20. The textured vertices add two floats, hence stride 28 after
    // 20. The graph has no toggles, so no list is drawn for their names.
    const std::vector<std::string> expected = {
        "GetBackBuffer(0, 0, 0) -> bb1",
        "BeginScene()",
        "SetFVF(0x44)",
        "DrawPrimitiveUP(2, " + std::to_string(graph->lines.Count() / 2) + ", 20)",
        "DrawPrimitiveUP(3, 415, 20)",
        "DrawPrimitiveUP(3, 415, 20)",
        "SetFVF(0x144)",
        "DrawPrimitiveUP(4, 20, 28)",
        "DrawPrimitiveUP(4, 4, 28)",
        "DrawPrimitiveUP(4, 4, 28)",
        "EndScene()",
        "Present()",
    };
    EXPECT_EQ(HudCalls({"GetBackBuffer", "BeginScene", "SetFVF", "DrawPrimitiveUP", "EndScene", "Present"}), expected);
    EXPECT_EQ(HudCalls({"SetTexture(0"}).size(), 4u) << "each label list with its texture, then none";

    // Values below the minimum draw on the bottom line, above the maximum on
    // the top line; the column wraps at the point count.
    const struct {
        float value, y;
    } cases[] = {{50, 384}, {-10, 614}, {1000, 154}, {100, 154}, {0, 614}, {25, 499},
                 {std::numeric_limits<float>::quiet_NaN(), 614}};
    for (uint32_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        SCOPED_TRACE(cases[i].value);
        // The two records sent before the first draw left no sample, so case i lands in column i.
        EXPECT_EQ(graph->column, i);
        Run(0, {HudGraphRec(3, {cases[i].value, 100 - cases[i].value})});
        // With a range of 0 to 100 over 460 pixels, a unit is 4.6 pixels: 25 lies at 614 - 115 =
        // 499. NaN compares false with everything, yet it must still end on the bottom line and
        // not as a NaN coordinate.
        EXPECT_FLOAT_EQ(graph->series[0].points[i].y, cases[i].y);
    }
    // Jumps to the last column by hand instead of sending hundreds of records. The sample must
    // land in point 415 and the column return to 0, not step to 416, past the end of the points.
    graph->column = 415;
    Run(0, {HudGraphRec(3, {100, 0})});
    EXPECT_EQ(graph->column, 0u);
    EXPECT_EQ(graph->series[0].points[415].y, 154.0f);
    EXPECT_EQ(graph->series[1].points[415].y, 614.0f);
    DestroyContext();
}

TEST_F(Dx9PerfHud, AnEmptyRangeDrawsOnTheBottomLine) {
    DxContext* context = CreateSized(800, 600);
    // Low equals high, so scaling by the range would divide by zero: 5 would give NaN, 4 and 6
    // infinities of either sign. All three must come out on the bottom line, even 6, which in an
    // ordinary range would be clamped to the top.
    AddGraph(2, {u"flat"}, 5, 5);
    // The order matters: the overlay must exist before the data record can make the graph, and the
    // present must lay the graph out before the loop's records count as samples.
    Run(0, {HudOverlayRec(1), HudGraphRec(2, {5}), PresentRec()});
    DxPerfGraph* graph = Graph(context, 2);
    ASSERT_TRUE(graph);
    for (float v : {5.0f, 4.0f, 6.0f}) {
        Run(0, {HudGraphRec(2, {v})});
        // The column has already moved on, so the sample just written is one before it. This holds
        // because three samples are far from the wrap.
        EXPECT_EQ(graph->series[0].points[graph->column - 1].y, graph->bottom) << v;
    }
    DestroyContext();
}

TEST_F(Dx9PerfHud, ValueLabelsTakeDecimalsOnlyWhenTheRangeIsNotInTens) {
    const struct {
        float low, high;
        std::vector<std::u16string> labels;
    } cases[] = {
        {0, 100, {u"10", u"20", u"30", u"40", u"50", u"60", u"70", u"80", u"90", u"100"}},
        {0, 5, {u"0.50", u"1.00", u"1.50", u"2.00", u"2.50", u"3.00", u"3.50", u"4.00", u"4.50", u"5.00"}},
        {-20, 20, {u"-16", u"-12", u"-8", u"-4", u"0", u"4", u"8", u"12", u"16", u"20"}},
    };
    for (const auto& c : cases) {
        // Ten labels of at most 16 characters and a terminator. Label k is low plus k + 1 tenths
        // of the range, so low itself gets none: from -20 to 20 the step is 4 and the first label
        // is -16. The ranges 100 and 40 are multiples of ten and print whole numbers, while 5
        // takes two decimals.
        char16_t text[10][17];
        DxPerfValueLabels(c.low, c.high, text);
        for (uint32_t k = 0; k < 10; ++k)
            EXPECT_EQ(std::u16string(text[k]), c.labels[k]) << c.high << " " << k;
    }
}

TEST_F(Dx9PerfHud, LabelsLieAtTheEdgesTheirTexturesHoldWhiteInk) {
    DxContext* context = CreateSized(1024, 768);
    AddGraph(1, {u"cpu", u"gpu", u"wait"}, 0, 100, {u"Draw", u"Sort"}, 0x1);
    Run(0, {HudOverlayRec(1), HudGraphRec(1, {1, 2, 3}), PresentRec()});
    DxPerfGraph* graph = Graph(context, 1);
    ASSERT_TRUE(graph);
    // Value labels: the top line shows the maximum (row 9), 8 pixels above
    // each line.
    std::vector<HudQuad> values = HudQuads(graph->values);
    ASSERT_EQ(values.size(), 10u);
    EXPECT_EQ(values[0], (HudQuad{837, 146, 9, 0xFFFFFFFF}));
    // The quads run from the top down but the texture holds the strings from the lowest value up,
    // so the last quad shows row 0. It sits at the last grid line, 568, less 8.
    EXPECT_EQ(values[9], (HudQuad{837, 560, 0, 0xFFFFFFFF}));
    EXPECT_EQ(HudQuads(graph->names), (std::vector<HudQuad>{{902, 154, 0, core.graphs[1].colors[0]},
                                                      {902, 170, 1, core.graphs[1].colors[1]},
                                                      {902, 186, 2, core.graphs[1].colors[2]}}));
    // The toggle box starts 20 below the legend (154 + 48); toggle 0 is on.
    EXPECT_EQ(HudQuads(graph->toggleNames), (std::vector<HudQuad>{{920, 224, 0, 0xFFFFFFFF}, {920, 244, 1, 0xFFC0C0C0}}));
    // Each of these quads sits one text row of 16 above what it heads: 154 - 16 = 138 for the plot
    // and the legend, 222 - 16 = 206 for the toggle box.
    EXPECT_EQ(HudQuads(graph->title), (std::vector<HudQuad>{{5, 138, 0, 0xFFFFFFFF}, {901, 138, 1, 0xFFFFFFFF},
                                                      {901, 206, 2, 0xFFFFFFFF}}));
    // The box starts at 154 + 48 + 20 = 222 and gives each toggle 20 pixels, so two toggles end it
    // at 262. The names and tick boxes are inset by 2, which puts the first at 224 and the second
    // at 244.
    EXPECT_TRUE(HudHasLine(graph->lines, 900, 222, 900, 262, 0xFFFFFFFF)) << "toggle box";
    EXPECT_TRUE(HudHasLine(graph->lines, 902, 224, 902, 240, 0xFFFFFFFF)) << "toggle 0's box";
    // The tick starts halfway down the 16 pixel box, at 224 + 8 = 232. Its other end lies a third
    // of the box across, written as the same float expression because HudHasLine compares exactly.
    EXPECT_TRUE(HudHasLine(graph->lines, 903, 232, 902 + 16.0f / 3, 238, 0xFFFFFFFF)) << "toggle 0's tick";
    EXPECT_FALSE(HudHasLine(graph->lines, 903, 252, 902 + 16.0f / 3, 258, 0xFFFFFFFF)) << "toggle 1 is off";

    // Textures: 128 wide, 16 rows a string raised to a power of two, white,
    // the ink of string i within its rows only.
    const D3d9Api& api = DxApi();
    // Ten strings need 160 rows and get 256, three need 48 and get 64, and two fill 32 exactly, so
    // both the padded and the exact case are covered.
    const struct {
        const DxPerfLabels* labels;
        uint32_t strings, height;
    } textures[] = {{&graph->values, 10, 256}, {&graph->names, 3, 64}, {&graph->title, 3, 64},
                    {&graph->toggleNames, 2, 32}};
    for (const auto& t : textures) {
        ASSERT_TRUE(t.labels->texture);
        D3d9SurfaceDesc desc = {};
        ASSERT_FALSE(D3d9Failed(api.getLevelDesc(t.labels->texture, 0, &desc)));
        EXPECT_EQ(desc.width, 128u);
        EXPECT_EQ(desc.height, t.height);
        EXPECT_EQ(desc.format, (uint32_t)D3DFMT_A8R8G8B8);
        EXPECT_EQ(t.labels->rowScale, 16.0f / (float)t.height);
        D3d9LockedRect locked = {};
        ASSERT_FALSE(D3d9Failed(api.lockRect(t.labels->texture, 0, 0, &locked, nullptr, D3DLOCK_READONLY)));
        // One counter for each 16-row slot, including the padding slots: the value texture has 16,
        // of which 10 to 15 must stay without ink.
        std::vector<uint32_t> ink(t.height / 16);
        for (uint32_t y = 0; y < t.height; ++y) {
            // Rows are found through the pitch, since a locked texture may keep more bytes a row
            // than its 128 texels need.
            auto* row = (const uint32_t*)((const uint8_t*)locked.bits + (size_t)y * (uint32_t)locked.pitch);
            for (uint32_t x = 0; x < 128; ++x) {
                EXPECT_EQ(row[x] & 0xFFFFFF, 0xFFFFFFu);
                // Adds 1 for a texel whose alpha is above 128; the shift binds before the
                // comparison. Faint edge texels are not counted.
                ink[y / 16] += row[x] >> 24 > 128;
            }
        }
        api.unlockRect(t.labels->texture, 0, 0);
        for (uint32_t i = 0; i < ink.size(); ++i)
            EXPECT_EQ(ink[i] > 0, i < t.strings) << "string " << i << " of " << t.strings;
    }
    DestroyContext();
}

TEST_F(Dx9PerfHud, KeysFlipTheCurrentGraphsTogglesAndTabWalksTheGraphs) {
    DxContext* context = CreateSized(800, 600);
    AddGraph(2, {u"a"}, 0, 100, {u"t0", u"t1", u"t2"}, 0x1);
    AddGraph(5, {u"b"});
    AddGraph(9, {u"c"});
    Run(0, {HudOverlayRec(1), HudGraphRec(2, {1}), HudGraphRec(5, {1}), HudGraphRec(9, {1}), PresentRec()});
    DxPerfHud* hud = context->perfHud;
    EXPECT_EQ(hud->current, 2u) << "the first draw takes the first graph";
    DxPerfGraph* graph = Graph(context, 2);
    // Digits flip bits 0 to 9 and lower-case letters go on from bit 10: 'a' is bit 10 and 'v' bit
    // 31. After that the count wraps, so 'w' flips bit 0 and 'x' bit 1, which '1' then flips back.
    // Bits flip even where the graph describes no toggle, as it has three here. '!' and 'A' match
    // nothing.
    const struct {
        uint32_t character, toggles;
    } keys[] = {{'x', 0x3}, {'1', 0x1}, {'2', 0x5}, {'a', 0x405}, {'v', 0x80000405}, {'w', 0x80000404},
                {'!', 0x80000404}, {'A', 0x80000404}};
    for (const auto& k : keys) {
        SCOPED_TRACE((char)k.character);
        core.toggleWrites.clear();
        // Cleared by hand because no present runs between the keys. Otherwise the flag of one key
        // would pass for that of the next.
        graph->relayout = false;
        Send(context, PLAT_MSG_CHAR, k.character);
        EXPECT_EQ(graph->toggles, k.toggles);
        const bool flipped = k.character != '!' && k.character != 'A';
        EXPECT_EQ(graph->relayout, flipped);
        // The core is told the graph's id and its whole new toggle word, not just the bit that
        // changed, once for each key.
        if (flipped)
            EXPECT_EQ(core.toggleWrites, (std::vector<std::array<uint32_t, 2>>{{2, k.toggles}}));
        else
            EXPECT_TRUE(core.toggleWrites.empty());
    }
    // Tab forwards with wrap, Shift+Tab backwards (here the walk itself).
    const int64_t tab = (int64_t)0x0F << 16;
    // The walk goes over the ids in ascending order and skips the empty slots between them: 2, 5,
    // 9, then 2 again.
    Send(context, PLAT_MSG_KEYDOWN, 0, tab);
    EXPECT_EQ(hud->current, 5u);
    Send(context, PLAT_MSG_KEYDOWN, 0, tab);
    EXPECT_EQ(hud->current, 9u);
    Send(context, PLAT_MSG_KEYDOWN, 0, tab);
    EXPECT_EQ(hud->current, 2u);
    Send(context, PLAT_MSG_KEYDOWN, 0, (int64_t)0x10 << 16);
    EXPECT_EQ(hud->current, 2u) << "another key";
    DxPerfHudCycle(hud, true);
    EXPECT_EQ(hud->current, 9u);
    DxPerfHudCycle(hud, true);
    EXPECT_EQ(hud->current, 5u);
    // A hidden overlay takes no keys.
    Run(0, {HudOverlayRec(0)});
    Send(context, PLAT_MSG_KEYDOWN, 0, tab);
    Send(context, PLAT_MSG_CHAR, '0');
    EXPECT_EQ(hud->current, 5u);
    EXPECT_EQ(graph->toggles, 0x80000404u);
    DestroyContext();
}

TEST_F(Dx9PerfHud, ReleasingTheShownGraphSelectsTheNextAndTheLastLeavesNone) {
    DxContext* context = CreateSized(800, 600);
    for (uint32_t id : {2u, 5u, 9u})
        AddGraph(id, {u"s"});
    Run(0, {HudOverlayRec(1), HudGraphRec(2, {1}), HudGraphRec(5, {1}), HudGraphRec(9, {1}), PresentRec()});
    DxPerfHud* hud = context->perfHud;
    hud->current = 5;
    // Unknown ids: outside the array, or without graph.
    Run(0, {ReleaseRec(GR_ID_PERF_GRAPH, 1000), ReleaseRec(GR_ID_PERF_GRAPH, 4)});
    EXPECT_EQ(hud->current, 5u);
    Run(0, {ReleaseRec(GR_ID_PERF_GRAPH, 5)});
    EXPECT_EQ(Graph(context, 5), nullptr);
    // The selection moves to the next graph in id order, so 9 follows 5 rather than falling back
    // to 2.
    EXPECT_EQ(hud->current, 9u);
    Run(0, {ReleaseRec(GR_ID_PERF_GRAPH, 2)});
    EXPECT_EQ(hud->current, 9u) << "another graph's release keeps the shown one";
    Run(0, {ReleaseRec(GR_ID_PERF_GRAPH, 9)});
    // With no graph left the selection returns to 0, and the present below must then not even open
    // a scene.
    EXPECT_EQ(hud->current, 0u);
    D3d9RecClearLog();
    Run(0, {PresentRec()});
    EXPECT_TRUE(HudCalls({"DrawPrimitiveUP", "BeginScene"}).empty());
    // A released id that comes back is described anew.
    core.calls.clear();
    Run(0, {HudGraphRec(5, {1})});
    EXPECT_TRUE(Graph(context, 5));
    // The core is asked for the description again, so nothing of the released graph is reused.
    EXPECT_NE(std::find(core.calls.begin(), core.calls.end(), "perfGraphGetDesc"), core.calls.end());
    DestroyContext();
}

TEST_F(Dx9PerfHud, NothingIsDrawnHiddenLostOrBelowTwoHundredBySixtyFour) {
    const struct {
        uint32_t width, height;
        // hide and lose set up the state before the present; drawn is the expected outcome. The
        // sizes 199 and 63 each miss one limit while the other dimension is ample, and 200 x 64 is
        // the smallest that draws.
        bool hide, lose, drawn;
    } cases[] = {
        {800, 600, false, false, true}, {800, 600, true, false, false}, {800, 600, false, true, false},
        {199, 600, false, false, false}, {800, 63, false, false, false}, {200, 64, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.hide << c.lose);
        DxContext* context = CreateSized(c.width, c.height);
        AddGraph(1, {u"s"});
        Run(0, {HudOverlayRec(1), HudGraphRec(1, {1})});
        if (c.hide)
            Run(0, {HudOverlayRec(0)});
        // Set after the graph has been made, since a lost device would refuse the records that set
        // it up.
        context->devLost = c.lose;
        D3d9RecClearLog();
        std::vector<uint8_t> record = PresentRec().Bytes();
        uint32_t size;
        DdiExecuteCommand(0, context, record.data(), &size);
        EXPECT_EQ(!HudCalls({"DrawPrimitiveUP"}).empty(), c.drawn);
        // Samples are kept while hidden.
        if (c.hide) {
            // The graph was hidden before its first draw and has no points yet. It is therefore
            // shown and presented once, then hidden again, and the value sent after that must
            // still move the column from 0 to 1.
            Run(0, {HudOverlayRec(1), PresentRec(), HudOverlayRec(0), HudGraphRec(1, {50})});
            EXPECT_EQ(context->perfHud->graphs[1]->column, 1u);
        }
        context->devLost = 0;
        DestroyContext();
        core.graphs.clear();
    }
}

TEST_F(Dx9PerfHud, TheOverlayCoversTheWholeBackBufferWhateverTheFrameLeftSet) {
    DxContext* context = CreateSized(800, 600);
    AddGraph(1, {u"s"});
    // The viewport is given by its edges as fractions of the back buffer: left 0.25 * 800 = 200,
    // top 0.25 * 600 = 150, right 600 and bottom 450, hence the 400 x 300 expected below.
    Run(0, {HudOverlayRec(1), HudGraphRec(1, {1}), ViewportRec(0.25f, 0.25f, 0.75f, 0.75f)});
    // The frame's last item: a depth-only pass with a depth test, after a
    // two-stage material.
    const D3d9Api& api = DxApi();
    // Each state is changed on the device and in the context's own record together. If the two
    // disagreed, code that relies on the record would work from a wrong idea of what the device
    // has set.
    api.setRenderState(context->device, D3DRS_COLORWRITEENABLE, 0);
    context->selected.colorWriteMask = 0;
    api.setRenderState(context->device, D3DRS_ZENABLE, 1);
    context->selected.depthTest = 1;
    // A word with one bit for each state, followed by the values for the two states it names; the
    // 3 in the call is the length of this array.
    const uint32_t secondStage[] = {1u << D3DTSS_COLOROP | 1u << D3DTSS_ALPHAOP, 4, 2};
    DxStageStatesApply(context, 1, 3, secondStage);
    D3d9RecClearLog();
    Run(0, {PresentRec()});
    // Drawn with the whole back buffer as viewport; the frame's own comes
    // back after it.
    const std::vector<std::string> expected = {"SetViewport(0, 0, 800, 600, 0, 1)", "BeginScene()", "EndScene()",
                                               "SetViewport(200, 150, 400, 300, 0, 1)", "Present()"};
    EXPECT_EQ(HudCalls({"SetViewport", "BeginScene", "EndScene", "Present"}), expected);
    // Colour writes on, no depth test, one texture stage.
    const std::vector<std::string> states = {"SetRenderState(168, 0xf)", "SetRenderState(7, 0x0)",
                                             "SetTextureStageState(1, 1, 0x1)", "SetTextureStageState(1, 4, 0x1)",
                                             "BeginScene()"};
    // The comma after the state number keeps out other states whose numbers begin with the same
    // digits, such as those in the seventies.
    EXPECT_EQ(HudCalls({"SetRenderState(168,", "SetRenderState(7,", "SetTextureStageState(1, 1,",
                        "SetTextureStageState(1, 4,", "BeginScene"}),
              states);
    EXPECT_EQ(context->selected.colorWriteMask, 15u) << "the draws know what is set";
    EXPECT_EQ(context->selected.depthTest, 0u);
    // A present that is not shown draws no overlay.
    D3d9RecClearLog();
    Run(0, {PresentRec(1)});
    EXPECT_TRUE(HudCalls({"DrawPrimitiveUP", "BeginScene"}).empty());
    DestroyContext();
}

TEST_F(Dx9PerfHud, GraphRecordsAreReadWithinWhatTheyHoldAndTheCoreHas) {
    DxContext* context = CreateSized(800, 600);
    AddGraph(2, {u"a", u"b"});
    Run(0, {HudOverlayRec(1), HudGraphRec(2, {1, 1}), PresentRec()});
    DxPerfGraph* graph = Graph(context, 2);
    ASSERT_TRUE(graph);
    // Remembers the size of the array. Ids index it directly, so making room for id 1000000 before
    // asking the core would grow it enormously.
    const uint32_t slots = context->perfHud->graphs.Count();
    const struct {
        const char* name;
        Rec record;
        bool sampled;
    } cases[] = {
        // Id 0 names no graph; an id the core does not have makes no room.
        {"id 0", HudGraphRec(0, {50}), false},
        {"unknown id", HudGraphRec(1000000, {50}), false},
        // Five values announced, one held: the second series keeps its
        // point. The record runs last, so a read past it is out of bounds.
        {"count beyond the record", Rec(DDI_CMD_PERF_GRAPH).U32(2).U32(5).F32(100), true},
        {"fewer values than series", HudGraphRec(2, {100}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core.calls.clear();
        const uint32_t column = graph->column;
        std::vector<uint8_t> record = c.record.Bytes();
        uint32_t size;
        // Records that name no known graph are ignored rather than refused, so the result is OK in
        // all four cases.
        EXPECT_EQ(DdiExecuteCommand(0, context, record.data(), &size), DDI_RESULT_OK);
        EXPECT_EQ(context->perfHud->graphs.Count(), slots);
        EXPECT_EQ(graph->column, c.sampled ? column + 1 : column);
        if (c.sampled) {
            // The one value held is 100, the top of the range, so the first series reaches the top
            // line. The second received no value and stays on the bottom line, where the layout
            // put its points.
            EXPECT_EQ(graph->series[0].points[column].y, graph->top);
            EXPECT_EQ(graph->series[1].points[column].y, graph->bottom);
        }
    }
    DestroyContext();
}

}  // namespace
