// The authentication procedure: a session per connected auth socket with its
// message connection on channel 3, the session hello, keep-alive, language,
// the server data file (archive file 10) and the machine id.
#include <cstring>
#include <iterator>
#include <new>

#include "base/os/exe/exetime.h"
#include "base/os/ossysteminfo.h"
#include "base/os/ostime.h"
#include "base/compress/cmpapi.h"
#include "base/rtl/byteio.h"
#include "base/rtl/crc.h"
#include "base/rtl/file.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/product.h"
#include "base/rtl/str.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gcaccountint.h"
#include "net/gamelib/gctransint.h"
#include "net/msg/msgchannel.h"

namespace {

// While this is set the session is counted once in s_pendingHandshakes, so code that clears the
// flag must lower the count in the same step.
constexpr uint32_t FLAG_HANDSHAKE_PENDING = 0x1;
// Nothing clears this flag, so the system information goes out once per session even when several
// login replies arrive.
constexpr uint32_t FLAG_SYSTEM_INFO_SENT = 0x2;
constexpr uint32_t FLAG_LOGGED_IN = 0x4;

constexpr float KEEP_ALIVE_SECONDS = 120.00001f;
constexpr uint32_t NAME_UNITS = 32;
constexpr uint32_t COMPUTER_NAME_HASH_CHARS = 256;

// Each value is the first entry of a row in the send table of the channel's definitions, and the
// arguments passed to Send must follow that row's field codes. AUTH_CLI_LANGUAGE is 22 and its row
// holds one u32, so its argument array has two entries.
enum : uint32_t {
    AUTH_CLI_KEEP_ALIVE = 0,
    AUTH_CLI_NAMES = 1,
    AUTH_CLI_BUILD = 2,
    AUTH_CLI_SYSTEM_INFO = 15,
    AUTH_CLI_LANGUAGE = 22,
    AUTH_CLI_SERVER_DATA_CRC = 35,
    AUTH_CLI_LOGOUT = 13,
    AUTH_CLI_STATUS = 14,
    AUTH_CLI_LONG_TEXT = 17,
    AUTH_CLI_BYTE = 38,
};

// Made when the socket connects and kept in the socket's value slot until the destroy event. It
// can outlive its time as s_current: after a restart or a loss it stays allocated, still linked to
// its socket.
struct GcAuthSession {
    TLink m_link;
    // The keep-alive timer carries this id instead of a pointer, so a timer that fires after its
    // session was replaced is recognized and ignored.
    uint32_t m_connId = 0;  // also the session's identity
    IoSocket* m_socket = nullptr;
    MsgConn* m_conn = nullptr;
    uint32_t m_challenge = 0;
    uint32_t m_flags = 0;
    // The pieces are collected per session, so a half-received file goes away with its session and
    // cannot mix with pieces from the next one.
    GcServerData m_serverData;
};

TListDeclare<GcAuthSession, &GcAuthSession::m_link> s_sessions;
// The session whose hello has arrived; null before that. A connected socket alone does not set it,
// and GcAuthConnProc turns down new connections while it is set.
GcAuthSession* s_current;
uint32_t s_pendingHandshakes;
uint32_t s_motd;
// -1 until the first hello and 0 from then on, also across a lost connection, until GcAuthReset.
// GcGetMotd therefore checks the session's status before it trusts the stored value.
int32_t s_motdState = -1;
int32_t s_serverDataState = -1;
// Sent in reply to the hello that makes a session current. It is computed from the start-up file
// once and replaced when a new file arrives, so a reconnect reports the newer file.
uint32_t s_serverDataCrc;
LanguageId s_language;
HFile s_serverDataFile;  // archive file 10 as it was at start-up, until the first hello
bool s_machineGuidDone;
uint8_t s_machineGuid[GC_MACHINE_ID_BYTES];

GcAuthSession* AsSession(void* param) {
    return static_cast<GcAuthSession*>(param);
}

// The first argument is the message id, and count includes it.
void Send(GcAuthSession* session, const MsgArg* args, uint32_t count) {
    MsgConnSendArgs(session->m_conn, args, count);
}

void SendKeepAlive(GcAuthSession* session) {
    // Setting the low bit keeps the time from ever being 0: 1000 is sent as 1001, and 1001 stays
    // as it is.
    const MsgArg args[] = {AUTH_CLI_KEEP_ALIVE, ExeTimeGetMs() | 1};
    Send(session, args, 2);
}

// The timer fires once per setting, so the handler sets it again after each send. The chain ends
// by itself when the current session is gone or is another one.
void GcAuthKeepAlive(const EventInfo*, const void* payload) {
    EvtTimerData timer;
    memcpy(&timer, payload, sizeof(timer));
    if (!s_current || s_current->m_connId != timer.param)
        return;
    SendKeepAlive(s_current);
    EvtSetTimer(KEEP_ALIVE_SECONDS, GcAuthKeepAlive, s_current->m_connId);
}

void CloseServerDataFile() {
    if (s_serverDataFile) {
        HandleClose(s_serverDataFile);
        s_serverDataFile = nullptr;
    }
}

// Bookkeeping of a session that is lost or destroyed; safe to repeat.
void SessionLost(GcAuthSession* session, bool report) {
    // The flag is cleared together with the count, so a close event followed by a destroy event
    // lowers the count once.
    if (session->m_flags & FLAG_HANDSHAKE_PENDING) {
        session->m_flags &= ~FLAG_HANDSHAKE_PENDING;
        ASSERT(s_pendingHandshakes);
        --s_pendingHandshakes;
    }
    // This comes before the login report below, because GcIsLoggedIn looks at s_current and would
    // otherwise still see the lost session as logged in.
    if (session == s_current) {
        s_current = nullptr;
        EvtKillTimer(GcAuthKeepAlive, session->m_connId);
    }
    if (session->m_flags & FLAG_LOGGED_IN) {
        session->m_flags &= ~FLAG_LOGGED_IN;
        if (report) {
            LogMsg(LOG_NOTE, "Login server connection lost");
            // The state is asked for, not assumed to be 0: a session replaced by GcAuthRestart may
            // close after its successor has logged in, and the interface must then still be told
            // 1.
            const uint32_t loggedIn = GcIsLoggedIn() ? 1 : 0;
            GcPostUi(GC_UI_MSG_LOGIN_CHANGED, &loggedIn, sizeof(loggedIn));
        }
    }
}

// Finds the machine id once per start: the stored record is used when GcMachineGuidParse accepts
// it, otherwise a new id is made and stored with the computer name's hash and a raised count.
void ComputeMachineGuid() {
    if (s_machineGuidDone)
        return;
    // Set before the work, so a failure is not tried again on the next call; GcAuthReset clears
    // it.
    s_machineGuidDone = true;
    char16_t name[COMPUTER_NAME_HASH_CHARS + 1];
    OsGetComputerName(COMPUTER_NAME_HASH_CHARS + 1, name);
    const uint32_t hash = StrHashI(name, COMPUTER_NAME_HASH_CHARS);
    // Filled in even when the record is rejected for its name, so that the new record goes on
    // counting. It stays 0 when there is no usable record, and the first one written has count 1.
    uint32_t count = 0;
    int error = 0;
    if (HFile file = FileOpenArchive(nullptr, GC_FILE_LOCAL, GC_STREAM_MACHINE_ID, FILE_OPEN_READ, &error)) {
        uint32_t bytes = 0;
        const void* data = FileLock(file, &bytes);
        // The id is copied out of the locked data here, which lets the file be unlocked and closed
        // before the result is looked at.
        const bool use = GcMachineGuidParse(data, bytes, hash, s_machineGuid, &count);
        FileUnlock(file, data);
        HandleClose(file);
        if (use)
            return;
    }
    // Without a new id nothing is written, so a record already in the file is left as it was.
    if (!OsCreateGuid(s_machineGuid)) {
        MemZero(s_machineGuid, sizeof(s_machineGuid));
        return;
    }
    uint8_t record[GC_MACHINE_RECORD_BYTES];
    GcMachineGuidFormat(s_machineGuid, count + 1, hash, record);
    // If the file cannot be opened, the id still serves this run from memory but is not kept for
    // the next.
    if (HFile file = FileOpenArchive(nullptr, GC_FILE_LOCAL, GC_STREAM_MACHINE_ID, FILE_OPEN_WRITE, &error)) {
        FileWrite(file, record, sizeof(record));
        HandleClose(file);
    }
}

// Introduces the client once the connection's handshake has succeeded; a nonzero code sends
// nothing. The session stays pending here and becomes current in GcAuthSessionHello, so
// GcAuthGetStatus can still answer -1 after this has run.
int GcAuthHandshakeDone(void* param, uint32_t code) {
    GcAuthSession* session = AsSession(param);
    if (code)
        return 0;
    // Both buffers have the 32 units that the names message declares for each text.
    char16_t user[NAME_UNITS];
    char16_t computer[NAME_UNITS];
    OsGetUserName(NAME_UNITS, user);
    OsGetComputerName(NAME_UNITS, computer);
    const MsgArg names[] = {AUTH_CLI_NAMES, (MsgArg)user, (MsgArg)computer};
    Send(session, names, 3);
    uint8_t guid[GC_MACHINE_ID_BYTES];
    GcGetMachineGuid(guid);
    const MsgArg build[] = {AUTH_CLI_BUILD, ProductGetBuild(), (MsgArg)guid};
    Send(session, build, 3);
    // Language 0 is not announced. A language chosen before the connection existed was just stored
    // by GcSetLanguage and is sent here.
    if (s_language) {
        const MsgArg language[] = {AUTH_CLI_LANGUAGE, s_language};
        Send(session, language, 2);
    }
    // The introduction is flushed first; the connection is handed to the shared send queue after
    // that.
    MsgConnFlush(session->m_conn);
    MsgConnSetNagle(session->m_conn, false);
    MsgConnSetQueue(session->m_conn, GcGetSendQueue());
    return 1;
}

}  // namespace

