#include "agentview/avcine.h"

#include <cstdint>
#include <vector>

#include "agentview/avcharequip.h"
#include "agentview/avcharscene.h"
#include "agentview/avmanager.h"
#include "agentview/avshadow.h"

namespace {

// The player's shadow quality while a cut-scene holds it at 1. Kept apart
// from the manager's flag, which a map change clears, so that the end of a
// cut-scene that outlived its map still gives the quality back.
bool s_shadowHeld = false;
uint32_t s_shadowQuality = 0;

}  // namespace

// A second begin would suspend twice and hold quality 1 as the player's; an
// end without a begin would resume views never suspended.
void AvCinematicBegin() {
    if (ManagerTestFlags(MANAGER_FLAG_CINEMATIC))
        return;
    ManagerSetFlags(MANAGER_FLAG_CINEMATIC);
    ManagerSuspend();
    if (!s_shadowHeld) {
        s_shadowQuality = ShadowGetQuality();
        s_shadowHeld = true;
    }
    ShadowSetQuality(1);
}

void AvCinematicEnd() {
    if (ManagerTestFlags(MANAGER_FLAG_CINEMATIC)) {
        ManagerClearFlags(MANAGER_FLAG_CINEMATIC);
        ManagerResume();
        // A looping sequence the scene left playing would outlast it, and
        // the hands it emptied take up what the characters hold again.
        std::vector<AgentId> chars;
        ManagerEnumAgents(AV_TYPE_CHAR, &chars);
        for (AgentId agent : chars) {
            AvCharEndSequence(agent);
            AvCharHideHandItems(agent, 0);
        }
    }
    if (s_shadowHeld) {
        ShadowSetQuality(s_shadowQuality);
        s_shadowHeld = false;
    }
}

bool AvIsCinematic() {
    return ManagerTestFlags(MANAGER_FLAG_CINEMATIC) != 0;
}
