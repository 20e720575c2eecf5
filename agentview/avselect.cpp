/*
 * Keeps which agent is selected by hand, which automatically and which is hovered, and tells the
 * views, the target source and the listeners about changes. Changes of the first two go through
 * SelectSet, which compares old and new and notifies only on a difference. SelectStep re-evaluates
 * the automatic choice from the manager's agents, while view destruction, character creation and
 * suspension clear selections and give them back. All share the state s, which SelectStartup
 * resets; while the manager is not active, selections do not change.
 */
#include "agentview/avselect.h"

#include <cmath>
#include <limits>
#include <vector>

#include "agentview/avghost.h"
#include "agentview/avmanager.h"
#include "agentview/avmap.h"
#include "agentview/avview.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/rtlmath.h"

namespace {

constexpr uint32_t kEnemy = 3;
constexpr uint32_t kCharLeaving = 0x10000;
constexpr uint32_t kReevaluateFrames = 2;
// The bonus's constants are single-precision values widened.
constexpr double kBonusStickiness = 0.20000000298023224;
// A stickiness of 0.2 thus gives the current automatic enemy a bonus of 10 percent, and 0.1 gives
// 5 percent.
constexpr double kBonusScale = 0.10000002384185791;

struct State {
    AgentId autoAgent = 0;
    AgentId manualAgent = 0;
    AgentId pending = 0;
    AgentId hover = 0;
    bool autoEnemies = false;
    bool autoNearest = false;
    uint32_t counter = 0;
    float stickiness = 0;
    AgentId savedManual = 0;
    AgentId savedHover = 0;
    float direction[2] = {1, 0};
};
State s;
SelectSource s_source;
AvGhost* s_targetCursor;

bool Enabled() {
    return ManagerIsActive();
}

AvView* View(AgentId agent) {
    return agent ? ManagerFindAgent(agent) : nullptr;
}

bool IsEnemyChar(AgentId agent) {
    AvView* v = View(agent);
    // Without an allegiance source no character counts as an enemy.
    return v && v->m_type == AV_TYPE_CHAR && s_source.allegiance && s_source.allegiance(agent) == kEnemy;
}

// The automatic selection shown beside a manual one that is not an enemy.
AgentId Secondary(AgentId manual, AgentId autoAgent) {
    // With a friend selected by hand and an enemy chosen automatically, the enemy is the secondary
    // one. With an enemy character selected by hand there is none.
    if (manual && manual != autoAgent && !IsEnemyChar(manual))
        return autoAgent;
    return 0;
}

// A view that is still usable for giving a selection back.
bool Restorable(AgentId agent) {
    AvView* v = View(agent);
    if (!v)
        return false;
    // Characters on their way out are not selected again. Other types need only a view, and so do
    // characters when the source gives no flags.
    return v->m_type != AV_TYPE_CHAR || !(s_source.charFlags && (s_source.charFlags(agent) & kCharLeaving));
}

void HoverOff() {
    if (AvView* v = View(s.hover))
        v->SetHover(false);
    s.hover = 0;
}

}  // namespace

void SelectSetSource(const SelectSource& source) {
    s_source = source;
}

const SelectSource& SelectGetSource() {
    return s_source;
}

// Only the view direction survives. The automatic modes go back to off, so they have to be
// switched on after this call.
void SelectStartup() {
    State fresh;
    fresh.direction[0] = s.direction[0];
    fresh.direction[1] = s.direction[1];
    s = fresh;
}

void SelectShutdown() {
    // The ghosts themselves go with the ghost module.
    s_targetCursor = nullptr;
    s.autoAgent = s.manualAgent = s.pending = s.hover = 0;
    s.savedManual = s.savedHover = 0;
}

