/*
 * Stores the party formation value and the sorted henchman list in the character context and
 * broadcasts each accepted change to the UI, which can walk the list with an index it keeps
 * itself.
 */
#include "char/charhireable.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "char/charcontext.h"
#include "engine/frame/frapi.h"

void CharCliSetPartyFormation(uint32_t value) {
    CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    context->partyFormationValue = value;
    uint32_t payload[1] = {value};
    FrameBroadcastMsg(CHAR_UI_PARTY_FORMATION, (uintptr_t)payload, 0);
}

void CharCliHenchmanAdd(uint32_t agent) {
    CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    if (agent >= CHAR_MAX_ID) {
        LogMsg(LOG_ERROR, "Char: henchman agent %u out of range, dropped", agent);
        return;
    }
    uint32_t index = 0;
    if (context->hireableList.FindSorted(agent, &index))
        return;
    // Opens a gap at the insertion point FindSorted gave. Adding 5 to {3, 7, 9} gives index 1: the
    // list grows to four, two entries move from 1 to 2, and 5 goes into slot 1.
    context->hireableList.Add(0);
    context->hireableList.Move(index + 1, index, context->hireableList.Count() - index - 1);
    context->hireableList[index] = agent;
    uint32_t payload[1] = {agent};
    FrameBroadcastMsg(CHAR_UI_HIREABLE_ADDED, (uintptr_t)payload, 0);
}

uint32_t CharCliHenchmanEnum(uint32_t* index) {
    ASSERT(index);
    const CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    if (*index >= context->hireableList.Count())
        return 0;
    return context->hireableList[(*index)++];
}
