// The character client's hero API for the party, hero commander and
// mercenary windows: commands that check the map and send a request, and
// queries over the hero pool. Hero ids and AI modes are the caller's own
// values: out of range is fatal.
#pragma once

#include <cstdint>

#include "char/charcontext.h"
#include "char/charhero.h"

// Requests.
void CharCliHeroSetAiMode(uint32_t agent, uint32_t mode);
void CharCliHeroLockTarget(uint32_t agent, uint32_t target);
void CharCliHeroUnlockTarget(uint32_t agent);
// Only while a game map is loaded; nothing otherwise.
void CharCliFlagHero(uint32_t agent, const CharCliPosition& position);
void CharCliFlagAllHeroes(const CharCliPosition& position);
void CharCliSetAiMode(uint32_t mode);
// 0 when sent; otherwise the map kind (not an outpost), and nothing is sent.
uint32_t CharCliPartyAddHero(uint32_t hero);
uint32_t CharCliPartyKickHero(uint32_t hero);
// Clearing disables the hero and clears its looks; setting takes the local
// player's looks. On outposts both also kick the hero from the party.
void CharCliMercenaryClear(uint32_t hero);
void CharCliMercenarySet(uint32_t hero, uint32_t variant);

// Queries; iterators start at 0.
const CharHeroActive* CharCliHeroEnum(uint32_t* index);
const CharHeroData* CharCliHeroDataEnum(uint32_t* index);
uint32_t CharCliHeroGetCount();
uint32_t CharCliHeroDataGetCount();
const CharHeroData* CharCliHeroGetData(uint32_t hero);
const CharHeroActive* CharCliHeroGetByAgent(uint32_t agent);
uint32_t CharCliHeroIsDisabled(uint32_t hero);
