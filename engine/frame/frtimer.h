// Frame timers: one-shot timers by a key of the caller's choice; when its
// time is up the frame receives message 55 with the key. Timers advance once
// per render event with the raw frame time; the walks survive frames and
// timers that go or come while the messages run.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t FRAME_MSG_TIMER = 55;

// Message 55.
struct FrameTimerMsg {
    uint32_t key;
    float elapsed;  // seconds accumulated since the timer was set
};

void FrameSetTimer(FrameId frameId, uint32_t key, float seconds);
void FrameKillTimer(FrameId frameId, uint32_t key);
// The render event's step: every timer advances by the raw frame time.
void FrameTimerAdvance(float seconds);
// Timers of a frame (tests).
uint32_t FrameTimerCount(FrameId frameId);
