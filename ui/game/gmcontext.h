// The game interface's memory for one logged-in identity: hero commander
// slots, the deck builder's choices, the world map's zoom and the party
// battle guide's and party search's remembered choices. It outlives windows
// and maps; a login for another identity resets it.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr uint32_t GM_DECK_BUILDER_AGENTS = 8;
constexpr uint32_t GM_HERO_COMMANDER_SLOTS = 7;
constexpr uint32_t GM_BATTLE_GUIDE_KIND_DEFAULT = 11;
constexpr uint32_t GM_PARTY_SEARCH_LISTS = 3;

struct GmHeroCommander {
    int32_t rosterIndex;  // -1 unknown
    uint32_t slotIndex;   // < GM_HERO_COMMANDER_SLOTS
    uint32_t heroId;
};

struct GmContext {
    uint32_t deckBuilderSelection[GM_DECK_BUILDER_AGENTS];
    TArray<GmHeroCommander> heroCommanders;  // sorted by heroId
    uint32_t heroCommanderSlot[GM_HERO_COMMANDER_SLOTS];
    float worldMapZoom;
    uint32_t battleGuideKind;
    TArray<char16_t> battleGuideTextA;
    TArray<char16_t> battleGuideTextB;
    uint32_t partySearchTab;
};

// The windows' own contexts that follow this one, in the order they are
// made, reset and destroyed. A window registers its operations when it
// lands; a slot without them is skipped.
enum GmSubContext : uint32_t {
    GM_SUB_AUTO_TOURNAMENT,
    GM_SUB_GUILD,
    GM_SUB_HELP_GUIDE,
    GM_SUB_OBSERVER,
    GM_SUB_PERSON_NOTICES,
    GM_SUB_CONTEXTS,
};
struct GmSubContextOps {
    void (*create)();
    void (*reset)();
    void (*destroy)();
};
void GmContextSetSubContext(uint32_t which, const GmSubContextOps* ops);
// Clears every skill list context on a reset.
void GmContextSetSkillListClear(void (*clear)());

void GmContextCreate();
void GmContextDestroy();
void GmContextReset();
GmContext* GmContextGet();
// The hero commander record of a hero, or null.
GmHeroCommander* GmContextFindHeroCommander(uint32_t heroId);

// A completed login: the context is reset when the identity differs from
// the previous login's, and kept when it is the same, so slot assignments
// and the world map's zoom last across maps and reconnections.
void GmContextOnLogin(const char16_t* identity);
