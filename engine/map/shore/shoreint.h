// The shore's chains, cells and strips.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapparams.h"

constexpr float SHORE_CELL = 3072.0f;
constexpr int32_t SHORE_WINDOW_HALF = 5;
constexpr uint32_t SHORE_VERTEX_FVF = 0x109;
// A strip piece's vertices stay addressable by 16-bit indices.
constexpr uint32_t SHORE_PIECE_VERTICES = 65536;
constexpr uint32_t SHORE_FLAG_UNCHECKED = 1;
constexpr uint32_t SHORE_FLAG_SHADER = 2;

struct ShoreChain {
    float waveRate;
    float minX, minY, maxX, maxY;
    float height;
    uint32_t loop;
    float opacity;
    uint32_t texWidth, texHeight;  // 0 until first needed
    std::u16string texture;
    std::vector<Coord2f> points;
};

struct ShoreCell {
    std::vector<float> periods;  // one per submodel
    HGrModel modelA = nullptr;
    HGrModel modelB = nullptr;
};

// The window and cell rectangles are [x0, x1) x [y0, y1) in cells.
struct ShoreRect {
    int32_t x0, y0, x1, y1;
    bool operator==(const ShoreRect&) const = default;
};

struct Shore {
    MapParams rect;
    std::vector<std::unique_ptr<ShoreChain>> chains;
    Coord3f eye;
    ShoreRect window{0, 0, 0, 0};
    int32_t cellsX, cellsY;
    std::map<std::pair<int32_t, int32_t>, ShoreCell> cells;
    double time = 0.0;
    uint8_t color[3] = {0, 0, 0};
    Coord3f lightDir{0, 0, 0};
    uint32_t flags = SHORE_FLAG_UNCHECKED;
    std::vector<HGrModel> visible;
};

struct ShoreVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
struct ShorePiece {
    std::vector<ShoreVertex> vertices;
    std::vector<uint16_t> indices;
};

// The left normal at point i, averaged over nearby segments (zero stays
// zero).
Coord2f ShoreChainNormal(const Coord2f* points, uint32_t count, uint32_t i, uint32_t loop);
// The strip of a chain inside the cell rectangle (x0, y0, x1, y1), in
// pieces of at most SHORE_PIECE_VERTICES vertices; none when no segment
// starts inside.
std::vector<ShorePiece> ShoreBuildStrip(const float rect[4], uint32_t count, const Coord2f* points, float height,
                                        uint32_t loop, uint32_t texWidth, uint32_t texHeight, float opacity);
// The cell's rectangle in world units.
void ShoreCellRect(const Shore* shore, int32_t i, int32_t j, float rect[4]);
void ShoreCellBuild(Shore* shore, int32_t i, int32_t j, ShoreCell* cell);
void ShoreCellRelease(ShoreCell* cell);
// Applies a wave phase to a submodel of a model (0 model A, 1 model B).
void ShoreApplyPhase(HGrModel model, uint32_t which, uint32_t index, float phase, const uint8_t color[3]);
// Keeps the window of built cells around the (clamped) eye.
void ShoreMoveWindow(Shore* shore, const Coord3f& eye);