// Handles message 1, whose record starts with its id: the challenge is at offset 4 and the
// message-of-the-day value at offset 8. The two words after them are not used.
int GcAuthSessionHello(const void* record, void* param) {
    GcAuthSession* session = AsSession(param);
    const uint8_t* fields = (const uint8_t*)record;
    session->m_challenge = ByteLoadU32(fields + 4);
    // The first hello makes its session current and starts the keep-alive chain. A hello that
    // arrives while a session is current skips this block and refreshes the challenge and the
    // message of the day.
    if (!s_current) {
        s_current = session;
        SendKeepAlive(session);
        EvtSetTimer(KEEP_ALIVE_SECONDS, GcAuthKeepAlive, session->m_connId);
        // The start-up file is read for its CRC once and then closed. Later sessions find no open
        // file and send the CRC kept in s_serverDataCrc.
        if (s_serverDataFile) {
            uint32_t bytes = 0;
            const void* data = FileLock(s_serverDataFile, &bytes);
            s_serverDataCrc = Crc32(0, data, bytes);
            FileUnlock(s_serverDataFile, data);
            CloseServerDataFile();
        }
        const MsgArg crc[] = {AUTH_CLI_SERVER_DATA_CRC, s_serverDataCrc};
        Send(session, crc, 2);
        // From here the session counts as connected instead of pending, and GcAuthGetStatus
        // answers 0 because s_current is set.
        if (session->m_flags & FLAG_HANDSHAKE_PENDING) {
            session->m_flags &= ~FLAG_HANDSHAKE_PENDING;
            --s_pendingHandshakes;
        }
    }
    s_motd = ByteLoadU32(fields + 8);
    s_motdState = 0;
    // Posted after s_current and the stored value are in place, so an interface that answers by
    // calling GcGetMotd gets the new value.
    GcPostUi(GC_UI_MSG_MOTD, &s_motd, sizeof(s_motd));
    return 1;
}

