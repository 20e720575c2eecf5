// The gadget module's definitions on the game channel, until its client
// lands: each received message is logged and its record kept.
#include <iterator>

#include "gadget/fake/gadgetmsgfake.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "net/msg/msgchannel.h"

namespace {

// In these arrays the first element is the message id, which registration reads as codes[0], and
// the rest describe the fields. They decide both how a message is unpacked and how many bytes
// OnHeld copies.
const uint32_t r262[] = {262, 0x10, 0x404, 0x404, 0x104, 0x2017};
const uint32_t r263[] = {263, 0x10};
const uint32_t r264[] = {264, 0x404, 0x7a17};
const uint32_t r265[] = {265, 0x104, 0x7a17, 0x404, 0x204};
const uint32_t r266[] = {266, 0x7a17};
const uint32_t r267[] = {267, 0x404};
const uint32_t r268[] = {268, 0x404};
const uint32_t r269[] = {269, 0x204, 0x104, 0x404};
const uint32_t r270[] = {270, 0x204, 0x104};
const uint32_t r271[] = {271, 0x204, 0x404};
const uint32_t r272[] = {272, 0x204, 0x404, 0x404};
const uint32_t r273[] = {273, 0x404, 0x104};
const uint32_t r274[] = {274, 0x404, 0x2017};
const uint32_t r275[] = {275, 0x404, 0x404};
const uint32_t r276[] = {276, 0x404, 0x404};

constexpr size_t RECORDS_KEPT = 64;
std::vector<GadgetFakeRecord> s_records;
// Record size by message id. OnHeld is given no length, so it depends on this map.
std::map<uint32_t, uint32_t> s_recordBytes;

// Shared by all the rows: the id at the start of the record tells which message came. At 64
// records the oldest is dropped before the new one is added.
int OnHeld(const void* record, void*) {
    const uint32_t id = ByteLoadU32(record);
    LogMsg(LOG_NOTE, "Gadget message %u held", id);
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    // The latest ones only: a long session sends many.
    if (s_records.size() >= RECORDS_KEPT)
        s_records.erase(s_records.begin());
    s_records.push_back({id, std::vector<uint8_t>(bytes, bytes + s_recordBytes[id])});
    return 1;
}

const MsgRecvRow s_recvRows[] = {{r262, std::size(r262), OnHeld}, {r263, std::size(r263), OnHeld}, {r264, std::size(r264), OnHeld}, {r265, std::size(r265), OnHeld}, {r266, std::size(r266), OnHeld}, {r267, std::size(r267), OnHeld}, {r268, std::size(r268), OnHeld}, {r269, std::size(r269), OnHeld}, {r270, std::size(r270), OnHeld}, {r271, std::size(r271), OnHeld}, {r272, std::size(r272), OnHeld}, {r273, std::size(r273), OnHeld}, {r274, std::size(r274), OnHeld}, {r275, std::size(r275), OnHeld}, {r276, std::size(r276), OnHeld}};

}  // namespace

// The sizes are worked out before the rows are registered, so no handler can run without one; a
// missing id would read as size 0 and keep an empty record.
void GadgetCliRegisterMessages() {
    const uint32_t recvMax = MsgChannelMaxFieldBytes(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, true);
    for (const MsgRecvRow& row : s_recvRows)
        s_recordBytes[row.codes[0]] = MsgDefGetRecordBytes(row.codes, row.count, recvMax);
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, nullptr, 0, s_recvRows,
                       (uint32_t)std::size(s_recvRows));
}

// This is the live vector: a later message may move or drop its elements, so copy what must last.
const std::vector<GadgetFakeRecord>& GadgetFakeRecords() {
    return s_records;
}

// The sizes stay, so messages received afterwards are still kept in full.
void GadgetFakeRecordsClear() {
    s_records.clear();
}
