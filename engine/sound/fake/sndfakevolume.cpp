// The recording stand-in of the volume and callback calls.
#include "engine/sound/fake/sndfakevolume.h"

#include <map>
#include <utility>

#include "engine/sound/fake/sndfakeint.h"

namespace {

constexpr uint32_t TYPES = 5;

std::vector<SndFakeVolumeCall> s_calls;
float s_volumes[TYPES] = {1, 1, 1, 1, 1};
std::map<uint32_t, std::pair<SndCallback, uintptr_t>> s_callbacks;

}  // namespace

// The call is recorded for an out-of-range type as well, but only types 0 to 4 have a volume to
// change.
void SndSetVolume(uint32_t type, float level) {
    s_calls.push_back({SndFakeVolumeCall::SET_VOLUME, type, level, 0});
    if (type < TYPES)
        s_volumes[type] = level;
}

float SndGetVolume(uint32_t type) {
    return type < TYPES ? s_volumes[type] : 0.0f;
}

void SndFadeTypeVolume(uint32_t type, float scale, uint32_t ms) {
    // The fade is recorded and not carried out: SndGetVolume keeps answering the volume from
    // before.
    s_calls.push_back({SndFakeVolumeCall::FADE_TYPE, type, scale, ms});
}

void SndSetSoundVolume(HSound sound, float volume) {
    // This record does not say which sound was meant, and its type field is just 0. The play
    // record, told next, resolves the handle to a sound number.
    s_calls.push_back({SndFakeVolumeCall::SOUND_VOLUME, 0, volume, 0});
    SndFakeNoteVolume(sound, volume);
}

void SndRegisterCallback(SndCallback fn, uint32_t key, uintptr_t user) {
    s_calls.push_back({SndFakeVolumeCall::REGISTER, key, 0, 0});
    // A second registration under the same key replaces the function and its user value.
    s_callbacks[key] = {fn, user};
}

void SndUnregisterCallback(uint32_t key) {
    s_calls.push_back({SndFakeVolumeCall::UNREGISTER, key, 0, 0});
    s_callbacks.erase(key);
}

// Runs the function at once on the caller's thread and records nothing. An unknown key does
// nothing.
void SndRunCallback(uint32_t key) {
    auto found = s_callbacks.find(key);
    if (found != s_callbacks.end())
        found->second.first(found->second.second);
}

const std::vector<SndFakeVolumeCall>& SndFakeVolumeCalls() {
    return s_calls;
}

void SndFakeVolumeReset() {
    s_calls.clear();
    for (float& volume : s_volumes)
        volume = 1;
    s_callbacks.clear();
}

// Unlike SndSetVolume this adds no line, so a test can prepare a volume without disturbing the
// calls it compares.
void SndFakeSetTypeVolume(uint32_t type, float level) {
    if (type < TYPES)
        s_volumes[type] = level;
}

SndCallback SndFakeCallback(uint32_t key) {
    auto found = s_callbacks.find(key);
    return found == s_callbacks.end() ? nullptr : found->second.first;
}
