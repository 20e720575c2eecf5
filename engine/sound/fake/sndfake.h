// A recording stand-in of the sound system's start-up, activity and
// shut-down calls (the names of engine/sound/sndcompat.h); each call writes
// one log line, "Sound stand-in: ...".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sound/sndcompat.h"

struct SndFakeRecord {
    uint32_t device;  // 0 until set
    std::vector<uint32_t> varKeys;
    std::u16string categories;
    std::u16string settings;
    uint32_t initializeCalls;
    std::vector<uint32_t> active;
    uint32_t shutdownCalls;
};
const SndFakeRecord& SndFakeGet();
// Also empties the music record (sndfakemusic.h).
void SndFakeReset();

// Playing sounds: SndPlay (no handle, as the interface's sounds play),
// SndPlay3d, SndScriptSetVar, SndSetPosition and SndStop
// are recorded in call order; each started sound is a handle of its own
// whose close is recorded too.
struct SndFakePlay {
    enum Kind : uint32_t { PLAY_3D, SCRIPT_VAR, SET_POSITION, STOP, CLOSED, PLAY, VOLUME };
    Kind kind;
    uint32_t sound;  // the started sound's number, from 1
    std::u16string path;
    uint32_t flags;
    float position[3];
    float rangeFactor;
    uint32_t key;
    int32_t value;
    float volume;  // VOLUME
};
const std::vector<SndFakePlay>& SndFakePlays();
void SndFakePlaysReset();
// Sounds started and not yet closed.
uint32_t SndFakeOpenSounds();
// SndSetPosition and SndIsActive answer false (the sound has ended) for this
// sound number.
void SndFakeEndSound(uint32_t sound);

// SndGetLevel answers this loudness for the sound number (0 until set, and
// 0 for a sound that has ended); SndFakePlaysReset forgets the levels.
void SndFakeSetLevel(uint32_t sound, float level);

// Sounds that ask for a handle: while this is on, SndPlay answers each start
// without SND_FLAG_NO_HANDLE with a handle of its own, as the sound system
// does, and SndSetSoundVolume on such a handle writes a VOLUME line. Off
// after SndFakePlaysReset.
void SndFakeSetPlayHandles(bool on);
// SndPlay answers no handle for this path (a sound that cannot start) until
// SndFakePlaysReset.
void SndFakeFailPath(const std::u16string& path);

// What SndGetQuality answers (2 until set).
void SndFakeSetQuality(int32_t quality);
