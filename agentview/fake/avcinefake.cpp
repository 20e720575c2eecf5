#include "agentview/fake/avcinefake.h"

#include <map>

#include "agentview/fake/avcharfake.h"

namespace {

struct Agent {
    float position[3];
    float height;
};
std::map<uint32_t, Agent> s_agents;

void Record(const char* name, uint32_t agent, std::vector<double> args = {}) {
    AvCharFakeGet().calls.push_back({name, agent, std::move(args)});
}

}  // namespace

void AvCinematicBegin() {
    Record("AvCinematicBegin", 0);
}

void AvCinematicEnd() {
    Record("AvCinematicEnd", 0);
}

uint32_t AvValidate(uint32_t agent) {
    return s_agents.count(agent) ? 1 : 0;
}

void AvGetPosition(uint32_t agent, float position[3]) {
    auto found = s_agents.find(agent);
    for (int i = 0; i < 3; ++i)
        position[i] = found == s_agents.end() ? 0.0f : found->second.position[i];
}

float AvGetHeight(uint32_t agent) {
    auto found = s_agents.find(agent);
    return found == s_agents.end() ? 0.0f : found->second.height;
}

void AvCharFadeAlpha(uint32_t agent, float alpha, uint32_t ms) {
    Record("AvCharFadeAlpha", agent, {alpha, (double)ms});
}

void AvCharLipSyncAttach(uint32_t agent, HSound sound) {
    Record("AvCharLipSyncAttach", agent, {sound ? 1.0 : 0.0});
}

void AvCharLipSyncStop(uint32_t agent) {
    Record("AvCharLipSyncStop", agent);
}

void AvCharHideHandItems(uint32_t agent, uint32_t hide) {
    Record("AvCharHideHandItems", agent, {(double)hide});
}

void AvCharAnimate(uint32_t agent, uint32_t animation, uint32_t loop, uint32_t offset) {
    Record("AvCharAnimate", agent, {(double)animation, (double)loop, (double)offset});
}

void AvCharAnimateLoopEnd(uint32_t agent) {
    Record("AvCharAnimateLoopEnd", agent);
}

void AvCharSequencePlay(uint32_t agent, uint32_t sequence, uint32_t loop) {
    Record("AvCharSequencePlay", agent, {(double)sequence, (double)loop});
}

void AvCharSequenceStop(uint32_t agent, uint32_t sequence) {
    Record("AvCharSequenceStop", agent, {(double)sequence});
}

void AvCharSequenceSetValue(uint32_t agent, uint32_t sequence, float value) {
    Record("AvCharSequenceSetValue", agent, {(double)sequence, value});
}

void AvCineFakeSetAgent(uint32_t agent, float x, float y, float z, float height) {
    s_agents[agent] = {{x, y, z}, height};
}

void AvCineFakeRemoveAgent(uint32_t agent) {
    s_agents.erase(agent);
}

void AvCineFakeReset() {
    s_agents.clear();
}
