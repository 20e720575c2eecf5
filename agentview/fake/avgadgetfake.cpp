/*
 * Records gadget calls in the character fake's list, so their order against character calls can be
 * tested. Gadgets and characters also share one set of presentations, keyed by agent alone.
 */
#include "agentview/fake/avgadgetfake.h"

#include "agentview/fake/avfakeweak.h"

#include "agentview/fake/avcharfake.h"

namespace {


}  // namespace

// Unlike AvCharCreate, it broadcasts no message.
AV_FAKE_WEAK void AvGadgetCreate(uint32_t agent, uint32_t defIndex) {
    AvCharFakeRecord("AvGadgetCreate", agent, {double(defIndex)});
    AvCharFakeGet().presentations.insert(agent);
}

// Safe to repeat: a missing agent leaves the set unchanged, though the call is recorded again.
AV_FAKE_WEAK void AvGadgetDestroy(uint32_t agent) {
    AvCharFakeRecord("AvGadgetDestroy", agent);
    AvCharFakeGet().presentations.erase(agent);
}

AV_FAKE_WEAK void AvGadgetRefresh(uint32_t agent) {
    AvCharFakeRecord("AvGadgetRefresh", agent);
}

AV_FAKE_WEAK void AvGadgetSetValue(uint32_t agent, uint32_t value) {
    AvCharFakeRecord("AvGadgetSetValue", agent, {double(value)});
}

AV_FAKE_WEAK void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken) {
    AvCharFakeRecord("AvGadgetSetTeam", agent, {double(teamToken)});
}

// Flags on and off are separate calls, and no resulting mask is kept.
AV_FAKE_WEAK void AvGadgetSetFlagsOn(uint32_t agent, uint32_t flags) {
    AvCharFakeRecord("AvGadgetSetFlagsOn", agent, {double(flags)});
}

AV_FAKE_WEAK void AvGadgetSetFlagsOff(uint32_t agent, uint32_t flags) {
    AvCharFakeRecord("AvGadgetSetFlagsOff", agent, {double(flags)});
}

AV_FAKE_WEAK void AvGadgetSetFlag20(uint32_t agent, uint32_t on) {
    AvCharFakeRecord("AvGadgetSetFlag20", agent, {double(on)});
}
