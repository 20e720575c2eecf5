// The party search: the listings of parties looking for members on the
// current map, the own listing and the requests between listings. It
// shares the party client's record (property slot 19).
#pragma once

#include <cstdint>

constexpr uint32_t PARTY_SEARCH_TEXT_UNITS = 32;
constexpr uint32_t PARTY_SEARCH_NAME_UNITS = 20;

// Change mask of PARTY_UI_SEARCH_CHANGED.
enum : uint32_t {
    PARTY_SEARCH_CHANGED_COUNTS = 1,
    PARTY_SEARCH_CHANGED_SECOND = 2,
    PARTY_SEARCH_CHANGED_MODE = 4,
};

struct PartySearchEntry {
    uint32_t searchId;
    uint32_t mode;
    uint32_t second;
    uint32_t district;
    uint32_t language;
    uint32_t count1;
    uint32_t count2;
    char16_t description[PARTY_SEARCH_TEXT_UNITS];
    char16_t leaderName[PARTY_SEARCH_NAME_UNITS];
    uint32_t primary;
    uint32_t secondary;
    uint32_t level;
    uint32_t value;
};

struct PartyUiSearchChange {
    const PartySearchEntry* entry;
    uint32_t mask;
};

const PartySearchEntry* PartyCliSearchNext(uint32_t* cursor);
const PartySearchEntry* PartyCliGetSearchEntry(uint32_t searchId);
uint32_t PartyCliSearchGetOwnId();
bool PartyCliSearchIsRequested(uint32_t searchId);
bool PartyCliSearchIsRequestedBy(uint32_t searchId);
void PartyCliSearchPost(uint32_t mode, const char16_t* description, uint32_t searchId);
void PartyCliSearchEnd();
void PartyCliSearchRequest(uint32_t searchId);
void PartyCliSearchCancelRequest(uint32_t searchId);
void PartyCliSearchSetMode(uint32_t mode);
