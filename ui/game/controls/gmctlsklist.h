// The skill list: a collection of skills (a character's, a tome's, a
// trainer's) in collapsible groups by one of eight groupings, shown as large
// or small icons or as detail rows, with the selection on a skill card. The
// groupings and the view follow the player's preferences, so every list
// shows the same choice.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// Flags are the caller's: 0x1 greys the entry, 0x2 and 0x4 mark it.
struct SkillListEntry {
    uint32_t skillId;
    uint32_t flags;
};
constexpr uint32_t SKILL_LIST_ENTRY_FLAG_DESATURATE = 0x1;
constexpr uint32_t SKILL_LIST_ENTRY_FLAG_MARK_A = 0x2;
constexpr uint32_t SKILL_LIST_ENTRY_FLAG_MARK_B = 0x4;
// An entry's item code: skill + copy x 65536.
constexpr uint32_t SKILL_LIST_CODE_LIMIT = 0x10000;

enum : uint32_t {
    SKILL_LIST_SORT_ATTRIBUTE = 0,
    SKILL_LIST_SORT_CHAPTER = 1,
    SKILL_LIST_SORT_COST = 2,
    SKILL_LIST_SORT_ELITE = 3,
    SKILL_LIST_SORT_PROFESSION = 4,
    SKILL_LIST_SORT_RECHARGE = 5,
    SKILL_LIST_SORT_TYPE = 6,
    SKILL_LIST_SORT_ACTIVATION = 7,
    SKILL_LIST_SORT_METHODS = 8,
};
enum : uint32_t {
    SKILL_LIST_VIEW_LARGE = 0,
    SKILL_LIST_VIEW_SMALL = 1,
    SKILL_LIST_VIEW_DETAILS = 2,
    SKILL_LIST_VIEW_MODES = 3,  // also: nothing shown
};
// Who owns a list: 0 the capture dialog, 1 the deck builder, 2 the tome,
// 3 and 4 the trainers; 5 none.
constexpr uint32_t GM_CTL_SKILL_LIST_PREF_TYPES = 5;
constexpr uint32_t GM_CTL_SKILL_LIST_PREF_DECK = 1;

constexpr uint32_t SKILL_LIST_NO_ATTRIBUTE = 51;
constexpr uint32_t SKILL_LIST_NO_TITLE = 48;

// Control messages.
enum : uint32_t {
    GM_CTL_SKILL_LIST_MSG_CLEAR = 70,
    GM_CTL_SKILL_LIST_MSG_ADD = 71,          // first: const SkillListEntry*
    GM_CTL_SKILL_LIST_MSG_REMOVE = 72,       // first: skill
    GM_CTL_SKILL_LIST_MSG_IS_EMPTY = 73,     // second: uint32_t*
    GM_CTL_SKILL_LIST_MSG_GET_SELECTION = 74,  // second: SkillListEntry*
    GM_CTL_SKILL_LIST_MSG_GET_COUNT = 75,    // first: skill, second: uint32_t*
    GM_CTL_SKILL_LIST_MSG_SELECT = 76,       // first: skill
    GM_CTL_SKILL_LIST_MSG_SET_AGENT = 77,
    GM_CTL_SKILL_LIST_MSG_SET_REFRESH = 78,
    GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE = 79,
    GM_CTL_SKILL_LIST_MSG_SET_CAPTION = 80,  // first: coded text
};
// Style 0x1000: no card, entries not selectable.
constexpr uint32_t GM_CTL_SKILL_LIST_STYLE_NO_CARD = 0x1000;

enum : int32_t {
    GM_CTL_SKILL_LIST_CHILD_GROUPS = 0,  // a view; its page is the group list
    GM_CTL_SKILL_LIST_CHILD_MENU_SEALED = 1,
    GM_CTL_SKILL_LIST_CHILD_MENU_SORT = 2,
    GM_CTL_SKILL_LIST_CHILD_MENU_VIEW = 3,
    GM_CTL_SKILL_LIST_CHILD_CARD = 4,
    GM_CTL_SKILL_LIST_CHILD_CAPTION = 5,
};

// Notifications to the parent: the drag image size (param: Coord2f*), may
// a skill be dragged (param: uint32_t* answer, 0 no), the new selection
// (param: const SkillListEntry*, zero when cleared).
constexpr uint32_t GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE = 6;
constexpr uint32_t GM_CTL_SKILL_LIST_NOTIFY_MAY_DRAG = 7;
constexpr uint32_t GM_CTL_SKILL_LIST_NOTIFY_SELECTION = 8;

