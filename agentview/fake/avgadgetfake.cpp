#include "agentview/fake/avgadgetfake.h"

#include "agentview/fake/avfakeweak.h"

#include "agentview/fake/avcharfake.h"

namespace {

void Record(const char* name, uint32_t agent, std::vector<double> args = {}) {
    AvCharFakeGet().calls.push_back({name, agent, std::move(args)});
}

}  // namespace

AV_FAKE_WEAK void AvGadgetCreate(uint32_t agent, uint32_t defIndex) {
    Record("AvGadgetCreate", agent, {double(defIndex)});
    AvCharFakeGet().presentations.insert(agent);
}

AV_FAKE_WEAK void AvGadgetDestroy(uint32_t agent) {
    Record("AvGadgetDestroy", agent);
    AvCharFakeGet().presentations.erase(agent);
}

AV_FAKE_WEAK void AvGadgetRefresh(uint32_t agent) {
    Record("AvGadgetRefresh", agent);
}

AV_FAKE_WEAK void AvGadgetSetValue(uint32_t agent, uint32_t value) {
    Record("AvGadgetSetValue", agent, {double(value)});
}

AV_FAKE_WEAK void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken) {
    Record("AvGadgetSetTeam", agent, {double(teamToken)});
}

AV_FAKE_WEAK void AvGadgetSetFlagsOn(uint32_t agent, uint32_t flags) {
    Record("AvGadgetSetFlagsOn", agent, {double(flags)});
}

AV_FAKE_WEAK void AvGadgetSetFlagsOff(uint32_t agent, uint32_t flags) {
    Record("AvGadgetSetFlagsOff", agent, {double(flags)});
}

AV_FAKE_WEAK void AvGadgetSetFlag20(uint32_t agent, uint32_t on) {
    Record("AvGadgetSetFlag20", agent, {double(on)});
}
