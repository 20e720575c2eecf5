// The skill bar "SkillBar": the eight skill-bar slots of one agent (the
// player's own character or a hero the player commands). The bar arranges
// its slots and draws its background; each slot shows its skill's states
// through a skill image, carries the skill's tooltip and the key bound to
// it, uses the skill on a click in a game map and lets the player rearrange
// the bar by drag and drop or fill it from skill lists in an outpost.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t GM_SKBAR_SLOTS = 8;
// The game view's main bar is its HUD child 101; the deck builder is its
// floating dialog 10.
constexpr int32_t GM_HUD_SKILL_BAR = 101;
constexpr uint32_t GM_DIALOG_DECK_BUILDER = 10;

// Styles of a bar; the first three pass on to its slots.
constexpr uint32_t SKILL_SLOT_STYLE_ALWAYS_TIP = 0x1000;
constexpr uint32_t SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON = 0x2000;
constexpr uint32_t SKILL_SLOT_STYLE_USABLE = 0x4000;
constexpr uint32_t SKILL_BAR_STYLE_BACKGROUND = 0x8000;
constexpr uint32_t SKILL_BAR_STYLE_SINGLE_ROW = 0x10000;
constexpr uint32_t SKILL_SLOT_STYLES = 0x7000;

// Bar messages: the size of one slot (first: Coord2f*), the agent shown.
constexpr uint32_t GM_SKBAR_MSG_GET_ICON_SIZE = 70;
constexpr uint32_t GM_SKBAR_MSG_SET_AGENT = 71;
// Slot messages: the agent, the bar's mode (first: const GmSkBarMode*).
constexpr uint32_t GM_SKBAR_SLOT_MSG_SET_AGENT = 70;
constexpr uint32_t GM_SKBAR_SLOT_MSG_SET_MODE = 71;

// Modes: the edge of the screen the bar lies along, and whether the bar
// may be edited (an outpost) or not.
constexpr uint32_t MODE_EDGES = 4;
constexpr uint32_t MODE_TYPE_LOCKED = 0;
constexpr uint32_t MODE_TYPE_UNLOCKED = 1;
constexpr uint32_t MODE_TYPES = 2;
struct GmSkBarMode {
    uint32_t modeEdge;
    uint32_t modeType;
};

// The skill image is the slot's child 2, the darkener its child 0.
constexpr int32_t GM_SKBAR_SLOT_CHILD_DARKENER = 0;
constexpr int32_t GM_SKBAR_SLOT_CHILD_IMAGE = 2;
constexpr uint32_t GM_SKBAR_DARKENER_COLOR = 0xA0000000;

// UI messages the slots follow: the character client's (first: a record
// whose first word is the agent), the preferences' flag change (first:
// {flag, value}), the deck builder's selected agent (first: the agent, 0
// when it closes), a hint's target (first: the target).
constexpr uint32_t GM_SKBAR_UI_ADRENALINE_GAIN = 0x10000058;  // {agent, float seconds}
constexpr uint32_t GM_SKBAR_UI_ADRENALINE = 0x10000059;       // {agent}
constexpr uint32_t GM_SKBAR_UI_DISABLED = 0x1000005a;         // {agent, hot key, disabled}
constexpr uint32_t GM_SKBAR_UI_PENDING = 0x1000005b;          // {agent, skill, copy, pending}
constexpr uint32_t GM_SKBAR_UI_ACTIVE = 0x1000005c;           // {agent, skill, copy, active}
constexpr uint32_t GM_SKBAR_UI_RECHARGE = 0x1000005d;         // GmSkBarRechargeNotice
constexpr uint32_t GM_SKBAR_UI_SLOTS = 0x1000005e;            // {agent, ...}
constexpr uint32_t GM_SKBAR_UI_PREF_FLAG = 0x1000013F;
constexpr uint32_t GM_SKBAR_UI_DECK_AGENT = 0x1000018b;
constexpr uint32_t GM_SKBAR_UI_HINT_TARGET = 0x1000019a;
// UI messages the slots send: open the deck builder for the agent (first:
// the agent); whether the game view suppresses actions (first: uint32_t*
// out); the deck builder's selected agent (first: uint32_t* out).
constexpr uint32_t GM_SKBAR_UI_OPEN_DECK_BUILDER = 0x1000018d;
constexpr uint32_t GM_SKBAR_UI_ACTIONS_SUPPRESSED = 0x1000019b;
constexpr uint32_t GM_SKBAR_UI_DECK_AGENT_QUERY = 0x1000018c;

// The character client's recharge notice.
struct GmSkBarRechargeNotice {
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    float total;
    float remaining;
};