// The login reply's bookkeeping; its login data is the request's.
void GcAuthLoginReply(void* param) {
    GcAuthSession* session = AsSession(param);
    if (!session)
        return;
    // The flag is kept on the session, so a new connection sends the system information again
    // after its own login.
    if (!(session->m_flags & FLAG_SYSTEM_INFO_SENT)) {
        OsSystemInfo info;
        OsGetSystemInfo(&info);
        uint8_t encoded[OS_SYSTEM_INFO_BYTES];
        OsSystemInfoEncode(&info, encoded);
        uint8_t guid[GC_MACHINE_ID_BYTES];
        GcGetMachineGuid(guid);
        // A counted array takes two arguments, its length and its pointer, which makes four here
        // with the id and the machine id. The length must stay within the limit of message 15's
        // row.
        const MsgArg args[] = {AUTH_CLI_SYSTEM_INFO, OS_SYSTEM_INFO_BYTES, (MsgArg)encoded, (MsgArg)guid};
        Send(session, args, 4);
        session->m_flags |= FLAG_SYSTEM_INFO_SENT;
    }
    session->m_flags |= FLAG_LOGGED_IN;
}

namespace {

void StoreServerData(const TArray<uint8_t>& file) {
    // Written over, the start-up copy is stale.
    CloseServerDataFile();
    // An empty file is a valid result and removes the stored one. A dropped transfer ends as
    // GC_SERVER_DATA_ENDED instead and does not come here.
    if (!file.Count()) {
        ArchiveDeleteFile(nullptr, GC_FILE_SERVER_DATA);
        return;
    }
    int error = 0;
    if (HFile out = FileOpenId(GC_FILE_SERVER_DATA, FILE_OPEN_WRITE, &error)) {
        FileWrite(out, file.Ptr(), file.Count());
        HandleClose(out);
    } else {
        LogMsg(LOG_ERROR, "GcAuth: unable to store the server data file (%d)", error);
    }
}

}  // namespace

