// Sound scripts: a compiled program (chunk container of type 8: chunk 1 the
// file names, chunk 2 the byte code) that a small stack machine runs to
// choose, shape and play sounds and music. Malformed programs end quietly.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/sound/sndapi.h"
#include "engine/sound/sndmusicint.h"

DECLARE_HANDLE(HSndScriptCode);
DECLARE_HANDLE(HSndScriptContext);

constexpr uint8_t SND_SCRIPT_CONTAINER_TYPE = 8;
constexpr uint32_t SND_SCRIPT_CHUNK_NAMES = 1;
constexpr uint32_t SND_SCRIPT_CHUNK_CODE = 2;
constexpr uint32_t SND_SCRIPT_STACK = 32;
constexpr uint32_t SND_SCRIPT_REGISTERS = 32;
constexpr uint32_t SND_SCRIPT_MAX_STEPS = 499;
constexpr uint32_t SND_SCRIPT_HOLD_MS = 100;
constexpr uint32_t SND_SCRIPT_CHILD_WAIT_MS = 500;
// Variables one context holds at most.
constexpr uint32_t SND_SCRIPT_MAX_VARS = 256;
// Scripts started by scripts, nested at most this deep (a script that plays
// itself would otherwise multiply every run), and scripts alive at once.
constexpr uint32_t SND_SCRIPT_MAX_DEPTH = 4;
constexpr uint32_t SND_SCRIPT_MAX_LIVE = 256;

// What a script reaches of sound; tests put their own in its place.
struct SndScriptHost {
    HSound (*play)(const char16_t* path, SndInfo* info);
    bool (*isActive)(HSound sound);
    void (*stop)(HSound sound, uint32_t fadeMs);
    void (*close)(HSound sound);
    bool (*setPosition)(HSound sound, const float position[3]);
    void (*setVolume)(HSound sound, float level);
    float (*getLevel)(HSound sound);
    HMusic (*music)(const char16_t* path, const SndInfo* info, const TSndEnvelope<int32_t>* volume);
};
// Null restores the sound system's own.
void SndScriptSetHost(const SndScriptHost* host);

HSndScriptCode SndScriptLoadCode(const char16_t* path, HRiff riff);
// The code's names, for tests: count and name n (null beyond).
uint32_t SndScriptNameCount(HSndScriptCode code);
const char16_t* SndScriptName(HSndScriptCode code, uint32_t n);
uint32_t SndScriptCodeBytes(HSndScriptCode code);

// The context holds a reference on the code; both close by HandleClose.
HSndScriptContext SndScriptCreateContext(HSndScriptCode code, const float position[3], float rangeFactor,
                                         uint32_t flags);
// 0 when finished; otherwise the milliseconds until the next run.
uint32_t SndScriptRun(HSndScriptContext context);
void SndScriptStop(HSndScriptContext context, uint32_t fadeMs);
void SndScriptSetPosition(HSndScriptContext context, const float position[3]);
void SndScriptSetVolume(HSndScriptContext context, float level);
int32_t SndScriptGetEnvironment(HSndScriptContext context);
bool SndScriptTakeJoinEnvironment(HSndScriptContext context);
float SndScriptGetLevel(HSndScriptContext context);
void SndScriptReset(HSndScriptContext context);
void SndScriptSetContextVar(HSndScriptContext context, uint32_t key, int32_t value);
bool SndScriptHasEnded(HSndScriptContext context);
// A context variable (0 when absent).
int32_t SndScriptGetContextVar(HSndScriptContext context, uint32_t key);
// The generator every script draws from.
void SndScriptSeed(uint32_t seed);
// How deep a sound created now sits under scripts: 0 outside a script's
// play, else one more than the playing script's own.
uint32_t SndScriptSpawnDepth();
void SndScriptSetDepth(HSndScriptContext context, uint32_t depth);
