// The entry points that the music plug-in library exports, by name, with C
// linkage. The music parameter record is six 32-bit words; the format record
// is the one the sound devices read.
#pragma once

#include <cstdint>

#include "engine/sound/mp3/mp3api.h"

constexpr uint32_t ARTISTRY_PARAM_WORDS = 6;

extern "C" {
using ArtistryInitializeProc = int32_t (*)();
using ArtistryDestroyProc = void (*)();
using ArtistrySetLoggingProc = void (*)(int32_t on);
using ArtistryStartProc = int32_t (*)(const int32_t* params);
using ArtistryStopProc = void (*)();
using ArtistryGetFormatProc = int32_t (*)(WAVEFORMATEX* format);
using ArtistryGetDataProc = uint32_t (*)(void* buffer, uint32_t bytes);
using ArtistryGetVolumeProc = int32_t (*)(uint32_t instance);
}