// Takes one piece of the file, with its length at offset 4 and its bytes from offset 8. A stored
// file and an ended transfer both set the state to 0 and post the event; the latter leaves the
// stored file and its CRC unchanged.
int GcAuthMsgServerData(const void* record, void* param) {
    GcAuthSession* session = AsSession(param);
    const uint8_t* fields = (const uint8_t*)record;
    TArray<uint8_t> file;
    uint32_t crc = 0;
    switch (GcServerDataPiece(&session->m_serverData, fields + 8, ByteLoadU32(fields + 4), &file, &crc)) {
        case GC_SERVER_DATA_MORE:
            return 1;
        case GC_SERVER_DATA_STORE:
            StoreServerData(file);
            s_serverDataCrc = crc;
            break;
        case GC_SERVER_DATA_ENDED:
            break;
    }
    s_serverDataState = 0;
    GcPostUi(GC_UI_MSG_SERVER_DATA, nullptr, 0);
    return 1;
}

namespace {

void DestroySession(GcAuthSession* session) {
    // Runs first, while the flags and the id can still be read, and covers a session destroyed
    // without a close event. No login change is posted from here.
    SessionLost(session, false);
    if (session->m_conn)
        MsgConnDestroy(session->m_conn, false, 0);
    // The session was built by placement new in MEMALLOC memory, so the destructor is called by
    // hand before the memory is freed.
    session->~GcAuthSession();
    MemFree(session);
}

}  // namespace

// ------------------------------------------------------------ records

bool GcMachineGuidParse(const void* data, uint32_t bytes, uint32_t nameHash, uint8_t guid[GC_MACHINE_ID_BYTES],
                        uint32_t* count) {
    // Accepts a stored id when it was made under the same computer name, or when its count is
    // above 2. Each rejected record makes the caller write one with a higher count, so an id is
    // replaced after a rename at most while the count is 1 or 2.
    ASSERT(guid);
    ASSERT(count);
    *count = 0;
    if (!data || bytes != GC_MACHINE_RECORD_BYTES)
        return false;
    ByteReader reader(data, bytes);
    uint8_t stored[GC_MACHINE_ID_BYTES];
    reader.Bytes(stored, sizeof(stored));
    const uint32_t storedCount = reader.U32();
    const uint32_t storedHash = reader.U32();
    if (!reader.AtEnd())
        return false;
    *count = storedCount;
    // The count has been handed out already. With another name's hash, a record of count 2 is
    // rejected and the caller writes count 3; that record is then accepted under whatever name the
    // computer has.
    if (storedHash != nameHash && storedCount <= 2)
        return false;
    memcpy(guid, stored, sizeof(stored));
    return true;
}

