// The command stream: queues, their order and redirection, flush results,
// interfaces.
#include "base/rtl/byteio.h"
#include "engine/gr/dx9/ddientry.h"
#include "engine/gr/grdev.h"
#include "engine/gr/tests/grtest.h"
#include "tests/support/testlog.h"

namespace {

using GrCmd = GrTest;

// Allocates and fills the shortest record with a value: 4 bytes for the size word, 4 for the type
// and 4 for the value make the 12. The allocation has already stored the size, so the writer
// starts at the type.
void QueueRecord(uint32_t deviceIndex, uint32_t queue, uint32_t type, uint32_t value) {
    IGrCmdWriter(IGrDeviceAllocCommand(deviceIndex, queue, 12), 12, type).U32(value);
}

TEST_F(GrCmd, EmptyQueuesSendNothing) {
    HGrDevice device = Create();
    EXPECT_EQ(GrDeviceFlushCommands(device), 1u);
    EXPECT_TRUE(rec.calls.empty());
    HandleClose(device);
}

// The queues are filled in the reverse of the order they must leave in, so the test fails if
// records are simply sent in the order they were queued. Each queue that holds records arrives as
// one back end call of its own, hence three calls.
TEST_F(GrCmd, QueuesGoReleasesFirstThenResidencyThenTheRest) {
    HGrDevice device = Create();
    uint32_t id = Id(device);
    QueueRecord(id, GR_QUEUE_DEFAULT, DDI_CMD_PRESENT, 7);
    QueueRecord(id, GR_QUEUE_RESIDENCY, DDI_CMD_PERF_OVERLAY, 1);
    // Two values follow the size word and the type, so this record takes 4 + 4 + 2 * 4 = 16 bytes.
    IGrCmdWriter(IGrDeviceAllocCommand(id, GR_QUEUE_RELEASE, 16), 16, DDI_CMD_RELEASE_ID).U32(4).U32(9);
    EXPECT_EQ(GrDeviceFlushCommands(device), 1u);
    ASSERT_EQ(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[0].records[0].type, (uint32_t)DDI_CMD_RELEASE_ID);
    EXPECT_EQ(rec.calls[1].records[0].type, (uint32_t)DDI_CMD_PERF_OVERLAY);
    EXPECT_EQ(rec.calls[2].records[0].type, (uint32_t)DDI_CMD_PRESENT);
    EXPECT_EQ(rec.calls[2].records[0].Field("reset"), 7u);
    for (const RecCall& call : rec.calls)
        EXPECT_EQ(call.deviceIndex, id);
    HandleClose(device);
}

// A record appended to the queue being sent goes to the next queue: from 0
// it still leaves with this flush, from 2 it waits for the next one.
TEST_F(GrCmd, RecordsAppendedDuringASendGoToTheNextQueue) {
    HGrDevice device = Create();
    uint32_t id = Id(device);
    QueueRecord(id, GR_QUEUE_RELEASE, DDI_CMD_PERF_OVERLAY, 10);
    QueueRecord(id, GR_QUEUE_DEFAULT, DDI_CMD_PRESENT, 20);
    // The hook runs while the recording back end takes a record, so the queue that record came
    // from is still being sent. Testing for the values 10 and 20 makes each append happen once;
    // without that, record 11 would match too and append another.
    rec.during = [&](uint32_t, const RecRecord& record) {
        if (record.type == DDI_CMD_PERF_OVERLAY && record.Field("show") == 10)
            QueueRecord(id, GR_QUEUE_RELEASE, DDI_CMD_PERF_OVERLAY, 11);
        if (record.type == DDI_CMD_PRESENT && record.Field("reset") == 20)
            QueueRecord(id, GR_QUEUE_DEFAULT, DDI_CMD_PRESENT, 21);
    };
    EXPECT_EQ(GrDeviceFlushCommands(device), 1u);
    ASSERT_EQ(rec.calls.size(), 3u);
    EXPECT_EQ(rec.calls[0].records[0].Field("show"), 10u);
    EXPECT_EQ(rec.calls[1].records[0].Field("show"), 11u);
    // Record 21 was appended while this queue was being sent and must not have joined the batch
    // already under way.
    EXPECT_EQ(rec.calls[2].records.size(), 1u);
    rec.Clear();
    rec.during = nullptr;
    EXPECT_EQ(GrDeviceFlushCommands(device), 1u);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].records[0].Field("reset"), 21u);
    HandleClose(device);
}

