// The placement frames of interface customisation: one lies over each
// movable window (a sibling of it) while the player rearranges the
// interface, outlines it, shows its title and moves it by a drag or the
// arrow keys, or resizes it by its eight handles; each change goes into
// the window's preference record.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "pref/prapi.h"

struct UiPlaceCreate {
    int32_t targetCode;   // the window's child code under the same parent
    uint32_t windowPref;  // its window preference
};

// Broadcasts it hears: the end of the customisation (every placement frame
// goes) and the customize page shown or hidden (first: bool).
constexpr uint32_t UI_MSG_CUSTOMIZE_END = 0x10000174;
constexpr uint32_t UI_MSG_CUSTOMIZE_PAGE_SHOWN = 0x10000175;

// Hit elements: the handles 4 to 11 (corners top left, top right, bottom
// right, bottom left, then the middles of the top, right, bottom and left
// edges), 8 x 8 each on the window's outline, and 12 the body.
constexpr int32_t UI_PLACE_ELEMENT_BODY = 12;
constexpr float UI_PLACE_HANDLE_SIZE = 8;
constexpr uint32_t UI_PLACE_COLOR = 0xFFC8C8C8;
constexpr uint32_t UI_PLACE_COLOR_HOVER = 0xFFFFFFFF;
constexpr uint32_t UI_PLACE_COLOR_FOCUS = 0xFFFFFF00;
constexpr uint32_t UI_PLACE_COLOR_OWN = 0x0F0F0F0F;
// Style of the window: keep it anchored to its nearest edges, never centred.
constexpr uint32_t UI_PLACE_TARGET_STYLE_KEEP_EDGE = 0x800;

int32_t UiCtlPlaceProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// Where the window records live: the preference store unless another is
// set (null: the preference store again).
struct UiPlaceStore {
    void (*get)(uint32_t pref, PrefWindow* record);
    bool (*set)(uint32_t pref, const PrefWindow* record);
    void (*fromPosition)(uint32_t pref, const FramePosition* position, PrefWindow* record);
    bool (*isVisible)(uint32_t pref);
};
void UiCtlPlaceSetStore(const UiPlaceStore* store);

// The edges a window at `point` of `size` in a screen of `screen` (y upwards)
// keeps its distance to: per axis the nearer edge, or none (centred) when
// its centre lies nearer the screen's centre than either edge, unless
// `keepEdge`. The bits are the frame system's anchors.
uint32_t UiGetAnchorFlags(const float point[2], const float size[2], const float screen[2], bool keepEdge);
