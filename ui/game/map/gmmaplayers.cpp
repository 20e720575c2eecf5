/*
 * Builds the flat geometry of the map's layers and wraps it into models. Callers collect quads in
 * a GmMapQuadGeometry, in map coordinates with y pointing down, which are negated on the way into
 * the vertices; a geoset and a one-layer material are then made from them and joined in a model
 * the caller owns. The tile grid uses one submodel per tile, while the border is a single mesh
 * whose geoset can be swapped in place when the view changes. Footprints are only unpacked into
 * points here, not drawn.
 */
#include "ui/game/map/gmmaplayers.h"

#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/img/imgfmt.h"
#include "ui/game/map/gmmapquery.h"

namespace {

constexpr uint32_t QUAD_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
// Three position floats and two texture coordinates, passed on as raw memory in the order of
// QUAD_FVF.
static_assert(sizeof(GmMapQuadVertex) == 20);

HGrGeoset MakeGeoset(const GmMapQuadGeometry& geometry) {
    if (geometry.indices.empty())
        return nullptr;
    return GrGeosetCreate((uint32_t)geometry.vertices.size(), QUAD_FVF, geometry.vertices.data(),
                          (uint32_t)geometry.indices.size(), geometry.indices.data(), 0);
}

HGrMaterial MakeMaterial(HGrTexture texture, bool transform) {
    const uint32_t op = GR_TEXOP_LOAD;
    const uint32_t flags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_DIFFUSE |
                           (transform ? GR_TEXFLAG_TRANSFORM : 0u);
    // The matrix index is passed only along with the transform flag; both indices refer to the
    // first entry.
    const int32_t set = 0, matrix = 0;
    return GrMaterialCreate(1, &texture, &op, &flags, &set, transform ? &matrix : nullptr,
                            GR_MATERIAL_DISABLE_CULLING, GR_SORT_DEFAULT);
}

}  // namespace

void GmMapAddQuad(GmMapQuadGeometry* geometry, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                  float v1) {
    // Taken before the four vertices are added. Indices have 16 bits, so one geometry must stay
    // within 65536 vertices, or 16384 quads.
    const uint16_t base = (uint16_t)geometry->vertices.size();
    geometry->vertices.push_back({x0, -y0, 0.0f, u0, v0});
    geometry->vertices.push_back({x1, -y0, 0.0f, u1, v0});
    geometry->vertices.push_back({x0, -y1, 0.0f, u0, v1});
    geometry->vertices.push_back({x1, -y1, 0.0f, u1, v1});
    // Two triangles over the diagonal from the first corner to the last. The second quad has base
    // 4 and gets 4, 7, 6 and 4, 5, 7.
    for (uint16_t k : {0, 3, 2, 0, 1, 3})
        geometry->indices.push_back((uint16_t)(base + k));
}

HGrModel GmMapBuildQuadModel(const GmMapQuadGeometry& geometry, HGrTexture texture, bool transform) {
    HGrGeoset geoset = MakeGeoset(geometry);
    HGrMaterial material = texture ? MakeMaterial(texture, transform) : nullptr;
    HGrModel model = geoset && material ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    // Closed whether or not the model came about, since either one may exist without the other.
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    return model;
}

HGrModel GmMapBuildTileGrid(uint32_t columns, uint32_t rows, float width, float height, uint32_t texels,
                            const std::vector<HGrTexture>& textures) {
    ASSERT(columns && rows && textures.size() == (size_t)columns * rows);
    // Half a texel of inset puts the quad's edges on the centres of the outermost texels, so
    // filtering does not blend in the opposite edge at the seams. 256 texels give 0.00195 to
    // 0.99805; 0 turns the inset off.
    const float half = texels ? 0.5f / (float)texels : 0.0f;
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    for (uint32_t y = 0; y < rows; ++y) {
        for (uint32_t x = 0; x < columns; ++x) {
            GmMapQuadGeometry quad;
            // The right edge of a tile and the left edge of the next come from the same
            // expression, so they are equal to the last bit and leave no gap. The textures are
            // expected row by row.
            GmMapAddQuad(&quad, width * x / columns, height * y / rows, width * (x + 1) / columns,
                         height * (y + 1) / rows, half, half, 1.0f - half, 1.0f - half);
            HGrGeoset geoset = MakeGeoset(quad);
            HGrMaterial material = MakeMaterial(textures[(size_t)y * columns + x], false);
            // Both lists must stay parallel, so a tile lacking either part is dropped whole.
            // Submodel numbers then no longer match tile numbers.
            if (geoset && material) {
                geosets.push_back(geoset);
                materials.push_back(material);
            } else {
                HandleCloseSafe(geoset);
                HandleCloseSafe(material);
            }
        }
    }
    HGrModel model = geosets.empty() ? nullptr
                                     : GrModelCreate((uint32_t)geosets.size(), geosets.data(), materials.data(),
                                                     nullptr, nullptr);
    for (HGrGeoset g : geosets)
        HandleClose(g);
    for (HGrMaterial m : materials)
        HandleClose(m);
    return model;
}

