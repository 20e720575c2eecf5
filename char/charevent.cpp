// Agent events, the agents' pools and effect rows.
#include "char/charevent.h"

#include <algorithm>
#include <cmath>

#include "agentview/fake/avcharfake.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "char/charbase.h"
#include "char/charhero.h"
#include "char/charquery.h"
#include "engine/frame/frapi.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"

namespace {

// Damage parameters: kinds 23..27 fill words 0..4.
constexpr uint32_t PARAM_FIRST_KIND = 23;
constexpr uint32_t PARAM23 = 0, PARAM24 = 1, PARAM25 = 2, PARAM26 = 3, PARAM27 = 4;
// Set in the last argument of AvCharEvent22 for kind 28, so the view can tell it from kind 22,
// which uses the same call.
constexpr uint32_t PARAM23_KIND28_BIT = 0x10;
constexpr float FULL_TURN_RATE = 2.0943952f;
constexpr uint32_t SOUND_RESET_FADE_MS = 500;
constexpr uint32_t AGENT_SOUND_FLAGS = 4;

CharCliContext* Ctx() {
    return CharCliContextGet();
}

// The table is held by pointer, not copied, so it must stay alive while set. Null means that no
// sound is played or stopped.
const CharSoundOps* s_sound = nullptr;

// A fraction of a pool from the server, held where the pool rules hold.
float Fraction(float x) {
    // NaN fails every comparison, so clamp alone would not bring it into range. Infinities need no
    // such case: they clamp to 0 or 1.
    if (std::isnan(x))
        return 0.0f;
    return std::clamp(x, 0.0f, 1.0f);
}

// The agent's row, grown to cover it; none for an id past the rows' bound.
CharCliAgentPools* Row(CharCliContext* context, uint32_t agent, const char* what) {
    // The row index is the agent id itself, so this bound also limits how far one server message
    // can grow the array.
    if (agent >= CHAR_MAX_ID) {
        LogMsg(LOG_ERROR, "Char: %s for agent %u out of range, dropped", what, agent);
        return nullptr;
    }
    TArray<CharCliAgentPools>& rows = context->agentPoolArray;
    if (agent >= rows.Count()) {
        const uint32_t old = rows.Count();
        rows.SetCount(agent + 1);
        // Growth fills the whole gap: with 2 rows held, agent 5 adds rows 2 to 5, and each gets
        // initialized pools and a clear status even if its agent has had no event yet.
        for (uint32_t i = old; i <= agent; ++i) {
            for (CharPool& pool : rows[i].pool)
                CharPoolInit(&pool);
            rows[i].status = 0;
        }
    }
    return &rows[agent];
}

bool Dead(const CharCliAgentPools* row) {
    return (row->status & CHAR_STATUS_DEAD) != 0;
}

// A pool's value change of x times a maximum; false (and nothing changed)
// when the product does not fit a float.
bool Scaled(float x, float max, float* out) {
    *out = x * max;
    // Two finite factors can still overflow to infinity, so the product is tested and not the
    // inputs. On false, out already holds the bad product and the caller must not use it.
    return std::isfinite(*out);
}

void PoolsOnEvent(CharCliAgentPools* row, uint32_t kind, uint32_t value, uint32_t t) {
    switch (kind) {
        case 32:
            CharPoolSetFraction(&row->pool[CHAR_POOL_2], t, 1.0f);
            // The rate is cleared along with the fill to the full fraction, so no earlier rate
            // stays in force from this time on.
            CharPoolSetRate(&row->pool[CHAR_POOL_2], t, 0);
            break;
        case 41:
        case 42:
            // A maximum of 0 has no fraction to keep.
            if (!value) {
                LogMsg(LOG_ERROR, "Char: agent event %u with a maximum of 0, pools kept", kind);
                break;
            }
            // Kind 41 carries one maximum for both pool 0 and pool 1, which keeps them on the same
            // scale; kind 52 and 62 later compare their values directly. The last argument tells
            // the pool code whether the agent is alive.
            if (kind == 41) {
                CharPoolSetMax(&row->pool[CHAR_POOL_0], t, value, !Dead(row));
                CharPoolSetMax(&row->pool[CHAR_POOL_1], t, value, !Dead(row));
            } else {
                CharPoolSetMax(&row->pool[CHAR_POOL_2], t, value, !Dead(row));
            }
            break;
        default:
            break;
    }
}

// False when the event's value cannot be applied (and nothing changed).
bool PoolsOnFloatEvent(CharCliAgentPools* row, uint32_t kind, float x, uint32_t t) {
    // Amounts and rates arrive as fractions of a maximum and are scaled here: x = -0.25 on a
    // maximum of 480 gives -120. Scaling comes before the first pool call in each case, so a false
    // answer leaves the row untouched. Kinds not listed change no pool and answer true.
    CharPool* pools = row->pool;
    float delta = 0;
    switch (kind) {
        case 16:
        case 55:
            if (!Scaled(x, pools[CHAR_POOL_2].max, &delta))
                return false;
            CharPoolAddValue(&pools[CHAR_POOL_2], t, CharPoolGetValue(&pools[CHAR_POOL_2], t), delta, true);
            break;
        case 33:
            CharPoolSetFraction(&pools[CHAR_POOL_0], t, Fraction(x));
            break;
        case 34:
            CharPoolSetFraction(&pools[CHAR_POOL_2], t, Fraction(x));
            break;
        case 43:
        case 44: {
            CharPool* pool = &pools[kind == 43 ? CHAR_POOL_0 : CHAR_POOL_2];
            if (!Scaled(x, pool->max, &delta))
                return false;
            CharPoolSetRate(pool, t, delta);
            break;
        }
        case 52:
        case 62: {
            if (!Scaled(x, pools[CHAR_POOL_0].max, &delta))
                return false;
            // The change starts from the lower of pool 0 and pool 1, both read at the same time t.
            // With pool 0 at 300 and pool 1 at 250, the base passed on is 250.
            const float base =
                std::min(CharPoolGetValue(&pools[CHAR_POOL_1], t), CharPoolGetValue(&pools[CHAR_POOL_0], t));
            CharPoolAddValue(&pools[CHAR_POOL_0], t, base, delta, true);
            break;
        }
        default:
            break;
    }
    return true;
}

// Kinds whose character client work outlives the agent view being off.
void AgentInfoOnEvent(CharCliContext* context, uint32_t kind, uint32_t agent, uint32_t source, uint32_t value) {
    // For kinds 14 and 15 source is an array index. Nothing here checks it; CharCliAgentEvent has
    // already dropped values from CHAR_AGENT_INFO_PARTS up.
    switch (kind) {
        case 0:
            CharCliAgentInfoRow(context, agent).appearance = value;
            break;
        case 14:
            CharCliAgentInfoRow(context, agent).partModel[source] = value;
            break;
        case 15:
            CharCliAgentInfoRow(context, agent).partValue[source] = value;
            break;
        case 36:
            CharCliAgentInfoRow(context, agent).level = value;
            break;
        case 37:
            CharCliAgentInfoRow(context, agent).level = value;
            // Kind 37 differs from kind 36 in that the hero data gets the level as well.
            HeroSetLevel(agent, value);
            break;
        default:
            break;
    }
}

void ClearDamageParams(CharCliContext* context) {
    for (uint32_t& word : context->damageParams)
        word = 0;
}

// Passes an event to the agent view. It reads and writes the damage parameters in the context, so
// the order of events matters: kinds 23 to 27 only store a word, and the next kind 22 or 28 uses
// the words up, whichever agent it names.
void ShowEvent(CharCliContext* context, uint32_t kind, uint32_t agent, uint32_t source, uint32_t value) {
    const uint32_t* p = context->damageParams;
    switch (kind) {
        case 0:
        case 14:
        case 15:
            AvCharRefreshLook(agent, value);
            break;
        case 1: AvCharEvent1(agent); break;
        case 2: AvCharEvent2(agent); break;
        case 3: AvCharEvent3(agent); break;
        case 4: AvCharEvent4(agent, source, 0); break;
        case 6:
        case 7:
            AvCharSetEffect(agent, value, kind == 6 ? 1 : 0);
            break;
        case 9: AvCharEvent9(agent); break;
        case 11: AvCharEvent11(agent, value); break;
        case 12: AvCharEvent12(agent); break;
        case 13: AvCharEvent13(agent); break;
        case 19: AvCharEvent19(agent); break;
        case 20: AvCharEvent20(agent, source, value); break;
        case 21: AvCharEvent20(agent, agent, value); break;
        case 22:
            // The first nonzero word decides, in the order 26, 27, 25; a stored 0 counts as
            // absent. If kind 26 stored 7, the call is AvCharEvent22Kind26 with 7, and the other
            // words are ignored.
            if (p[PARAM26])
                AvCharEvent22Kind26(agent, value, p[PARAM26]);
            else if (p[PARAM27])
                AvCharEvent22Kind27(agent, value, p[PARAM27]);
            else if (p[PARAM25])
                AvCharEvent22Kind25(agent, value, p[PARAM25]);
            else
                AvCharEvent22(agent, value, p[PARAM24], p[PARAM23]);
            // Clearing after use keeps these words from being applied again to the next kind 22 or
            // 28.
            ClearDamageParams(context);
            break;
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
            // Kind 26 lands in word 26 - 23 = 3, which is PARAM26.
            context->damageParams[kind - PARAM_FIRST_KIND] = value;
            break;
        case 28:
            // Words 25 to 27 are not looked at here, yet they are cleared too. A stored word 23 of
            // 3 is passed as 0x13.
            AvCharEvent22(agent, value, p[PARAM24], p[PARAM23] | PARAM23_KIND28_BIT);
            ClearDamageParams(context);
            break;
        case 29: AvCharEvent29(agent, value); break;
        case 30: AvCharEvent30(agent, value); break;
        case 31: AvCharEvent31(agent, value); break;
        case 32:
            // Mirrors what PoolsOnEvent does for this kind: rate 0 and fraction 1 for pool 2,
            // which the view numbers 1.
            AvCharSetFloatB(agent, 1, 0.0f);
            AvCharSetFloatA(agent, 1, 1.0f);
            break;
        case 35: AvCharEvent35(agent, 0.4f); break;
        case 36: AvCharSetLevel(agent, value); break;
        case 37: AvCharSetLevelHero(agent, value); break;
        case 38: AvCharEvent38(agent, source, value); break;
        case 39: AvCharEvent39(agent, value); break;
        case 41:
        case 42:
            // The view's numbers are not pool indexes: 0 stands for kind 41 (pools 0 and 1) and 1
            // for kind 42 (pool 2).
            AvCharEvent41(agent, kind == 41 ? 0 : 1, value);
            break;
        case 46: AvCharEvent46(agent); break;
        case 47: AvCharEvent47(agent); break;
        case 48: {
            uint32_t payload[2] = {agent, value};
            FrameBroadcastMsg(CHAR_UI_AGENT_EVENT48, (uintptr_t)payload, 0);
            break;
        }
        case 49: AvCharEvent49(agent); break;
        case 50: AvCharEvent50(agent, source, value); break;
        case 54: AvCharEvent54(agent, 0, value); break;
        case 58: AvCharEvent58(agent); break;
        case 59: AvCharEvent59(agent); break;
        case 60: AvCharEvent60(agent, source, value); break;
        case 65: AvCharEvent65(agent, value); break;
        case 66: AvCharEvent66(agent, value); break;
        default:
            break;
    }
}

// The pending value of kind 10, taken by the float kinds that use it.
uint32_t TakePending(CharCliContext* context) {
    // Read and cleared in one step, so a value from kind 10 serves a single float event; the next
    // one gets 0 unless kind 10 comes again.
    const uint32_t pending = context->eventKind10Value;
    context->eventKind10Value = 0;
    return pending;
}

void ShowFloatEvent(CharCliContext* context, uint32_t kind, uint32_t agent, uint32_t source, float x) {
    switch (kind) {
        case 16:
        case 17:
        case 18:
            // The last argument tells the three kinds apart: 0 for 16, 1 for 17 and 2 for 18.
            AvCharFloatEvent16(agent, source, x, TakePending(context), kind - 16);
            break;
        case 33:
        case 34:
            AvCharSetFloatA(agent, kind == 33 ? 0 : 1, x);
            break;
        case 43:
        case 44:
            AvCharSetFloatB(agent, kind == 43 ? 0 : 1, x);
            break;
        case 52:
        case 53:
            // Passes 0 where kinds 55 and 56 take the pending value, so a value waiting from kind
            // 10 stays for a later event.
            AvCharFloatEvent52(agent, source, 0, x, 0, kind == 52 ? 0 : 1);
            break;
        case 55:
        case 56:
            AvCharFloatEvent52(agent, source, 1, x, TakePending(context), kind == 55 ? 0 : 1);
            break;
        case 61: AvCharFloatEvent61(agent, x); break;
        case 62: AvCharSetStat(agent, 0, x); break;
        case 63: AvCharEvent35(agent, x); break;
        default:
            break;
    }
}

// Shared body of the two status setters, which differ only in the view function passed as show.
// The status is kept in the agent's row even if no character object exists for the agent.
void SetStatus(uint32_t agent, uint32_t status, void (*show)(uint32_t, uint32_t)) {
    CharCliContext* context = Ctx();
    CharCliAgentPools* row = context ? Row(context, agent, "status") : nullptr;
    if (!row)
        return;
    row->status = status;
    // Tests the status just stored. A dead agent gets all its pools and rates set to 0; a later
    // status without the dead bit does not refill them, so new values have to come from pool
    // events.
    if (Dead(row)) {
        const uint32_t t = AgentGetSyncTime();
        for (CharPool& pool : row->pool) {
            CharPoolSetFraction(&pool, t, 0);
            CharPoolSetRate(&pool, t, 0);
        }
    }
    show(agent, status);
    if (CharBase* character = CharBaseFind(agent))
        character->SetStatus(status);
}

// The archive name of a sound file id from the server; false (logged) for
// an id no name can hold.
bool SoundName(uint32_t fileId, char16_t name[3]) {
    // Callers pass this test before they use name, which is left unwritten on false.
    if (!fileId || fileId > FILE_ID_MAX_NAMED) {
        LogMsg(LOG_ERROR, "Char: sound file %u has no archive name, dropped", fileId);
        return false;
    }
    FileIdToName(fileId, name);
    return true;
}

// The agent's definition, 0 for an agent the agent layer does not know.
uint32_t Definition(uint32_t agent) {
    // AgentGetDefObject also hands back an object, which is not needed here. The callers rely on 0
    // to tell an unknown agent, which they log, from a known agent of another kind, which they
    // skip silently.
    uint32_t def = 0;
    uintptr_t object = 0;
    return agent && AgentGetDefObject(agent, &def, &object) ? def : 0;
}

}  // namespace

