// The deck builder "DeckBuilder": the floating dialog in which the player
// chooses the skills of his own bar or of a hero's, sets the secondary
// profession and sees the attribute points. Its skills panel describes the
// eight skills on the bar or offers the bar for editing beside a skill list
// from which skills are dragged onto it (in an outpost only).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/frame/frapi.h"

constexpr uint32_t GM_DECK_PROFESSIONS = 11;  // 0 none, 1..10
constexpr uint32_t GM_DECK_PROFESSIONS_ALL = 0x7FF;

// Children of the dialog.
enum : int32_t {
    GM_DECK_CHILD_ATTRIB = 0,
    GM_DECK_CHILD_PROFESSION = 1,
    GM_DECK_CHILD_LABEL = 3,
    GM_DECK_CHILD_HERO_SELECT = 4,
    GM_DECK_CHILD_SKILLS = 5,
};
// Children of the skills panel.
enum : int32_t {
    GM_DECK_SKILLS_CHILD_MODE = 0,
    GM_DECK_SKILLS_CHILD_DESC = 1,
    GM_DECK_SKILLS_CHILD_BAR = 2,
    GM_DECK_SKILLS_CHILD_LIST = 3,
    GM_DECK_SKILLS_CHILD_EMPTY_HINT = 4,
    GM_DECK_SKILLS_CHILD_OUTPOST_NOTE = 5,
};
// Children of the attribute panel: the list's host, the header.
constexpr int32_t GM_DECK_ATTRIB_CHILD_LIST = 0;
constexpr int32_t GM_DECK_ATTRIB_CHILD_HEADER = 1;
// The description panel: images 0..7, texts 8..15.
constexpr int32_t GM_DECK_DESC_CHILD_TEXT_FIRST = 8;

// The panels' message: the agent they show.
constexpr uint32_t GM_DECK_MSG_SET_AGENT = 70;

// UI messages the dialog and its panels follow.
constexpr uint32_t GM_DECK_UI_ATTRIB_POINTS = 0x1000002e;   // {agent}
constexpr uint32_t GM_DECK_UI_ATTRIB_POINTS_2 = 0x1000002f;  // {agent}
constexpr uint32_t GM_DECK_UI_ATTRIBUTE = 0x10000030;       // {agent, ...}
constexpr uint32_t GM_DECK_UI_PROFESSION_BITS = 0x1000004d;  // {agent}
constexpr uint32_t GM_DECK_UI_PROFESSION = 0x1000004e;      // {agent}
constexpr uint32_t GM_DECK_UI_SKILL_LEARNED = 0x10000051;   // {skill}
constexpr uint32_t GM_DECK_UI_BAR = 0x1000005e;             // {agent}
constexpr uint32_t GM_DECK_UI_SKILLS = 0x1000005f;          // {agent}
constexpr uint32_t GM_DECK_UI_SKILL_LOST = 0x10000060;      // {skill}
constexpr uint32_t GM_DECK_UI_SEALED_SEED = 0x10000061;     // {seed}
constexpr uint32_t GM_DECK_UI_LANGUAGE = 0x10000065;
constexpr uint32_t GM_DECK_UI_SKILL_UNLOCKED = 0x100000c1;  // {skill}
constexpr uint32_t GM_DECK_UI_UNLOCKS = 0x100000c2;
constexpr uint32_t GM_DECK_UI_PREF_FLAG = 0x1000013f;       // {flag, value}
constexpr uint32_t GM_DECK_UI_SEALED_VIEW = 0x1000018f;     // uint32_t[8]

// Preferences.
constexpr uint32_t GM_DECK_PREF_SHOW_ATTRIBS = 11;
constexpr uint32_t GM_DECK_PREF_EDIT_MODE = 12;
constexpr uint32_t GM_DECK_PREF_ATTRIB_HINT = 49;
constexpr uint32_t GM_DECK_PREF_DESC_REFRESH = 50;
constexpr uint32_t GM_DECK_PREF_SEALED_SEED = 34;
constexpr uint32_t GM_DECK_PREF_SEALED_SIZE = 35;
constexpr uint32_t GM_DECK_PREF_SEALED_CAMPAIGN_FIRST = 73;
constexpr uint32_t GM_DECK_SEALED_CAMPAIGNS = 5;
constexpr uint32_t GM_DECK_SEALED_SIZE_DEFAULT = 20;
// Show-all lists every profession's skills only while the deck is smaller.
constexpr uint32_t GM_DECK_SEALED_SHOW_ALL_LIMIT = 1001;
// A deck no larger than this is drawn; a larger size is logged and taken
// as this.
constexpr uint32_t GM_DECK_SEALED_SIZE_MAX = 4096;

// The most copies of one skill a player owns.
constexpr uint32_t GM_DECK_SKILL_COPIES_MAX = 255;

