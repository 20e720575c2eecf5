// Shared rules of the mission module: the parties of the current game by
// party id and team token, the game type of a map's region type, the
// account's chapter masks and the territory rules.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

constexpr uint32_t GAME_TYPES = 17;

constexpr uint32_t TEAM_PARTY_FLAG_ACCOUNT = 0x1;
constexpr uint32_t TEAM_PARTY_FLAG_GUILD = 0x2;
constexpr uint32_t TEAM_PARTY_FLAG_GUILD_INFO = 0x4;
constexpr uint32_t TEAM_NAME_UNITS = 20;
constexpr uint32_t TEAM_GUILD_NAME_UNITS = 32;
constexpr uint32_t TEAM_GUILD_TAG_UNITS = 5;
constexpr uint32_t TEAM_GUILD_VALUES = 7;

struct TeamAccountInfo {
    uint32_t first = 0;
    uint32_t second = 0;
    char16_t name[TEAM_NAME_UNITS] = {};
};

struct TeamGuildInfo {
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t values[TEAM_GUILD_VALUES] = {};
    char16_t name[TEAM_GUILD_NAME_UNITS] = {};
    char16_t tag[TEAM_GUILD_TAG_UNITS] = {};
};

struct TeamParty {
    uint32_t teamToken = 0;
    uint32_t partyId = 0;
    uint32_t flags = 0;
    uint32_t colour = 0;
    uint32_t secondValue = 7;
    char16_t name[TEAM_NAME_UNITS] = {};
    std::unique_ptr<TeamAccountInfo> accountInfo;
    std::unique_ptr<TeamGuildInfo> guildInfo;
};

// Parties in table order, and by party id.
class MsnTeamTable {
public:
    // False (nothing changes) when the id is already in use.
    bool Add(uint32_t partyId, uint32_t teamToken, uint32_t flags, uint32_t colour, uint32_t secondValue,
             const char16_t* name);
    TeamParty* Find(uint32_t partyId) const;
    // The n-th party (from 0) carrying the token, or null.
    TeamParty* FindByToken(uint32_t teamToken, uint32_t n) const;
    uint32_t Count() const { return (uint32_t)m_order.size(); }
    const std::vector<TeamParty*>& Walk() const { return m_order; }
    void Clear();

private:
    std::vector<std::unique_ptr<TeamParty>> m_tableByPartyId;
    std::vector<TeamParty*> m_order;
};

uint32_t MsnTeamGetGameType(uint32_t flag, uint32_t regionType);
void MsnTeamComputeAccessMasks(uint64_t contentMask, uint64_t accessMask, uint32_t* maskA, uint32_t* maskB,
                               uint32_t* maskC, uint32_t* maskD);
bool MsnTeamIsClass5(uint32_t mapClass);
bool MsnTeamIsAsianTerritory(int32_t territory);
uint32_t MsnTeamIsTerritoryOpen(int32_t territory, uint32_t mapKind, uint32_t regionType, uint32_t mapFlags);
// The region types whose maps are entered as a party's own game.
bool MsnTeamIsPartyRegion(uint32_t regionType);
