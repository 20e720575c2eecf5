// The authentication channel's definitions (key 3) and the handlers of the
// server's messages: each finds the request its serial names, or updates the
// account cache, or posts its notice to the user interface.
#include <iterator>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "net/gamelib/gcaccountint.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gctransint.h"
#include "net/msg/msgchannel.h"

namespace {

constexpr uint32_t U32 = MSG_INT(4);
// The same code as U32. The name marks the number by which a reply finds its request.
constexpr uint32_t SERIAL = MSG_INT(4);
// Narrow integers still fill a whole 32-bit slot in a received record, which is why the handlers
// read U8 and U16 fields with U32().
constexpr uint32_t U8 = MSG_INT(1);
constexpr uint32_t U16 = MSG_INT(2);
// The size is in 16-bit units, so a received STR(20) takes 40 bytes of the record whatever the
// text's length.
constexpr uint32_t STR(uint32_t units) {
    return MSG_STRING(units);
}
constexpr uint32_t BYTES(uint32_t bytes) {
    return MSG_BYTES(bytes);
}
constexpr uint32_t DIGEST = MSG_FIELD_CODE(MSG_FIELD_BYTES_2, 0, 20);
// The count is in 4-byte elements, while a MSG_COUNT with 0 as its second value counts bytes.
constexpr uint32_t DWORDS(uint32_t count) {
    return MSG_COUNT(count, 2);
}

// ------------------------------------------------------------ client to server

const uint32_t c0[] = {0, U32};
const uint32_t c1[] = {1, STR(32), STR(32)};
const uint32_t c2[] = {2, U32, BYTES(16)};
const uint32_t c3[] = {3, SERIAL, STR(64), DIGEST, STR(26)};
const uint32_t c4[] = {4, SERIAL, U32, DIGEST, STR(64), STR(20), STR(20)};
const uint32_t c5[] = {5, SERIAL, U32, DIGEST, DIGEST, STR(64)};
const uint32_t c6[] = {6, U32, U32};
const uint32_t c7[] = {7, SERIAL, STR(20)};
const uint32_t c8[] = {8, U32, STR(20)};
const uint32_t c9[] = {9, SERIAL, STR(20), MSG_COUNT(64, 0), MSG_ARRAY};
const uint32_t c10[] = {10, SERIAL, STR(20)};
const uint32_t c11[] = {11, SERIAL, U32, U32, U32};
const uint32_t c12[] = {12, SERIAL, U32, BYTES(16)};
const uint32_t c13[] = {13, U32};
const uint32_t c14[] = {14, U32};
// A counted array is a pair of codes and takes a pair of arguments, the length and then the
// pointer. Here the array may hold up to 92 bytes.
const uint32_t c15[] = {15, MSG_COUNT(92, 0), MSG_ARRAY, BYTES(16)};
const uint32_t c16[] = {16, U32};
const uint32_t c17[] = {17, STR(256)};
const uint32_t c18[] = {18, SERIAL, U32, DIGEST, STR(64), STR(104), STR(20), STR(20)};
const uint32_t c20[] = {20, U32, U32, STR(64), STR(64), STR(256)};
const uint32_t c21[] = {21, SERIAL};
const uint32_t c22[] = {22, U32};
const uint32_t c23[] = {23, SERIAL};
const uint32_t c24[] = {24, SERIAL, STR(64)};
const uint32_t c25[] = {25, SERIAL, U32, DIGEST, DIGEST};
const uint32_t c26[] = {26, SERIAL, U32, STR(20), STR(20)};
const uint32_t c27[] = {27, SERIAL, BYTES(16), STR(20)};
const uint32_t c29[] = {29, SERIAL, U32};
const uint32_t c31[] = {31,      SERIAL,  U32,     U32,     U32,     U32,    U32,     STR(64), STR(16),
                        STR(256), STR(32), STR(28), STR(28), STR(32), STR(32), STR(28), STR(4),  STR(32),
                        STR(4),  STR(28), STR(12), STR(20), STR(64)};
const uint32_t c32[] = {32, SERIAL, MSG_COUNT(512, 0), MSG_ARRAY};
const uint32_t c33[] = {33, SERIAL, U32};
const uint32_t c34[] = {34, U32};
const uint32_t c35[] = {35, U32};
const uint32_t c37[] = {37, SERIAL, U32, U32, U32, U32, BYTES(16)};
const uint32_t c38[] = {38, U8};
const uint32_t c39[] = {39, SERIAL};
const uint32_t c40[] = {40, U32, STR(28), STR(28), STR(32), STR(32), STR(12), STR(28), STR(28)};
const uint32_t c41[] = {41, SERIAL, U32, U32, U32, U32, U32};
const uint32_t c42[] = {42, SERIAL, STR(20), STR(20)};
// Each array has its own count, so the arguments are the id, the serial, a count, a pointer, a
// count and a pointer.
const uint32_t c43[] = {43, SERIAL, DWORDS(128), MSG_ARRAY, DWORDS(128), MSG_ARRAY};
const uint32_t c44[] = {44,      SERIAL,  U32,     U32,     U32,     U32,         U32,       STR(32),
                        STR(64), STR(64), STR(28), STR(4),  STR(4),  STR(12),     STR(8),    STR(32),
                        STR(28), STR(64), STR(64), STR(10), STR(6),  DWORDS(128), MSG_ARRAY, DWORDS(128),
                        MSG_ARRAY};
const uint32_t c45[] = {45, SERIAL};
// A message without fields is its id alone.
const uint32_t c46[] = {46};
const uint32_t c48[] = {48, SERIAL};
const uint32_t c49[] = {49, U32};
const uint32_t c50[] = {50, SERIAL, STR(10)};
const uint32_t c51[] = {51, SERIAL, U32, U32, U32, STR(18)};
const uint32_t c52[] = {52, SERIAL, U32, U32};
const uint32_t c53[] = {53, SERIAL};
const uint32_t c54[] = {54,      SERIAL,  U32,     U32,     U32,       U32,         U32,      BYTES(256),
                        STR(32), STR(64), STR(64), STR(28), STR(4),    STR(4),      STR(12),  STR(8),
                        STR(32), STR(28), STR(64), STR(64), STR(10),   DWORDS(128), MSG_ARRAY, DWORDS(128),
                        MSG_ARRAY};
const uint32_t c55[] = {55, SERIAL, STR(20), STR(20)};
const uint32_t c56[] = {56, SERIAL, BYTES(16), BYTES(16), STR(20), STR(20)};

// std::size works on the arrays themselves, so a row's length follows its definition when fields
// are added or removed.
#define ROW(codes) {codes, std::size(codes)}
// Some ids have no row, 19 and 28 for example, so a position in this table is not an id: message
// 20 stands at index 19.
const MsgSendRow s_sendRows[] = {
    ROW(c0),  ROW(c1),  ROW(c2),  ROW(c3),  ROW(c4),  ROW(c5),  ROW(c6),  ROW(c7),  ROW(c8),  ROW(c9),  ROW(c10),
    ROW(c11), ROW(c12), ROW(c13), ROW(c14), ROW(c15), ROW(c16), ROW(c17), ROW(c18), ROW(c20), ROW(c21), ROW(c22),
    ROW(c23), ROW(c24), ROW(c25), ROW(c26), ROW(c27), ROW(c29), ROW(c31), ROW(c32), ROW(c33), ROW(c34), ROW(c35),
    ROW(c37), ROW(c38), ROW(c39), ROW(c40), ROW(c41), ROW(c42), ROW(c43), ROW(c44), ROW(c45), ROW(c46), ROW(c48),
    ROW(c49), ROW(c50), ROW(c51), ROW(c52), ROW(c53), ROW(c54), ROW(c55), ROW(c56),
};
#undef ROW

// ------------------------------------------------------------ server to client

constexpr uint32_t FEATURE_BYTES = 200;
constexpr uint32_t NOTICE_WIRE_UNITS = 256;
// A name of 20 units and four u32 values: 40 + 16 = 56.
constexpr uint32_t PRESENCE_BYTES = 56;
// An id of 16 bytes, two names of 40 bytes and a u32: 16 + 80 + 4 = 100.
constexpr uint32_t FRIEND_NOTICE_BYTES = 100;
constexpr uint32_t CART_OPTIONS = 16;
constexpr uint32_t DISTRICT_ITEMS = 11;
// 1 January 1900 in 100-ns units since 1601.
constexpr uint64_t FILE_TIME_1900 = 109207ull * 86400 * 10000000;

// These rows also fix the layout of the records that the handlers get: the id in the first 4
// bytes, then one slot per field in this order. A handler that reads its fields in another order
// gets wrong values.
const uint32_t s0[] = {0, U32};
// GcAuthSessionHello reads this record by fixed offsets, not through a reader, so its first two
// fields cannot move.
const uint32_t s1[] = {1, U32, U32, U32, U32};
const uint32_t s2[] = {2, SERIAL, U32};
const uint32_t s3[] = {3, SERIAL, U32};
const uint32_t s4[] = {4, SERIAL, STR(2048)};
const uint32_t s7[] = {7, SERIAL, BYTES(16), U32, STR(20), MSG_COUNT(64, 0), MSG_ARRAY};
const uint32_t s8[] = {8, SERIAL, U32, BYTES(24), U32};
const uint32_t s9[] = {9, SERIAL, U32, U32, BYTES(24), U32};
const uint32_t s10[] = {10, SERIAL, U32, BYTES(16), STR(20)};
const uint32_t s11[] = {11, U32, BYTES(16), STR(20), STR(20)};
const uint32_t s12[] = {12, U32, STR(20), STR(256)};
// MsgNotice hands over everything after the id in one block, so this row has to keep the layout
// that GcPostNotice takes.
const uint32_t s13[] = {13, U32, U32, STR(256), STR(256)};
const uint32_t s14[] = {14, SERIAL, U32, MSG_COUNT(32, 0), MSG_ARRAY};
const uint32_t s16[] = {16, U32, U32, BYTES(16), STR(20), STR(20), STR(256)};
// The first two 8-byte fields are read as one 16-byte block by MsgLogin, which depends on their
// being neighbours.
const uint32_t s17[] = {17,        SERIAL,    U32,       U32,  BYTES(8), BYTES(8), BYTES(16),
                        BYTES(16), U32,       MSG_COUNT(FEATURE_BYTES, 0), MSG_ARRAY, U8,     U32};
const uint32_t s18[] = {18, U32, U32, BYTES(16), STR(20), STR(20), STR(256)};
const uint32_t s19[] = {19, U32};
const uint32_t s20[] = {20, SERIAL, U32};
const uint32_t s22[] = {22, SERIAL, MSG_COUNT(GC_ACCOUNT_DATA_BYTES, 0), MSG_ARRAY};
// One piece of the server data file, at most 4096 bytes. A count of 0 is the end mark.
const uint32_t s23[] = {23, MSG_COUNT(4096, 0), MSG_ARRAY};
const uint32_t s24[] = {24, U32, BYTES(8), BYTES(8), MSG_COUNT(FEATURE_BYTES, 0), MSG_ARRAY};
// A repeated structure: the record holds the element count and then, for each element, the two
// fields that follow the structure code.
const uint32_t s26[] = {26, SERIAL, MSG_STRUCT(DISTRICT_ITEMS), U8, U8};
const uint32_t s27[] = {27, SERIAL, U32, U32, U32};
const uint32_t s28[] = {28, SERIAL, U32};
const uint32_t s29[] = {29, SERIAL, U32, U32};
const uint32_t s30[] = {30, SERIAL, U32, U32, U32, U32, U32, U32, U32, U32};
const uint32_t s31[] = {31, SERIAL, DWORDS(CART_OPTIONS), MSG_ARRAY, DWORDS(CART_OPTIONS), MSG_ARRAY};
const uint32_t s32[] = {32, U32, U16, U8, U8, STR(20)};
const uint32_t s33[] = {33, U32, U16, U8, U8, STR(20)};
const uint32_t s34[] = {34, SERIAL, BYTES(12)};
const uint32_t s35[] = {35, SERIAL, U32, BYTES(16), BYTES(16), BYTES(16), STR(16)};
const uint32_t s36[] = {36, SERIAL, U32, U32, STR(4), STR(20), STR(16)};
const uint32_t s38[] = {38, SERIAL, U32};

// A reader over a record past its id.
ByteReader Fields(const void* record, const uint32_t* codes, uint32_t count) {
    // The reader's length comes from the row, with its fields at their largest size, so it covers
    // the whole record and no more than the row describes.
    ByteReader reader(record, MsgDefGetRecordBytes(codes, count, MSG_MAX_FIELD_BYTES_LARGE));
    reader.Skip(4);
    return reader;
}
// Needs a parameter named record and the row under which the handler is registered. Another row
// would give the reader the wrong length.
#define FIELDS(codes) Fields(record, codes, std::size(codes))

// A text slot of `units` units: a pointer into the record, terminated there.
const char16_t* Text(ByteReader* reader, uint32_t units, std::vector<char16_t>* storage) {
    // The result points into storage, so the vector must outlive the use of the text, and two
    // texts held at once need two vectors. The reader moves past the whole slot even when the text
    // is short, and the last unit is forced to 0 in case the text fills it.
    storage->assign(units, 0);
    reader->Utf16(storage->data(), units);
    storage->back() = 0;
    return storage->data();
}

int MsgResult(const void* record, void*) {
    ByteReader r = FIELDS(s3);
    // Read in a statement of its own because C++ does not fix the order in which arguments are
    // evaluated. With two reads in one call the serial and the value could change places; the
    // other handlers follow the same rule.
    const uint32_t serial = r.U32();
    GcTransComplete(serial, r.U32());
    return 1;
}

int MsgText(const void* record, void*) {
    ByteReader r = FIELDS(s4);
    const uint32_t serial = r.U32();
    std::vector<char16_t> text;
    GcTransSetText(serial, Text(&r, 2048, &text));
    return 1;
}

// Fills in one character of the account during login. The summary is found by name, but the name
// comes after the id in the record, so the earlier fields wait in locals.
int MsgCharacter(const void* record, void*) {
    ByteReader r = FIELDS(s7);
    const uint32_t serial = r.U32();
    // A character that belongs to no waiting login is accepted and dropped, so a late reply does
    // not change the summaries.
    if (!GcLoginIsWaiting(serial))
        return 1;
    uint8_t id[GC_CHARACTER_ID_BYTES];
    r.Bytes(id, sizeof(id));
    const uint32_t trailing = r.U32();
    std::vector<char16_t> name;
    Text(&r, GC_CHARACTER_NAME_UNITS, &name);
    const uint32_t bytes = r.U32();
    GcCharacterSummary* summary = GcFindCharacterSummary(name.data(), true);
    if (!summary)
        return 1;
    summary->value = 0;
    summary->dataBytes = bytes;
    MemCopy(summary->id, id, sizeof(id));
    summary->trailing = trailing;
    // The whole slot is copied, not just the bytes in use; dataBytes tells how many of them count.
    r.Bytes(summary->data, GC_CHARACTER_DATA_BYTES);
    return 1;
}

int MsgAddress(const void* record, void*) {
    ByteReader r = FIELDS(s8);
    const uint32_t serial = r.U32();
    const uint32_t value = r.U32();
    uint8_t address[GC_ADDRESS_BYTES];
    r.Bytes(address, sizeof(address));
    GcTransSetAddress(serial, value, address, r.U32());
    return 1;
}

int MsgTravel(const void* record, void*) {
    ByteReader r = FIELDS(s9);
    const uint32_t serial = r.U32();
    const uint32_t map = r.U32();
    const uint32_t b = r.U32();
    uint8_t address[GC_ADDRESS_BYTES];
    r.Bytes(address, sizeof(address));
    // The serial, both values and the address are read before the call, which leaves a single read
    // among its arguments.
    GcTravelSetServer(serial, map, b, address, r.U32());
    return 1;
}

int MsgFriendFound(const void* record, void*) {
    ByteReader r = FIELDS(s10);
    const uint32_t serial = r.U32();
    const uint32_t value = r.U32();
    uint8_t id[16];
    r.Bytes(id, sizeof(id));
    std::vector<char16_t> name;
    GcFriendFound(serial, value, id, Text(&r, GC_CHARACTER_NAME_UNITS, &name));
    return 1;
}

// Posts the id and both names as they came, followed by the value, which the record has in front
// of them.
int MsgFriendNotice(const void* record, void*) {
    ByteReader r = FIELDS(s11);
    const uint32_t value = r.U32();
    uint8_t out[FRIEND_NOTICE_BYTES];
    ByteWriter w(out, sizeof(out));
    w.Bytes(r.Take(16 + 4 * GC_CHARACTER_NAME_UNITS), 16 + 4 * GC_CHARACTER_NAME_UNITS);
    w.U32(value);
    GcPostUi(GC_UI_MSG_FRIEND_NOTICE, out, sizeof(out));
    return 1;
}

int MsgWhisper(const void* record, void*) {
    ByteReader r = FIELDS(s12);
    const uint32_t value = r.U32();
    std::vector<char16_t> name;
    std::vector<char16_t> text;
    Text(&r, GC_CHARACTER_NAME_UNITS, &name);
    Text(&r, NOTICE_WIRE_UNITS, &text);
    uint32_t units = 0;
    // Ends at the latest on the terminator that Text puts in the last unit.
    while (text[units])
        ++units;
    // Sized to the text instead of the full slot. For a text of 2 units this is 4 + 40 + 6 = 50
    // bytes, the last 6 being the text with its terminator.
    std::vector<uint8_t> out(4 + 2 * GC_CHARACTER_NAME_UNITS + 2 * (units + 1));
    ByteWriter w(out.data(), out.size());
    w.U32(value);
    w.Utf16(name.data(), GC_CHARACTER_NAME_UNITS);
    w.Utf16(text.data(), units + 1);
    GcPostUi(GC_UI_MSG_WHISPER, out.data(), (uint32_t)out.size());
    return 1;
}

int MsgNotice(const void* record, void*) {
    GcPostNotice((const uint8_t*)record + 4);
    return 1;
}

int MsgContent(const void* record, void*) {
    ByteReader r = FIELDS(s14);
    const uint32_t serial = r.U32();
    const uint32_t value = r.U32();
    const uint32_t bytes = r.U32();
    // Take gives a pointer into the record, so the data is there for the length of this call. The
    // row limits it to 32 bytes.
    GcContentSet(serial, value, r.Take(bytes), bytes);
    return 1;
}

// Serves messages 16 and 18, whose rows have the same fields. A change to one row has to be made
// to the other.
void AddMessage(ByteReader* r) {
    GcMessageRecord message;
    MemZero(&message, sizeof(message));
    message.value = r->U32();
    const uint32_t packed = r->U32();
    r->Bytes(message.id, sizeof(message.id));
    r->Utf16(message.name, GC_CHARACTER_NAME_UNITS);
    r->Utf16(message.name2, GC_CHARACTER_NAME_UNITS);
    r->Utf16(message.text, GC_MESSAGE_TEXT_UNITS);
    // A text may fill its slot with no terminator, so the last unit of each one is forced to 0.
    message.name[GC_CHARACTER_NAME_UNITS - 1] = message.name2[GC_CHARACTER_NAME_UNITS - 1] = 0;
    message.text[GC_MESSAGE_TEXT_UNITS - 1] = 0;
    // The low 16 bits are days since 1 January 1900 and the high 16 bits are minutes into the day.
    // 0x003C0001 is day 1 and minute 60, so 1440 + 60 = 1500 minutes.
    const uint64_t minutes = (uint64_t)(packed & 0xFFFF) * 1440 + (packed >> 16);
    // 1500 minutes are 90000 seconds, or 900000000000 units of 100 ns. That is beyond 32 bits,
    // which is why minutes is a 64-bit value.
    message.fileTime = FILE_TIME_1900 + minutes * 60 * 10000000;
    GcAccountAddMessage(message);
}

int MsgMessageRecord(const void* record, void*) {
    ByteReader r = FIELDS(s16);
    AddMessage(&r);
    return 1;
}

// Unpacks the login reply and stores it under its serial, then lets GcAuthLoginReply mark the
// session, whose pointer arrives as param.
int MsgLogin(const void* record, void* param) {
    ByteReader r = FIELDS(s17);
    const uint32_t serial = r.U32();
    GcLoginData data{};
    data.territory = r.U32();
    data.unread = r.U32();
    r.Bytes(data.reserved, sizeof(data.reserved));
    r.Bytes(data.accountId, sizeof(data.accountId));
    r.Bytes(data.characterId, sizeof(data.characterId));
    data.accountKind = r.U32();
    const uint32_t bytes = r.U32();
    uint32_t features[FEATURE_BYTES / 4];
    // Takes the full 200-byte slot out of the main reader, so the fields after it are found at the
    // same place however many features were sent.
    ByteReader list = r.Sub(FEATURE_BYTES);
    // The record's count is in bytes: 12 bytes are 3 features.
    data.featureCount = bytes / 4;
    for (uint32_t i = 0; i < data.featureCount; ++i)
        features[i] = list.U32();
    // Points to an array on this function's stack, so the pointer is good until the function
    // returns and must not be kept.
    data.features = features;
    data.value = r.U32();
    data.renames = r.U32();
    GcLoginSetData(serial, data);
    GcTransSetCharacterId(serial, data.characterId);
    // The two halves are the row's two 8-byte fields, which were read as one block above.
    GcTransSetReserved(serial, data.reserved, data.reserved + 8);
    // Called last, so the login data is already stored when the session is marked as logged in.
    GcAuthLoginReply(param);
    return 1;
}

int MsgMessageNotice(const void* record, void*) {
    ByteReader r = FIELDS(s18);
    // AddMessage reads its own way through the record, so a copy of the reader is used to pick out
    // the id, which follows two u32 values.
    ByteReader copy = r;
    copy.Skip(8);
    uint8_t id[16];
    copy.Bytes(id, sizeof(id));
    AddMessage(&r);
    // Posted after the message is in the account's cache, since the event carries the id alone and
    // the receiver needs the cache for the rest.
    GcPostUi(GC_UI_MSG_MESSAGE_RECORD, id, sizeof(id));
    return 1;
}

int MsgMessageCount(const void* record, void*) {
    ByteReader r = FIELDS(s19);
    const uint32_t value = r.U32();
    // A nonzero value is shown as a notice with that value and two empty texts. With 0 the number
    // of cached messages is posted, and when there are none nothing is.
    if (value) {
        // Built in the layout of message 13 past its id: two u32 values and two texts of 256
        // units, 8 + 1024 = 1032 bytes.
        uint8_t notice[8 + 4 * NOTICE_WIRE_UNITS] = {};
        ByteStoreU32(notice, value);
        GcPostNotice(notice);
    } else if (const uint32_t count = GcAccountMessageCount()) {
        GcPostUi(GC_UI_MSG_MESSAGE_COUNT, &count, sizeof(count));
    }
    return 1;
}

int MsgAccountState(const void* record, void*) {
    ByteReader r = FIELDS(s20);
    const uint32_t serial = r.U32();
    GcLoginSetState(serial, r.U32());
    return 1;
}

int MsgAccountData(const void* record, void*) {
    ByteReader r = FIELDS(s22);
    const uint32_t serial = r.U32();
    // Data for a login that no longer waits is dropped, so it cannot overwrite the account's
    // present data.
    if (!GcLoginIsWaiting(serial))
        return 1;
    const uint32_t bytes = r.U32();
    GcAccountSetData(r.Take(bytes), bytes);
    // Cleared once the data is in place, so an earlier error does not outlast a successful reply.
    GcAccountSetDataError(0);
    return 1;
}

int MsgFeatures(const void* record, void*) {
    ByteReader r = FIELDS(s24);
    // The first value of the record is not used.
    r.Skip(4);
    uint8_t access[8];
    uint8_t content[8];
    r.Bytes(access, sizeof(access));
    r.Bytes(content, sizeof(content));
    GcAccountSetMasks(access, content);
    // The count is in bytes, as in the login reply. The array is the last field here, so the
    // values can be read straight from the main reader.
    const uint32_t count = r.U32() / 4;
    uint32_t features[FEATURE_BYTES / 4];
    for (uint32_t i = 0; i < count; ++i)
        features[i] = r.U32();
    GcSetFeatures(features, count);
    // The event has no data: the masks and the features are stored before it is posted, and the
    // receiver reads them from there.
    GcPostUi(GC_UI_MSG_FEATURES, nullptr, 0);
    return 1;
}

int MsgDistricts(const void* record, void*) {
    ByteReader r = FIELDS(s26);
    const uint32_t serial = r.U32();
    const uint32_t count = r.U32();
    uint8_t items[2 * DISTRICT_ITEMS];
    for (uint32_t i = 0; i < count; ++i) {
        // Each of the two values has a 32-bit slot in the record and is packed to one byte here,
        // so 3 districts become 6 bytes.
        items[2 * i] = (uint8_t)r.U32();
        items[2 * i + 1] = (uint8_t)r.U32();
    }
    GcDistrictCountsSet(serial, items, count);
    return 1;
}

int MsgValues(const void* record, void*) {
    ByteReader r = FIELDS(s27);
    const uint32_t serial = r.U32();
    const uint32_t first = r.U32();
    const uint32_t second = r.U32();
    GcLoginSetValues(serial, first, second, r.U32());
    return 1;
}

int MsgStoreValue(const void* record, void*) {
    ByteReader r = FIELDS(s28);
    const uint32_t serial = r.U32();
    GcStoreSetValue(serial, r.U32());
    return 1;
}

int MsgCatalog(const void* record, void*) {
    ByteReader r = FIELDS(s29);
    const uint32_t serial = r.U32();
    const uint32_t a = r.U32();
    GcCatalogSetHeader(serial, a, r.U32());
    return 1;
}

int MsgPrice(const void* record, void*) {
    ByteReader r = FIELDS(s30);
    const uint32_t serial = r.U32();
    uint32_t values[8];
    // The loop keeps the reads in the record's order, which a call with eight reads as arguments
    // would not guarantee.
    for (uint32_t& value : values)
        value = r.U32();
    GcStoreSetPrice(serial, values);
    return 1;
}

int MsgCartOptions(const void* record, void*) {
    ByteReader r = FIELDS(s31);
    const uint32_t serial = r.U32();
    const uint32_t countA = r.U32();
    // The slot has its full 64 bytes whatever the count, so all of it must be taken to reach the
    // second count.
    const uint8_t* a = r.Take(4 * CART_OPTIONS);
    const uint32_t countB = r.U32();
    const uint8_t* b = r.Take(4 * CART_OPTIONS);
    // The two arrays are parallel, one entry of each per option. With unequal counts they cannot
    // be paired, so the message is refused with 0 and the cart stays unchanged.
    if (countA != countB) {
        LogMsg(LOG_ERROR, "GcAuth: message 31 with %u and %u options", countA, countB);
        return 0;
    }
    GcCartSetOptions(serial, countA, a, b);
    return 1;
}

// Shared by messages 32 and 33, which differ in their row and in the event they post. The row
// comes as a pointer and a count because FIELDS needs a real array.
int Presence(const void* record, uint32_t code, const uint32_t* codes, uint32_t count) {
    ByteReader r = Fields(record, codes, count);
    const uint32_t value = r.U32();
    const uint32_t a = r.U32();
    const uint32_t b = r.U32();
    const uint32_t c = r.U32();
    uint8_t out[PRESENCE_BYTES];
    ByteWriter w(out, sizeof(out));
    w.Bytes(r.Take(2 * GC_CHARACTER_NAME_UNITS), 2 * GC_CHARACTER_NAME_UNITS);
    w.U32(value);
    w.U32(b);
    w.U32(c);
    // The record's second field goes last in the event, after the third and the fourth.
    w.U32(a);
    GcPostUi(code, out, sizeof(out));
    return 1;
}

int MsgPresence(const void* record, void*) {
    return Presence(record, GC_UI_MSG_PRESENCE, s32, std::size(s32));
}

int MsgPresence2(const void* record, void*) {
    return Presence(record, GC_UI_MSG_PRESENCE_2, s33, std::size(s33));
}

int MsgExtra(const void* record, void*) {
    ByteReader r = FIELDS(s34);
    const uint32_t serial = r.U32();
    GcLoginSetExtra(serial, r.Take(12));
    return 1;
}

int MsgCatalogItem(const void* record, void*) {
    ByteReader r = FIELDS(s35);
    const uint32_t serial = r.U32();
    const uint32_t value = r.U32();
    // The row's three 16-byte fields are taken as one block of 48 bytes.
    const uint8_t* prices = r.Take(48);
    std::vector<char16_t> text;
    GcCatalogAddItem(serial, value, prices, Text(&r, 16, &text));
    return 1;
}

int MsgPhoneQuery(const void* record, void*) {
    ByteReader r = FIELDS(s36);
    const uint32_t serial = r.U32();
    // Everything after the serial goes on as one block: two u32 values and texts of 4, 20 and 16
    // units, 8 + 8 + 40 + 32 = 88 bytes. A change to the row changes this number.
    GcPhoneQuerySet(serial, r.Take(88), 88);
    return 1;
}

// Handles message 38; the number in the name is not the message id.
int MsgKind37(const void* record, void*) {
    ByteReader r = FIELDS(s38);
    const uint32_t serial = r.U32();
    GcKind37Set(serial, r.U32());
    return 1;
}

// Accepts a message without reading it. Messages 0 and 2 are registered with it, so they are known
// to the channel and have no effect.
int MsgIgnored(const void*, void*) {
    return 1;
}

#define ROW(codes, handler) {codes, std::size(codes), handler}
// Each row is paired with the handler that reads its layout, and the handler names the same row
// again in FIELDS; both places must agree. As in the send table, ids are skipped, so a position is
// not an id.
const MsgRecvRow s_recvRows[] = {
    ROW(s0, MsgIgnored),        ROW(s1, GcAuthSessionHello), ROW(s2, MsgIgnored),        ROW(s3, MsgResult),
    ROW(s4, MsgText),           ROW(s7, MsgCharacter),       ROW(s8, MsgAddress),        ROW(s9, MsgTravel),
    ROW(s10, MsgFriendFound),   ROW(s11, MsgFriendNotice),   ROW(s12, MsgWhisper),       ROW(s13, MsgNotice),
    ROW(s14, MsgContent),       ROW(s16, MsgMessageRecord),  ROW(s17, MsgLogin),         ROW(s18, MsgMessageNotice),
    ROW(s19, MsgMessageCount),  ROW(s20, MsgAccountState),   ROW(s22, MsgAccountData),   ROW(s23, GcAuthMsgServerData),
    ROW(s24, MsgFeatures),      ROW(s26, MsgDistricts),      ROW(s27, MsgValues),        ROW(s28, MsgStoreValue),
    ROW(s29, MsgCatalog),       ROW(s30, MsgPrice),          ROW(s31, MsgCartOptions),   ROW(s32, MsgPresence),
    ROW(s33, MsgPresence2),     ROW(s34, MsgExtra),          ROW(s35, MsgCatalogItem),   ROW(s36, MsgPhoneQuery),
    ROW(s38, MsgKind37),
};
#undef ROW

}  // namespace

// Hands out pointers to constant tables that last as long as the program, so the caller has
// nothing to free.
void GcAuthMsgGetRows(const MsgSendRow** send, uint32_t* sendCount, const MsgRecvRow** recv, uint32_t* recvCount) {
    *send = s_sendRows;
    *sendCount = std::size(s_sendRows);
    *recv = s_recvRows;
    *recvCount = std::size(s_recvRows);
}
