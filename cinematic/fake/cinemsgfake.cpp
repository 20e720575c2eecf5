// The cinematic module's definitions on the game channel, until its client
// lands: each received message is logged and its record kept.
#include <iterator>

#include "cinematic/fake/cinemsgfake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "net/msg/msgchannel.h"

namespace {

// Each row starts with its message id, followed by the codes of its fields;
// CineCliRegisterMessages relies on the id being first.
const uint32_t s97[] = {97};
const MsgSendRow s_sendRows[] = {{s97, std::size(s97)}};
const uint32_t r253[] = {253};
const uint32_t r254[] = {254, 0x104, 0x104};
const uint32_t r255[] = {255, 0x104};
const uint32_t r256[] = {256, 0x104};
const uint32_t r257[] = {257, 0x404, 0x204, 0x5017};
const uint32_t r258[] = {258};
const uint32_t r259[] = {259, 0x4000b, 0x6};
const uint32_t r260[] = {260};

constexpr size_t RECORDS_KEPT = 64;
std::vector<CineFakeRecord> s_records;
std::map<uint32_t, uint32_t> s_recordBytes;

// Shared by all received messages: the record's first word tells which one it is.
int OnHeld(const void* record, void*) {
    const uint32_t id = ByteLoadU32(record);
    LogMsg(LOG_NOTE, "Cinematic message %u held", id);
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    // The latest ones only: a long session sends many.
    if (s_records.size() >= RECORDS_KEPT)
        s_records.erase(s_records.begin());
    // Copies the bytes, with the length that CineCliRegisterMessages stored for this id. With 64
    // records kept, the next one pushes out the oldest.
    s_records.push_back({id, std::vector<uint8_t>(bytes, bytes + s_recordBytes[id])});
    return 1;
}

const MsgRecvRow s_recvRows[] = {{r253, std::size(r253), OnHeld}, {r254, std::size(r254), OnHeld}, {r255, std::size(r255), OnHeld}, {r256, std::size(r256), OnHeld}, {r257, std::size(r257), OnHeld}, {r258, std::size(r258), OnHeld}, {r259, std::size(r259), OnHeld}, {r260, std::size(r260), OnHeld}};

}  // namespace

// The record sizes are filled in before the channel learns of the handlers, so OnHeld finds a
// length for each id it can receive.
void CineCliRegisterMessages() {
    const uint32_t recvMax = MsgChannelMaxFieldBytes(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, true);
    for (const MsgRecvRow& row : s_recvRows)
        s_recordBytes[row.codes[0]] = MsgDefGetRecordBytes(row.codes, row.count, recvMax);
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, s_sendRows, (uint32_t)std::size(s_sendRows), s_recvRows,
                       (uint32_t)std::size(s_recvRows));
}

// Returns the live list, oldest first: a later message or a clear changes it under the caller, so
// copy what must last.
const std::vector<CineFakeRecord>& CineFakeRecords() {
    return s_records;
}

void CineFakeRecordsClear() {
    s_records.clear();
}
