// The network layer's internals, shared by its own files and tests.
#pragma once

#include <cstdint>

#include "base/os/oslock.h"
#include "base/rtl/array.h"
#include "base/rtl/random.h"
#include "engine/event/evtapi.h"
#include "net/gamelib/gcapi.h"
#include "net/gamelib/gcconn.h"

// Command-line ids the layer reads.
constexpr unsigned PARAM_FLAG_NOFQDN = 8;
constexpr unsigned PARAM_FLAG_FQDN = 9;

// Archive content of the layer.
constexpr uint32_t GC_FILE_LOCAL = 2;
constexpr uint8_t GC_STREAM_MACHINE_ID = 1;
constexpr uint8_t GC_STREAM_AUTH_ADDRESS = 2;
constexpr uint32_t GC_FILE_SERVER_DATA = 10;

// ------------------------------------------------------------ dispatcher

// Codes of the protocol procedures.
enum GcConnCode : uint32_t {
    GC_CODE_CONNECT_FAILED = 0,
    GC_CODE_CONNECTED = 1,  // bytes and data: the GcConnectRecord
    GC_CODE_CLOSED = 2,
    GC_CODE_DESTROY = 3,
    GC_CODE_DATA = 4,
};
// Answers non-zero to keep the socket. `session` is the entry's own value.
using GcConnProc = int (*)(uint32_t code, IoSocket* socket, uint32_t bytes, const void* data, void** session);

// The handler of posted messages 4 to 9.
void GcConnDispatch(const EventInfo* info, const void* payload);
// Shut-down steps: shut every entry's socket; destroy every entry.
void GcDispatchCloseSockets();
void GcDispatchDestroyEntries();
bool GcDispatchHasEntries();

// ------------------------------------------------------------ connections

// The record that message 5 announced, once: null when it is gone or was
// taken (a message left over from an earlier start).
GcConn* GcConnClaim(uint32_t connId);
IoSocket* GcConnGetSocket(const GcConn* conn);
// Called after every message the socket and lookup threads post (tests wait
// on it instead of polling).
using GcConnPostHook = void (*)();
void GcConnSetPostHook(GcConnPostHook hook);
uint32_t GcConnGetOutstanding();
// The lookup thread's procedure; `generation` is the lookup's generation.
void GcConnDnsProc(void* generation, const char16_t* name, unsigned count, const NetAddress* addresses);
// For tests: the connection lock (held, it keeps a lookup's answer back) and
// the record id counter.
CritSect* GcConnGetLock();
void GcConnSetNextId(uint32_t id);
// The index of the requested address in the list, else a random one.
uint32_t GcConnChooseAddress(const NetAddress* list, uint32_t count, const NetAddress* requested, RandGen* rand);
// The auth host name the lookup asks for.
void GcConnAuthHostName(char16_t* name, uint32_t chars);

// Remembered auth address record: the 24-byte address, u32 seconds since
// 1970 when it was stored.
constexpr uint32_t GC_AUTH_ADDRESS_RECORD_BYTES = 28;
constexpr uint32_t GC_AUTH_ADDRESS_MAX_AGE = 43200;
enum GcAddressRecord : uint32_t {
    GC_ADDRESS_RECORD_IGNORED = 0,  // missing or of another size: nothing changes
    GC_ADDRESS_RECORD_EXPIRED = 1,  // 12 hours old or more, or from the future
    GC_ADDRESS_RECORD_FRESH = 2,
};
GcAddressRecord GcAuthAddressParse(const void* data, uint32_t bytes, uint32_t now, NetAddress* address);
void GcAuthAddressFormat(const NetAddress* address, uint32_t time, uint8_t record[GC_AUTH_ADDRESS_RECORD_BYTES]);
void GcAuthAddressReset();
// The 24-byte wire form of an address, field by field.
class ByteReader;
class ByteWriter;
void GcAddressRead(ByteReader* reader, NetAddress* address);
void GcAddressWrite(ByteWriter* writer, const NetAddress* address);

// ------------------------------------------------------------ layer state

MsgQueue* GcGetSendQueue();
// Posts a result to the user interface's context; false without one.
bool GcPostUi(uint32_t code, const void* data, uint32_t bytes);
// Messages 46 of both channels: u32, u32, two strings of 256 units.
void GcPostNotice(const uint8_t* record);

// ------------------------------------------------------------ authentication

// Machine id record (archive file 2, stream 1): 16-byte id, u32 count of
// regenerations, u32 hash of the computer name.
constexpr uint32_t GC_MACHINE_RECORD_BYTES = 24;
// True when the record's id is to be used; `count` is the stored count of a
// well-formed record, else 0.
bool GcMachineGuidParse(const void* data, uint32_t bytes, uint32_t nameHash, uint8_t guid[GC_MACHINE_ID_BYTES],
                        uint32_t* count);
void GcMachineGuidFormat(const uint8_t guid[GC_MACHINE_ID_BYTES], uint32_t count, uint32_t nameHash,
                         uint8_t record[GC_MACHINE_RECORD_BYTES]);

// The server data file: u32 size, u32 CRC-32, the compressed rest; held
// whole at most this size.
constexpr uint32_t GC_SERVER_DATA_MAX_BYTES = 32768;
constexpr uint32_t GC_SERVER_DATA_HEADER_BYTES = 8;
struct GcServerData {
    TArray<uint8_t> buffer{256};
    bool dropped = false;  // grew too large: the rest is ignored until its end
};
enum GcServerDataResult : uint32_t {
    GC_SERVER_DATA_MORE = 0,   // a piece was taken; the file goes on
    GC_SERVER_DATA_ENDED = 1,  // ended without a file to store (empty or dropped)
    GC_SERVER_DATA_STORE = 2,  // `file` and `crc` hold the content to store
};
GcServerDataResult GcServerDataPiece(GcServerData* data, const uint8_t* piece, uint32_t bytes, TArray<uint8_t>* file,
                                     uint32_t* crc);

void GcAuthRegister();
// The channel's definitions and handlers.
struct MsgSendRow;
struct MsgRecvRow;
void GcAuthMsgGetRows(const MsgSendRow** send, uint32_t* sendCount, const MsgRecvRow** recv, uint32_t* recvCount);
// Handlers of the session's own messages; `param` is the session.
int GcAuthSessionHello(const void* record, void* param);
int GcAuthMsgServerData(const void* record, void* param);
// After auth message 17: the system information once, and logged in.
void GcAuthLoginReply(void* param);
void GcAuthClearLoggedIn();
// The current session's challenge (auth message 1).
uint32_t GcAuthGetChallenge();
void GcAuthUnregister();
void GcAuthReset();
int GcAuthConnProc(uint32_t code, IoSocket* socket, uint32_t bytes, const void* data, void** session);

// ------------------------------------------------------------ game

void GcGameRegister();
// The engine agents' rows on the game channel (with the game's own).
void GcAgentRegister();
void GcGameUnregister();
void GcGameReset();
int GcGameConnProc(uint32_t code, IoSocket* socket, uint32_t bytes, const void* data, void** session);
// Received bytes of a game connection through its message connection.
int GcGameReceive(MsgConn* conn, const void* data, uint32_t bytes);
void GcGameClearPing();
