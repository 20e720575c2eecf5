// The character client's API over morale, the observer of a match, pets and
// the score history: the receive operations the server messages drive and
// the queries of the user interface. Agent ids of CHAR_MAX_ID or more from
// the server are logged and change nothing.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// UI broadcasts of these operations.
enum CharStoreUiMsg : uint32_t {
    CHAR_UI_MORALE = 0x10000047,  // {agent, morale}
    CHAR_UI_PET_ADDED = 0x10000049,  // {agent, AI mode}
    CHAR_UI_PET_REMOVED = 0x1000004a,  // the agent as the value
    CHAR_UI_PET_AI_MODE = 0x1000004b,  // {agent, AI mode}
    CHAR_UI_PET_TARGET = 0x1000004c,  // {agent, target}
    CHAR_UI_PET_RENAMED = 0x100000ab,  // the agent as the value
    CHAR_UI_OBSERVER_RANKING = 0x1000010c,  // CharCliObserverRanking
    CHAR_UI_SCORE_HISTORY = 0x10000159,  // no payload
    CHAR_UI_SCORE_SLICE = 0x1000015a,  // {time-slice count}
};

// The observed teams, most present first.
struct CharCliObserverRanking {
    uint32_t count;
    const uint32_t* tokens;
};

// A pet row as the queries hand it out; the name stays valid until the next
// change of the row.
struct CharCliPetInfo {
    uint32_t agent;
    uint32_t owner;
    const char16_t* name;
    uint32_t firstValue;
    uint32_t secondValue;
    uint32_t aiMode;
    uint32_t target;  // locked target, 0 none
};

// Morale (155).
void CharCliMoraleSet(uint32_t agent, int32_t morale);
int32_t CharCliGetMorale(uint32_t agent);

// Observer (171, 172): follows an agent (selected in the agent view when
// `select` is set) or a map marker, and ranks the teams by their presence
// around it every five seconds.
void CharCliObserveAgent(uint32_t agent, uint32_t select);
void CharCliObserveMarker(uint32_t marker);
void CharCliObserverRefresh();

// Pets (177, 178, 179, and their part of 97 and 98). A second add, or a
// change of a pet never added, is logged and changes nothing.
void CharCliPetAdd(uint32_t agent, uint32_t owner, const char16_t* name, uint32_t firstValue, uint32_t secondValue,
                   uint32_t aiMode);
void CharCliPetRemove(uint32_t agent);
void CharCliPetRename(uint32_t agent, const char16_t* name);
// The row of a departing agent (247), without the log.
void CharCliPetDrop(uint32_t agent);
// Silent for agents that are no pet: the messages serve heroes too.
void CharCliPetSetAiMode(uint32_t agent, uint32_t aiMode);
void CharCliPetSetTarget(uint32_t agent, uint32_t target);
// The agent of the pet at *index, moving the index past it; 0 at the end.
uint32_t CharCliPetEnum(uint32_t* index);
// 1 with the agent's pet row in *out, else 0.
uint32_t CharCliGetPetInfo(uint32_t agent, CharCliPetInfo* out);

// Score history (190, 192, 193): words collected first, then consumed by
// the whole history or by the next slice. A message whose words do not
// match its team mask and slice count, a slice that is not the next one, or
// more slices than CHAR_SCORE_MAX_SLICES are logged and dropped.
constexpr uint32_t CHAR_SCORE_MAX_SLICES = 0x10000;
constexpr uint32_t CHAR_SCORE_WORDS_PER_SAMPLE = 3;
void CharCliWordListAppend(uint32_t count, const uint32_t* words);
void CharCliScoreHistory(uint32_t slices, uint32_t mask);
void CharCliScoreSlice(uint32_t slice, uint32_t mask);
// 1 with the next team index at or after *iterator whose series has
// samples in *team, moving the iterator past it; 0 when none is left. (Team
// 0 is a team: an answer of the index alone could not tell it from the end.)
uint32_t CharCliScoreEnumTeams(uint32_t* iterator, uint32_t* team);
// Appends column 0..2 (a higher column is fatal) of every sample of the
// team's series, in slice order; nothing for a team without a series.
void CharCliGetScoreColumn(uint32_t team, uint32_t column, TArray<uint32_t>* words);
