// Registration of the character rows on the game channel, and the handler
// that logs each server message by name, keeps its record and hands it to
// the character client's handler of its id.
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "char/charmsg.h"
#include "char/charmsgint.h"
#include "net/msg/msgchannel.h"

namespace {

// Builds lookup tables from the message definitions, registers them with the game channel and
// receives the messages. CharMsgReceive copies each record into a buffer kept for its id, logs it
// and passes the copy to CharMsgHandle. EnsureBuilt fills the tables once, before registration or
// a name lookup uses them.
constexpr uint32_t MAX_ID = 256;

// One slot per message id. The buffer is allocated once by BuildTables and reused; `filled` tells
// whether it holds a received record.
struct Kept {
    uint8_t* record;
    uint32_t bytes;  // its full record size
    bool filled;
};

MsgSendRow s_sendRows[CHAR_SEND_DEFS];
MsgRecvRow s_recvRows[CHAR_RECV_DEFS];
// Indexed by id, null where none is defined. Send and receive ids are separate, so the same number
// may appear in both.
const CharMsgDef* s_sendById[MAX_ID];
const CharMsgDef* s_recvById[MAX_ID];
Kept s_kept[MAX_ID];

int CharMsgReceive(const void* record, void*) {
    // The connection only calls this for ids registered below.
    const uint32_t id = ByteLoadU32((const uint8_t*)record);
    ASSERT(id < MAX_ID && s_recvById[id]);
    Kept& kept = s_kept[id];
    memcpy(kept.record, record, kept.bytes);
    // Set before the handlers run, so CharMsgGetLastRecord already returns the current message to
    // them.
    kept.filled = true;
    LogMsg(LOG_NOTE, "Character message %u %s", id, s_recvById[id]->name);
    CharMsgHandle(id, kept.record, kept.bytes);
    return 1;
}

void BuildTables() {
    for (uint32_t i = 0; i < CHAR_SEND_DEFS; ++i) {
        const CharMsgDef& def = g_charSendDefs[i];
        // The first code of a definition is its id; it must fit the table and be unique among the
        // send definitions.
        ASSERT(def.codes[0] < MAX_ID && !s_sendById[def.codes[0]]);
        s_sendById[def.codes[0]] = &def;
        s_sendRows[i] = {def.codes, def.count};
    }
    const uint32_t recvMax = MsgChannelMaxFieldBytes(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, true);
    for (uint32_t i = 0; i < CHAR_RECV_DEFS; ++i) {
        const CharMsgDef& def = g_charRecvDefs[i];
        const uint32_t id = def.codes[0];
        ASSERT(id < MAX_ID && !s_recvById[id]);
        s_recvById[id] = &def;
        s_recvRows[i] = {def.codes, def.count, CharMsgReceive};
        // The buffer size comes from the definition, and CharMsgReceive copies exactly that many
        // bytes.
        s_kept[id].bytes = MsgDefGetRecordBytes(def.codes, def.count, recvMax);
        s_kept[id].record = (uint8_t*)MEMALLOC(s_kept[id].bytes, 0);
    }
}

void EnsureBuilt() {
    // A function-local static is initialized once, so later calls skip BuildTables, whose
    // duplicate asserts would fail on a second run.
    static const bool s_built = (BuildTables(), true);
    (void)s_built;
}

}  // namespace

void CharMsgRegisterAll() {
    EnsureBuilt();
    CharMsgForgetRecords();
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, s_sendRows, CHAR_SEND_DEFS, s_recvRows, CHAR_RECV_DEFS);
}

// Clears only the flags; the buffers stay allocated for the next messages.
void CharMsgForgetRecords() {
    for (Kept& kept : s_kept)
        kept.filled = false;
}

const char* CharMsgGetSendName(uint32_t id) {
    EnsureBuilt();
    return id < MAX_ID && s_sendById[id] ? s_sendById[id]->name : nullptr;
}

const char* CharMsgGetRecvName(uint32_t id) {
    EnsureBuilt();
    return id < MAX_ID && s_recvById[id] ? s_recvById[id]->name : nullptr;
}

// Returns the kept buffer itself, not a copy: the next message with this id overwrites it.
const uint8_t* CharMsgGetLastRecord(uint32_t id, uint32_t* bytes) {
    ASSERT(bytes);
    if (id >= MAX_ID || !s_kept[id].filled) {
        *bytes = 0;
        return nullptr;
    }
    *bytes = s_kept[id].bytes;
    return s_kept[id].record;
}
