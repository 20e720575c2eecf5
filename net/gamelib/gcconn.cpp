// Connection records, the auth address list and the socket procedure. The
// socket and lookup threads run GcConnSocketProc and GcConnDnsProc; the
// event context runs the rest; the connection lock guards everything shared.
#include "net/gamelib/gcconn.h"

#include <atomic>
#include <new>

#include "base/os/exe/exeio.h"
#include "base/os/oslock.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/product.h"
#include "base/rtl/random.h"
#include "base/rtl/time.h"
#include "base/services/dnsname.h"
#include "engine/event/evtapi.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/netrandom.h"
#include "param/param.h"

// Opens connections to auth and game servers, keeps a record for each and turns socket notices
// into messages for the event context. A start call creates a record and StartConnect hands its id
// to the socket layer; notices come back to GcConnSocketProc, which finds the record by that id,
// retries, posts or releases. The auth side first needs an address, which is set explicitly or
// comes from a lookup that ends in GcConnDnsProc. GcConnInit must come before posting can work,
// and GcConnShutdown before GcConnWaitIdle. The last part keeps the last auth address in an
// archive file.
struct GcConn {
    uint32_t m_id;  // first word: the hash key
    THashLink m_hashLink;
    // The first reference belongs to the socket side and ends with the failed or closed notice. A
    // second is added once message 5 is posted and passes to the dispatcher's entry.
    std::atomic<int32_t> m_refCount{1};
    uint32_t m_protocol = GC_PROTOCOL_GAME;
    uint32_t m_generation = 1;
    uint32_t m_pendingConnect = 0;  // the socket id; 0 for one that failed at once
    bool m_connecting = false;      // until the connect's one notice
    IoSocket* m_socket = nullptr;
    uint32_t m_retries = 0;
    NetAddress m_address{};
    // Kept in the record because a retry sends the same bytes again.
    TArray<uint8_t> m_connectData{256};
    // Message 5 is posted and its entry not made yet: that reference is the
    // dispatcher's to take.
    bool m_awaitingEntry = false;
};

