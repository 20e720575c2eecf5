#include "agentview/avmanager.h"

#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"

namespace {

struct Manager {
    std::vector<std::unique_ptr<AvView>> views;
    std::vector<const void*> deferred;
    Coord3f reference = {0, 0, 0};
    Coord3f eye = {0, 0, 0};
    AgentId focusAgent = 0;
    uint32_t mask1 = 0, mask2 = 0;
    uint32_t tally = 0;
    uint32_t flags = 0;
    int32_t suspension = 0;
    const void* camera = nullptr;
};

Manager& M() {
    static Manager manager;
    return manager;
}

void Mark(AvView* view, uint32_t mask, uint32_t flag) {
    float preference;
    view->SetFlags(flag, mask && view->MatchesFilter(mask, &preference));
}

void MarkAll(uint32_t mask, uint32_t* remembered, uint32_t flag) {
    if (mask == *remembered)
        return;
    for (auto& v : M().views)
        if (v)
            Mark(v.get(), mask, flag);
    *remembered = mask;
}

}  // namespace

void ManagerStartup() {
    M() = Manager();
}

void ManagerShutdown() {
    Manager& m = M();
    m.views.clear();
    for (const void* h : m.deferred)
        HandleClose(h);
    m.deferred.clear();
}

bool ManagerAddAgent(std::unique_ptr<AvView> view) {
    Manager& m = M();
    AgentId id = view->m_agent;
    if (id < m.views.size() && m.views[id])
        return false;
    if (id >= m.views.size())
        m.views.resize(id + 1);
    AvView* v = view.get();
    m.views[id] = std::move(view);
    float preference;
    if (m.mask1 && v->MatchesFilter(m.mask1, &preference))
        v->SetFlags(AV_VIEW_FILTER1, true);
    if (m.mask2 && v->MatchesFilter(m.mask2, &preference))
        v->SetFlags(AV_VIEW_FILTER2, true);
    return true;
}

void ManagerRemoveAgent(AgentId agent) {
    Manager& m = M();
    if (agent >= m.views.size() || !m.views[agent])
        return;
    std::unique_ptr<AvView> gone = std::move(m.views[agent]);
    while (!m.views.empty() && !m.views.back())
        m.views.pop_back();
}

AvView* ManagerFindAgent(AgentId agent) {
    Manager& m = M();
    return agent < m.views.size() ? m.views[agent].get() : nullptr;
}

uint32_t ManagerArrayCount() {
    return (uint32_t)M().views.size();
}

void ManagerEnumAgents(uint32_t mask, std::vector<AgentId>* out) {
    float preference;
    for (auto& v : M().views)
        if (v && v->MatchesFilter(mask, &preference))
            out->push_back(v->m_agent);
}

void ManagerDeferClose(const void* handle) {
    M().deferred.push_back(handle);
}

void ManagerSetFlags(uint32_t bits) {
    M().flags |= bits;
}

void ManagerClearFlags(uint32_t bits) {
    M().flags &= ~bits;
}

uint32_t ManagerTestFlags(uint32_t bits) {
    return M().flags & bits;
}

void ManagerSetReferencePosition(const Coord3f& point) {
    M().reference = point;
}

const Coord3f& ManagerGetReferencePosition() {
    return M().reference;
}

AgentId ManagerGetFocusAgent() {
    AgentId a = M().focusAgent;
    return ManagerFindAgent(a) ? a : 0;
}

void ManagerSetFocusAgent(AgentId agent) {
    Manager& m = M();
    AgentId old = m.focusAgent;
    m.focusAgent = agent;
    for (AgentId id : {agent, old})
        if (AvView* v = ManagerFindAgent(id))
            ManagerRefreshMarks(v);
}

void ManagerMarkByFilter(uint32_t mask) {
    MarkAll(mask, &M().mask1, AV_VIEW_FILTER1);
}

void ManagerMarkByFilterAlt(uint32_t mask) {
    MarkAll(mask, &M().mask2, AV_VIEW_FILTER2);
}

void ManagerRefreshMarks(AvView* view) {
    Mark(view, M().mask1, AV_VIEW_FILTER1);
    Mark(view, M().mask2, AV_VIEW_FILTER2);
}

void ManagerSuspend() {
    Manager& m = M();
    if (m.suspension-- == 0)
        for (auto& v : m.views)
            if (v)
                v->SetFlags(AV_VIEW_SUSPENDED, true);
}

void ManagerResume() {
    Manager& m = M();
    if (m.suspension++ == -1)
        for (auto& v : m.views)
            if (v)
                v->SetFlags(AV_VIEW_SUSPENDED, false);
}

bool ManagerIsActive() {
    return M().suspension >= 0;
}

void ManagerCombatTallyAdd() {
    ++M().tally;
}

void ManagerCombatTallyRemove() {
    ASSERTMSG(M().tally, "s_refCountAlert");
    --M().tally;
}

bool ManagerIsCombatActive() {
    return M().tally != 0;
}

void ManagerSetCamera(const void* camera) {
    M().camera = camera;
}

const void* ManagerGetCamera() {
    return M().camera;
}

void ManagerSetEyePoint(const Coord3f& point) {
    M().eye = point;
}

float AvGetEyeDistance(const Coord3f& p) {
    const Coord3f& e = M().eye;
    float dx = p.x - e.x, dy = p.y - e.y, dz = p.z - e.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void ManagerUpdate(float seconds) {
    Manager& m = M();
    for (const void* h : m.deferred)
        HandleClose(h);
    m.deferred.clear();
    bool cinematic = m.flags & MANAGER_FLAG_CINEMATIC;
    // Views removed by an update leave empty entries; the array is re-read
    // by index as it may shrink.
    for (size_t i = 0; i < m.views.size(); ++i) {
        if (AvView* v = m.views[i].get()) {
            v->Update(seconds);
            v->FadeByDistance(AvGetEyeDistance(v->m_position), cinematic);
        }
    }
}
