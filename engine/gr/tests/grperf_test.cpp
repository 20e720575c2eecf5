// Performance counters over their periods, and graphs.
#include <cstring>

#include "engine/gr/grperfint.h"
#include "engine/gr/tests/grtest.h"

namespace {

using GrPerf = GrTest;

std::vector<uint32_t> Periods(uint32_t counter) {
    std::vector<uint32_t> values;
    for (uint32_t period = 0; period < GR_PERIODS; ++period)
        values.push_back(GrPerfGetCounter(counter, period));
    return values;
}

// Periods in order: average per frame, current frame, last frame, last
// second, total.
TEST_F(GrPerf, PeriodsBeforeAndAfterTheFirstFrame) {
    SimTime time;
    IGrPerfReset();
    IGrPerfAdd(GR_COUNTER_MODELS, 5);
    // The public call takes only the counters the back end may add, so the draw calls go through
    // it while the models need the internal one.
    GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, 3);
    // No frame has ended: the average has nothing to divide by.
    EXPECT_EQ(Periods(GR_COUNTER_MODELS), (std::vector<uint32_t>{0, 5, 0, 0, 0}));
    time.Advance(16);
    GrPerfEndFrame();
    EXPECT_EQ(Periods(GR_COUNTER_MODELS), (std::vector<uint32_t>{5, 0, 5, 5, 5}));
    EXPECT_EQ(Periods(GR_COUNTER_DRAW_CALLS), (std::vector<uint32_t>{3, 0, 3, 3, 3}));
    // Nothing here adds to this counter: GrPerfEndFrame counts the frame itself.
    EXPECT_EQ(Periods(GR_COUNTER_FRAMES), (std::vector<uint32_t>{1, 0, 1, 1, 1}));
    IGrPerfAdd(GR_COUNTER_MODELS, 2);
    time.Advance(16);
    GrPerfEndFrame();
    // Two frames of 5 and 2 make 7 in the window, and 7 / 2 = 3.5 rounds up to 4.
    EXPECT_EQ(Periods(GR_COUNTER_MODELS), (std::vector<uint32_t>{4, 0, 2, 7, 7}));
}

// At 10 ms a frame the window holds the last 100 frames; the average rounds
// to nearest with halves up.
TEST_F(GrPerf, TheWindowIsJustOverOneSecondAndTheAverageRounds) {
    // Totals are over the window's 100 frames: 150 gives 1.5 and 50 gives 0.5, which both round
    // up, while 149 and 49 fall just short of the half.
    struct Case {
        uint32_t total;
        uint32_t average;
    } cases[] = {{150, 2}, {149, 1}, {50, 1}, {49, 0}, {0, 0}};
    for (const Case& c : cases) {
        SimTime time;
        IGrPerfReset();
        // These 1500 ms of frames without triangles outlast the window, so what it holds
        // afterwards no longer reaches back to the reset.
        for (int i = 0; i < 150; ++i) {
            time.Advance(10);
            GrPerfEndFrame();
        }
        for (uint32_t i = 0; i < 100; ++i) {
            // The frames must add up to the total exactly, so the remainder goes one each to the
            // first frames: for 149, 49 frames add 2 and 51 add 1.
            IGrPerfAdd(GR_COUNTER_TRIANGLES, c.total / 100 + (i < c.total % 100 ? 1 : 0));
            time.Advance(10);
            GrPerfEndFrame();
        }
        EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND), 100u);
        EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_LAST_SECOND), c.total);
        EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_AVERAGE_FRAME), c.average) << c.total;
    }
    // A hitch longer than the window leaves two records: the last frame alone.
    SimTime time;
    IGrPerfReset();
    time.Advance(10);
    GrPerfEndFrame();
    time.Advance(5000);
    // The 8 triangles belong to the 5000 ms frame; had the 10 ms frame stayed in the window, the
    // average would be 8 / 2 = 4.
    IGrPerfAdd(GR_COUNTER_TRIANGLES, 8);
    GrPerfEndFrame();
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND), 1u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_AVERAGE_FRAME), 8u);
}

TEST_F(GrPerf, CountersWrapWithoutHarmToTheDifferences) {
    SimTime time;
    IGrPerfReset();
    // This is 16 below the wrap, so adding 0x20 leaves the running count at 0x10. Unsigned
    // subtraction still finds the frame's own share: 0x10 - 0xFFFFFFF0 = 0x20 modulo 2^32.
    IGrPerfAdd(GR_COUNTER_VERTICES, 0xFFFFFFF0u);
    GrPerfEndFrame();
    IGrPerfAdd(GR_COUNTER_VERTICES, 0x20);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_VERTICES, GR_PERIOD_CURRENT_FRAME), 0x20u);
    time.Advance(10);
    GrPerfEndFrame();
    // The total and the last second show the wrapped sum 0x10, and the average divides that by two
    // frames to get 8; the last frame keeps its full 0x20.
    EXPECT_EQ(Periods(GR_COUNTER_VERTICES), (std::vector<uint32_t>{8, 0, 0x20, 0x10, 0x10}));
}