namespace {

// Retries come on top of the first attempt: 1 here means two connects for auth, and 2 below means
// three for a game server.
constexpr uint32_t AUTH_RETRIES = 1;
constexpr uint32_t GAME_RETRIES = 2;
constexpr uint32_t AUTH_HEADER_WORD3 = 4;
constexpr uint32_t HOST_NAME_CHARS = 128;
constexpr uint32_t WAIT_IDLE_STEP_MS = 10;

// Must allow the same thread to enter again: GcConnDnsProc calls GcConnAuthConnect and
// ConnectFailed reaches Destroy with the lock already held.
CritSect s_lock;
THashTableDeclare<GcConn, &GcConn::m_hashLink> s_conns;
uint32_t s_nextId;
EvtContext* s_context;
uint32_t s_defaultPort = GC_DEFAULT_PORT;
TArray<NetAddress> s_authAddrs;
NetAddress s_requested;
bool s_explicit;
uint32_t s_generation = 1;
uint32_t s_lookupBits;  // generations whose lookup runs
// Stays set after the connect succeeds, until the closed notice, so at most one auth connection is
// current at a time.
GcConn* s_authConnect;
uint32_t s_outstanding;  // live records and running lookups
RandGen s_rand;
std::atomic<GcConnPostHook> s_postHook;

uint32_t GenerationBit(uint32_t generation) {
    // The mask keeps the shift below 32. Generations 32 apart share a bit: 1 and 33 both give 2.
    return 1u << (generation & 31);
}

bool SameAddress(const NetAddress& a, const NetAddress& b) {
    return a.family == b.family && a.port == b.port && a.ip == b.ip;
}

// Under the lock.
GcConn* Find(uint32_t id) {
    return HashTableFindUint32(&s_conns, id);
}

// Fails once GcConnShutdown has cleared the context. The hook runs only after a successful post,
// with the connection lock held by the callers here, so it must not wait for a thread that needs
// that lock.
bool Post(uint32_t target, uint32_t code, const void* data, uint32_t bytes) {
    if (!s_context || !EvtPost(s_context, target, code, data, bytes))
        return false;
    if (GcConnPostHook hook = s_postHook.load())
        hook();
    return true;
}

// Under the lock.
GcConn* Create(uint32_t protocol) {
    auto* conn = new (MEMALLOC(sizeof(GcConn), 0)) GcConn;
    do {
        // Id 0 is skipped because messages about no single connection are posted to target 0.
        // After 0xFFFFFFFF the count wraps to 0 and becomes 1; if 1 is still in use, the loop goes
        // on to 2.
        if (!++s_nextId)
            s_nextId = 1;
    } while (Find(s_nextId));
    conn->m_id = s_nextId;
    conn->m_protocol = protocol;
    s_conns.Add(conn, HashKey32(conn->m_id));
    ++s_outstanding;
    return conn;
}

void Destroy(GcConn* conn) {
    ASSERTMSG(!conn->m_refCount, "!m_refCount");
    IoSocket* socket;
    {
        // The record leaves the table under the lock, so no notice can find it while it is taken
        // apart. The socket is released after this scope has ended.
        CritSectScope scope(&s_lock);
        s_conns.Remove(conn);
        if (s_authConnect == conn)
            s_authConnect = nullptr;
        ASSERT(s_outstanding);
        --s_outstanding;
        socket = conn->m_socket;
    }
    if (socket)
        ExeSocketRelease(socket);
    conn->~GcConn();
    MemFree(conn);
}

bool ConnectFailed(GcConn* conn);

// Under the lock. Every failed connect, also one that fails at once, is
// heard of once through the socket procedure, which retries or gives up;
// one the socket layer will never report fails here alike.
void StartConnect(GcConn* conn) {
    // Loops only for WSANOTINITIALISED, where no notice will follow. An auth record then tries
    // twice: the first failure takes m_retries from 1 to 0, the second posts message 4 and frees
    // the record. Callers must therefore not touch conn after this returns.
    for (;;) {
        uint32_t pending = 0;
        const uint32_t error =
            ExeSocketConnect(&pending, &conn->m_address, GcConnSocketProc, conn->m_id, conn->m_connectData.Ptr(),
                             conn->m_connectData.Count(), 0, 0, 0, 0xFFFF, 0xFFFF);
        conn->m_pendingConnect = pending;
        conn->m_connecting = true;
        if (error != WSANOTINITIALISED || !ConnectFailed(conn))
            return;
    }
}

// Under the lock: true when the record is to connect again; otherwise
// message 4 is posted and the record is gone.
bool ConnectFailed(GcConn* conn) {
    conn->m_pendingConnect = 0;
    conn->m_connecting = false;
    // Without a context nobody is left to use the connection, so shutdown also ends the retries.
    if (s_context && conn->m_retries) {
        --conn->m_retries;
        LogMsg(LOG_ERROR, "Retrying %s server connection", conn->m_protocol == GC_PROTOCOL_AUTH ? "auth" : "game");
        return true;
    }
    // The current auth connect stays current through its retries, so that
    // the requests waiting for it see a connect in progress.
    if (conn == s_authConnect)
        s_authConnect = nullptr;
    const uint32_t protocol = conn->m_protocol;
    Post(0, GC_CONN_MSG_CONNECT_FAILED, &protocol, sizeof(protocol));
    // Forgets the preferred address, so the next auth connect picks at random unless
    // GcConnAuthStart names one again.
    MemZero(&s_requested, sizeof(s_requested));
    GcConnRelease(conn);
    return false;
}

// Under the lock.
void CloseProtocol(uint32_t protocol) {
    for (GcConn* conn = s_conns.Head(); conn; conn = s_conns.Next(conn)) {
        if (conn->m_protocol != protocol)
            continue;
        // Records are not freed here. They stay in the table until their closed or failed notice
        // arrives and drops the socket side's reference.
        if (conn->m_socket) {
            ExeSocketClose(conn->m_socket, true);
        } else if (conn->m_connecting) {
            // A cancelled connect fails; it must not come back as a retry.
            // One that failed at once has no socket to cancel: its notice is
            // on its way.
            conn->m_retries = 0;
            if (conn->m_pendingConnect)
                ExeSocketCancelAll(GcConnSocketProc, conn->m_pendingConnect);
        }
    }
}

}  // namespace