// Runs one event through its stages in a fixed order: pools, character object, context values,
// agent info and then the view. An agent without a character object still gets the other stages.
// An out-of-range part or agent id stops the event before any of them.
void CharCliAgentEvent(uint32_t kind, uint32_t agent, uint32_t source, uint32_t value) {
    CharCliContext* context = Ctx();
    if (!context)
        return;
    // Must come before any change, because AgentInfoOnEvent uses source as an index into the part
    // arrays.
    if ((kind == 14 || kind == 15) && source >= CHAR_AGENT_INFO_PARTS) {
        LogMsg(LOG_ERROR, "Char: agent event %u for agent %u: part %u out of range, dropped", kind, agent, source);
        return;
    }
    // Fetches the row for every kind, including those that change no pool, so any event for an
    // agent in range makes sure that its row exists.
    CharCliAgentPools* row = Row(context, agent, "agent event");
    if (!row)
        return;
    PoolsOnEvent(row, kind, value, AgentGetSyncTime());
    CharBase* character = CharBaseFind(agent);
    if (character) {
        character->OnValue(kind, source, value);
        if ((kind == 4 || kind == 50 || kind == 60) && source)
            CharCliFaceAgent(character, source);
    }
    if (kind == 10)
        context->eventKind10Value = value;
    if (kind == 64)
        context->eventKind64Agent = agent;
    if (kind <= CHAR_EVENT_LAST_SHOWN)
        AgentInfoOnEvent(context, kind, agent, source, value);
    // With the synth flag set, the pools, the character and the agent info above are still kept up
    // to date; only the view call is left out.
    if ((context->clientFlags & CHAR_CLIENT_FLAG_SYNTH) || kind > CHAR_EVENT_LAST_SHOWN)
        return;
    ShowEvent(context, kind, agent, source, value);
}

