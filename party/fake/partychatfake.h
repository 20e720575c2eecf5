// The own party's players that the chat reads (completion names, whispers
// from party members), until the party client lands. Tests set them.
#pragma once

#include <cstdint>
#include <vector>

struct PartyCliPlayer {
    uint32_t playerId;
    uint32_t value;
    uint32_t flags;  // bit 0: present
};

// Players of a party (0: the own party; other parties have none).
uint32_t PartyCliGetPartySize(uint32_t party);
// Player n of the party; none beyond the count.
const PartyCliPlayer* PartyCliGetPartyPlayer(uint32_t party, uint32_t n);
// 1 with the slot set when the player is in the party, else 0.
uint32_t PartyCliFindPlayer(uint32_t party, uint32_t playerId, uint32_t* slot);

void PartyCliFakeSetPlayers(const std::vector<PartyCliPlayer>& players);