// The generation travels in the pointer argument. An answer for an older generation only clears
// its bit and its count; its addresses are ignored.
void GcConnDnsProc(void* lookupGeneration, const char16_t*, unsigned count, const NetAddress* addresses) {
    const uint32_t generation = (uint32_t)(uintptr_t)lookupGeneration;
    CritSectScope scope(&s_lock);
    s_lookupBits &= ~GenerationBit(generation);
    if (generation == s_generation && s_context) {
        // A failed lookup leaves an empty list. GcConnAuthConnect then does nothing, but the
        // message is still posted, so that waiting requests are looked at again and
        // GcConnGetAuthError can report 26.
        s_authAddrs.Assign(addresses, addresses ? count : 0);
        GcConnAuthConnect();
        Post(0, GC_CONN_MSG_LOOKUP_DONE, nullptr, 0);
    }
    ASSERT(s_outstanding);
    --s_outstanding;
}

// Neither s_nextId nor the table is reset, so ids go on counting and a message left from an
// earlier start does not match a new record. An explicit server also survives.
void GcConnInit(uint32_t port) {
    CritSectScope scope(&s_lock);
    s_context = EventContextGetActive();
    s_defaultPort = port;
    uint32_t seed = 0;
    NetRandomFillWord(&seed);
    RandInit(&s_rand, seed);
    s_generation = 1;
    s_lookupBits = 0;
    s_authConnect = nullptr;
    if (!s_explicit)
        s_authAddrs.Clear();
    MemZero(&s_requested, sizeof(s_requested));
}

// On failure only the flag falls; the list itself stays until GcConnInit or a change of generation
// clears it. On success the list holds this one address, and no lookup is started while it does.
bool GcSetAuthServer(const char16_t* text) {
    ASSERT(text);
    NetAddress address;
    CritSectScope scope(&s_lock);
    if (!text || !ExeAddrParse(&address, text, GC_DEFAULT_PORT)) {
        // Only the debug trace, whose sink does nothing, hears of it.
        s_explicit = false;
        return false;
    }
    LogMsgW(LOG_WARNING, u"AuthSrv (%s)", text);
    s_authAddrs.Clear();
    s_authAddrs.Add(address);
    s_explicit = true;
    return true;
}

void GcConnAuthHostName(char16_t* name, uint32_t chars) {
    DnsNameBuild(0, u"Auth", 1, ProductGetId(), chars, name, ParamGetFlag(PARAM_FLAG_FQDN) ? DNS_NAME_FLAG_ROOTED : 0);
}

bool GcConnAuthStart(uint32_t generation, const NetAddress* requested) {
    ASSERT(requested);
    CritSectScope scope(&s_lock);
    bool changed = false;
    if (generation != s_generation && generation != 1) {
        s_generation = generation;
        // Cleared before the old connection is closed, as its closed notice may come much later
        // and GcConnAuthConnect refuses to start while a current one is set.
        s_authConnect = nullptr;
        CloseProtocol(GC_PROTOCOL_AUTH);
        if (!s_explicit)
            s_authAddrs.Clear();
        changed = true;
    }
    if (!s_explicit && requested)
        s_requested = *requested;
    // Known addresses are used at once. Otherwise one lookup is started per generation, and
    // further calls find its bit set and just wait for the answer.
    if (s_authAddrs.Count()) {
        GcConnAuthConnect();
    } else if (!(s_lookupBits & GenerationBit(s_generation))) {
        s_lookupBits |= GenerationBit(s_generation);
        // Only generation 0, the "Auth" service, has a host name.
        if (s_generation != 0)
            FATAL("No valid case for switch variable 'dns'");
        char16_t name[HOST_NAME_CHARS];
        GcConnAuthHostName(name, HOST_NAME_CHARS);
        // Counted before the start, so that the decrement in GcConnDnsProc finds it however soon
        // the answer comes.
        ++s_outstanding;
        ExeLookupStart(nullptr, GcConnDnsProc, name, s_defaultPort, (void*)(uintptr_t)s_generation);
    }
    return changed;
}