// Like CharCliAgentEvent, but the pools can refuse the value: then neither the character nor the
// view hears of the event, and the three stay in step.
void CharCliAgentFloatEvent(uint32_t kind, uint32_t agent, uint32_t source, float x) {
    CharCliContext* context = Ctx();
    if (!context)
        return;
    // Fractions are held to their range below; every other value must be
    // a number the pools and the view can take.
    if (!std::isfinite(x) && kind != 33 && kind != 34) {
        LogMsg(LOG_ERROR, "Char: float event %u for agent %u is not finite, dropped", kind, agent);
        return;
    }
    CharCliAgentPools* row = Row(context, agent, "float event");
    if (!row)
        return;
    if (!PoolsOnFloatEvent(row, kind, x, AgentGetSyncTime())) {
        LogMsg(LOG_ERROR, "Char: float event %u for agent %u out of range, dropped", kind, agent);
        return;
    }
    // The pools held the fraction to its range for themselves. It is repeated on x so that the
    // character and the view get the same number: 1.5 becomes 1 and NaN becomes 0.
    if (kind == 33 || kind == 34)
        x = Fraction(x);
    if (CharBase* character = CharBaseFind(agent))
        character->OnFloatValue(kind, x);
    if (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)
        return;
    ShowFloatEvent(context, kind, agent, source, x);
}

