/*
 * Keeps the parties of a game in two views and answers rule questions from fixed tables and tests.
 * The table by party id owns the parties, while the order list holds bare pointers to the same
 * objects in the order they were added; Add fills both and Clear empties both. The free functions
 * share no changing state, so their results depend on their arguments alone.
 */
#include "mission/msnteam.h"

#include <iterator>

#include "base/rtl/str.h"

namespace {

struct GameTypeRow {
    uint32_t gameType;
    uint32_t flag;
    uint32_t regionType;
};

// The first match wins, so the order of rows counts: flag 0 with region type 13 gives game type 0,
// from the earlier of its two rows.
const GameTypeRow s_gameTypes[] = {
    {5, 0, 1},   {5, 0, 0},  {5, 0, 6},  {5, 0, 7},  {5, 0, 15}, {15, 0, 19}, {0, 0, 13}, {3, 0, 5},
    {3, 0, 8},   {3, 0, 9},  {3, 0, 10}, {3, 0, 11}, {3, 0, 13}, {2, 0, 4},   {7, 0, 12}, {16, 1, 20},
    {6, 1, 16},  {6, 1, 1},  {6, 1, 0},  {6, 1, 6},  {6, 1, 7},  {4, 1, 5},   {4, 1, 8},  {4, 1, 9},
    {4, 1, 11},  {1, 1, 2},  {1, 1, 14}, {1, 1, 18}, {10, 1, 3}, {8, 1, 12},
};
static_assert(std::size(s_gameTypes) == 30);

constexpr uint64_t Bit(unsigned n) {
    return (uint64_t)1 << n;
}

// Per chapter row: the access and content tests of maskA, maskB, maskC and
// maskD.
struct AccessRow {
    uint64_t access[4];
    uint64_t content[4];
};

const AccessRow s_accessRows[] = {
    {{Bit(0), Bit(0) | Bit(3), Bit(20), Bit(40)}, {0, 0, 0, 0}},
    {{Bit(1), Bit(1) | Bit(4), Bit(21), Bit(41)}, {0, 0, 0, 0}},
    {{Bit(2), Bit(2) | Bit(5), Bit(22), Bit(42)}, {0, 0, 0, 0}},
    {{0, 0, 0, 0}, {Bit(17), Bit(17) | Bit(32), Bit(18), Bit(18)}},
    {{0, 0, 0, 0}, {Bit(33), Bit(33), 0, 0}},
};

// These two masks hold exactly the bits that the rows test. A row with a new bit needs it here as
// well, or it would not match.
constexpr uint64_t ACCESS_KEPT = 0x000007000070003FULL;
constexpr uint64_t CONTENT_KEPT = 0x0000000300060000ULL;

}  // namespace

bool MsnTeamTable::Add(uint32_t partyId, uint32_t teamToken, uint32_t flags, uint32_t colour, uint32_t secondValue,
                       const char16_t* name) {
    if (Find(partyId))
        return false;
    if (partyId >= m_tableByPartyId.size())
        m_tableByPartyId.resize(partyId + 1);
    auto party = std::make_unique<TeamParty>();
    party->teamToken = teamToken;
    party->partyId = partyId;
    party->flags = flags;
    party->colour = colour;
    party->secondValue = secondValue;
    StrCopy(party->name, name ? name : u"", TEAM_NAME_UNITS);
    // The bare pointer is taken before the move and stays good: the party itself stays in place
    // when its ownership moves or the table grows.
    m_order.push_back(party.get());
    m_tableByPartyId[partyId] = std::move(party);
    return true;
}

TeamParty* MsnTeamTable::Find(uint32_t partyId) const {
    return partyId < m_tableByPartyId.size() ? m_tableByPartyId[partyId].get() : nullptr;
}

TeamParty* MsnTeamTable::FindByToken(uint32_t teamToken, uint32_t n) const {
    for (TeamParty* party : m_order) {
        // n falls only on a matching token, so n = 1 passes over the first match and returns the
        // second.
        if (party->teamToken == teamToken && n-- == 0)
            return party;
    }
    return nullptr;
}

void MsnTeamTable::Clear() {
    m_order.clear();
    m_tableByPartyId.clear();
}

uint32_t MsnTeamGetGameType(uint32_t flag, uint32_t regionType) {
    const uint32_t f = flag ? 1 : 0;
    for (const GameTypeRow& row : s_gameTypes) {
        if (row.flag == f && row.regionType == regionType)
            return row.gameType;
    }
    // One past the highest game type, 16, so a caller can tell that no row matched.
    return GAME_TYPES;
}

void MsnTeamComputeAccessMasks(uint64_t contentMask, uint64_t accessMask, uint32_t* maskA, uint32_t* maskB,
                               uint32_t* maskC, uint32_t* maskD) {
    uint32_t* masks[4] = {maskA, maskB, maskC, maskD};
    for (uint32_t* mask : masks)
        *mask = 0;
    const uint64_t access = accessMask & ACCESS_KEPT;
    const uint64_t content = contentMask & CONTENT_KEPT;
    for (uint32_t i = 0; i < std::size(s_accessRows); ++i) {
        for (uint32_t m = 0; m < 4; ++m) {
            // Row i sets bit i + 1. Access bit 4 alone matches row 1 for maskB: 2 << 1 gives 4,
            // and with bit 0 added below maskB ends as 5.
            if ((access & s_accessRows[i].access[m]) || (content & s_accessRows[i].content[m]))
                *masks[m] |= 2u << i;
        }
    }
    for (uint32_t* mask : masks) {
        if (*mask)
            *mask |= 1;
    }
}

bool MsnTeamIsClass5(uint32_t mapClass) {
    return mapClass == 5;
}

bool MsnTeamIsAsianTerritory(int32_t territory) {
    return territory == 5 || territory == 6;
}

uint32_t MsnTeamIsTerritoryOpen(int32_t territory, uint32_t mapKind, uint32_t regionType, uint32_t mapFlags) {
    if (regionType == 4 || territory == -2)
        return 1;
    return mapKind == 1 && ((mapFlags & 0x40000) || regionType == 6) ? 1 : 0;
}

bool MsnTeamIsPartyRegion(uint32_t regionType) {
    return regionType == 2 || regionType == 14 || regionType == 18;
}
