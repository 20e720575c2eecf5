/*
 * Picks targets for the selection keys by keeping a list of visited agents and a current one among
 * them. A selection call runs one cycling function, which takes the mask and the focus view's
 * place through Begin, tests agents with Candidate, updates the list and hands back a view; Select
 * then makes it the manual selection. Candidates are tested afresh on each call, since views move
 * and go, and listed agents that no longer qualify are dropped as the next and previous steps meet
 * them. The cycle is one shared object, so all callers work on the same list.
 */
#include "agentview/avtarget.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "agentview/avmanager.h"
#include "agentview/avselect.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grtransform.h"

namespace {

constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
// 10 / pi: a half turn away weighs as much as 10 units of distance.
constexpr float kTurnWeight = 3.1830988f;
constexpr float kKindWeight = 750.0f;

// The current agent is 0 or one of the visited. The order of visited is the path that next and
// previous walk, so functions that choose a new target must place it in the list too.
struct TargetCycle {
    AgentId current = 0;
    uint32_t mask = 0;
    TargetCycleReference reference = {0, 0, 0};
    // Ids rather than views: a view that goes is unlinked by the manager,
    // and an id never outlives its entry here.
    std::vector<AgentId> visited;
};

TargetCycle& C() {
    static TargetCycle cycle;
    return cycle;
}

// fmod keeps the sign of its input, so a negative remainder is lifted by one turn: -pi/2 becomes 3
// pi/2.
float ToFullTurn(float angle) {
    angle = std::fmod(angle, kTwoPi);
    if (angle < 0)
        angle += kTwoPi;
    return angle;
}

// The common start of every cycling call: a new mask starts a new cycle;
// the reference comes from the focus view, without which nothing is found.
bool Begin(uint32_t mask) {
    TargetCycle& c = C();
    // The reset also zeroes the stored mask, so the new one has to be assigned after it.
    if (mask != c.mask) {
        TargetCycleReset();
        c.mask = mask;
    }
    AvView* focus = ManagerFindAgent(ManagerGetFocusAgent());
    if (!focus)
        return false;
    c.reference = {focus->m_position.x, focus->m_position.y, ToFullTurn(focus->m_facingAngle)};
    return true;
}

// Relies on the mask and reference that Begin stored. TargetCycleUnlink calls it without Begin and
// so judges by those of the last cycling call. An id without a view is no candidate.
bool Candidate(AgentId agent, float* score = nullptr) {
    AvView* v = ManagerFindAgent(agent);
    float s;
    return v && TargetCycleScore(v, C().mask, C().reference, score ? score : &s);
}

std::vector<AgentId>::iterator Find(AgentId agent) {
    std::vector<AgentId>& list = C().visited;
    return std::find(list.begin(), list.end(), agent);
}

AvView* Current() {
    return ManagerFindAgent(C().current);
}

// The unvisited candidate that scores best by `better`, in AgentId order.
template <class Better>
AgentId BestUnvisited(Better better) {
    // Agent 0 means none, so ids start at 1, and the first candidate is taken without asking
    // better, as there is no score yet to compare with.
    AgentId best = 0;
    float bestScore = 0;
    const uint32_t count = ManagerArrayCount();
    for (AgentId id = 1; id < count; ++id) {
        float score;
        if (!Candidate(id, &score) || TargetCycleIsVisited(id))
            continue;
        if (!best || better(score, bestScore)) {
            best = id;
            bestScore = score;
        }
    }
    return best;
}

// Where a view lies on the screen (-1 to 1 across it); false when it lies
// behind the eye.
bool ScreenPoint(const AvView* v, float* x, float* y) {
    Coord3f p = v->m_position;
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &p);
    GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, &p);
    // z is the divisor below, so a point at or behind the eye has to stop here; the negated test
    // also stops a z that is not a number.
    if (!(p.z > 0))
        return false;
    *x = p.x / p.z;
    *y = p.y / p.z;
    return true;
}

bool OnScreen(const AvView* v, float* x) {
    float y;
    return ScreenPoint(v, x, &y) && *x >= -1 && *x <= 1 && y >= -1 && y <= 1;
}

// The agent must already be in the visited list, or the next step could not find its place from
// it.
AvView* MakeCurrent(AgentId agent) {
    C().current = agent;
    return ManagerFindAgent(agent);
}

}  // namespace

