// Building an instance's debug display model.
#include "engine/model/mdldebug.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlcollision.h"
#include "engine/model/mdldebughull.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlload.h"

namespace {

// Builds a second, diagnostic model for a model instance and stores it in the instance's grSecond.
// A type number picks what is shown: collision shapes, normals, weights, a cylinder or light
// reach. The entry points close the previous model before calling Build, which switches on the
// stored type and hands over to one builder. Geosets derived from the collision file and the
// meshes are made on first use and cached in the geometry data, so later builds only assemble them
// into a new model. A builder with nothing to show returns null, and the instance then has no
// second model.
constexpr uint32_t CYLINDER_RINGS = 30;
constexpr uint32_t CYLINDER_COLOR = 0x80808080;
constexpr float LIGHT_REACH_RADIUS = 100.0f;
constexpr float LIGHT_REACH_HALF_HEIGHT = 5000.0f;
constexpr uint32_t LIGHT_REACH_COLOR = 0xa8ffff00;
constexpr uint32_t LIGHT_REACH_FLAGS = 0x100;
constexpr uint32_t COMBINE_DEBUG = 0xd0000000;
constexpr uint32_t WHITE = 0xffffffff;
constexpr uint32_t HULL_FVF = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
constexpr uint32_t WEIGHT_FVF = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_DIFFUSE;
constexpr float NORMAL_LENGTH = 4.0f;
// Limit for the line geosets of NormalsOf, whose vertex numbers are stored as uint16_t.
constexpr size_t MAX_VERTICES = 65535;
// Without normals the line points up.
constexpr uint32_t NONE_OFFSET = 0xFFFFFFFF;

// Goes through an integer and memcpy, so the float may sit at any byte offset in a packed vertex.
float F32(const uint8_t* p) {
    uint32_t v = ByteLoadU32(p);
    float f;
    memcpy(&f, &v, 4);
    return f;
}

void StoreF32(uint8_t* p, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    ByteStoreU32(p, v);
}

// The order of the tests decides when several bits are set: flags 5 takes the colour of bit 1, not
// of bit 4. Exactly 12 must be tested before bits 4 and 8, or its own colour could not be reached.
// No flags gives opaque black; everything else has alpha 96.
uint32_t HullColor(uint8_t flags) {
    if (!flags)
        return 0xff000000;
    uint32_t rgb = 0;
    if (flags & 1)
        rgb = 0x00ff00;
    else if (flags & 2)
        rgb = 0x0000ff;
    else if (flags == 12)
        rgb = 0xcf6060;
    else if (flags & 4)
        rgb = 0xffff00;
    else if (flags & 8)
        rgb = 0x00ffff;
    return (96u << 24) | rgb;
}

// Positions are packed three floats to a vertex. An empty triangle list gives null, which
// ShapesModel skips when it gathers parts.
HGrGeoset PositionsGeoset(const ModelDebugTriangles& t) {
    if (t.indices.empty())
        return nullptr;
    return GrGeosetCreate((uint32_t)(t.positions.size() / 3), GR_FVF_POSITION, t.positions.data(),
                          (uint32_t)t.indices.size(), t.indices.data(), 0);
}

void BuildPaths(ModelGeomGr* gr, const std::vector<uint8_t>& shapes, const std::u16string& display) {
    ModelDebugPaths paths;
    // A nonzero result is only logged; whatever quads were produced are still turned into geosets.
    if (ModelDebugPathQuads(shapes.data(), shapes.size() / MODEL_SHAPE_BYTES, &paths))
        LogMsg(LOG_ERROR, "Model %S: path chain without an end point", display.c_str());
    for (int k = 0; k < 2; ++k)
        gr->paths[k] = PositionsGeoset(paths.walls[k]);
    for (int k = 0; k < 3; ++k)
        gr->flatPaths[k] = PositionsGeoset(paths.flat[k]);
}

void BuildHulls(ModelGeomGr* gr, const std::vector<uint8_t>& flags, const std::vector<uint32_t>& counts,
                const std::vector<float>& planes) {
    // Index of the current hull's first float in planes, where all hulls lie end to end with four
    // floats per plane. With counts 6 and 5, the second hull starts at float 24 and ends at 44.
    size_t at = 0;
    for (size_t h = 0; h < counts.size() && h < flags.size(); ++h) {
        if (at + 4ull * counts[h] > planes.size())
            break;
        ModelHullFaces faces;
        ModelDebugHullFaces(&planes[at], counts[h], &faces);
        // Must advance before the empty test below, or a hull without faces would shift the planes
        // of all the hulls after it.
        at += 4ull * counts[h];
        if (faces.indices.empty())
            continue;
        const size_t n = faces.positions.size() / 3;
        // 32 bytes per vertex as HULL_FVF lays them out: position at 0, normal at 12, and texture
        // coordinates at 24 that stay zero.
        std::vector<uint8_t> vertices(n * 32, 0);
        for (size_t v = 0; v < n; ++v)
            for (int c = 0; c < 3; ++c) {
                StoreF32(&vertices[v * 32 + 4 * c], faces.positions[3 * v + c]);
                StoreF32(&vertices[v * 32 + 12 + 4 * c], faces.normals[3 * v + c]);
            }
        HGrGeoset set = GrGeosetCreate((uint32_t)n, HULL_FVF, vertices.data(), (uint32_t)faces.indices.size(),
                                       faces.indices.data(), 0);
        if (!set)
            continue;
        // Both lists grow together, since ShapesModel pairs hull and colour by index; a skipped
        // hull must add to neither.
        gr->hulls.push_back(set);
        gr->hullColors.push_back(HullColor(flags[h]));
    }
}

// Hulls and paths come from the collision form of the skeleton's file.
void ReadShapes(ModelInst* inst) {
    ModelGeomGr& gr = inst->m_geomData->m_gr;
    if (gr.debugShapesRead)
        return;
    // Set before the file is opened, so a failed open is not tried again on each later build.
    gr.debugShapesRead = true;
    HFile file = ModelOpenCollision(inst->m_skelData->m_name.c_str(), nullptr);
    if (!file)
        return;
    std::vector<uint8_t> shapes, hullFlags;
    std::vector<uint32_t> counts;
    std::vector<float> planes;
    ModelFileReadShapes(file, nullptr, nullptr, &shapes, nullptr);
    ModelFileReadPlanes(file, &hullFlags, &counts, &planes);
    HandleClose(file);
    BuildPaths(&gr, shapes, MdlDisplayName(inst->m_skelData->m_name.c_str()));
    BuildHulls(&gr, hullFlags, counts, planes);
}

// Passes on the mesh's own transform groups, so the debug geoset uses the same group numbers as
// the mesh. The vertices must therefore keep their group value.
HGrGeoset Grouped(const ModelMesh& m, uint32_t fvf, const std::vector<uint8_t>& vertices, uint32_t count,
                  const std::vector<uint16_t>& indices) {
    return GrGeosetCreateGrouped(count, fvf, vertices.data(), (uint32_t)indices.size(), indices.data(),
                                 (uint32_t)m.groupTransformCounts.size(),
                                 m.groupTransformCounts.empty() ? nullptr : m.groupTransformCounts.data(),
                                 (uint32_t)m.transformIndices.size(),
                                 m.transformIndices.empty() ? nullptr : m.transformIndices.data(), 0);
}

HGrGeoset NormalsOf(const ModelMesh& m) {
    if (!(m.fvf & GR_FVF_POSITION) || !m.vertexCount)
        return nullptr;
    // Each vector component drawn: the normal, then the two further ones.
    std::vector<uint32_t> offsets;
    // A component's offset is the stride of a vertex holding just the format bits below it. With
    // position alone below the normal, the normal starts at byte 12.
    if (m.fvf & GR_FVF_NORMAL)
        offsets.push_back(GrFvfGetStride(m.fvf & 0x3));
    else
        offsets.push_back(NONE_OFFSET);
    if (m.fvf & GR_FVF_TANGENT)
        offsets.push_back(GrFvfGetStride(m.fvf & 0xF));
    if (m.fvf & GR_FVF_BITANGENT)
        offsets.push_back(GrFvfGetStride(m.fvf & 0x1F));
    // Two vertices per line, one line per vertex and component. With three components 10922
    // vertices give 65532 and fit; 10923 give 65538, so null is returned and MeshModel draws the
    // mesh itself.
    const size_t count = 2ull * m.vertexCount * offsets.size();
    if (count > MAX_VERTICES)
        return nullptr;
    std::vector<uint8_t> vertices;
    vertices.reserve(count * m.stride);
    std::vector<uint16_t> indices;
    for (uint32_t offset : offsets)
        for (uint32_t v = 0; v < m.vertexCount; ++v) {
            const uint8_t* src = &m.vertices[(size_t)v * m.stride];
            const uint16_t a = (uint16_t)(vertices.size() / m.stride);
            // The whole vertex is copied twice so that both line ends keep the same group; then
            // just the second copy's position is moved.
            vertices.insert(vertices.end(), src, src + m.stride);
            vertices.insert(vertices.end(), src, src + m.stride);
            uint8_t* moved = &vertices[vertices.size() - m.stride];
            for (int c = 0; c < 3; ++c) {
                // Up is negative z here, matching the negated heights in Cylinder.
                float dir = offset == NONE_OFFSET ? (c == 2 ? -1.0f : 0.0f) : F32(src + offset + 4 * c);
                StoreF32(moved + 4 * c, F32(src + 4 * c) + NORMAL_LENGTH * dir);
            }
            // Repeating the last index makes a triangle with no area that consists of just the
            // edge from the vertex to its moved copy.
            indices.insert(indices.end(), {a, (uint16_t)(a + 1), (uint16_t)(a + 1)});
        }
    return Grouped(m, m.fvf, vertices, (uint32_t)(vertices.size() / m.stride), indices);
}

HGrGeoset WeightsOf(const ModelMesh& m) {
    if (!(m.fvf & GR_FVF_POSITION) || !m.vertexCount || m.indices[0].empty())
        return nullptr;
    // Indexed by the number of transforms in a vertex's group: 0 and 1 share white, 2 and 3 have
    // their own colours, and 4 or more share the last.
    static const uint32_t COLORS[5] = {WHITE, WHITE, 0xffff0000, 0xff00ff00, 0xff0000ff};
    // 20 bytes per vertex as WEIGHT_FVF lays them out: position at 0, group at 12, colour at 16.
    std::vector<uint8_t> vertices((size_t)m.vertexCount * 20);
    const bool grouped = (m.fvf & GR_FVF_GROUP) != 0;
    for (uint32_t v = 0; v < m.vertexCount; ++v) {
        const uint8_t* src = &m.vertices[(size_t)v * m.stride];
        uint8_t* dst = &vertices[(size_t)v * 20];
        memcpy(dst, src, 12);
        uint32_t group = grouped ? ByteLoadU32(src + 12) : 0;
        // Only the low byte selects the group; the full value is still copied to the output. A
        // group outside the table counts as one transform and comes out white.
        uint32_t g = group & 0xFF;
        uint32_t n = g < m.groupTransformCounts.size() ? m.groupTransformCounts[g] : 1;
        ByteStoreU32(dst + 12, group);
        ByteStoreU32(dst + 16, COLORS[std::min<uint32_t>(n, 4)]);
    }
    return Grouped(m, WEIGHT_FVF, vertices, m.vertexCount, m.indices[0]);
}

// The normals (5) or weights (6) model: one debug geoset per mesh (the mesh
// itself where it has no positions), then the instance's effect parts.
HGrModel MeshModel(ModelInst* inst, bool weights) {
    ModelGeomGr& gr = inst->m_geomData->m_gr;
    const ModelGeom& g = inst->m_geomData->m_geom;
    bool& built = weights ? gr.weightsBuilt : gr.normalsBuilt;
    std::vector<HGrGeoset>& sets = weights ? gr.weights : gr.normals;
    if (!built) {
        built = true;
        for (const ModelMesh& m : g.meshes)
            sets.push_back(weights ? WeightsOf(m) : NormalsOf(m));
    }
    std::vector<HGrGeometry> parts;
    std::vector<HGrMaterial> materials;
    const HGrMaterial own = ModelTexGetMaterial(weights ? MODEL_MTL_FALLBACK : MODEL_MTL_NORMALS);
    for (size_t i = 0; i < inst->m_parts.size() && i < inst->m_partDrawn.size(); ++i) {
        // Parts from m_meshParts on, and meshes without a debug geoset, keep their own geometry
        // and drawn material.
        if (i < inst->m_meshParts && i < sets.size() && sets[i]) {
            parts.push_back(sets[i]);
            materials.push_back(own);
        } else {
            parts.push_back(inst->m_parts[i]);
            materials.push_back(inst->m_partDrawn[i]);
        }
    }
    if (parts.empty())
        return nullptr;
    std::vector<uint32_t> colors(parts.size(), WHITE);
    return GrModelCreate((uint32_t)parts.size(), parts.data(), materials.data(), nullptr, colors.data());
}

HGrModel Cylinder(const ModelCylinder& c) {
    // Heights are negated because up is negative z, and the smaller end comes first. Top 80 and
    // bottom 10 give -80 to -10; a bottom below zero is raised to 0. A negative top ignores the
    // bottom: -50 gives 0 to 50.
    const float range[2] = {c.top >= 0 ? -c.top : 0.0f, c.top >= 0 ? -std::max(c.bottom, 0.0f) : -c.top};
    HGrMaterial material = GrMaterialCreateSolidBasic(CYLINDER_COLOR);
    const Coord3f center = {0, 0, 0};
    HGrModel model = GrBuildCylinderModel(center, c.radius, range, CYLINDER_RINGS, material);
    HandleClose(material);
    if (model) {
        // The model takes its transform from the world stack, so identity is pushed for the call
        // and popped to leave the caller's stack as it was.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    return model;
}

HGrModel LightReach() {
    HGrMaterial material = GrMaterialCreateSolid(LIGHT_REACH_COLOR, LIGHT_REACH_FLAGS, 0);
    const Coord3f center = {0, 0, 0};
    const float range[2] = {-LIGHT_REACH_HALF_HEIGHT, LIGHT_REACH_HALF_HEIGHT};
    HGrModel model = GrBuildCylinderModel(center, LIGHT_REACH_RADIUS, range, CYLINDER_RINGS, material);
    HandleClose(material);
    return model;
}

// Collision layers, paths and hulls as the type asks.
HGrModel ShapesModel(ModelInst* inst, uint32_t type) {
    ReadShapes(inst);
    const ModelGeomGr& gr = inst->m_geomData->m_gr;
    std::vector<HGrGeometry> parts;
    std::vector<HGrMaterial> materials;
    std::vector<uint32_t> colors;
    // Keeps the three lists the same length, as GrModelCreate reads them in parallel, and drops
    // null geosets.
    auto add = [&](HGrGeoset set, uint32_t material, uint32_t color) {
        if (!set)
            return;
        parts.push_back(set);
        materials.push_back(ModelTexGetMaterial(material));
        colors.push_back(color);
    };
    // Type 1 shows hulls, type 2 collision layers and path walls, type 3 both, and type 4 the flat
    // paths alone.
    if (type == 2 || type == 3) {
        for (HGrGeoset set : gr.collision)
            add(set, MODEL_MTL_BLUE_TRANSLUCENT, WHITE);
        add(gr.paths[0], MODEL_MTL_RED_TRANSLUCENT, WHITE);
        add(gr.paths[1], MODEL_MTL_GREEN_TRANSLUCENT, WHITE);
    }
    if (type == 1 || type == 3)
        for (size_t h = 0; h < gr.hulls.size(); ++h)
            add(gr.hulls[h], MODEL_MTL_FLAT, gr.hullColors[h]);
    if (type == 4) {
        add(gr.flatPaths[0], MODEL_MTL_RED, WHITE);
        add(gr.flatPaths[1], MODEL_MTL_GREEN, WHITE);
        add(gr.flatPaths[2], MODEL_MTL_WHITE, WHITE);
    }
    if (parts.empty())
        return nullptr;
    return GrModelCreate((uint32_t)parts.size(), parts.data(), materials.data(), nullptr, colors.data());
}

void Build(ModelInst* inst) {
    // Any earlier model must have gone through Close, since grSecond is overwritten below.
    ASSERTMSG(!inst->grSecond, "!m_grEffectModel");
    const ModelSkel& s = inst->m_skelData->m_skel;
    HGrModel model = nullptr;
    switch (inst->m_debugType) {
        case 1:
        case 2:
        case 3:
        case 4:
            model = ShapesModel(inst, inst->m_debugType);
            break;
        case 5:
        case 6:
            // A placeholder has no meshes to show.
            if (inst->flags & MODEL_FLAG_LOADED)
                model = MeshModel(inst, inst->m_debugType == 6);
            // Set for the mesh types alone, and cleared again by Close.
            if (model)
                inst->flags |= MODEL_FLAG_SECOND_FOLLOWS;
            break;
        case 7:
            model = Cylinder(s.cylinders[0]);
            break;
        case 8:
            // A skeleton without cylinder records has nothing to show.
            if (!s.cylinderRecords.empty())
                model = Cylinder(s.cylinderRecords[0]);
            break;
        case 9:
            // The lights only decide whether the cylinder appears; its size is fixed.
            if (!inst->m_geomData->m_geom.lights.empty())
                model = LightReach();
            break;
        default:
            // Type 10 would mark points the model file does not carry.
            break;
    }
    // The type stays set on the instance, so ModelRebuildDebugDisplay can try again later.
    if (!model)
        return;
    inst->grSecond = model;
    inst->flags |= MODEL_FLAG_CHANGED;
    GrModelSetCombineMask(model, FileIdFromName(inst->m_skelData->m_name.c_str()) | COMBINE_DEBUG);
}

void Close(ModelInst* inst) {
    HandleCloseSafe(inst->grSecond);
    inst->grSecond = nullptr;
    inst->flags &= ~MODEL_FLAG_SECOND_FOLLOWS;
}

}  // namespace

// Type 0 or one out of range turns the display off and returns 0. A valid type returns 1 even if
// Build found nothing to show.
uint32_t ModelSetDebugDisplay(HModel model, uint32_t type) {
    ModelInst* inst = ModelInstFrom(model);
    if (inst->m_debugType)
        Close(inst);
    inst->m_debugType = type;
    if (type < 1 || type > MODEL_DEBUG_TYPE_COUNT) {
        inst->m_debugType = 0;
        return 0;
    }
    Build(inst);
    return 1;
}

// Picks up changes in the instance's parts, drawn materials and cylinders. The cached geosets of
// normals, weights and shapes are reused, not made anew. Returns 0 when no display is on.
uint32_t ModelRebuildDebugDisplay(HModel model) {
    ModelInst* inst = ModelInstFrom(model);
    if (!inst->m_debugType)
        return 0;
    Close(inst);
    Build(inst);
    return 1;
}
