/*
 * Keeps one record that tests fill in and read back by reference. The queries answer from it,
 * while the fade and fireworks calls add to their counts and overwrite the arguments kept, so only
 * the last call's arguments remain.
 */
#include "engine/map/fake/mapenvfake.h"

#include "base/rtl/log.h"

namespace {

MapEnvFakeRecord s_record;

}  // namespace

bool MapIsCreated() {
    return s_record.created;
}

bool MapIsPathDataValid() {
    return s_record.pathDataValid;
}

void MapGetRect(float rect[4]) {
    for (int i = 0; i < 4; ++i)
        rect[i] = s_record.rect[i];
}

void MapEnvFade(uint32_t a, uint32_t b, float seconds) {
    ++s_record.fades;
    s_record.fadeA = a;
    s_record.fadeB = b;
    s_record.fadeSeconds = seconds;
    LogMsg(LOG_NOTE, "Map stand-in: fade %u %u", a, b);
}

void MapEnvFireworks(const char16_t* const names[MAP_FIREWORK_FILES], uint32_t kind) {
    ++s_record.fireworks;
    s_record.fireworkKind = kind;
    // Cleared first so the list holds one call's names; each is copied, so the caller's strings
    // may go afterwards.
    s_record.fireworkNames.clear();
    for (uint32_t i = 0; i < MAP_FIREWORK_FILES; ++i)
        s_record.fireworkNames.emplace_back(names[i]);
    LogMsg(LOG_NOTE, "Map stand-in: fireworks %u", kind);
}

void MapEnvFireworksStop() {
    ++s_record.fireworkStops;
    LogMsg(LOG_NOTE, "Map stand-in: fireworks stop");
}

MapEnvFakeRecord& MapEnvFakeGet() {
    return s_record;
}

void MapEnvFakeReset() {
    s_record = MapEnvFakeRecord{};
}
