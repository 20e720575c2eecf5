/*
 * Groups connections so that their pending output is flushed together after a delay. A flush
 * stamps the time, flushes and unlinks each connection, and the time left is counted from that
 * stamp.
 */
#include <limits>
#include <new>

#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/time.h"
#include "net/msg/msgint.h"

MsgQueue* MsgQueueCreate(uint32_t delayMs) {
    MsgQueue* queue = new (MEMALLOC(sizeof(MsgQueue), MEM_FLAG_ZERO)) MsgQueue;
    queue->delayMs = delayMs;
    // Due at once.
    queue->lastFlush = TimeGet() - delayMs - 1;
    return queue;
}

void MsgQueueDestroy(MsgQueue* queue) {
    ASSERTMSG(queue, "msgQ");
    if (!queue)
        return;
    // The head is fetched afresh because unlinking removes it; the connections themselves live on,
    // without a queue.
    for (MsgConn* conn = queue->conns.Head(); conn; conn = queue->conns.Head()) {
        ListUnlink(&conn->queueLink);
        conn->queue = nullptr;
    }
    queue->~MsgQueue();
    MemFree(queue);
}

void MsgQueueFlush(MsgQueue* queue) {
    ASSERTMSG(queue, "msgQ");
    if (queue->conns.IsEmpty())
        return;
    queue->lastFlush = TimeGet();
    while (MsgConn* conn = queue->conns.Head()) {
        MsgConnFlush(conn);
        ListUnlink(&conn->queueLink);
    }
}

float MsgQueueGetTimeToFlush(const MsgQueue* queue) {
    ASSERTMSG(queue, "msgQ");
    if (queue->conns.IsEmpty())
        return std::numeric_limits<float>::infinity();
    // The signed cast keeps an overdue flush meaningful across clock wrap: 10 ms late gives -0.01
    // seconds.
    const int32_t ms = (int32_t)(queue->lastFlush + queue->delayMs - TimeGet());
    return (float)ms * 0.001f;
}

void MsgQueueSetDelay(MsgQueue* queue, uint32_t delayMs) {
    ASSERTMSG(queue, "msgQ");
    queue->delayMs = delayMs;
}
