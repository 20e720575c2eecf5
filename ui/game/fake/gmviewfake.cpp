/*
 * Counts frame updates and hands the stored delay to GcSetSendDelay on each one, so a new delay
 * takes effect at the next update.
 */
#include "ui/game/fake/gmviewfake.h"

#include "engine/event/evtapi.h"
#include "net/gamelib/gcapi.h"

namespace {

constexpr uint32_t DEFAULT_FLUSH_MS = 16;

uint32_t s_flushMs = DEFAULT_FLUSH_MS;
uint32_t s_frames;

void GmViewFakeUpdate(const EventInfo*, const void*) {
    ++s_frames;
    GcSetSendDelay(s_flushMs);
}

}  // namespace

void GmViewFakeInstall() {
    s_frames = 0;
    // A delay set before installing is lost here.
    s_flushMs = DEFAULT_FLUSH_MS;
    EvtRegisterHandler(EVENT_UPDATE, GmViewFakeUpdate, 0);
}

void GmViewFakeRemove() {
    EvtUnregisterHandler(EVENT_UPDATE, GmViewFakeUpdate);
}

void GmViewFakeSetFlushMs(uint32_t ms) {
    s_flushMs = ms;
}

uint32_t GmViewFakeFrames() {
    return s_frames;
}
