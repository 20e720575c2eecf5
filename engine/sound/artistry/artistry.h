// The music plug-in library: loaded when the decode thread starts, unloaded
// when it stops. Every call names the instance it means; a call with any id
// but the running instance's does nothing and answers 0.
#pragma once

#include <cstdint>

#include "engine/sound/mp3/mp3api.h"

constexpr int32_t ARTISTRY_STATUS_ABSENT = 0;     // no music service installed
constexpr int32_t ARTISTRY_STATUS_UNUSABLE = 1;   // installed, library not usable
constexpr int32_t ARTISTRY_STATUS_READY = 2;
constexpr int32_t ARTISTRY_STATUS_PLAYING = 3;

// The library's file name, looked for in the folder the "MusicPath" value of
// the "Artistry" software key names.
extern const char16_t ARTISTRY_LIBRARY_NAME[];

bool ArtistryLoad();
void ArtistryUnload();
int32_t ArtistryGetStatus();

// params: the six words of the music parameter record. 0 when the library
// did not start music.
uint32_t ArtistryStartInstance(const int32_t* params);
void ArtistryStopInstance(uint32_t instance);
// False unless the library gave a format the devices can play: 16-bit PCM,
// one or two channels, 8000 to 48000 Hz, its sizes agreeing.
bool ArtistryGetFormatOf(uint32_t instance, WAVEFORMATEX* format);
// Fills the buffer from the library until it is full or the library has no
// more now; the bytes it did not fill are zeroed. Returns the bytes filled.
uint32_t ArtistryRead(uint32_t instance, void* buffer, uint32_t bytes);
int32_t ArtistryGetVolumeOf(uint32_t instance);
