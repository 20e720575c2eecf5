// A recording stand-in of the sound system's volume and callback calls
// (SndSetVolume, SndGetVolume, SndFadeTypeVolume, SndSetSoundVolume,
// SndRegisterCallback, SndUnregisterCallback, SndRunCallback), for the tests
// of modules that borrow the sound types' volumes. Type volumes start at 1.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sound/sndapi.h"

struct SndFakeVolumeCall {
    enum Kind : uint32_t { SET_VOLUME, FADE_TYPE, SOUND_VOLUME, REGISTER, UNREGISTER };
    Kind kind;
    uint32_t type;  // the sound type, or the callback key
    float value;  // the level, the scale or the sound's volume
    uint32_t ms;
    bool operator==(const SndFakeVolumeCall&) const = default;
};
const std::vector<SndFakeVolumeCall>& SndFakeVolumeCalls();
// Empties the record, sets every type volume back to 1 and drops the
// callbacks.
void SndFakeVolumeReset();
// What SndGetVolume answers for the type from now on.
void SndFakeSetTypeVolume(uint32_t type, float level);
// The callback registered under the key, or null.
SndCallback SndFakeCallback(uint32_t key);
