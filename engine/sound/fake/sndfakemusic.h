// The recording stand-in of the music calls: the music state and its
// argument, the global music-script variables, and what the music scripts
// answer for the state.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sound/sndapi.h"

struct SndFakeMusicCall {
    enum Kind : uint32_t { SET_STATE, SET_VAR };
    Kind kind;
    uint32_t key;   // the state, or the variable's name hash
    int32_t value;  // the argument, or the variable's value
    bool operator==(const SndFakeMusicCall&) const = default;
};
// SndMusicSetState and SndSetVar in call order (the most recent few
// thousand).
const std::vector<SndFakeMusicCall>& SndFakeMusicCalls();
// Empties the record; the state and every variable go back to 0.
void SndFakeMusicReset();
// The scripts moved the music on: SndGetMusicState answers this from now on
// (until the next SndMusicSetState).
void SndFakeSetMusicState(int32_t state);
