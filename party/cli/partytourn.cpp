// What the party client asks of the mission client's tournaments.
#include "party/cli/partyint.h"

namespace {

// The mission client keeps no tournament table yet: no tournament is known
// and there is no notice to recompute.
bool NoTournament(uint32_t, uint32_t* entryValue) {
    *entryValue = 0;
    return false;
}

void NoNotice() {}

const PartyTournamentHooks s_mission = {NoTournament, NoNotice};
const PartyTournamentHooks* s_hooks = &s_mission;

}  // namespace

void PartySetTournamentHooks(const PartyTournamentHooks* hooks) {
    s_hooks = hooks ? hooks : &s_mission;
}

bool PartyTournamentEntryValue(uint32_t tournamentId, uint32_t* entryValue) {
    *entryValue = 0;
    return s_hooks->entryValue(tournamentId, entryValue);
}

void PartyTournamentRefreshNotice() {
    s_hooks->refreshNotice();
}