// Sets value and rate of pool 1 together. With a maximum of 200, a fraction of 0.5 and a rate
// fraction of 0.01 give a value of 100 and a rate of 2. Both rate checks come before the first
// change, so a refused rate leaves the value alone as well.
void CharCliAgentPoolsSetPool1(uint32_t agent, float fraction, float rateFraction) {
    CharCliContext* context = Ctx();
    if (!context)
        return;
    if (!std::isfinite(rateFraction)) {
        LogMsg(LOG_ERROR, "Char: pool rate of agent %u is not finite, dropped", agent);
        return;
    }
    CharCliAgentPools* row = Row(context, agent, "pool");
    if (!row)
        return;
    CharPool* pool = &row->pool[CHAR_POOL_1];
    float rate = 0;
    if (!Scaled(rateFraction, pool->max, &rate)) {
        LogMsg(LOG_ERROR, "Char: pool rate of agent %u out of range, dropped", agent);
        return;
    }
    // A bad fraction is held to its range, not refused as a bad rate is, and after this the
    // product with the maximum cannot exceed the maximum.
    fraction = Fraction(fraction);
    const uint32_t t = AgentGetSyncTime();
    CharPoolSetValue(pool, t, fraction * pool->max);
    CharPoolSetRate(pool, t, rate);
    // The view gets the fractions, not the scaled numbers stored in the pool.
    AvCharSetPoolValues(agent, 0, fraction, rateFraction);
}

