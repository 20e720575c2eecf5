// A recording stand-in of the party client's calls that other modules make,
// until the party client lands: each call counts and writes one log line,
// "Party client stand-in: ...". Callers use the real module's names.
#pragma once

#include <cstdint>
#include <vector>

void PartyCliReset();
// The local player's party (0 until set).
uint32_t PartyCliGetPartyId();
void PartyCliFakeSetPartyId(uint32_t partyId);

// The team agents of a mission party (an ally joining or leaving the
// parties of its party value), kept as {party, agent} in call order.
void PartyCliAddTeamAgent(uint32_t party, uint32_t agent);
void PartyCliRemoveTeamAgent(uint32_t party, uint32_t agent);
struct PartyCliFakeTeamCall {
    bool add;
    uint32_t party;
    uint32_t agent;
    bool operator==(const PartyCliFakeTeamCall&) const = default;
};
const std::vector<PartyCliFakeTeamCall>& PartyCliFakeTeamCalls();
// Membership of the own party (party 0): henchmen and heroes by agent,
// players by player id; other parties have no members.
uint32_t PartyCliGetJoinRequest(uint32_t party, uint32_t agent);
uint32_t PartyCliGetInviteRequest(uint32_t party, uint32_t player);
void PartyCliFakeAddOwnAgent(uint32_t agent);
void PartyCliFakeAddOwnPlayer(uint32_t player);

// The party's travel messages (174 by key, 175 to a map, 176 back to the
// default place), kept in call order.
void PartyCliTravelByKey(const uint32_t key[4], bool user);
void PartyCliTravelToMap(uint32_t map, int32_t territory, uint32_t district, uint8_t language, bool user);
void PartyCliTravelDefault(bool user);
struct PartyCliFakeTravel {
    uint32_t message;
    uint32_t key0;
    uint32_t map;
    int32_t territory;
    uint32_t district;
    uint8_t language;
    bool user;
    bool operator==(const PartyCliFakeTravel&) const = default;
};
const std::vector<PartyCliFakeTravel>& PartyCliFakeTravels();

// The player whom a party player assists (character message 52), kept as
// {player, agent} in call order.
void PartyCliSetPlayerAssist(uint32_t player, uint32_t agent);
struct PartyCliFakeAssist {
    uint32_t player;
    uint32_t agent;
    bool operator==(const PartyCliFakeAssist&) const = default;
};
const std::vector<PartyCliFakeAssist>& PartyCliFakeAssists();

// Calls of each function since the last clear, in declaration order.
uint32_t PartyCliFakeCalls(uint32_t function);
void PartyCliFakeClear();
