// Starting and stopping a map's fireworks show, and the last show started
// for the callers' tests.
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

// The last show started and the counts of starts and stops
// (environment/envfireworksstart.cpp), for the callers' tests.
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
