/*
 * Keeps running counters together with a window of end-of-frame snapshots, and answers readings
 * over a period by subtracting one snapshot from another. Additions touch only the live counters;
 * GrPerfEndFrame copies them into a new record at the tail and retires records at the head that
 * the one-second window no longer needs. The second half handles graph objects, which own copies
 * of their texts and colours. Pushed values are stored in the graph and queued as a device
 * command, while the Ddi functions look a graph up by id to describe it or set its toggles.
 */
#include "base/rtl/list.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grperfint.h"

namespace {

// The counters at the end of one frame.
struct FrameRecord {
    // Running totals as they stood when the frame ended, not the amounts of that frame alone.
    uint32_t counter[GR_COUNTERS];
    uint32_t time;
    TLink link;
};

// Records move between the two lists and are not freed. Each has a single link, so it can be in
// only one list at a time.
struct PerfState {
    uint32_t live[GR_COUNTERS] = {};
    // Oldest first; never empty. The head is the newest record at least one
    // second older than the tail, when there is one.
    TListDeclare<FrameRecord, &FrameRecord::link> frames;
    TListDeclare<FrameRecord, &FrameRecord::link> spares;

    PerfState() { Start(); }

    // The record returned is in neither list and may still hold old counters and an old time, so
    // the caller must fill in both before linking it.
    FrameRecord* Take() {
        FrameRecord* record = spares.Head();
        if (record)
            spares.Unlink(record);
        else
            record = new FrameRecord;
        return record;
    }

    void Start() {
        // The loop ends only because linking a record into spares takes it out of frames.
        while (FrameRecord* record = frames.Head())
            spares.LinkTail(record);
        for (uint32_t& value : live)
            value = 0;
        // A zeroed record stands in as the baseline, so the readers find a tail before any frame
        // has ended and the frame-number check in GrPerfEndFrame holds for the first frame.
        FrameRecord* first = Take();
        for (uint32_t& value : first->counter)
            value = 0;
        first->time = TimeGet();
        frames.LinkTail(first);
    }
};

// Kept past exit with its records.
PerfState& State() {
    // The object is created on first use and not deleted, so code that still counts during
    // shutdown finds it intact.
    static PerfState* s_state = new PerfState;
    return *s_state;
}

// The array owns the copies; FreeStrings is the counterpart that releases both the strings and the
// array.
char16_t** DupStrings(TArray<char16_t*>* out, uint32_t count, const char16_t* const* strings) {
    out->SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        (*out)[i] = StrDup(strings[i]);
    return out->Ptr();
}

void FreeStrings(TArray<char16_t*>* strings) {
    for (char16_t* s : *strings)
        MemFree(s);
    strings->Destroy();
}

}  // namespace

// ---------------------------------------------------------------------------
// Counters

void IGrPerfAdd(uint32_t counter, uint32_t amount) {
    ASSERT(counter < GR_COUNTERS);
    // Totals may wrap at 32 bits. Differences between two snapshots stay right as long as the real
    // difference fits in 32 bits.
    State().live[counter] += amount;
}

void GrPerfAddCounter(uint32_t counter, uint32_t amount) {
    // Only these seven counters may be raised from outside; the core uses IGrPerfAdd for any of
    // them.
    ASSERT((counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) ||
           (counter == GR_COUNTER_MATERIAL_PASSES) || (counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) ||
           (counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) || (counter == GR_COUNTER_VIDMEM_RESOURCES) ||
           (counter == GR_COUNTER_VIDMEM_TOTAL));
    State().live[counter] += amount;
}

uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period) {
    ASSERT(counter < GR_COUNTERS);
    ASSERT(period < GR_PERIODS);
    PerfState& state = State();
    const FrameRecord* head = state.frames.Head();
    const FrameRecord* tail = state.frames.Tail();
    switch (period) {
    case GR_PERIOD_AVERAGE_FRAME: {
        uint32_t d = tail->counter[counter] - head->counter[counter];
        uint32_t frames = tail->counter[GR_COUNTER_FRAMES] - head->counter[GR_COUNTER_FRAMES];
        // Before the first frame ends the window holds no frame to average.
        if (!frames)
            return 0;
        // Adding half the divisor rounds to the nearest whole number: 10 calls over 4 frames give
        // (10 + 2) / 4 = 3, and 9 calls give 11 / 4 = 2.
        return (d + frames / 2) / frames;
    }
    case GR_PERIOD_CURRENT_FRAME:
        // The tail was taken when the last frame ended, so what the live counter has beyond it
        // belongs to the frame in progress.
        return state.live[counter] - tail->counter[counter];
    case GR_PERIOD_LAST_FRAME: {
        // Only the baseline is present before the first frame ends, so there is no earlier record
        // and the answer is 0.
        const FrameRecord* previous = state.frames.Prev(tail);
        return previous ? tail->counter[counter] - previous->counter[counter] : 0;
    }
    case GR_PERIOD_LAST_SECOND:
        return tail->counter[counter] - head->counter[counter];
    case GR_PERIOD_TOTAL:
        // The total runs up to the end of the last frame and leaves out the frame in progress.
        return tail->counter[counter];
    default:
        ASSERT_SWITCH(period);
    }
}

