// The world map view's plain layers: grids of tile textures, the soft
// border around the world's bounds and the footprint quads. Geometry is in
// the view's model space: map x, negated map y.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"

struct GmMapQuadVertex {
    float x, y, z;
    float u, v;
};
struct GmMapQuadGeometry {
    std::vector<GmMapQuadVertex> vertices;
    std::vector<uint16_t> indices;
};

// Appends the quad over map pixels x0 .. x1, y0 .. y1 with texture
// coordinates u0 .. u1 across and v0 .. v1 down.
void GmMapAddQuad(GmMapQuadGeometry* geometry, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                  float v1);
// A model of one quad and one texture (the model takes its own reference);
// the material's layer takes a texture transform with `transform`.
HGrModel GmMapBuildQuadModel(const GmMapQuadGeometry& geometry, HGrTexture texture, bool transform);

// One model with a submodel per tile of a columns x rows grid over
// 0 .. width, 0 .. height; tile (x, y) is textures[y * columns + x], its
// coordinates inset by half a texel of `texels`.
HGrModel GmMapBuildTileGrid(uint32_t columns, uint32_t rows, float width, float height, uint32_t texels,
                            const std::vector<HGrTexture>& textures);

// The ramp's rows: row 0 opaque, row 31 clear.
constexpr uint32_t GM_MAP_BORDER_RAMP = 32;
// The frame between the outer and the inner rectangle (map pixels), opaque,
// and a band `fade` wide inside the inner one that fades out.
void GmMapBuildBorderGeometry(const MathRect& outer, const MathRect& inner, float fade, GmMapQuadGeometry* geometry);
// Creates the ramp texture on first use.
HGrModel GmMapBuildBorderModel(const GmMapQuadGeometry& geometry, HGrTexture* ramp);
void GmMapUpdateBorderModel(HGrModel model, const GmMapQuadGeometry& geometry);
// The ramp: row i holds 255 - floor(i / 31 x 255).
std::vector<uint8_t> GmMapBorderRampTexels();

// Each footprint point a quad 8 pixels square; at most this many.
constexpr float GM_MAP_FOOTPRINT_SIZE = 8.0f;
constexpr uint32_t GM_MAP_FOOTPRINTS_MAX = 0x10000 / 4;
// The footprint grid's cell is 1152 world units (12 map pixels).
constexpr float GM_MAP_FOOTPRINT_CELL = 1152.0f;
struct GmMapFootprintGrid {
    const uint16_t* cells;
    uint32_t w, h;
};
// The points of the grid's non-zero cells, anchored at the area's left and
// bottom edges (map pixels).
void GmMapFootprintPoints(const GmMapFootprintGrid& grid, float areaX0, float areaY1, std::vector<float>* points);
