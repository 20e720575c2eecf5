// The map's side of the path maps: the hooks through which the path code
// asks about the loaded map, and the path chunk's bloat from the map's
// geometry.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

struct Collision;
struct MapBloatState;
struct PathVertexRecord;
struct Props;
class MsProgress;

// Idempotent; done as a map loads.
void MapPathSetHooks();

// The Bloated path chunk of a Stripped one: map 0, walkable over the map's
// rectangle.
uint32_t MapPathBloat(const MapBloatState& state, uint32_t bytes, const void* data, MsProgress* progress,
                      TArray<uint8_t>* output);

// The path vertex records and portal point pairs of the collision outlines,
// then of the props (either may be null), in the order the build walks them.
void MapPathGatherRecords(const Collision* collision, const Props* props, std::vector<PathVertexRecord>* records,
                          std::vector<Coord2f>* portalPoints);
