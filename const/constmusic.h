// The music situations the mission client names: the music state and its
// argument for the music scripts.
#pragma once

#include <cstdint>

constexpr uint32_t CONST_MUSIC_SITUATIONS = 23;

struct ConstMusicSituation {
    int32_t state;
    uint32_t argument;
};
// False (and zeroes) for a situation beyond the table.
bool ConstMusicGetSituation(uint32_t situation, ConstMusicSituation* out);