TEST_F(GrPerf, TheBackEndMayAddOnlyItsOwnCounters) {
    for (uint32_t counter : {2u, 6u, 7u, 14u, 15u, 16u, 17u}) {
        // No reset comes first, so the check is relative to the value found before the add.
        uint32_t before = GrPerfGetCounter(counter, GR_PERIOD_CURRENT_FRAME);
        IGrGetUpcalls()->perfAddCounter(counter, 4);
        EXPECT_EQ(GrPerfGetCounter(counter, GR_PERIOD_CURRENT_FRAME), before + 4);
    }
    EXPECT_DEATH(GrPerfAddCounter(GR_COUNTER_MODELS, 1), "counter == GR_COUNTER_DRAW_CALLS");
    EXPECT_DEATH(GrPerfGetCounter(GR_COUNTERS, 0), "counter < GR_COUNTERS");
    EXPECT_DEATH(GrPerfGetCounter(0, GR_PERIODS), "period < GR_PERIODS");
}

const char16_t* const SERIES[2] = {u"Fill", u"Wait"};
const uint32_t COLORS[2] = {0xFF00FF00, 0xFFFF0000};
const float RANGE[2] = {-1.0f, 2.0f};

TEST_F(GrPerf, GraphsDescribeThemselvesAndKeepTheBackEndsToggles) {
    const char16_t* const toggles[1] = {u"Smooth"};
    HGrPerfGraph plain = GrPerfGraphCreate(u"Plain", 2, SERIES, COLORS, RANGE, 0, nullptr);
    HGrPerfGraph toggled = GrPerfGraphCreate(u"Toggled", 1, SERIES, COLORS, RANGE, 1, toggles);
    struct Case {
        HGrPerfGraph graph;
        std::u16string title;
        uint32_t series, toggles;
    } cases[] = {{plain, u"Plain", 2, 0}, {toggled, u"Toggled", 1, 1}};
    for (const Case& c : cases) {
        // The upcalls know a graph by id, not by handle, and the id must be taken while the handle
        // is open, since it is used again after the close.
        uint32_t id = static_cast<CIGrPerfGraph*>(HandleLookup(c.graph, GR_KEY_PERF_GRAPH))->m_id;
        const char16_t* title;
        uint32_t seriesCount, toggleCount, toggleState;
        const char16_t* const* seriesNames;
        const char16_t* const* toggleNames;
        const uint32_t* colors;
        float range[2];
        IGrGetUpcalls()->perfGraphGetDesc(id, &title, &seriesCount, &seriesNames, &colors, range, &toggleCount,
                                          &toggleNames, &toggleState);
        EXPECT_EQ(std::u16string(title), c.title);
        EXPECT_EQ(seriesCount, c.series);
        EXPECT_EQ(std::u16string(seriesNames[seriesCount - 1]), SERIES[seriesCount - 1]);
        EXPECT_EQ(colors[0], COLORS[0]);
        EXPECT_EQ(range[0], -1.0f);
        EXPECT_EQ(range[1], 2.0f);
        EXPECT_EQ(toggleCount, c.toggles);
        // Until they are set, the toggles read as all ones, even for a graph that has none.
        EXPECT_EQ(toggleState, 0xFFFFFFFFu);
        if (c.toggles) {
            EXPECT_EQ(std::u16string(toggleNames[0]), u"Smooth");
        }
        // The state is kept as given: 0x5 has a bit set beyond the toggles of either graph, yet it
        // reads back whole.
        IGrGetUpcalls()->perfGraphSetToggles(id, 0x5);
        IGrGetUpcalls()->perfGraphGetDesc(id, &title, &seriesCount, &seriesNames, &colors, range, &toggleCount,
                                          &toggleNames, &toggleState);
        EXPECT_EQ(toggleState, 0x5u);
        HandleClose(c.graph);
        // Starting from 9 proves that the call writes the zeros for a dead id rather than leaving
        // the variables alone.
        seriesCount = toggleCount = 9;
        IGrGetUpcalls()->perfGraphGetDesc(id, &title, &seriesCount, &seriesNames, &colors, range, &toggleCount,
                                          &toggleNames, &toggleState);
        EXPECT_EQ(seriesCount, 0u);
        EXPECT_EQ(toggleCount, 0u);
    }
}

