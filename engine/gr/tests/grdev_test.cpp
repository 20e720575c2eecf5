// Devices: creation, frames, pending validation, metrics, state records and
// the device up-calls.
#include <cstring>

#include "engine/gr/grdev.h"
#include "engine/gr/grid.h"
#include "engine/gr/grimgint.h"
#include "engine/gr/grperfint.h"
#include "engine/gr/tests/grtest.h"

namespace {

using GrDevice = GrTest;

// Lists the record types of a single call, so a test can tell which records travelled together;
// rec.Types() runs across the calls and loses those borders.
std::vector<uint32_t> CallTypes(const RecCall& call) {
    std::vector<uint32_t> types;
    for (const RecRecord& record : call.records)
        types.push_back(record.type);
    return types;
}

// Follows one device from creation to destruction, each of which reaches the back end as a call of
// its own with one record.
TEST_F(GrDevice, CreateAndDestroyTravelAsRecords) {
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_D3D9, 2, nullptr);
    ASSERT_TRUE(device);
    uint32_t id = Id(device);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].deviceIndex, id);
    const RecRecord& create = rec.calls[0].records.at(0);
    EXPECT_EQ(create.type, (uint32_t)DDI_CMD_CREATE_DEVICE);
    EXPECT_EQ(create.Field("adapter"), 2u);
    // The table's address travels as an integer, so the comparison goes through uintptr_t to get
    // the same width on 32-bit and 64-bit builds.
    EXPECT_EQ(create.Field("upcalls"), (uint64_t)(uintptr_t)IGrGetUpcalls());
    EXPECT_TRUE(GrDeviceExists());
    EXPECT_EQ(IGrDeviceGetCurrentId(), id);
    EXPECT_EQ(IGrDeviceGetCount(), 1u);
    // The table arrives with the record and answers for the device.
    EXPECT_STREQ(Up(device)->deviceGetTitle(id), "Untitled");
    EXPECT_EQ(Up(device)->deviceGetParentWindow(id), nullptr);
    rec.Clear();
    HandleClose(device);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(CallTypes(rec.calls[0]), std::vector<uint32_t>{DDI_CMD_DESTROY_DEVICE});
    EXPECT_FALSE(GrDeviceExists());
    EXPECT_EQ(IGrDeviceGetCurrentId(), DDI_INVALID_ID);
    // A null handle stands for the current device. With the only device closed there is none to
    // stand for, so the call asserts.
    EXPECT_DEATH(GrDeviceGetMode(nullptr), "Assertion: ptr");
}

// The back end refuses the create record and accepts the rest. A destroy record must still follow,
// and neither the device count nor the current device may keep a trace of the attempt.
TEST_F(GrDevice, AFailedCreateLeavesNoDevice) {
    rec.answer = [](uint32_t, const RecRecord& r) {
        return r.type == DDI_CMD_CREATE_DEVICE ? (uint32_t)DDI_RESULT_NO_DEVICE : 0u;
    };
    EXPECT_EQ(GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr), nullptr);
    EXPECT_EQ(rec.Types(), (std::vector<uint32_t>{DDI_CMD_CREATE_DEVICE, DDI_CMD_DESTROY_DEVICE}));
    EXPECT_FALSE(GrDeviceExists());
    EXPECT_EQ(IGrDeviceGetCount(), 0u);
}

// Creating b does not take the current place from a; only GrDeviceSetCurrent moves it. Calls with
// a null device then act on b and leave a's debug mode at 0.
TEST_F(GrDevice, TheFirstDeviceIsCurrentAndNullMeansIt) {
    HGrDevice a = Create(), b = Create();
    EXPECT_EQ(IGrDeviceGetCurrentId(), Id(a));
    GrDeviceSetCurrent(b);
    EXPECT_EQ(IGrDeviceGetCurrentId(), Id(b));
    GrDeviceSetDebugMode(nullptr, 5);
    EXPECT_EQ(GrDeviceGetDebugMode(b), 5u);
    EXPECT_EQ(GrDeviceGetDebugMode(a), 0u);
    // GR_DEBUGS is one past the last valid mode.
    EXPECT_DEATH(GrDeviceSetDebugMode(b, GR_DEBUGS), "debugMode < GR_DEBUGS");
    // Frame times go to the current device ...
    rec.Clear();
    GrDeviceEndFrame(a);
    // The graph record of a's frame waits in b's queue, since b is current, so b has to be flushed
    // before the record shows up.
    GrDeviceFlushCommands(b);
    std::vector<uint32_t> graphDevices;
    for (const RecCall& call : rec.calls) {
        for (const RecRecord& record : call.records) {
            if (record.type == DDI_CMD_PERF_GRAPH)
                graphDevices.push_back(call.deviceIndex);
        }
    }
    EXPECT_EQ(graphDevices, std::vector<uint32_t>{Id(b)});
    HandleClose(b);
    // Closing the current device does not promote the remaining one: a is still open, yet no
    // current device exists.
    EXPECT_FALSE(GrDeviceExists());
    // ... or, with none left, to the device that ends its frame.
    rec.Clear();
    GrDeviceEndFrame(a);
    // One call is enough because a sent its first validation in the earlier frame and has nothing
    // pending now.
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].deviceIndex, Id(a));
    EXPECT_EQ(rec.Types(), (std::vector<uint32_t>{DDI_CMD_PERF_GRAPH, DDI_CMD_PRESENT}));
    HandleClose(a);
}

