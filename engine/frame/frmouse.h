// Mouse, capture, hover and drag and drop: the frame under the cursor is
// found by hit tests in drawing order; every button-down goes to the hover
// frame, which then holds the button and gets every move and the matching
// button-up until release. Drags run between a source and the frame under
// the cursor that accepts drops; the ephemeral frame (a menu or drop-down)
// closes on clicks elsewhere and on Escape.
#pragma once

#include <cstdint>

#include "engine/event/evtapi.h"
#include "engine/event/evtos.h"
#include "engine/frame/frapi.h"

// Mouse flags: which hit tests a frame takes part in (0x11 at creation).
constexpr uint32_t FRAME_MOUSE_BUTTON0 = 0x1;
constexpr uint32_t FRAME_MOUSE_BUTTON1 = 0x2;
constexpr uint32_t FRAME_MOUSE_BUTTON2 = 0x4;
constexpr uint32_t FRAME_MOUSE_DROP = 0x8;
constexpr uint32_t FRAME_MOUSE_HOVER = 0x10;
constexpr uint32_t FRAME_MOUSE_WHEEL = 0x20;

constexpr uint32_t FRAME_MSG_MOUSE_DOWN = 34;
constexpr uint32_t FRAME_MSG_HOVER = 35;
constexpr uint32_t FRAME_MSG_DRAG_END = 36;
constexpr uint32_t FRAME_MSG_DRAG_MOVE = 37;
constexpr uint32_t FRAME_MSG_DROP = 38;
constexpr uint32_t FRAME_MSG_DRAG_TARGET = 39;
constexpr uint32_t FRAME_MSG_DRAG_OVER = 40;
constexpr uint32_t FRAME_MSG_MOUSE_MOVE = 42;
constexpr uint32_t FRAME_MSG_MOUSE_MOTION = 43;
constexpr uint32_t FRAME_MSG_MOUSE_UP = 44;
constexpr uint32_t FRAME_MSG_MOUSE_WHEEL = 45;
constexpr uint32_t FRAME_MSG_HOVER_CHANGED = 65;  // broadcast

constexpr uint32_t FRAME_NOTIFY_MOUSE_DOWN = 5;

// Drag flags.
constexpr uint32_t FRAME_DRAG_DROP_ON_PRESS = 0x1;

// Messages 34, 42, 43, 44 and 45. x and y are relative to the frame's client
// origin (normalised -1..1 for FRAME_STYLE_CLIP_SELF); for 43 the movement in
// root units; for 45 `button` is the signed wheel delta.
struct FrameMouseMsg {
    uint32_t button;
    uint32_t doubleClick;
    float x, y;
    uint32_t over;
    uint32_t buttonState;  // the frame's own
    uint32_t modifiers;
};

// Messages 40 and 38 (to the target: it writes *dropResult) and 37 and 36
// (to the source, with the result's value).
struct FrameDragTargetMsg {
    float x, y;
    uint32_t type;
    const void* data;
    int32_t* dropResult;
    uint32_t modifiers;
    uint32_t doubleClick;
};
struct FrameDragSourceMsg {
    float x, y;
    uint32_t type;
    const void* data;
    int32_t dropResult;
    uint32_t modifiers;
    uint32_t doubleClick;
};

// Broadcast 65.
struct FrameHoverChangedMsg {
    FrameId hover;
    FrameId old;  // 0 when it died
};

void FrameSetMouseFlags(FrameId frameId, uint32_t set, uint32_t clear);
uint32_t FrameGetMouseFlags(FrameId frameId);
FrameId FrameGetMouseFrame();
// `size` 0 keeps the caller's pointer; otherwise the data is copied.
void FrameDragStart(FrameId sourceFrameId, uint32_t button, uint32_t flags, uint32_t type, const void* data,
                    uint32_t size);
void FrameDragCancel();
// Whether a drag runs, and its source.
FrameId FrameGetDragSource();
FrameId FrameGetDragTarget();
FrameId FrameGetEphemeral();

// The frame under the point of a mouse event among those with all of
// `flags`, and its element (0 when none).
Frame* FrameMouseHitTest(const EvtMouseData* event, uint32_t flags, int32_t* element);
void FrameMouseTrack(const EvtMouseData* event);
void FrameMouseRequestTrack();
// After the layout pass: tracking with the last mouse event when due.
void FrameMouseTrackIfDue();
// Escape before key routing: true when a drag or the ephemeral frame used
// the key.
bool FrameMouseEscape(uint32_t key);
// The last mouse event (its position in fractions of the window).
EvtMouseData FrameMouseLastEvent();

// The event handlers of the mouse part.
void FrameMouseOnDown(const EventInfo* info, const void* payload);
void FrameMouseOnUp(const EventInfo* info, const void* payload);
void FrameMouseOnMove(const EventInfo* info, const void* payload);
void FrameMouseOnDelta(const EventInfo* info, const void* payload);
void FrameMouseOnLeave(const EventInfo* info, const void* payload);
void FrameMouseOnWheel(const EventInfo* info, const void* payload);

// Forgets the hover, non-client and ephemeral frames, the drag and the held
// buttons (tests start afresh with it).
void FrameMouseReset();