void GrPerfEndFrame() {
    PerfState& state = State();
    uint32_t* counter = state.live;
    ++counter[GR_COUNTER_FRAMES];
    auto& m_frameList = state.frames;
    // The frame counter may be raised only here; adding to it through IGrPerfAdd would break this
    // check.
    ASSERT(counter[GR_COUNTER_FRAMES] == m_frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1);
    uint32_t now = TimeGet();
    FrameRecord* record = state.Take();
    MemCopy(record->counter, counter, sizeof(record->counter));
    record->time = now;
    state.frames.LinkTail(record);
    // The head is dropped while the record after it is itself at least 1000 ms old. With records
    // at 0, 400, 1100 and now 1500, the one at 0 goes because 400 is 1100 ms old, and the one at
    // 400 stays because 1100 is only 400 ms old. The new record has age 0, so the loop stops
    // before it could be retired and a next record is always found. The unsigned subtraction also
    // survives a wrap of the clock.
    for (;;) {
        FrameRecord* head = state.frames.Head();
        FrameRecord* next = state.frames.Next(head);
        ASSERT(next);
        if (now - next->time < 1000)
            break;
        state.spares.LinkTail(head);
    }
}

void IGrPerfReset() {
    State().Start();
}

// ---------------------------------------------------------------------------
// Graphs

CIGrPerfGraph::CIGrPerfGraph() : CIGrIdObject(GR_ID_PERF_GRAPH) {}

CIGrPerfGraph::~CIGrPerfGraph() {
    MemFree(m_title);
    FreeStrings(&m_seriesNames);
    FreeStrings(&m_toggleNames);
}

CIGrPerfGraph* IGrPerfGraphCreate(const char16_t* title, uint32_t seriesCount, const char16_t* const* seriesName,
                                  const uint32_t* seriesColor, const float range[2], uint32_t toggleCount,
                                  const char16_t* const* toggleName) {
    auto* graph = new CIGrPerfGraph;
    graph->AddRef();
    graph->m_title = StrDup(title);
    DupStrings(&graph->m_seriesNames, seriesCount, seriesName);
    graph->m_seriesColors.Assign(seriesColor, seriesCount);
    graph->m_range[0] = range[0];
    graph->m_range[1] = range[1];
    DupStrings(&graph->m_toggleNames, toggleCount, toggleName);
    // The values start at zero, so the graph has defined contents before the first push. Their
    // count is fixed here and sets how many floats each later push reads.
    graph->m_values.SetCount(seriesCount);
    graph->m_values.ZeroRange(0, seriesCount);
    return graph;
}

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t seriesCount, const char16_t* const* seriesName,
                               const uint32_t* seriesColor, const float range[2], uint32_t toggleCount,
                               const char16_t* const* toggleName) {
    ASSERT(title);
    ASSERT(seriesCount);
    ASSERT(seriesName);
    ASSERT(seriesColor);
    // The toggle state is a single 32-bit word, which limits the number of toggles.
    ASSERT(toggleCount <= 32);
    ASSERT(PropIsInteractive());
    CIGrPerfGraph* graph =
        IGrPerfGraphCreate(title, seriesCount, seriesName, seriesColor, range, toggleCount, toggleName);
    auto handle = (HGrPerfGraph)HandleCreate(graph, "HGrPerfGraph", GR_KEY_PERF_GRAPH, nullptr, nullptr);
    // The handle holds its own reference.
    graph->Release();
    return handle;
}

void IGrPerfGraphSetValues(CIGrPerfGraph* graph, const float* values, uint32_t deviceId) {
    uint32_t count = graph->m_values.Count();
    // The caller must supply one float per series; the count comes from the graph, not from the
    // call.
    MemCopy(graph->m_values.Ptr(), values, count * sizeof(float));
    // The reserved size has to match what is written below: the id, the count and one float per
    // series. The command carries the values themselves, so a later push does not alter one
    // already queued.
    uint32_t bytes = DdiPerfGraphBytes(count);
    if (deviceId == DDI_INVALID_ID)
        deviceId = IGrDeviceGetCurrentId();
    IGrCmdWriter cmd(IGrDeviceAllocCommand(deviceId, GR_QUEUE_DEFAULT, bytes), bytes, DDI_CMD_PERF_GRAPH);
    cmd.U32(graph->m_id).U32(count);
    for (float value : graph->m_values)
        cmd.F32(value);
}

void GrPerfGraphSetValues(HGrPerfGraph graph, const float* values) {
    auto* ptr = static_cast<CIGrPerfGraph*>(IGrIdObjectFromHandle(graph, GR_KEY_PERF_GRAPH, GR_ID_PERF_GRAPH));
    ASSERT(ptr);
    IGrPerfGraphSetValues(ptr, values);
}

void DdiPerfGraphGetDesc(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                         const char16_t* const** seriesNames, const uint32_t** seriesColors, float range[2],
                         uint32_t* toggleCount, const char16_t* const** toggleNames, uint32_t* toggleState) {
    // For an id that is no longer live only the two counts are set, both to 0. The other outputs
    // keep what they held, so the caller must check the counts before using them.
    if (!IGrIdIsLive(GR_ID_PERF_GRAPH, graphId)) {
        *seriesCount = 0;
        *toggleCount = 0;
        return;
    }
    // The pointers handed out lead into the graph's own storage and are good only while the graph
    // lives.
    auto* graph = IGrIdObjectFromIdAs<CIGrPerfGraph>(GR_ID_PERF_GRAPH, graphId);
    *title = graph->m_title;
    *seriesCount = graph->m_seriesNames.Count();
    *seriesNames = graph->m_seriesNames.Ptr();
    *seriesColors = graph->m_seriesColors.Ptr();
    range[0] = graph->m_range[0];
    range[1] = graph->m_range[1];
    *toggleCount = graph->m_toggleNames.Count();
    *toggleNames = graph->m_toggleNames.Ptr();
    *toggleState = graph->m_toggleState;
}

// Replaces the whole toggle word at once. The id must belong to a live graph.
void DdiPerfGraphSetToggles(uint32_t graphId, uint32_t toggleState) {
    IGrIdObjectFromIdAs<CIGrPerfGraph>(GR_ID_PERF_GRAPH, graphId)->m_toggleState = toggleState;
}
