/*
 * Keeps a connection to the best of several file servers and moves requests and files over it.
 * Host lookups yield addresses, connect rounds open a few sockets per data centre, a server that
 * answers the hello gets a latency, and FcSrvSelect makes one current and closes the rest. Socket
 * reports, lookup answers and timer ticks work on the module's statics under s_lock. Results leave
 * through s_callbacks by way of CallOut, which releases the lock for the call, so state read
 * before it can differ afterwards. FcSrvStart begins all this; FcSrvStop waits for the sockets'
 * last reports before freeing the records.
 */
#include <new>

#include "base/os/exe/exetime.h"
#include "base/os/oslock.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/product.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "base/services/dnsname.h"
#include "base/services/profile.h"
#include "net/filecli/fcarchiveint.h"
#include "net/filecli/fcint.h"
#include "net/filecli/fcsrvint.h"

namespace {

// In s_dns2dc: the host name has answered and is not looked up again. The value lies beyond the
// data centre numbers 0 to 2 that the table starts with.
constexpr uint8_t DC_RESOLVED = 3;
constexpr uint32_t DC_ALL = 3;
// Data centre of each host name; host 3, for instance, belongs to data centre 0. ResetState copies
// this over s_dns2dc, whose entries turn into DC_RESOLVED as names answer.
const uint8_t s_dns2dcStart[FCSRV_HOSTS] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};

constexpr uint32_t LOOKUP_INTERVAL_MS = 30000;
constexpr uint32_t RETRY_MS = 10000;
constexpr uint32_t DC_RETRY_MS = 5000;
constexpr uint32_t MAX_CONNECTS = 5;
// Connects under way and open connections count together here.
constexpr uint32_t MAX_DC_CONNECTIONS = 2;
constexpr uint32_t KEEPALIVE_MS = 300000;
constexpr uint32_t SILENCE_BUSY_MS = 30000;
// Must stay above KEEPALIVE_MS: on an idle link the keepalive goes out after 300 seconds, which
// leaves its reply 60 seconds before the server is taken for silent.
constexpr uint32_t SILENCE_IDLE_MS = 360000;
constexpr uint32_t SELECT_WAIT_LATENCY = 200;
constexpr uint32_t SWITCH_MARGIN = 50;
constexpr uint32_t PORT_SAVE_TICKS = 17;
// A non-zero pendingConnect marks a connect under way; this value serves when the socket layer
// gave no id for it.
constexpr uint32_t PENDING_UNKNOWN = 0xFFFFFFFF;
constexpr uint32_t STOP_WAIT_MS = 10000;

CritSect s_lock;
// The lock nests, as when FcSrvLookupProc calls FcSrvAddServer; CallOut needs the count to be sure
// that one Unlock really frees it.
thread_local uint32_t s_depth;  // this thread's holds of the module lock

bool s_shuttingDown;
uint32_t s_speed;
bool s_busy;
FcSrvServer* s_currSrv;
ExeTimer* s_timer;
uint32_t s_hostNameFlags;
uint32_t s_portSaveCountdown;
uint32_t s_lastLookup;
// Bit i is set while the lookup of host i is unanswered. It keeps a lookup from being started
// twice, and FcSrvStop waits for the bits to clear.
uint32_t s_lookupMask;
uint32_t s_totalBytes;
uint32_t s_connectsInProgress;
// Raised when a connect starts, lowered when it fails or its connection closes.
// s_connectsInProgress goes down earlier, as soon as the connect has succeeded or failed.
uint32_t s_dcConnections[FCSRV_DATA_CENTRES];
uint32_t s_port = FCSRV_PORT_DEFAULT;
uint16_t s_portPair[2] = {FCSRV_PORT_DEFAULT, FCSRV_PORT_ALTERNATE};
// A port the user named: it outranks the one the archive remembers.
bool s_portGiven;
uint8_t s_dns2dc[FCSRV_HOSTS] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
// Servers are known to the socket layer by id, not by pointer, so that a late report about a freed
// record finds nothing instead of touching freed memory.
uint32_t s_nextId = 1;

// The file arriving from the current server.
uint32_t s_fileId;
uint32_t s_fileOutput;
uint32_t s_fileCompressed;
uint32_t s_fileCrc;
uint32_t s_fileReceived;
uint8_t* s_fileData;

THashTableDeclare<FcSrvServer, &FcSrvServer::hashLink> s_servers;
TListDeclare<FcSrvServer, &FcSrvServer::allLink> s_all;
TListDeclare<FcSrvServer, &FcSrvServer::dcLink> s_dcList[FCSRV_DATA_CENTRES];

const FcSrvCallbacks s_fileCliCallbacks = {FileCliOnServer, FileCliOnFileData, FileCliOnFlushReply};
const FcSrvCallbacks* s_callbacks = &s_fileCliCallbacks;

void Lock() {
    CritSectEnter(&s_lock);
    ++s_depth;
}

void Unlock() {
    --s_depth;
    CritSectLeave(&s_lock);
}

// Calls back into the file client with the lock released; the module lock is
// never held while the file client's is taken.
template <class Call>
auto CallOut(Call call) {
    ASSERTMSG(s_depth == 1, "CallOut");
    Unlock();
    struct Relock {
        ~Relock() { Lock(); }
    } relock;
    return call();
}

uint32_t Now() {
    return ExeTimeGetMs();
}

// The signed difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10 it
// gives 32. A time still to come gives a negative value.
int32_t Since(uint32_t then) {
    return (int32_t)(Now() - then);
}

void Describe(const FcSrvServer* server, char* text, unsigned chars) {
    char16_t wide[32];
    ExeAddrToString(&server->address, wide, 32, 1);
    unsigned i = 0;
    for (; wide[i] && i + 1 < chars; ++i)
        text[i] = (char)wide[i];
    text[i] = 0;
}