bool TargetCycleScore(AvView* view, uint32_t mask, const TargetCycleReference& reference, float* score) {
    float weight = 0;
    if (!view->MatchesFilter(mask, &weight))
        return false;
    const float dx = view->m_position.x - reference.x, dy = view->m_position.y - reference.y;
    // The difference is wrapped to one turn and then folded to the shorter way round. Facing 0
    // with the view a quarter turn to the side gives 3 pi/2, folded to pi/2, which weighs 5. At
    // distance 1000 and kind weight 1 the score is 5 + 1000 + 750 = 1755.
    float turn = ToFullTurn(reference.angle - ToFullTurn(std::atan2(dy, dx)));
    if (turn > std::numbers::pi_v<float>)
        turn = kTwoPi - turn;
    *score = turn * kTurnWeight + std::sqrt(dx * dx + dy * dy) + kKindWeight * weight;
    // Positions that are not finite score NaN and are no candidates.
    return *score <= TARGET_CYCLE_MAX_SCORE;
}

AvView* TargetCycleNearest(uint32_t mask) {
    // Nearest forgets the earlier path, so the list restarts with the one agent found.
    TargetCycleReset();
    if (!Begin(mask))
        return nullptr;
    AgentId best = 0;
    float bestScore = TARGET_CYCLE_MAX_SCORE;
    const uint32_t count = ManagerArrayCount();
    for (AgentId id = 1; id < count; ++id) {
        float score;
        // The strict comparison leaves a tie with the earlier agent.
        if (Candidate(id, &score) && score < bestScore) {
            best = id;
            bestScore = score;
        }
    }
    if (!best)
        return nullptr;
    C().visited.push_back(best);
    return MakeCurrent(best);
}

// Tries three things in turn: the visited agents after the current one, the best unvisited one,
// then the oldest visited one. With visited 3, 7, 5 and current 7 it gives 5; then an unvisited 9
// is appended; then, with nobody new, 3 moves to the end, leaving 7, 5, 9, 3.
AvView* TargetCycleNext(uint32_t mask) {
    if (!Begin(mask))
        return nullptr;
    TargetCycle& c = C();
    if (c.current) {
        auto it = Find(c.current);
        if (it != c.visited.end())
            ++it;
        while (it != c.visited.end()) {
            if (Candidate(*it))
                return MakeCurrent(*it);
            it = c.visited.erase(it);
        }
    }
    // Ties go to the later agent.
    if (AgentId id = BestUnvisited([](float s, float best) { return s <= best; })) {
        c.visited.push_back(id);
        return MakeCurrent(id);
    }
    // Every candidate was visited: round again from the first. This holds
    // without a current target too (it went while the others were out of
    // reach), or the key would find nothing while a target stands by.
    if (!c.visited.empty()) {
        for (auto it = c.visited.begin(); it != c.visited.end();) {
            if (!Candidate(*it)) {
                it = c.visited.erase(it);
                continue;
            }
            // The id is copied first because erase invalidates the iterator. Moving it to the end
            // keeps the current agent last, so the following call again looks for unvisited agents
            // before going round.
            const AgentId id = *it;
            c.visited.erase(it);
            c.visited.push_back(id);
            return MakeCurrent(id);
        }
    }
    c.current = 0;
    return nullptr;
}

AvView* TargetCyclePrev(uint32_t mask) {
    if (!Begin(mask))
        return nullptr;
    TargetCycle& c = C();
    if (c.current) {
        auto it = Find(c.current);
        // Walks backwards from the current agent. After an erase the iterator stands just behind
        // the removed entry, so the decrement reaches the one before it.
        while (it != c.visited.begin()) {
            --it;
            if (Candidate(*it))
                return MakeCurrent(*it);
            it = c.visited.erase(it);
        }
    }
    // The mirror of next: the highest score, with ties going to the earlier agent, is what next
    // would reach last. It goes to the front, where a further step back starts from it.
    if (AgentId id = BestUnvisited([](float s, float best) { return s > best; })) {
        c.visited.insert(c.visited.begin(), id);
        return MakeCurrent(id);
    }
    if (!c.visited.empty()) {
        // Runs from the back, so erasing an entry leaves the lower indices still to be tried
        // unchanged.
        for (size_t i = c.visited.size(); i-- > 0;) {
            if (!Candidate(c.visited[i])) {
                c.visited.erase(c.visited.begin() + (std::ptrdiff_t)i);
                continue;
            }
            const AgentId id = c.visited[i];
            c.visited.erase(c.visited.begin() + (std::ptrdiff_t)i);
            c.visited.insert(c.visited.begin(), id);
            return MakeCurrent(id);
        }
    }
    c.current = 0;
    return nullptr;
}

