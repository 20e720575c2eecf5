// Progress bars: the server creates, updates and removes them; the client
// advances them between updates.
#include <algorithm>
#include <cmath>

#include "base/rtl/log.h"
#include "mission/cli/mscliint.h"

namespace {

// The payload is on the stack, so a listener must copy the id during the broadcast and not keep
// the pointer.
void Post(uint32_t msg, uint32_t id) {
    const uint32_t payload[1] = {id};
    MissionCliBroadcast(msg, (uintptr_t)payload);
}

// A bar the server names; bars it never created are not there to change.
MissionProgressBar* Held(uint32_t id, uint32_t msg) {
    MissionDisplays& displays = MissionCliGetContext()->displays;
    // The range is tested first because id indexes bars. msg serves the log line alone.
    if (id < MISSION_PROGRESS_BARS && displays.bars[id])
        return displays.bars[id].get();
    LogMsg(LOG_WARNING, "Mission message %u: progress bar %u not held, dropped", msg, id);
    return nullptr;
}

// A value that is no number would stay one for good.
float Finite(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

// Null is stored as an empty text, which TextOrNull turns back into null for the reader.
void SetText(std::u16string* out, const char16_t* text) {
    *out = text ? text : u"";
}

// An empty text is none.
const char16_t* TextOrNull(const std::u16string& text) {
    return text.empty() ? nullptr : text.c_str();
}

void SetValues(MissionProgressBar* bar, uint32_t style, float rate, float value, uint32_t display1,
               uint32_t display2) {
    // Keeps the low byte as a signed number: 0xFF becomes -1 and 0x102 becomes 2.
    bar->style = (int8_t)(uint8_t)style;
    bar->rate = Finite(rate);
    bar->value = Finite(value);
    bar->display[0] = display1;
    bar->display[1] = display2;
}

}  // namespace

void MissionCliProgressCreate(uint32_t id, const char16_t* text, const char16_t* tooltip, uint32_t style, float rate,
                              float value, uint32_t display1, uint32_t display2) {
    MissionDisplays& displays = MissionCliGetContext()->displays;
    if (id >= MISSION_PROGRESS_BARS || displays.bars[id]) {
        LogMsg(LOG_WARNING, "Mission message 415: progress bar %u %s, dropped", id,
               id >= MISSION_PROGRESS_BARS ? "out of range" : "already held");
        return;
    }
    auto bar = std::make_unique<MissionProgressBar>();
    bar->id = id;
    SetText(&bar->codedContentText, text);
    SetText(&bar->tooltip, tooltip);
    SetValues(bar.get(), style, rate, value, display1, display2);
    displays.bars[id] = std::move(bar);
    // barOrder must name each held bar once: the tick follows it without a null test, and removal
    // erases a single place.
    displays.barOrder.push_back(id);
    // Sent last, so a listener can already read the new bar through MissionCliGetProgressBar.
    Post(MISSION_UI_PROGRESS_ADDED, id);
}

void MissionCliProgressRemove(uint32_t id) {
    if (!Held(id, 416))
        return;
    // Sent while the bar is still held, so a listener can read it one last time.
    Post(MISSION_UI_PROGRESS_REMOVED, id);
    MissionDisplays& displays = MissionCliGetContext()->displays;
    displays.bars[id].reset();
    // The result of find is not tested: it relies on creation having put the id of the held bar in
    // the order, as erasing the end position would be undefined.
    displays.barOrder.erase(std::find(displays.barOrder.begin(), displays.barOrder.end(), id));
}

void MissionCliProgressSetValues(uint32_t id, uint32_t style, float rate, float value, uint32_t display1,
                                 uint32_t display2) {
    MissionProgressBar* bar = Held(id, 417);
    if (!bar)
        return;
    SetValues(bar, style, rate, value, display1, display2);
    Post(MISSION_UI_PROGRESS_CHANGED, id);
}

void MissionCliProgressSetTexts(uint32_t id, const char16_t* text, const char16_t* tooltip) {
    MissionProgressBar* bar = Held(id, 418);
    if (!bar)
        return;
    // Both texts are replaced together; a null one clears what was there.
    SetText(&bar->codedContentText, text);
    SetText(&bar->tooltip, tooltip);
    Post(MISSION_UI_PROGRESS_CHANGED, id);
}

// Moves each bar by elapsed times rate and keeps it within 0 to 1: a value of 0.9 at rate 0.25 for
// 1.0 gives 1.15, stored as 1. Nothing is broadcast, so a reader has to fetch the value to see it
// move.
void MissionCliProgressTick(float elapsed) {
    MissionDisplays& displays = MissionCliGetContext()->displays;
    for (uint32_t id : displays.barOrder) {
        MissionProgressBar* bar = displays.bars[id].get();
        // A large rate overflows to an infinity, which the clamp turns into a
        // full or empty bar; only no number at all keeps the value.
        const float next = bar->value + elapsed * bar->rate;
        // Comparisons with NaN are false, so clamp would hand it back and the bar could not move
        // again.
        if (!std::isnan(next))
            bar->value = std::clamp(next, 0.0f, 1.0f);
    }
}

// *out is reset first, so a bar that is not held leaves defaults and no stale pointers. The two
// texts point into the held bar: they end with its removal or the next change of its texts.
uint32_t MissionCliGetProgressBar(uint32_t id, MissionProgressInfo* out) {
    *out = MissionProgressInfo{};
    const MissionDisplays& displays = MissionCliGetContext()->displays;
    if (id >= MISSION_PROGRESS_BARS || !displays.bars[id])
        return 0;
    const MissionProgressBar* bar = displays.bars[id].get();
    *out = {id,
            TextOrNull(bar->codedContentText),
            TextOrNull(bar->tooltip),
            bar->style,
            bar->rate,
            bar->value,
            bar->display[0],
            bar->display[1]};
    return 1;
}
