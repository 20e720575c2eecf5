// The game procedure: the game server's message connection on channel 0
// with its own few messages (connect result, error, frame rate, round-trip
// time, notices, leaving).
#include <cstring>
#include <iterator>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "engine/agent/agent.h"
#include "engine/gr/grperf.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gctransint.h"
#include "net/msg/msgchannel.h"

namespace {

// Runs the client's end of one game server connection and keeps its state in statics shared by the
// methods below. GcGameConnect records the request serial and starts the connection;
// GcGameConnProc then receives the socket's events and creates the message connection. Incoming
// bytes pass through GcGameReceive, which notes the connection being read, so that the handshake
// callback and the message handlers know where they are. GcGameDisconnect says goodbye and arms a
// timer, and the destroy event clears the state for the next connect.
constexpr float CLOSE_SECONDS = 4.0f;
// A longer round trip is not stored; 5000 itself still is.
constexpr uint32_t PING_MAX_MS = 5000;
// Reported when no frame was counted in the last second; 40 ms matches 25 frames a second.
constexpr uint32_t DEFAULT_FRAME_MS = 40;

// Client to server.
enum : uint32_t {
    GAME_CLI_LEAVE = 8,
    GAME_CLI_FRAME_MS = 9,
};

// Server to client.
enum : uint32_t {
    GAME_SRV_RESULT = 10,
    GAME_SRV_ERROR = 11,
    GAME_SRV_FRAME_RATE = 12,
    GAME_SRV_PING = 13,
    GAME_SRV_NOTICE = 14,
};

const uint32_t s_cliLeave[] = {GAME_CLI_LEAVE};
const uint32_t s_cliFrameMs[] = {GAME_CLI_FRAME_MS, MSG_DWORD};
const MsgSendRow s_sendRows[] = {{s_cliLeave, std::size(s_cliLeave)}, {s_cliFrameMs, std::size(s_cliFrameMs)}};

// The first entry is the message id, the rest its fields in order. The handlers read them at fixed
// byte offsets from 4 on, so a changed row needs its handler changed too.
const uint32_t s_srvResult[] = {GAME_SRV_RESULT, MSG_DWORD, MSG_DWORD};
const uint32_t s_srvError[] = {GAME_SRV_ERROR, MSG_DWORD};
const uint32_t s_srvFrameRate[] = {GAME_SRV_FRAME_RATE};
const uint32_t s_srvPing[] = {GAME_SRV_PING, MSG_DWORD};
const uint32_t s_srvNotice[] = {GAME_SRV_NOTICE, MSG_DWORD, MSG_DWORD, MSG_STRING(256), MSG_STRING(256)};

// The game connection's state. A connection's own message connection is its
// entry's value; the state below belongs to the latest one that connected.
MsgConn* s_conn;
uint32_t s_connId;
uint32_t s_transId;  // the connect request in flight
uint32_t s_error;
bool s_handshakeDone;
bool s_leavePending;
bool s_closeTimer;
MsgConn* s_receiving;  // the connection whose bytes are being unpacked
// Newest first; 0 marks a slot without a sample.
uint32_t s_ping[GC_PING_SAMPLES];
float s_serverPerfValue;
uint32_t s_serverPerfCount;

// Keeps the first error until GcGameConnect or GcGameReset clears it, so the cause is not
// overwritten by the errors that follow from it.
void SetError(uint32_t error) {
    if (!s_error)
        s_error = error;
}

void GcGameCloseTimer(const EventInfo*, const void*) {
    // Cleared before the close, so a destroy event that follows does not try to kill a timer that
    // has already fired.
    s_closeTimer = false;
    GcConnClose(GC_PROTOCOL_GAME);
}

// Finishes the connect request with the handshake's code. Answers 0 when no request waits, the
// code is an error or a newer connection has taken over; just the latest connection gets the send
// queue and becomes the agents' connection.
int GcGameHandshakeDone(void*, uint32_t code) {
    MsgConn* conn = s_receiving;
    const bool waiting = s_transId && GcTransComplete(s_transId, code);
    if (!waiting || code || !conn || conn != s_conn)
        return 0;
    MsgConnSetNagle(conn, false);
    MsgConnSetQueue(conn, GcGetSendQueue());
    s_handshakeDone = true;
    // From here on the server is owed a leave message; GcGameDisconnect sends it once.
    s_leavePending = true;
    AgentSetConnection(conn);
    return 1;
}

int GcGameMsgResult(const void* record, void*) {
    const uint8_t* fields = (const uint8_t*)record;
    GcTransComplete(ByteLoadU32(fields + 4), ByteLoadU32(fields + 8));
    return 1;
}

int GcGameMsgError(const void* record, void*) {
    SetError(ByteLoadU32((const uint8_t*)record + 4));
    return 1;
}

int GcGameMsgFrameRate(const void*, void*) {
    const uint32_t frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND);
    // Answers with whole milliseconds per frame, rounded down: 60 frames give 16. The test for 0
    // also avoids a division by zero.
    const MsgArg args[] = {GAME_CLI_FRAME_MS, frames ? 1000 / frames : DEFAULT_FRAME_MS};
    MsgConnSendArgs(s_receiving, args, 2);
    return 1;
}

