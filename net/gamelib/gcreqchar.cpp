// Character and world requests: delete, create, select, rename, district
// counts, travel and the game connect.
#include "base/rtl/byteio.h"
#include "base/rtl/mem.h"
#include "base/rtl/product.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "net/gamelib/gcaccountint.h"
#include "net/gamelib/gcint.h"
#include "net/gamelib/gctransint.h"

namespace {

enum : uint32_t {
    AUTH_CLI_DELETE_CHARACTER = 7,
    AUTH_CLI_CREATE_CHARACTER = 9,
    AUTH_CLI_SELECT_CHARACTER = 10,
    AUTH_CLI_DISTRICT_COUNTS = 11,
    AUTH_CLI_TRAVEL_EXTRA = 37,
    AUTH_CLI_TRAVEL = 41,
    AUTH_CLI_RENAME = 42,
    AUTH_CLI_PAID_RENAME = 55,
};

constexpr uint32_t GAME_HEADER_VERSION = 0x000C0500;
// One 4-byte count per district from offset 20: 20 + 4 * 11 = 64, the record size
// GcRequestDistrictCounts asks for.
constexpr uint32_t DISTRICTS = 11;
constexpr uint32_t DELETED_VALUE = 3600;
constexpr uint32_t TRAVEL_HOME_MAP = 11;
constexpr uint32_t TRAVEL_EXTRA_MAP_KIND = 2;
// Masks whose kind bits name no kind.
constexpr uint32_t CANCEL_WORLD = GC_TRANS_WORLD | GC_TRANS_KIND_MASK;
// Used before a game connect, which has to displace a pending leave as well as the world requests;
// travel uses the narrower mask.
constexpr uint32_t CANCEL_WORLD_AND_LEAVE = GC_TRANS_WORLD | GC_TRANS_GAME_LEAVE | GC_TRANS_KIND_MASK;

// Record 33: error, name.
class GcTransDelete : public GcTransMsg {
public:
    explicit GcTransDelete(const char16_t* name)
        : GcTransMsg(GC_TRANS_AUTH | GC_KIND_DELETE_CHARACTER, GC_UI_MSG_DELETE_CHARACTER, 44,
                     AUTH_CLI_DELETE_CHARACTER),
          m_name(GcFieldText(name, GC_CHARACTER_NAME_UNITS)) {
        ArgText(name, GC_CHARACTER_NAME_UNITS);
        PutText(4, name, GC_CHARACTER_NAME_UNITS);
    }
    // Whether the character is the current one is checked at send time, because requests ahead in
    // the queue may change it. If it is, the selection is dropped before the server answers, and
    // the added flag marks the login as changed.
    void Send() override {
        if (GcAccountIsCurrent(m_name.c_str())) {
            GcAccountClearCurrent();
            m_id |= GC_TRANS_LOGIN_CHANGED;
        }
        GcTransMsg::Send();
    }
    // The summary is not removed here; a successful delete only changes its value, and a failed
    // one leaves it untouched.
    void Complete() override {
        if (!m_error) {
            if (GcCharacterSummary* summary = GcFindCharacterSummary(m_name.c_str(), false))
                summary->value = DELETED_VALUE;
        }
        GcTransMsg::Complete();
    }

private:
    std::u16string m_name;
};

// Record 36: error, data size, name, data.
class GcTransCreate : public GcTransMsg {
public:
    // The id is neither sent nor put in the record. It is kept in the object until Complete files
    // it in the character's summary.
    GcTransCreate(const char16_t* name, const uint8_t id[GC_CHARACTER_ID_BYTES], uint32_t bytes, const void* data)
        : GcTransMsg(GC_TRANS_AUTH | GC_KIND_CREATE_CHARACTER, GC_UI_MSG_CREATE_CHARACTER, 112,
                     AUTH_CLI_CREATE_CHARACTER),
          m_name(GcFieldText(name, GC_CHARACTER_NAME_UNITS)) {
        MemCopy(m_characterId, id, sizeof(m_characterId));
        ArgText(name, GC_CHARACTER_NAME_UNITS);
        ArgArray(bytes, data, 1);
        PutU32(4, bytes);
        PutText(8, name, GC_CHARACTER_NAME_UNITS);
        PutBytes(48, data, bytes);
    }
    // Size and data are read back from the record the constructor filled, at 4 and 48, so nothing
    // may reuse those offsets before completion.
    void Complete() override {
        if (!m_error) {
            if (GcCharacterSummary* summary = GcFindCharacterSummary(m_name.c_str(), true)) {
                summary->dataBytes = GetU32(4);
                MemCopy(summary->id, m_characterId, sizeof(summary->id));
                MemCopy(summary->data, m_event.data() + 48, GC_CHARACTER_DATA_BYTES);
            }
        }
        GcTransMsg::Complete();
    }

private:
    std::u16string m_name;
    uint8_t m_characterId[GC_CHARACTER_ID_BYTES];
};

// Record 35: error, name, character id, address, value.
class GcTransSelect : public GcTransMsg {
public:
    explicit GcTransSelect(const char16_t* name)
        : GcTransMsg(GC_TRANS_AUTH | GC_KIND_SELECT_CHARACTER, GC_UI_MSG_SELECT_CHARACTER, 88,
                     AUTH_CLI_SELECT_CHARACTER),
          m_name(GcFieldText(name, GC_CHARACTER_NAME_UNITS)) {
        ArgText(name, GC_CHARACTER_NAME_UNITS);
        PutText(4, name, GC_CHARACTER_NAME_UNITS);
    }
    // The current character is cleared before the request goes out, so a failed selection leaves
    // none selected rather than the previous one.
    void Send() override {
        GcAccountClearCurrent();
        m_id |= GC_TRANS_LOGIN_CHANGED;
        GcTransMsg::Send();
    }
    void SetAddress(uint32_t value, const uint8_t address[GC_ADDRESS_BYTES]) override {
        PutBytes(60, address, GC_ADDRESS_BYTES);
        PutU32(84, value);
    }
    // The id at 44 is not known when the request is made: GcTransSetCharacterId writes it while
    // the request waits, and it must be there before this runs.
    void Complete() override {
        if (!m_error)
            GcAccountSetCurrent(m_name.c_str(), m_event.data() + 44);
        GcTransMsg::Complete();
    }

private:
    std::u16string m_name;
};

// Record 37 (203 for the paid one): error, new name, old name.
class GcTransRename : public GcTransMsg {
public:
    GcTransRename(const char16_t* oldName, const char16_t* newName, bool paid)
        : GcTransMsg(GC_TRANS_AUTH | GC_KIND_RENAME_CHARACTER,
                     paid ? GC_UI_MSG_PAID_RENAME : GC_UI_MSG_RENAME_CHARACTER, 84,
                     paid ? AUTH_CLI_PAID_RENAME : AUTH_CLI_RENAME),
          m_old(GcFieldText(oldName, GC_CHARACTER_NAME_UNITS)),
          m_new(GcFieldText(newName, GC_CHARACTER_NAME_UNITS)) {
        ArgText(oldName, GC_CHARACTER_NAME_UNITS);
        ArgText(newName, GC_CHARACTER_NAME_UNITS);
        PutText(4, newName, GC_CHARACTER_NAME_UNITS);
        PutText(44, oldName, GC_CHARACTER_NAME_UNITS);
    }
    void Complete() override {
        if (!m_error) {
            // The lookup uses the old name, since the summary still carries it until the copy
            // below.
            if (GcCharacterSummary* summary = GcFindCharacterSummary(m_old.c_str(), false)) {
                StrCopy(summary->name, m_new.c_str(), GC_CHARACTER_NAME_UNITS);
                summary->trailing = 0;
            }
        }
        GcTransMsg::Complete();
    }

private:
    std::u16string m_old;
    std::u16string m_new;
};

// Record 29: error, map, b, c, territory, value, character id, extra,
// address, server value.
class GcTransTravel : public GcTrans {
public:
    // The character id is taken from the account here, not passed in, so the current character
    // must be set before construction, as GcTravel does.
    GcTransTravel(uint32_t map, uint32_t b, uint32_t c, uint32_t territory, const uint8_t extra[16], uint32_t value)
        : GcTrans(GC_TRANS_AUTH | GC_TRANS_WORLD | GC_KIND_TRAVEL, GC_UI_MSG_TRAVEL, 84) {
        PutU32(4, map);
        PutU32(8, b);
        PutU32(12, c);
        PutU32(16, territory);
        PutU32(20, value);
        PutBytes(24, GcAccountGetCharacterId(), GC_CHARACTER_ID_BYTES);
        PutBytes(40, extra, 16);
    }
    // The arguments are read back from the record, which therefore serves as both the request's
    // storage and its result. The two messages differ in the last argument: the 16 extra bytes at
    // 40, or the value at 20.
    void Send() override {
        const uint32_t map = GetU32(4);
        // The low five bits of a non-negative map choose the message: 34 & 31 is 2 and takes the
        // extra form, 11 takes the plain one. 0x80000002 also ends in 2 but is negative as a
        // signed number, so it takes the plain one.
        if ((int32_t)map >= 0 && (map & 31) == TRAVEL_EXTRA_MAP_KIND) {
            const MsgArg args[] = {AUTH_CLI_TRAVEL_EXTRA, m_serial,  map, GetU32(8), GetU32(12), GetU32(16),
                                   (MsgArg)(m_event.data() + 40)};
            GcAuthSendMsg(args, 7);
        } else {
            const MsgArg args[] = {AUTH_CLI_TRAVEL, m_serial, map, GetU32(8), GetU32(12), GetU32(16), GetU32(20)};
            GcAuthSendMsg(args, 7);
        }
    }
    void SetAddress(uint32_t value, const uint8_t address[GC_ADDRESS_BYTES]) override {
        PutBytes(56, address, GC_ADDRESS_BYTES);
        PutU32(80, value);
    }
    // The login is marked as changed whatever the result, but the current territory moves only on
    // success.
    void Complete() override {
        m_id |= GC_TRANS_LOGIN_CHANGED;
        if (!m_error)
            GcSetCurrentTerritory(GetU32(16));
        GcTrans::Complete();
    }
};

// Record 30: error, a, b, address, c, d, e.
class GcTransGameConnect : public GcTrans {
public:
    // The address is kept twice: as a NetAddress copy for Connect, which may run after the
    // caller's own is gone, and in written form at 12 for the record.
    GcTransGameConnect(uint32_t a, uint32_t b, const NetAddress* address, uint32_t c, uint32_t d, uint32_t e)
        : GcTrans(GC_TRANS_AUTH | GC_TRANS_WORLD | GC_KIND_GAME_CONNECT, GC_UI_MSG_GAME_CONNECT, 48,
                  GC_PROTOCOL_GAME),
          m_address(*address) {
        PutU32(4, a);
        PutU32(8, b);
        ByteWriter writer(m_event.data() + 12, GC_ADDRESS_BYTES);
        GcAddressWrite(&writer, address);
        PutU32(36, c);
        PutU32(40, d);
        PutU32(44, e);
    }
    // Returns 0 without touching anything while another game connection is being made, and 1 once
    // this one has been started. The header carries the whole request, which is why Send is empty.
    int Connect() override {
        if (GcGameIsConnecting())
            return 0;
        GcGameClearPing();
        uint8_t header[GC_GAME_HEADER_BYTES];
        ByteWriter writer(header, sizeof(header));
        writer.U32(GAME_HEADER_VERSION);
        writer.U32(ProductGetBuild());
        writer.U32(ProductGetId());
        writer.U32(GetU32(4));
        writer.U32(GetU32(8));
        writer.U32(GetU32(36));
        writer.Bytes(GcAccountGetId(), 16);
        writer.Bytes(GcAccountGetCharacterId(), 16);
        writer.U32(GetU32(40));
        writer.U32(GetU32(44));
        // Six words, two 16-byte ids and two more words make 24 + 32 + 8 = 64 bytes. A field added
        // or dropped without changing GC_GAME_HEADER_BYTES trips this.
        ASSERT(writer.Ok() && writer.Offset() == sizeof(header));
        GcGameConnect(m_serial, &m_address, sizeof(header), header);
        return 1;
    }
    void Send() override {}

private:
    NetAddress m_address;
};

}  // namespace

