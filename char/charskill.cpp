// The skill store: one bar of eight slots per agent, sorted by agent.
#include "char/charskill.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "agentview/fake/avqueuefake.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/sortedarray.h"
#include "base/rtl/time.h"
#include "char/charcontext.h"
#include "char/charquery.h"
#include "char/charreq.h"
#include "const/constgame.h"
#include "engine/frame/frapi.h"
#include "mission/cli/mscliapi.h"

namespace {

constexpr uint32_t ADRENALINE_STRIKE = 25;

// The model module's preloading, installed by the program: the character
// module does not link the graphics it stands on.
CharSkillPreloadProc s_preload;

// Null until the character context exists; Find then finds no bar, and the calls below do nothing.
CharSkills* Skills() {
    CharCliContext* context = CharCliContextGet();
    return context ? context->skills : nullptr;
}

bool AgentOk(const char* what, uint32_t agent) {
    if (agent < CHAR_MAX_ID)
        return true;
    LogMsg(LOG_ERROR, "Char: %s for agent %u dropped", what, agent);
    return false;
}

// Skill 0 is allowed where it means an empty slot.
bool SkillOk(const char* what, uint32_t skill, bool zeroOk = false) {
    if ((skill || zeroOk) && skill < SKILLS)
        return true;
    LogMsg(LOG_ERROR, "Char: %s of skill %u dropped", what, skill);
    return false;
}

// Copies past a pending key's 16 bits would pass for a copy of another skill.
bool CopyOk(const char* what, uint32_t skill, uint32_t copy) {
    if (copy <= CHAR_SKILL_MAX_COPY)
        return true;
    LogMsg(LOG_ERROR, "Char: %s of skill %u copy %u dropped", what, skill, copy);
    return false;
}

// Logs and answers false where the getters and the bar edits assert on the same range.
bool SlotOk(const char* what, uint32_t slot) {
    if (slot < CHAR_SKILL_SLOTS)
        return true;
    LogMsg(LOG_ERROR, "Char: %s of slot %u dropped", what, slot);
    return false;
}

// Binary search for the first state whose agent is not below the one asked for. On a miss the
// position is where that agent belongs: with agents 3, 7 and 9, asking for 8 gives null and
// position 2. Without a skill store the position is left unset.
CharHotKeyState* Find(uint32_t agent, uint32_t* position = nullptr) {
    CharSkills* skills = Skills();
    if (!skills)
        return nullptr;
    uint32_t lo = 0, hi = skills->states.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (skills->states[mid]->agent < agent)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (position)
        *position = lo;
    if (lo < skills->states.Count() && skills->states[lo]->agent == agent)
        return skills->states[lo];
    return nullptr;
}

// The position must come from a Find for the same agent with no change to the list since, or the
// sorting that Find relies on breaks. The array holds pointers, so a state keeps its address while
// others are inserted or removed.
CharHotKeyState* Insert(uint32_t agent, uint32_t position) {
    CharSkills* skills = Skills();
    auto* state = new (MEMALLOC(sizeof(CharHotKeyState), 0)) CharHotKeyState();
    state->agent = agent;
    const uint32_t count = skills->states.Count();
    skills->states.SetCount(count + 1);
    skills->states.Move(position + 1, position, count - position);
    skills->states[position] = state;
    return state;
}

// States are built by placement new in MEMALLOC memory, so the destructor is run by hand before
// the block goes back.
void Free(CharHotKeyState* state) {
    state->~CharHotKeyState();
    MemFree(state);
}

// The slot holding the copy, or CHAR_SKILL_SLOTS. Skill 0 is no copy: it
// would find an empty slot.
uint32_t FindSlot(const CharHotKeyState* state, uint32_t skill, uint32_t copy) {
    if (!skill)
        return CHAR_SKILL_SLOTS;
    for (uint32_t i = 0; i < CHAR_SKILL_SLOTS; ++i) {
        if (state->hotKey[i].skill == skill && state->hotKey[i].copy == copy)
            return i;
    }
    return CHAR_SKILL_SLOTS;
}

// Skill in the high 16 bits, copy in the low 16: skill 300 copy 2 gives 0x012C0002. The pending
// list is sorted by this key, and two pairs stay distinct only while both parts fit their 16 bits.
uint32_t Key(uint32_t skill, uint32_t copy) {
    return skill << 16 | copy;
}

void Broadcast(uint32_t msg, const void* payload) {
    FrameBroadcastMsg(msg, (uintptr_t)payload, 0);
}

void BroadcastAgent(uint32_t msg, uint32_t agent) {
    const uint32_t payload[] = {agent};
    Broadcast(msg, payload);
}

void BroadcastRecharge(uint32_t agent, uint32_t skill, uint32_t copy, float total, float remaining) {
    const CharSkillUiRecharge payload{agent, skill, copy, total, remaining};
    Broadcast(CHAR_UI_SKILL_RECHARGE, &payload);
}

// Now plus the duration, away from the two marker values.
uint32_t RechargeEnd(uint64_t ms) {
    // The cap keeps the signed difference in Recharging meaningful: an end further ahead could
    // read as one that has passed.
    if (ms > CHAR_SKILL_RECHARGE_MAX_MS)
        ms = CHAR_SKILL_RECHARGE_MAX_MS;
    uint32_t end = (uint32_t)(TimeGet() + ms);
    // A loop rather than a single step, because stepping off one marker may land on the other. The
    // cost is a millisecond or two.
    while (end == 0 || end == CHAR_SKILL_RECHARGE_DISABLED)
        ++end;
    return end;
}

constexpr uint32_t RECHARGE_MAX_SECONDS = (uint32_t)(CHAR_SKILL_RECHARGE_MAX_MS / 1000);

// NaN needs its own test: it fails each comparison, so the last line would turn it into the
// maximum. Negative values become 0, and infinity becomes the maximum, which keeps the later
// rounding to milliseconds in range.
float SecondsOk(float seconds) {
    if (std::isnan(seconds) || seconds < 0)
        return 0;
    return seconds < (float)RECHARGE_MAX_SECONDS ? seconds : (float)RECHARGE_MAX_SECONDS;
}

// The skill must already be known to lie inside the table. A cost of 0 marks a skill that
// SkillBarAdrenalineGain passes over.
uint32_t AdrenalineCost(uint32_t skill) {
    return ConstSkillGetData(skill)[SKILL_WORD_ADRENALINE] & 0xffff;
}

// True while bar edits are refused: on a non-zero map without the synth flag. The context is used
// unchecked, so call this only after Find has returned a state, which proves that a context
// exists.
bool Guarded() {
    CharCliContext* context = CharCliContextGet();
    return MissionCliGetMap() != 0 && !(context->clientFlags & CHAR_CLIENT_FLAG_SYNTH);
}

// Whether the slot still recharges. An end that has passed is over whether or
// not the server said so; it is cleared, so that adrenaline builds again and
// an end long past never reads as a new one once the clock difference wraps.
bool Recharging(CharSkillSlot& s) {
    if (!s.rechargeEnd)
        return false;
    // The marker is not a time, so it must be caught before the subtraction below.
    if (s.rechargeEnd == CHAR_SKILL_RECHARGE_DISABLED)
        return true;
    // Ends are never further than CHAR_SKILL_RECHARGE_MAX_MS ahead, so a
    // difference that is not positive is an end that has passed.
    if ((int32_t)(s.rechargeEnd - TimeGet()) > 0)
        return true;
    s.rechargeEnd = 0;
    return false;
}

// Both adrenaline words of a slot go to 0; true when the bar showed some.
bool ZeroAdrenaline(CharSkillSlot& slot) {
    const bool shown = slot.shownAdrenaline != 0;
    slot.adrenaline = slot.shownAdrenaline = 0;
    return shown;
}

}  // namespace