void LogServer(const FcSrvServer* server, const char* what) {
    char name[32];
    Describe(server, name, sizeof(name));
    LogMsg(LOG_ERROR, "FcSrv %s: %s", name, what);
}

FcSrvServer* FindById(uint32_t id) {
    for (FcSrvServer* server = s_all.Head(); server; server = s_all.Next(server)) {
        if (server->id == id)
            return server;
    }
    return nullptr;
}

// Matches the address without its port, so a server keeps its one record when its port is
// switched.
FcSrvServer* FindByIp(uint32_t ip) {
    return s_servers.Find(HashKey32(ip), [ip](const FcSrvServer* server) { return server->address.ip == ip; });
}

void Write(FcSrvServer* server, const void* data, uint32_t bytes) {
    if (!server->sock)
        return;
    ExeSocketWrite(server->sock, data, bytes);
    server->lastSend = Now();
}

// `length` counts the whole packet, the 4 header bytes included. The sequence is taken from
// sendSeq as it stands, so FcSrvAdvanceSequence has to run before the header is written, not
// after.
void PutHeader(ByteWriter* writer, const FcSrvServer* server, uint8_t type, uint16_t length) {
    const FcSrvPacketHeader header = {server->sendSeq, type, length};
    writer->U8(header.sequence);
    writer->U8(header.type);
    writer->U16(header.length);
}

FcSrvPacketHeader ReadHeader(const uint8_t* packet) {
    return {packet[0], packet[1], ByteLoadU16(packet + 2)};
}

void PutAck(ByteWriter* writer, FcSrvServer* server) {
    PutHeader(writer, server, FCSRV_MSG_ACK, 8);
    writer->U32(server->bytesSinceAck);
    server->bytesSinceAck = 0;
}

void SendAck(FcSrvServer* server) {
    uint8_t packet[8];
    ByteWriter writer(packet, sizeof(packet));
    PutAck(&writer, server);
    Write(server, packet, sizeof(packet));
}

void SendSimple(FcSrvServer* server, uint8_t type) {
    uint8_t packet[4];
    ByteWriter writer(packet, sizeof(packet));
    PutHeader(&writer, server, type, 4);
    Write(server, packet, sizeof(packet));
}

// A round trip is in flight from here until the server's packets carry the
// new sequence.
void FcSrvAdvanceSequence(FcSrvServer* server) {
    // One measurement at a time: with sendSeq 6 and recvSeq 5 the answer to 6 is still awaited,
    // and another advance would overwrite the start time.
    if (server->sendSeq != server->recvSeq)
        return;
    ++server->sendSeq;
    server->seqAdvanced = Now();
}

// Acknowledged at half the chunk: the server sends the other half while the
// acknowledgement travels, so the link never stands idle for a round trip.
bool AckDue(const FcSrvServer* server) {
    return server->bytesSinceAck >= server->chunk[s_speed] / 2;
}

void AnnounceChunk(FcSrvServer* server) {
    uint32_t chunk = server->chunk[s_speed];
    if (chunk == server->announcedChunk)
        return;
    server->announcedChunk = chunk;
    uint8_t packet[12];
    ByteWriter writer(packet, sizeof(packet));
    PutHeader(&writer, server, FCSRV_MSG_SET_CHUNK, 12);
    writer.U32(4);
    writer.U32(chunk);
    Write(server, packet, sizeof(packet));
    // A server already holding this much unacknowledged waits for an
    // acknowledgement that no further data would bring.
    if (AckDue(server)) {
        FcSrvAdvanceSequence(server);
        SendAck(server);
    }
}

// Adapts the chunk to the round trip just finished: four fast ones in a row double it, four slow
// ones halve it, within FCSRV_CHUNK_MIN and FCSRV_CHUNK_MAX. At speed 1 fast means up to 500 ms
// and slow 1000 ms or more; at speed 0 the bounds are 10 and 20 seconds. A trip between the bounds
// clears both counts, and one that breaks a run of the other kind clears them without being
// counted itself.
void MeasureRoundTrip(FcSrvServer* server) {
    int32_t elapsed = Since(server->seqAdvanced);
    uint32_t rtt = elapsed < 0 ? 0 : (uint32_t)elapsed;
    uint32_t threshold = s_speed ? 500 : 10000;
    uint32_t& chunk = server->chunk[s_speed];
    bool set = false;
    if (rtt >= 2 * threshold) {
        if (server->fastCount) {
            server->fastCount = server->slowCount = 0;
        } else if (++server->slowCount >= 4) {
            chunk = chunk / 2 < FCSRV_CHUNK_MIN ? FCSRV_CHUNK_MIN : chunk / 2;
            server->fastCount = server->slowCount = 0;
            set = true;
        }
    } else if (rtt <= threshold) {
        if (server->slowCount) {
            server->fastCount = server->slowCount = 0;
        } else if (++server->fastCount >= 4) {
            chunk = chunk * 2 > FCSRV_CHUNK_MAX ? FCSRV_CHUNK_MAX : chunk * 2;
            server->fastCount = server->slowCount = 0;
            set = true;
        }
    } else {
        server->fastCount = server->slowCount = 0;
    }
    if (set)
        AnnounceChunk(server);
}

void ClearFile() {
    FcDataFree(s_fileData);
    s_fileData = nullptr;
    s_fileId = s_fileOutput = s_fileCompressed = s_fileCrc = s_fileReceived = 0;
}

// Also run when a connection opens, so that half a packet left by the previous one is not
// continued with the new one's bytes.
void FreeAssembly(FcSrvServer* server) {
    MemFree(server->msgAlloc);
    server->msgAlloc = nullptr;
    server->msgWrite = server->msgEnd = 0;
    server->msgActive = false;
}

// Called by FcSrvTimerProc after it has released the lock, so that reading and writing the profile
// does not hold up threads that need the module.
void SavePort(uint32_t port) {
    char16_t path[3];
    FileIdToName(1, path);
    HProfile profile = ProfileCreate();
    // The file holds other settings too: they are kept.
    ProfileLoad(profile, path);
    ProfileSetUnsigned(profile, u"File", u"ClientPort", port, 0);
    if (!ProfileSave(profile, path))
        LogMsg(LOG_ERROR, "FcSrv: port %u not saved", port);
    HandleClose(profile);
}

