// What the fake's records tell each other.
#pragma once

#include <vector>

#include "engine/sound/sndapi.h"

// A VOLUME line for a sound of the play record (see SndFakeSetPlayHandles).
void SndFakeNoteVolume(HSound sound, float volume);
// A SET_VAR line of the music record (see sndfakemusic.h); true when the
// variable was not set before or had another value.
bool SndFakeNoteVar(uint32_t key, int32_t value);
// Records written every frame keep their most recent lines: a full one
// drops its older half.
constexpr size_t SND_FAKE_RECORD_LIMIT = 4096;
template <typename T>
void SndFakeKeepRecent(std::vector<T>* record) {
    if (record->size() >= SND_FAKE_RECORD_LIMIT)
        record->erase(record->begin(), record->begin() + SND_FAKE_RECORD_LIMIT / 2);
}
