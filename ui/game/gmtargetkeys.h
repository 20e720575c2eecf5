// The game view's target keys: the key actions that choose a target through
// the agent view's target cycle (nearest, next, previous, to the right and
// left on screen) and the one that clears the choice.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

enum GmTargetKey : uint32_t {
    GM_KEY_SELECT_NEAREST = 147,
    GM_KEY_SELECT_NEXT = 149,
    GM_KEY_SELECT_PREV = 158,
    GM_KEY_SELECT_NEAREST_ALT = 188,
    GM_KEY_SELECT_NEAREST_ITEM = 195,
    GM_KEY_SELECT_NEXT_ITEM = 196,
    GM_KEY_SELECT_PREV_ITEM = 197,
    GM_KEY_SELECT_CLEAR = 227,
    GM_KEY_SELECT_SCREEN_RIGHT = 305,
    GM_KEY_SELECT_SCREEN_LEFT = 306,
    // The manual target against the one a party member called.
    GM_KEY_TARGET_CALLED = 300,
    GM_KEY_LOOK_AT_TARGET = 301,
    GM_KEY_TARGET_CANCEL = 302,
};

// The key's modifier that turns next into previous and back.
constexpr uint32_t GM_KEY_MODIFIER_REVERSE = 0x4;

// The filters: the selection filter of a game map and of other maps, the
// nearest-agent key's in a game map (observing or playing) and elsewhere,
// and the second set's (items and gadgets).
constexpr uint32_t GM_FILTER_SELECT_GAME = 8200;
constexpr uint32_t GM_FILTER_SELECT = 0x2000001;
constexpr uint32_t GM_FILTER_NEAREST_OBSERVER = 0x8000093;
constexpr uint32_t GM_FILTER_NEAREST_GAME = 0xA000093;
constexpr uint32_t GM_FILTER_NEAREST = 160;
constexpr uint32_t GM_FILTER_ITEMS = 0x1000600;

// Registered on the view in every mode, the look at the target as a player
// only.
void GmViewRegisterTargetKeys(FrameId frame, bool observer);
// True when the key was one of them and went to the agent view.
bool GmViewTargetKey(uint32_t key, uint32_t modifiers, bool gameMap, bool observer);
// The keys of the manual and the called target: 300 goes on from a manual
// target the selection filter takes, else to the called target the filter
// takes, else to the nearest; 301 selects the called target when there is
// no manual one and has the camera look at the target; 302 lets go of the
// manual target, or without one closes the view's dialogs. True when the
// key was one of them.
bool GmViewManualTargetKey(FrameId frame, uint32_t key, bool gameMap);
