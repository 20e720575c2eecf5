/*
 * Keeps the message tables of each channel, found by key and side, in one locked list that the
 * whole process shares. Registration adds rows to a channel and checks their record sizes; a
 * connection then acquires the channel, looks rows up by message id and releases it. The list
 * holds one reference and each acquirer another, and the last one dropped destroys the channel.
 * Registration has to be finished before a connection acquires the channel.
 */
#include "net/msg/msgchannel.h"

#include <new>

#include "base/os/oslock.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "net/msg/msgint.h"

namespace {

// Built on first use, so that static registrations of any module find it.
struct Registry {
    CritSect lock;
    TListDeclare<MsgChannel, &MsgChannel::m_link> channels;
};

Registry& TheRegistry() {
    // Never deleted, so it is still there for code that runs during static destruction.
    static Registry* s_registry = new Registry;
    return *s_registry;
}

// The caller holds the registry lock.
MsgChannel* Find(uint32_t key, uint32_t side) {
    Registry& registry = TheRegistry();
    for (MsgChannel* channel = registry.channels.Head(); channel; channel = registry.channels.Next(channel)) {
        if (channel->m_key == key && channel->m_side == side)
            return channel;
    }
    return nullptr;
}

// The channel was built by placement new in memory from MEMALLOC, so the destructor and the
// freeing are separate steps.
void Destroy(MsgChannel* channel) {
    channel->~MsgChannel();
    MemFree(channel);
}

// Under the registry lock.
void Release(MsgChannel* channel) {
    ASSERT(channel->m_refCount);
    if (--channel->m_refCount)
        return;
    ListUnlink(&channel->m_link);
    Destroy(channel);
}

// Makes the table long enough for the highest id, which is a row's codes[0]. With 3 rows present
// and ids 1 and 5 to come it grows to 6, and rows 3 to 5 are zeroed: a count of zero marks an
// undefined message.
template <class Row>
void GrowRows(TArray<Row>* rows, const Row* src, uint32_t count) {
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERTMSG(src[i].count, "msgs[i].count");
        ASSERT(src[i].codes);
        if (src[i].codes[0] + 1 > largest)
            largest = src[i].codes[0] + 1;
    }
    ASSERTMSG(largest <= 0x10000, "messageId <= 0xFFFF");
    const uint32_t old = rows->Count();
    if (largest > old) {
        rows->SetCount(largest);
        rows->ZeroRange(old, largest - old);
    }
}

}  // namespace

// Without the key's flag the limit depends on direction: what the server sends is large, what the
// client sends is small. Sender and receiver thus arrive at the same limit.
uint32_t MsgChannelMaxFieldBytes(uint32_t key, uint32_t side, bool received) {
    if (key & MSG_CHANNEL_KEY_LARGE_FIELDS)
        return MSG_MAX_FIELD_BYTES_LARGE;
    const bool client = side == MSG_SIDE_CLIENT;
    return received == client ? MSG_MAX_FIELD_BYTES_LARGE : MSG_MAX_FIELD_BYTES_SMALL;
}

