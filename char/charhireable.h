// The two small lists the character client keeps for the party windows: the
// hireable henchmen (agent ids, sorted) and the party formation value.
#pragma once

#include <cstdint>

enum CharHireableUiMsg : uint32_t {
    CHAR_UI_PARTY_FORMATION = 0x10000035,  // {value}
    CHAR_UI_HIREABLE_ADDED = 0x10000036,  // {agent}
};

// 111.
void CharCliSetPartyFormation(uint32_t value);
// 112: an agent already listed changes nothing; agent ids of CHAR_MAX_ID or
// more are logged and dropped.
void CharCliHenchmanAdd(uint32_t agent);
// The agent at the index, advancing it; 0 past the end.
uint32_t CharCliHenchmanEnum(uint32_t* index);