// UI messages: attribute changes (first: {agent, const uint32_t*
// attribute}), preference flags (first: {flag, value}), a profession change
// (first: the agent), preference values (first: {id, value}), a group state
// change (first: SkillListGroupStateMsg*), the sealed view's choice (first:
// uint32_t[8]).
constexpr uint32_t GM_CTL_SKILL_LIST_UI_ATTRIBUTE = 0x10000030;
constexpr uint32_t GM_CTL_SKILL_LIST_UI_PREF_FLAG = 0x1000013F;
constexpr uint32_t GM_CTL_SKILL_LIST_UI_PROFESSION = 0x1000004E;
constexpr uint32_t GM_CTL_SKILL_LIST_UI_PREF_VALUE = 0x10000140;
constexpr uint32_t GM_CTL_SKILL_LIST_UI_GROUP_STATE = 0x100001B3;
constexpr uint32_t GM_CTL_SKILL_LIST_UI_SEALED_VIEW = 0x1000018F;
struct SkillListGroupStateMsg {
    uint32_t agent;
    uint32_t prefType;
    uint32_t sortMethod;
    uint32_t groupCode;
    uint32_t state;
};

// Preferences the list keeps.
constexpr uint32_t SKILL_LIST_PREF_RARITY = 16;
constexpr uint32_t SKILL_LIST_PREF_SORT = 17;
constexpr uint32_t SKILL_LIST_PREF_VIEW = 18;
constexpr uint32_t SKILL_LIST_PREF_SEALED_SEED = 34;
constexpr uint32_t SKILL_LIST_PREF_SEALED_COUNT = 35;
constexpr uint32_t SKILL_LIST_PREF_FLAG_REFRESH = 53;

// A skill row's words the groupings read.
struct GmCtlSkListSkillInfo {
    uint32_t profession;
    uint32_t chapter;
    uint32_t type;
    uint32_t combo;
    uint32_t weaponReq;
    bool elite;
};

// What the list, its groups and the group states ask of the skill table,
// the character client, the preferences and the map; the program installs
// the real ones (ui/game/default). A null entry answers nothing.
struct GmCtlSkListServices {
    // False: the id is past the table.
    bool (*skillInfo)(uint32_t skill, GmCtlSkListSkillInfo* out);
    float (*timeSeconds)(uint32_t skill);
    // Coded texts in the thread's temporary buffers.
    const char16_t* (*attributeText)(uint32_t skill);
    const char16_t* (*typeTextConcise)(uint32_t skill);
    // Text ids; 0 none.
    uint32_t (*titleText)(uint32_t title);
    uint32_t (*chapterLabel)(uint32_t chapter);
    uint32_t (*professionName)(uint32_t profession);
    // The agent's primary and secondary professions; false: none known.
    bool (*professions)(uint32_t agent, uint32_t* primary, uint32_t* secondary);
    // The skill tooltip, with the agent's ranks when the agent is nonzero.
    void (*setSkillTip)(FrameId frame, uint32_t skill, uint32_t agent);
    uint32_t (*prefValue)(uint32_t id);
    void (*setPrefValue)(uint32_t id, uint32_t value);
    bool (*prefFlag)(uint32_t id);
    bool (*mapIsSealed)();
    // The group states' users: the controlled agent, a hero's index, an
    // agent's attribute value, the local player.
    uint32_t (*controlledAgent)();
    bool (*heroOfAgent)(uint32_t agent, uint32_t* hero);
    uint32_t (*attributeValue)(uint32_t agent, uint32_t attribute);
    // Fills up to `max` hero agents of the player's party; their count.
    uint32_t (*heroAgents)(uint32_t* agents, uint32_t max);
    uint32_t (*localPlayerId)();
};
void GmCtlSkListSetServices(const GmCtlSkListServices* services);
const GmCtlSkListServices& GmCtlSkListGetServices();

// The strategy-0 code of an (attribute, title) pair; 51 and 48 mean none.
uint32_t SkillListAttributeGroupCode(uint32_t attribute, uint32_t title);
bool SkillListIsAttributeGroup(uint32_t code);

// A grouping's answer for one skill.
struct SkillListGroupInfo {
    uint32_t code;
    uint32_t sortKey;
    const char16_t* title;  // coded, temporary; may be empty
};
// The last group, without a title, of the skills a grouping cannot place
// (an attribute and a title both, a chapter past the grouping's).
constexpr uint32_t SKILL_LIST_GROUP_UNPLACED = 0xFFFFFFFF;
// False: the skill is not in the table (the caller drops it).
bool SkillListGroupOf(uint32_t sortMethod, uint32_t skill, uint32_t agent, SkillListGroupInfo* out);

int32_t GmCtlSkListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
