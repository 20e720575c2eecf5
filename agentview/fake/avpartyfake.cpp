#include "agentview/fake/avpartyfake.h"

#include "agentview/fake/avfakeweak.h"

#include "agentview/fake/avcharfake.h"

AV_FAKE_WEAK void AvUpdatePartyMember(uint32_t agent) {
    AvCharFakeGet().calls.push_back({"AvUpdatePartyMember", agent, {}});
}

AV_FAKE_WEAK void AvUpdatePartyMembers() {
    AvCharFakeGet().calls.push_back({"AvUpdatePartyMembers", 0, {}});
}