// Writes the layout that GcMachineGuidParse reads: the id, the count, the name hash. The assertion
// ties the record size to these 16 + 4 + 4 bytes.
void GcMachineGuidFormat(const uint8_t guid[GC_MACHINE_ID_BYTES], uint32_t count, uint32_t nameHash,
                         uint8_t record[GC_MACHINE_RECORD_BYTES]) {
    ByteWriter writer(record, GC_MACHINE_RECORD_BYTES);
    writer.Bytes(guid, GC_MACHINE_ID_BYTES);
    writer.U32(count);
    writer.U32(nameHash);
    ASSERT(writer.Ok() && writer.Offset() == GC_MACHINE_RECORD_BYTES);
}

// Collects pieces until an empty one ends the file, then checks, decompresses and verifies it.
// GC_SERVER_DATA_STORE is the one result that sets the CRC and delivers the file; on the others
// the caller keeps what it has.
GcServerDataResult GcServerDataPiece(GcServerData* data, const uint8_t* piece, uint32_t bytes, TArray<uint8_t>* file,
                                     uint32_t* crc) {
    ASSERT(data);
    ASSERT(piece || !bytes);
    ASSERT(file);
    ASSERT(crc);
    constexpr uint32_t CAP = GC_SERVER_DATA_HEADER_BYTES + GC_SERVER_DATA_MAX_BYTES;
    if (bytes) {
        // After an overflow the remaining pieces are swallowed until the empty one clears the
        // mark, so the next file starts at its own header.
        if (data->dropped)
            return GC_SERVER_DATA_MORE;
        // The buffer never grows past CAP, so the subtraction cannot wrap, whereas adding a large
        // length to the count could.
        if (bytes > CAP - data->buffer.Count()) {
            LogMsg(LOG_ERROR, "GcAuth: server data file beyond %u bytes dropped", CAP);
            data->dropped = true;
            data->buffer.Destroy();
            return GC_SERVER_DATA_MORE;
        }
        data->buffer.Append(piece, bytes);
        return GC_SERVER_DATA_MORE;
    }
    // The empty piece ends the file; the buffer starts over whatever it held.
    TArray<uint8_t> held(std::move(data->buffer));
    // The old content now belongs to a local, so each return below frees it and leaves the buffer
    // ready for another file.
    data->buffer = TArray<uint8_t>(256);
    const bool dropped = data->dropped;
    data->dropped = false;
    const uint32_t count = held.Count();
    if (dropped || !count)
        return GC_SERVER_DATA_ENDED;
    if (count < GC_SERVER_DATA_HEADER_BYTES) {
        LogMsg(LOG_ERROR, "GcAuth: server data file of %u bytes dropped", count);
        return GC_SERVER_DATA_ENDED;
    }
    // The header is two words, the decompressed size and the CRC of the decompressed bytes; the
    // compressed data follows.
    const uint32_t size = ByteLoadU32(held.Ptr());
    const uint32_t expected = ByteLoadU32(held.Ptr() + 4);
    const uint32_t rest = count - GC_SERVER_DATA_HEADER_BYTES;
    // Checked before SetCount, because the size comes from the message and decides how much memory
    // is taken.
    if (size > GC_SERVER_DATA_MAX_BYTES) {
        LogMsg(LOG_ERROR, "GcAuth: server data file of %u bytes dropped", size);
        return GC_SERVER_DATA_ENDED;
    }
    // Compressed data may be as long as the declared size but not longer: for a size of 1000, 1000
    // bytes go on to CmpDecompress and 1001 are dropped.
    if (rest > size) {
        LogMsg(LOG_ERROR, "GcAuth: server data file of %u bytes holds %u bytes: dropped", size, rest);
        return GC_SERVER_DATA_ENDED;
    }
    file->SetCount(size);
    if (!CmpDecompress(file->Ptr(), size, held.Ptr() + GC_SERVER_DATA_HEADER_BYTES, rest, nullptr, 0)) {
        LogMsg(LOG_ERROR, "GcAuth: server data file does not decompress: dropped");
        file->SetCount(0);
        return GC_SERVER_DATA_ENDED;
    }
    // Taken over the decompressed bytes with the same start value as the hello's CRC of the stored
    // file, so the two can be compared.
    const uint32_t actual = Crc32(0, file->Ptr(), size);
    if (actual != expected) {
        LogMsg(LOG_ERROR, "GcAuth: server data file CRC %08x, expected %08x: dropped", actual, expected);
        file->SetCount(0);
        return GC_SERVER_DATA_ENDED;
    }
    *crc = actual;
    return GC_SERVER_DATA_STORE;
}

