// The comm module's definitions on the game channel, until its client
// lands: each received message is logged and its record kept.
#include <iterator>

#include "comm/fake/commmsgfake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "net/msg/msgchannel.h"

namespace {

const uint32_t s98[] = {98, 0x10, 0x8a17};
const MsgSendRow s_sendRows[] = {{s98, std::size(s98)}};
const uint32_t r261[] = {261, 0x404};

constexpr size_t RECORDS_KEPT = 64;
std::vector<CommFakeRecord> s_records;
std::map<uint32_t, uint32_t> s_recordBytes;

int OnHeld(const void* record, void*) {
    const uint32_t id = ByteLoadU32(record);
    LogMsg(LOG_NOTE, "Comm message %u held", id);
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    // The latest ones only: a long session sends many.
    if (s_records.size() >= RECORDS_KEPT)
        s_records.erase(s_records.begin());
    s_records.push_back({id, std::vector<uint8_t>(bytes, bytes + s_recordBytes[id])});
    return 1;
}

const MsgRecvRow s_recvRows[] = {{r261, std::size(r261), OnHeld}};

}  // namespace

void CommCliRegisterMessages() {
    const uint32_t recvMax = MsgChannelMaxFieldBytes(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, true);
    for (const MsgRecvRow& row : s_recvRows)
        s_recordBytes[row.codes[0]] = MsgDefGetRecordBytes(row.codes, row.count, recvMax);
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, s_sendRows, (uint32_t)std::size(s_sendRows), s_recvRows,
                       (uint32_t)std::size(s_recvRows));
}

const std::vector<CommFakeRecord>& CommFakeRecords() {
    return s_records;
}

void CommFakeRecordsClear() {
    s_records.clear();
}
