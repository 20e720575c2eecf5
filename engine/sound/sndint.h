// The sound module's own shared state and the calls between its files.
#pragma once

#include <cstdint>

#include "engine/sound/sndapi.h"

class CSndCategory;

// The clock the system reads; tests put a clock of their own here.
using SndClock = uint32_t (*)();
void SndSetClock(SndClock clock);
// The clock's time; the decode thread reads it as well.
uint32_t SndClockNow();
// A device that tests put in the place of the one a preference chooses.
void SndSetStandInDevice(int32_t preference, ISndDevice* device);

// Sounds in the priority list that are not streams; the sound objects keep it.
extern uint32_t s_sndPrioritySounds;
// A sound variable set by a script: a new key is dropped (and logged once)
// while the table holds SND_SCRIPT_MAX_SOUND_VARS keys, so a script that
// names ever new keys cannot grow it without end.
constexpr uint32_t SND_SCRIPT_MAX_SOUND_VARS = 1024;
void SndSetVarFromScript(uint32_t key, int32_t value);

// The music parameter record: 0 is 1 while sound runs, 1 the state, 2 the
// map, 3 to 5 the last script request's.
extern int32_t s_sndMusicParams[6];

// A sound record's volume as the device gets it (mB): its type's, offset,
// own and category volumes, held to full; silent while the program is in
// the background without global focus.
int32_t SndFinalVolume(uint32_t type, const SndInfo* info, const CSndCategory* category);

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
// Where the EAX level fader stands (mB).
int32_t SndReverbEaxLevel();

// The listener position the system keeps.
const float* SndGetListenerPosition();
// Asks for a re-prioritisation at the next update.
void SndSetDirty();
