// The guild module's definitions on the game channel, until its client
// lands: each received message is logged and its record kept.
#include <iterator>

#include "guild/fake/guildmsgfake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "net/msg/msgchannel.h"

namespace {

// Element 0 of each row is the message id and the rest are its field codes in order. The rows stay
// separate arrays so that std::size can take each length where the tables below are built.
const uint32_t s177[] = {177, 0x404, 0x1417};
const uint32_t s178[] = {178, 0x404, 0x1417};
const uint32_t s179[] = {179, 0x404, 0x2017, 0x104};
const uint32_t s180[] = {180, 0x404, 0x1005, 0x104};
const uint32_t s181[] = {181, 0x404, 0x1005, 0x104};
const uint32_t s182[] = {182, 0x404, 0x1417};
const uint32_t s183[] = {183, 0x404, 0x204};
const uint32_t s184[] = {184, 0x404, 0x1417};
const uint32_t s185[] = {185, 0x404};
const uint32_t s186[] = {186, 0x404};
const uint32_t s187[] = {187, 0x404, 0x1417};
const uint32_t s188[] = {188, 0x404, 0x10017};
const uint32_t s189[] = {189, 0x404, 0x104, 0x2017};
// The count includes the id, so s177 is passed as 3: one id and two field codes. A code added to a
// row changes its count here by itself, but a new row must also be entered in this table.
const MsgSendRow s_sendRows[] = {{s177, std::size(s177)}, {s178, std::size(s178)}, {s179, std::size(s179)}, {s180, std::size(s180)}, {s181, std::size(s181)}, {s182, std::size(s182)}, {s183, std::size(s183)}, {s184, std::size(s184)}, {s185, std::size(s185)}, {s186, std::size(s186)}, {s187, std::size(s187)}, {s188, std::size(s188)}, {s189, std::size(s189)}};
const uint32_t r277[] = {277, 0x204, 0x1005, 0x104, 0x404};
const uint32_t r278[] = {278, 0x1005};
const uint32_t r279[] = {279, 0x204, 0x1005, 0x104};
const uint32_t r280[] = {280};
const uint32_t r281[] = {281, 0x204, 0x104, 0x104, 0x404, 0x2017, 0x617, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x104};
const uint32_t r282[] = {282, 0x404, 0x104};
const uint32_t r283[] = {283};
const uint32_t r284[] = {284, 0x104};
const uint32_t r285[] = {285, 0x204, 0x404};
const uint32_t r286[] = {286, 0x404, 0x4017};
const uint32_t r287[] = {287, 0x204, 0x1005, 0x2017, 0x617, 0x104, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x104, 0x104, 0x404, 0x104};
const uint32_t r288[] = {288, 0x204, 0x1005, 0x2017, 0x617, 0x104, 0x104, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x104, 0x104, 0x404, 0x404, 0x404, 0x404, 0x104};
const uint32_t r289[] = {289, 0x204, 0x104, 0x404};
const uint32_t r290[] = {290, 0x1005, 0x2017, 0x617, 0x1417, 0x404, 0x404, 0x104};
const uint32_t r291[] = {291, 0x1005, 0x104};
const uint32_t r292[] = {292, 0x204, 0x404};
const uint32_t r293[] = {293, 0x204, 0x104};
const uint32_t r294[] = {294, 0x1417, 0x1417, 0x1417, 0x4017, 0x404, 0x404, 0x404, 0x404, 0x104};
const uint32_t r295[] = {295, 0x1417};
const uint32_t r296[] = {296, 0x1417};
const uint32_t r297[] = {297, 0x1417};
const uint32_t r298[] = {298, 0x404, 0x4017};
const uint32_t r299[] = {299, 0x404, 0x404};
const uint32_t r300[] = {300, 0x104};
const uint32_t r301[] = {301, 0x204};
const uint32_t r302[] = {302, 0x10017, 0x1417};
const uint32_t r303[] = {303, 0x204, 0x404};
const uint32_t r304[] = {304};
const uint32_t r305[] = {305, 0x404, 0x104};
const uint32_t r306[] = {306, 0x404};
const uint32_t r307[] = {307};

constexpr size_t RECORDS_KEPT = 64;
// Oldest first. OnHeld keeps the size at or below RECORDS_KEPT by dropping the front entry before
// it appends.
std::vector<GuildFakeRecord> s_records;
// Bytes of an unpacked record by message id, filled by GuildCliRegisterMessages. OnHeld has no
// length argument, so this map is its sole source for how much to copy.
std::map<uint32_t, uint32_t> s_recordBytes;

// One handler serves the whole receive table. It tells the messages apart by the id in the
// record's first four bytes, which is also the key to the record's length.
int OnHeld(const void* record, void*) {
    const uint32_t id = ByteLoadU32(record);
    LogMsg(LOG_NOTE, "Guild message %u held", id);
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    // The latest ones only: a long session sends many.
    if (s_records.size() >= RECORDS_KEPT)
        s_records.erase(s_records.begin());
    // Copies the bytes, so the kept record does not depend on the channel's buffer after the
    // handler returns. An id without an entry in s_recordBytes would be given length 0 here and
    // kept with no bytes.
    s_records.push_back({id, std::vector<uint8_t>(bytes, bytes + s_recordBytes[id])});
    return 1;
}

// Pairs each receive row with its handler. GuildCliRegisterMessages walks this same table for the
// record sizes, so a row added here gets its size without a second list.
const MsgRecvRow s_recvRows[] = {{r277, std::size(r277), OnHeld}, {r278, std::size(r278), OnHeld}, {r279, std::size(r279), OnHeld}, {r280, std::size(r280), OnHeld}, {r281, std::size(r281), OnHeld}, {r282, std::size(r282), OnHeld}, {r283, std::size(r283), OnHeld}, {r284, std::size(r284), OnHeld}, {r285, std::size(r285), OnHeld}, {r286, std::size(r286), OnHeld}, {r287, std::size(r287), OnHeld}, {r288, std::size(r288), OnHeld}, {r289, std::size(r289), OnHeld}, {r290, std::size(r290), OnHeld}, {r291, std::size(r291), OnHeld}, {r292, std::size(r292), OnHeld}, {r293, std::size(r293), OnHeld}, {r294, std::size(r294), OnHeld}, {r295, std::size(r295), OnHeld}, {r296, std::size(r296), OnHeld}, {r297, std::size(r297), OnHeld}, {r298, std::size(r298), OnHeld}, {r299, std::size(r299), OnHeld}, {r300, std::size(r300), OnHeld}, {r301, std::size(r301), OnHeld}, {r302, std::size(r302), OnHeld}, {r303, std::size(r303), OnHeld}, {r304, std::size(r304), OnHeld}, {r305, std::size(r305), OnHeld}, {r306, std::size(r306), OnHeld}, {r307, std::size(r307), OnHeld}};

}  // namespace

// Works out the record sizes first and registers afterwards, so a length is in place for each id
// before the channel can dispatch to OnHeld.
void GuildCliRegisterMessages() {
    const uint32_t recvMax = MsgChannelMaxFieldBytes(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, true);
    // codes[0] is the message id, the same value that OnHeld reads from the front of the record.
    for (const MsgRecvRow& row : s_recvRows)
        s_recordBytes[row.codes[0]] = MsgDefGetRecordBytes(row.codes, row.count, recvMax);
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, s_sendRows, (uint32_t)std::size(s_sendRows), s_recvRows,
                       (uint32_t)std::size(s_recvRows));
}

// Returns the live vector, not a copy. The next held message may move or drop its elements, so
// references into it should not be kept across a dispatch.
const std::vector<GuildFakeRecord>& GuildFakeRecords() {
    return s_records;
}

// Leaves s_recordBytes alone, so messages that arrive after a clear are still copied at full
// length without registering again.
void GuildFakeRecordsClear() {
    s_records.clear();
}
