/*
 * Decides when the music scripts go to combat and back. AvMusicUpdate has Evaluate weigh threat
 * against strength about once a second, turns the danger and the time since the last blow into the
 * combat flag, and then moves the scripts to match. AvMusicResetCombatTimer feeds in the blows,
 * and AvMusicOnEvent can end combat sooner when the sound system calls. They share s_music, which
 * AvMusicInitialize resets before it registers the callback that AvMusicShutdown removes.
 */
#include "agentview/avmusic.h"

#include <vector>

#include "agentview/avchardata.h"
#include "agentview/avcharview.h"
#include "agentview/avmanager.h"
#include "agentview/avmap.h"
#include "base/rtl/log.h"
#include "const/constmusic.h"
#include "engine/sound/sndcompat.h"

namespace {

constexpr uint32_t kMaskParty = 0x1F981;
constexpr uint32_t kMaskEnemies = 0x1F808;
// The glow's tint on a character view (set with the glow).
constexpr uint32_t kCharViewGlow = 0x800;
constexpr float kEvaluateSeconds = 1.0f;
constexpr float kCombatSeconds = 30.0f;
constexpr float kCalmSeconds = 5.0f;
constexpr float kEnterDanger = 0.5f;
constexpr float kLeaveDanger = 0.1f;
constexpr float kEventLeaveDanger = 0.2f;
constexpr float kHighDanger = 1.5f;
constexpr float kNear = 1200.0f;
constexpr float kFar = 2400.0f;

struct Music {
    // Starts at its limit, so that combat cannot begin before AvMusicResetCombatTimer has set it
    // to zero.
    float combatTimer = kCombatSeconds;
    float evaluateTimer = 0;
    float danger = 0;
    bool combat = false;
    std::vector<AgentId> agents;
};
Music s_music;

// The level a view counts with: one not yet known counts nothing rather
// than its marker's 255.
uint32_t CountedLevel(AgentId agent) {
    const uint8_t level = CharDataGetLevel(agent);
    return level == AV_CHAR_LEVEL_UNKNOWN ? 0 : level;
}

// A character's view may come from another maker (AvCharSetViewMaker):
// only a character view of ours has the flags.
uint32_t CharFlagsOf(AgentId agent) {
    const auto* v = dynamic_cast<const AvCharView*>(ManagerFindCharView(agent));
    return v ? v->CharFlags() : 0;
}

// Returns whether a glowing enemy was counted.
bool Evaluate() {
    Music& m = s_music;
    uint32_t strength = 0;
    m.agents.clear();
    ManagerEnumAgents(kMaskParty, &m.agents);
    for (AgentId agent : m.agents)
        if (ManagerFindCharView(agent) && (CharFlagsOf(agent) & CHAR_VIEW_ALLY))
            strength += CountedLevel(agent);
    // Danger divides by the strength, which is 0 when no ally's level is known; the floor of 1
    // keeps that division defined.
    if (strength < 2)
        strength = 1;

    uint32_t threat = 0;
    bool glow = false;
    m.agents.clear();
    ManagerEnumAgents(kMaskEnemies, &m.agents);
    for (AgentId agent : m.agents) {
        AvView* v = ManagerFindCharView(agent);
        if (!v)
            continue;
        // A position the server left non-finite is nowhere near.
        const float d = AvGetEyeDistance(v->m_position);
        if (!(d <= kFar))
            continue;
        // The value is multiplied before it is divided, as integer division would lose small
        // levels. A glowing enemy of level 20 at 2000 units counts 20 * 4 / 3 = 26; against two
        // allies of level 20 the danger is 26 / 40 = 0.65, enough to enter combat.
        uint32_t value = CountedLevel(agent);
        if (CharFlagsOf(agent) & kCharViewGlow) {
            value *= 4;
            glow = true;
        }
        if (d > kNear)
            value /= 3;
        threat += value;
    }
    m.danger = (float)threat / (float)strength;
    return glow;
}

void SetState(int32_t state, const char* why) {
    LogMsg(LOG_NOTE, "Agent view: music state %d, %s (danger %.2f)", state, why, s_music.danger);
    SndMusicSetState(state, 0);
}

}  // namespace

void AvMusicInitialize() {
    s_music = Music{};
    s_music.agents.reserve(64);
    SndRegisterCallback(AvMusicOnEvent, AV_MUSIC_CALLBACK_KEY, 0);
}

void AvMusicShutdown() {
    SndUnregisterCallback(AV_MUSIC_CALLBACK_KEY);
    s_music.agents = {};
}

void AvMusicUpdate(float seconds) {
    Music& m = s_music;
    m.evaluateTimer += seconds;
    bool evaluated = false, glow = false;
    if (AvMapGetKind() == AV_MAP_OUTPOST) {
        m.danger = 0;
    } else if (m.evaluateTimer > kEvaluateSeconds) {
        glow = Evaluate();
        evaluated = true;
        m.evaluateTimer = 0;
    }
    m.combatTimer += seconds;

    // Entering takes a danger of 0.5 and a blow within the last 30 seconds. Leaving takes either
    // 30 seconds without a blow and no active combat, or a danger down to 0.1 and 5 seconds
    // without a blow. Between the two thresholds the flag stays as it is, so the music does not
    // flicker.
    if (!m.combat)
        m.combat = ManagerIsCombatActive() && m.combatTimer < kCombatSeconds && m.danger >= kEnterDanger;
    else if ((!ManagerIsCombatActive() && m.combatTimer >= kCombatSeconds) ||
             (m.danger <= kLeaveDanger && m.combatTimer >= kCalmSeconds))
        m.combat = false;

    // The scripts' own state is asked for each time, since AvMusicSetSituation can move it too. In
    // a state other than calm or combat the scripts are left alone and only the combat variable
    // follows the flag.
    const int32_t state = SndMusicGetState();
    if (m.combat && state == AV_MUSIC_STATE_CALM) {
        SndSetVar(AV_MUSIC_VAR_GLOW, 0);
        SndSetVar(AV_MUSIC_VAR_DANGER, 0);
        SetState(AV_MUSIC_STATE_COMBAT, "combat");
    } else if (!m.combat && state == AV_MUSIC_STATE_COMBAT) {
        SndSetVar(AV_MUSIC_VAR_GLOW, evaluated && glow);
        SndSetVar(AV_MUSIC_VAR_DANGER, m.danger > kHighDanger);
        SetState(AV_MUSIC_STATE_CALM, "out of combat");
    }
    SndSetVar(AV_MUSIC_VAR_COMBAT, m.combat);
}

void AvMusicResetCombatTimer() {
    s_music.combatTimer = 0;
}

void AvMusicSetSituation(uint32_t situation) {
    ConstMusicSituation row;
    if (!ConstMusicGetSituation(situation, &row))
        return;
    LogMsg(LOG_NOTE, "Agent view: music situation %u, state %d", situation, row.state);
    SndMusicSetState(row.state, (int32_t)row.argument);
}

void AvMusicOnEvent(uintptr_t) {
    Music& m = s_music;
    // The bound is looser than in AvMusicUpdate: a danger of 0.15 ends combat here without the 5
    // seconds of calm.
    if (m.combat && SndMusicGetState() == AV_MUSIC_STATE_COMBAT && m.danger <= kEventLeaveDanger) {
        m.combat = false;
        SetState(AV_MUSIC_STATE_CALM, "calm");
    }
}

float AvMusicGetDanger() {
    return s_music.danger;
}

bool AvMusicInCombat() {
    return s_music.combat;
}
