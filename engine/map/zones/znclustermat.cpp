// Ground-cover cluster materials: the sway and tile-blend programs where
// the device runs pixel programs, the embedded material files where it has
// only the shader path, the fixed-function atlas elsewhere; the tile
// transform and the sway's constants.
#include <cstring>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/map/map.h"
#include "engine/map/mapterrainiter.h"
#include "engine/map/zones/znbuiltin.h"
#include "engine/map/zones/zonesint.h"

namespace {

// The fixed-function material: one pass that blends the atlas over the frame
// by its alpha times the model colour's, which carries the fade; drawn from
// both sides.
constexpr uint32_t MATERIAL_BLEND = GR_TEXOP_BLEND;
// Colour from the texture; alpha from the texture and the constant.
constexpr uint32_t MATERIAL_STAGE_ARGS = 0x203;
constexpr uint32_t MATERIAL_COLOR_OP = GR_TEXOP_LOAD;
constexpr uint32_t MATERIAL_ALPHA_OP = GR_TEXOP_MODULATE;
constexpr uint32_t MATERIAL_FLAGS = GR_MATERIAL_FLAG_10000 | GR_MATERIAL_DISABLE_CULLING;
constexpr uint32_t MATERIAL_SORT = 10;
// Map flag choosing the doubled material files (maps whose ground is drawn
// overbright).
constexpr uint32_t MAP_FLAG_DOUBLED_FILES = 0x20;
// The programs' samplers clamp, as the files' do: a cluster's plants past
// its chunk's edge keep the edge's light, not the far side's.
constexpr uint32_t TEXFLAG_CLAMP = 0x180;
// A chunk's light map spans 32 x 32 level-0 cells.
constexpr float TILE_SPAN = 3072.0f;

HGrMaterial FixedFunction(HGrTexture atlas) {
    const uint32_t blend = MATERIAL_BLEND, stages = 1, args = MATERIAL_STAGE_ARGS, colorOp = MATERIAL_COLOR_OP,
                   alphaOp = MATERIAL_ALPHA_OP, texFlags = 0;
    const int32_t texArray = 0, texTransform = 0;
    return GrMaterialCreateMultiPass(1, &blend, &stages, 1, &args, &atlas, &colorOp, &alphaOp, &texFlags, &texArray,
                                     &texTransform, MATERIAL_FLAGS, MATERIAL_SORT);
}

HGrMaterialProgram Program(bool vertex, uint32_t size, const uint8_t* tokens, uint32_t count,
                           const char* const* constants) {
    return GrMaterialProgramCreate(vertex ? 1 : 0, size, tokens, count, constants);
}

void SetConstant(const char* name, const float value[4]) {
    GrDeviceSetConstant(nullptr, GrMatConstGetIndex(name), value);
}

}  // namespace

void ZoneClusterProgramsRelease(Zones* zones) {
    for (HGrMaterialProgram* p : {&zones->swayProgram, &zones->plainProgram, &zones->tileProgram}) {
        if (*p)
            HandleClose(*p);
        *p = nullptr;
    }
}

HGrTexture ZoneClusterTileTexture(Zones* zones, int32_t bx, int32_t by) {
    const ZoneLevelCells& cells = zones->levels[0];
    // The block's top-left cell counted from the map's left and top edges.
    const int32_t sx = bx - cells.x0, sy = cells.y1 - (by + 4);
    if (sx < 0 || sy < 0)
        return nullptr;
    const Coord2u sample = {(uint32_t)sx, (uint32_t)sy};
    if (zones->tileTexture)
        return zones->tileTexture(sample);
    // Zones of no current map (a conversion's, a tool's) have no tile.
    if (!GrDeviceExists() || !MapIsCreated())
        return nullptr;
    return MapGetTerrainTileTexture(sample);
}

