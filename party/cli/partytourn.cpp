// What the party client asks of the mission client's tournaments.
#include "party/cli/partyint.h"

// The mission client keeps no tournament table yet: no tournament is known
// and there is no notice to recompute.
bool PartyTournamentEntryValue(uint32_t, uint32_t* entryValue) {
    *entryValue = 0;
    return false;
}

void PartyTournamentRefreshNotice() {}