void LoadPort() {
    if (s_portGiven) {
        s_port = s_portPair[0];
        return;
    }
    char16_t path[3];
    FileIdToName(1, path);
    HProfile profile = ProfileCreate();
    if (ProfileLoad(profile, path)) {
        uint32_t port = ProfileGetUnsigned(profile, u"File", u"ClientPort", s_portPair[0], 0);
        s_port = port && port <= 0xFFFF ? port : s_portPair[0];
    }
    HandleClose(profile);
}

void FcSrvLose(FcSrvServer* server);
void FcSrvSelect();
int Receive(FcSrvServer* server, const uint8_t* bytes, uint32_t count, uint32_t* consumed);

// Starts a lookup for each host name that is neither resolved nor being asked, in random order.
// Without `force`, a round less than 30 seconds after the last one does nothing.
void FcSrvLookupRound(bool force) {
    if (!force && Since(s_lastLookup) < (int32_t)LOOKUP_INTERVAL_MS)
        return;
    s_lastLookup = Now();
    uint32_t order[FCSRV_HOSTS];
    uint32_t n = 0;
    for (uint32_t i = 0; i < FCSRV_HOSTS; ++i) {
        if (s_dns2dc[i] != DC_RESOLVED)
            order[n++] = i;
    }
    if (!n)
        return;
    RandGen gen;
    RandInit(&gen, ExeTimeGetMs());
    for (uint32_t k = 0; k < 2 * n; ++k) {
        uint32_t a = RandNext(&gen) % n;
        uint32_t b = RandNext(&gen) % n;
        if (a != b) {
            uint32_t t = order[a];
            order[a] = order[b];
            order[b] = t;
        }
    }
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t index = order[k];
        if (s_lookupMask & (1u << index))
            continue;
        // Set before the lookup starts and cleared by FcSrvLookupProc or by the refusal below. The
        // index travels as the parameter and tells that function which name was answered.
        s_lookupMask |= 1u << index;
        char16_t name[128];
        FcSrvHostName(index, s_hostNameFlags, name, 128);
        uint32_t cancelId = 0;
        ExeLookupStart(&cancelId, FcSrvLookupProc, name, s_port, (void*)(uintptr_t)index);
        if (!cancelId)
            s_lookupMask &= ~(1u << index);  // refused: no answer will come
    }
}

// Starts at most one connect in each data centre covered by `which`, and none while a server is
// current or a stop is under way. Reaching the total limit ends the round, whereas a full or
// recently tried data centre is merely skipped.
void FcSrvConnectRound(uint32_t which) {
    if (s_currSrv || s_shuttingDown)
        return;
    uint32_t first = which == DC_ALL ? 0 : which;
    uint32_t last = which == DC_ALL ? FCSRV_DATA_CENTRES - 1 : which;
    for (uint32_t dc = first; dc <= last; ++dc) {
        if (s_connectsInProgress >= MAX_CONNECTS)
            return;
        if (s_dcConnections[dc] >= MAX_DC_CONNECTIONS)
            continue;
        bool recent = false;
        // One attempt in the last 5 seconds, on whichever server, holds back the whole data centre
        // and so spaces its connects out.
        for (FcSrvServer* server = s_dcList[dc].Head(); server; server = s_dcList[dc].Next(server))
            recent |= Since(server->lastAttempt) < (int32_t)DC_RETRY_MS;
        if (recent)
            continue;
        FcSrvServer* server = s_dcList[dc].Head();
        while (server && (server->pendingConnect || server->sock || Since(server->lastAttempt) < (int32_t)RETRY_MS))
            server = s_dcList[dc].Next(server);
        if (!server)
            continue;
        // Moved to the tail, so that later rounds try the other servers first.
        s_dcList[dc].Unlink(server);
        s_dcList[dc].LinkTail(server);
        server->lastAttempt = Now();
        // The previous connection failed or closed unanswered, so the other port of the pair is
        // tried. A port outside the pair gives way to the second one.
        if (server->flags & FCSRV_FLAG_SWITCH_PORT) {
            server->flags &= ~FCSRV_FLAG_SWITCH_PORT;
            unsigned port = ExeAddrGetPort(&server->address);
            ExeAddrSetPort(&server->address, port == s_portPair[0] ? s_portPair[1] : port == s_portPair[1] ? s_portPair[0]
                                                                                                      : s_portPair[1]);
        }
        ++s_connectsInProgress;
        ++s_dcConnections[dc];
        uint8_t block[FCSRV_CONNECT_BLOCK_BYTES];
        ByteWriter writer(block, sizeof(block));
        writer.U8(1);
        writer.U32(0);
        writer.U8(FCSRV_FIRST_SEQUENCE);
        writer.U8(FCSRV_MSG_HELLO);
        // The hello's own length: 4 header bytes and three words. The five bytes written before it
        // are not part of the packet.
        writer.U16(16);
        writer.U32(ProductGetId());
        writer.U32(0);
        writer.U32(0);
        uint32_t pending = 0;
        uint32_t error = ExeSocketConnect(&pending, &server->address, FcSrvSocketProc, server->id, block,
                                          sizeof(block), 0, 0, 0, 0xFFFF, 0xFFFF);
        if (error == WSANOTINITIALISED) {
            // Nothing will report on this connect.
            --s_connectsInProgress;
            --s_dcConnections[dc];
            continue;
        }
        // A connect that failed at once still reports, later.
        server->pendingConnect = pending ? pending : PENDING_UNKNOWN;
    }
}

