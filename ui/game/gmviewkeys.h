// The game view's keys: the steps every key-down takes before the key
// table (the game master's debug keys, the free camera, a cut-scene, the
// start menu, the world map), the rows that hold while a key is down, the
// key-ups, and which keys the view registers.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"

enum GmViewKeyAction : uint32_t {
    GM_KEY_HIGHLIGHT_FIRST = 137,
    GM_KEY_INVENTORY = 139,
    GM_KEY_WORLD_MAP = 140,
    GM_KEY_LOOK_BACK = 144,
    GM_KEY_HIGHLIGHT_SECOND = 148,
    GM_KEY_FREE_LOOK = 176,
    GM_KEY_SUPPRESS_ACTIONS = 208,
    GM_KEY_HIGHLIGHT_BOTH = 304,
    // Skill-bar slots 0..7.
    GM_KEY_SKILL_FIRST = 164,
};

// The game master's debug keys: raw keys with control and shift held.
enum GmDebugKey : uint32_t {
    GM_DEBUG_KEY_CONCISE = 68,      // D
    GM_DEBUG_KEY_TAKEN = 69,        // E
    GM_DEBUG_KEY_FREE_CAMERA = 70,  // F
    GM_DEBUG_KEY_PATH_TILES = 79,   // O
    GM_DEBUG_KEY_RESYNC = 83,       // S
    GM_DEBUG_KEY_OCCLUDERS = 86,    // V
    GM_DEBUG_KEY_MOVE_TO_CURSOR = 84,  // T
    GM_DEBUG_KEY_START_DOWN = 26,   // Page Down
    GM_DEBUG_KEY_START_UP = 27,     // Page Up
    GM_DEBUG_KEY_SCREEN_EFFECT = 38,  // F7
    GM_DEBUG_KEY_TERRAIN_EDGES = 39,  // F8
};
constexpr uint32_t GM_DEBUG_MODIFIERS = 0x6;
constexpr uint32_t GM_DEBUG_KEY_FLAGS = 41;
// The concise toggle's key while engaged, so that its key-up comes back.
constexpr uint32_t GM_DEBUG_KEY_HELD_FLAGS = 5;

// View flags of the keys.
constexpr uint32_t GM_FLAG_SUPPRESS_ACTIONS = 0x10000;
constexpr uint32_t GM_FLAG_CONCISE_TOGGLE = 0x20000;
// Preference flag of the concise skill descriptions.
constexpr uint32_t GM_PREF_CONCISE = 50;
// The camera's free flight.
constexpr uint32_t GM_CAM_MODE_FREE = 2;
// Codes below this are raw keys, the rest key actions.
constexpr uint32_t GM_KEY_ACTION_FIRST = 128;

// The mission client's word that the player's game-master rights changed.
constexpr uint32_t GM_MSG_GAME_MASTER_CHANGED = 0x1000008a;
// Examining agents, a game master's only.
constexpr uint32_t GM_FLAG_EXAMINE = 0x8;

// At creation and whenever the keys change with the game-master rights or
// the free camera.
void GmViewRegisterKeys(FrameId frame);
void GmViewRegisterDebugKeys(FrameId frame);
// The keys registered anew for the rights; examining, the concise toggle
// and the free camera end with them.
void GmViewOnGameMasterChanged(FrameId frame);
// The view goes: what a held key changed in the stored preferences goes
// back (no key-up comes any more).
void GmViewKeysOnDestroy();
// True when the view took the key.
bool GmViewKeyDown(FrameId frame, const FrameKeyMsg& msg);
void GmViewKeyUp(FrameId frame, const FrameKeyUpMsg& msg);
// A game master's key only; true when it was a debug key.
bool GmViewDebugKey(FrameId frame, uint32_t key, uint32_t modifiers);
