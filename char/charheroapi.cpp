// The hero commands and queries of the character client.
#include "char/charheroapi.h"

#include "base/rtl/rtlassert.h"
#include "char/charreq.h"
#include "composite/composite.h"
#include "const/constgame.h"
#include "mission/cli/mscliapi.h"

namespace {

bool OnGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

void AssertHero(uint32_t hero) {
    ASSERTMSG(hero <= HEROES, "hero <= HEROES");
    ASSERTMSG(hero != HERO_UNUSED, "hero != HERO_UNUSED");
}

CharHeroPool* Pool() {
    CharCliContext* context = CharCliContextGet();
    return context ? context->heroPool : nullptr;
}

}  // namespace

// Only sends the request. The active row keeps its old mode until HeroSetAiMode changes it.
void CharCliHeroSetAiMode(uint32_t agent, uint32_t mode) {
    ASSERTMSG(mode < CHAR_AI_MODES, "mode < CHAR_AI_MODES");
    CharReqHeroSetAiMode(agent, mode);
}

void CharCliHeroLockTarget(uint32_t agent, uint32_t target) {
    CharReqHeroLockTarget(agent, target);
}

void CharCliHeroUnlockTarget(uint32_t agent) {
    CharReqHeroUnlockTarget(agent);
}

// Outside a game map the call does nothing and reports nothing. Only x, y and the plane are sent;
// the local flag point is not touched here.
void CharCliFlagHero(uint32_t agent, const CharCliPosition& position) {
    if (OnGameMap())
        CharReqHeroFlag(agent, {position.x, position.y}, position.plane);
}

void CharCliFlagAllHeroes(const CharCliPosition& position) {
    if (OnGameMap())
        CharReqHeroFlagAll({position.x, position.y}, position.plane);
}

void CharCliSetAiMode(uint32_t mode) {
    CharReqSetAiMode(mode);
}

// Returns 0 once the request is sent. A nonzero map value means nothing was sent, and that value
// is handed back as the reason.
uint32_t CharCliPartyAddHero(uint32_t hero) {
    ASSERTMSG(hero < HEROES, "hero < HEROES");
    ASSERTMSG(hero != HERO_UNUSED, "hero != HERO_UNUSED");
    if (const uint32_t map = MissionCliGetMap())
        return map;
    CharReqPartyAddHero(hero);
    return 0;
}

uint32_t CharCliPartyKickHero(uint32_t hero) {
    AssertHero(hero);
    if (const uint32_t map = MissionCliGetMap())
        return map;
    CharReqPartyKickHero(hero);
    return 0;
}

// The local row is disabled and its looks cleared at once; the requests to the server follow, with
// the kick, made only in an outpost, ahead of the clearing.
void CharCliMercenaryClear(uint32_t hero) {
    AssertHero(hero);
    HeroDisable(hero);
    HeroSetMercenary(hero, 0);
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
        CharReqPartyKickHero(hero);
    CharReqMercenarySet(hero, 0);
}

void CharCliMercenarySet(uint32_t hero, uint32_t variant) {
    AssertHero(hero);
    uint32_t summary[COMPOSITE_SUMMARY_WORDS];
    CompositeGetSummary(nullptr, summary);
    // Without a composite the summary is empty, and a source of 0 would
    // clear the looks the hero is meant to take: the value the server is
    // told stands in for it.
    HeroSetMercenary(hero, summary[0] ? summary[0] : variant + 1);
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
        CharReqPartyKickHero(hero);
    // The source is sent one higher because 0 means clear: variant 0 goes out as 1.
    CharReqMercenarySet(hero, variant + 1);
}

const CharHeroActive* CharCliHeroEnum(uint32_t* index) {
    return HeroActiveEnum(index);
}

const CharHeroData* CharCliHeroDataEnum(uint32_t* index) {
    return HeroDataEnum(index);
}

// Counts only the heroes tied to an agent; CharCliHeroDataGetCount also includes those that are
// not active.
uint32_t CharCliHeroGetCount() {
    CharHeroPool* pool = Pool();
    return pool ? pool->active.Count() : 0;
}

uint32_t CharCliHeroDataGetCount() {
    CharHeroPool* pool = Pool();
    return pool ? pool->data.Count() : 0;
}

// The row belongs to the pool, so the pointer must not be held across a change to it.
const CharHeroData* CharCliHeroGetData(uint32_t hero) {
    return HeroDataFind(hero);
}

const CharHeroActive* CharCliHeroGetByAgent(uint32_t agent) {
    return HeroActiveFind(agent);
}

uint32_t CharCliHeroIsDisabled(uint32_t hero) {
    return HeroIsDisabled(hero);
}