// ------------------------------------------------------------ procedure

void GcAuthRegister() {
    const MsgSendRow* send = nullptr;
    const MsgRecvRow* recv = nullptr;
    uint32_t sendCount = 0;
    uint32_t recvCount = 0;
    GcAuthMsgGetRows(&send, &sendCount, &recv, &recvCount);
    MsgChannelRegister(MSG_CHANNEL_AUTH, MSG_SIDE_CLIENT, send, sendCount, recv, recvCount);
    int error = 0;
    // Kept open until the first hello or the first stored file. If it cannot be opened, the hello
    // sends s_serverDataCrc as it stands.
    s_serverDataFile = FileOpenId(GC_FILE_SERVER_DATA, FILE_OPEN_READ, &error);
}

void GcAuthUnregister() {
    MsgChannelUnregister(MSG_CHANNEL_AUTH, MSG_SIDE_CLIENT);
    CloseServerDataFile();
}

// Returns the state to its start-up values and requires that the sessions have been destroyed. The
// language and the open server data file are not touched.
void GcAuthReset() {
    ASSERT(s_sessions.IsEmpty());
    s_current = nullptr;
    s_pendingHandshakes = 0;
    s_motd = 0;
    s_motdState = -1;
    s_serverDataState = -1;
    s_serverDataCrc = 0;
    s_machineGuidDone = false;
    MemZero(s_machineGuid, sizeof(s_machineGuid));
}

// Follows one auth socket from connection to destruction. The value slot is empty until a
// connection is accepted and then holds the session for the later events.
int GcAuthConnProc(uint32_t code, IoSocket* socket, uint32_t bytes, const void* data, void** value) {
    GcAuthSession* session = AsSession(*value);
    switch (code) {
        case GC_CODE_CONNECT_FAILED: {
            // The next attempt picks an address at random.
            const NetAddress none{};
            GcAuthAddressSave(&none);
            return 0;
        }
        case GC_CODE_CONNECTED: {
            // One current session is enough. Connections may still overlap while they are pending,
            // since s_current is set later, by the hello.
            if (s_current)
                return 0;
            ASSERT(bytes == sizeof(GcConnectRecord));
            GcConnectRecord record;
            memcpy(&record, data, sizeof(record));
            uint32_t paramBytes;
            const void* params = MsgDhServerParams(&paramBytes);
            // Made before the session, so a failure leaves nothing to undo and a session always
            // starts with a connection.
            MsgConn* conn = MsgConnCreate(socket, MSG_CHANNEL_AUTH, GcAuthHandshakeDone, paramBytes, params,
                                          sizeof(record.random), record.random);
            if (!conn)
                return 0;
            session = new (MEMALLOC(sizeof(GcAuthSession), 0)) GcAuthSession;
            session->m_connId = record.connId;
            session->m_socket = socket;
            session->m_conn = conn;
            session->m_flags = FLAG_HANDSHAKE_PENDING;
            s_sessions.LinkTail(session);
            ++s_pendingHandshakes;
            *value = session;
            // Remembered for GcAuthRestart, which loads the address for its next attempt.
            GcAuthAddressSave(&record.address);
            return 1;
        }
        // A close ends the session's role but frees nothing; the memory waits for the destroy
        // event.
        case GC_CODE_CLOSED:
            if (session)
                SessionLost(session, true);
            return 0;
        case GC_CODE_DESTROY:
            if (session)
                DestroySession(session);
            *value = nullptr;
            return 0;
        case GC_CODE_DATA:
            if (!session)
                return 0;
            // The session goes along as the parameter that the message handlers receive. A failed
            // receive is treated like a lost connection.
            if (!MsgConnReceive(session->m_conn, data, bytes, session)) {
                SessionLost(session, true);
                return 0;
            }
            return 1;
        default:
            ASSERT_SWITCH(code);
    }
}

// ------------------------------------------------------------ interfaces

int32_t GcAuthGetStatus(uint32_t* id) {
    if (s_current) {
        if (id)
            *id = s_current->m_connId;
        return 0;
    }
    if (s_pendingHandshakes)
        return -1;
    // With neither a current nor a pending session there must be an error: a 0 here would tell
    // callers that a session exists.
    const int32_t error = GcConnGetAuthError();
    ASSERTMSG(error, "error");
    return error;
}