TEST_F(GrDevice, FramesSendValidationThenDrawingThenPresent) {
    HGrDevice device = Create();
    const uint32_t color = 0xFF204060;
    // The first drawing command opens the sub-frame. The pending state goes out at once in a call
    // of its own, while the clear stays queued until the sub-frame ends.
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &color);
    // Beginning the sub-frame sends what is pending on its own.
    ASSERT_EQ(rec.calls.size(), 1u);
    ASSERT_EQ(CallTypes(rec.calls[0]), std::vector<uint32_t>{DDI_CMD_VALIDATE});
    EXPECT_EQ(rec.calls[0].records[0].Field("pending"), (uint32_t)GR_PENDING_ALL);
    EXPECT_EQ(GrDeviceEndSubFrame(device), 1u);
    ASSERT_EQ(rec.calls.size(), 2u);
    ASSERT_EQ(CallTypes(rec.calls[1]), std::vector<uint32_t>{DDI_CMD_CLEAR});
    // The value 3 is the target bit and the depth bit together, passed on unchanged.
    EXPECT_EQ(rec.calls[1].records[0].Field("flags"), 3u);
    EXPECT_EQ(rec.calls[1].records[0].Field("color"), color);
    rec.Clear();
    // A second sub-frame of the frame has nothing pending.
    GrDeviceClear(device, GR_CLEAR_STENCIL, &color);
    // Ending the frame also closes the open sub-frame, so clear, frame-time graph and present
    // share one call in that order.
    GrDeviceEndFrame(device);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(CallTypes(rec.calls[0]),
              (std::vector<uint32_t>{DDI_CMD_CLEAR, DDI_CMD_PERF_GRAPH, DDI_CMD_PRESENT}));
    HandleClose(device);
}

// Without any drawing, GrDeviceEndFrame has to do the whole job itself: validate in a first call,
// then send the graph and the present in a second.
TEST_F(GrDevice, AnEmptyFrameStillValidatesPresentsAndTimes) {
    HGrDevice device = Create();
    // The total counter may already hold frames from other tests, so the check below uses the
    // difference.
    uint32_t frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL);
    GrDeviceEndFrame(device);
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(CallTypes(rec.calls[0]), std::vector<uint32_t>{DDI_CMD_VALIDATE});
    ASSERT_EQ(CallTypes(rec.calls[1]), (std::vector<uint32_t>{DDI_CMD_PERF_GRAPH, DDI_CMD_PRESENT}));
    const RecRecord& graph = rec.calls[1].records[0];
    EXPECT_EQ(graph.Field("graph"), IGrDeviceFromHandle(device)->m_frameGraph->m_id);
    // The two values are the measured frame time and the smoothed one, in that order.
    EXPECT_EQ(graph.Field("count"), 2u);
    EXPECT_EQ(rec.calls[1].records[1].Field("reset"), 0u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), frames + 1);
    // The back end met the graph and read its description.
    EXPECT_EQ(rec.graphTitles[std::make_pair(Id(device), (uint32_t)graph.Field("graph"))], u"Frame Time (ms)");
    HandleClose(device);
}

// The first frame is measured from 0 and taken as a hitch: the smoothed
// value is the measured one plus the carried error, which restarts at 0.
TEST_F(GrDevice, FrameTimesAreSmoothedAndHitchesPassStraightThrough) {
    SimTime time;
    HGrDevice device = Create();
    // Runs one frame of the given length and returns the words of its graph record. The recorder
    // is cleared after the clock moves, so only this frame's records are searched.
    auto frame = [&](uint32_t ms) {
        time.Advance(ms);
        rec.Clear();
        GrDeviceEndFrame(device);
        for (const RecRecord& record : rec.Records()) {
            if (record.type == DDI_CMD_PERF_GRAPH)
                return record.words;
        }
        ADD_FAILURE() << "no frame-time values";
        // Two zero words keep the at() calls of the caller in range after the failure has been
        // reported.
        return std::vector<uint32_t>(2);
    };
    auto value = [](const std::vector<uint32_t>& words, size_t i) {
        float f;
        // Copies the bits into a float; reading the word through a float pointer would break the
        // aliasing rules.
        memcpy(&f, &words.at(i), sizeof(f));
        return f;
    };
    std::vector<uint32_t> first = frame(0);
    // The file time counts units of 100 nanoseconds, so 10000 of them make a millisecond.
    float sinceZero = (float)TimeGetFileTime() / 10000.0f;
    EXPECT_FLOAT_EQ(value(first, 0), sinceZero);
    // Two hitches in a row: the second has no error left to carry.
    std::vector<uint32_t> second = frame(300);
    EXPECT_FLOAT_EQ(value(second, 0), 300.0f);
    EXPECT_FLOAT_EQ(value(second, 1), 300.0f);
    // Steady frames: the average moves an eighth of the way, and the error
    // it leaves is carried into the next frame's value.
    float out3 = value(frame(10), 1) / 1000.0f;
    std::vector<uint32_t> fourth = frame(10);
    // Worked through in seconds: from 300 ms the third frame moves an eighth of the way to 10 ms
    // and gives 0.26375. The fourth average is then 0.26375 - 0.25375 / 8 = 0.23203, and adding
    // the carried error of -0.03172 gives 0.20031, or about 200.3 ms.
    float avg = out3 + (0.01f - out3) * 0.125f;
    float expected = avg + 0.125f * (0.01f - out3);
    EXPECT_NEAR(value(fourth, 1), expected * 1000.0f, 1e-3);
    EXPECT_FLOAT_EQ(value(fourth, 0), 10.0f);
    HandleClose(device);
}

