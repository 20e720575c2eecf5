/*
 * Appends the recorded calls to static lists that tests read back by reference, and answers the
 * party queries from values that tests set beforehand. Records pile up in call order, repeats
 * included, until PartyCliFakeClear empties everything, so a test that expects exact lists must
 * clear first.
 */
#include "party/fake/partyclifake.h"

#include <algorithm>

#include "base/rtl/log.h"

namespace {

// Index 0 counts PartyCliReset. The size must change together with the bound in PartyCliFakeCalls.
uint32_t s_calls[1];
uint32_t s_partyId;
std::vector<PartyCliFakeTeamCall> s_teamCalls;
std::vector<uint32_t> s_ownAgents;
std::vector<uint32_t> s_ownPlayers;
std::vector<PartyCliFakeTravel> s_travels;
std::vector<PartyCliFakeAssist> s_assists;

bool Holds(const std::vector<uint32_t>& list, uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The index is not checked here, so callers must keep it below the size of s_calls.
void Note(uint32_t function, const char* what) {
    ++s_calls[function];
    LogMsg(LOG_NOTE, "Party client stand-in: %s", what);
}

}  // namespace

// Counts and logs only; the recorded lists stay as they are.
void PartyCliReset() {
    Note(0, "reset");
}

uint32_t PartyCliGetPartyId() {
    return s_partyId;
}

void PartyCliFakeSetPartyId(uint32_t partyId) {
    s_partyId = partyId;
}

void PartyCliAddTeamAgent(uint32_t party, uint32_t agent) {
    s_teamCalls.push_back({true, party, agent});
}

void PartyCliRemoveTeamAgent(uint32_t party, uint32_t agent) {
    s_teamCalls.push_back({false, party, agent});
}

const std::vector<PartyCliFakeTeamCall>& PartyCliFakeTeamCalls() {
    return s_teamCalls;
}

// Yields 1 or 0. A party other than 0 is answered before the list is searched.
uint32_t PartyCliGetJoinRequest(uint32_t party, uint32_t agent) {
    return !party && Holds(s_ownAgents, agent);
}

uint32_t PartyCliGetInviteRequest(uint32_t party, uint32_t player) {
    return !party && Holds(s_ownPlayers, player);
}

void PartyCliFakeAddOwnAgent(uint32_t agent) {
    s_ownAgents.push_back(agent);
}

void PartyCliFakeAddOwnPlayer(uint32_t player) {
    s_ownPlayers.push_back(player);
}

// Keeps only the first key word, and 0 for a null key, so keys that differ in later words compare
// equal in the record.
void PartyCliTravelByKey(const uint32_t key[4], bool user) {
    s_travels.push_back({174, key ? key[0] : 0, 0, 0, 0, 0, user});
}

void PartyCliTravelToMap(uint32_t map, int32_t territory, uint32_t district, uint8_t language, bool user) {
    s_travels.push_back({175, 0, map, territory, district, language, user});
}

void PartyCliTravelDefault(bool user) {
    s_travels.push_back({176, 0, 0, 0, 0, 0, user});
}

const std::vector<PartyCliFakeTravel>& PartyCliFakeTravels() {
    return s_travels;
}

void PartyCliSetPlayerAssist(uint32_t player, uint32_t agent) {
    s_assists.push_back({player, agent});
    LogMsg(LOG_NOTE, "Party client stand-in: player %u assists agent %u", player, agent);
}

const std::vector<PartyCliFakeAssist>& PartyCliFakeAssists() {
    return s_assists;
}

uint32_t PartyCliFakeCalls(uint32_t function) {
    return function < 1 ? s_calls[function] : 0;
}

// References handed out earlier stay valid and now show empty lists, but references to single
// elements do not survive.
void PartyCliFakeClear() {
    for (uint32_t& calls : s_calls)
        calls = 0;
    s_partyId = 0;
    s_teamCalls.clear();
    s_ownAgents.clear();
    s_ownPlayers.clear();
    s_travels.clear();
    s_assists.clear();
}
