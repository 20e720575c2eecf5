// The three small dialogs through which the player gains skills: the skill
// capture after a boss fight, the skill place that puts a new skill on the
// bar at once, and the tome that teaches one of the account's unlocked
// skills. The game view opens them from the server's offers (floating
// dialogs 43, 44 and 45); each closes itself once its offer is answered or
// withdrawn.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t GM_DIALOG_SKILL_CAPTURE = 43;
constexpr uint32_t GM_DIALOG_SKILL_PLACE = 44;
constexpr uint32_t GM_DIALOG_SKILL_TOME = 45;

// Create parameters. The capture's lists are the character client's and
// live only while the dialog is made; the dialog keeps copies of what it
// shows.
struct GmSkillCaptureParam {
    uint32_t bossCount;  // non-zero
    const uint32_t* bosses;
    uint32_t skillCount;
    const uint32_t* skills;
};
struct GmSkillPlaceParam {
    uint32_t skill;
    uint32_t agent;    // not read by the dialog
    uint32_t variant;  // non-zero: the player owns the skill
};
struct GmSkillTomeParam {
    uint32_t item;        // non-zero
    uint32_t profession;  // below GM_SKDLG_PROFESSIONS
    uint32_t elite;
};
constexpr uint32_t GM_SKDLG_PROFESSIONS = 11;
constexpr uint32_t GM_SKDLG_BAR_SLOTS = 8;
// Bosses and skills one capture offer shows; more are logged and dropped.
constexpr uint32_t GM_SKDLG_CAPTURE_MAX = 64;

// Children of the capture dialog.
enum : int32_t {
    GM_SKILL_CAPTURE_BTN_CAPTURE = 0,
    GM_SKILL_CAPTURE_BTN_CANCEL = 1,
    GM_SKILL_CAPTURE_BOSSES = 2,
    GM_SKILL_CAPTURE_LIST = 3,
    GM_SKILL_CAPTURE_TEXT = 4,
    GM_SKILL_CAPTURE_STATUS = 5,
};
// Children of the skill place dialog; slot n's icon is child ICON_FIRST + n.
enum : int32_t {
    GM_SKILL_PLACE_TITLE = 0,
    GM_SKILL_PLACE_LEARNED = 1,
    GM_SKILL_PLACE_CARD = 2,
    GM_SKILL_PLACE_NO_ROOM = 3,
    GM_SKILL_PLACE_LATER = 4,
    GM_SKILL_PLACE_BTN_EQUIP = 5,
    GM_SKILL_PLACE_BTN_CANCEL = 6,
    GM_SKILL_PLACE_BORDER = 7,
    GM_SKILL_PLACE_UNEQUIP = 8,
    GM_SKILL_PLACE_ICON_FIRST = 9,
};
// Children of the tome.
enum : int32_t {
    GM_SKILL_TOME_BTN_LEARN = 0,
    GM_SKILL_TOME_BTN_CANCEL = 1,
    GM_SKILL_TOME_LIST = 2,
    GM_SKILL_TOME_TEXT = 3,
};

// Texts.
constexpr uint32_t GM_SKDLG_TEXT_CANCEL = 24;
constexpr uint32_t GM_SKDLG_TEXT_CAPTURE_INTRO = 861;
constexpr uint32_t GM_SKDLG_TEXT_CAPTURE = 863;
constexpr uint32_t GM_SKDLG_TEXT_CAPTURE_CANCEL = 864;
constexpr uint32_t GM_SKDLG_TEXT_STATUS_CHOOSE = 865;
constexpr uint32_t GM_SKDLG_TEXT_STATUS_ALL_OWNED = 866;
constexpr uint32_t GM_SKDLG_TEXT_STATUS_NONE = 867;
constexpr uint32_t GM_SKDLG_TEXT_CAPTION_TWO = 868;
constexpr uint32_t GM_SKDLG_TEXT_CAPTION_ONE = 869;
constexpr uint32_t GM_SKDLG_TEXT_CHAPTER_LOCKED = 71304;
constexpr uint32_t GM_SKDLG_TEXT_PLACE_TITLE = 870;
constexpr uint32_t GM_SKDLG_TEXT_LEARNED = 871;
constexpr uint32_t GM_SKDLG_TEXT_NO_ROOM = 872;
constexpr uint32_t GM_SKDLG_TEXT_LATER = 873;
constexpr uint32_t GM_SKDLG_TEXT_EQUIP = 874;
constexpr uint32_t GM_SKDLG_TEXT_PLACE_CANCEL = 875;
constexpr uint32_t GM_SKDLG_TEXT_EQUIP_NOT_OWNED = 56175;
constexpr uint32_t GM_SKDLG_TEXT_LEARNED_NOT_OWNED = 56176;
constexpr uint32_t GM_SKDLG_TEXT_NO_ROOM_NOT_OWNED = 56177;
constexpr uint32_t GM_SKDLG_TEXT_LEARN = 58763;
constexpr uint32_t GM_SKDLG_TEXT_TOME_INTRO = 58764;
constexpr uint32_t GM_SKDLG_TEXT_TOME_ELITE = 58898;
constexpr uint32_t GM_SKDLG_TEXT_TOME_NORMAL = 58899;

