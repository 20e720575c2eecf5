// Ambient map sounds: sources placed on the map, mixed every frame at the
// camera target into two mixers of at most four sounds each.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

struct MapSound;

// Once a frame with the camera target; only x and y count.
void MapSoundUpdate(MapSound* sound, const Coord3f& listener);
// A disabled mixer fades its sounds out over 500 ms and forgets them.
void MapSoundSetEnabled(MapSound* sound, uint32_t enableB, uint32_t enableA);

// Sound names shared by every map sound of the process, compared without
// case; each acquire holds one reference.
const char16_t* MapSoundNameAcquire(const char16_t* name);
void MapSoundNameRelease(const char16_t* name);
// Names held now (for leak checks).
uint32_t MapSoundNameCount();