// Each case sets what the back end answers for the release record and for the present record, and
// which of the two is queued. In the first case queue 0 answers 1 and is logged, then queue 2
// answers 0, so the flush returns 1. In the second the failure comes last and the flush returns 0,
// with nothing logged.
TEST_F(GrCmd, FlushResultIsTheLastQueuesAndFailedQueuesAreEmptied) {
    HGrDevice device = Create();
    uint32_t id = Id(device);
    struct Case {
        uint32_t releaseAnswer, defaultAnswer;
        bool release, def;
        uint32_t expected;
        bool logged;
    } cases[] = {
        {1, 0, true, true, 1, true},    // an error in queue 0, success in queue 2: success, and logged
        {0, 1, true, true, 0, false},   // failure in the last queue
        {1, 0, true, false, 0, true},   // only queue 0, failed
        {0, 2, false, true, 1, false},  // a lost device counts as done
        {0, 9, false, true, 0, false},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that lines logged by an earlier case do not count in
        // this one.
        LogCapture log;
        rec.answer = [&](uint32_t, const RecRecord& r) {
            return r.type == DDI_CMD_RELEASE_ID ? c.releaseAnswer : c.defaultAnswer;
        };
        if (c.release)
            IGrCmdWriter(IGrDeviceAllocCommand(id, GR_QUEUE_RELEASE, 16), 16, DDI_CMD_RELEASE_ID).U32(4).U32(1);
        if (c.def)
            QueueRecord(id, GR_QUEUE_DEFAULT, DDI_CMD_PRESENT, 0);
        EXPECT_EQ(GrDeviceFlushCommands(device), c.expected) << c.releaseAnswer << " " << c.defaultAnswer;
        EXPECT_EQ(!s_logged.empty(), c.logged);
        // Nothing is retried.
        rec.Clear();
        // An empty flush returns 1 and sends nothing, which shows that the failed queue was
        // emptied as well.
        EXPECT_EQ(GrDeviceFlushCommands(device), 1u);
        EXPECT_TRUE(rec.calls.empty());
    }
    // The hook refers to the loop's c, which no longer exists here, so it is removed before the
    // device is closed.
    rec.answer = nullptr;
    HandleClose(device);
}

// The decoder written apart from the C++ agrees on the batch layout, and a
// batch is stepped over by its batch size, not its header size.
TEST_F(GrCmd, DrawBatchesAreSteppedOverWhole) {
    HGrDevice device = Create();
    uint32_t id = Id(device);
    // The allocation must hold the batch header and all four inner records. What is written below
    // comes to 16 for the header with its size word, 16 for the material, 16 for the collage and
    // 52 for each of the two draws: 152 bytes.
    const uint32_t bytes = DDI_DRAW_BATCH_BYTES + DDI_BATCH_MATERIAL_BYTES + DDI_BATCH_COLLAGE_BYTES +
                           2 * DDI_BATCH_DRAW_BYTES;
    uint8_t* batch = IGrDeviceAllocCommand(id, GR_QUEUE_DEFAULT, bytes);
    // Writing starts after the size word, which the allocation has filled in.
    ByteWriter w(batch + 4, bytes - 4);
    w.U32(DDI_CMD_DRAW_BATCH);
    w.U32(0);
    // The batch size covers the header and the inner records together. A reader that advances by
    // it lands on the present record queued behind the batch.
    w.U32(bytes);
    // Inner records begin with their own size and type, like the outer ones, so a reader can step
    // through them inside the batch.
    for (uint32_t v : {DDI_BATCH_MATERIAL_BYTES, (uint32_t)DDI_CMD_BATCH_MATERIAL, 7u, 0x80u})
        w.U32(v);
    for (uint32_t v : {DDI_BATCH_COLLAGE_BYTES, (uint32_t)DDI_CMD_BATCH_COLLAGE, 3u})
        w.U32(v);
    w.F32(0.5f);
    for (uint32_t type : {DDI_CMD_BATCH_GEOSET, DDI_CMD_BATCH_DYNASET}) {
        for (uint32_t v : {DDI_BATCH_DRAW_BYTES, type, 5u, 1u, 2u, 3u, 0x40u, 0xFFFFFFFFu, 1u, 0x3u})
            w.U32(v);
        w.U64(0x1000);
        w.U32(2);
    }
    ASSERT_TRUE(w.Ok());
    // Nothing may be left over: a hand-written field too few would leave bytes unset and shift
    // what the decoder reads.
    ASSERT_EQ(w.Remaining(), 0u);
    QueueRecord(id, GR_QUEUE_DEFAULT, DDI_CMD_PRESENT, 0);
    GrDeviceFlushCommands(device);
    std::vector<RecRecord> records = rec.Records();
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[0].inner.size(), 4u);
    EXPECT_EQ(records[0].inner[3].type, (uint32_t)DDI_CMD_BATCH_DYNASET);
    EXPECT_EQ(records[0].inner[3].Field("constantCount"), 2u);
    EXPECT_EQ(records[1].type, (uint32_t)DDI_CMD_PRESENT);
    HandleClose(device);
}

