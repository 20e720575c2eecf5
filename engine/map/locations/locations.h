// The map's placed points: two kinds of locations, each a position with a
// size and an angle. The client only holds them for the game to read.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/map/mapobjects.h"

inline constexpr uint32_t LOCATIONS_SIGNATURE = 0x090923f8;
inline constexpr uint32_t LOCATIONS_KINDS = 2;
inline constexpr uint32_t LOCATIONS_TAG_END = 255;

struct Location {
    float x;
    float y;
    float size;
    float angle;  // radians
};

struct Locations {
    TArray<Location> kinds[LOCATIONS_KINDS] = {TArray<Location>(16), TArray<Location>(16)};
};

// The locations of one kind (0 or 1); an empty list for any other kind.
const TArray<Location>& LocationsGet(const Locations* locations, uint32_t kind);