// The list holds bare pointers, so each state is freed before the list itself goes.
void CharSkills::Reset() {
    for (CharHotKeyState* state : states)
        Free(state);
    states.Destroy();
    adrenalineUpdate.Destroy();
    knownBits.Destroy();
    ownedBits.Destroy();
    copies.Destroy();
}

CharSkills* CharSkillsCreate() {
    return new (MEMALLOC(sizeof(CharSkills), 0)) CharSkills();
}

void CharSkillsDestroy(CharSkills* skills) {
    if (!skills)
        return;
    skills->~CharSkills();
    MemFree(skills);
}

// Returns 0 only when the agent has no bar. An empty slot on a known bar returns 1 with skill 0,
// so callers must look at the skill as well.
uint32_t SkillBarGetSlot(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy) {
    ASSERTMSG(slot < CHAR_SKILL_SLOTS, "hotKey < arrsize(hotKeyState->hotKey)");
    *skill = *copy = 0;
    CharHotKeyState* state = Find(agent);
    if (!state)
        return 0;
    *skill = state->hotKey[slot].skill;
    *copy = state->hotKey[slot].copy;
    return 1;
}

// The shown value trails the real one after a gain, until SkillBarAdrenalineShow copies it over.
uint32_t SkillBarGetShownAdrenaline(uint32_t agent, uint32_t slot) {
    ASSERTMSG(slot < CHAR_SKILL_SLOTS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharHotKeyState* state = Find(agent);
    return state ? state->hotKey[slot].shownAdrenaline : 0;
}

uint32_t SkillBarIsToggledOff(uint32_t agent, uint32_t slot) {
    ASSERTMSG(slot < CHAR_SKILL_SLOTS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharHotKeyState* state = Find(agent);
    return state ? (state->toggledOff >> slot) & 1 : 0;
}

// Without an active skill activeSlot holds a value outside the slots, so no slot matches.
uint32_t SkillBarIsActive(uint32_t agent, uint32_t slot) {
    ASSERTMSG(slot < CHAR_SKILL_SLOTS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharHotKeyState* state = Find(agent);
    return state && state->activeSlot == slot;
}

uint32_t SkillBarIsPending(uint32_t agent, uint32_t slot) {
    ASSERTMSG(slot < CHAR_SKILL_SLOTS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharHotKeyState* state = Find(agent);
    if (!state)
        return 0;
    const CharSkillSlot& s = state->hotKey[slot];
    // Pending rows belong to a skill and copy, not to a slot, so the mark follows a skill that is
    // moved along the bar. An empty slot finds nothing, since SkillBarPendingAdd refuses skill 0.
    return ArraySearchSorted(&state->pending, Key(s.skill, s.copy), nullptr) != nullptr;
}

// Milliseconds left, 0 when the slot is ready, or a marker of its own for a disabled skill. Not a
// pure read: Recharging clears an end that has passed.
uint32_t SkillBarGetRechargeLeft(uint32_t agent, uint32_t slot) {
    ASSERTMSG(slot < CHAR_SKILL_SLOTS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharHotKeyState* state = Find(agent);
    if (!state)
        return 0;
    CharSkillSlot& s = state->hotKey[slot];
    if (!Recharging(s))
        return 0;
    if (s.rechargeEnd == CHAR_SKILL_RECHARGE_DISABLED)
        return CHAR_SKILL_RECHARGE_LEFT_DISABLED;
    return s.rechargeEnd - TimeGet();
}

uint32_t SkillBarSetSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy) {
    ASSERTMSG(slot < CHAR_SKILL_SLOTS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharHotKeyState* state = Find(agent);
    if (!state || Guarded())
        return 0;
    // Bars come from templates the player types: the store keeps only ids
    // of the table, which the use of a slot reads.
    if (!SkillOk("bar edit", skill, true))
        return 0;
    if (copy > CHAR_SKILL_MAX_COPY) {
        LogMsg(LOG_ERROR, "Char: bar edit of skill %u copy %u dropped", skill, copy);
        return 0;
    }
    // The request goes out and the local bar changes at once, without waiting for an answer.
    CharReqSkillbarSet(agent, slot, skill, copy);
    CharSkillSlot& s = state->hotKey[slot];
    // Clears the whole slot, so the old skill's adrenaline and recharge do not pass to the new
    // one; its toggle bit is cleared below for the same reason.
    s = {};
    s.skill = skill;
    s.copy = copy;
    state->toggledOff &= ~(1u << slot);
    BroadcastAgent(CHAR_UI_SKILL_SLOTS, agent);
    return 1;
}

uint32_t SkillBarLoad(uint32_t agent, uint32_t count, const uint32_t* skills) {
    CharHotKeyState* state = Find(agent);
    if (!state || Guarded())
        return 0;
    ASSERT(skills || !count);
    // Each id is checked before anything is sent or changed, so one bad id leaves the bar as it
    // was. Ids after the eighth are not looked at.
    for (uint32_t i = 0; i < count && i < CHAR_SKILL_SLOTS; ++i) {
        if (!SkillOk("bar load", skills[i], true))
            return 0;
    }
    CharReqSkillbarLoad(agent, count, skills);
    for (uint32_t i = 0; i < CHAR_SKILL_SLOTS; ++i) {
        CharSkillSlot& s = state->hotKey[i];
        s = {};
        if (i >= count)
            continue;
        // The copy number counts the same skill in earlier slots: skills 5, 9, 5, 5 get copies 0,
        // 0, 1, 2. Empty slots are numbered the same way, which does no harm because FindSlot
        // never matches skill 0.
        s.skill = skills[i];
        for (uint32_t j = 0; j < i; ++j)
            s.copy += skills[j] == skills[i];
    }
    state->toggledOff = 0;
    BroadcastAgent(CHAR_UI_SKILL_SLOTS, agent);
    return 1;
}

void SkillBarSwap(uint32_t agent, uint32_t first, uint32_t second) {
    ASSERTMSG(first < CHAR_SKILL_SLOTS && second < CHAR_SKILL_SLOTS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    CharSkillSlot& a = state->hotKey[first];
    CharSkillSlot& b = state->hotKey[second];
    // Two skills trade places by a swap request; a single skill is moved into the empty slot. With
    // both slots empty nothing is sent.
    if (a.skill && b.skill)
        CharReqSkillbarSwap(agent, a.skill, a.copy, b.skill, b.copy);
    else if (a.skill)
        CharReqSkillbarMove(agent, a.skill, a.copy, second);
    else if (b.skill)
        CharReqSkillbarMove(agent, b.skill, b.copy, first);
    // Whole slots change places, so adrenaline and recharge travel with their skill.
    const CharSkillSlot held = a;
    a = b;
    b = held;
    // Both bits are read before either is cleared, then written crosswise: swapping slots 1 and 4
    // turns 0x02 into 0x10.
    const uint32_t bitA = (state->toggledOff >> first) & 1;
    const uint32_t bitB = (state->toggledOff >> second) & 1;
    state->toggledOff &= ~((1u << first) | (1u << second));
    state->toggledOff |= bitA << second | bitB << first;
    BroadcastAgent(CHAR_UI_SKILL_SLOTS, agent);
}

void SkillBarUseOnTarget(uint32_t agent, uint32_t slot, uint32_t target) {
    ASSERTMSG(slot < CHAR_SKILL_SLOTS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharHotKeyState* state = Find(agent);
    if (!state || MissionCliGetMap() != 1)
        return;
    CharReqHeroSkillUse(agent, state->hotKey[slot].skill, state->hotKey[slot].copy, target);
}

// Only sends the request. The toggle bits here stay as they are until SkillBarSetToggled or
// SkillBarSetToggledAll changes them.
void SkillBarToggle(uint32_t agent, uint32_t slot) {
    ASSERTMSG(slot < CHAR_SKILL_SLOTS, "hotKey < arrsize(hotKeyState->hotKey)");
    CharHotKeyState* state = Find(agent);
    if (!state || MissionCliGetMap() != 1)
        return;
    CharReqHeroSkillToggle(agent, state->hotKey[slot].skill, state->hotKey[slot].copy);
}

void SkillBarPendingAdd(uint32_t agent, uint32_t skill, uint32_t copy) {
    if (!AgentOk("pending skill", agent) || !SkillOk("pending skill", skill))
        return;
    if (copy > CHAR_SKILL_MAX_COPY) {
        LogMsg(LOG_ERROR, "Char: pending skill %u copy %u dropped", skill, copy);
        return;
    }
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    uint32_t position;
    // Repeated adds of one skill and copy only raise the count; the broadcast goes out for the
    // first add and the last release. Two adds and two releases thus make one message with 1 and
    // one with 0.
    if (CharSkillPending* row = ArraySearchSorted(&state->pending, Key(skill, copy), &position)) {
        // The count stops at its maximum, since wrapping to 0 would break the rule that a stored
        // row has at least one reference.
        if (row->refCount != UINT32_MAX)
            ++row->refCount;
        return;
    }
    // The failed search left the place where the key belongs, so inserting there keeps the list
    // sorted.
    CharSkillPending* row = ArrayInsertAt(&state->pending, position);
    *row = {Key(skill, copy), 1};
    const uint32_t payload[] = {agent, skill, copy, 1};
    Broadcast(CHAR_UI_SKILL_PENDING, payload);
}

void SkillBarPendingRelease(uint32_t agent, uint32_t skill, uint32_t copy) {
    // Ids past the table would lose their high bits in the key and release
    // another skill's copy.
    if (!SkillOk("pending release", skill))
        return;
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    uint32_t position;
    // A copy past the limit is not searched for, because its extra bits would run into the skill
    // part of the key; it is reported as not found.
    CharSkillPending* row =
        copy <= CHAR_SKILL_MAX_COPY ? ArraySearchSorted(&state->pending, Key(skill, copy), &position) : nullptr;
    if (!row) {
        LogMsg(LOG_ERROR, "Pending skill %u copy %d not found", skill, (int32_t)copy);
        return;
    }
    ASSERTMSG(row->refCount, "pending->refCount");
    if (--row->refCount)
        return;
    // The ordered delete keeps the list fit for the binary search.
    state->pending.DeleteOrdered(position);
    const uint32_t payload[] = {agent, skill, copy, 0};
    Broadcast(CHAR_UI_SKILL_PENDING, payload);
}

void SkillBarSetToggled(uint32_t agent, uint32_t slot, uint32_t on) {
    if (!SlotOk("toggle", slot))
        return;
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    if (on)
        state->toggledOff |= 1u << slot;
    else
        state->toggledOff &= ~(1u << slot);
    const uint32_t payload[] = {agent, slot, on};
    Broadcast(CHAR_UI_SKILL_TOGGLED, payload);
}

void SkillBarSetToggledAll(uint32_t agent, uint32_t bits) {
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    // Bits above the eight slots are dropped first, so they cannot count as changes. Going from
    // 0x03 to 0x06 gives changed bits 0x05: slot 0 is announced with 0 and slot 2 with 1, while
    // slot 1 stays silent.
    bits &= (1u << CHAR_SKILL_SLOTS) - 1;
    const uint32_t changed = state->toggledOff ^ bits;
    state->toggledOff = bits;
    for (uint32_t i = 0; i < CHAR_SKILL_SLOTS; ++i) {
        if (!((changed >> i) & 1))
            continue;
        const uint32_t payload[] = {agent, i, (bits >> i) & 1};
        Broadcast(CHAR_UI_SKILL_TOGGLED, payload);
    }
}

void SkillBarSetActive(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    const uint32_t slot = FindSlot(state, skill, copy);
    if (slot >= CHAR_SKILL_SLOTS) {
        LogMsg(LOG_ERROR, "Char: active skill %u copy %u is not on the bar of agent %u", skill, copy, agent);
        return;
    }
    // Naming the active skill again sends nothing.
    if (state->activeSlot == slot)
        return;
    const uint32_t old = state->activeSlot;
    state->activeSlot = slot;
    // The previous skill is announced as ended before the new one as active, so listeners never
    // see two active at once.
    if (old < CHAR_SKILL_SLOTS) {
        const uint32_t payload[] = {agent, state->hotKey[old].skill, state->hotKey[old].copy, 0};
        Broadcast(CHAR_UI_SKILL_ACTIVE, payload);
    }
    const uint32_t payload[] = {agent, skill, copy, 1};
    Broadcast(CHAR_UI_SKILL_ACTIVE, payload);
}

void SkillBarClearActive(uint32_t agent) {
    CharHotKeyState* state = Find(agent);
    if (!state || state->activeSlot >= CHAR_SKILL_SLOTS)
        return;
    const CharSkillSlot& s = state->hotKey[state->activeSlot];
    state->activeSlot = CHAR_SKILL_NO_ACTIVE;
    const uint32_t payload[] = {agent, s.skill, s.copy, 0};
    Broadcast(CHAR_UI_SKILL_ACTIVE, payload);
}

// Raises the real adrenaline now and leaves the shown value to a queued call. Empty slots,
// recharging slots and skills without an adrenaline cost gain nothing.
void SkillBarAdrenalineGain(uint32_t agent, uint32_t amount) {
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    bool changed = false;
    for (CharSkillSlot& s : state->hotKey) {
        if (Recharging(s) || !s.skill || s.skill >= SKILLS)
            continue;
        const uint32_t cost = AdrenalineCost(s.skill);
        if (!cost)
            continue;
        // The sum is made in 64 bits so that a huge amount cannot wrap, then capped at the cost:
        // 90 plus 25 against a cost of 100 stores 100.
        const uint64_t raised = (uint64_t)s.adrenaline + amount;
        const uint32_t value = raised < cost ? (uint32_t)raised : cost;
        changed |= value != s.adrenaline;
        s.adrenaline = value;
    }
    // With each slot already full or left out, nothing is queued or broadcast.
    if (!changed)
        return;
    struct {
        uint32_t agent;
        float amount;
    } payload{agent, (float)ADRENALINE_STRIKE};
    Broadcast(CHAR_UI_SKILL_ADRENALINE_GAIN, &payload);
    // Each agent added here is paired with one queued call, and each SkillBarAdrenalineShow takes
    // one agent off the front. Add both or neither, or the calls and the list fall out of step.
    Skills()->adrenalineUpdate.Add(agent);
    AvQueueCall(SkillBarAdrenalineShow);
}

void SkillBarAdrenalineShow() {
    CharSkills* skills = Skills();
    // A map change empties the list while the view still holds the call.
    if (!skills || !skills->adrenalineUpdate.Count())
        return;
    // The entry is removed before the bar is looked up, so an agent whose bar has gone since does
    // not block those behind it. The bar's present adrenaline is shown, so after two gains in a
    // row the first call may already show both.
    const uint32_t agent = skills->adrenalineUpdate[0];
    skills->adrenalineUpdate.DeleteOrdered(0);
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    for (CharSkillSlot& s : state->hotKey)
        s.shownAdrenaline = s.adrenaline;
    BroadcastAgent(CHAR_UI_SKILL_ADRENALINE, agent);
}

void SkillBarSkillUsed(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    // The used copy drops to 0 and each other skill loses one strike, stopping at 0: 80 becomes
    // 55, and 20 becomes 0. Real and shown values change together, without the queue that gains go
    // through.
    for (CharSkillSlot& s : state->hotKey) {
        if (!s.skill)
            continue;
        if (s.skill == skill && s.copy == copy)
            s.adrenaline = s.shownAdrenaline = 0;
        else
            s.adrenaline = s.shownAdrenaline = s.adrenaline <= ADRENALINE_STRIKE ? 0 : s.adrenaline - ADRENALINE_STRIKE;
    }
    BroadcastAgent(CHAR_UI_SKILL_ADRENALINE, agent);
}

void SkillBarAdrenalineReset(uint32_t agent) {
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    for (CharSkillSlot& s : state->hotKey)
        s.adrenaline = s.shownAdrenaline = 0;
    BroadcastAgent(CHAR_UI_SKILL_ADRENALINE, agent);
}

void SkillBarAdrenalineSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value) {
    if (!SkillOk("adrenaline", skill))
        return;
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    const uint32_t slot = FindSlot(state, skill, copy);
    if (slot >= CHAR_SKILL_SLOTS)
        return;
    // The value is stored as given, while a gain stops at the skill's cost.
    state->hotKey[slot].adrenaline = state->hotKey[slot].shownAdrenaline = value;
    BroadcastAgent(CHAR_UI_SKILL_ADRENALINE, agent);
}

void CharSkillSetPreload(CharSkillPreloadProc preload) {
    s_preload = preload;
}

// Hands the file of each of the skill's effects to the installed preloader. Skill 0, effect ids
// outside the table and effects without a file are passed over, so callers may pass an empty
// slot's skill.
void SkillPreloadEffects(uint32_t skill) {
    if (!skill || skill >= SKILLS)
        return;
    const uint32_t* row = ConstSkillGetData(skill);
    for (uint32_t i = 0; i < SKILL_EFFECTS; ++i) {
        const uint32_t effect = row[SKILL_WORD_EFFECTS + i];
        if (effect >= EFFECTS)
            continue;
        const uint32_t file = ConstEffectGet(effect)[1];
        if (!file)
            continue;
        char16_t name[3];
        FileIdToName(file, name);
        // Until CharSkillSetPreload installs a preloader, this does nothing.
        if (s_preload)
            s_preload(name);
    }
}

void SkillBarServerSetSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy) {
    if (!SlotOk("bar slot", slot) || !SkillOk("bar slot", skill, true) || !CopyOk("bar slot", skill, copy))
        return;
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    CharSkillSlot& s = state->hotKey[slot];
    // The slot starts afresh, with no adrenaline or recharge, even when the same skill is set
    // again. SkillBarServerSetAll, in contrast, carries these over.
    s = {};
    s.skill = skill;
    s.copy = copy;
    if (MissionCliGetMap() == 1)
        SkillPreloadEffects(skill);
    const uint32_t payload[] = {agent, slot, skill, copy};
    Broadcast(CHAR_UI_SKILL_SLOTS, payload);
}

void SkillBarServerSetAll(uint32_t agent, uint32_t count, const uint32_t* skills, const uint32_t* copies,
                          uint32_t create) {
    if (!AgentOk("skill bar", agent))
        return;
    if (count > CHAR_SKILL_SLOTS)
        count = CHAR_SKILL_SLOTS;
    // All entries are checked before the bar is created or changed, so a bad one drops the whole
    // message.
    for (uint32_t i = 0; i < count; ++i) {
        if (!SkillOk("skill bar", skills[i], true) || !CopyOk("skill bar", skills[i], copies[i]))
            return;
    }
    uint32_t position;
    CharHotKeyState* state = Find(agent, &position);
    CharSkillSlot old[CHAR_SKILL_SLOTS];
    bool existed = state != nullptr;
    if (!state) {
        // Find also returns null when there is no skill store, and then leaves the position unset;
        // Insert must not be reached in that case.
        if (!create || !Skills())
            return;
        state = Insert(agent, position);
    }
    // The loop below overwrites slots one by one, so the old bar is copied first to keep each old
    // slot readable.
    memcpy(old, state->hotKey, sizeof(old));
    state->activeSlot = CHAR_SKILL_NO_ACTIVE;
    state->toggledOff = 0;
    const bool loaded = MissionCliGetMap() == 1;
    for (uint32_t i = 0; i < CHAR_SKILL_SLOTS; ++i) {
        CharSkillSlot& s = state->hotKey[i];
        s = {};
        if (i >= count)
            continue;
        s.skill = skills[i];
        s.copy = copies[i];
        if (existed) {
            // A skill and copy that were on the old bar keep their adrenaline and recharge, even
            // in another slot: skill 7 recharging in slot 0 goes on recharging when the new bar
            // puts it in slot 3.
            const uint32_t from = [&] {
                for (uint32_t j = 0; j < CHAR_SKILL_SLOTS; ++j) {
                    if (old[j].skill == s.skill && old[j].copy == s.copy)
                        return j;
                }
                return CHAR_SKILL_SLOTS;
            }();
            if (from < CHAR_SKILL_SLOTS)
                s = old[from];
        }
        if (loaded)
            SkillPreloadEffects(s.skill);
    }
    BroadcastAgent(CHAR_UI_SKILL_SLOTS, agent);
}

void SkillBarRechargeStart(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds) {
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    const uint32_t slot = FindSlot(state, skill, copy);
    if (slot >= CHAR_SKILL_SLOTS)
        return;
    // Capped before the multiplication into milliseconds, so the total broadcast below agrees with
    // the end that is stored.
    if (seconds > RECHARGE_MAX_SECONDS)
        seconds = RECHARGE_MAX_SECONDS;
    CharSkillSlot& s = state->hotKey[slot];
    if (ZeroAdrenaline(s))
        BroadcastAgent(CHAR_UI_SKILL_ADRENALINE, CharCliAgentGetControlled());
    // 0 seconds stores no end, which leaves the slot ready; the broadcast still goes out, with 0
    // for both times.
    s.rechargeEnd = seconds ? RechargeEnd((uint64_t)seconds * 1000) : 0;
    BroadcastRecharge(agent, skill, copy, (float)seconds, (float)seconds);
}

// Drops the end without a broadcast; from then on SkillBarGetRechargeLeft answers 0. This also
// lifts a disabled mark.
void SkillBarRechargeEnd(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    const uint32_t slot = FindSlot(state, skill, copy);
    if (slot < CHAR_SKILL_SLOTS)
        state->hotKey[slot].rechargeEnd = 0;
}

// The disabled mark never runs out by itself. It lasts until a recharge call sets or clears the
// end, or the slot is overwritten.
void SkillBarRechargeDisable(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    const uint32_t slot = FindSlot(state, skill, copy);
    if (slot >= CHAR_SKILL_SLOTS)
        return;
    CharSkillSlot& s = state->hotKey[slot];
    if (ZeroAdrenaline(s))
        BroadcastAgent(CHAR_UI_SKILL_ADRENALINE, agent);
    s.rechargeEnd = CHAR_SKILL_RECHARGE_DISABLED;
    // Listeners get infinity for both times, as there is no end to count down to.
    const float forever = std::numeric_limits<float>::infinity();
    BroadcastRecharge(agent, skill, copy, forever, forever);
}

// Only the remaining time is stored; the total is passed on to listeners and not kept. Unlike
// SkillBarRechargeStart, this leaves the adrenaline alone.
void SkillBarRechargeSet(uint32_t agent, uint32_t skill, uint32_t copy, float total, float seconds) {
    CharHotKeyState* state = Find(agent);
    if (!state)
        return;
    const uint32_t slot = FindSlot(state, skill, copy);
    if (slot >= CHAR_SKILL_SLOTS)
        return;
    total = SecondsOk(total);
    seconds = SecondsOk(seconds);
    CharSkillSlot& s = state->hotKey[slot];
    // Rounded to whole milliseconds: 2.5 seconds become 2500.
    s.rechargeEnd = seconds == 0 ? 0 : RechargeEnd((uint64_t)std::llround((double)seconds * 1000.0));
    BroadcastRecharge(agent, skill, copy, total, seconds);
}

void SkillBarRemove(uint32_t agent) {
    uint32_t position;
    CharHotKeyState* state = Find(agent, &position);
    if (!state)
        return;
    // Taken off the list before it is freed, so the list never holds a dead pointer. An entry
    // still waiting in adrenalineUpdate is harmless: SkillBarAdrenalineShow drops it when it finds
    // no bar.
    Skills()->states.DeleteOrdered(position);
    Free(state);
}

// Puts the target skill in place of one copy of the source on the controlled agent's bar. Without
// such a bar the effects are still preloaded and the broadcast still goes out.
void SkillBarReplaceSkill(uint32_t target, uint32_t source, uint32_t copy) {
    const uint32_t agent = CharCliAgentGetControlled();
    CharHotKeyState* state = agent ? Find(agent) : nullptr;
    if (state) {
        for (CharSkillSlot& s : state->hotKey) {
            if (s.skill != source)
                continue;
            if (s.copy == copy) {
                s = {};
                s.skill = target;
            } else if (s.copy > copy) {
                // Higher copies move down to close the gap: when copy 1 of 0, 1 and 2 is replaced,
                // copy 2 becomes copy 1 and copy 0 stays.
                --s.copy;
            }
        }
    }
    SkillPreloadEffects(target);
    BroadcastAgent(CHAR_UI_SKILL_SLOTS, agent);
}
