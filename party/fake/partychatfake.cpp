/*
 * Answers for party 0 from one static list that a test replaces whole; other parties read as
 * empty, and player pointers must not outlive the next replacement.
 */
#include "party/fake/partychatfake.h"

namespace {

std::vector<PartyCliPlayer> s_players;

}  // namespace

uint32_t PartyCliGetPartySize(uint32_t party) {
    return party ? 0 : (uint32_t)s_players.size();
}

const PartyCliPlayer* PartyCliGetPartyPlayer(uint32_t party, uint32_t n) {
    return !party && n < s_players.size() ? &s_players[n] : nullptr;
}

uint32_t PartyCliFindPlayer(uint32_t party, uint32_t playerId, uint32_t* slot) {
    for (uint32_t i = 0; !party && i < s_players.size(); ++i) {
        if (s_players[i].playerId == playerId) {
            // The slot is optional and stays untouched on a miss.
            if (slot)
                *slot = i;
            return 1;
        }
    }
    return 0;
}

void PartyCliFakeSetPlayers(const std::vector<PartyCliPlayer>& players) {
    s_players = players;
}
