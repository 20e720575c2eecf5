// Send queues and traffic counters on a test clock.
#include <gtest/gtest.h>

#include <cmath>

#include "base/os/exe/exeheap.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/prop.h"
#include "net/msg/tests/msgtest.h"

namespace {

uint32_t s_now;
uint32_t Now() {
    return s_now;
}

struct TestClock {
    explicit TestClock(uint32_t start) {
        s_now = start;
        ExeTimeSetSource(Now);
    }
    ~TestClock() { ExeTimeSetSource(nullptr); }
    void Advance(uint32_t ms) { s_now += ms; }
};

void SendId(MsgConn* conn) {
    const MsgArg args[] = {UNIT_ID};
    MsgConnSendArgs(conn, args, 1);
}

TEST(MsgQueue, FlushTiming) {
    // Across the signed wrap of the clock.
    TestClock clock(0x7FFFFFC0);
    MsgQueue* queue = MsgQueueCreate(100);
    EXPECT_TRUE(std::isinf(MsgQueueGetTimeToFlush(queue)));
    Loopback a(UNIT_CHANNEL_KEY, FAKE_SOCKET);
    Loopback b(UNIT_CHANNEL_KEY, FakeSocket(1));
    MsgConnSetQueue(a.conn, queue);
    MsgConnSetQueue(b.conn, queue);
    EXPECT_TRUE(std::isinf(MsgQueueGetTimeToFlush(queue)));

    // A new queue is due at once.
    SendId(a.conn);
    EXPECT_FLOAT_EQ(MsgQueueGetTimeToFlush(queue), -0.001f);
    MsgQueueFlush(queue);
    EXPECT_EQ(ToHex(a.Sent()), "0f80");
    EXPECT_TRUE(std::isinf(MsgQueueGetTimeToFlush(queue)));

    // Then due a delay after the last flush; each send moves its
    // connection to the end.
    clock.Advance(30);
    SendId(b.conn);
    SendId(a.conn);
    SendId(b.conn);
    EXPECT_EQ(queue->conns.Head(), a.conn);
    EXPECT_EQ(queue->conns.Tail(), b.conn);
    EXPECT_FLOAT_EQ(MsgQueueGetTimeToFlush(queue), 0.07f);
    clock.Advance(70);
    EXPECT_FLOAT_EQ(MsgQueueGetTimeToFlush(queue), 0.0f);
    clock.Advance(5);
    EXPECT_FLOAT_EQ(MsgQueueGetTimeToFlush(queue), -0.005f);
    MsgQueueSetDelay(queue, 200);
    EXPECT_FLOAT_EQ(MsgQueueGetTimeToFlush(queue), 0.095f);
    MsgQueueFlush(queue);
    EXPECT_EQ(ToHex(a.Sent()), "0f80");
    EXPECT_EQ(ToHex(b.Sent()), "0f800f80");
    EXPECT_TRUE(queue->conns.IsEmpty());

    // A connection taken off the queue, and a queue destroyed with
    // connections on it.
    SendId(a.conn);
    MsgConnSetQueue(a.conn, nullptr);
    EXPECT_TRUE(queue->conns.IsEmpty());
    SendId(b.conn);
    MsgQueueDestroy(queue);
    EXPECT_EQ(b.conn->queue, nullptr);
    EXPECT_FALSE(b.conn->queueLink.IsLinked());
    SendId(b.conn);
    EXPECT_FALSE(b.conn->queueLink.IsLinked());
}

TEST(MsgQueue, DestroyingAConnectionLeavesItsQueue) {
    TestClock clock(1000);
    MsgQueue* queue = MsgQueueCreate(10);
    {
        Loopback a(UNIT_CHANNEL_KEY, FAKE_SOCKET);
        MsgConnSetQueue(a.conn, queue);
        SendId(a.conn);
        EXPECT_FALSE(queue->conns.IsEmpty());
    }
    EXPECT_TRUE(queue->conns.IsEmpty());
    EXPECT_TRUE(std::isinf(MsgQueueGetTimeToFlush(queue)));
    MsgQueueDestroy(queue);
}

// Bucket times are multiples of 512 ms; each test keeps to its own span of
// the clock so that earlier counts are too old to matter.
TEST(MsgPerf, RatesOverTheLastBuckets) {
    TestClock clock(0x40000000);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SEND), 0u);
    MsgPerfCount(MSG_PERF_SEND, 1000);
    MsgPerfCount(MSG_PERF_SEND, 24);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SEND), 0u);  // no bucket is older than now's
    clock.Advance(600);
    MsgPerfCount(MSG_PERF_SEND, 500);
    // 500 bytes since the bucket 512 ms old.
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SEND), 500u * 1000 / 512);
    clock.Advance(4096 - 600);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SEND), 500u * 1000 / 4096);  // 4096 ms still counts
    clock.Advance(512);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SEND), 0u);
    // Over several buckets the oldest one within reach is the base.
    for (uint32_t i = 0; i < 6; ++i) {
        clock.Advance(512);
        MsgPerfCount(MSG_PERF_SEND, 100);
    }
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SEND), 500u * 1000 / 2560);
    // The other direction is counted apart.
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_RECV), 0u);
    EXPECT_DEATH(MsgPerfGetRate(2), "counter < arrsize\\(s_tables\\)");
}

TEST(MsgPerf, ConnectionsCountInInteractiveContexts) {
    TestClock clock(0x50000000);
    Loopback loop(UNIT_CHANNEL_KEY, FAKE_SOCKET);
    MsgPerfCount(MSG_PERF_RECV, 0);
    MsgPerfCount(MSG_PERF_SEND, 0);
    clock.Advance(512);
    // Received blocks and sent buffers, each with 52 bytes of headers.
    EXPECT_EQ(loop.Feed(HexBytes("0f000f00")), 1);
    SendId(loop.conn);
    MsgConnFlush(loop.conn);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_RECV), 56u * 1000 / 512);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SEND), 54u * 1000 / 512);

    // Not in a context of another kind.
    PropContext* worker = PropContextCreate(PROP_CONTEXT_NO_CREATORS);
    PropContextSet(worker);
    EXPECT_EQ(loop.Feed(HexBytes("0f00")), 1);
    SendId(loop.conn);
    MsgConnFlush(loop.conn);
    PropContextSet(nullptr);
    PropContextDestroy(worker);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_RECV), 56u * 1000 / 512);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SEND), 54u * 1000 / 512);
}

}  // namespace