// `sock` is left set here: the disconnect report clears it, lowers the data centre's count and
// takes the answered flag through FcSrvLose.
void FcSrvCloseOthers(FcSrvServer* keep) {
    for (FcSrvServer* server = s_all.Head(); server; server = s_all.Next(server)) {
        if (server != keep && server->sock)
            ExeSocketClose(server->sock, true);
    }
}

// Takes the answered flag, so that FcSrvSelect passes the server over, and sets lastAttempt, so
// that it is not tried again for 10 seconds. The loss of the current server is told to the file
// client as three zeros. The lock is free during that call, which is why s_currSrv and the
// arriving file are cleared first.
void FcSrvLose(FcSrvServer* server) {
    server->flags &= ~FCSRV_FLAG_ANSWERED;
    server->lastAttempt = Now();
    if (server != s_currSrv)
        return;
    s_currSrv = nullptr;
    ClearFile();
    CallOut([] { s_callbacks->onServer(0, 0, 0); });
}

// Makes the answered server with the lowest latency current. One under 200 ms is taken without
// waiting; a slower one has to wait until each data centre is decided, since a faster server may
// still answer. It can release the lock through CallOut, so callers must hold the lock exactly
// once.
void FcSrvSelect() {
    for (;;) {
        if (s_shuttingDown)
            return;
        FcSrvServer* best = nullptr;
        bool allDecided = true;
        for (uint32_t dc = 0; dc < FCSRV_DATA_CENTRES; ++dc) {
            FcSrvServer* dcBest = nullptr;
            uint32_t count = 0;
            uint32_t waiting = 0;
            for (FcSrvServer* server = s_dcList[dc].Head(); server; server = s_dcList[dc].Next(server)) {
                ++count;
                if (server->flags & FCSRV_FLAG_ANSWERED) {
                    if (!dcBest || server->latency < dcBest->latency)
                        dcBest = server;
                } else {
                    int32_t age = Since(server->lastAttempt);
                    waiting += age >= 3001 && age <= 9999;
                }
            }
            // Decided means no servers, one that answered, or enough that have been silent for
            // 3001 to 9999 ms since their attempt. With one server known, that one is enough; with
            // five, two are needed. A new record starts at an age of 10001 ms and so does not pass
            // for one that was tried.
            bool decided = !count || dcBest || waiting >= (count < 2 ? count : 2);
            allDecided &= decided;
            if (dcBest && (!best || dcBest->latency < best->latency))
                best = dcBest;
        }
        if (!best || best == s_currSrv)
            return;
        if (best->latency >= SELECT_WAIT_LATENCY && !allDecided)
            return;
        if (s_currSrv) {
            // The gain must be at least 50 ms: from a current latency of 120 a server at 70 is
            // taken, one at 80 is not.
            if (s_currSrv->latency < best->latency + SWITCH_MARGIN)
                return;
            // The lock is let go while the file client hears of the loss:
            // the better server is taken when it still stands afterwards,
            // else the choice starts again. (Choosing again at once would
            // wait for the old server's data centre when the latencies are
            // high, leaving none current.)
            FcSrvLose(s_currSrv);
            if (s_shuttingDown || s_currSrv || !(best->flags & FCSRV_FLAG_ANSWERED))
                continue;
        }
        FcSrvCloseOthers(best);
        s_currSrv = best;
        best->lastReceive = best->lastSend = Now();
        AnnounceChunk(best);
        uint32_t port = ExeAddrGetPort(&best->address);
        if (port != s_port) {
            s_port = port;
            if (!s_portSaveCountdown)
                s_portSaveCountdown = PORT_SAVE_TICKS;
        }
        uint32_t programFileId = best->programFileId;
        uint32_t dependencyFileId = best->dependencyFileId;
        uint32_t infoValue = best->infoValue;
        CallOut([=] { s_callbacks->onServer(programFileId, dependencyFileId, infoValue); });
        return;
    }
}

// Packet handlers: 0 refuses the packet, which closes the connection.
bool OnAny(FcSrvServer*, const uint8_t*, uint32_t length) {
    return length >= 8;
}

// Reads the words at offsets 4, 8 and 12 as info value, dependency file and program file; a
// non-zero word at 28 takes the place of the program file. Hence the 32 bytes required.
bool FcSrvOnServerInfo(FcSrvServer* server, const uint8_t* packet, uint32_t length) {
    if (length < 32)
        return false;
    ByteReader reader(packet, length);
    reader.Skip(4);
    uint32_t infoValue = reader.U32();
    uint32_t dependencyFileId = reader.U32();
    uint32_t programFileId = reader.U32();
    reader.Skip(12);
    uint32_t replacement = reader.U32();
    if (replacement)
        programFileId = replacement;
    // Both name files the client will request; 0 would read as a lost server.
    if (!programFileId || (programFileId & 0x80000000) || !dependencyFileId || (dependencyFileId & 0x80000000)) {
        LogServer(server, "server info names no valid files");
        return false;
    }
    server->programFileId = programFileId;
    server->dependencyFileId = dependencyFileId;
    server->infoValue = infoValue;
    server->flags |= FCSRV_FLAG_ANSWERED;
    server->refusals = 0;
    // Counted from the start of the connect, so it covers setting up the connection as well as the
    // answer to the hello.
    server->latency = (uint32_t)Since(server->lastAttempt);
    FcSrvSelect();
    return true;
}

// Opens a file: the data packets that follow carry no file id and belong to the file announced
// here. One file must therefore be complete before the next header comes, and only the current
// server may send one.
bool FcSrvOnFileHeader(FcSrvServer* server, const uint8_t* packet, uint32_t length) {
    if (server != s_currSrv || length < 20)
        return false;
    if (s_fileId) {
        ClearFile();
        LogServer(server, "file header inside a file");
        return false;
    }
    ByteReader reader(packet + 4, length - 4);
    uint32_t fileId = reader.U32();
    uint32_t outputBytes = reader.U32();
    uint32_t compressedBytes = reader.U32();
    uint32_t crc = reader.U32();
    // The buffer is sized by compressedBytes, which may equal outputBytes but not exceed it, and
    // outputBytes is bounded by FCSRV_MAX_FILE_BYTES.
    if (!fileId || !outputBytes || outputBytes > FCSRV_MAX_FILE_BYTES || !compressedBytes ||
        compressedBytes > outputBytes) {
        LogServer(server, "file header with bad sizes");
        return false;
    }
    s_fileId = fileId;
    s_fileOutput = outputBytes;
    s_fileCompressed = compressedBytes;
    s_fileCrc = crc;
    s_fileReceived = 0;
    s_fileData = FcDataAlloc(compressedBytes);
    return true;
}

