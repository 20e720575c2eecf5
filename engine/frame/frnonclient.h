// Non-client elements: title bars, close buttons, resize edges and corners
// around a frame's client area (the frame's hit test answers the element),
// and the frame's title and hotkey texts. Dragging the title bar moves the
// frame, dragging an edge or corner resizes it, the close button closes it.
#pragma once

#include <cstdint>

#include "engine/event/evtos.h"
#include "engine/frame/frapi.h"

// Element codes of the hit test.
constexpr int32_t FRAME_ELEMENT_NONE = 0;
constexpr int32_t FRAME_ELEMENT_CLIENT = 1;
constexpr int32_t FRAME_ELEMENT_CLOSE = 2;
constexpr int32_t FRAME_ELEMENT_TOP_LEFT = 4;
constexpr int32_t FRAME_ELEMENT_TOP_RIGHT = 5;
constexpr int32_t FRAME_ELEMENT_BOTTOM_RIGHT = 6;
constexpr int32_t FRAME_ELEMENT_BOTTOM_LEFT = 7;
constexpr int32_t FRAME_ELEMENT_TOP = 8;
constexpr int32_t FRAME_ELEMENT_RIGHT = 9;
constexpr int32_t FRAME_ELEMENT_BOTTOM = 10;
constexpr int32_t FRAME_ELEMENT_LEFT = 11;
constexpr int32_t FRAME_ELEMENT_TITLE = 12;

constexpr uint32_t FRAME_MSG_NONCLIENT = 41;
constexpr uint32_t FRAME_MSG_MOVE_START = 56;
constexpr uint32_t FRAME_MSG_MOVE_END = 57;
constexpr uint32_t FRAME_MSG_RESIZE_START = 58;
constexpr uint32_t FRAME_MSG_RESIZE_END = 59;

// Message 41: bit e of `changed` is set for each old and new element e that
// changed.
struct FrameNonclientMsg {
    uint32_t flags;  // the mouse event's flags word
    uint32_t changed;
    int32_t click;
    int32_t track;
};

void FrameSetTitle(FrameId frameId, const char16_t* encodedTitle);
void FrameSetHotkey(FrameId frameId, const char16_t* encodedHotkey);
// The decoded texts; empty until decoded.
const char16_t* FrameGetTitle(FrameId frameId);
const char16_t* FrameGetHotkeyText(FrameId frameId);
// Every title decoded again (a language change).
void FrameRedecodeTitles();
void FrameGetNonclientElements(FrameId frameId, int32_t* clickElement, int32_t* trackElement);

// From the mouse part, for the non-client frame.
void FrameNonclientButtonDown(Frame* frame, const EvtMouseData* event, int32_t element);
void FrameNonclientMove(Frame* frame, const EvtMouseData* event, int32_t element);
void FrameNonclientButtonUp(Frame* frame, const EvtMouseData* event, int32_t element);
void FrameNonclientLeave(Frame* frame);

// The interaction forgotten (tests).
void FrameNonclientReset();
