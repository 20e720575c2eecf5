// The passes: a screen quad (or, for the distortion, a 40 x 40 grid) under
// a built-in material over the source targets, cached per slot and rebuilt
// only when its material, geometry or sources change.
#include <cstring>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grid.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/services/postproc/postprocbuiltin.h"
#include "engine/services/postproc/postprocint.h"

namespace {

constexpr uint32_t SLOTS = 13;
constexpr uint32_t GRID = 40;
constexpr uint32_t MATERIAL_FLAGS = 992;

// In the order of PostProcConstant, which indexes this table.
const char* const CONSTANT_NAMES[POSTPROC_CONSTANTS] = {
    "BloomAmount", "BlurParams",         "DistortAFT", "MotionBlur",           "Levels",
    "PostProcSaturation", "ScreenDimsInv", "PostProcTintColor", "PostProcTintColorComp", "TransferAmount"};

// The cache slot of each pass.
constexpr uint32_t SLOT_OF[POSTPROC_PASS_KINDS] = {8, 2, 3, 10, 6, 0, 0, 0, 0, 1};

// The material and model of one slot with the key they were built from: file data, geometry kind
// and sources. Four of the final passes share slot 0, so switching between them rebuilds it, while
// the two blurs keep a slot each despite sharing a file.
struct Slot {
    const uint8_t* material = nullptr;
    bool grid = false;
    HGrTexture sources[2] = {};
    HGrMaterial mat = nullptr;
    HGrModel model = nullptr;
};

// Owns the geosets, materials and models. DropModels empties the slots but keeps the geosets,
// which do not depend on the targets; Release closes those too.
struct PassCache {
    HGrGeoset quad = nullptr;
    HGrGeoset grid = nullptr;
    Slot slots[SLOTS];
    uint32_t constants[POSTPROC_CONSTANTS] = {};
    bool registered = false;

    void DropModels() {
        for (Slot& s : slots) {
            HandleCloseSafe(s.model);
            HandleCloseSafe(s.mat);
            // Clearing the key along with the handles makes the next SlotModel call rebuild.
            s = Slot{};
        }
    }
    void Release() {
        DropModels();
        HandleCloseSafe(quad);
        HandleCloseSafe(grid);
        quad = grid = nullptr;
    }
    ~PassCache() { Release(); }
};

PassCache& Cache() {
    static PassCache s_cache;
    return s_cache;
}

HGrGeoset QuadGeoset() {
    PassCache& c = Cache();
    if (!c.quad) {
        const float v[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        // Two triangles over the unit square, sharing the edge between vertices 1 and 2.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        c.quad = GrGeosetCreate(4, GR_FVF_POSITION, v, 6, indices, 0);
    }
    return c.quad;
}

HGrGeoset GridGeoset() {
    PassCache& c = Cache();
    if (!c.grid) {
        float v[GRID * GRID * 3];
        for (uint32_t y = 0; y < GRID; ++y) {
            for (uint32_t x = 0; x < GRID; ++x) {
                float* p = v + 3 * (GRID * y + x);
                // Dividing by 39 rather than 40 puts the last column at exactly 1, so the grid
                // covers the same unit square as the quad.
                p[0] = (float)x / (GRID - 1);
                p[1] = (float)y / (GRID - 1);
                p[2] = 0.0f;
            }
        }
        uint16_t indices[(GRID - 1) * (GRID - 1) * 6];
        uint16_t* i = indices;
        for (uint32_t y = 0; y + 1 < GRID; ++y) {
            for (uint32_t x = 0; x + 1 < GRID; ++x) {
                // The highest index is 1599, which fits 16 bits. Cell (0, 0) uses vertices 0, 1,
                // 40 and 40, 1, 41, wound like the quad; 39 * 39 cells give 9126 indices.
                auto n = (uint16_t)(GRID * y + x);
                const uint16_t cell[6] = {n, (uint16_t)(n + 1), (uint16_t)(n + GRID), (uint16_t)(n + GRID),
                                          (uint16_t)(n + 1), (uint16_t)(n + GRID + 1)};
                memcpy(i, cell, sizeof(cell));
                i += 6;
            }
        }
        c.grid = GrGeosetCreate(GRID * GRID, GR_FVF_POSITION, v, (uint32_t)(i - indices), indices, 0);
    }
    return c.grid;
}

// The slot's model for the material, geometry and sources, rebuilt when any
// of them changed.
HGrModel SlotModel(PostProcPass pass, uint32_t sourceCount, const HGrTexture* sources) {
    const PostProcBuiltinFile& file = POSTPROC_BUILTIN_FILES[pass];
    ASSERTMSG(sourceCount && sourceCount <= 2, "texCount");
    Slot& slot = Cache().slots[SLOT_OF[pass]];
    const bool grid = pass == POSTPROC_PASS_FINAL_DISTORT;
    bool same = slot.model && slot.material == file.data && slot.grid == grid;
    // An unused second source must be null in the key, so going from two sources to one also
    // counts as a change.
    for (uint32_t i = 0; i < 2; ++i)
        same = same && slot.sources[i] == (i < sourceCount ? sources[i] : nullptr);
    if (same)
        return slot.model;
    // The old model and material are closed before the slot is cleared, or their handles would be
    // lost.
    HandleCloseSafe(slot.model);
    HandleCloseSafe(slot.mat);
    slot = Slot{};
    slot.material = file.data;
    slot.grid = grid;
    for (uint32_t i = 0; i < sourceCount; ++i)
        slot.sources[i] = sources[i];
    slot.mat = GrMaterialCreateFromMemory(file.size, file.data, sourceCount, sources, 0, nullptr, MATERIAL_FLAGS);
    HGrGeometry geometry = grid ? GridGeoset() : QuadGeoset();
    slot.model = GrModelCreate(1, &geometry, &slot.mat, nullptr, nullptr);
    // Identity transforms: the pass's vertex program places the quad itself.
    for (uint32_t stack : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD}) {
        // Pushed and popped around the model's set-up so the caller's transforms come back
        // unchanged.
        GrTransformPush(stack);
        GrTransformIdentity(stack);
    }
    GrModelSetFrustum(slot.model);
    GrModelSetTransform(slot.model, 0);
    for (uint32_t stack : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD})
        GrTransformPop(stack, 1);
    return slot.model;
}

}  // namespace

