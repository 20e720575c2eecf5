// The frame system's driver: FrameInitialize registers the handlers of the
// interactive context's events and makes the root frame; each update event
// smooths the frame time and broadcasts it; each render event advances the
// frame timers, lays the frames out, repaints their content and draws them
// through the render cache, the cursor last, and during a playback may
// capture the screen into numbered image files.
#pragma once

#include <cstdint>

#include "engine/event/evtapi.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"

// Broadcasts (frames register for them with FrameRegisterMsg).
constexpr uint32_t FRAME_MSG_RENDER_BEGIN = 60;   // first: FrameRenderBeginMsg*
constexpr uint32_t FRAME_MSG_UPDATE = 61;         // first: FrameUpdateMsg*
constexpr uint32_t FRAME_MSG_INPUT_CHANGED = 62;  // first: FrameInputChangedMsg*
constexpr uint32_t FRAME_MSG_POSTED = 66;         // first: FramePostedMsg*
constexpr uint32_t FRAME_MSG_RENDER = 67;         // first: const float* (the render elapsed seconds)
constexpr uint32_t FRAME_MSG_RENDER_END = 68;

struct FrameUpdateMsg {
    float smoothed;
    float raw;
};
struct FrameRenderBeginMsg {
    float smoothed;
    float raw;
    void* renderParam;  // the render event's result record
};
struct FrameInputChangedMsg {
    uint32_t oldState;
    uint32_t newState;
};
// Every message posted to the context: its code, channel and byte count,
// and the bytes.
struct FramePostedMsg {
    uint32_t code;
    uint32_t channel;
    uint32_t bytes;
    const void* data;
};

void FrameInitialize(HGrDevice device);
void FrameShutdown();

// The event handlers.
void FrameOnUpdate(const EventInfo* info, const void* payload);
void FrameOnRender(const EventInfo* info, const void* payload);
void FrameOnInputState(const EventInfo* info, const void* payload);
void FrameOnPost(const EventInfo* info, const void* payload);
void FrameOnWindowSize(const EventInfo* info, const void* payload);
void FrameOnAnalog(const EventInfo* info, const void* payload);

// The frame times in seconds (tests).
struct FrameTimes {
    float raw, smoothed, average, carry, skipped;
    bool sizeValid;
};
FrameTimes FrameGetTimes();
// The driver back to its first state (tests); with `initialized` as if
// FrameInitialize had run, for a root the test made itself.
void FrameUpdateReset(bool initialized);
