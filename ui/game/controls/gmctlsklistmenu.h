// The skill list's menu buttons: the sort method, the view mode, the sealed
// view and the rarity and toggle choices, each a drop menu whose button
// shows the current choice's icon and tip.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

enum : uint32_t {
    SKILL_LIST_MENU_RARITY = 1,
    SKILL_LIST_MENU_TOGGLE = 2,
    SKILL_LIST_MENU_SORT = 3,
    SKILL_LIST_MENU_VIEW = 4,
    SKILL_LIST_MENU_SEALED_VIEW = 5,
};
// Each sets the menu's mode and choice.
enum : uint32_t {
    SKILL_LIST_MENU_MSG_SET_RARITY = 70,
    SKILL_LIST_MENU_MSG_SET_TOGGLE = 71,
    SKILL_LIST_MENU_MSG_SET_SORT = 72,
    SKILL_LIST_MENU_MSG_SET_VIEW = 73,
    SKILL_LIST_MENU_MSG_SET_SEALED = 74,
    SKILL_LIST_MENU_MSG_GET_CHOICE = 75,  // second: uint32_t*
};
// A choice made (data: the value): rarity 6, toggle 7, sort 8, view and
// sealed view 9.
enum : uint32_t {
    SKILL_LIST_MENU_NOTIFY_RARITY = 6,
    SKILL_LIST_MENU_NOTIFY_TOGGLE = 7,
    SKILL_LIST_MENU_NOTIFY_SORT = 8,
    SKILL_LIST_MENU_NOTIFY_VIEW = 9,
};
constexpr int32_t SKILL_LIST_MENU_CHILD_DROP = 0;
constexpr uint32_t SKILL_LIST_MENU_DROP_STYLES = 0x280;

struct SkillListMenuChoice {
    uint32_t value;
    uint32_t icon;
    uint32_t text;
    uint32_t tip;
};
// The mode's choices in the order the menu lists them; null for no mode.
const SkillListMenuChoice* SkillListMenuChoices(uint32_t mode, uint32_t* count);
// The tip a menu shows: its choice's when enabled, else the mode's.
uint32_t SkillListMenuTip(uint32_t mode, const SkillListMenuChoice& choice, bool enabled);

// Create parameter: const uint32_t* mode (1..5).
int32_t SkillListMenuProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The menu's current choice (its value; UINT32_MAX none).
uint32_t SkillListMenuGetChoice(FrameId menu);

// The menus' button and entry icons: a toggle box drawn from the menus'
// art; its value is the icon index. The image a part shows (false: none).
bool SkillListMenuIconImage(uint32_t part, uint32_t icon, bool enabled, uint32_t* image);
int32_t SkillListMenuIconProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