int GcPingRecord(const void* record, void*) {
    const uint32_t ms = ByteLoadU32((const uint8_t*)record + 4);
    if (ms <= PING_MAX_MS) {
        // Shifts the samples by one, dropping the oldest, to free slot 0. The interface is told
        // below even when the sample was too long to store.
        memmove(s_ping + 1, s_ping, sizeof(s_ping) - sizeof(s_ping[0]));
        s_ping[0] = ms;
    }
    GcPostUi(GC_UI_MSG_PING, nullptr, 0);
    return 1;
}

int GcGameMsgNotice(const void* record, void*) {
    GcPostNotice((const uint8_t*)record + 4);
    return 1;
}

const MsgRecvRow s_recvRows[] = {
    {s_srvResult, std::size(s_srvResult), GcGameMsgResult},
    {s_srvError, std::size(s_srvError), GcGameMsgError},
    {s_srvFrameRate, std::size(s_srvFrameRate), GcGameMsgFrameRate},
    {s_srvPing, std::size(s_srvPing), GcPingRecord},
    {s_srvNotice, std::size(s_srvNotice), GcGameMsgNotice},
};

}  // namespace

void GcGameRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, s_sendRows, std::size(s_sendRows), s_recvRows,
                       std::size(s_recvRows));
    GcAgentRegister();
}

void GcGameUnregister() {
    MsgChannelUnregister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT);
}

void GcGameReset() {
    // Call it after the connection's destroy event. That event also kills the close timer, so
    // clearing the flag here leaves no timer running.
    ASSERT(!s_conn);
    s_connId = 0;
    s_transId = 0;
    s_error = 0;
    s_handshakeDone = s_leavePending = s_closeTimer = false;
    memset(s_ping, 0, sizeof(s_ping));
    s_serverPerfValue = 0;
    s_serverPerfCount = 0;
}