bool FcSrvOnFileData(FcSrvServer* server, const uint8_t* packet, uint32_t length) {
    if (server != s_currSrv || !s_fileId) {
        LogServer(server, "file data without a file");
        return false;
    }
    uint32_t payload = length - FCSRV_HEADER_BYTES;
    // Compared with what is still open rather than by adding up, so no sum can overflow: with 100
    // bytes announced and 90 received, a payload of 11 is refused.
    if (!payload || payload > s_fileCompressed - s_fileReceived) {
        LogServer(server, payload ? "file data past the file" : "empty file data");
        return false;
    }
    MemCopy(s_fileData + s_fileReceived, packet + FCSRV_HEADER_BYTES, payload);
    s_fileReceived += payload;
    server->bytesSinceAck += payload;
    s_totalBytes += payload;
    bool complete = s_fileReceived == s_fileCompressed;
    // A due acknowledgement goes before the file is handed over, so that the
    // server sends on while the file is taken.
    if (AckDue(server)) {
        FcSrvAdvanceSequence(server);
        SendAck(server);
    }
    if (complete) {
        // The file's state is moved to locals and cleared before the callback: the buffer now
        // belongs to the file client, and with the lock released a ClearFile from another thread
        // must find nothing to free.
        uint32_t fileId = s_fileId;
        uint32_t crc = s_fileCrc;
        uint32_t outputBytes = s_fileOutput;
        uint32_t compressedBytes = s_fileCompressed;
        uint8_t* data = s_fileData;
        s_fileData = nullptr;
        s_fileId = s_fileOutput = s_fileCompressed = s_fileCrc = s_fileReceived = 0;
        uint32_t taken = CallOut([=] { return s_callbacks->onFileData(fileId, crc, outputBytes, compressedBytes, data); });
        if (!taken) {
            char text[64];
            StrPrintfA(text, sizeof(text), "file %#x that nobody asked for", fileId);
            LogServer(server, text);
            return false;
        }
        // The last outstanding file: the rest is acknowledged at once.
        if (!s_busy && server->bytesSinceAck)
            SendAck(server);
    }
    return true;
}

bool OnKeepaliveReply(FcSrvServer* server, const uint8_t*, uint32_t) {
    return server == s_currSrv;
}

bool OnFlushReply(FcSrvServer* server, const uint8_t* packet, uint32_t length) {
    if (server != s_currSrv || length < 8)
        return false;
    uint32_t fileId = ByteLoadU32(packet + 4);
    CallOut([=] { s_callbacks->onFlushReply(fileId); });
    return true;
}

using Handler = bool (*)(FcSrvServer* server, const uint8_t* packet, uint32_t length);
// Indexed by packet type; Dispatch refuses a type whose place is empty.
const Handler s_handlers[FCSRV_MSG_TYPES] = {
    nullptr, OnAny,   FcSrvOnServerInfo, nullptr, nullptr, FcSrvOnFileHeader, FcSrvOnFileData, nullptr,
    nullptr, OnKeepaliveReply, nullptr, nullptr, nullptr, nullptr, nullptr, OnFlushReply,
};

bool Dispatch(FcSrvServer* server, const uint8_t* packet, uint32_t length) {
    uint8_t type = packet[1];
    Handler handler = type < FCSRV_MSG_TYPES ? s_handlers[type] : nullptr;
    if (!handler) {
        char text[32];
        StrPrintfA(text, sizeof(text), "packet type %u", type);
        LogServer(server, text);
        return false;
    }
    if (!handler(server, packet, length)) {
        char text[40];
        StrPrintfA(text, sizeof(text), "packet type %u refused", type);
        LogServer(server, text);
        return false;
    }
    return true;
}

FcSrvServer* CreateServer(const NetAddress* address, uint32_t dataCentre) {
    auto* server = new (MEMALLOC(sizeof(FcSrvServer), MEM_FLAG_ZERO)) FcSrvServer;
    server->address = *address;
    server->dataCentre = dataCentre;
    // Just past RETRY_MS, so the next connect round can take the new server without a wait.
    server->lastAttempt = Now() - 10001;
    server->id = s_nextId++;
    if (!s_nextId)
        s_nextId = 1;
    s_servers.Add(server, HashKey32(address->ip));
    s_all.LinkTail(server);
    s_dcList[dataCentre].LinkTail(server);
    return server;
}

void FreeServer(FcSrvServer* server) {
    ASSERTMSG(s_currSrv != server, "s_currSrv != this");
    ASSERTMSG(!server->sock, "!sock");
    FreeAssembly(server);
    s_servers.Remove(server);
    s_all.Unlink(server);
    s_dcList[server->dataCentre].Unlink(server);
    server->~FcSrvServer();
    MemFree(server);
}

// Every server known was refused at each port of the pair since it last
// answered, and nothing is under way: none can be reached now (retrying
// goes on, and a server that answers again ends the failure).
bool AllRefused() {
    // Two equal ports, as FcSrvSetPort makes them for a given port, leave nothing else to try, so
    // one refusal is enough.
    const uint32_t ports = s_portPair[0] == s_portPair[1] ? 1 : 2;
    for (FcSrvServer* server = s_all.Head(); server; server = s_all.Next(server)) {
        if (server->pendingConnect || server->sock || server->refusals < ports)
            return false;
    }
    return true;
}

