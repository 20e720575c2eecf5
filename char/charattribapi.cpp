/*
 * Passes each window call straight on to the attribute, profession and buff functions and keeps no
 * state of its own. Entries and rows come back as const pointers, so a window can read them but
 * changes attributes through the increase, decrease and load calls.
 */
#include "char/charattribapi.h"

#include "base/rtl/rtlassert.h"
#include "char/charreq.h"

uint32_t CharCliGetPrimaryProfession(uint32_t agent) {
    return ProfessionGetPrimary(agent);
}

uint32_t CharCliGetSecondaryProfession(uint32_t agent) {
    return ProfessionGetSecondary(agent);
}

uint32_t CharCliGetProfessionsUnlocked(uint32_t agent) {
    return ProfessionGetUnlocked(agent);
}

// The one call here that goes to the request functions; this wrapper leaves the profession row
// untouched.
void CharCliSetSecondaryProfession(uint32_t agent, uint32_t profession) {
    CharReqSetSecondaryProfession(agent, profession);
}

const CharAttribEntry* CharCliAttribEnum(uint32_t agent, uint32_t* iterator) {
    return AttribEnum(agent, iterator);
}

const CharAttribEntry* CharCliGetAttrib(uint32_t agent, uint32_t attrib) {
    // Ids run from 0 to CHAR_ATTRIBS - 1, so CHAR_ATTRIBS itself already fails here, before
    // AttribGetEntry sees it.
    ASSERTMSG(attrib < CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
    return AttribGetEntry(agent, attrib);
}

int32_t CharCliGetAttribPoints(uint32_t agent) {
    return AttribGetPoints(agent);
}

int32_t CharCliGetAttribPointsMax(uint32_t agent) {
    return AttribGetPointsMax(agent);
}

void CharCliAttribDecrease(uint32_t agent, uint32_t attrib) {
    AttribDecrease(agent, attrib);
}

void CharCliAttribIncrease(uint32_t agent, uint32_t attrib) {
    AttribIncrease(agent, attrib);
}

void CharCliAttribLoad(uint32_t agent, uint32_t count, const uint32_t* attribs, const uint32_t* ranks) {
    AttribLoad(agent, count, attribs, ranks);
}

const BuffSource* CharCliBuffSourceEnum(uint32_t agent, uint32_t* iterator) {
    return BuffSourceEnum(agent, iterator);
}

const BuffTarget* CharCliBuffTargetEnum(uint32_t agent, uint32_t* iterator) {
    return BuffTargetEnum(agent, iterator);
}