int GcGameConnProc(uint32_t code, IoSocket* socket, uint32_t bytes, const void* data, void** value) {
    MsgConn* own = static_cast<MsgConn*>(*value);
    switch (code) {
        case GC_CODE_CONNECT_FAILED:
            SetError(GC_ERROR_GAME_CONNECT);
            s_transId = 0;
            return 0;
        case GC_CODE_CONNECTED: {
            ASSERT(bytes == sizeof(GcConnectRecord));
            GcConnectRecord record;
            memcpy(&record, data, sizeof(record));
            s_connId = record.connId;
            // An error set while the socket was still connecting, such as GC_ERROR_LEFT, means the
            // connection is no longer wanted; 0 gives up the socket.
            if (s_error)
                return 0;
            uint32_t paramBytes;
            const void* params = MsgDhServerParams(&paramBytes);
            MsgConn* conn = MsgConnCreate(socket, MSG_CHANNEL_GAME, GcGameHandshakeDone, paramBytes, params,
                                          sizeof(record.random), record.random);
            if (!conn)
                return 0;
            *value = conn;
            s_conn = conn;
            return 1;
        }
        case GC_CODE_CLOSED:
            if (own == s_conn) {
                // After GcGameDisconnect the earlier GC_ERROR_LEFT stays, and the interface is
                // sent that instead of a lost connection.
                SetError(GC_ERROR_CONNECTION_LOST);
                if (s_handshakeDone) {
                    const uint32_t error = s_error;
                    GcPostUi(GC_UI_MSG_GAME_LOST, &error, sizeof(error));
                }
            }
            return 0;
        case GC_CODE_DESTROY: {
            if (own)
                MsgConnDestroy(own, false, 0);
            *value = nullptr;
            // An older connection that is still going leaves the latest alone.
            if (own != s_conn)
                return 0;
            s_conn = nullptr;
            s_connId = 0;
            s_transId = 0;
            s_handshakeDone = s_leavePending = false;
            // A timer left running would later close whatever game connection is open by then.
            if (s_closeTimer) {
                EvtKillTimer(GcGameCloseTimer, 0);
                s_closeTimer = false;
            }
            AgentSetConnection(nullptr);
            return 0;
        }
        case GC_CODE_DATA:
            return own ? GcGameReceive(own, data, bytes) : 0;
        default:
            ASSERT_SWITCH(code);
    }
}

int GcGameReceive(MsgConn* conn, const void* data, uint32_t bytes) {
    // The handlers get an 8-byte zeroed parameter; the connection they answer
    // on is the one being received.
    uint8_t param[8] = {};
    // Saved and put back, so a receive nested in a handler leaves the outer one its own
    // connection.
    MsgConn* outer = s_receiving;
    s_receiving = conn;
    const int result = MsgConnReceive(conn, data, bytes, param);
    s_receiving = outer;
    return result;
}

MsgConn* GcGetGameConnection() {
    return s_conn;
}

void GcGameConnect(uint32_t serial, const NetAddress* address, uint32_t bytes, const void* header) {
    ASSERTMSG(!s_transId, "!s_transId");
    s_transId = serial;
    // Must be cleared before the start, as the connected event refuses the socket while an error
    // is set.
    s_error = 0;
    GcConnGameStart(GC_PROTOCOL_GAME, address, header, bytes);
}

void GcGameClearPing() {
    memset(s_ping, 0, sizeof(s_ping));
}

// Stays true after the handshake: the serial is cleared by a failed connect, the destroy event or
// a reset.
bool GcGameIsConnecting() {
    return s_transId != 0;
}

uint32_t GcGameGetError() {
    return s_error;
}

void GcGameDisconnect() {
    // Set before anything is closed, so it wins over the connection-lost error that the close
    // would record.
    SetError(GC_ERROR_LEFT);
    if (s_leavePending && s_conn) {
        s_leavePending = false;
        const MsgArg args[] = {GAME_CLI_LEAVE};
        MsgConnSendArgs(s_conn, args, 1);
        MsgConnFlush(s_conn);
    }
    if (!s_conn) {
        GcConnClose(GC_PROTOCOL_GAME);
    } else if (!s_closeTimer) {
        // The socket stays open for CLOSE_SECONDS after the leave message is flushed. A repeated
        // call does not restart the wait.
        s_closeTimer = true;
        EvtSetTimer(CLOSE_SECONDS, GcGameCloseTimer, 0);
    }
}

void GcGetPing(uint32_t* latest, uint32_t* average) {
    ASSERT(latest);
    ASSERT(average);
    *latest = s_ping[0];
    uint32_t sum = 0;
    uint32_t n = 0;
    // Stops at the first empty slot: 30, 50, 0 gives 80 / 2 = 40. Without samples both results are
    // 0.
    while (n < GC_PING_SAMPLES && s_ping[n])
        sum += s_ping[n++];
    *average = n ? sum / n : 0;
}

void GcSetServerPerf(float value, uint32_t count) {
    s_serverPerfValue = value;
    s_serverPerfCount = count;
}

void GcGetServerPerf(float* value, uint32_t* count) {
    ASSERT(value);
    ASSERT(count);
    *value = s_serverPerfValue;
    *count = s_serverPerfCount;
}