void SelectSet(AgentId manual, AgentId autoAgent) {
    // Agents come from the interface and the server: one whose view is gone
    // changes nothing.
    if ((manual && !ManagerFindAgent(manual)) || (autoAgent && !ManagerFindAgent(autoAgent))) {
        LogMsg(2, "SelectSet: agent %u or %u has no view", manual, autoAgent);
        return;
    }
    // A new choice by hand replaces the one waiting for its character to return, even while the
    // manager is not active. An automatic change passes a manual agent of 0 or the present one, so
    // with none selected the pending agent keeps waiting.
    if (manual)
        s.pending = 0;
    if (!Enabled())
        return;
    bool autoChanged = autoAgent != s.autoAgent;
    bool manualChanged = manual != s.manualAgent;
    if (!autoChanged && !manualChanged)
        return;
    // The manual selection hides the automatic one, so an automatic change behind it leaves the
    // shown agent the same and its view is not told.
    AgentId oldShown = s.manualAgent ? s.manualAgent : s.autoAgent;
    AgentId newShown = manual ? manual : autoAgent;
    bool shownChanged = oldShown != newShown;
    if (shownChanged) {
        if (AvView* v = View(oldShown))
            v->SetSelected(false);
        if (AvView* v = View(newShown))
            v->SetSelected(true);
    }
    AgentId oldSecondary = Secondary(s.manualAgent, s.autoAgent);
    AgentId newSecondary = Secondary(manual, autoAgent);
    // The target source gets the shown and the secondary agent as a pair and is called once if
    // either of them changed.
    if (oldSecondary == newSecondary) {
        if (shownChanged && s_source.setTarget)
            s_source.setTarget(newShown, newSecondary);
    } else {
        if (AvView* v = View(oldSecondary))
            v->SetTargeted(false);
        if (AvView* v = View(newSecondary))
            v->SetTargeted(true);
        if (s_source.setTarget)
            s_source.setTarget(newShown, newSecondary);
    }
    // Stored before the broadcast, so that a listener asking the getters sees the new selection.
    // The record lives on the stack, so a listener may not keep its address.
    s.autoAgent = autoAgent;
    s.manualAgent = manual;
    uint32_t record[AV_SELECTION_WORDS] = {newShown, shownChanged, autoAgent, autoChanged, manual, manualChanged};
    AvBroadcast(AV_MSG_SELECTION, (uintptr_t)record, 0);
}

void SelectSetManual(AgentId agent) {
    SelectSet(agent, s.autoAgent);
}

void AvSelectSetAgent(AgentId agent) {
    SelectSetManual(agent);
}

void SelectSetHover(AgentId agent) {
    if (agent && !ManagerFindAgent(agent)) {
        LogMsg(2, "SelectSetHover: agent %u has no view", agent);
        return;
    }
    if (!Enabled() || agent == s.hover)
        return;
    HoverOff();
    if (AvView* v = View(agent))
        v->SetHover(true);
    s.hover = agent;
}

void SelectRefresh(AgentId agent) {
    if (!agent)
        return;
    // Clearing and setting again makes SelectSet see two changes, since setting the same agent
    // would return early. An agent that is both automatic and manual goes through both blocks.
    if (agent == s.autoAgent) {
        SelectSet(s.manualAgent, 0);
        SelectSet(s.manualAgent, agent);
    }
    if (agent == s.manualAgent) {
        SelectSet(0, s.autoAgent);
        SelectSet(agent, s.autoAgent);
    }
    if (agent == s.hover && Enabled()) {
        // The hover has to be cleared first, or SelectSetHover would find the agent already
        // hovered and do nothing.
        HoverOff();
        SelectSetHover(agent);
    }
}

void SelectOnViewDestroyed(AgentId agent, bool keep) {
    if (!agent)
        return;
    bool wasManual = agent == s.manualAgent;
    if (wasManual || agent == s.autoAgent) {
        // Only the role that the agent held is cleared; the other selection stays. The pending
        // agent is set after this call.
        SelectSet(wasManual ? 0 : s.manualAgent, agent == s.autoAgent ? 0 : s.autoAgent);
        if (wasManual && keep)
            s.pending = agent;
    }
    if (agent == s.hover && Enabled())
        HoverOff();
}

void SelectOnCharCreated(AgentId agent) {
    ASSERTMSG(agent, "agentId");
    // The view has to be in the manager already, as both Restorable and SelectSet look it up.
    // SelectSet clears the pending agent itself.
    if (agent == s.pending && AvMapGetKind() != AV_MAP_OUTPOST && Restorable(agent))
        SelectSet(agent, s.autoAgent);
}

