// The cinematic messages of the game channel: each record as the channel
// unpacked it (the id, then one 32-bit slot per number, texts and bytes in
// full), handed to the client.
#include <iterator>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "cinematic/cinecli.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"

namespace {

constexpr uint32_t NAME_UNITS = 80;

const uint32_t s97[] = {CINE_MSG_SKIP};
// The skip request is the only record the client sends here, and it consists of the id alone.
const MsgSendRow s_sendRows[] = {{s97, (uint32_t)std::size(s97)}};

const uint32_t r253[] = {253};
const uint32_t r254[] = {254, MSG_INT(1), MSG_INT(1)};
const uint32_t r255[] = {255, MSG_INT(1)};
const uint32_t r256[] = {256, MSG_INT(1)};
// Unpacked, the id is at byte 0, the key at 4, the agent id at 8 and the text at 12, which is
// where On257 reads it.
const uint32_t r257[] = {257, MSG_INT(4), MSG_INT(2), MSG_STRING(NAME_UNITS)};
const uint32_t r258[] = {258};
const uint32_t r259[] = {259, MSG_COUNT(CINE_SCRIPT_BLOCK_BYTES, 0), MSG_ARRAY};
const uint32_t r260[] = {260};

// Slot 0 is the message id, so the first field is slot 1, at byte 4.
uint32_t Word(const void* record, uint32_t slot) {
    return ByteLoadU32((const uint8_t*)record + 4 * slot);
}

int On253(const void*, void*) {
    CineCliOnStop();
    return 1;
}
int On254(const void* record, void*) {
    CineCliOnSkipCount(Word(record, 1), Word(record, 2));
    return 1;
}
int On255(const void* record, void*) {
    CineCliOnStep(Word(record, 1));
    return 1;
}
int On256(const void* record, void*) {
    CineCliOnBeginEmpty(Word(record, 1));
    return 1;
}
int On257(const void* record, void*) {
    // The channel ends the text within its field; copied to be sure of it.
    const uint8_t* text = (const uint8_t*)record + 12;
    // May live on the stack: CineScriptBindToken copies the text into the script's pool. The loop
    // reads the full 160 bytes of the field, wherever the text ends.
    char16_t name[NAME_UNITS];
    for (uint32_t i = 0; i < NAME_UNITS; ++i)
        name[i] = (char16_t)ByteLoadU16(text + 2 * i);
    name[NAME_UNITS - 1] = 0;
    CineCliOnToken(Word(record, 1), Word(record, 2), name);
    return 1;
}
int On258(const void*, void*) {
    CineCliOnBegin();
    return 1;
}
int On259(const void* record, void*) {
    // The count takes slot 1, so the bytes themselves begin at 8.
    const uint32_t count = Word(record, 1);
    // Checked before the bytes are passed on, since the record has room for one block at most. A
    // dropped block does not close the transfer; only a count of 0 does.
    if (count > CINE_SCRIPT_BLOCK_BYTES) {
        LogMsg(LOG_ERROR, "Cinematic script block of %u bytes dropped", count);
        return 1;
    }
    CineCliOnScriptData(count, (const uint8_t*)record + 8);
    return 1;
}
int On260(const void*, void*) {
    CineCliOnFinish();
    return 1;
}

// Ties an id to its format r<id> and its handler On<id>, so the three cannot be mismatched in a
// row.
#define RECV(n) {r##n, (uint32_t)std::size(r##n), On##n}
const MsgRecvRow s_recvRows[] = {RECV(253), RECV(254), RECV(255), RECV(256),
                                 RECV(257), RECV(258), RECV(259), RECV(260)};
#undef RECV

}  // namespace

void CineCliRegisterMessages() {
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, s_sendRows, (uint32_t)std::size(s_sendRows), s_recvRows,
                       (uint32_t)std::size(s_recvRows));
}
