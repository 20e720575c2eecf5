// The guild client's record.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/byteio.h"
#include "base/rtl/str.h"
#include "guild/guildcli.h"

// A guild's key as a map key: its bytes, compared in order.
using GuildKey = std::array<uint8_t, GUILD_KEY_BYTES>;

// Slots of records; slot 0 is never given out, a freed slot is reused
// last-freed-first.
template <class T>
struct GuildSlots {
    std::vector<std::unique_ptr<T>> slots = std::vector<std::unique_ptr<T>>(1);
    std::vector<uint32_t> freeList;

    uint32_t Take() {
        if (!freeList.empty()) {
            const uint32_t slot = freeList.back();
            freeList.pop_back();
            return slot;
        }
        slots.emplace_back();
        return (uint32_t)slots.size() - 1;
    }
    void Free(uint32_t slot) {
        slots[slot].reset();
        freeList.push_back(slot);
    }
    T* Get(uint32_t slot) const { return slot < slots.size() ? slots[slot].get() : nullptr; }
    T* Enum(uint32_t* slot) const {
        for (uint32_t s = *slot; s < slots.size(); ++s) {
            if (slots[s]) {
                *slot = s + 1;
                return slots[s].get();
            }
        }
        *slot = (uint32_t)slots.size();
        return nullptr;
    }
    void Clear() {
        slots.clear();
        slots.resize(1);
        freeList.clear();
    }
};

struct GuildCliRoster {
    GuildSlots<GuildCliMember> members;
    uint32_t count = 0;
    uint32_t perRank[GUILD_RANKS] = {};
    std::unordered_map<std::u16string, GuildCliMember*> byName;
};

struct GuildCliInvitations {
    GuildSlots<GuildCliInvitation> invitations;
    uint32_t perKind[GUILD_INVITE_KINDS] = {};
};

constexpr uint32_t GUILD_UPDATE_CHAR_NAME = 1;
constexpr uint32_t GUILD_UPDATE_TEXT = 2;
constexpr uint32_t GUILD_UPDATE_VALUES = 4;
constexpr uint32_t GUILD_UPDATE_RANK = 8;

struct GuildCliMemberUpdate {
    uint32_t flags = 0;
    char16_t charName[GUILD_MEMBER_CHARS] = {};
    char16_t text[GUILD_TEXT_CHARS] = {};
    uint32_t valueA = 0;
    uint32_t rank = 0;
    uint32_t status = 0;
};

struct GuildCliAlliance {
    std::unique_ptr<GuildCliAllianceEntry> own;
    // Leading entry (state 3) first.
    std::list<std::unique_ptr<GuildCliAllianceEntry>> list;
    // The list's entries by key: a record or message finds its entry, and
    // its place in the list, without comparing keys along the list (which
    // holds at most GUILD_LIST_MAX entries; the index check of a record
    // still walks it).
    std::map<GuildKey, std::list<std::unique_ptr<GuildCliAllianceEntry>>::iterator> byKey;
};

constexpr uint32_t GUILD_LOCATION_HOLDERS_MAX = 4096;
// Members, invitations, allies and history events held at most: a server that
// never removes any would otherwise grow them without end.
constexpr uint32_t GUILD_LIST_MAX = 4096;

struct GuildCliLocations {
    std::vector<GuildCliLocationHolder> entries;
    uint32_t perSide[2] = {};
    uint32_t commitValue = 0;
    uint32_t committed = 1;
    uint32_t commitValue2 = 0;
};

struct GuildCliContext {
    GuildCliAlliance alliance;
    char16_t ownMemberName[GUILD_MEMBER_CHARS] = {};
    uint32_t dataComplete = 0;
    uint32_t ownGuild = 0;
    uint8_t ownKey[GUILD_KEY_BYTES] = {};
    uint32_t hallMap = GUILD_HALL_NONE;
    char16_t motd[GUILD_MOTD_CHARS] = {};
    char16_t motdAuthor[GUILD_MEMBER_CHARS] = {};
    uint32_t rank = 0;
    uint32_t transferValue = 0;
    GuildCliLocations locations;
    std::vector<std::unique_ptr<GuildCliEvent>> history;
    uint32_t flaggedGuild = 0;
    std::vector<std::unique_ptr<GuildClient::Guild>> guilds;  // by guild index
    std::map<GuildKey, GuildClient::Guild*> guildsByKey;
    GuildCliInvitations invitations;
    GuildCliRoster roster;
    std::unique_ptr<GuildCliMemberUpdate> memberUpdate;
};

GuildCliContext* GuildCliGetContext();
// A text field of UNITS, kept in `chars`: cut, always terminated.
template <uint32_t UNITS>
void GuildReadText(ByteReader* reader, char16_t* dest, uint32_t chars) {
    static_assert(UNITS > 0);
    char16_t field[UNITS] = {};
    reader->Utf16(field, UNITS);
    field[UNITS - 1] = 0;
    StrCopy(dest, field, chars);
}
inline GuildKey GuildKeyOf(const uint8_t* key) {
    GuildKey out;
    memcpy(out.data(), key, GUILD_KEY_BYTES);
    return out;
}
// The record of a guild index (0 = own guild), or null.
GuildClient::Guild* GuildFind(GuildCliContext* context, uint32_t guildIndex);
void GuildBroadcast(uint32_t msg, std::initializer_list<uintptr_t> words);

// Roster, invitations and history.
void GuildRosterClear(GuildCliContext* context);
void GuildInvitationsClear(GuildCliContext* context);
void GuildInvitationsRemoveKind(GuildCliContext* context, uint32_t kind, bool announce);
void GuildHistoryClear(GuildCliContext* context);
// Alliance.
void GuildAllianceClear(GuildCliContext* context);
void GuildAllianceSetOwn(GuildCliContext* context);
void GuildAllianceLinkRecord(GuildCliContext* context, GuildClient::Guild* record);
void GuildAllianceDisconnect(GuildCliContext* context);

// Server-to-client handlers: records of `bytes`, by id.
int GuildMsgHandle(uint32_t id, const void* record, uint32_t bytes);
bool GuildRosterHandle(GuildCliContext* context, uint32_t id, class ByteReader* reader);
bool GuildAllianceHandle(GuildCliContext* context, uint32_t id, class ByteReader* reader);

// Records go out on the game connection unless a test watches them.
using GuildSendObserver = void (*)(uint32_t bytes, const void* record);
void GuildCliSetSendObserver(GuildSendObserver observer);
