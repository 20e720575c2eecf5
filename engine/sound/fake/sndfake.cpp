#include "engine/sound/fake/sndfake.h"

#include "base/rtl/log.h"

namespace {

SndFakeRecord s_record;

}  // namespace

void SndSetDevice(uint32_t device) {
    s_record.device = device;
    LogMsg(LOG_NOTE, "Sound stand-in: device %u", device);
}

uint32_t SndSetVar(uint32_t key, uint32_t value) {
    s_record.varKeys.push_back(key);
    LogMsg(LOG_NOTE, "Sound stand-in: option %08x = %u", key, value);
    return value;
}

void SndLoadCategories(const char16_t* path) {
    s_record.categories = path ? path : u"";
    LogMsg(LOG_NOTE, "Sound stand-in: categories");
}

void SndLoadSettings(const char16_t* path) {
    s_record.settings = path ? path : u"";
    LogMsg(LOG_NOTE, "Sound stand-in: settings");
}

void SndInitialize(uint32_t seed) {
    ++s_record.initializeCalls;
    LogMsg(LOG_NOTE, "Sound stand-in: initialize %u", seed);
}

void SndSetActive(uint32_t active) {
    s_record.active.push_back(active);
    LogMsg(LOG_NOTE, "Sound stand-in: active %u", active);
}

void SndShutdown() {
    ++s_record.shutdownCalls;
    LogMsg(LOG_NOTE, "Sound stand-in: shut down");
}

const SndFakeRecord& SndFakeGet() {
    return s_record;
}

void SndFakeReset() {
    s_record = SndFakeRecord{};
}
