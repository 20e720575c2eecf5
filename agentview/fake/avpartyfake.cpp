/*
 * Records party mark updates in the character fake's list, with agent 0 for the whole party.
 */
#include "agentview/fake/avpartyfake.h"

#include "agentview/fake/avfakeweak.h"

#include "agentview/fake/avcharfake.h"

AV_FAKE_WEAK void AvUpdatePartyMember(uint32_t agent) {
    AvCharFakeRecord("AvUpdatePartyMember", agent);
}

AV_FAKE_WEAK void AvUpdatePartyMembers() {
    AvCharFakeRecord("AvUpdatePartyMembers", 0);
}