TEST_F(GrDevice, StoredMetricsRaiseTheirPendingBits) {
    HGrDevice device = Create();
    ReportMode(device, GR_MODE_WINDOWED);
    // Sends the bits of the new device and of the reported mode, so that each pass of the loop
    // sees those of one metric alone.
    EXPECT_EQ(GrDeviceValidate(device), 1u);
    // Indexed by metric. Several metrics share a bit, one raises two bits, and a 0 marks a metric
    // whose change the back end is not told about.
    const uint32_t bits[GR_METRICS] = {0x1,  0x4,    0x8,   0x10,    0x20, 0x100, 0x400, 0x400, 0x800,
                                       0x1000, 0x2000, 0x2000, 0x4000, 0x8000, 0x20000, 0x800, 0x82400, 0,
                                       0,    0,      0,     0,       0,    0,     0,     0};
    for (uint32_t metric = 0; metric < GR_METRICS; ++metric) {
        // These two cannot be set from this side; the death tests at the end cover them.
        if (metric == GR_METRIC_TEXTURE_MAX_CX || metric == GR_METRIC_TEXTURE_MAX_CY)
            continue;
        rec.Clear();
        // Another mode's metric is stored without bits.
        GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, metric, 7);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, 5);
        EXPECT_EQ(GrDeviceValidate(device), 1u);
        if (!bits[metric]) {
            // With nothing pending, validation still reports success but sends no call.
            EXPECT_TRUE(rec.calls.empty()) << metric;
        } else {
            ASSERT_EQ(rec.Records().size(), 1u) << metric;
            EXPECT_EQ(rec.Records()[0].Field("pending"), bits[metric]) << metric;
        }
        // The different values 7 and 5 show that each mode keeps its own metrics, and that
        // GrDeviceGetMetric reads those of the current mode.
        EXPECT_EQ(GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, metric), 7u);
        EXPECT_EQ(GrDeviceGetMetric(device, metric), 5u);
    }
    // The same mode changes nothing; another marks every bit but 0x80000.
    rec.Clear();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    EXPECT_EQ(GrDeviceValidate(device), 1u);
    EXPECT_TRUE(rec.calls.empty());
    GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
    // No explicit validation is needed before the next check: reading the mode outside a frame
    // sends the pending bits.
    EXPECT_EQ(GrDeviceGetMode(device), (uint32_t)GR_MODE_FULLSCREEN);
    ASSERT_EQ(rec.Records().size(), 1u);
    EXPECT_EQ(rec.Records()[0].Field("pending"), 0xFFF7FFFFu);
    // The back end's own stores choose whether to notify.
    rec.Clear();
    Up(device)->deviceSetMetric(Id(device), GR_MODE_FULLSCREEN, 12, 1, 0);
    // The last argument asks for the notification. Metric 12 was stored without it, so its 0x4000
    // must be missing and only the 0x8000 of metric 13 remains; the silent change of mode adds
    // nothing either.
    Up(device)->deviceSetMetric(Id(device), GR_MODE_FULLSCREEN, 13, 1, 1);
    Up(device)->deviceSetMode(Id(device), GR_MODE_HIDDEN, 0);
    GrDeviceValidate(device);
    ASSERT_EQ(rec.Records().size(), 1u);
    EXPECT_EQ(rec.Records()[0].Field("pending"), 0x8000u);
    rec.Clear();
    Up(device)->deviceSetMode(Id(device), GR_MODE_WINDOWED, 1);
    GrDeviceValidate(device);
    EXPECT_EQ(rec.Records().at(0).Field("pending"), 0xFFF7FFFFu);
    EXPECT_DEATH(GrDeviceSetModeMetric(device, 0, GR_METRIC_TEXTURE_MAX_CX, 1),
                 "metric != GR_METRIC_TEXTURE_MAX_CX");
    EXPECT_DEATH(GrDeviceSetModeMetric(device, 0, GR_METRIC_TEXTURE_MAX_CY, 1),
                 "metric != GR_METRIC_TEXTURE_MAX_CY");
    EXPECT_DEATH(GrDeviceGetMetric(device, GR_METRICS), "metric < GR_METRICS");
    EXPECT_DEATH(GrDeviceSetMode(device, GR_MODES), "mode < GR_MODES");
    HandleClose(device);
}

