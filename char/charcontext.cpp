/*
 * Makes, finds, empties and destroys the character client's state, which lives in a property slot.
 * Registration hands the property layer a creator and a destroyer, and other code then reaches the
 * state through CharCliContextGet. The reset works in place: the context, its hero pool and its
 * skills object stay allocated while their per-map contents go. The row functions grow their
 * arrays on demand, so a row reference should not be kept across a later growth or a reset.
 */
#include "char/charcontext.h"

#include <limits>
#include <new>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "char/charbase.h"
#include "char/charhero.h"
#include "char/charevent.h"
#include "char/charskill.h"
#include "char/charquest.h"
#include "char/charmap.h"

namespace {

// Infinity differs from every finite coordinate by more than any threshold, so an unset position
// can't be mistaken for a near one.
constexpr float NONE = std::numeric_limits<float>::infinity();

void* CharCliContextCreate() {
    void* block = MEMALLOC(sizeof(CharCliContext), MEM_FLAG_ZERO);
    // Built in place on memory from MEMALLOC, which is why the destroyer calls the destructor by
    // hand and then MemFree instead of using delete.
    auto* context = new (block) CharCliContext();
    context->heroFlagPoint = {NONE, NONE, 0, 0};
    context->lastReportedPos = {NONE, NONE, 0, 0};
    context->heroPool = new (MEMALLOC(sizeof(CharHeroPool), 0)) CharHeroPool();
    context->skills = CharSkillsCreate();
    CharBaseInstallFactory();
    return context;
}

void AcctNameDataFree(CharCliContext* context) {
    // Both the reset and the destroyer come here. Clearing the pointer at the end makes a second
    // call return at once instead of freeing twice.
    if (!context->acctNameData)
        return;
    context->acctNameData->~CharCliAcctNameData();
    MemFree(context->acctNameData);
    context->acctNameData = nullptr;
}

void CharCliContextDestroy(void* value) {
    auto* context = static_cast<CharCliContext*>(value);
    if (!context)
        return;
    // What the context owns through plain pointers goes first, while those pointers can still be
    // read; the context's own destructor and memory come last.
    AcctNameDataFree(context);
    if (context->heroPool) {
        context->heroPool->~CharHeroPool();
        MemFree(context->heroPool);
    }
    CharSkillsDestroy(context->skills);
    context->~CharCliContext();
    MemFree(context);
}

}  // namespace

void CharCliTextSet(CharCliText* text, const char16_t* value) {
    if (!value) {
        text->Destroy();
        return;
    }
    // The terminator is counted, so "abc" is stored as 4 units and an empty string as 1, which
    // keeps it distinct from none.
    text->Assign(value, StrLen(value) + 1);
}

void CharContextRegister() {
    PropRegister(PROP_SLOT_CHAR, CharCliContextCreate);
    PropRegisterDestroy(PROP_SLOT_CHAR, CharCliContextDestroy);
}

CharCliContext* CharCliContextGet() {
    return static_cast<CharCliContext*>(PropGet(PROP_SLOT_CHAR));
}

void CharCliContextReset() {
    LogMsg(LOG_NOTE, "Character client: reset");
    CharCliContext* context = CharCliContextGet();
    if (!context)
        return;
    AcctNameDataFree(context);
    context->allyArray.Destroy();
    context->heroFlagPoint = {NONE, NONE, 0, 0};

    context->clientFlags = 0;
    for (uint32_t& word : context->damageParams)
        word = 0;
    context->hireableList.Destroy();
    HeroPoolReset(context->heroPool);
    context->effectRows.Destroy();
    context->morale.Reset();
    context->eventKind10Value = 0;
    context->observer.Reset();

    // Back to infinity, so the first CharCliReportPosition on the next map is sent even if the
    // coordinates happen to match.
    context->lastReportedPos = {NONE, NONE, 0, 0};
    context->pendingStat = 0;
    context->controlledPlayerId = 0;
    // Its agent goes only when the next server says so; until then it must not
    // face or report as the player's.
    if (context->playerControlledChar)
        context->playerControlledChar->ReleaseControl();
    // Cleared only after ReleaseControl has been called through it. From here on, player commands
    // that need a controlled character do nothing until one is set again.
    context->playerControlledChar = nullptr;
    context->partyFormationValue = 0;
    context->contextValueB = 0;
    context->localNameOverride.Destroy();
    context->eventKind64Agent = 0;
    context->playerTeamToken = 0;
    context->pets.Reset();

    for (CharCliStat& stat : context->stat)
        stat = {0, 0};
    // The value of message 236 outlives the map.
    for (uint32_t i = 0; i < 3; ++i)
        context->factionValue[i] = 0;
    context->accountFlags = 0;
    // Title tiers outlive the map.
    context->titleArray.Destroy();
    CharCliChatReset(context);
    context->accumIntList[0].Destroy();
    context->accumIntList[1].Destroy();
    // The score history itself outlives the map.
    context->pendingWordList.Destroy();

    context->agentInfoArray.Destroy();
    context->markerArray.Destroy();
    // Quests and the explored map's pending stream.
    CharCliQuestsReset(context);
    CharCliMapReset(context);
    context->requestedFileIds.Destroy();
    context->npcDefArray.Destroy();
    context->playerArray.Destroy();
    context->effectValue[0] = context->effectValue[1] = 0;
    // Agent events, pools and effects.
    CharCliAgentEventsReset(context);

    context->attribs.Reset();
    context->professions.Reset();
    context->buffs.Reset();
    if (context->skills)
        context->skills->Reset();
}

CharCliPlayer& CharCliPlayerRow(CharCliContext* context, uint32_t player) {
    // The largest id accepted is 0xFFFF, which bounds how far a single id can grow the array. With
    // 3 rows present, id 5 sets the count to 6; a lower id never shrinks it.
    ASSERT(player < CHAR_MAX_ID);
    if (player >= context->playerArray.Count())
        context->playerArray.SetCount(player + 1);
    return context->playerArray[player];
}

CharCliNpcDef& CharCliNpcDefRow(CharCliContext* context, uint32_t npc) {
    ASSERT(npc < CHAR_MAX_ID);
    if (npc >= context->npcDefArray.Count())
        context->npcDefArray.SetCount(npc + 1);
    return context->npcDefArray[npc];
}

CharCliAgentInfo& CharCliAgentInfoRow(CharCliContext* context, uint32_t agent) {
    ASSERT(agent < CHAR_MAX_ID);
    if (agent >= context->agentInfoArray.Count())
        context->agentInfoArray.SetCount(agent + 1);
    return context->agentInfoArray[agent];
}

CharCliAlly* CharCliAllyFind(CharCliContext* context, uint32_t agent) {
    // Binary search for the first row whose agent is not below the wanted one; it relies on
    // allyArray being sorted by agent. With agents 3, 7 and 9, a search for 8 moves lo to 2 and
    // ends there.
    uint32_t lo = 0, hi = context->allyArray.Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (context->allyArray[mid].agent < agent)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The search ends at a position, not at a match: for 8 it stands on agent 9, so the result is
    // none. The bound check covers an empty array and an agent above every row.
    if (lo < context->allyArray.Count() && context->allyArray[lo].agent == agent)
        return &context->allyArray[lo];
    return nullptr;
}
