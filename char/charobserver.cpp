/*
 * Ranks the teams of a match by how many of their characters stand near a point the local player
 * observes. FollowAgent and FollowMarker set that point and call Rank, which gives every team with
 * a valid player agent a row, adds a weight per character, broadcasts the order and arms the
 * timer; OnTimer then calls Rank again. The cycle lasts only while a reference point is found, so
 * a follow call or CharCliObserverRefresh has to start it afresh. The CharCli functions work on
 * the observer inside the client context, which must exist.
 */
#include "char/charobserver.h"

#include <algorithm>

#include "agentview/fake/avcharfake.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "char/charbase.h"
#include "char/charcontext.h"
#include "char/charstore.h"
#include "char/chartimer.h"
#include "engine/frame/frapi.h"

namespace {

// Squared distances of the presence bands: 1250 and 2000 units.
constexpr float NEAR_SQ = 1562500.0f;
constexpr float MID_SQ = 4000000.0f;
// Outweighs a hundred nearby characters, so the team of the followed or selected agent normally
// leads.
constexpr float WEIGHT_FOCUS = 100.0f;
constexpr float WEIGHT_NEAR = 1.0f;
constexpr float WEIGHT_MID = 0.5f;
constexpr float WEIGHT_FAR = 0.25f;
// A character that is no player adds weight only if it has at least one of these flags.
constexpr uint32_t COUNTED_FLAGS = CHAR_BASE_FLAG_KEEP_INFO | CHAR_BASE_FLAG_NPC_20 | CHAR_BASE_FLAG_ALLY;

bool ByToken(const CharObserverWeight& a, const CharObserverWeight& b) {
    return a.token < b.token;
}

}  // namespace

CharObserver::~CharObserver() {
    // A timer still queued is known to its queue by address, so it has to leave before the object
    // goes.
    if (IsLinked())
        AgentTimerRemove(this);
}

CharObserverWeight* CharObserver::FindWeight(uint32_t token) {
    CharObserverWeight* end = m_weights.end();
    CharObserverWeight* it = std::lower_bound(m_weights.begin(), end, CharObserverWeight{0, token}, ByToken);
    return it != end && it->token == token ? it : nullptr;
}

// Inserts a zero weight at its sorted place, once per token. With tokens 3 and 9, adding 5 gives
// index 1: the array grows to three, 9 moves to slot 2 and 5 is written to slot 1.
void CharObserver::AddToken(uint32_t token) {
    CharObserverWeight* it =
        std::lower_bound(m_weights.begin(), m_weights.end(), CharObserverWeight{0, token}, ByToken);
    if (it != m_weights.end() && it->token == token)
        return;
    const uint32_t index = (uint32_t)(it - m_weights.begin());
    m_weights.Add({0, token});
    m_weights.Move(index + 1, index, m_weights.Count() - 1 - index);
    m_weights[index] = {0, token};
}

// FollowAgent and FollowMarker clear each other's id, so at most one branch can apply; 0 means
// none in both.
bool CharObserver::ReferencePoint(CharCliContext* context, float out[2]) const {
    if (m_agent && AgentIsValid(m_agent)) {
        AgentGetPositionXY(out, m_agent);
        return true;
    }
    if (m_marker && m_marker < context->markerArray.Count()) {
        const CharCliMarker& row = context->markerArray[m_marker];
        // The row must carry its own index as id; otherwise it does not describe this marker.
        if (row.markerId == m_marker) {
            out[0] = row.position.x;
            out[1] = row.position.y;
            return true;
        }
    }
    return false;
}