TEST_F(GrDevice, MetricReadsBeforeAndAfterTheModeIsKnown) {
    HGrDevice device = Create();
    uint32_t id = Id(device);
    const DdiUpcalls* up = Up(device);
    // The 77s show that an up-call which returns 0 leaves its output untouched.
    uint32_t value = 77, mode = 77;
    // No mode reported yet: nothing to read, and the shader quality is the
    // default.
    EXPECT_EQ(GrDeviceGetMode(device), (uint32_t)GR_MODE_NONE);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_SHADER_QUALITY), 0u);
    // The internal getter falls back to quality 3 while no mode is known, whereas the public
    // metric read gives 0. Once a mode is reported both agree on 3.
    EXPECT_EQ(IGrDeviceGetShaderQuality(id), 3u);
    EXPECT_EQ(up->deviceGetMetric(id, GR_METRIC_SHADER_QUALITY, &value), 0u);
    EXPECT_EQ(up->deviceGetMode(id, &mode), 0u);
    EXPECT_EQ(value, 77u);
    ReportMode(device, GR_MODE_WINDOWED);
    EXPECT_EQ(up->deviceGetMode(id, &mode), 1u);
    EXPECT_EQ(mode, (uint32_t)GR_MODE_WINDOWED);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_SHADER_QUALITY), 3u);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_WIDTH), 0u);
    // The stored width is still 0 here, and the up-call returns 0 for it; it returns 1 after the
    // store below.
    EXPECT_EQ(up->deviceGetMetric(id, GR_METRIC_WIDTH, &value), 0u);
    // Stored without notification, so these two raise no pending bits that would mix with the
    // title's below.
    up->deviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1024, 0);
    up->deviceSetMetric(id, GR_MODE_WINDOWED, GR_METRIC_SHADER_QUALITY, 1, 0);
    EXPECT_EQ(up->deviceGetMetric(id, GR_METRIC_WIDTH, &value), 1u);
    EXPECT_EQ(value, 1024u);
    EXPECT_EQ(IGrDeviceGetShaderQuality(id), 1u);
    // Reads outside a frame first send what is pending, inside one they do
    // not.
    rec.Clear();
    GrDeviceSetTitle(device, u"Tarnhollow");
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_WIDTH), 1024u);
    EXPECT_EQ(rec.Types(), std::vector<uint32_t>{DDI_CMD_VALIDATE});
    // Zero flags and no colour are enough to open the sub-frame, which is all that is wanted here.
    GrDeviceClear(device, 0, nullptr);
    rec.Clear();
    GrDeviceSetTitle(device, u"Tarnhollow");
    // Validation is not allowed inside a sub-frame, so the read answers from the stored metrics
    // and the title's bit stays pending.
    GrDeviceGetMetric(device, GR_METRIC_WIDTH);
    EXPECT_TRUE(rec.calls.empty());
    GrDeviceEndFrame(device);
    HandleClose(device);
}

TEST_F(GrDevice, AFailedValidationStaysPendingAndIsRetried) {
    HGrDevice device = Create();
    // A nonzero answer means failure, so here the validate record fails and anything else
    // succeeds.
    rec.answer = [](uint32_t, const RecRecord& r) { return r.type == DDI_CMD_VALIDATE ? 1u : 0u; };
    EXPECT_EQ(GrDeviceValidate(device), 0u);
    EXPECT_EQ(GrDeviceValidate(device), 0u);
    rec.answer = nullptr;
    EXPECT_EQ(GrDeviceValidate(device), 1u);
    // Two failures and one success make three calls. Each carries the full set of bits, so a
    // failed attempt clears none of them, not even in part.
    ASSERT_EQ(rec.calls.size(), 3u);
    for (const RecCall& call : rec.calls)
        EXPECT_EQ(call.records.at(0).Field("pending"), (uint32_t)GR_PENDING_ALL);
    rec.Clear();
    // The success did clear the bits: validation now succeeds without a call.
    EXPECT_EQ(GrDeviceValidate(device), 1u);
    EXPECT_TRUE(rec.calls.empty());
    HandleClose(device);
}

