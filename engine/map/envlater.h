// The environment's calls whose parts come later: the fireworks draw nothing
// yet. A fireworks show is only remembered, so its callers can be followed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"
#include "engine/map/envapi.h"

void EnvFireworksStart(Environment* env, const char16_t* textureA, const char16_t* textureB,
                       const char16_t* textureC, const char16_t* textureD, const char16_t* skyTexture,
                       const char16_t* soundName, uint32_t type);
void EnvFireworksStop(Environment* env);

// The remembered show: at most one, for one environment.
struct EnvShow {
    const Environment* env = nullptr;
    uint32_t type = 0;
    // Textures A to D, the sky texture and the sound.
    std::vector<std::u16string> names;
    uint32_t starts = 0;
    uint32_t stops = 0;
};
const EnvShow& EnvShowGet();
void EnvShowReset();