void CharObserver::Rank() {
    CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    // Cleared ahead of the early returns, so no weights of an earlier ranking outlive this one.
    m_weights.Clear();
    // Contexts without agents (tools) have nothing to observe.
    if (!PropGet(PROP_SLOT_AGENT))
        return;
    for (const CharCliPlayer& player : context->playerArray) {
        if (!player.agent || !AgentIsValid(player.agent))
            continue;
        // Token 0 gets no row.
        if (const uint32_t token = AgentGetTeamToken(player.agent))
            AddToken(token);
    }
    float reference[2];
    if (!ReferencePoint(context, reference))
        return;

    const uint32_t selected = AvSelectGetManualAgent();
    for (const CharBase* character : context->charList) {
        if (!character->IsPlayer() && !(character->m_flags & COUNTED_FLAGS))
            continue;
        const uint32_t agent = character->m_agent;
        if (!AgentIsValid(agent))
            continue;
        // Rows come from players' teams alone, so characters of a team without a player agent are
        // passed over here.
        CharObserverWeight* row = FindWeight(AgentGetTeamToken(agent));
        if (!row)
            continue;
        if (agent == m_agent || (selected && agent == selected)) {
            row->weight += WEIGHT_FOCUS;
            continue;
        }
        float position[2];
        AgentGetPositionXY(position, agent);
        const float dx = position[0] - reference[0];
        const float dy = position[1] - reference[1];
        // Squared distances spare the root: offsets of 1000 and 1000 give 2000000, beyond NEAR_SQ
        // but within MID_SQ, so the character adds 0.5.
        const float d = dx * dx + dy * dy;
        row->weight += d <= NEAR_SQ ? WEIGHT_NEAR : d <= MID_SQ ? WEIGHT_MID : WEIGHT_FAR;
    }

    // Equal weights keep the token order, so one situation ranks one way.
    std::stable_sort(m_weights.begin(), m_weights.end(),
                     [](const CharObserverWeight& a, const CharObserverWeight& b) { return a.weight > b.weight; });
    TArray<uint32_t> tokens;
    tokens.SetCount(m_weights.Count());
    for (uint32_t i = 0; i < m_weights.Count(); ++i)
        tokens[i] = m_weights[i].token;
    // The payload points into local storage, so a receiver may read it only during the broadcast.
    const CharCliObserverRanking ranking = {tokens.Count(), tokens.Ptr()};
    FrameBroadcastMsg(CHAR_UI_OBSERVER_RANKING, (uintptr_t)&ranking, 0);
    // FindWeight and AddToken search by token, so that order is restored after sorting by weight.
    std::sort(m_weights.begin(), m_weights.end(), ByToken);

    m_timerBits |= CHAR_OBSERVER_TIMER_RANK;
    m_rankTargetMs = AgentGetSyncTime() + CHAR_OBSERVER_RANK_MS;
    CharTimerArm(this, m_timerBits, 1, &m_rankTargetMs);
}

void CharObserver::OnTimer() {
    const uint32_t now = AgentGetSyncTime();
    // The ranking is the only target it waits for, so a pending firing is
    // the ranking's even when its time is not the one kept: the server's
    // clock reset moves the queued target with the clock, and a crowded
    // millisecond defers it by one. Kept times would lie in the past.
    if (m_timerBits & CHAR_OBSERVER_TIMER_RANK) {
        // Cleared before Rank, which sets it again only if it reaches its end; without a reference
        // point it stays clear and the cycle stops.
        m_timerBits &= ~CHAR_OBSERVER_TIMER_RANK;
        Rank();
    }
    CharTimerArm(this, m_timerBits, 1, &m_rankTargetMs);
    // The signed difference keeps the comparison right when the millisecond clock wraps.
    ASSERTMSG(!IsLinked() || (int32_t)(GetTargetMs() - now) >= 0,
              "!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)");
}

void CharObserver::FollowAgent(uint32_t agent) {
    m_agent = agent;
    m_marker = 0;
    AvSetControlledAgent(agent);
    Rank();
}

void CharObserver::FollowMarker(uint32_t marker) {
    m_agent = 0;
    m_marker = marker;
    AvFollowMarker(marker);
    Rank();
}

void CharObserver::Reset() {
    m_weights.Destroy();
    m_timerBits = 0;
    m_rankTargetMs = 0;
    m_agent = 0;
    m_marker = 0;
}

void CharCliObserveAgent(uint32_t agent, uint32_t select) {
    // Agent 0 passes and leaves the observer with nothing to rank around.
    if (agent >= CHAR_MAX_ID) {
        LogMsg(LOG_ERROR, "Char: observe: agent %u out of range, dropped", agent);
        return;
    }
    CharCliContextGet()->observer.FollowAgent(agent);
    if (select)
        AvSelectSetAgent(agent);
}

void CharCliObserveMarker(uint32_t marker) {
    CharCliContextGet()->observer.FollowMarker(marker);
    AvSelectSetAgent(0);
}

void CharCliObserverRefresh() {
    CharCliContextGet()->observer.Rank();
}