TEST_F(GrDevice, HazeStackRestoresExactlyAndStatesCarryTheFrameFlag) {
    HGrDevice device = Create();
    GrDeviceValidate(device);
    rec.Clear();
    const uint32_t fog = 0xFF808080, other = 0xFF000010;
    GrDeviceSetHaze(device, &fog, 10.0f, 100.0f);
    GrDeviceSetHazeHeight(device, 1.0f, 5.0f);
    GrDevicePushState(device);
    GrDeviceSetHaze(device, &other, 0.0f, 0.0f);
    GrDeviceSetHazeHeight(device, 0.0f, 0.0f);
    GrDevicePopState(device);
    // Outside a frame every state waits for the next validation.
    EXPECT_EQ(GrDeviceValidate(device), 1u);
    std::vector<RecRecord> records = rec.Records();
    // Two records come from the first haze and height, two from the values set after the push, two
    // from the pop that sends the saved pair again, and the last is the validation. The restored
    // pair is therefore at 4 and 5.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[6].type, (uint32_t)DDI_CMD_VALIDATE);
    // Haze and haze height share one pending bit.
    EXPECT_EQ(records[6].Field("pending"), (uint32_t)GR_PENDING_HAZE);
    const RecRecord& haze = records[4];
    const RecRecord& height = records[5];
    EXPECT_EQ(haze.type, (uint32_t)DDI_CMD_HAZE);
    EXPECT_EQ(haze.Field("color"), fog);
    // Compared for equality, not nearness: the values are to come back from the stack without any
    // arithmetic on them.
    EXPECT_EQ(haze.Float("start"), 10.0f);
    EXPECT_EQ(haze.Float("end"), 100.0f);
    EXPECT_EQ(haze.Field("inFrame"), 0u);
    EXPECT_EQ(height.type, (uint32_t)DDI_CMD_HAZE_HEIGHT);
    EXPECT_EQ(height.Float("low"), 1.0f);
    EXPECT_EQ(height.Float("high"), 5.0f);
    // Inside a frame they apply at once and raise nothing.
    GrDeviceClear(device, 0, nullptr);
    // The clear is still queued at this point, which is why it appears as the first record after
    // the recorder is emptied.
    rec.Clear();
    GrDeviceSetHaze(device, &other, 1.0f, 2.0f);
    const float planes[2][4] = {{1, 0, 0, -5}, {0, 1, 0, 2}};
    GrDeviceSetClipPlanes(device, 2, planes);
    const float viewport[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    GrDeviceSetViewport(device, viewport);
    GrDeviceEndFrame(device);
    records = rec.Records();
    // The graph and the present of the frame follow the four states, so the count is only a lower
    // limit.
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records[0].type, (uint32_t)DDI_CMD_CLEAR);
    EXPECT_EQ(records[1].type, (uint32_t)DDI_CMD_HAZE);
    EXPECT_EQ(records[1].Field("inFrame"), 1u);
    EXPECT_EQ(records[2].type, (uint32_t)DDI_CMD_CLIP_PLANES);
    EXPECT_EQ(records[2].Field("inFrame"), 1u);
    EXPECT_EQ(records[2].Field("count"), 2u);
    // Two planes of four floats each make eight words.
    EXPECT_EQ(records[2].words.size(), 8u);
    EXPECT_EQ(records[3].type, (uint32_t)DDI_CMD_VIEWPORT);
    EXPECT_EQ(records[3].Float("y0"), 0.25f);
    EXPECT_EQ(records[3].Field("inFrame"), 1u);
    // Outside a frame: clip planes off and a viewport raise their bits.
    rec.Clear();
    GrDeviceSetClipPlanes(device, 0, nullptr);
    GrDeviceSetViewport(device, viewport);
    GrDeviceValidate(device);
    records = rec.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Field("count"), 0u);
    EXPECT_EQ(records[2].Field("pending"), (uint32_t)(GR_PENDING_CLIP_PLANES | GR_PENDING_VIEWPORT));
    // The one push above has already been popped, so the stack is empty.
    EXPECT_DEATH(GrDevicePopState(device), "m_count");
    // A viewport is x0, y0, x1, y1 as fractions of the target, so an edge of 1.5 lies outside.
    const float wide[4] = {0.0f, 0.0f, 1.5f, 1.0f};
    EXPECT_DEATH(GrDeviceSetViewport(device, wide), "viewport.x1 <= 1");
    const float flipped[4] = {0.5f, 0.0f, 0.25f, 1.0f};
    EXPECT_DEATH(GrDeviceSetViewport(device, flipped), "viewport.x1 >= viewport.x0");
    HandleClose(device);
}

