// Friend requests: adding a friend by name or id, and looking one up.
#include "base/rtl/byteio.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gctransint.h"

namespace {

enum : uint32_t {
    AUTH_CLI_FRIEND_ADD_BY_ID = 12,
    AUTH_CLI_FRIEND_ADD_BY_NAME = 26,
    AUTH_CLI_FRIEND_LOOKUP = 27,
};

// Error, value, a 16-byte id and two 40-byte names: 4 + 4 + 16 + 40 + 40 = 104. GcFriendFound
// writes the same layout by hand, so the two must change together.
constexpr uint32_t FRIEND_RECORD_BYTES = 104;

// Record 38: error, value, id, name, the friend's name.
class GcTransFriendAdd : public GcTransMsg {
public:
    GcTransFriendAdd(uint32_t msgId, uint32_t value)
        : GcTransMsg(GC_TRANS_AUTH | GC_KIND_FRIEND_ADD, GC_UI_MSG_FRIEND_ADD, FRIEND_RECORD_BYTES, msgId) {
        PutU32(4, value);
    }
    // Replaces the friend's name given by the caller, at 64; the name at 24 is left alone.
    void SetText(const char16_t* text) override { PutText(64, text, GC_CHARACTER_NAME_UNITS); }
};

// Record 39: error, id, name.
class GcTransFriendLookup : public GcTransMsg {
public:
    GcTransFriendLookup()
        : GcTransMsg(GC_TRANS_AUTH | GC_KIND_FRIEND_LOOKUP, GC_UI_MSG_FRIEND_LOOKUP, 60, AUTH_CLI_FRIEND_LOOKUP) {}
    void SetText(const char16_t* text) override { PutText(20, text, GC_CHARACTER_NAME_UNITS); }
};

}  // namespace

// Both names are sent and also kept in the record, the character's at 24 and the friend's at 64.
void GcFriendAddByName(const char16_t* characterName, const char16_t* friendName, uint32_t value) {
    GcTransFriendAdd* t = new GcTransFriendAdd(AUTH_CLI_FRIEND_ADD_BY_NAME, value);
    t->ArgValue(value);
    t->ArgText(characterName, GC_CHARACTER_NAME_UNITS);
    t->ArgText(friendName, GC_CHARACTER_NAME_UNITS);
    t->PutText(24, characterName, GC_CHARACTER_NAME_UNITS);
    t->PutText(64, friendName, GC_CHARACTER_NAME_UNITS);
    GcTransQueue(t);
}

// Only the value and the id are sent. The name stays on this side, in the record, unless SetText
// replaces it.
void GcFriendAddById(const uint8_t id[GC_CHARACTER_ID_BYTES], const char16_t* name, uint32_t value) {
    GcTransFriendAdd* t = new GcTransFriendAdd(AUTH_CLI_FRIEND_ADD_BY_ID, value);
    t->ArgValue(value);
    t->ArgBytes(id, GC_CHARACTER_ID_BYTES);
    t->PutBytes(8, id, GC_CHARACTER_ID_BYTES);
    t->PutText(64, name, GC_CHARACTER_NAME_UNITS);
    GcTransQueue(t);
}

// Unlike an add by id, the lookup sends the name along with the id.
void GcFriendLookup(const uint8_t id[GC_CHARACTER_ID_BYTES], const char16_t* name) {
    GcTransFriendLookup* t = new GcTransFriendLookup;
    t->ArgBytes(id, GC_CHARACTER_ID_BYTES);
    t->ArgText(name, GC_CHARACTER_NAME_UNITS);
    t->PutBytes(4, id, GC_CHARACTER_ID_BYTES);
    t->PutText(20, name, GC_CHARACTER_NAME_UNITS);
    GcTransQueue(t);
}

// Posts a record of its own and leaves the waiting request's record and state alone, so one
// request can bring in many friends.
void GcFriendFound(uint32_t serial, uint32_t value, const uint8_t id[16], const char16_t* name) {
    // Any request the server still answers may carry friends: an add's
    // intermediate, and the whole list during the login.
    const GcTrans* waiting = GcTransFind(serial);
    if (!waiting || !waiting->IsWaiting())
        return;
    uint8_t record[FRIEND_RECORD_BYTES] = {};
    ByteWriter writer(record, sizeof(record));
    writer.U32(0);
    writer.U32(value);
    writer.Bytes(id, 16);
    writer.Zeros(2 * GC_CHARACTER_NAME_UNITS);
    // Copies at most 19 units, one less than the field. The record starts zeroed, so a longer name
    // is cut and still ends in a zero.
    for (uint32_t i = 0; name[i] && i + 1 < GC_CHARACTER_NAME_UNITS; ++i)
        writer.U16(name[i]);
    GcPostUi(GC_UI_MSG_FRIEND_ADD, record, sizeof(record));
}