// Texts.
constexpr uint32_t GM_DECK_TEXT_EMPTY = 3;
constexpr uint32_t GM_DECK_TEXT_HERO_SUFFIX_OFF = 11;
constexpr uint32_t GM_DECK_TEXT_HERO_SUFFIX_ON = 10;
constexpr uint32_t GM_DECK_TEXT_TITLE = 35886;
constexpr uint32_t GM_DECK_TEXT_TITLE_CATEGORY5 = 78942;
constexpr uint32_t GM_DECK_TEXT_TITLE_AGENT = 51772;
constexpr uint32_t GM_DECK_TEXT_PROFESSION_PAIR = 44162;
constexpr uint32_t GM_DECK_TEXT_LABEL = 44161;
constexpr uint32_t GM_DECK_TEXT_LIST_CAPTION = 44160;
constexpr uint32_t GM_DECK_TEXT_EMPTY_HINT = 43670;
constexpr uint32_t GM_DECK_TEXT_OUTPOST_NOTE = 43669;
constexpr uint32_t GM_DECK_TEXT_OUTPOST_NOTE_CATEGORY5 = 78941;
constexpr uint32_t GM_DECK_TEXT_ATTRIB_POINTS = 57737;
constexpr uint32_t GM_DECK_TEXT_DESC = 58889;
constexpr uint32_t GM_DECK_TEXT_DESC_EMPTY = 58888;
constexpr uint32_t GM_DECK_TEXT_DESC_EMPTY_CATEGORY5 = 78940;
constexpr uint32_t GM_DECK_TEXT_SEALED = 82871;
constexpr uint32_t GM_DECK_CHAT_CHANNEL = 10;

// A skill's row as the builder reads it.
struct GmDeckSkillRow {
    uint32_t profession;
    uint32_t flags;
    uint32_t linked;  // 3433: none
    uint32_t nameText;
    bool title;
};
constexpr uint32_t GM_DECK_SKILL_NONE = 3433;
constexpr uint32_t GM_DECK_FLAG_ELITE = 0x4;
constexpr uint32_t GM_DECK_FLAG_NOT_FOR_HEROES_A = 0x80000;
constexpr uint32_t GM_DECK_FLAG_LINKED_SELF = 0x400000;
constexpr uint32_t GM_DECK_FLAG_NOT_FOR_HEROES_B = 0x2000000;
constexpr uint32_t GM_DECK_MAP_FLAG_LINKED = 0x40000;
constexpr uint32_t GM_DECK_REGION_LINKED = 4;

// What the builder asks of the character, account, mission and constant
// clients, the preferences and the chat; the program installs the real ones
// (ui/game/default). A null entry answers nothing and does nothing.
struct GmDeckBuilderServices {
    uint32_t (*mapKind)();  // 0 outpost
    uint32_t (*mapId)();
    uint32_t (*mapCategory)();
    uint32_t (*mapFlags)();
    uint32_t (*mapRegionType)();
    bool (*sealedMap)(uint32_t map);
    uint32_t (*controlledAgent)();
    // The player's heroes' agents in the hero enumeration's order; their count.
    uint32_t (*heroAgents)(uint32_t* agents, uint32_t max);
    // The hero's data word 7 (false also for an agent that is no hero).
    bool (*heroDataFlag)(uint32_t agent);
    // False until the server described the agent's professions.
    bool (*professions)(uint32_t agent, uint32_t* primary, uint32_t* secondary);
    uint32_t (*professionsUnlocked)(uint32_t agent);
    void (*setSecondaryProfession)(uint32_t agent, uint32_t profession);
    uint32_t (*professionText)(uint32_t profession);  // 0 none
    const char16_t* (*agentName)(uint32_t agent);     // coded; null none
    // False until the server sent the agent's attributes.
    bool (*attribPoints)(uint32_t agent, int32_t* points, int32_t* total);
    // False: the id is past the table.
    bool (*skillRow)(uint32_t skill, GmDeckSkillRow* out);
    bool (*barSkill)(uint32_t agent, uint32_t slot, uint32_t* skill);
    // The learned skills, iterator from 0; false at the end.
    bool (*learnedSkills)(uint32_t* iterator, uint32_t* skill, uint32_t* copies);
    // The account's unlocked skills in id order; false until they arrived.
    bool (*unlockedSkills)(TArray<uint32_t>* out);
    void (*sealedDeck)(uint32_t seed, uint32_t size, const uint32_t campaigns[GM_DECK_SEALED_CAMPAIGNS],
                       TArray<uint32_t>* out);
    bool (*prefFlag)(uint32_t flag);
    void (*setPrefFlag)(uint32_t flag, bool value);
    uint32_t (*prefValue)(uint32_t value);
    void (*chatText)(uint32_t channel, const char16_t* codedText);
};
void GmDeckBuilderSetServices(const GmDeckBuilderServices* services);
const GmDeckBuilderServices& GmDeckBuilderGetServices();

// The secondary profession's entries: one per listed profession, the
// index of the agent's secondary among them.
struct GmDeckProfessionEntry {
    uint32_t profession;
    const char16_t* text;  // coded, temporary
};
struct GmDeckProfessionList {
    uint32_t count;
    uint32_t selected;  // count when none
    GmDeckProfessionEntry entries[GM_DECK_PROFESSIONS];
};
void GmDeckBuilderProfessionEntries(uint32_t agent, GmDeckProfessionList* out);

// The sealed deck the list draws from; seed 0 none.
struct GmDeckSealedView {
    uint32_t seed;
    uint32_t size;
    uint32_t campaigns[GM_DECK_SEALED_CAMPAIGNS];
    uint32_t showAll;
};
// The skills the list offers the agent, each copy once, linked skills
// already turned into what they show as.
void GmDeckBuilderListSkills(uint32_t agent, const GmDeckSealedView& sealed, TArray<uint32_t>* out);
// The skill a list shows for a skill, linked skills applied where the map
// asks for them.
uint32_t GmDeckBuilderShownSkill(uint32_t skill);
// The agent's slot in the game interface's context, GM_DECK_BUILDER_AGENTS
// when it has none.
uint32_t GmDeckBuilderListSlot(uint32_t agent);

int32_t GmDeckBuilderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmDeckBuilderSkillsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmDeckBuilderDescProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmDeckBuilderAttribProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