void GcDeleteCharacter(const char16_t* name) {
    GcTransQueue(new GcTransDelete(name));
}

void GcCreateCharacter(const char16_t* name, const uint8_t id[GC_CHARACTER_ID_BYTES], uint32_t bytes,
                       const void* data) {
    ASSERTMSG(bytes <= GC_CHARACTER_DATA_BYTES, "charSummaryBytes <= sizeof(trans->m_event.inCharacterData)");
    GcTransQueue(new GcTransCreate(name, id, bytes, data));
}

void GcSelectCharacter(const char16_t* name) {
    GcTransQueue(new GcTransSelect(name));
}

void GcRenameCharacter(const char16_t* oldName, const char16_t* newName) {
    GcTransQueue(new GcTransRename(oldName, newName, false));
}

void GcPaidRenameCharacter(const char16_t* oldName, const char16_t* newName) {
    GcTransQueue(new GcTransRename(oldName, newName, true));
}

void GcRequestDistrictCounts(uint32_t a, uint32_t b, uint32_t c) {
    GcTransMsg* t = new GcTransMsg(GC_TRANS_AUTH | GC_TRANS_WORLD | GC_KIND_DISTRICT_COUNTS,
                                   GC_UI_MSG_DISTRICT_COUNTS, 64, AUTH_CLI_DISTRICT_COUNTS);
    // The message arguments are added as a, c, b, while the record keeps a, b, c.
    t->ArgValue(a);
    t->ArgValue(c);
    t->ArgValue(b);
    t->PutU32(4, a);
    t->PutU32(8, b);
    t->PutU32(12, c);
    GcTransQueue(t);
}