void CharCliAgentSetStatusA(uint32_t agent, uint32_t status) {
    SetStatus(agent, status, AvCharSetStatusA);
}

void CharCliAgentSetStatusB(uint32_t agent, uint32_t status) {
    SetStatus(agent, status, AvCharSetStatusB);
}

// Turns a character toward another agent. Does nothing if the other agent is not valid or the
// character carries the no-turn flag.
void CharCliFaceAgent(CharBase* character, uint32_t other) {
    if (!AgentIsValid(other) || (character->m_flags & CHAR_BASE_FLAG_NO_TURN))
        return;
    AgentPoint own, target;
    AgentGetPosition(&own, character->m_agent);
    AgentGetPosition(&target, other);
    // Two agents on the same spot give no direction; atan2(0, 0) would yield 0 and turn the
    // character along the x axis.
    if (own.x == target.x && own.y == target.y)
        return;
    // atan2 takes y first: a target straight along positive y gives about 1.571, a quarter turn
    // from the x axis.
    AgentRotateTo(character->m_agent, std::atan2(target.y - own.y, target.x - own.x), FULL_TURN_RATE, 0);
}

// Sends the same arguments to the character view or the gadget view, by the agent's definition.
void CharCliAgentActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b) {
    switch (Definition(agent)) {
        case TQ_AGENTDEF_CHAR:
            AvCharActionAtPoint(agent, position, x, a, b);
            break;
        case TQ_AGENTDEF_GADGET:
            AvGadgetActionAtPoint(agent, position, x, a, b);
            break;
        case 0:
            LogMsg(LOG_ERROR, "Char: action at a point for unknown agent %u, dropped", agent);
            break;
        default:
            break;
    }
}

