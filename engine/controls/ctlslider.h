// The slider: picks an integer in a range by dragging a thumb along a track,
// pressing the track (the thumb then walks towards the pointer, one step at
// a time) or with the arrow keys. Vertical with frame style 0x2000 (the
// minimum at the bottom), else horizontal (the minimum at the left).
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t CTLSLIDER_STYLE_VERTICAL = 0x2000;

constexpr uint32_t CTLSLIDER_MSG_SET_RANGE = 70;     // first: const CtlSliderRange*
constexpr uint32_t CTLSLIDER_MSG_SET_POSITION = 71;  // first: the position
constexpr uint32_t CTLSLIDER_MSG_GET_POSITION = 72;  // second: int32_t*
constexpr uint32_t CTLSLIDER_MSG_METRICS = 73;       // second: float[3] track thickness, thumb height, thumb width

constexpr uint32_t CTLSLIDER_NOTIFY_PRESSED = 6;
constexpr uint32_t CTLSLIDER_NOTIFY_CHANGED = 7;   // value: the new position
constexpr uint32_t CTLSLIDER_NOTIFY_RELEASED = 8;  // value: the position

struct CtlSliderRange {
    int32_t min, max;
};

// Create parameter: a CtlSliderRange* or null.
int32_t CtlSliderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

void CtlSliderSetRange(FrameId frameId, int32_t min, int32_t max);
void CtlSliderSetPosition(FrameId frameId, int32_t position);
int32_t CtlSliderGetPosition(FrameId frameId);