bool GcAuthIsLoggedIn() {
    return s_current && (s_current->m_flags & FLAG_LOGGED_IN);
}

// Posts nothing, and since the flag is gone, a later loss of this session posts no login change
// either.
void GcAuthClearLoggedIn() {
    if (s_current)
        s_current->m_flags &= ~FLAG_LOGGED_IN;
}

uint32_t GcAuthGetChallenge() {
    return s_current ? s_current->m_challenge : 0;
}

// Without a current session the message is dropped, not kept for later.
void GcAuthSendMsg(const MsgArg* args, uint32_t count) {
    if (s_current)
        Send(s_current, args, count);
}

void GcSendStatus(uint32_t status) {
    const MsgArg args[] = {AUTH_CLI_STATUS, status};
    if (GcAuthGetStatus(nullptr) == 0)
        GcAuthSendMsg(args, 2);
}

void GcSendLongText(const char16_t* text) {
    // The message's row allows 256 units. The string is held in a local because the argument is a
    // pointer into it and must stay valid during the send.
    const std::u16string field = GcFieldText(text, 256);
    const MsgArg args[] = {AUTH_CLI_LONG_TEXT, (MsgArg)field.c_str()};
    if (GcAuthGetStatus(nullptr) == 0)
        GcAuthSendMsg(args, 2);
}

void GcSendByte(uint8_t value) {
    const MsgArg args[] = {AUTH_CLI_BYTE, value};
    if (GcAuthGetStatus(nullptr) == 0)
        GcAuthSendMsg(args, 2);
}

int32_t GcGuildNotify() {
    return GcAuthGetStatus(nullptr);
}

// The login reply alone does not make this true; the account must have a current character as
// well.
bool GcIsLoggedIn() {
    return GcAccountHasCurrentCharacter() && GcAuthIsLoggedIn();
}

void GcAuthRestart(uint32_t generation) {
    if (GcConnAuthStart(generation, GcAuthAddressLoad()) && s_current) {
        // The session lives on until its socket closes.
        EvtKillTimer(GcAuthKeepAlive, s_current->m_connId);
        // Clearing it lets GcAuthConnProc accept the new connection. The old session keeps its
        // logged-in flag, so its close still reports the login state.
        s_current = nullptr;
    }
}

void GcAuthSendLogout(uint32_t value) {
    if (!s_current)
        return;
    const MsgArg args[] = {AUTH_CLI_LOGOUT, value};
    Send(s_current, args, 2);
}

void GcSetLanguage(LanguageId language) {
    // Values past the last language and repeats of the present one are ignored, so setting the
    // same language again sends nothing.
    if (language > LANGUAGE_RUSSIAN || language == s_language)
        return;
    s_language = language;
    if (s_current) {
        const MsgArg args[] = {AUTH_CLI_LANGUAGE, language};
        Send(s_current, args, 2);
    }
}

LanguageId GcGetLanguage() {
    return s_language;
}

// There are two ways to have no value: the session's own status is not 0, or no hello has stored
// one yet. Both give 0xFFFFFFFF together with the nonzero state.
int32_t GcGetMotd(uint32_t* value) {
    ASSERT(value);
    const int32_t status = GcAuthGetStatus(nullptr);
    if (status) {
        *value = 0xFFFFFFFF;
        return status;
    }
    *value = s_motdState ? 0xFFFFFFFF : s_motd;
    return s_motdState;
}

int32_t GcGetAuthTerritory(int32_t* territory) {
    ASSERT(territory);
    uint32_t value = 0;
    const int32_t status = GcGetMotd(&value);
    *territory = status ? -1 : (int32_t)value;
    return status;
}

int32_t GcGetServerDataState() {
    return s_serverDataState;
}

// The first call may read or write the local archive; later calls copy the kept id.
void GcGetMachineGuid(uint8_t guid[GC_MACHINE_ID_BYTES]) {
    ASSERTMSG(guid, "guid");
    ComputeMachineGuid();
    memcpy(guid, s_machineGuid, GC_MACHINE_ID_BYTES);
}
