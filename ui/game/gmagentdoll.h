// The agent doll: a live agent in a doll control, dressed as the agent is
// and taking items dropped on it for equipping; and the posse roster, a row
// of agent dolls for the player and the player's heroes with one selection
// every roster shares.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "ui/game/gmdoll.h"

constexpr uint32_t AGENT_DOLL_STYLE_ENABLE_BACKGROUND = 0x1000;
constexpr uint32_t AGENT_DOLL_STYLE_PANEL = 0x2000;
constexpr uint32_t AGENT_DOLL_STYLE_NAME_TIP = 0x4000;

enum : int32_t {
    AGENT_DOLL_CHILD_PANEL = 0,
    AGENT_DOLL_CHILD_DOLL = 1,
    AGENT_DOLL_CHILD_HIGHLIGHT = 2,
};

constexpr uint32_t AGENT_DOLL_MSG_SET_AGENT = DOLL_MSG_EX;                 // first: agent
constexpr uint32_t AGENT_DOLL_MSG_SET_BACKGROUND_COLOR = DOLL_MSG_EX + 1;  // first: const uint32_t[2]
constexpr uint32_t AGENT_DOLL_MSG_SET_HOVER = DOLL_MSG_EX + 2;             // first: value
constexpr uint32_t AGENT_DOLL_MSG_SET_SELECTED = DOLL_MSG_EX + 3;          // first: value
constexpr uint32_t AGENT_DOLL_MSG_SET_INTERACTION = DOLL_MSG_EX + 4;       // first: const uint32_t[3]
constexpr uint32_t AGENT_DOLL_MSG_SET_EMBLEM = DOLL_MSG_EX + 5;            // first: const GmDollEmblem* or null
constexpr uint32_t AGENT_DOLL_MSG_SET_FRAMING = DOLL_MSG_EX + 6;           // first: const uint32_t[2]
constexpr uint32_t AGENT_DOLL_MSG_GET_AGENT = DOLL_MSG_EX + 7;             // second: uint32_t*

constexpr uint32_t AGENT_DOLL_NOTIFY_BUTTON = 8;  // param: the mouse record
constexpr uint32_t AGENT_DOLL_NOTIFY_HOVER = 9;   // data: 1 entered, 0 left

// The highlight frame's own messages and state.
constexpr uint32_t AGENT_DOLL_HIGHLIGHT_MSG_HOVER = 70;
constexpr uint32_t AGENT_DOLL_HIGHLIGHT_MSG_SELECTED = 71;
constexpr uint32_t AGENT_DOLL_HIGHLIGHT_MSG_GET_FLAGS = 72;  // second: uint32_t*

// Hidden parts of a head portrait: all but 0x01, 0x02, 0x04, 0x08, 0x80.
constexpr uint32_t AGENT_DOLL_PORTRAIT_HIDDEN = 0xffffff70;

// What the agent doll and the roster ask of the character, agent, guild and
// party clients; the program installs the real ones (ui/game/default).
// Composites handed out are the caller's to close with closeComposite.
struct GmAgentDollServices {
    // The controlled player's appearance word.
    uint32_t (*controlledAppearance)();
    // An agent's appearance row: its word (0: no row) and the composite
    // items of entries 0 to 4 ({item, extra, dye}; false: none).
    uint32_t (*agentAppearance)(uint32_t agent);
    bool (*agentCompositeItem)(uint32_t agent, uint32_t entry, uint32_t out[3]);
    // A hero's or pet's composite (alternative bounds for some heroes), or
    // the agent view's; null: none.
    GmDollHandle (*heroComposite)(uint32_t agent, bool* altBounds);
    GmDollHandle (*viewComposite)(uint32_t agent);
    void (*closeComposite)(GmDollHandle composite);
    // The own guild's cape (false: none).
    bool (*guildCape)(GmDollEmblem* out);
    // The controlled player's visibility settings; the map: kind (0 outpost,
    // 1 game map, other) and flags.
    uint32_t (*visibilityFlags)();
    uint32_t (*mapKind)();
    uint32_t (*mapFlags)();
    // The name of a known character, coded for a tooltip (null: unknown).
    const char16_t* (*agentNameText)(uint32_t agent);
    // Roster: the local player's agent, and the own party's hero entries in
    // order (false past the last) with the player number of their owner and
    // the local player's number.
    uint32_t (*playerAgent)();
    bool (*partyHero)(uint32_t index, uint32_t* agent, uint32_t* owner);
    uint32_t (*localPlayer)();
};
void GmAgentDollSetServices(const GmAgentDollServices* services);
const GmAgentDollServices& GmAgentDollGetServices();

int32_t GmAgentDollProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t GmAgentDollHighlightProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The posse roster.
constexpr int32_t CHILD_DOLL_AGENT_FIRST = 0x1000000;
constexpr int32_t CHILD_DOLL_AGENT_TERM = 0x2000000;
constexpr uint32_t POSSE_ROSTER_PLACES = 8;
constexpr uint32_t POSSE_ROSTER_MSG_GET_SELECTED = 70;  // second: uint32_t*
constexpr uint32_t POSSE_ROSTER_MSG_SELECT = 71;        // first: agent
constexpr uint32_t POSSE_ROSTER_NOTIFY_SELECTED = 6;    // data: agent
constexpr uint32_t POSSE_ROSTER_BACKGROUND = 0xff100060;
constexpr uint32_t POSSE_ROSTER_BACKGROUND_SELECTED = 0xfff0d050;
constexpr uint32_t POSSE_ROSTER_BACKGROUND_EMPTY = 0xff000000;
constexpr float POSSE_ROSTER_DOLL_WIDTH = 45;

// Broadcasts.
constexpr uint32_t POSSE_ROSTER_UI_REBUILD = 0x10000112;
constexpr uint32_t POSSE_ROSTER_UI_HERO_ADDED = 0x1000011c;    // {0, const GmPosseHeroEntry*}
constexpr uint32_t POSSE_ROSTER_UI_HERO_REMOVED = 0x1000011d;  // {0, agent, owner}
constexpr uint32_t POSSE_ROSTER_UI_SELECTED = 0x100001b0;

struct GmPosseHeroEntry {
    uint32_t agent, owner, hero;
};

int32_t GmPosseRosterProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
