// The names other modules know some sound calls by.
#pragma once

#include "engine/sound/sndapi.h"

inline void SndSetDevice(int32_t preference) {
    SndSetDevicePreference(preference);
}

inline bool SndLoadSettings(const char16_t* path) {
    return SndLoadEax(path);
}

inline void SndSetActive(bool active) {
    SndSetAppActive(active);
}

inline void SndSetTypeScale(uint32_t type, float scale, uint32_t ms) {
    SndFadeTypeVolume(type, scale, ms);
}

inline int32_t SndMusicGetState() {
    return SndGetMusicState();
}

inline int32_t SndGetPerfCounter(uint32_t kind) {
    return SndGetStat(kind);
}

// Sounds start themselves once their data is in: variables set right after
// a play reach a loaded script before it first runs.
inline void SndStart(HSound) {}