// The calls belong in pairs: a second suspend before the resume would save the selection already
// cleared, that is 0.
void SelectSuspend(bool suspend) {
    if (suspend) {
        s.savedManual = s.manualAgent;
        s.savedHover = s.hover;
        SelectSet(0, 0);
        if (Enabled() && s.hover)
            HoverOff();
        return;
    }
    if (AvMapGetKind() != AV_MAP_OUTPOST) {
        if (s.savedManual && Restorable(s.savedManual))
            SelectSet(s.savedManual, 0);
        if (s.savedHover && Restorable(s.savedHover))
            SelectSetHover(s.savedHover);
    }
    s.savedManual = 0;
    s.savedHover = 0;
}

namespace {

// A ghost can end without SelectShowTargetCursor asking for it; dropping the pointer here keeps
// the next call from destroying it twice.
void TargetCursorGone(AvGhost* ghost) {
    ASSERTMSG(ghost == s_targetCursor, "ghost == s_targetCursor");
    s_targetCursor = nullptr;
}

}  // namespace

void SelectShowTargetCursor(const AgentPoint& position) {
    // The old cursor goes before any check, so it disappears even when no new one can be shown.
    if (s_targetCursor) {
        GhostDestroy(s_targetCursor);
        s_targetCursor = nullptr;
    }
    if (!Enabled())
        return;
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        LogMsg(2, "SelectShowTargetCursor: no point (%g, %g)", position.x, position.y);
        return;
    }
    Coord3f ground;
    AvMapGroundPoint(&ground, position);
    const float point[3] = {ground.x, ground.y, ground.z};
    char16_t name[3];
    FileIdToName(SELECT_TARGET_CURSOR_FILE, name);
    s_targetCursor = GhostCreate(name, 0, 0, point, GHOST_FLAG_NO_PRELOAD);
    ASSERTMSG(s_targetCursor, "s_targetCursor");
    s_targetCursor->destroyCallback = TargetCursorGone;
}

AvGhost* SelectGetTargetCursor() {
    return s_targetCursor;
}

// Rates an enemy by distance and by how far it lies ahead. The near term falls from 1 to 0 within
// 168 units, the far term within about 12500; facing rises from 0 at 60 degrees off the direction
// to 1 straight ahead and moves the score from near to far. An enemy 1000 units straight ahead
// scores 0.92 / 1.2 = 0.77, one 100 units behind only 0.44. The direction has to be of unit length
// for c to be a cosine.
float SelectEnemyScore(float dx, float dy, const float direction[2]) {
    float d = MathFastSqrt(dx * dx + dy * dy);
    float near = std::max(0.0f, (168.0f - d) / 168.0f);
    float far = std::max(0.0f, (12499.997f - d) / 12499.997f);
    float c = (dy / d) * direction[1] + (dx / d) * direction[0];
    float facing = 0;
    // A distance of zero makes c not a number; the comparison then fails and facing stays 0.
    if (c > 0.5f) {
        float t = 2.0f * (c - 0.5f);
        facing = t * t * t;
    }
    float n = 1.0f - near;
    return (0.2f * (1.0f - n * n) + near + (far - near) * facing) / 1.2000000476837158f;
}