// Leaves the server records, the speed and the port choice alone; callers hold the lock.
void ResetState() {
    for (uint32_t i = 0; i < FCSRV_HOSTS; ++i)
        s_dns2dc[i] = s_dns2dcStart[i];
    s_busy = false;
    s_portSaveCountdown = 0;
    s_lookupMask = 0;
    s_connectsInProgress = 0;
    for (uint32_t& count : s_dcConnections)
        count = 0;
    ClearFile();
}

}  // namespace

// The port is loaded before the first lookups, which pass it on with each name. That round is
// forced, as the last one before a stop may be less than 30 seconds old.
void FcSrvStart(uint32_t hostNameFlags) {
    Lock();
    s_shuttingDown = false;
    s_hostNameFlags = hostNameFlags;
    s_totalBytes = 0;
    ResetState();
    LoadPort();
    FcSrvLookupRound(true);
    Unlock();
    ExeTimerCreate(&s_timer, FcSrvTimerProc, FCSRV_TICK_MS, nullptr, FileCliGetContext());
}

// Closes the sockets, then waits for their reports, since a record may go only when neither a
// socket nor a connect is left on it. It must be called without the lock, which each pass takes
// and gives back so that the reports can get in between.
void FcSrvStop() {
    ExeTimerDestroy(s_timer, true);
    s_timer = nullptr;
    Lock();
    s_shuttingDown = true;
    for (FcSrvServer* server = s_all.Head(); server; server = s_all.Next(server)) {
        if (server->sock)
            ExeSocketClose(server->sock, true);
    }
    Unlock();
    ExeSocketCancelAll(FcSrvSocketProc, 0);
    ExeLookupCancel(FcSrvLookupProc, 0);
    for (uint32_t waited = 0;; waited += 10) {
        Lock();
        // Records are freed only when no lookup is outstanding. After 10 seconds the wait ends,
        // and records still tied to a socket or connect are cut loose and freed as well.
        if (!s_lookupMask || waited >= STOP_WAIT_MS) {
            FcSrvServer* next;
            for (FcSrvServer* server = s_all.Head(); server; server = next) {
                next = s_all.Next(server);
                if (waited >= STOP_WAIT_MS && (server->sock || server->pendingConnect)) {
                    // The socket layer never reported back; its late report
                    // finds no record.
                    LogServer(server, "still open at stop");
                    if (server == s_currSrv)
                        s_currSrv = nullptr;
                    server->sock = nullptr;
                    server->pendingConnect = 0;
                }
                if (!server->sock && !server->pendingConnect)
                    FreeServer(server);
            }
        }
        bool done = s_all.IsEmpty();
        Unlock();
        if (done)
            break;
        ExeSleep(10);
    }
    Lock();
    // Progress is counted from a start: a later start's readers begin at 0.
    s_totalBytes = 0;
    ResetState();
    Unlock();
}

// The first match counts: with all known servers refused but a lookup still out, the state is
// FILECLI_STATE_LOOKUP; without that lookup it is FILECLI_STATE_CONNECT_FAILURE.
uint32_t FcSrvGetState() {
    Lock();
    uint32_t state = s_currSrv                          ? FILECLI_STATE_CONNECTED
                     : !s_all.IsEmpty() && !AllRefused() ? FILECLI_STATE_CONNECTING
                     : s_lookupMask                     ? FILECLI_STATE_LOOKUP
                                                        : FILECLI_STATE_CONNECT_FAILURE;
    Unlock();
    return state;
}

void FcSrvGetProgress(FileCliProgress* progress) {
    Lock();
    progress->currentBytes = s_fileId ? s_fileReceived : 0;
    progress->currentCompressed = s_fileId ? s_fileCompressed : 0;
    progress->totalBytes = s_totalBytes;
    Unlock();
}

// Does nothing when no server is current. Bytes not yet acknowledged are reported in the same
// write: two pairs make a request of 20 bytes, after 8 of acknowledgement. The sequence is
// advanced before either header is written, so that both carry it.
void FcSrvSendRequest(uint32_t count, const FcSrvRequestPair* pairs) {
    ASSERT(count && count <= FCSRV_MAX_REQUEST_PAIRS && pairs);
    Lock();
    if (FcSrvServer* server = s_currSrv) {
        FcSrvAdvanceSequence(server);
        uint8_t packet[8 + FCSRV_HEADER_BYTES + 8 * FCSRV_MAX_REQUEST_PAIRS];
        ByteWriter writer(packet, sizeof(packet));
        if (server->bytesSinceAck)
            PutAck(&writer, server);
        PutHeader(&writer, server, FCSRV_MSG_REQUEST, (uint16_t)(FCSRV_HEADER_BYTES + 8 * count));
        for (uint32_t i = 0; i < count; ++i) {
            writer.U32(pairs[i].fileId);
            writer.U32(pairs[i].deltaBase);
        }
        Write(server, packet, (uint32_t)writer.Offset());
    }
    Unlock();
}

void FcSrvSendFlush() {
    Lock();
    if (s_currSrv)
        SendSimple(s_currSrv, FCSRV_MSG_FLUSH);
    Unlock();
}

void FcSrvSetBusy(bool busy) {
    Lock();
    s_busy = busy;
    // The permitted silence drops from 360 to 30 seconds here; without a fresh start, a link that
    // had been idle for 100 seconds would be dropped at the next tick.
    if (busy && s_currSrv)
        s_currSrv->lastReceive = s_currSrv->lastSend = Now();
    Unlock();
}

void FcSrvSetSpeed(uint32_t index) {
    Lock();
    s_speed = index ? 1 : 0;
    if (s_currSrv)
        AnnounceChunk(s_currSrv);
    Unlock();
}

void FcSrvDisconnect() {
    Lock();
    if (FcSrvServer* server = s_currSrv) {
        LogServer(server, "dropped");
        if (server->sock)
            ExeSocketClose(server->sock, true);
        FcSrvLose(server);
        FcSrvSelect();
    }
    Unlock();
}