void CharCliAgentSetValues(uint32_t agent, uint32_t a, uint32_t b) {
    switch (Definition(agent)) {
        case TQ_AGENTDEF_CHAR:
            AvCharSetValues(agent, a, b);
            break;
        case TQ_AGENTDEF_GADGET:
            AvGadgetSetValues(agent, a, b);
            break;
        case 0:
            LogMsg(LOG_ERROR, "Char: values for unknown agent %u, dropped", agent);
            break;
        default:
            break;
    }
}

// Plays a sound at a map point and keeps its handle in the context, so that the reset can stop it.
// The point and file id are checked before the sound table, so bad input is logged even when no
// table is set.
void CharCliSoundPlay3d(const AgentPoint& point, uint32_t fileId) {
    CharCliContext* context = Ctx();
    if (!context)
        return;
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
        LogMsg(LOG_ERROR, "Char: sound %u at a point off the map, dropped", fileId);
        return;
    }
    char16_t name[3];
    if (!SoundName(fileId, name))
        return;
    // The point carries only x, y and a plane, so the height is asked of the map; without a map it
    // is 0.
    const float z = MapIsCreated() ? MapGetAltitude({point.x, point.y, point.plane, 0}, 0.0f) : 0.0f;
    const float position[3] = {point.x, point.y, z};
    if (!s_sound)
        return;
    // Sounds that have ended go now, not at the map's reset: a server that
    // keeps playing sounds on one map would otherwise grow the list (and
    // the sound handles) without end.
    for (uint32_t i = context->playingSounds.Count(); s_sound->release && i-- > 0;) {
        // The walk runs from the end because DeleteUnordered does not keep the order: an entry
        // moved from the tail into place i has already been tested.
        if (s_sound->release(context->playingSounds[i]))
            context->playingSounds.DeleteUnordered(i);
    }
    // A handle of 0 means that nothing is playing, so there is nothing to keep for a later release
    // or stop.
    if (const uintptr_t sound = s_sound->play3d(name, 1, position))
        context->playingSounds.Add(sound);
}

// Handles already in the playing list are later passed to whichever table is set at that time, so
// a new table must understand them.
void CharCliSetSoundOps(const CharSoundOps* ops) {
    s_sound = ops;
}

// Unlike CharCliSoundPlay3d, this adds no handle to the playing list, so CharCliAgentEventsReset
// does not stop the sound.
void CharCliAgentPlaySound(uint32_t agent, uint32_t fileId) {
    char16_t name[3];
    if (!SoundName(fileId, name))
        return;
    AvCharPlaySound(agent, name, AGENT_SOUND_FLAGS);
}

void CharCliAgentViewAssign(uint32_t value, uint32_t agent) {
    if (agent)
        AvCharRefreshLook(agent, value);
    // The test for a nonzero agent matters when no agent is controlled: 0 would otherwise equal 0
    // and send the message. The id itself is the message argument here, not a pointer to a
    // payload.
    if (agent && agent == CharCliAgentGetControlled())
        FrameBroadcastMsg(CHAR_UI_AGENT_ASSIGNED, agent, 0);
}

