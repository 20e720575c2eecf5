// The mission clock: counts up, counts down or stands still; corrections
// from the server never make it jump forward.
#include "base/rtl/time.h"
#include "mission/cli/mscliint.h"

namespace {

MissionClock* Clock() {
    return MissionCliGetContext()->displays.clock.get();
}

// Elapsed times are signed on the wire's clock: one below zero would put the
// zero in the future and show a wrapped, enormous time.
uint32_t NotBelowZero(uint32_t elapsed) {
    return (int32_t)elapsed < 0 ? 0 : elapsed;
}

void Changed(const MissionClock* clock) {
    const uintptr_t payload[3] = {clock->flags & 0x1, (clock->flags >> 1) & 0x1, (uintptr_t)clock->text.c_str()};
    MissionCliBroadcast(MISSION_UI_CLOCK_CHANGED, (uintptr_t)payload);
}

}  // namespace

void MissionCliClockStart(const char16_t* text, uint32_t flags, uint32_t elapsed, uint32_t duration) {
    MissionDisplays& displays = MissionCliGetContext()->displays;
    if (displays.clock) {
        MissionCliBroadcast(MISSION_UI_CLOCK_REMOVED, 0);
        displays.clock.reset();
    }
    auto clock = std::make_unique<MissionClock>();
    clock->duration = duration;
    clock->flags = flags | MISSION_CLOCK_COUNTING;
    clock->time = TimeGet() - NotBelowZero(elapsed);
    clock->text = text ? text : u"";
    displays.clock = std::move(clock);
    Changed(displays.clock.get());
}

void MissionCliClockCorrect(uint32_t value) {
    MissionClock* clock = Clock();
    if (!clock)
        return;
    if (clock->flags & MISSION_CLOCK_COUNTING) {
        // Only a later zero: the clock never shows more time than it did.
        const uint32_t zero = TimeGet() - NotBelowZero(value);
        if ((int32_t)(zero - clock->time) <= 0)
            return;
        clock->time = zero;
    } else {
        if (value == clock->time)
            return;
        clock->time = value;
    }
    Changed(clock);
}

void MissionCliClockStop(uint32_t value) {
    MissionClock* clock = Clock();
    if (!clock)
        return;
    clock->flags &= ~MISSION_CLOCK_COUNTING;
    clock->time = value;
}

void MissionCliClockSetText(const char16_t* text, uint32_t flag) {
    MissionClock* clock = Clock();
    if (!clock)
        return;
    clock->flags = (clock->flags & ~0x1u) | (flag ? 0x1u : 0);
    clock->text = text ? text : u"";
    Changed(clock);
}

void MissionCliClockRemove() {
    MissionDisplays& displays = MissionCliGetContext()->displays;
    if (!displays.clock)
        return;
    displays.clock.reset();
    MissionCliBroadcast(MISSION_UI_CLOCK_REMOVED, 0);
}

uint32_t MissionCliGetClockTime(uint32_t* out) {
    const MissionClock* clock = Clock();
    if (!clock) {
        *out = 0;
        return 0;
    }
    const uint32_t t =
        NotBelowZero((clock->flags & MISSION_CLOCK_COUNTING) ? TimeGet() - clock->time : clock->time);
    if (!clock->duration)
        *out = t;
    else
        *out = t < clock->duration ? clock->duration - t : 0;
    return 1;
}
