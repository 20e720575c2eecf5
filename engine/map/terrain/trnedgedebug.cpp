// The chunk border debug model: translucent ribbons standing on the chunk's
// top row and left column (green), and on the middle column or row (blue)
// of the chunks next to the terrain's edge, so the seams between chunks and
// their detail levels can be seen in the world.
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnupdate.h"

namespace {

constexpr uint32_t BORDER_COLOUR = 0x6000FF00;
constexpr uint32_t MIDDLE_COLOUR = 0x600F0FFF;
constexpr uint32_t MIDDLE = CHUNK_SIZE / 2;

// One submodel's geometry and its colour.
HGrModel Model(const TrnEdgeDebugMesh* meshes, uint32_t count) {
    HGrGeometry geometry[2] = {};
    HGrMaterial materials[2] = {};
    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const TrnEdgeDebugMesh& m = meshes[i];
        if (m.vertices.empty())
            continue;
        HGrTexture solid = GrTextureCreateSolid(m.colour);
        const uint32_t op = GR_TEXOP_BLEND, flags = 0;
        materials[made] = GrMaterialCreate(1, &solid, &op, &flags, nullptr, nullptr, GR_MATERIAL_DISABLE_CULLING,
                                           GR_SORT_DEFAULT);
        HandleCloseSafe(solid);
        geometry[made] = GrGeosetCreate((uint32_t)m.vertices.size(), GR_FVF_POSITION, m.vertices.data(),
                                        (uint32_t)m.indices.size(), m.indices.data(), 0);
        ++made;
    }
    HGrModel model = nullptr;
    bool complete = made > 0;
    for (uint32_t i = 0; i < made; ++i)
        complete &= geometry[i] && materials[i];
    if (complete)
        model = GrModelCreate(made, geometry, materials, nullptr, nullptr);
    for (uint32_t i = 0; i < made; ++i) {
        HandleCloseSafe(geometry[i]);
        HandleCloseSafe(materials[i]);
    }
    if (!model)
        return nullptr;
    // The vertices are in world space.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

}  // namespace

void TrnEdgeDebugAddRibbon(TrnEdgeDebugMesh* mesh, const TerrainInstance* terrain, const TerrainChunk* chunk,
                           bool alongX, uint32_t line) {
    const TrnPagedGrid<float>& heights = terrain->mapMgr.heights;
    const uint32_t c0 = CHUNK_SIZE * chunk->coord.x, r0 = CHUNK_SIZE * chunk->coord.y;
    for (uint32_t i = 0; i < CHUNK_SIZE; ++i) {
        const uint16_t base = (uint16_t)mesh->vertices.size();
        for (uint32_t k = i; k <= i + 1; ++k) {
            const uint32_t x = alongX ? k : line, y = alongX ? line : k;
            const float h = heights.At(c0 + x, r0 + y);
            const Coord3f at = {chunk->origin.x + XY_DIST * (float)x, chunk->origin.y - XY_DIST * (float)y, h};
            // Across the border: y for a ribbon along x, x for one along y.
            // The sides' height values are lower: up is -z, so they stand
            // above the ground, where they can be seen.
            const Coord3f across = alongX ? Coord3f{0, TRN_EDGE_DEBUG_SPREAD, TRN_EDGE_DEBUG_DROP}
                                          : Coord3f{TRN_EDGE_DEBUG_SPREAD, 0, TRN_EDGE_DEBUG_DROP};
            mesh->vertices.push_back(at);
            mesh->vertices.push_back({at.x - across.x, at.y - across.y, at.z - across.z});
            mesh->vertices.push_back({at.x + across.x, at.y + across.y, at.z - across.z});
        }
        // Samples a (base) and b (base + 3), each with its two sides.
        const uint16_t a = base, b = (uint16_t)(base + 3);
        for (uint16_t side = 1; side <= 2; ++side) {
            const uint16_t tri[6] = {a, b, (uint16_t)(a + side), b, (uint16_t)(b + side), (uint16_t)(a + side)};
            mesh->indices.insert(mesh->indices.end(), tri, tri + 6);
        }
    }
}

void TrnEdgeDebugMeshes(const TerrainInstance* terrain, const TerrainChunk* chunk, TrnEdgeDebugMesh* border,
                        TrnEdgeDebugMesh* middle) {
    *border = {BORDER_COLOUR, {}, {}};
    *middle = {MIDDLE_COLOUR, {}, {}};
    TrnEdgeDebugAddRibbon(border, terrain, chunk, true, 0);
    TrnEdgeDebugAddRibbon(border, terrain, chunk, false, 0);
    const Coord2u grid = terrain->chunkMgr.m_gridDims, at = chunk->coord;
    const bool innerRow = at.y != 0 && at.y + 1 != grid.y, innerColumn = at.x != 0 && at.x + 1 != grid.x;
    if ((at.x == 1 || at.x + 2 == grid.x) && innerRow)
        TrnEdgeDebugAddRibbon(middle, terrain, chunk, false, MIDDLE);
    if ((at.y == 1 || at.y + 2 == grid.y) && innerColumn)
        TrnEdgeDebugAddRibbon(middle, terrain, chunk, true, MIDDLE);
}

void TrnChunkUpdateEdgeDebugModel(TerrainChunk* chunk, TerrainInstance* terrain) {
    void*& handle = chunk->handles[TRN_HANDLE_EDGE_DEBUG_MODEL];
    if (!terrain->borderDebug) {
        HandleCloseSafe(handle);
        handle = nullptr;
        return;
    }
    if (handle)
        return;
    TrnEdgeDebugMesh meshes[2];
    TrnEdgeDebugMeshes(terrain, chunk, &meshes[0], &meshes[1]);
    handle = Model(meshes, 2);
}
