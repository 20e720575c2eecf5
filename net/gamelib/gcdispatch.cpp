// The connection dispatcher: the messages that the socket procedure posts
// are handed, on the network layer's context, to the protocol procedure of
// their connection.
#include <cstring>
#include <new>

#include "base/rtl/byteio.h"
#include "base/rtl/hash.h"
#include "base/rtl/mem.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gctrans.h"

namespace {

// Gives each connected socket an entry and passes its messages to the game or auth procedure.
// Message 5 creates the entry, 6 reports the close and posts 7, and 7 destroys it; data messages
// find it by connection id in between. Each handled message ends with GcTransPump, so requests can
// react to the new state. The entry owns one reference to its connection record until it is
// destroyed.
struct GcConnEntry {
    uint32_t m_id;  // first word: the hash key
    THashLink m_hashLink;
    IoSocket* m_socket = nullptr;
    GcConn* m_conn = nullptr;
    // Its address goes into each call, so the procedure can set it on connect, use it for data and
    // clean it up on destroy.
    void* m_session = nullptr;  // the protocol's own value
    GcConnProc m_proc = nullptr;
};

THashTableDeclare<GcConnEntry, &GcConnEntry::m_hashLink> s_entries;

GcConnProc ProcOf(uint32_t protocol) {
    switch (protocol) {
        case GC_PROTOCOL_GAME:
            return GcGameConnProc;
        case GC_PROTOCOL_AUTH:
            return GcAuthConnProc;
        default:
            ASSERT_SWITCH(protocol);
    }
}

GcConnEntry* Find(uint32_t id) {
    return HashTableFindUint32(&s_entries, id);
}

// Only asks for the close; the entry stays until messages 6 and 7 arrive. In playback there is no
// socket.
void CloseSocket(GcConnEntry* entry) {
    if (entry->m_socket)
        ExeSocketClose(entry->m_socket, true);
}

void DestroyEntry(GcConnEntry* entry) {
    // The procedure comes first, while socket and session are still there to use; the release
    // after it may free the record.
    entry->m_proc(GC_CODE_DESTROY, entry->m_socket, 0, nullptr, &entry->m_session);
    if (entry->m_conn)
        GcConnRelease(entry->m_conn);
    s_entries.Remove(entry);
    entry->~GcConnEntry();
    MemFree(entry);
}

void Connected(const uint8_t* data, uint32_t bytes) {
    ASSERT(bytes == sizeof(GcConnectRecord));
    GcConnectRecord record;
    memcpy(&record, data, sizeof(record));
    GcConn* conn = nullptr;
    IoSocket* socket = nullptr;
    if (!EvtIsPlayback()) {
        // A message left over from an earlier start names no record now.
        conn = GcConnClaim(record.connId);
        if (!conn)
            return;
        socket = GcConnGetSocket(conn);
    }
    // The pointers in the message are replaced by the claimed ones, or by null in playback, where
    // recorded pointers mean nothing.
    record.socket = socket;
    record.conn = conn;
    auto* entry = new (MEMALLOC(sizeof(GcConnEntry), 0)) GcConnEntry;
    entry->m_id = record.connId;
    entry->m_socket = socket;
    entry->m_conn = conn;
    entry->m_proc = ProcOf(record.protocol);
    s_entries.Add(entry, HashKey32(entry->m_id));
    // The entry is already in the table, and a refusal closes the socket but leaves the entry to
    // the usual close messages.
    if (!entry->m_proc(GC_CODE_CONNECTED, socket, sizeof(record), &record, &entry->m_session))
        CloseSocket(entry);
}

}  // namespace

void GcConnDispatch(const EventInfo* info, const void* payload) {
    EvtPostData post;
    memcpy(&post, payload, sizeof(post));
    const uint8_t* data = (const uint8_t*)payload + sizeof(post);
    switch (post.code) {
        case GC_CONN_MSG_CONNECT_FAILED: {
            ASSERT(post.bytes == sizeof(uint32_t));
            // A failed connect never had an entry, so the procedure gets an empty session that is
            // thrown away.
            void* none = nullptr;
            ProcOf(ByteLoadU32(data))(GC_CODE_CONNECT_FAILED, nullptr, 0, nullptr, &none);
            break;
        }
        case GC_CONN_MSG_CONNECTED:
            Connected(data, post.bytes);
            break;
        case GC_CONN_MSG_CLOSED:
            if (GcConnEntry* entry = Find(post.channel)) {
                entry->m_proc(GC_CODE_CLOSED, entry->m_socket, 0, nullptr, &entry->m_session);
                // Destroying is put off to a message of its own, so the entry outlives the closed
                // call and the pump below.
                EvtPost(EventContextGetActive(), post.channel, GC_CONN_MSG_DESTROY, nullptr, 0);
            }
            break;
        case GC_CONN_MSG_DESTROY:
            if (GcConnEntry* entry = Find(post.channel))
                DestroyEntry(entry);
            break;
        case GC_CONN_MSG_DATA:
            if (GcConnEntry* entry = Find(post.channel)) {
                if (!entry->m_proc(GC_CODE_DATA, entry->m_socket, post.bytes, data, &entry->m_session))
                    CloseSocket(entry);
            }
            break;
        // Needs no work of its own; it is posted so that the pump runs after a lookup.
        case GC_CONN_MSG_LOOKUP_DONE:
            break;
        default:
            return;  // other handlers' messages
    }
    *info->stop = 1;
    GcTransPump();
}

void GcDispatchCloseSockets() {
    for (GcConnEntry* entry = s_entries.Head(); entry; entry = s_entries.Next(entry))
        CloseSocket(entry);
}

void GcDispatchDestroyEntries() {
    // Starts again from the head each time, as DestroyEntry removes the entry it is given. The
    // procedures get the destroy code here without a closed code before it.
    while (GcConnEntry* entry = s_entries.Head())
        DestroyEntry(entry);
}

bool GcDispatchHasEntries() {
    return !s_entries.IsEmpty();
}
