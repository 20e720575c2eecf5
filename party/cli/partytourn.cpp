// What the party client asks of the mission client's tournaments.
#include "party/cli/partyint.h"
#include "mission/cli/msclitourn.h"

namespace {

// A tournament is known while the mission client shows it; its entry value
// is the first entry under its id.
bool MissionTournament(uint32_t tournamentId, uint32_t* entryValue) {
    if (!MissionCliGetTournament(tournamentId)) {
        *entryValue = 0;
        return false;
    }
    *entryValue = MissionCliGetTournamentEntryValue(tournamentId);
    return true;
}

const PartyTournamentHooks s_mission = {MissionTournament, MissionCliRefreshTournamentNotice};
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