void GmMapBuildBorderGeometry(const MathRect& outer, const MathRect& inner, float fade, GmMapQuadGeometry* geometry) {
    geometry->vertices.clear();
    geometry->indices.clear();
    // The centres of the ramp's first and last rows, where alpha is exactly 255 and 0.
    const float half = 0.5f / GM_MAP_BORDER_RAMP;
    const float opaque = half, clear = 1.0f - half;
    // fade must stay below half of the inner rectangle's shorter side, or this rectangle turns
    // inside out.
    const MathRect faded = {inner.x0 + fade, inner.y0 + fade, inner.x1 - fade, inner.y1 - fade};
    // A ring of eight quads between two rectangles: a 4 x 4 grid of vertices
    // without its middle quad; the inner rectangle's corners take vInner.
    auto ring = [geometry](const MathRect& o, const MathRect& i, float vOuter, float vInner) {
        const float xs[4] = {o.x0, i.x0, i.x1, o.x1}, ys[4] = {o.y0, i.y0, i.y1, o.y1};
        const uint16_t base = (uint16_t)geometry->vertices.size();
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c) {
                const bool in = (r == 1 || r == 2) && (c == 1 || c == 2);
                geometry->vertices.push_back({xs[c], -ys[r], 0.0f, 0.5f, in ? vInner : vOuter});
            }
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 3; ++c) {
                if (r == 1 && c == 1)
                    continue;
                // Rows are four vertices apart. In the second ring, with base 16, the quad at r =
                // 1, c = 2 has the corners 22, 23, 26 and 27.
                const uint16_t tl = (uint16_t)(base + 4 * r + c), tr = (uint16_t)(tl + 1);
                const uint16_t bl = (uint16_t)(tl + 4), br = (uint16_t)(bl + 1);
                for (uint16_t k : {tl, br, bl, tl, tr, br})
                    geometry->indices.push_back(k);
            }
    };
    // The first ring is solid; the second falls from opaque to clear, and its open middle leaves
    // the map uncovered. Together they make 32 vertices and 96 indices.
    ring(outer, inner, opaque, opaque);
    ring(inner, faded, opaque, clear);
}

std::vector<uint8_t> GmMapBorderRampTexels() {
    // Alpha falls row by row and is constant along a row, which is why the border can use 0.5 for
    // u everywhere.
    std::vector<uint8_t> texels(GM_MAP_BORDER_RAMP * GM_MAP_BORDER_RAMP);
    for (uint32_t i = 0; i < GM_MAP_BORDER_RAMP; ++i)
        for (uint32_t j = 0; j < GM_MAP_BORDER_RAMP; ++j)
            texels[i * GM_MAP_BORDER_RAMP + j] = (uint8_t)(255 - i * 255 / (GM_MAP_BORDER_RAMP - 1));
    return texels;
}

HGrModel GmMapBuildBorderModel(const GmMapQuadGeometry& geometry, HGrTexture* ramp) {
    ASSERT(ramp);
    // The ramp is made on first use and stays with the caller for later models. If that fails, the
    // pointer remains null, no model results and the next call tries again.
    if (!*ramp) {
        const std::vector<uint8_t> texels = GmMapBorderRampTexels();
        const void* bits = texels.data();
        const Coord2u dims = {GM_MAP_BORDER_RAMP, GM_MAP_BORDER_RAMP};
        *ramp = GrTextureCreate(&bits, GR_FMT_A_8, &dims, 1, GR_TEXTURE_NO_MIPS);
    }
    return GmMapBuildQuadModel(geometry, *ramp, false);
}

void GmMapUpdateBorderModel(HGrModel model, const GmMapQuadGeometry& geometry) {
    if (!model)
        return;
    // Empty geometry yields no geoset, and the model then keeps the one it has.
    if (HGrGeoset geoset = MakeGeoset(geometry)) {
        GrModelSetSubmodelGeoset(model, 0, geoset);
        HandleClose(geoset);
    }
}

void GmMapFootprintPoints(const GmMapFootprintGrid& grid, float areaX0, float areaY1, std::vector<float>* points) {
    points->clear();
    if (!grid.cells)
        return;
    for (uint32_t i = 0; i < grid.h; ++i) {
        for (uint32_t j = 0; j < grid.w; ++j) {
            const uint32_t u = grid.cells[(size_t)i * grid.w + j];
            // 0 marks a cell without a footprint.
            if (!u)
                continue;
            if (points->size() / 2 >= GM_MAP_FOOTPRINTS_MAX)
                return;
            // The low six bits are the x offset and the next six the y offset, in 63rds of a cell:
            // 2079 = 32 * 64 + 31 lies at 31/63 and 32/63.
            const float fx = (float)(u & 63) / 63.0f * GM_MAP_FOOTPRINT_CELL;
            const float fy = (float)((u >> 6) & 63) / 63.0f * GM_MAP_FOOTPRINT_CELL;
            points->push_back(areaX0 + ((float)j * GM_MAP_FOOTPRINT_CELL + fx) / GM_MAP_WORLD_UNITS_PER_PIXEL);
            // Rows count upwards from the area's lower edge while map y grows downwards, hence the
            // minus.
            points->push_back(areaY1 - ((float)i * GM_MAP_FOOTPRINT_CELL + fy) / GM_MAP_WORLD_UNITS_PER_PIXEL);
        }
    }
}
