// A fireworks show in the sky: flashes, rising trails and bursts of stars in
// four particle layers, one of them lighting the world at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"

struct EnvFireworks;

// textures: the layers' A, B, C and D; a null sound name plays none. The
// graphics objects are made at the first update.
EnvFireworks* EnvFireworksCreate(const char16_t* const textures[4], const char16_t* soundName, uint32_t type);
void EnvFireworksDestroy(EnvFireworks* show);
// focus and viewDir in the sky pass's frame (the viewer at (0, 0)).
void EnvFireworksUpdate(EnvFireworks* show, float seconds, const Coord3f& focus, const Coord3f& viewDir);
void EnvFireworksRender(EnvFireworks* show, std::vector<HGrModel>* models);
// Emitters alive in every show of the process.
uint32_t EnvFireworksLiveEmitters();