// Preference flag 52 hides the bar's tooltips; a hint at target 6 + n
// flashes slot n; key actions 164..171 use slots 0..7.
constexpr uint32_t GM_SKBAR_PREF_NO_TIPS = 52;
constexpr uint32_t GM_SKBAR_HINT_FIRST = 6;
constexpr uint32_t GM_SKBAR_KEY_ACTION_FIRST = 164;
// The chat ping of a slot's agent; the chat line of a removed skill.
constexpr uint32_t GM_SKBAR_PING_KIND = 9;
constexpr uint32_t GM_SKBAR_CHAT_CHANNEL = 10;
constexpr uint32_t GM_SKBAR_TEXT_REMOVED = 0x11a04;
constexpr uint32_t GM_SKBAR_THREE_PER_BAR = 3;
// A skill placed from a list that stands on the bar as another.
constexpr uint32_t GM_SKBAR_SKILL_SHOWN_AS_FROM = 3068;
constexpr uint32_t GM_SKBAR_SKILL_SHOWN_AS_TO = 411;
constexpr uint32_t GM_SKBAR_NO_SKILL = 3433;
constexpr uint32_t GM_SKBAR_RECHARGE_NEVER = 0x7FFFFFFF;
// Drop results: accepted for a slot; taken away from the slot it came from.
constexpr int32_t GM_SKBAR_DROP_ACCEPT = 3;
constexpr int32_t GM_SKBAR_DROP_TAKEN = 5;
// The background art of a locked bar and of one that may be edited.
constexpr uint32_t GM_SKBAR_ART_LOCKED = 402111;
constexpr uint32_t GM_SKBAR_ART_UNLOCKED = 134712;
constexpr float GM_SKBAR_ART_SIDE = 128;
// Cursor art while a dragged skill may be dropped.
constexpr uint32_t GM_SKBAR_CURSOR_DROP = 402104;

// The fields of a skill's row the bar reads.
struct GmSkBarRow {
    uint32_t flags;
    uint32_t linked;  // GM_SKBAR_NO_SKILL none
    uint32_t profession;
    uint32_t adrenaline;  // cost
    uint32_t recharge;    // seconds; GM_SKBAR_RECHARGE_NEVER none
    uint32_t nameText;
};
constexpr uint32_t GM_SKBAR_FLAG_ELITE = 0x4;
constexpr uint32_t GM_SKBAR_FLAG_THREE_PER_BAR = 0x80000;
constexpr uint32_t GM_SKBAR_FLAG_LINKED = 0x400000;

// What the bar asks of the character, mission, account and agent-view
// clients, the skill table, the preferences and the chat; the program
// installs the real ones (ui/game/default), tests their own. A null entry
// answers nothing (false, 0) and does nothing.
struct GmSkBarServices {
    // 0 outpost, 1 game map.
    uint32_t (*mapKind)();
    uint32_t (*mapId)();
    uint32_t (*controlledAgent)();
    bool (*isHero)(uint32_t agent);
    // False: the id is past the table.
    bool (*row)(uint32_t skill, GmSkBarRow* out);
    bool (*prefFlag)(uint32_t flag);
    uint32_t (*prefValue)(uint32_t value);
    bool (*chatLinkKeyDown)();
    uint32_t (*selectedAgent)();
    // The slot's state in the character client.
    bool (*barSkill)(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy);
    uint32_t (*adrenaline)(uint32_t agent, uint32_t slot);
    bool (*isDisabled)(uint32_t agent, uint32_t slot);
    bool (*isPending)(uint32_t agent, uint32_t slot);
    // Whether the agent is using this slot's skill right now.
    bool (*isToggled)(uint32_t agent, uint32_t slot);
    // 0 ready, GM_SKBAR_RECHARGE_NEVER never, else the milliseconds left.
    uint32_t (*rechargeMs)(uint32_t agent, uint32_t slot);
    // The requests.
    void (*useSkill)(uint32_t agent, uint32_t slot);
    void (*toggleSkill)(uint32_t agent, uint32_t slot);
    void (*useOnTarget)(uint32_t agent, uint32_t slot, uint32_t target);
    void (*ping)(uint32_t kind, uint32_t agent);
    void (*setSkill)(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy);
    void (*moveSkill)(uint32_t agent, uint32_t from, uint32_t to);
    // Placing: the player's copies of a skill; whether the account unlocked
    // a skill for heroes; the skill variant maps and sealed decks; the slots
    // a skill put into a slot empties (a mask of the eight).
    uint32_t (*skillCopies)(uint32_t skill);
    bool (*heroUnlocked)(uint32_t skill);
    bool (*variantMapA)(uint32_t map);
    bool (*variantMapB)(uint32_t map);
    bool (*sealedDeckHas)(uint32_t skill, uint32_t seed, uint32_t profession, bool elite);
    uint32_t (*conflicts)(uint32_t skill, uint32_t slot, const uint32_t bar[GM_SKBAR_SLOTS]);
    void (*chatText)(uint32_t channel, const char16_t* codedText);
    // The slot's skill tooltip; null takes it away.
    void (*setTip)(FrameId slot, const struct TipSkillMsgCreate* create);
};
void GmSkBarSetServices(const GmSkBarServices* services);
const GmSkBarServices& GmSkBarGetServices();

int32_t GmSkBarProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmSkBarSlotProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The slots' grid for a bar of that size and styles.
struct GmSkBarGrid {
    uint32_t columns, rows;
    float cell;
};
GmSkBarGrid GmSkBarComputeGrid(float width, float height, uint32_t styles);
// The edge a bar placed there lies along.
uint32_t GmSkBarChooseEdge(float x, float y, float width, float height, float parentWidth, float parentHeight);
void GmSkBarSetMode(FrameId bar, uint32_t modeEdge, uint32_t modeType);

// The mode table's row.
struct GmSkBarModeRow {
    uint32_t art;  // archive file, GM_SKBAR_ART_SIDE square
    float margins[4];  // left, top, right, bottom
    uint32_t mirror;   // 1 left and right, 2 top and bottom
    uint32_t tipAnchor, tipAlign;
    float tipOffset[2];
};
const GmSkBarModeRow& GmSkBarModeInfo(uint32_t modeType, uint32_t modeEdge);
