// The visibility map's debug picture: what the last ray cast decided, one
// RGB565 texel per cell of the 512 x 512 samples from the window origin,
// the ground in its tile colours and hidden cells darkened.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gr/grmodel.h"

#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/mapvis.h"

inline constexpr uint32_t MAP_VIS_DEBUG_SIDE = 256;       // texels on a side
inline constexpr uint16_t MAP_VIS_DEBUG_NONE = 0x5555;    // no ground under the cell
inline constexpr uint16_t MAP_VIS_DEBUG_LOW = 0x3391;     // ground at or below the reference height
inline constexpr uint32_t MAP_VIS_DEBUG_FORMAT = GR_FMT_RGB_565;

// A sample's tile index and height (z, growing downwards); false where the
// terrain has no sample.
using MapVisDebugSampleProc = bool (*)(void* user, int32_t column, int32_t row, uint32_t* tile, float* z);

struct MapVisDebugSource {
    MapVisDebugSampleProc sample;
    void* user;
    const uint16_t* tileColors;
    uint32_t colorCount;
};

// The colour a hidden cell is shown in: red (g + 4r + 2b) / 16, green
// (g + r + b) / 4, blue (g + 2r + 4b) / 16 of its 5-, 6- and 5-bit parts.
uint16_t MapVisDebugHide(uint16_t color);
// The picture of the window at `window`: texel (i, j) is cell (i, j) of
// the window, sample (origin x + 2i, origin y + 2j). `level0` and `level4`
// are visType 0's planes (MapVisGetLevelData); a cell hidden at either is
// darkened, at both twice.
void MapVisDebugImage(const MapVisDebugSource& source, const MapVisWindow& window, float referenceZ,
                      const uint32_t* level0, const uint32_t* level4, uint16_t* out);

// With map preference 0 at 1: the picture of the current map's last cast as
// a texture, made anew each call (null otherwise, or without a map); the
// caller does not close it. Released with the map.
HGrTexture MapVisDebugBuild();
// The current map's picture (MAP_VIS_DEBUG_SIDE squared texels); false
// without a map or its terrain.
bool MapVisDebugCurrentImage(uint16_t* out);
// The picture on a quad over the lower right quarter of the screen, and the
// view frustum's 12 edges seen from above on it; nothing without a picture.
// Both read the view and projection transforms current at the call.
void MapVisDebugRender(std::vector<HGrModel>* models);
void MapVisDebugRenderOverlay(std::vector<HGrModel>* models);
void MapVisDebugRelease();

// The picture's screen rectangle in device coordinates {x0, y0, x1, y1}.
inline constexpr float MAP_VIS_DEBUG_RECT[4] = {0.5f, -1.0f, 1.0f, -0.5f};
// Where world point (x, y) lies on the picture, in texture coordinates.
void MapVisDebugTexcoord(float x, float y, float* u, float* v);
// The 12 edges of the current view frustum, near corners then far corners.
void MapVisDebugFrustumEdges(Coord3f out[12][2]);
