/*
 * Records the view calls a cut-scene makes and answers its questions about agents from a table the
 * test fills. Actions go to the list in AvCharFake, while AvValidate, AvGetPosition and
 * AvGetHeight read the table and leave no record. The two stores are separate: AvCineFakeReset
 * empties the table but keeps the calls.
 */
#include "agentview/fake/avcinefake.h"

#include "agentview/fake/avfakeweak.h"

#include <map>

#include "agentview/fake/avcharfake.h"

namespace {

struct Agent {
    float position[3];
    float height;
};
// Separate from AvCharFake's presentations, so an agent made with AvCharCreate is still invalid to
// AvValidate until AvCineFakeSetAgent adds it.
std::map<uint32_t, Agent> s_agents;


}  // namespace

AV_FAKE_WEAK void AvCinematicBegin() {
    AvCharFakeRecord("AvCinematicBegin", 0);
}

AV_FAKE_WEAK void AvCinematicEnd() {
    AvCharFakeRecord("AvCinematicEnd", 0);
}

AV_FAKE_WEAK uint32_t AvValidate(uint32_t agent) {
    return s_agents.count(agent) ? 1 : 0;
}

// Writes all three floats in either case, with zeros for an unknown agent, so the caller never
// reads stale values. Zeros alone do not mean the agent is missing; AvValidate tells.
AV_FAKE_WEAK void AvGetPosition(uint32_t agent, float position[3]) {
    auto found = s_agents.find(agent);
    for (int i = 0; i < 3; ++i)
        position[i] = found == s_agents.end() ? 0.0f : found->second.position[i];
}

AV_FAKE_WEAK float AvGetHeight(uint32_t agent) {
    auto found = s_agents.find(agent);
    return found == s_agents.end() ? 0.0f : found->second.height;
}

AV_FAKE_WEAK void AvCharFadeAlpha(uint32_t agent, float alpha, uint32_t ms) {
    AvCharFakeRecord("AvCharFadeAlpha", agent, {alpha, (double)ms});
}

// Records only whether a sound was given, 1 or 0, so tests do not depend on the handle's value.
AV_FAKE_WEAK void AvCharLipSyncAttach(uint32_t agent, HSound sound) {
    AvCharFakeRecord("AvCharLipSyncAttach", agent, {sound ? 1.0 : 0.0});
}

AV_FAKE_WEAK void AvCharLipSyncStop(uint32_t agent) {
    AvCharFakeRecord("AvCharLipSyncStop", agent);
}

AV_FAKE_WEAK void AvCharHideHandItems(uint32_t agent, uint32_t hide) {
    AvCharFakeRecord("AvCharHideHandItems", agent, {(double)hide});
}

AV_FAKE_WEAK void AvCharAnimate(uint32_t agent, uint32_t animation, uint32_t loop, uint32_t offset) {
    AvCharFakeRecord("AvCharAnimate", agent, {(double)animation, (double)loop, (double)offset});
}

AV_FAKE_WEAK void AvCharAnimateLoopEnd(uint32_t agent) {
    AvCharFakeRecord("AvCharAnimateLoopEnd", agent);
}

AV_FAKE_WEAK void AvCharSequencePlay(uint32_t agent, uint32_t sequence, uint32_t loop) {
    AvCharFakeRecord("AvCharSequencePlay", agent, {(double)sequence, (double)loop});
}

AV_FAKE_WEAK void AvCharSequenceStop(uint32_t agent, uint32_t sequence) {
    AvCharFakeRecord("AvCharSequenceStop", agent, {(double)sequence});
}

AV_FAKE_WEAK void AvCharSequenceSetValue(uint32_t agent, uint32_t sequence, float value) {
    AvCharFakeRecord("AvCharSequenceSetValue", agent, {(double)sequence, value});
}

// Setting an agent again replaces its position and height.
void AvCineFakeSetAgent(uint32_t agent, float x, float y, float z, float height) {
    s_agents[agent] = {{x, y, z}, height};
}

void AvCineFakeRemoveAgent(uint32_t agent) {
    s_agents.erase(agent);
}

void AvCineFakeReset() {
    s_agents.clear();
}
