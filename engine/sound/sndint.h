// The sound module's own shared state and the calls between its files.
#pragma once

#include <cstdint>

#include "engine/sound/sndapi.h"

// The clock the system reads; tests put a clock of their own here.
using SndClock = uint32_t (*)();
void SndSetClock(SndClock clock);
// The clock's time; the decode thread reads it as well.
uint32_t SndClockNow();
// A device that tests put in the place of the one a preference chooses.
void SndSetStandInDevice(int32_t preference, ISndDevice* device);

// Sounds in the priority list that are not streams; the sound objects keep it.
extern uint32_t s_sndPrioritySounds;
// The music parameter record's words (1 the state, 2 the map).
extern int32_t s_sndMusicParams[4];

// Fader record of a sound type.
struct SndFader {
    float scale;
    float from;
    float to;
    uint32_t start;
    uint32_t end;
    int32_t current;
    int32_t active;
};
// The unscaled level a fader stands at.
float SndFaderLevel(const SndFader* fader, uint32_t now);
void SndFaderStart(SndFader* fader, float target, uint32_t ms, uint32_t now);
void SndFaderStep(SndFader* fader, uint32_t now);

// Categories.
class CSndCategory;
CSndCategory* SndCategoryLookup(uint32_t key);
CSndCategory* SndCategoryFindOrCreate(uint32_t key);
uint32_t SndCategoryKey(const char* name);
void SndCategoryUpdateAllowances(float headroom);
void SndCategoryDestroyAll();

// Reverb presets and their blend.
struct SndEnvSound {
    uint32_t preset;
    int32_t volume;  // mB
};
uint32_t SndReverbPresetCount();
const SndReverb* SndReverbPreset(uint32_t index);
const SndReverb* SndReverbCurrent();
void SndReverbBlend(const SndEnvSound* sounds, uint32_t count);
void SndReverbOff();
void SndReverbFreePresets();
void SndReverbFadeEax(float level, uint32_t ms);
void SndReverbStepEax();