TEST_F(GrDevice, ResetsAreCountedAndTheNextPresentCarriesTheFlag) {
    HGrDevice device = Create();
    rec.answer = [](uint32_t, const RecRecord& r) { return r.type == DDI_CMD_RESET ? 5u : 0u; };
    // The back end's result is returned as it is, and the reset counts although the answer was not
    // 0. Nothing is validated first: the reset is the only record.
    EXPECT_EQ(GrDeviceReset(device), 5u);
    EXPECT_EQ(GrDeviceGetResetCount(device), 1u);
    EXPECT_EQ(rec.Types(), std::vector<uint32_t>{DDI_CMD_RESET});
    EXPECT_EQ(rec.calls[0].deviceIndex, Id(device));
    rec.answer = nullptr;
    // A reset that the back end reports by itself counts the same as a requested one.
    Up(device)->deviceNotifyReset(Id(device));
    EXPECT_EQ(GrDeviceGetResetCount(device), 2u);
    // Two resets have happened by now, but the flag does not add up: the next present carries 1
    // and the one after it 0.
    for (uint32_t expected : {1u, 0u}) {
        rec.Clear();
        GrDeviceEndFrame(device);
        std::vector<RecRecord> records = rec.Records();
        ASSERT_FALSE(records.empty());
        // The first round also sends the validation that was still pending, so the present is
        // looked up from the back.
        EXPECT_EQ(records.back().type, (uint32_t)DDI_CMD_PRESENT);
        EXPECT_EQ(records.back().Field("reset"), expected);
    }
    HandleClose(device);
}

TEST_F(GrDevice, RenderTargetsHoldTheTextureUntilTheBackBufferReturns) {
    HGrDevice device = Create();
    HGrTexture texture = TestTextureCreate();
    CIGrTexture* object = TextureObject(texture);
    GrDeviceSetRenderTargetTexture(device, texture, 1);
    // What was pending went first; the target waits for the sub-frame.
    EXPECT_EQ(rec.Types(), std::vector<uint32_t>{DDI_CMD_VALIDATE});
    EXPECT_TRUE(IGrDeviceFromHandle(device)->InSubFrame());
    // The second reference is the device's own. It keeps the texture alive while records that name
    // its id may still be queued.
    EXPECT_EQ(object->GetRefCount(), 2u);
    GrDeviceClear(device, GR_CLEAR_TARGET, nullptr);
    rec.Clear();
    GrDeviceSetRenderTargetTexture(device, nullptr, 1);
    EXPECT_FALSE(IGrDeviceFromHandle(device)->InSubFrame());
    // Returning to the back buffer ends the sub-frame and sends one call: the target, the clear
    // drawn into it, and the return, written as an invalid texture id.
    ASSERT_EQ(rec.calls.size(), 1u);
    std::vector<RecRecord> records = rec.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].type, (uint32_t)DDI_CMD_RENDER_TARGET);
    EXPECT_EQ(records[0].Field("texture"), IGrTextureGetId(object));
    EXPECT_EQ(records[1].type, (uint32_t)DDI_CMD_CLEAR);
    EXPECT_EQ(records[2].Field("texture"), DDI_INVALID_ID);
    EXPECT_EQ(object->GetRefCount(), 1u);
    GrDeviceEndFrame(device);
    // The back buffer can only be chosen together with its depth buffer.
    EXPECT_DEATH(GrDeviceSetRenderTargetTexture(device, nullptr, 0), "texture \\|\\| useDepthBuffer");
    GrDeviceClear(device, 0, nullptr);
    // Once a sub-frame is open, switching to a texture is refused, so callers have to end it
    // first.
    EXPECT_DEATH(GrDeviceSetRenderTargetTexture(device, texture, 0), "!ptr->InSubFrame\\(\\)");
    GrDeviceEndFrame(device);
    HandleClose(texture);
    HandleClose(device);
}

TEST_F(GrDevice, CursorsFlushFirstAndWaitForTheNextFlush) {
    HGrDevice device = Create();
    GrDeviceValidate(device);
    HGrTexture texture = TestTextureCreate();
    CIGrTexture* object = TextureObject(texture);
    // Puts a present record into the queue by hand so that the cursor call finds something to
    // flush. The size given to the allocation and to the writer must agree.
    IGrCmdWriter(IGrDeviceAllocCommand(Id(device), GR_QUEUE_DEFAULT, 12), 12, DDI_CMD_PRESENT).U32(0);
    rec.Clear();
    const int32_t hotspot[2] = {-3, 4};
    GrDeviceSetCursor(device, texture, hotspot);
    // Only the older record has gone out; the cursor's own record is queued behind that flush.
    EXPECT_EQ(rec.Types(), std::vector<uint32_t>{DDI_CMD_PRESENT});
    EXPECT_EQ(object->GetRefCount(), 2u);
    rec.Clear();
    GrDeviceFlushCommands(device);
    ASSERT_EQ(rec.Records().size(), 1u);
    RecRecord cursor = rec.Records()[0];
    EXPECT_EQ(cursor.type, (uint32_t)DDI_CMD_CURSOR);
    EXPECT_EQ(cursor.Field("texture"), IGrTextureGetId(object));
    // Record fields are read as unsigned, so the negative hotspot needs the cast back.
    EXPECT_EQ((int32_t)cursor.Field("hotX"), -3);
    EXPECT_EQ(cursor.Field("hotY"), 4u);
    rec.Clear();
    GrDeviceSetCursor(device, nullptr, hotspot);
    EXPECT_TRUE(rec.calls.empty());
    // The reference is released when the cursor is replaced, without waiting for the flush that
    // tells the back end.
    EXPECT_EQ(object->GetRefCount(), 1u);
    GrDeviceFlushCommands(device);
    EXPECT_EQ(rec.Records().at(0).Field("texture"), DDI_INVALID_ID);
    GrDeviceClear(device, 0, nullptr);
    EXPECT_DEATH(GrDeviceSetCursor(device, texture, hotspot), "!ptr->InSubFrame\\(\\)");
    GrDeviceEndFrame(device);
    HandleClose(texture);
    HandleClose(device);
}