// Looks each name up once. The indices outlive PostProcPassesRelease, which leaves registered
// alone.
void PostProcRegisterConstants() {
    PassCache& c = Cache();
    if (c.registered)
        return;
    for (uint32_t i = 0; i < POSTPROC_CONSTANTS; ++i)
        c.constants[i] = GrMatConstGetIndex(CONSTANT_NAMES[i]);
    c.registered = true;
}

void PostProcSetConstant(PostProcConstant constant, float a, float b, float c, float d) {
    // Cheap after the first time, and it makes the index valid even if nobody registered the
    // constants earlier.
    PostProcRegisterConstants();
    const float value[4] = {a, b, c, d};
    GrDeviceSetConstant(nullptr, Cache().constants[constant], value);
}

// Sources and dest are target indices, turned into textures here. The pass's constants must be set
// before the call, because it draws at once. Depth is bound only for the back buffer.
void PostProcRunPass(PostProcPass pass, uint32_t sourceCount, const uint32_t* sources, uint32_t dest) {
    PostProcTargets& t = PostProcRenderTargets();
    HGrTexture textures[2] = {};
    for (uint32_t i = 0; i < sourceCount && i < 2; ++i)
        textures[i] = t.texture[sources[i]];
    HGrModel model = SlotModel(pass, sourceCount, textures);
    // Every pass's vertex program takes the texel size of its destination
    // from the source dims it is given.
    PostProcBindTarget(dest, dest == 0);
    GrDeviceRenderModels(nullptr, 1, &model, GR_RENDER_KEEP_DEPTHS);
    // Ends the sub-frame so the target just drawn can serve as a source for the next pass.
    GrDeviceEndSubFrame(nullptr);
}

void PostProcPassesRelease() {
    // The cache can be used again afterwards; geosets and models are rebuilt on demand.
    Cache().Release();
}

void PostProcPassesDropModels() {
    Cache().DropModels();
}
