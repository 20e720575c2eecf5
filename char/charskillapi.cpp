/*
 * Forwards skill-bar and inventory calls to the skill store and decides here whether a skill may
 * be used. The slot queries assert their arguments first, while the edits hand theirs on and leave
 * any refusal to the store. The checked use tests the cheapest facts first and returns at the
 * first refusal, before the path is stopped, a copy is marked pending or a request is sent. No
 * state is kept here: it lives in the store and the character context.
 */
#include "char/charskillapi.h"

#include "base/rtl/rtlassert.h"
#include "char/charbase.h"
#include "char/charcontext.h"
#include "char/charquery.h"
#include "char/charreq.h"
#include "char/charskill.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/frame/frapi.h"
#include "mission/cli/mscliapi.h"

namespace {

// Values of a skill row's type word: the first two are refused by the checked use, the third goes
// out through a request of its own.
constexpr uint32_t TYPE_NOT_FROM_BAR_A = 0;
constexpr uint32_t TYPE_NOT_FROM_BAR_B = 17;
constexpr uint32_t TYPE_OWN_REQUEST = 14;

// Agent 0 passes only when a context exists and has the synthetic flag; any other agent passes
// without a context.
void AssertQuery(uint32_t agent, uint32_t slot) {
    ASSERTMSG(slot < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
    const CharCliContext* context = CharCliContextGet();
    ASSERTMSG(agent || (context && (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)),
              "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
}

}  // namespace

uint32_t CharCliSkillbarGetSkill(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy) {
    AssertQuery(agent, slot);
    return SkillBarGetSlot(agent, slot, skill, copy);
}

// This is the shown adrenaline, which can trail the slot's own count until SkillBarAdrenalineShow
// runs.
uint32_t CharCliSkillbarGetAdrenaline(uint32_t agent, uint32_t slot) {
    AssertQuery(agent, slot);
    return SkillBarGetShownAdrenaline(agent, slot);
}

uint32_t CharCliSkillbarIsToggledOff(uint32_t agent, uint32_t slot) {
    AssertQuery(agent, slot);
    return SkillBarIsToggledOff(agent, slot);
}

uint32_t CharCliSkillbarIsPending(uint32_t agent, uint32_t slot) {
    AssertQuery(agent, slot);
    return SkillBarIsPending(agent, slot);
}

uint32_t CharCliSkillbarIsActive(uint32_t agent, uint32_t slot) {
    AssertQuery(agent, slot);
    return SkillBarIsActive(agent, slot);
}

uint32_t CharCliSkillbarGetRecharge(uint32_t agent, uint32_t slot) {
    AssertQuery(agent, slot);
    return SkillBarGetRechargeLeft(agent, slot);
}

uint32_t CharCliSkillInvEnum(uint32_t* iterator, uint32_t* skill, uint32_t* copies) {
    return SkillInvEnum(iterator, skill, copies);
}

uint32_t CharCliGetSkillCopies(uint32_t skill) {
    return SkillInvGetCopies(skill);
}

// Steps before it looks, so starting from index 0 tests skill 1 first and passing the last result
// back continues after it. At the end both outputs hold SKILLS; a call that starts there returns 0
// and writes nothing.
uint32_t CharCliSkillFindNext(uint32_t campaign, uint32_t profession, uint32_t* index, uint32_t* skill) {
    while (*index < SKILLS) {
        ++*index;
        *skill = *index;
        if (*index >= SKILLS)
            break;
        const uint32_t* row = ConstSkillGetData(*index);
        if (ConstSkillIsPlayerSkill(row) && (row[SKILL_WORD_CAMPAIGN] & 0xff) == campaign &&
            ConstSkillGetProfession(row) == profession)
            return 1;
    }
    return 0;
}

uint32_t CharCliSkillbarSetSkill(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy) {
    return SkillBarSetSlot(agent, slot, skill, copy);
}

uint32_t CharCliSkillbarLoadAll(uint32_t agent, uint32_t count, const uint32_t* skills) {
    return SkillBarLoad(agent, count, skills);
}

void CharCliSkillbarSwap(uint32_t agent, uint32_t first, uint32_t second) {
    SkillBarSwap(agent, first, second);
}

void CharCliSkillbarUseSkillOnTarget(uint32_t agent, uint32_t slot, uint32_t target) {
    SkillBarUseOnTarget(agent, slot, target);
}

void CharCliSkillbarToggleSkill(uint32_t agent, uint32_t slot) {
    SkillBarToggle(agent, slot);
}

// Checks only the slot number and marks nothing pending here, unlike the checked use below.
void CharCliSkillbarUseSkill(uint32_t agent, uint32_t slot) {
    ASSERTMSG(slot < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
    CharReqSkillbarUse(agent, slot);
}

uint32_t CharCliSkillbarUseSkillChecked(uint32_t agent, uint32_t slot, uint32_t target, uint32_t value) {
    ASSERTMSG(slot < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
    const uint32_t map = MissionCliGetMap();
    if (map != MISSION_MAP_GAME)
        return map == MISSION_MAP_OUTPOST ? CHAR_SKILL_USE_OUTPOST : map;
    CharCliContext* context = CharCliContextGet();
    CharBase* character = context ? context->playerControlledChar : nullptr;
    if (!character)
        return CHAR_SKILL_USE_NO_CHARACTER;
    if (character->IsDead()) {
        // All status bits set would complement to 0, the answer of a sent
        // request.
        const uint32_t reason = ~character->m_status >> 4;
        return reason ? reason : 1;
    }
    uint32_t skill, copy;
    // An agent without a bar answers 0 and an empty slot answers 1; both leave this function as 1,
    // so neither reads as a request sent.
    const uint32_t found = SkillBarGetSlot(agent, slot, &skill, &copy);
    if (!skill)
        return found ? found : CHAR_SKILL_USE_EMPTY;
    // The store keeps only ids inside the table.
    if (const uint32_t left = SkillBarGetRechargeLeft(agent, slot))
        return left;
    const uint32_t* row = ConstSkillGetData(skill);
    const uint32_t mapId = MissionCliGetMapId();
    // Stays 1 on maps that skip the access check, so a type refused further down still returns
    // non-zero.
    uint32_t reason = 1;
    if (!ConstMapIsSkillVariantMapB(mapId) && !ConstMapIsSkillVariantMapA(mapId)) {
        // Campaign 2 gives bit 4: an access mask of 3 lacks it and 4 is returned, while a mask of
        // 7 passes. The remainder keeps the shift below 32.
        reason = 1u << (row[SKILL_WORD_CAMPAIGN] % 32);
        const uint32_t mask = CharCliLocalPlayerFlag11() ? MissionCliGetAccessMaskB() : MissionCliGetUnlockedChapters();
        if (!(mask & reason))
            return reason;
    }
    const uint32_t type = row[SKILL_WORD_TYPE];
    if (type == TYPE_NOT_FROM_BAR_A || type == TYPE_NOT_FROM_BAR_B)
        return reason;
    if (!ConstSkillTypeKeepsMoving(type) && !(row[SKILL_WORD_FLAGS] & SKILL_FLAG_KEEPS_MOVING))
        character->StopPath();
    // The copy is marked as awaiting the server before its request goes out.
    SkillBarPendingAdd(agent, skill, copy);
    if (type == TYPE_OWN_REQUEST)
        CharReqSkillUseType14(skill, copy, target, value);
    else
        CharReqSkillUse(skill, copy, target, value);
    return 0;
}

// SkillInvReplace has already sent the added and removed broadcasts and updated the bar, so this
// one comes last, and only after a replacement that was done.
void CharCliSkillReplace(uint32_t target, uint32_t source, int32_t copy) {
    if (SkillInvReplace(target, source, copy))
        FrameBroadcastMsg(CHAR_UI_SKILL_REPLACED, target, 0);
}