uint32_t FcSrvGetPort() {
    Lock();
    uint32_t port = s_port;
    Unlock();
    return port;
}

void FcSrvSetCallbacks(const FcSrvCallbacks* callbacks) {
    Lock();
    s_callbacks = callbacks ? callbacks : &s_fileCliCallbacks;
    Unlock();
}

// The id placed in `userValue` on connecting leads the later reports to their record, or to none
// once it is freed. A result of 0 gives the socket up.
int FcSrvSocketProc(IoSocket* socket, uint32_t code, void* info, uint32_t* userValue) {
    int result = 1;
    Lock();
    switch (code) {
        case SOCKET_NOTIFY_CONNECT_FAILED: {
            FcSrvServer* server = FindById(static_cast<const SocketConnectInfo*>(info)->param);
            if (!server)
                break;
            --s_connectsInProgress;
            --s_dcConnections[server->dataCentre];
            // The next attempt goes to the other port; the refusal count tells AllRefused when
            // both have been tried.
            server->flags |= FCSRV_FLAG_SWITCH_PORT;
            server->pendingConnect = 0;
            ++server->refusals;
            FcSrvConnectRound(server->dataCentre);
            FcSrvSelect();
            break;
        }
        case SOCKET_NOTIFY_CONNECTED: {
            uint32_t id = static_cast<const SocketConnectInfo*>(info)->param;
            *userValue = id;
            FcSrvServer* server = FindById(id);
            if (!server) {
                result = 0;
                break;
            }
            --s_connectsInProgress;
            server->pendingConnect = 0;
            if (s_shuttingDown) {
                result = 0;  // the close report follows and counts it off
                break;
            }
            server->sock = socket;
            // Acknowledgements and requests are a few bytes that the server
            // waits for: Nagle's delay would hold one back until the one
            // before it is acknowledged.
            ExeSocketSetNoDelay(socket, false);
            server->bytesSinceAck = 0;
            server->fastCount = server->slowCount = 0;
            server->lastReceive = server->lastSend = Now();
            server->sendSeq = server->recvSeq = FCSRV_FIRST_SEQUENCE;
            server->announcedChunk = FCSRV_CHUNK_DEFAULT;
            server->chunk[0] = FCSRV_CHUNK_DEFAULT;
            server->chunk[1] = FCSRV_CHUNK_MIN;
            FreeAssembly(server);
            break;
        }
        case SOCKET_NOTIFY_DISCONNECTED: {
            ExeSocketRelease(socket);
            FcSrvServer* server = FindById(*userValue);
            if (!server)
                break;
            if (server->sock == socket)
                server->sock = nullptr;
            if (server == s_currSrv && !s_shuttingDown)
                LogServer(server, "connection lost");
            if (!(server->flags & FCSRV_FLAG_ANSWERED)) {
                server->flags |= FCSRV_FLAG_SWITCH_PORT;
                ++server->refusals;
            }
            uint32_t dataCentre = server->dataCentre;
            --s_dcConnections[dataCentre];
            FreeAssembly(server);
            // While the file client hears of the loss, a stop may free the
            // record, which has no socket now: it is not touched after.
            FcSrvLose(server);
            FcSrvConnectRound(dataCentre);
            FcSrvSelect();
            break;
        }
        case SOCKET_NOTIFY_DATA: {
            auto* data = static_cast<SocketDataInfo*>(info);
            FcSrvServer* server = FindById(*userValue);
            // Bytes from a socket that is no longer the server's are swallowed whole, so that they
            // cannot mix with those of a newer connection.
            if (!server || server->sock != socket) {
                data->consumed = data->count;
                result = 0;
                break;
            }
            result = Receive(server, data->bytes, data->count, &data->consumed);
            break;
        }
        default:
            break;
    }
    Unlock();
    return result;
}

namespace {

// Under the lock, held once.
int Receive(FcSrvServer* server, const uint8_t* bytes, uint32_t count, uint32_t* consumed) {
    server->lastReceive = server->lastSend = Now();
    uint32_t pos = 0;
    bool ok = true;
    // Each turn either fills the packet being assembled or looks at the next header. Packets up to
    // FCSRV_MAX_IN_PLACE are handled where they lie once complete; an incomplete one stays
    // unconsumed and must come again with the next call. Longer ones are gathered in msgAlloc,
    // over several calls if need be.
    for (;;) {
        if (server->msgActive) {
            uint32_t take = server->msgEnd - server->msgWrite;
            if (take > count - pos)
                take = count - pos;
            MemCopy(server->msgAlloc + server->msgWrite, bytes + pos, take);
            server->msgWrite += take;
            pos += take;
            if (server->msgWrite < server->msgEnd)
                break;
            server->msgActive = false;
            if (!(ok = Dispatch(server, server->msgAlloc, server->msgEnd)))
                break;
            continue;
        }
        if (count - pos < FCSRV_HEADER_BYTES)
            break;
        const uint8_t* packet = bytes + pos;
        const FcSrvPacketHeader header = ReadHeader(packet);
        const uint8_t sequence = header.sequence;
        const uint32_t length = header.length;
        // The server may repeat the sequence or move on by one, modulo 256: after 255 comes 0. The
        // step ends the round trip begun in FcSrvAdvanceSequence. recvSeq changes at the first
        // sight of the header, so a packet that has to come again is not timed twice.
        if (sequence != server->recvSeq) {
            if (sequence != (uint8_t)(server->recvSeq + 1)) {
                LogServer(server, "packet out of sequence");
                ok = false;
                break;
            }
            server->recvSeq = sequence;
            MeasureRoundTrip(server);
        }
        if (length < FCSRV_HEADER_BYTES || length > FCSRV_MAX_PACKET) {
            LogServer(server, "packet length out of range");
            ok = false;
            break;
        }
        if (length > FCSRV_MAX_IN_PLACE) {
            if (!server->msgAlloc)
                server->msgAlloc = static_cast<uint8_t*>(MEMALLOC(FCSRV_MAX_PACKET, 0));
            server->msgWrite = 0;
            server->msgEnd = length;
            server->msgActive = true;
            // `pos` has not moved: the assembly copies the header too, since Dispatch expects a
            // packet from its first byte.
            continue;
        }
        if (count - pos < length)
            break;
        pos += length;
        if (!(ok = Dispatch(server, packet, length)))
            break;
    }
    *consumed = pos;
    if (!ok) {
        server->msgActive = false;
        FcSrvLose(server);
        FcSrvSelect();
    }
    return ok ? 1 : 0;
}

}  // namespace