HGrMaterial ZoneClusterMaterial(Zones* zones, HGrTexture atlas, HGrTexture tile, ZoneCluster* cluster,
                                bool multitexture) {
    const uint32_t caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) : 0;
    const bool shaders = (caps & ZONE_CAPS_SHADERS) == ZONE_CAPS_SHADERS;
    if ((caps & ZONE_CAPS_PIXEL_PROGRAMS) || !shaders || !tile) {
        if (zones->shaderState != ZONE_SHADER_UNUSABLE && tile && shaders) {
            if (!zones->swayProgram)
                zones->swayProgram =
                    Program(true, sizeof ZN_SWAY_VS, ZN_SWAY_VS, ZN_VS_CONSTANTS_COUNT, ZN_VS_CONSTANTS);
            const bool blendsTile = multitexture && (caps & ZONE_CAPS_TILE_BLEND);
            HGrMaterialProgram* pixel = blendsTile ? &zones->tileProgram : &zones->plainProgram;
            if (!*pixel && blendsTile)
                *pixel = Program(false, sizeof ZN_TILE_PS, ZN_TILE_PS, ZN_PS_CONSTANTS_COUNT, ZN_PS_CONSTANTS);
            else if (!*pixel)
                *pixel = Program(false, sizeof ZN_PLAIN_PS, ZN_PLAIN_PS, ZN_PS_CONSTANTS_COUNT, ZN_PS_CONSTANTS);
            const uint32_t count = 2, blend = MATERIAL_BLEND;
            const HGrTexture textures[2] = {atlas, tile};
            // The tile's coordinates come from the position through the
            // model's texture transform 0 (the cluster's tile transform),
            // handed to the program whole as for generated coordinates.
            const uint32_t texFlags[2] = {TEXFLAG_CLAMP, TEXFLAG_CLAMP | GR_TEXFLAG_TRANSFORM};
            const int32_t sets[2] = {0, -1}, transforms[2] = {-1, 0};
            HGrMaterial material = GrMaterialCreateProgram(1, pixel, &zones->swayProgram, &count, textures, texFlags,
                                                           sets, transforms, &blend, MATERIAL_FLAGS, MATERIAL_SORT);
            if (material && zones->shaderState == ZONE_SHADER_UNTRIED) {
                if (GrDeviceValidateMaterial(nullptr, material)) {
                    zones->shaderState = ZONE_SHADER_WORKS;
                    for (uint32_t i = 0; i < 4; ++i)
                        SetConstant(ZONE_SHADER_CONSTANTS[i].name, ZONE_SHADER_CONSTANTS[i].value);
                } else {
                    HandleClose(material);
                    material = nullptr;
                    zones->shaderState = ZONE_SHADER_UNUSABLE;
                }
            }
            if (material) {
                cluster->flags |= CLUSTER_FLAG_MULTITEXTURED;
                if (blendsTile)
                    cluster->flags |= CLUSTER_FLAG_PIXEL_PROGRAM;
                return material;
            }
        }
        cluster->flags &= (uint8_t)~CLUSTER_FLAG_MULTITEXTURED;
        return FixedFunction(atlas);
    }
    const bool doubled = (zones->mapFlags & MAP_FLAG_DOUBLED_FILES) != 0;
    const uint8_t* bytes = multitexture ? (doubled ? ZN_FILE_TILE_DOUBLED : ZN_FILE_TILE)
                                        : (doubled ? ZN_FILE_PLAIN_DOUBLED : ZN_FILE_PLAIN);
    const uint32_t size = multitexture ? (doubled ? sizeof ZN_FILE_TILE_DOUBLED : sizeof ZN_FILE_TILE)
                                       : (doubled ? sizeof ZN_FILE_PLAIN_DOUBLED : sizeof ZN_FILE_PLAIN);
    const HGrTexture textures[2] = {atlas, tile};
    const uint32_t transform = 0;
    // Drawn from both sides, as the other cluster materials.
    HGrMaterial material =
        GrMaterialCreateFromMemory(size, bytes, 2, textures, 1, &transform, GR_MATERIAL_DISABLE_CULLING);
    if (!material) {
        cluster->flags &= (uint8_t)~CLUSTER_FLAG_MULTITEXTURED;
        return FixedFunction(atlas);
    }
    // The files sway by the same program: its series is set as for the
    // programs (the phase follows every frame).
    for (uint32_t i = 0; i < 3; ++i)
        SetConstant(ZONE_SHADER_CONSTANTS[i].name, ZONE_SHADER_CONSTANTS[i].value);
    cluster->flags |= CLUSTER_FLAG_MULTITEXTURED;
    if (multitexture)
        cluster->flags |= CLUSTER_FLAG_PIXEL_PROGRAM;
    return material;
}

void ZoneClusterTileMatrix(const ZoneCluster& cluster) {
    const Coord3f scale = {1.0f / TILE_SPAN, -1.0f / TILE_SPAN, 1.0f}, offset = {0.0f, 1.0f, 0.0f};
    const Coord3f origin = {cluster.tileOrigin.x, cluster.tileOrigin.y, 0.0f};
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, &scale, &offset);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &origin);
}

void ZoneClusterSetTileTransform(ZoneCluster* cluster) {
    ASSERTMSG(cluster->flags & CLUSTER_FLAG_MULTITEXTURED, "cluster->flags & CLUSTER_FLAG_MULTITEXTURED");
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    ZoneClusterTileMatrix(*cluster);
    GrModelSetTexTransform(cluster->model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

void ZoneClustersSetSwayConstant(Zones* zones) {
    if (!GrDeviceExists())
        return;
    if (zones->swayRegister < 0)
        zones->swayRegister = (int32_t)GrMatConstGetIndex("znAfs");
    const float value[4] = {16.0f, 0.2f, 0.0f, zones->swayPhase};
    GrDeviceSetConstant(nullptr, (uint32_t)zones->swayRegister, value);
}
