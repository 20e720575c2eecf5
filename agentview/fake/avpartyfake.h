// The agent view's party-member marks, recorded in the character fake's
// call list as {"AvUpdatePartyMember", agent} and {"AvUpdatePartyMembers", 0}
// until the agent view lands. Callers use the real module's names.
#pragma once

#include <cstdint>

void AvUpdatePartyMember(uint32_t agent);
void AvUpdatePartyMembers();