void MsgChannelRegister(uint32_t key, uint32_t side, const MsgSendRow* sendRows, uint32_t sendCount,
                        const MsgRecvRow* recvRows, uint32_t recvCount) {
    ASSERT(sendRows || !sendCount);
    ASSERT(recvRows || !recvCount);
    Registry& registry = TheRegistry();
    CritSectScope scope(&registry.lock);
    MsgChannel* channel = Find(key, side);
    if (!channel) {
        channel = new (MEMALLOC(sizeof(MsgChannel), 0)) MsgChannel;
        channel->m_key = key;
        channel->m_side = side;
        channel->m_refCount = 1;
        registry.channels.LinkTail(channel);
    }
    // Registering a key again extends the same channel, but only while the registry's own
    // reference is the only one, since users read the tables without the lock.
    ASSERTMSG(channel->GetRefCount() == 1, "channel->GetRefCount() == 1");

    GrowRows(&channel->m_sendMsgs, sendRows, sendCount);
    const uint32_t sendMax = MsgChannelMaxFieldBytes(key, side, false);
    for (uint32_t i = 0; i < sendCount; ++i) {
        MsgSendRow* dst = &channel->m_sendMsgs[sendRows[i].codes[0]];
        ASSERT(!dst->count);
        *dst = sendRows[i];
        const uint32_t bytes = MsgDefGetRecordBytes(dst->codes, dst->count, sendMax);
        ASSERTMSG(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
    }

    GrowRows(&channel->m_recvMsgs, recvRows, recvCount);
    const uint32_t recvMax = MsgChannelMaxFieldBytes(key, side, true);
    for (uint32_t i = 0; i < recvCount; ++i) {
        const MsgRecvRow* src = &recvRows[i];
        ASSERT(src->dispatch);
        MsgRecvRow* dst = &channel->m_recvMsgs[src->codes[0]];
        ASSERT(!dst->count);
        *dst = *src;
        const uint32_t bytes = MsgDefGetRecordBytes(dst->codes, dst->count, recvMax);
        ASSERTMSG(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
        // MsgChannelAcquire hands this maximum to the connection.
        if (bytes > channel->m_largestRecvBytes)
            channel->m_largestRecvBytes = bytes;
    }
}

// The channel leaves the list at once, so a later registration of the same key starts a new one.
void MsgChannelUnregister(uint32_t key, uint32_t side) {
    Registry& registry = TheRegistry();
    CritSectScope scope(&registry.lock);
    if (MsgChannel* channel = Find(key, side)) {
        ListUnlink(&channel->m_link);
        // Connections still holding the channel keep it alive.
        ASSERT(channel->m_refCount);
        if (!--channel->m_refCount)
            Destroy(channel);
    }
}

// Finding and counting happen under one lock, so the channel can't be destroyed in between. An
// unknown key gives null and a size of 0.
MsgChannel* MsgChannelAcquire(uint32_t key, uint32_t side, uint32_t* largestRecvBytes) {
    ASSERT(largestRecvBytes);
    Registry& registry = TheRegistry();
    CritSectScope scope(&registry.lock);
    MsgChannel* channel = Find(key, side);
    *largestRecvBytes = channel ? channel->m_largestRecvBytes : 0;
    if (channel)
        ++channel->m_refCount;
    return channel;
}

void MsgChannelRelease(MsgChannel* channel) {
    ASSERT(channel);
    Registry& registry = TheRegistry();
    CritSectScope scope(&registry.lock);
    Release(channel);
}

// Returns null for an id beyond the table or in a gap, so the caller can refuse it. The caller's
// reference keeps the table from changing.
const MsgRecvRow* MsgChannelGetRecvMsg(const MsgChannel* channel, uint32_t id) {
    if (id >= channel->m_recvMsgs.Count())
        return nullptr;
    const MsgRecvRow* row = &channel->m_recvMsgs.m_data[id];
    return row->count ? row : nullptr;
}

// Unlike a received id, an undefined id to be sent is a programming error.
const MsgSendRow* MsgChannelGetSendMsg(const MsgChannel* channel, uint32_t messageId) {
    ASSERTMSG(messageId < channel->m_sendMsgs.Count(), "messageId < channel->m_sendMsgs.Count()");
    const MsgSendRow* sendMsg = &channel->m_sendMsgs.m_data[messageId];
    ASSERTMSG(sendMsg->count, "sendMsg->count");
    return sendMsg;
}

void MsgChannelDestroyAll() {
    Registry& registry = TheRegistry();
    CritSectScope scope(&registry.lock);
    // Each turn unlinks the head, so the loop ends. A channel still held by a connection survives
    // until its release.
    while (MsgChannel* channel = registry.channels.Head()) {
        ListUnlink(&channel->m_link);
        ASSERT(channel->m_refCount);
        if (!--channel->m_refCount)
            Destroy(channel);
    }
}
