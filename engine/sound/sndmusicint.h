// Music: one stream at a time, from the music plug-in or from a file,
// requested by sound scripts. Requests queue behind the current stream; the
// current one fades out unless it may not be interrupted.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "engine/sound/sndenvelope.h"
#include "engine/sound/sndtypes.h"

DECLARE_HANDLE(HMusic);

constexpr uint32_t SND_MUSIC_CATEGORY = 0x300a2b5b;
constexpr uint32_t SND_MUSIC_FADE_MS = 1000;
constexpr uint32_t SND_MUSIC_FADE_MAX_MS = 3500;
constexpr uint32_t SND_MUSIC_ENVELOPE_MS = 50;

// A handle even with sound off (then no stream stands behind it). Closing
// its last handle (HandleClose) ends the stream with its fade.
HMusic SndMusicCreate(const char16_t* name, const SndInfo* info, const TSndEnvelope<int32_t>* volume);
bool SndMusicIsPlaying(HMusic music);
void SndMusicSetVolume(HMusic music, float level);
void SndMusicRefreshType(uint32_t type);
void SndMusicEndAll();
void SndMusicEndAllFade(uint32_t ms);
void SndMusicDestroyAll();
void SndMusicUpdate();
// Words 3 to 5 of the parameter record a plug-in stream starts with.
void SndMusicSetScriptParams(int32_t word3, int32_t word4, int32_t word5);
// The state of the current stream (0 opening ... 4 finished), -1 without.
int32_t SndMusicCurrentState();
