// The window of built cells around the eye, and the building of a cell's
// two models from the strips of the chains that cross it.
#include <algorithm>
#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/map/shore/shore.h"
#include "engine/map/shore/shoreint.h"

namespace {

// Keeps models for the cells near the eye and drops the others. ShoreMoveWindow turns the eye into
// a window of cells, releases those that left it and passes each new one to ShoreCellBuild, which
// cuts the chains into strip pieces and joins them, one submodel a piece, into a model and its
// clone. The strips, the materials and the cell's periods run in parallel, so one submodel index
// serves them all. Texture sizes and the outcome of the shader check are kept in the chain and the
// shore, so later cells reuse them.
constexpr uint32_t DEFAULT_TEXTURE_SIDE = 128;

// A texWidth other than 0 means done, so a chain's image is loaded at most once, even after a
// failure: the fallback is not 0 either. ShoreBuildStrip divides by the width and asserts that it
// is set.
void TextureSize(ShoreChain* chain) {
    if (chain->texWidth)
        return;
    uint8_t** bits = nullptr;
    Coord2u dims{0, 0};
    if (GrImageLoad(chain->texture.c_str(), &bits, nullptr, nullptr, &dims, nullptr) && dims.x) {
        chain->texWidth = dims.x;
        chain->texHeight = dims.y;
    } else {
        LogMsg(LOG_ERROR, "Could not get texture dimensions for shore texture.\n");
        chain->texWidth = chain->texHeight = DEFAULT_TEXTURE_SIDE;
    }
    if (bits)
        GrImageFree(bits);
}

// The index is the first stage's texture transform, the number ShoreApplyPhase later sets for the
// same strip, so each strip slides on its own. The second stage has no texture and takes -1.
HGrMaterial ShaderMaterial(HGrTexture texture, int32_t index) {
    const uint32_t bufferOp[] = {7};
    const uint32_t stageCount[] = {2};
    const uint32_t args[] = {0x0C03, 0x0C};
    const HGrTexture textures[] = {texture, nullptr};
    const uint32_t colorOp[] = {13, 13};
    const uint32_t alphaOp[] = {13, 13};
    const uint32_t flags[] = {0x2900, 0};
    const int32_t sets[] = {0, 0};
    const int32_t transforms[] = {index, -1};
    return GrMaterialCreateMultiPass(1, bufferOp, stageCount, 2, args, textures, colorOp, alphaOp, flags, sets,
                                     transforms, 64, 6);
}

HGrMaterial FixedMaterial(HGrTexture texture, int32_t index) {
    const uint32_t op[] = {7};
    const uint32_t flags[] = {0x2962};
    const int32_t transforms[] = {index};
    return GrMaterialCreate(1, &texture, op, flags, nullptr, transforms, 64, 6);
}

// The shore's flags start as UNCHECKED (1). The first strip tries the shader material and leaves
// them at SHADER (2) or at 0; at 0 later strips go straight to the fixed material. The caller
// closes the handle returned.
HGrMaterial StripMaterial(Shore* shore, const ShoreChain& chain, int32_t index) {
    HGrTexture texture = GrTextureCreateFromFile(chain.texture.c_str(), 0);
    HGrMaterial material = nullptr;
    if (shore->flags) {
        material = ShaderMaterial(texture, index);
        if (shore->flags & SHORE_FLAG_UNCHECKED) {
            shore->flags &= ~SHORE_FLAG_UNCHECKED;
            if (material && GrDeviceValidateMaterial(nullptr, material)) {
                shore->flags |= SHORE_FLAG_SHADER;
            } else {
                // The fixed-function material serves this shore from now on.
                HandleCloseSafe(material);
                material = nullptr;
                shore->flags &= ~SHORE_FLAG_SHADER;
            }
        }
    }
    if (!material)
        material = FixedMaterial(texture, index);
    // Closed only here because the fixed material may need the texture after the shader one was
    // refused.
    HandleCloseSafe(texture);
    return material;
}

// Spans cx - 5 to cx + 4, cut to the map: with 10 cells a side, eye cell 6 gives [1, 10) and the
// far edge's cell 10 gives [5, 10). An empty window is all zeros, so that two empty ones compare
// equal.
ShoreRect WindowAround(const Shore* shore, int32_t cx, int32_t cy) {
    ShoreRect w{std::max(0, cx - SHORE_WINDOW_HALF), std::max(0, cy - SHORE_WINDOW_HALF),
                std::min(shore->cellsX, cx + SHORE_WINDOW_HALF), std::min(shore->cellsY, cy + SHORE_WINDOW_HALF)};
    if (w.x0 >= w.x1 || w.y0 >= w.y1)
        return {0, 0, 0, 0};
    return w;
}

bool InRect(const ShoreRect& r, int32_t i, int32_t j) {
    return r.x0 <= i && i < r.x1 && r.y0 <= j && j < r.y1;
}

}  // namespace

void ShoreCellRect(const Shore* shore, int32_t i, int32_t j, float rect[4]) {
    rect[0] = shore->rect.x0 + SHORE_CELL * (float)i;
    rect[1] = shore->rect.y0 + SHORE_CELL * (float)j;
    rect[2] = rect[0] + SHORE_CELL;
    rect[3] = rect[1] + SHORE_CELL;
}

