/*
 * Keeps one record of the start-up, activity and shut-down calls and produces no sound. The calls
 * store their arguments or raise a counter there and log a line, and SndFakeGet hands the record
 * out for reading. Option values also go to the music record, which keeps them for SndGetVar and
 * reports whether they changed.
 */
#include "engine/sound/fake/sndfake.h"

#include "base/rtl/log.h"
#include "engine/sound/fake/sndfakeint.h"
#include "engine/sound/fake/sndfakemusic.h"

namespace {

SndFakeRecord s_record;

}  // namespace

void SndSetDevicePreference(int32_t device) {
    s_record.device = (uint32_t)device;
    LogMsg(LOG_NOTE, "Sound stand-in: device %u", (uint32_t)device);
}

int32_t SndSetVar(uint32_t key, int32_t value) {
    // Trimming before the push keeps the list at 4096 keys or fewer.
    SndFakeKeepRecent(&s_record.varKeys);
    s_record.varKeys.push_back(key);
    // The music scripts' variables are set every frame: a line when one
    // changes.
    if (SndFakeNoteVar(key, value))
        LogMsg(LOG_NOTE, "Sound stand-in: option %08x = %u", key, (uint32_t)value);
    return value;
}

void SndLoadCategories(const char16_t* path) {
    s_record.categories = path ? path : u"";
    LogMsg(LOG_NOTE, "Sound stand-in: categories");
}

bool SndLoadEax(const char16_t* path) {
    s_record.settings = path ? path : u"";
    LogMsg(LOG_NOTE, "Sound stand-in: settings");
    return true;
}

void SndInitialize(uint32_t seed) {
    ++s_record.initializeCalls;
    LogMsg(LOG_NOTE, "Sound stand-in: initialize %u", seed);
}

void SndSetAppActive(bool active) {
    s_record.active.push_back(active);
    LogMsg(LOG_NOTE, "Sound stand-in: active %u", (uint32_t)active);
}

void SndShutdown() {
    ++s_record.shutdownCalls;
    LogMsg(LOG_NOTE, "Sound stand-in: shut down");
}

const SndFakeRecord& SndFakeGet() {
    return s_record;
}

// The play and volume records are not touched here; they have resets of their own.
void SndFakeReset() {
    s_record = SndFakeRecord{};
    SndFakeMusicReset();
}