// Returns an index into the list. The requested address wins if family, port and ip match an
// entry; otherwise the choice is random, for instance a draw of 7 with 3 entries gives index 1. An
// empty list would divide by zero.
uint32_t GcConnChooseAddress(const NetAddress* list, uint32_t count, const NetAddress* requested, RandGen* rand) {
    ASSERT(list && count);
    for (uint32_t i = 0; i < count; ++i) {
        if (SameAddress(list[i], *requested))
            return i;
    }
    return RandNext(rand) % count;
}

// Does nothing while an auth connection is current or no address is known, so it may be called
// whenever either could have changed.
void GcConnAuthConnect() {
    CritSectScope scope(&s_lock);
    if (s_authConnect || !s_authAddrs.Count())
        return;
    GcConn* conn = Create(GC_PROTOCOL_AUTH);
    s_authConnect = conn;
    conn->m_generation = s_generation;
    conn->m_retries = AUTH_RETRIES;
    // Four 32-bit words, sent as the connect data: header version, build, product id and a
    // constant.
    uint8_t header[GC_AUTH_HEADER_BYTES];
    ByteStoreU32(header, GC_AUTH_HEADER_VERSION);
    ByteStoreU32(header + 4, ProductGetBuild());
    ByteStoreU32(header + 8, ProductGetId());
    ByteStoreU32(header + 12, AUTH_HEADER_WORD3);
    conn->m_connectData.Assign(header, sizeof(header));
    conn->m_address = s_authAddrs[GcConnChooseAddress(s_authAddrs.Ptr(), s_authAddrs.Count(), &s_requested, &s_rand)];
    StartConnect(conn);
}

void GcConnGameStart(uint32_t protocol, const NetAddress* address, const void* data, uint32_t bytes) {
    ASSERT(address);
    ASSERT(data || !bytes);
    // Playback opens no sockets; the dispatcher then works from the recorded messages alone.
    if (EvtIsPlayback())
        return;
    CritSectScope scope(&s_lock);
    GcConn* conn = Create(protocol);
    conn->m_retries = GAME_RETRIES;
    conn->m_address = *address;
    // Any port in the caller's address is replaced by the one given to GcConnInit.
    ExeAddrSetPort(&conn->m_address, s_defaultPort);
    conn->m_connectData.Assign((const uint8_t*)data, bytes);
    StartConnect(conn);
}

void GcConnClose(uint32_t protocol) {
    CritSectScope scope(&s_lock);
    CloseProtocol(protocol);
}

int32_t GcConnGetAuthError() {
    CritSectScope scope(&s_lock);
    // An established auth connection also gives -1, since s_authConnect is cleared only when it
    // closes, fails for good or is replaced.
    if ((s_lookupBits & GenerationBit(s_generation)) || s_authConnect)
        return -1;
    return s_authAddrs.Count() ? GC_ERROR_AUTH_UNREACHABLE : GC_ERROR_NO_AUTH_ADDRESS;
}

// May be called with or without the lock, because Destroy takes it itself. The record may be gone
// afterwards.
void GcConnRelease(GcConn* conn) {
    ASSERT(conn);
    if (conn && !--conn->m_refCount)
        Destroy(conn);
}

// Hands over the reference taken for message 5, and only once: a second call for the same id, or
// one after shutdown, returns null. The caller must release what it gets.
GcConn* GcConnClaim(uint32_t connId) {
    CritSectScope scope(&s_lock);
    GcConn* conn = Find(connId);
    if (!conn || !conn->m_awaitingEntry)
        return nullptr;
    conn->m_awaitingEntry = false;
    return conn;
}

IoSocket* GcConnGetSocket(const GcConn* conn) {
    CritSectScope scope(&s_lock);
    return conn->m_socket;
}