void GcTravel(uint32_t map, uint32_t b, uint32_t c, uint32_t territory, const char16_t* characterName,
              const uint8_t characterId[GC_CHARACTER_ID_BYTES], const uint8_t extra[16], uint32_t value) {
    // The placeholder is resolved before the request is built, because the record's territory is
    // both sent to the server and made current on success.
    if (territory == GC_TERRITORY_CURRENT)
        territory = GcGetCurrentTerritory();
    GcTransCancelByMask(CANCEL_WORLD);
    // This has to come before the request is constructed, since its constructor copies the current
    // character id into the record.
    GcAccountSetCurrent(characterName, characterId);
    const uint8_t none[16] = {};
    GcTransQueue(new GcTransTravel(map, b, c, territory, extra ? extra : none, value));
}

// Name and id are copied to locals first: GcTravel sets the current character from its arguments,
// and a pointer into the account would make source and target the same memory.
void GcTravelHome() {
    char16_t name[GC_CHARACTER_NAME_UNITS];
    GcGetCurrentCharacterName(name, GC_CHARACTER_NAME_UNITS);
    uint8_t id[GC_CHARACTER_ID_BYTES];
    MemCopy(id, GcAccountGetCharacterId(), sizeof(id));
    GcTravel(TRAVEL_HOME_MAP, 0, 0, GcGetCurrentTerritory(), name, id, nullptr, 0);
}