// The record is only a size word and a type, 8 bytes, and is passed straight to the stub without a
// device. Creation on the stub must then leave nothing behind: no handle, no device counted, and
// no call to the recording back end.
TEST_F(GrCmd, TheStubAnswersUnsupportedSoNoDeviceIsMadeOnIt) {
    uint8_t record[8];
    IGrCmdStoreSize(record, 8);
    IGrCmdWriter(record, 8, DDI_CMD_RESET);
    EXPECT_EQ(DdiStubExecute(0, 8, record), (uint32_t)DDI_RESULT_UNSUPPORTED);
    EXPECT_EQ(GrDeviceCreate(DDI_INTERFACE_STUB, 0, nullptr), nullptr);
    EXPECT_FALSE(GrDeviceExists());
    EXPECT_EQ(IGrDeviceGetCount(), 0u);
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(GrCmd, InterfaceSelectionTakesTheFirstUsableAdapterAndKeepsIt) {
    // The stub answers 7 and is passed over; the recording back end's adapter
    // 0 qualifies.
    EXPECT_EQ(GrDeviceSelectInterface(), (uint32_t)DDI_INTERFACE_D3D9);
    ASSERT_EQ(rec.calls.size(), 1u);
    const RecRecord& ask = rec.calls[0].records[0];
    EXPECT_EQ(ask.type, (uint32_t)DDI_CMD_ENUM_ADAPTER);
    EXPECT_EQ(rec.calls[0].deviceIndex, 0u);
    EXPECT_EQ(ask.Field("adapter"), 0u);
    // No name is asked for: its length and its pointer are both 0. Only the flags pointer is set,
    // so the selection rests on the adapter's flags.
    EXPECT_EQ(ask.Field("nameChars"), 0u);
    EXPECT_EQ(ask.Field("name"), 0u);
    EXPECT_NE(ask.Field("flags"), 0u);
    EXPECT_EQ(ask.Field("info"), 0u);
    rec.Clear();
    // Changed adapter flags make no difference now, because the second selection returns the kept
    // answer without asking the back end again.
    rec.adapters[0].flags = 0x40000;
    EXPECT_EQ(GrDeviceSelectInterface(), (uint32_t)DDI_INTERFACE_D3D9);
    EXPECT_TRUE(rec.calls.empty());
    // Interface 0 at creation means the selected one.
    HGrDevice device = GrDeviceCreate(0, 0, nullptr);
    EXPECT_EQ(GrDeviceGetInterface(device), (uint32_t)DDI_INTERFACE_D3D9);
    HandleClose(device);
}

TEST_F(GrCmd, Fatal) {
    // EXPECT_DEATH runs its statement in a child process, so what dies there leaves this process's
    // device and queues as they were.
    EXPECT_DEATH(GrDeviceCreate(3, 0, nullptr), "No valid case for switch variable 'interfaceId'");
    HGrDevice device = Create();
    // GR_QUEUES is one past the last queue, the smallest index that must be refused.
    EXPECT_DEATH(IGrDeviceAllocCommand(Id(device), GR_QUEUES, 12), "type < GR_QUEUES");
    // Flushes do not nest.
    rec.during = [&](uint32_t, const RecRecord&) { GrDeviceFlushCommands(device); };
    QueueRecord(Id(device), GR_QUEUE_DEFAULT, DDI_CMD_PRESENT, 0);
    // m_queueFlushing equals GR_QUEUES when no flush is running. The flush started from the hook
    // finds a queue's index there instead and stops.
    EXPECT_DEATH(GrDeviceFlushCommands(device), "m_queueFlushing == GR_QUEUES");
    rec.during = nullptr;
    // The record was sent only in the child process and still waits here. It goes out now that the
    // hook is gone; with the hook in place this flush would be fatal too.
    GrDeviceFlushCommands(device);
    HandleClose(device);
}

}  // namespace
