/*
 * Forwards character creation, removal and focus changes, and resets an agent's data only where a
 * record exists.
 */
#include "agentview/avcharcreate.h"

#include "agentview/avchardata.h"
#include "agentview/avfacade.h"

void AvCharCreate(uint32_t agent, uint32_t definition, uint32_t player) {
    // A zero player id takes the two-argument overload, so this does not recurse.
    if (player)
        AvCharCreatePlayer(agent, definition, player);
    else
        AvCharCreate(agent, definition);
}

void AvAgentDestroy(uint32_t agent) {
    AvCharDestroy(agent);
}

void AvSetControlledAgent(uint32_t agent) {
    AvSetFocusAgent(agent);
}

void AvCharResetDisplay(uint32_t agent) {
    if (CharDataFind(agent))
        CharDataReset(agent);
}