TEST_F(GrDevice, QueriesAndWindowOperationsFlushAtOnce) {
    HGrDevice device = Create();
    HGrTexture texture = TestTextureCreate();
    EXPECT_EQ(GrDeviceGetWindow(device), rec.window);
    // The first query also sends the pending validation. Getting it out of the way here lets each
    // case below expect exactly one record.
    EXPECT_EQ(rec.Types(), (std::vector<uint32_t>{DDI_CMD_VALIDATE, DDI_CMD_GET_WINDOW}));
    struct Case {
        std::function<uint32_t()> call;
        uint32_t type;
    } cases[] = {
        {[&] { return GrDeviceCopyBackBuffer(device, texture); }, DDI_CMD_COPY_BACK_BUFFER},
        {[&] { return GrDeviceWindowCommand(device, 4, 11, 12); }, DDI_CMD_WINDOW},
        {[&] { return GrDeviceDisableCaps(device, 0x8000); }, DDI_CMD_DISABLE_CAPS},
    };
    for (const Case& c : cases) {
        for (uint32_t answer : {0u, 7u}) {
            rec.Clear();
            rec.answer = [&](uint32_t, const RecRecord&) { return answer; };
            // The back end answers 0 for success, while these functions return 1 for it, so any
            // other answer has to turn into 0.
            EXPECT_EQ(c.call(), answer ? 0u : 1u);
            ASSERT_EQ(rec.Types(), std::vector<uint32_t>{c.type});
        }
    }
    // The answer function above refers to the loop variable, which is gone now, so it must be
    // dropped before the next command.
    rec.answer = nullptr;
    rec.Clear();
    GrDeviceWindowCommand(device, 4, 11, 12);
    RecRecord window = rec.Records().at(0);
    EXPECT_EQ(window.Field("command"), 4u);
    EXPECT_EQ(window.Field("b"), 12u);
    GrDeviceClear(device, 0, nullptr);
    // Both calls need their result at once and would have to flush in the middle of a sub-frame,
    // so they are refused there.
    EXPECT_DEATH(GrDeviceGetWindow(device), "!ptr->InSubFrame\\(\\)");
    EXPECT_DEATH(GrDeviceValidate(device), "!ptr->InSubFrame\\(\\)");
    GrDeviceEndFrame(device);
    HandleClose(texture);
    HandleClose(device);
}

TEST_F(GrDevice, CaptureConvertsWhatTheBackBufferHolds) {
    HGrDevice device = Create();
    GrDeviceClear(device, 0, nullptr);
    rec.Clear();
    // No readable back buffer: the destination is all zeros. A running
    // sub-frame is sent first.
    std::vector<uint32_t> dest(2 * 3, 0xABABABAB);
    const Coord2u size = {2, 3};
    GrDeviceCapture(device, 0, &size, dest.data());
    EXPECT_FALSE(IGrDeviceFromHandle(device)->InSubFrame());
    EXPECT_EQ(rec.Types(), (std::vector<uint32_t>{DDI_CMD_CLEAR, DDI_CMD_CAPTURE}));
    RecRecord capture = rec.Records()[1];
    EXPECT_EQ(capture.Field("width"), 2u);
    EXPECT_EQ(capture.Field("height"), 3u);
    // The record carries the address of the caller's buffer, so the back end can fill it before
    // the call returns.
    EXPECT_EQ(capture.Field("bits"), (uint64_t)(uintptr_t)dest.data());
    // The buffer started as 0xABABABAB, so the zeros were written by the capture and are not left
    // over.
    EXPECT_EQ(dest, std::vector<uint32_t>(6, 0));
    // A back buffer of 3 x 2 pixels with row padding: the common 2 x 2 part
    // is copied, the rest left alone.
    const uint32_t source[2][4] = {{1, 2, 3, 0xEE}, {4, 5, 6, 0xEE}};
    rec.captureBits = source;
    rec.captureSize = {3, 2};
    // The pitch is in bytes: three pixels and one padding word of 4 bytes each.
    rec.capturePitch = 16;
    std::fill(dest.begin(), dest.end(), 9);
    GrDeviceCapture(device, 0, &size, dest.data());
    // Each source row gives its first two pixels, 1 2 and 4 5; pixels 3 and 6 and the padding are
    // dropped. The destination's third row has no source and keeps its 9s.
    EXPECT_EQ(dest, (std::vector<uint32_t>{1, 2, 4, 5, 9, 9}));
    // The destination is written pixel by pixel, so a block-compressed format is refused.
    EXPECT_DEATH(GrDeviceCapture(device, 15, &size, dest.data()), "!\\(flags & IMG_FMT_COMPRESSED\\)");
    EXPECT_DEATH(GrDeviceCapture(device, 0, &size, nullptr), "Assertion: bits");
    GrDeviceEndFrame(device);
    HandleClose(device);
}

