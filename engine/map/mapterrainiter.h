// What the map hands out of its terrain's samples: heights and tile indices
// over a sample rectangle, and the light map of the chunk that holds a
// sample.
#pragma once

#include <cstdint>
#include <optional>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grtex.h"
#include "engine/map/mapterrain.h"
#include "engine/map/terrain/trn.h"

// Row by row from (x0, y0), x fastest; heights are z, growing downward.
using MapTerrainIter = std::optional<TrnMapGridIter<float>>;
using MapTerrainTextureIter = std::optional<TrnMapGridIter<uint8_t>>;

// The rectangle (x1 and y1 exclusive) may reach the terrain's dimensions
// + 1, its grid of vertices; past that, or inverted, is a fatal assertion.
void MapTerrainIterBegin(MapTerrainIter* iter, const TrnRect& rect);
MapTerrainTextureIter* MapTerrainTextureIterBegin(MapTerrainTextureIter* iter, const TrnRect& vertexRect);
// A new handle to the light map of the chunk holding the sample (the caller
// closes it); none while that chunk has none, or for a sample off the
// terrain.
HGrTexture MapGetTerrainTileTexture(const Coord2u& sample);
