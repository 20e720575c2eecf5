// The visibility map: which ground cells around the camera the eye can see,
// as bit planes at five resolutions for the terrain, the zones and the
// shores. Process-wide: one for the current map.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

struct MapVisData;

inline constexpr int32_t MAP_CX = 400;  // cells of the window on a side
inline constexpr int32_t MAP_CY = 400;
inline constexpr uint32_t MAP_CX_DWORDS = 13;
inline constexpr int32_t MAP_CHUNK_SIZE = 32;  // samples
inline constexpr int32_t MAP_WINDOW_CHUNKS = 25;
inline constexpr int32_t CAMERA_CHUNK_X = 12;
inline constexpr int32_t CAMERA_CHUNK_Y = 12;
inline constexpr int32_t BLOCKS_PER_CHUNK_X = 16;
inline constexpr int32_t BLOCKS_PER_CHUNK_Y = 16;
inline constexpr uint32_t MAP_VIS_MIP_LEVELS = 5;
inline constexpr uint32_t MAP_VIS_TYPES = 2;
inline constexpr float MAP_VIS_SAMPLE_UNITS = 96.0f;
inline constexpr float MAP_VIS_DEFAULT_OFFSET = 240.0f;

// Vertex heights of the terrain: w x h samples from column x, row y (rows
// from the map's top edge), row-major into out. Only samples of the map
// (0..width, 0..height) are asked for.
using MapVisHeightProc = void (*)(void* user, int32_t x, int32_t y, int32_t w, int32_t h, float* out);

// What the visibility map reads of the current map.
struct MapVisSource {
    float x0, y0, x1, y1;  // map rectangle
    MapVisHeightProc heights;
    void* user;
    const MapVisData* visData;  // may be null
};

// The window of the last update, in samples {x0, y0, x1, y1} (x1, y1
// exclusive), and its origin (may lie off the map).
struct MapVisWindow {
    int32_t x0, y0, x1, y1;
    int32_t originX, originY;
    int32_t cameraX, cameraY;  // the camera's cell in the window
};

void MapVisReset();
void MapVisToggleDebug();
void MapVisFillLevels();
// Facade form: reads the current map (nothing changes without one) and
// masks the planes by the view frustum.
void MapVisUpdate(const Coord3f& eye, float referenceZ, uint32_t* changed, uint32_t* waterVisible);
// The same over a given source; `columns` gives per window row the
// [first, end) cells in view (null: every cell).
void MapVisCompute(const MapVisSource& source, const Coord3f& eye, float referenceZ, const int32_t (*columns)[2],
                   uint32_t* changed, uint32_t* referenceVisible);
// Where the window lies for an eye over a source (no state is touched).
MapVisWindow MapVisPlaceWindow(const MapVisSource& source, const Coord3f& eye);
// A plane's words: (400 >> level) rows of ((400 >> level) + 31) / 32 words.
const uint32_t* MapVisGetLevelData(uint32_t visType, uint32_t level, const uint32_t** end);
uint32_t MapVisLevelWords(uint32_t level);
const MapVisWindow& MapVisGetWindow();
// The reference height of the last cast (not a number before any).
float MapVisGetReferenceZ();
// The cell heights of the last rebuild: {a: highest, raised by the height
// offset; b: lowest} of window cell (x, y).
void MapVisGetCell(int32_t x, int32_t y, float* a, float* b);