void GcConnShutdown() {
    TArray<GcConn*> unclaimed;
    {
        CritSectScope scope(&s_lock);
        ExeSocketCancelAll(GcConnSocketProc, 0);
        ExeLookupCancel(GcConnDnsProc, 0);
        // From here on Post fails and ConnectFailed no longer retries, so late notices can only
        // drop records.
        s_context = nullptr;
        for (GcConn* conn = s_conns.Head(); conn; conn = s_conns.Next(conn)) {
            conn->m_retries = 0;
            if (conn->m_socket)
                ExeSocketClose(conn->m_socket, true);
            // Its message 5 will never be dispatched now.
            if (conn->m_awaitingEntry) {
                conn->m_awaitingEntry = false;
                unclaimed.Add(conn);
            }
        }
    }
    // Released after the walk, because a last release removes the record from the table being
    // walked.
    for (GcConn* conn : unclaimed)
        GcConnRelease(conn);
}

// Polls every 10 ms. The lock is given up during each sleep, since the notices that lower
// s_outstanding need it.
void GcConnWaitIdle() {
    ASSERTMSG(!s_context, "!s_context");
    for (uint32_t waited = 0;; waited += WAIT_IDLE_STEP_MS) {
        {
            CritSectScope scope(&s_lock);
            if (!s_outstanding)
                return;
            // Bounded, so that a platform that never reports stops nothing.
            if (waited >= EXE_EXIT_TIMEOUT_MS) {
                LogMsg(LOG_ERROR, "GcConn: %u connections still open at shut-down", s_outstanding);
                return;
            }
        }
        ExeSleep(WAIT_IDLE_STEP_MS);
    }
}

uint32_t GcConnGetOutstanding() {
    CritSectScope scope(&s_lock);
    return s_outstanding;
}

CritSect* GcConnGetLock() {
    return &s_lock;
}

// Sets the last id used, not the next: after 0xFFFFFFFF the next record gets 1 if that is free.
void GcConnSetNextId(uint32_t id) {
    CritSectScope scope(&s_lock);
    s_nextId = id;
}

void GcConnSetPostHook(GcConnPostHook hook) {
    s_postHook = hook;
}

int GcConnSocketProc(IoSocket* socket, uint32_t code, void* info, uint32_t* userValue) {
    CritSectScope scope(&s_lock);
    switch (code) {
        case SOCKET_NOTIFY_CONNECT_FAILED: {
            // The notice carries the id and not a pointer, so one for a record already gone simply
            // finds nothing.
            GcConn* conn = Find(((const SocketConnectInfo*)info)->param);
            if (conn && ConnectFailed(conn))
                StartConnect(conn);
            return 0;
        }
        case SOCKET_NOTIFY_CONNECTED: {
            GcConn* conn = Find(((const SocketConnectInfo*)info)->param);
            if (!conn)
                return 0;
            conn->m_socket = socket;
            conn->m_pendingConnect = 0;
            conn->m_connecting = false;
            *userValue = conn->m_id;
            GcConnectRecord record{};
            record.socket = socket;
            record.conn = conn;
            record.address = conn->m_address;
            record.protocol = conn->m_protocol;
            record.connId = conn->m_id;
            NetRandomFill(sizeof(record.random), record.random);
            // The message can be handled before the next two lines run, but GcConnClaim waits for
            // the lock held here and so sees the reference and the flag in place.
            if (!Post(0, GC_CONN_MSG_CONNECTED, &record, sizeof(record)))
                return 0;  // the platform closes it; the closed notice drops the record
            ++conn->m_refCount;
            conn->m_awaitingEntry = true;
            return 1;
        }
        case SOCKET_NOTIFY_DISCONNECTED: {
            GcConn* conn = Find(*userValue);
            if (!conn)
                return 0;
            if (conn == s_authConnect)
                s_authConnect = nullptr;
            // Posted before the release, which may free the record and its id. If the dispatcher
            // holds an entry, its own reference keeps the record alive until message 7.
            Post(conn->m_id, GC_CONN_MSG_CLOSED, nullptr, 0);
            GcConnRelease(conn);
            return 0;
        }
        case SOCKET_NOTIFY_DATA: {
            auto* data = (SocketDataInfo*)info;
            // The whole block is taken at once, so a protocol procedure must itself keep a message
            // that arrives in pieces.
            data->consumed = data->count;
            return Post(*userValue, GC_CONN_MSG_DATA, data->bytes, data->count) ? 1 : 0;
        }
        default:
            return 1;
    }
}