TEST_F(GrDevice, AdaptersAndModesAreEnumeratedByIndex) {
    char16_t name[9];
    uint32_t flags = 9, info = 9;
    EXPECT_EQ(GrDeviceEnumAdapters(DDI_INTERFACE_D3D9, 0, 9, name, &flags, &info), 1u);
    // Nine characters of room hold eight letters and the terminator, so a longer name is cut and
    // still ends properly.
    EXPECT_EQ(std::u16string(name), u"Recordin");
    EXPECT_EQ(flags, 1u);
    EXPECT_EQ(info, 2u);
    // An index past the last adapter returns 0 and clears each output, so no values of the
    // previous adapter linger.
    EXPECT_EQ(GrDeviceEnumAdapters(DDI_INTERFACE_D3D9, 1, 9, name, &flags, &info), 0u);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(info, 0u);
    // With a length of 0 the outputs may be null.
    EXPECT_EQ(GrDeviceEnumAdapters(DDI_INTERFACE_STUB, 0, 0, nullptr, nullptr, nullptr), 0u);
    std::vector<std::vector<uint32_t>> modes;
    uint32_t w, h, bits, refresh;
    // Modes are counted by asking for the next index until the answer is 0; there is no separate
    // count to fetch.
    for (uint32_t mode = 0; GrDeviceEnumModes(DDI_INTERFACE_D3D9, 0, mode, &w, &h, &bits, &refresh); ++mode)
        modes.push_back({w, h, bits, refresh});
    EXPECT_EQ(modes, rec.adapters[0].modes);
    // The call that ended the loop also set the four outputs to 0.
    EXPECT_EQ(w + h + bits + refresh, 0u);
    for (const RecCall& call : rec.calls)
        EXPECT_EQ(call.deviceIndex, 0u);
    EXPECT_DEATH(GrDeviceEnumModes(DDI_INTERFACE_D3D9, 0, 0, nullptr, &h, &bits, &refresh), "Assertion: width");
}

TEST_F(GrDevice, TheBackEndReadsTitleAndConstantsThroughItsUpcalls) {
    HGrDevice device = Create();
    uint32_t id = Id(device);
    GrDeviceSetTitle(device, u"Tarnhollow \u00e4");
    // The title is set as UTF-16 and read back as UTF-8, where U+00E4 becomes the two bytes C3 A4.
    EXPECT_STREQ(Up(device)->deviceGetTitle(id), "Tarnhollow \xc3\xa4");
    // Every device starts with programs' zero, half, one and two.
    const uint32_t zhot = GrMatConstGetIndex("grZhot");
    uint32_t count = 0;
    const float(*registers)[4] = nullptr;
    Up(device)->deviceGetConstants(id, &count, &registers);
    // The count is the highest index set plus one, not the number of constants that were stored.
    ASSERT_EQ(count, zhot + 1);
    EXPECT_EQ(std::vector<float>(registers[zhot], registers[zhot] + 4), (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));
    const float value[4] = {1, 2, 3, 4};
    GrDeviceSetConstant(device, zhot + 2, value);
    // Count and pointer are fetched again after the store, because the array has grown by two
    // registers.
    Up(device)->deviceGetConstants(id, &count, &registers);
    ASSERT_EQ(count, zhot + 3);
    EXPECT_EQ(registers[zhot][3], 2.0f);
    // The register between the two stored ones was never set and reads as zero.
    EXPECT_EQ(registers[zhot + 1][0], 0.0f);
    EXPECT_EQ(registers[zhot + 2][2], 3.0f);
    EXPECT_DEATH(GrDeviceSetTitle(device, nullptr), "Assertion: title");
    HandleClose(device);
}

TEST_F(GrDevice, ATemplateGivesMetricsModeAndTitle) {
    HGrDevice first = Create();
    ReportMode(first, GR_MODE_FULLSCREEN);
    GrDeviceSetModeMetric(first, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 1280);
    GrDeviceSetTitle(first, u"First");
    // The template has to be set up before this call, as the new device takes over what it holds
    // at creation.
    HGrDevice second = Create(first);
    // The second device knows its mode although no mode was reported for it.
    EXPECT_EQ(GrDeviceGetMode(second), (uint32_t)GR_MODE_FULLSCREEN);
    EXPECT_EQ(GrDeviceGetMetric(second, GR_METRIC_WIDTH), 1280u);
    // Asked with the second device's own id, so the title answers for that device and not for the
    // template.
    EXPECT_STREQ(Up(second)->deviceGetTitle(Id(second)), "First");
    HandleClose(first);
    HandleClose(second);
}

}  // namespace
