// The card carousel: a row of picture cards standing on a curved path in
// 3D. Cards flip up one after another, grow under the mouse and when
// selected, carry a plate, a label and (selected) a scrolling border; the
// row scrolls at the frame's edges; the player picks with the mouse or the
// arrow keys.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/gr/grmat.h"
#include "ui/uicardpath.h"

constexpr uint32_t CARDSELECT_MSG_ADD = 70;            // first: const UiCardSelectAddMsg*
constexpr uint32_t CARDSELECT_MSG_CLEAR = 71;
constexpr uint32_t CARDSELECT_MSG_DISABLE = 72;        // first: card index
constexpr uint32_t CARDSELECT_MSG_ENABLE = 73;         // first: card index
constexpr uint32_t CARDSELECT_MSG_GET_SELECTED = 74;   // second: uint32_t* (-1 for none)
constexpr uint32_t CARDSELECT_MSG_IS_ON_PATH = 75;     // first: card index; second: uint32_t*
constexpr uint32_t CARDSELECT_MSG_RESTART_FADE = 76;
constexpr uint32_t CARDSELECT_MSG_SET_SELECTED = 77;   // first: card index
constexpr uint32_t CARDSELECT_MSG_SET_MATERIAL = 78;   // first: const UiCardSelectMaterialMsg*
constexpr uint32_t CARDSELECT_MSG_SET_LABEL = 79;      // first: const UiCardSelectLabelMsg*

// Notifications to the parent.
constexpr uint32_t CARDSELECT_NOTIFY_HOVER = 6;     // param: UiCardSelectNotify* {hovered, index}
constexpr uint32_t CARDSELECT_NOTIFY_SELECT = 7;    // param: UiCardSelectNotify* {double click, index}
constexpr uint32_t CARDSELECT_NOTIFY_DISABLED = 8;  // data: the index

constexpr uint32_t CARDSELECT_NONE = 0xFFFFFFFF;

// Card art: the plate, the border ring and the sounds.
constexpr uint32_t CARDSELECT_ART_PLATE = 164307;
constexpr uint32_t CARDSELECT_ART_BORDER = 164397;
constexpr uint32_t CARDSELECT_SOUND_APPEAR = 175326;
constexpr uint32_t CARDSELECT_SOUND_HOVER = 175324;
constexpr uint32_t CARDSELECT_SOUND_SELECT = 175330;

struct UiCardSelectAddMsg {
    uint32_t enabled;
    HGrMaterial material;
    float texRect[4];  // {left, bottom, right, top} in texture coordinates
};
struct UiCardSelectMaterialMsg {
    uint32_t index;
    HGrMaterial material;
};
struct UiCardSelectLabelMsg {
    uint32_t index;
    uint32_t flags;  // bit 0: vertical
    uint32_t reserved;
    const char16_t* text;  // coded
};
struct UiCardSelectNotify {
    uint32_t flag;  // hovered, or double click (the parent may clear it)
    uint32_t index;
};

int32_t UiCardSelectProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// Cards alive in every carousel (the shared plate lives while it is not 0).
uint32_t UiCardSelectLiveCards();