// UI messages the dialogs follow: a skill learned (first: {skill, ...}),
// the capture offer over, the bar's slots (first: {agent, ...}), the
// player's skills changed, a skill removed, the agent's professions (first:
// {agent, primary, secondary}), an account unlock (first: {skill, 0}), the
// account's unlocks changed, an item gone (first: {agent, item, ...}).
constexpr uint32_t GM_SKDLG_UI_SKILL_LEARNED = 0x10000051;
constexpr uint32_t GM_SKDLG_UI_CAPTURE_DONE = 0x10000053;
constexpr uint32_t GM_SKDLG_UI_SLOTS = 0x1000005e;
constexpr uint32_t GM_SKDLG_UI_SKILLS_CHANGED = 0x1000005f;
constexpr uint32_t GM_SKDLG_UI_SKILL_REMOVED = 0x10000060;
constexpr uint32_t GM_SKDLG_UI_PROFESSIONS = 0x1000004e;
constexpr uint32_t GM_SKDLG_UI_UNLOCK_ADDED = 0x100000c1;
constexpr uint32_t GM_SKDLG_UI_UNLOCKS_SET = 0x100000c2;
constexpr uint32_t GM_SKDLG_UI_ITEM_REMOVED = 0x100000ef;

// The words of a skill's row the dialogs read.
struct GmSkDlgSkillRow {
    uint32_t chapter;
    uint32_t profession;
    bool elite;
    uint32_t nameText;
};

// What the dialogs ask of the skill table, the character, mission, account
// and item clients; the program installs the real ones (ui/game/default),
// tests their own. A null entry answers nothing (false, 0) and does nothing.
struct GmSkDlgServices {
    uint32_t (*controlledAgent)();
    // False: the id is past the table.
    bool (*skillRow)(uint32_t skill, GmSkDlgSkillRow* out);
    // The skills of the table, for walking the account's unlocks.
    uint32_t (*skillCount)();
    uint32_t (*skillCopies)(uint32_t skill);
    // False before the account's unlocks arrive, too.
    bool (*skillUnlocked)(uint32_t skill);
    uint32_t (*unlockedChapters)();
    // Text ids; 0 none.
    uint32_t (*chapterName)(uint32_t chapter);
    uint32_t (*professionName)(uint32_t profession);
    // The agent's primary and secondary professions; 0 none.
    void (*professions)(uint32_t agent, uint32_t* primary, uint32_t* secondary);
    // A coded name; null when the client knows no such agent.
    const char16_t* (*agentName)(uint32_t agent);
    // The skill on the agent's bar slot; 0 none.
    uint32_t (*barSkill)(uint32_t agent, uint32_t slot);
    // A coded text tooltip; null takes the tooltip away.
    void (*setTextTip)(FrameId frame, const char16_t* codedText);
    // The requests.
    void (*capture)(uint32_t skill);
    void (*captureCancel)();
    void (*place)(int32_t slot);
    void (*useTome)(uint32_t item, uint32_t skill);
};
void GmSkDlgSetServices(const GmSkDlgServices* services);
const GmSkDlgServices& GmSkDlgGetServices();

int32_t GmSkillCaptureProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmSkillPlaceProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmSkillPlaceIconProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmSkillTomeProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The dialog procedure of a floating dialog of these three; null otherwise.
FrameProc GmSkDlgProcOf(uint32_t dialog);

// The offers the game view opens the dialogs on: the character client's
// capture offer (first: uintptr_t {boss count, bosses, skill count, skills})
// and skill to place (first: uintptr_t {skill, agent, owned}), the item
// client's tome (first: uint32_t {item, profession, elite}).
constexpr uint32_t GM_VIEW_UI_SKILL_CAPTURE = 0x10000052;
constexpr uint32_t GM_VIEW_UI_SKILL_PLACE = 0x100000a3;
constexpr uint32_t GM_VIEW_UI_SKILL_TOME = 0x10000101;
void GmViewRegisterSkillDialogs(FrameId view);
// True when the message was one of the offers.
bool GmViewOnSkillDialogMsg(FrameId view, uint32_t msg, uintptr_t first);
