#include "agentview/avmanager.h"

#include <cmath>
#include <map>

namespace {

struct Manager {
    std::map<AgentId, std::unique_ptr<AvView>> views;
    Coord3f focus = {0, 0, 0};
    Coord3f eye = {0, 0, 0};
    bool cinematic = false;
    bool suspended = false;
    AgentId focusAgent = 0;
};

Manager& M() {
    static Manager manager;
    return manager;
}

}  // namespace

void AvManagerStartup() {
    M() = Manager();
}

void AvManagerShutdown() {
    M().views.clear();
}

bool AvManagerAdd(std::unique_ptr<AvView> view) {
    AgentId id = view->m_agent;
    return M().views.emplace(id, std::move(view)).second;
}

void AvManagerRemove(AgentId agent) {
    M().views.erase(agent);
}

AvView* AvManagerFind(AgentId agent) {
    auto it = M().views.find(agent);
    return it == M().views.end() ? nullptr : it->second.get();
}

uint32_t AvManagerCount() {
    return (uint32_t)M().views.size();
}

void AvManagerSetFocusPoint(const Coord3f& point) {
    M().focus = point;
}

const Coord3f& AvManagerGetFocusPoint() {
    return M().focus;
}

void AvManagerSetEyePoint(const Coord3f& point) {
    M().eye = point;
}

float AvGetEyeDistance(const Coord3f& p) {
    const Coord3f& e = M().eye;
    float dx = p.x - e.x, dy = p.y - e.y, dz = p.z - e.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void AvManagerSetCinematic(bool on) {
    M().cinematic = on;
}

void AvManagerSuspend(bool suspended) {
    M().suspended = suspended;
    for (auto& [id, view] : M().views)
        view->SetFlags(AV_VIEW_SUSPENDED, suspended);
}

bool AvManagerIsSuspended() {
    return M().suspended;
}

AgentId ManagerGetFocusAgent() {
    return M().focusAgent;
}

void AvManagerSetFocusAgent(AgentId agent) {
    M().focusAgent = agent;
}

void AvManagerStep(float seconds) {
    Manager& m = M();
    for (auto& [id, view] : m.views) {
        view->Update(seconds);
        view->FadeByDistance(AvGetEyeDistance(view->m_position), m.cinematic);
    }
}