// ------------------------------------------------------------ remembered address

namespace {

// Set by saving, not by loading; until then each GcAuthAddressLoad reads the archive again.
bool s_addressSaved;
NetAddress s_addressKept;

}  // namespace

// Field order and widths must match GcAddressWrite, or stored records can no longer be read.
void GcAddressRead(ByteReader* reader, NetAddress* address) {
    address->family = reader->U16();
    address->port = reader->U16();  // network order, as its bytes stand
    address->ip = reader->U32();
    reader->Bytes(address->reserved, sizeof(address->reserved));
}

void GcAddressWrite(ByteWriter* writer, const NetAddress* address) {
    writer->U16(address->family);
    writer->U16(address->port);
    writer->U32(address->ip);
    writer->Bytes(address->reserved, sizeof(address->reserved));
}

// A record of the wrong size leaves address untouched, while an expired one zeroes it. With now at
// 100 and a time of 101 the difference is 0xFFFFFFFF, which no age limit exceeds.
GcAddressRecord GcAuthAddressParse(const void* data, uint32_t bytes, uint32_t now, NetAddress* address) {
    ASSERT(address);
    if (!data || bytes != GC_AUTH_ADDRESS_RECORD_BYTES)
        return GC_ADDRESS_RECORD_IGNORED;
    ByteReader reader(data, bytes);
    NetAddress stored;
    GcAddressRead(&reader, &stored);
    const uint32_t time = reader.U32();
    // Unsigned: a time in the future counts as old.
    if (!reader.AtEnd() || now - time >= GC_AUTH_ADDRESS_MAX_AGE) {
        MemZero(address, sizeof(*address));
        return GC_ADDRESS_RECORD_EXPIRED;
    }
    *address = stored;
    return GC_ADDRESS_RECORD_FRESH;
}

void GcAuthAddressFormat(const NetAddress* address, uint32_t time, uint8_t record[GC_AUTH_ADDRESS_RECORD_BYTES]) {
    ByteWriter writer(record, GC_AUTH_ADDRESS_RECORD_BYTES);
    GcAddressWrite(&writer, address);
    writer.U32(time);
    ASSERT(writer.Ok() && writer.Offset() == GC_AUTH_ADDRESS_RECORD_BYTES);
}

void GcAuthAddressReset() {
    s_addressSaved = false;
    MemZero(&s_addressKept, sizeof(s_addressKept));
}

const NetAddress* GcAuthAddressLoad() {
    if (s_addressSaved)
        return &s_addressKept;
    int error = 0;
    if (HFile file = FileOpenArchive(nullptr, GC_FILE_LOCAL, GC_STREAM_AUTH_ADDRESS, FILE_OPEN_READ, &error)) {
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        // Parsed before the unlock, while the data is still held. The result is the kept address
        // either way, so callers get a pointer even if nothing was read.
        GcAuthAddressParse(data, bytes, TimeGetUnix(), &s_addressKept);
        FileUnlock(file, data);
        HandleClose(file);
    }
    return &s_addressKept;
}

void GcAuthAddressSave(const NetAddress* address) {
    ASSERT(address);
    // A repeat of the saved address is not written again. After a mere load the flag is still
    // false, so the first save writes even an equal address and renews its time.
    if (s_addressSaved && !MemCompare(address, &s_addressKept, sizeof(s_addressKept)))
        return;
    uint8_t record[GC_AUTH_ADDRESS_RECORD_BYTES];
    GcAuthAddressFormat(address, TimeGetUnix(), record);
    int error = 0;
    if (HFile file = FileOpenArchive(nullptr, GC_FILE_LOCAL, GC_STREAM_AUTH_ADDRESS, FILE_OPEN_WRITE, &error)) {
        FileWrite(file, record, sizeof(record));
        HandleClose(file);
    } else {
        LogMsg(LOG_ERROR, "GcConn: unable to store the auth address (%d)", error);
    }
    s_addressKept = *address;
    s_addressSaved = true;
}

// Does not touch the archive: the address is zero until a load or save has filled it.
const NetAddress* GcGetLastAuthAddress() {
    return &s_addressKept;
}