AgentId SelectPickBestEnemy() {
    const Coord3f& p = ManagerGetReferencePosition();
    std::vector<AgentId> agents;
    agents.reserve(64);
    ManagerEnumAgents(SELECT_ENEMY_MASK, &agents);
    double k = s.stickiness > 0 ? 1.0 + (s.stickiness / kBonusStickiness) * kBonusScale : 1.0;
    AgentId best = 0;
    float bestScore = 0;
    for (AgentId agent : agents) {
        AvView* v = ManagerFindAgent(agent);
        ASSERTMSG(v, "agent");
        float dx = v->m_position.x - p.x;
        float dy = v->m_position.y - p.y;
        float d2 = dx * dx + dy * dy;
        // Positions that are not numbers are never near enough.
        if (!(d2 <= SELECT_ENEMY_RANGE_SQ))
            continue;
        float score = SelectEnemyScore(dx, dy, s.direction);
        bool wins;
        // The bonus counts for the current automatic agent whichever of the two comes first in the
        // list. With k = 1.1 and a score of 0.50 it loses only to a score above 0.55.
        if (agent == s.autoAgent)
            wins = bestScore / k < score;
        else if (best && best == s.autoAgent)
            wins = bestScore * k < score;
        else
            wins = bestScore < score;
        if (wins) {
            best = agent;
            bestScore = score;
        }
    }
    // This holds because a winner has to score above 0: enemies outside both the near range and
    // the 60 degree cone score 0 and are not picked.
    ASSERTMSG((!best && !bestScore) || (best && bestScore),
              "(!bestAgentId && !bestScore) || (bestAgentId && bestScore)");
    return best;
}

AgentId SelectPickNearestUsable() {
    const Coord3f& p = ManagerGetReferencePosition();
    std::vector<AgentId> agents;
    ManagerEnumAgents(SELECT_USABLE_MASK, &agents);
    AgentId nearest = 0;
    float nearestSq = std::numeric_limits<float>::infinity();
    for (AgentId agent : agents) {
        const Coord3f& q = ManagerFindAgent(agent)->m_position;
        float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        float d2 = dx * dx + dy * dy + dz * dz;
        // The strict comparison keeps the first listed of two equally near, and a distance that is
        // not a number fails both tests.
        if (d2 <= SELECT_USABLE_RANGE_SQ && d2 < nearestSq) {
            nearest = agent;
            nearestSq = d2;
        }
    }
    return nearest;
}

void SelectUpdateAuto() {
    AgentId candidate = 0;
    if (Enabled()) {
        if (s.autoEnemies)
            candidate = SelectPickBestEnemy();
        // An enemy takes precedence; something usable is looked for only when no enemy was picked.
        if (!candidate && s.autoNearest)
            candidate = SelectPickNearestUsable();
    }
    if (candidate == s.autoAgent)
        return;
    // Every change restarts the stickiness, which SelectStep then counts down, so a fresh choice
    // is harder to displace.
    s.stickiness = SELECT_STICKINESS;
    SelectSet(s.manualAgent, candidate);
}

void SelectStep(float seconds) {
    s.stickiness = seconds < s.stickiness ? s.stickiness - seconds : 0.0f;
    if (s.counter) {
        // The counter goes 2, 1, 0 and the evaluation runs when it reaches 0, so on every second
        // step. Right after start-up it is 0 and the first step evaluates at once.
        uint32_t was = s.counter--;
        if (was != 1)
            return;
    }
    SelectUpdateAuto();
    s.counter = kReevaluateFrames;
}

void SelectSetViewDirection(float x, float y) {
    s.direction[0] = x;
    s.direction[1] = y;
}

void SelectSetAutoEnemies(bool on) {
    if (on == s.autoEnemies)
        return;
    s.autoEnemies = on;
    // Evaluated at once rather than at the next due step, so switching off drops an automatic
    // enemy immediately.
    SelectUpdateAuto();
}

void SelectSetAutoNearest(bool on) {
    if (on == s.autoNearest)
        return;
    s.autoNearest = on;
    SelectUpdateAuto();
}

void AvSelectSetAutoEnemies(uint32_t enable) {
    SelectSetAutoEnemies(enable != 0);
}

void AvSelectSetAutoNearest(uint32_t enable) {
    SelectSetAutoNearest(enable != 0);
}

void AvSelectShowTargetCursor(const AgentPoint& position) {
    SelectShowTargetCursor(position);
}

AgentId AvSelectGetAgent() {
    return s.manualAgent ? s.manualAgent : s.autoAgent;
}

AgentId AvSelectGetAutoAgent() {
    return s.autoAgent;
}

AgentId AvSelectGetManualAgent() {
    return s.manualAgent;
}

AgentId AvSelectGetHoverAgent() {
    return s.hover;
}

AgentId SelectGetPendingAgent() {
    return s.pending;
}

float SelectGetStickiness() {
    return s.stickiness;
}