// The cell must come in empty: periods are appended and the model handles overwritten without a
// release.
void ShoreCellBuild(Shore* shore, int32_t i, int32_t j, ShoreCell* cell) {
    float rect[4];
    ShoreCellRect(shore, i, j, rect);
    std::vector<HGrGeometry> strips;
    std::vector<HGrMaterial> materials;
    for (const auto& owned : shore->chains) {
        // The box test is only a first sieve. A chain from (3072, 100) to (3000, 100) passes for
        // cells 0 and 1, but its one segment starts in cell 1, so cell 0 gets no pieces from
        // ShoreBuildStrip.
        ShoreChain* chain = owned.get();
        // The cell takes the segments starting on its low edges: a chain
        // that only touches them (along a cell line) is still its.
        if (!(chain->minX < rect[2] && rect[0] <= chain->maxX && chain->minY < rect[3] && rect[1] <= chain->maxY))
            continue;
        TextureSize(chain);
        const std::vector<ShorePiece> pieces =
            ShoreBuildStrip(rect, (uint32_t)chain->points.size(), chain->points.data(), chain->height, chain->loop,
                            chain->texWidth, chain->texHeight, chain->opacity);
        for (const ShorePiece& piece : pieces) {
            HGrGeoset geoset = GrGeosetCreate((uint32_t)piece.vertices.size(), SHORE_VERTEX_FVF,
                                              piece.vertices.data(), (uint32_t)piece.indices.size(),
                                              piece.indices.data(), 0);
            // Skipped before anything is pushed, which keeps the three lists in step.
            if (!geoset)
                continue;
            strips.push_back(geoset);
            materials.push_back(StripMaterial(shore, *chain, (int32_t)strips.size() - 1));
            // A wave too slow for its period to be a number stands still.
            const float period = chain->waveRate != 0.0f ? 1.0f / chain->waveRate : 0.0f;
            // A rate of 2 gives a period of 0.5; ShoreUpdate holds a wave of period 0 at phase
            // 0.5.
            cell->periods.push_back(std::isfinite(period) ? period : 0.0f);
        }
    }
    // A cell without strips stays in the map with null models, so it is not built again while the
    // window covers it.
    if (!strips.empty()) {
        cell->modelA = GrModelCreate((uint32_t)strips.size(), strips.data(), materials.data(), nullptr, nullptr);
        cell->modelB = cell->modelA ? GrModelClone(cell->modelA) : nullptr;
        for (HGrModel model : {cell->modelA, cell->modelB})
            if (model) {
                // The vertices are already in world units, hence the identity; ShoreUpdate puts
                // the water level in later. The push and pop leave the current world transform as
                // it was.
                GrTransformPush(GR_TRANSFORM_WORLD);
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                GrModelSetTransform(model, 0);
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
            }
    }
    for (HGrGeometry strip : strips)
        HandleClose(strip);
    // Unlike the strips, a material can be null here.
    for (HGrMaterial material : materials)
        HandleCloseSafe(material);
    if (!cell->modelA)
        cell->periods.clear();
}

void ShoreCellRelease(ShoreCell* cell) {
    HandleCloseSafe(cell->modelA);
    HandleCloseSafe(cell->modelB);
    cell->modelA = cell->modelB = nullptr;
    cell->periods.clear();
}

// Returns early while the eye keeps its place, its cell or its window, so cells are built only
// when the window changes.
void ShoreMoveWindow(Shore* shore, const Coord3f& eye) {
    // An eye that is no point leaves the window where it is.
    if (!std::isfinite(eye.x) || !std::isfinite(eye.y))
        return;
    const MapParams& m = shore->rect;
    const float x = std::clamp(eye.x, m.x0, m.x1);
    const float y = std::clamp(eye.y, m.y0, m.y1);
    if (x == shore->eye.x && y == shore->eye.y)
        return;
    auto cellOf = [&](float px, float py) {
        return std::pair<int32_t, int32_t>((int32_t)std::floor((px - m.x0) / SHORE_CELL),
                                           (int32_t)std::floor((py - m.y0) / SHORE_CELL));
    };
    const auto before = cellOf(shore->eye.x, shore->eye.y);
    // Stored even if the cell stays the same, since ShoreRender places its bit map by this eye;
    // the old cell must be taken before.
    shore->eye = {x, y, eye.z};
    const auto now = cellOf(x, y);
    if (before == now)
        return;
    const ShoreRect next = WindowAround(shore, now.first, now.second);
    // On a map of 4 cells a side each eye cell gives the window [0, 4), so nothing is rebuilt.
    if (next == shore->window)
        return;
    // Cells that stay keep their models; those that leave go; the rest are
    // built.
    for (auto it = shore->cells.begin(); it != shore->cells.end();) {
        if (InRect(next, it->first.first, it->first.second)) {
            ++it;
        } else {
            // ShoreCell has no destructor to close its models, so the release must come before the
            // erase.
            ShoreCellRelease(&it->second);
            it = shore->cells.erase(it);
        }
    }
    // The subscript inserts an empty cell, as ShoreCellBuild needs. Afterwards the keys are
    // exactly the cells of the new window.
    for (int32_t j = next.y0; j < next.y1; ++j)
        for (int32_t i = next.x0; i < next.x1; ++i)
            if (!shore->cells.count({i, j}))
                ShoreCellBuild(shore, i, j, &shore->cells[{i, j}]);
    shore->window = next;
}