// Packets can lead to CallOut, so this must be entered without the lock held.
int FcSrvReceive(FcSrvServer* server, const uint8_t* bytes, uint32_t count, uint32_t* consumed) {
    Lock();
    int result = Receive(server, bytes, count, consumed);
    Unlock();
    return result;
}

void FcSrvLookupProc(void* param, const char16_t* name, unsigned count, const NetAddress* addresses) {
    (void)name;
    uint32_t index = (uint32_t)(uintptr_t)param;
    ASSERTMSG(index < FCSRV_HOSTS, "dnsIndex < arrsize(s_dns2dc)");
    Lock();
    uint32_t dc = s_dns2dc[index];
    if (dc < FCSRV_DATA_CENTRES && !s_shuttingDown) {
        for (unsigned i = 0; i < count; ++i)
            FcSrvAddServer(&addresses[i], dc);
    }
    // Cleared for an empty answer too, so that a later round can ask for the name again.
    s_lookupMask &= ~(1u << index);
    if (count && dc < FCSRV_DATA_CENTRES) {
        s_dns2dc[index] = DC_RESOLVED;
        FcSrvConnectRound(dc);
    }
    Unlock();
}

int32_t FcSrvTimerProc(void*) {
    uint32_t savePort = 0;
    Lock();
    // The left test keeps a finished countdown at 0 instead of letting it wrap. The save itself
    // waits until the lock is released.
    if (s_portSaveCountdown && !--s_portSaveCountdown)
        savePort = s_port;
    if (FcSrvServer* server = s_currSrv) {
        if (Since(server->lastSend) >= (int32_t)KEEPALIVE_MS) {
            SendSimple(server, FCSRV_MSG_KEEPALIVE);
            server->lastSend = Now();
        }
        if (Since(server->lastReceive) >= (int32_t)(s_busy ? SILENCE_BUSY_MS : SILENCE_IDLE_MS)) {
            LogServer(server, "silent");
            if (server->sock)
                ExeSocketClose(server->sock, true);
            FcSrvLose(server);
            FcSrvSelect();
        }
    } else {
        FcSrvLookupRound(false);
        FcSrvConnectRound(DC_ALL);
        // Repeated at each tick without a current server, because a data centre can become decided
        // by the passing of time alone.
        FcSrvSelect();
    }
    Unlock();
    if (savePort)
        SavePort(savePort);
    return FCSRV_TICK_MS;
}

// A known ip gets its old record back, with port and data centre unchanged.
FcSrvServer* FcSrvAddServer(const NetAddress* address, uint32_t dataCentre) {
    ASSERT(address && dataCentre < FCSRV_DATA_CENTRES);
    Lock();
    FcSrvServer* server = FindByIp(address->ip);
    if (!server)
        server = CreateServer(address, dataCentre);
    Unlock();
    return server;
}

// The pointer is good only until FcSrvStop or FcSrvReset frees the record; the lock no longer
// guards it after the return.
FcSrvServer* FcSrvGetCurrent() {
    Lock();
    FcSrvServer* server = s_currSrv;
    Unlock();
    return server;
}

void FcSrvSetLastAttempt(FcSrvServer* server, uint32_t time) {
    Lock();
    server->lastAttempt = time;
    Unlock();
}

FcSrvServer* FcSrvFindServer(uint32_t ip) {
    Lock();
    FcSrvServer* server = FindByIp(ip);
    Unlock();
    return server;
}

uint32_t FcSrvServerCount() {
    Lock();
    uint32_t n = 0;
    for (FcSrvServer* server = s_all.Head(); server; server = s_all.Next(server))
        ++n;
    Unlock();
    return n;
}

void FcSrvSetPortPair(uint16_t first, uint16_t second) {
    Lock();
    s_portPair[0] = first;
    s_portPair[1] = second;
    s_port = first;
    // With the flag cleared, a remembered port may replace `first` when FcSrvStart loads it.
    s_portGiven = false;
    Unlock();
}

void FcSrvSetPort(uint16_t port) {
    Lock();
    // A given port fills both places, so switching ports has no effect; 0 brings the default pair
    // back.
    s_portPair[0] = port ? port : FCSRV_PORT_DEFAULT;
    s_portPair[1] = port ? port : FCSRV_PORT_ALTERNATE;
    s_port = s_portPair[0];
    s_portGiven = port != 0;
    Unlock();
}

// Names are numbered from 1: index 0 asks for number 1. Of the flags only DNS_NAME_FLAG_ROOTED is
// passed on.
void FcSrvHostName(uint32_t index, uint32_t hostNameFlags, char16_t* name, unsigned chars) {
    DnsNameBuild(0, u"File", index + 1, ProductGetId(), chars, name, hostNameFlags & DNS_NAME_FLAG_ROOTED);
}

// Drops the records at once, without waiting for socket reports or telling the file client.
// s_currSrv and each `sock` are cleared first because FreeServer asserts on both.
void FcSrvReset() {
    Lock();
    s_currSrv = nullptr;
    FcSrvServer* next;
    for (FcSrvServer* server = s_all.Head(); server; server = next) {
        next = s_all.Next(server);
        server->sock = nullptr;
        FreeServer(server);
    }
    s_speed = 0;
    s_totalBytes = 0;
    ResetState();
    Unlock();
}