void GcGameConnectRequest(uint32_t a, uint32_t b, const NetAddress* address, uint32_t c, uint32_t d, uint32_t e) {
    ASSERT(address);
    GcTransCancelByMask(CANCEL_WORLD_AND_LEAVE);
    GcTransQueue(new GcTransGameConnect(a, b, address, c, d, e));
}

// Stores the id at 44 without replying, so the selection goes on waiting; GcTransSelect::Complete
// picks it up from there.
void GcTransSetCharacterId(uint32_t serial, const uint8_t id[GC_CHARACTER_ID_BYTES]) {
    if (GcTrans* t = GcTransFindWaiting(serial, GC_KIND_SELECT_CHARACTER))
        t->PutBytes(44, id, GC_CHARACTER_ID_BYTES);
}

// The server's map and b replace the requested ones, so the record reports where the travel really
// leads. The territory at 16 keeps its requested value.
void GcTravelSetServer(uint32_t serial, uint32_t map, uint32_t b, const uint8_t address[GC_ADDRESS_BYTES],
                       uint32_t serverValue) {
    GcTrans* t = GcTransFind(serial);
    if (!t || t->Kind() != GC_KIND_TRAVEL)
        return;
    t->PutU32(4, map);
    t->PutU32(8, b);
    t->PutBytes(56, address, GC_ADDRESS_BYTES);
    t->PutU32(80, serverValue);
    t->Reply(0);
}

// Items are byte pairs of district index and count. The pairs 1, 20 and 12, 5 put 20 at offset 24
// and raise the total by 25: an index past the last district has no slot but still counts.
void GcDistrictCountsSet(uint32_t serial, const uint8_t* items, uint32_t count) {
    GcTrans* t = GcTransFind(serial);
    if (!t || t->Kind() != GC_KIND_DISTRICT_COUNTS)
        return;
    // Starting from the stored total lets a further batch add to it, whereas a district's own slot
    // is overwritten.
    uint32_t total = t->GetU32(16);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t index = items[2 * i];
        const uint8_t n = items[2 * i + 1];
        if (index < DISTRICTS)
            t->PutU32(20 + 4 * index, n);
        total += n;
    }
    t->PutU32(16, total);
    t->Reply(0);
}