// Each push travels with its own values, so a graph closed before the
// flush leaves nothing behind for the back end to read.
TEST_F(GrPerf, ValuesTravelInTheRecord) {
    HGrDevice device = Create();
    HGrPerfGraph graph = GrPerfGraphCreate(u"Load", 2, SERIES, COLORS, RANGE, 0, nullptr);
    uint32_t id = static_cast<CIGrPerfGraph*>(HandleLookup(graph, GR_KEY_PERF_GRAPH))->m_id;
    const float first[2] = {1.5f, 2.5f}, second[2] = {3.0f, -4.0f};
    // The call gets no length, so the array must hold a value for every series of the graph; the
    // record's count of 2 comes from the graph.
    GrPerfGraphSetValues(graph, first);
    GrPerfGraphSetValues(graph, second);
    GrDeviceFlushCommands(device);
    std::vector<RecRecord> records = rec.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Field("graph"), id);
    EXPECT_EQ(records[1].Field("count"), 2u);
    float values[2][2];
    // The record keeps raw words, so copying the bytes recovers the floats without a conversion.
    memcpy(values[0], records[0].words.data(), sizeof(values[0]));
    memcpy(values[1], records[1].words.data(), sizeof(values[1]));
    EXPECT_EQ(values[0][0], 1.5f);
    EXPECT_EQ(values[0][1], 2.5f);
    EXPECT_EQ(values[1][1], -4.0f);
    // The back end held the graph once it met it: the release reaches it
    // first in the next flush, and a record queued before the close is
    // ignored for a dead id.
    EXPECT_TRUE(IGrIdIsHeld(Id(device), GR_ID_PERF_GRAPH, id));
    rec.Clear();
    GrPerfGraphSetValues(graph, first);
    HandleClose(graph);
    GrDeviceFlushCommands(device);
    records = rec.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].type, (uint32_t)DDI_CMD_RELEASE_ID);
    EXPECT_EQ(records[0].Field("idType"), (uint32_t)GR_ID_PERF_GRAPH);
    EXPECT_EQ(records[1].type, (uint32_t)DDI_CMD_PERF_GRAPH);
    EXPECT_EQ(records[1].words.size(), 2u);
    // A graph the back end never met before it died is never described.
    HGrPerfGraph brief = GrPerfGraphCreate(u"Brief", 1, SERIES, COLORS, RANGE, 0, nullptr);
    uint32_t briefId = static_cast<CIGrPerfGraph*>(HandleLookup(brief, GR_KEY_PERF_GRAPH))->m_id;
    GrPerfGraphSetValues(brief, first);
    HandleClose(brief);
    GrDeviceFlushCommands(device);
    EXPECT_TRUE(rec.graphsIgnored.count(std::make_pair(Id(device), briefId)));
    HandleClose(device);
}

TEST_F(GrPerf, Fatal) {
    // The first four calls each break one argument and keep the rest valid, so the message shows
    // which check stopped them. They run in a child process, so no graph is left here to close.
    EXPECT_DEATH(GrPerfGraphCreate(nullptr, 2, SERIES, COLORS, RANGE, 0, nullptr), "Assertion: title");
    EXPECT_DEATH(GrPerfGraphCreate(u"t", 0, SERIES, COLORS, RANGE, 0, nullptr), "Assertion: seriesCount");
    EXPECT_DEATH(GrPerfGraphCreate(u"t", 2, nullptr, COLORS, RANGE, 0, nullptr), "Assertion: seriesName");
    EXPECT_DEATH(GrPerfGraphCreate(u"t", 2, SERIES, nullptr, RANGE, 0, nullptr), "Assertion: seriesColor");
    // The toggle state is one 32-bit word with a bit for each toggle, so 33 cannot fit.
    EXPECT_DEATH(GrPerfGraphCreate(u"t", 2, SERIES, COLORS, RANGE, 33, nullptr), "toggleCount <= 32");
    EXPECT_DEATH(GrPerfGraphSetValues(nullptr, RANGE), "Assertion: ptr");
    // A push needs a current device.
    HGrPerfGraph graph = GrPerfGraphCreate(u"t", 2, SERIES, COLORS, RANGE, 0, nullptr);
    // This test creates no device, so there is none to queue the values on. The parentheses are
    // escaped because the expected message is a regular expression.
    EXPECT_DEATH(GrPerfGraphSetValues(graph, RANGE), "index < m_refArray.Count\\(\\)");
    HandleClose(graph);
    // One end of frame per record.
    IGrPerfReset();
    // The end of frame adds one frame itself; with the one added by hand the count is 2 ahead of
    // the last record, where exactly 1 is required.
    EXPECT_DEATH(
        {
            IGrPerfAdd(GR_COUNTER_FRAMES, 1);
            GrPerfEndFrame();
        },
        "counter\\[GR_COUNTER_FRAMES\\] == m_frameList.Tail\\(\\)->counter\\[GR_COUNTER_FRAMES\\] \\+ 1");
}

}  // namespace