AvView* TargetCycleScreenStep(uint32_t mask, bool right) {
    if (!Begin(mask))
        return nullptr;
    TargetCycle& c = C();
    const float dir = right ? 1.0f : -1.0f;
    // A current target off the screen still counts from where it lies.
    float r = 0, ry;
    // Without a usable current position the step counts from the middle of the screen.
    if (AvView* current = Current(); !current || !ScreenPoint(current, &r, &ry) || !std::isfinite(r))
        r = 0;
    AgentId side = 0, wrap = 0;
    // side is the closest agent beyond r in the wanted direction, wrap the one farthest the other
    // way, used when side is empty. Stepping right from 0.2 with agents at -0.6, 0.5 and 0.9 picks
    // 0.5; with only -0.6 left it wraps to that one.
    float sideX = dir, wrapX = dir;
    const uint32_t count = ManagerArrayCount();
    for (AgentId id = 1; id < count; ++id) {
        float x;
        if (id == c.current || !Candidate(id) || !OnScreen(ManagerFindAgent(id), &x))
            continue;
        if ((x - r) * dir > 0) {
            if (dir * (x - sideX) < 0) {
                side = id;
                sideX = x;
            }
        } else if (dir * (x - wrapX) < 0) {
            wrap = id;
            wrapX = x;
        }
    }
    const AgentId won = side ? side : wrap;
    // With no other agent on screen the present target is kept rather than cleared.
    if (!won)
        return Current();
    // The winner moves to the end of the list, so a later next goes on from it to unvisited
    // agents.
    if (auto it = Find(won); it != c.visited.end())
        c.visited.erase(it);
    c.visited.push_back(won);
    return MakeCurrent(won);
}

void TargetCycleReset() {
    TargetCycle& c = C();
    c.current = 0;
    c.mask = 0;
    c.visited.clear();
}

bool TargetCycleIsVisited(AgentId agent) {
    return agent && Find(agent) != C().visited.end();
}

// If the departing agent is current, the closest candidate after it takes over, else the closest
// before it, else none. From visited 3, 7, 5, losing 7 gives 5, or 3 when 5 no longer qualifies.
// The entry is erased last because both searches start from its iterator.
void TargetCycleUnlink(AgentId agent) {
    TargetCycle& c = C();
    auto it = Find(agent);
    ASSERTMSG(it != c.visited.end(), "agent->m_selectLink.IsLinked()");
    if (c.current == agent) {
        c.current = 0;
        for (auto next = it + 1; next != c.visited.end(); ++next) {
            if (Candidate(*next)) {
                c.current = *next;
                break;
            }
        }
        for (auto prev = it; !c.current && prev != c.visited.begin();) {
            --prev;
            if (Candidate(*prev))
                c.current = *prev;
        }
    }
    c.visited.erase(it);
}

AgentId TargetCycleCurrent() {
    return C().current;
}

// This is the live list, not a copy: later cycling, reset or unlink calls change it under the
// caller.
const std::vector<AgentId>& TargetCycleVisited() {
    return C().visited;
}

namespace {

AgentId Select(AvView* found) {
    const AgentId agent = found ? found->m_agent : 0;
    SelectSetManual(agent);
    return agent;
}

}  // namespace

AgentId AvSelectNearestTarget(uint32_t mask) {
    return Select(TargetCycleNearest(mask));
}

AgentId AvSelectNextTarget(uint32_t mask) {
    return Select(TargetCycleNext(mask));
}

AgentId AvSelectPrevTarget(uint32_t mask) {
    return Select(TargetCyclePrev(mask));
}

AgentId AvSelectScreenRight(uint32_t mask) {
    return Select(TargetCycleScreenStep(mask, true));
}

AgentId AvSelectScreenLeft(uint32_t mask) {
    return Select(TargetCycleScreenStep(mask, false));
}

void AvSelectClear() {
    TargetCycleReset();
    SelectSetManual(0);
    SelectSetHover(0);
}

void AvEnumAgents(uint32_t mask, std::vector<AgentId>* out) {
    if (!out) {
        LogMsg(LOG_ERROR, "AvEnumAgents: no list");
        return;
    }
    ManagerEnumAgents(mask, out);
}

void AvEnumAgentsInRect(const MathRect& rect, uint32_t mask, std::vector<AgentId>* out) {
    if (!out) {
        LogMsg(LOG_ERROR, "AvEnumAgentsInRect: no list");
        return;
    }
    // One test covers four values, as an infinity or a NaN in any of them leaves the sum not
    // finite.
    if (!std::isfinite(rect.x0 + rect.y0 + rect.x1 + rect.y1)) {
        LogMsg(LOG_ERROR, "AvEnumAgentsInRect: a rectangle that is not finite");
        return;
    }
    ManagerEnumAgentsInRect(rect, mask, out);
}