void CharCliAgentEffectsSet(uint32_t agent, uint32_t bits) {
    CharCliContext* context = Ctx();
    if (!context)
        return;
    // Rows are searched on every query; no agent past the ids there are
    // may add one.
    if (agent >= CHAR_MAX_ID) {
        LogMsg(LOG_ERROR, "Char: effects for agent %u out of range, dropped", agent);
        return;
    }
    bool found = false;
    // Keeps at most one row per agent by overwriting the old bits. Bits of 0 are stored as well
    // and the row remains.
    for (CharCliEffectRow& row : context->effectRows) {
        if (row.agent == agent) {
            row.bits = bits;
            found = true;
            break;
        }
    }
    if (!found)
        context->effectRows.Add({agent, bits});
    // The payload is a local array, so a receiver may use the pointer only during the broadcast
    // and has to copy what it keeps.
    uint32_t payload[2] = {agent, bits};
    FrameBroadcastMsg(CHAR_UI_AGENT_EFFECTS, (uintptr_t)payload, 0);
}

void CharCliEffectValuesSet(uint32_t a, uint32_t b) {
    CharCliContext* context = Ctx();
    if (!context)
        return;
    // Both values are stored before the broadcast, so a receiver that calls the two getters sees
    // the new pair.
    context->effectValue[0] = a;
    context->effectValue[1] = b;
    uint32_t payload[2] = {a, b};
    FrameBroadcastMsg(CHAR_UI_EFFECT_VALUES, (uintptr_t)payload, 0);
}

uint32_t CharCliGetEventKind64Agent() {
    const CharCliContext* context = Ctx();
    return context ? context->eventKind64Agent : 0;
}

// A linear search. An answer of 0 can mean no context, no row for the agent or a row whose bits
// are 0.
uint32_t CharCliGetAgentEffects(uint32_t agent) {
    const CharCliContext* context = Ctx();
    if (!context)
        return 0;
    for (const CharCliEffectRow& row : context->effectRows) {
        if (row.agent == agent)
            return row.bits;
    }
    return 0;
}

uint32_t CharCliGetEffectValueA() {
    const CharCliContext* context = Ctx();
    return context ? context->effectValue[0] : 0;
}

uint32_t CharCliGetEffectValueB() {
    const CharCliContext* context = Ctx();
    return context ? context->effectValue[1] : 0;
}

// Never adds a row, unlike Row(), so asking about an agent has no effect on the array. Use the
// pointer at once: a later event may grow the array, and the reset destroys it.
const CharCliAgentPools* CharCliAgentPoolsGet(uint32_t agent) {
    const CharCliContext* context = Ctx();
    if (!context || agent >= context->agentPoolArray.Count())
        return nullptr;
    return &context->agentPoolArray[agent];
}

float CharCliAgentPoolValue(uint32_t agent, uint32_t pool) {
    const CharCliAgentPools* row = CharCliAgentPoolsGet(agent);
    // The value is worked out for the current sync time, so it can differ between calls without an
    // event in between. An unknown agent or a pool index above 2 gives 0.
    return row && pool < 3 ? CharPoolGetValue(&row->pool[pool], AgentGetSyncTime()) : 0.0f;
}

// Clears the state that events leave in the context, including half-collected damage parameters
// and a pending kind 10 value, so none of it reaches events after the reset. Agent info rows are
// not touched here.
void CharCliAgentEventsReset(CharCliContext* context) {
    context->agentPoolArray.Destroy();
    ClearDamageParams(context);
    context->effectRows.Destroy();
    context->eventKind10Value = 0;
    context->eventKind64Agent = 0;
    // Sounds are stopped with a fade before the list is destroyed, since the list holds the
    // handles that stop needs. Without a sound table the handles are just forgotten.
    for (uintptr_t sound : context->playingSounds) {
        if (s_sound)
            s_sound->stop(sound, SOUND_RESET_FADE_MS);
    }
    context->playingSounds.Destroy();
    context->effectValue[0] = context->effectValue[1] = 0;
}
