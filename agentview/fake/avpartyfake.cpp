#include "agentview/fake/avpartyfake.h"

#include "agentview/fake/avcharfake.h"

void AvUpdatePartyMember(uint32_t agent) {
    AvCharFakeGet().calls.push_back({"AvUpdatePartyMember", agent, {}});
}

void AvUpdatePartyMembers() {
    AvCharFakeGet().calls.push_back({"AvUpdatePartyMembers", 0, {}});
}
