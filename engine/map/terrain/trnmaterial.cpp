// Terrain materials per display mode. Lit materials take, by what the
// device offers, a one-pass pixel program, a pass of texture stages, or an
// embedded material file, each validated once; the unlit ones show the
// tiles' colour alone. (A last pass modulating by a transparent black
// texture would draw the unlit ground black.)
#include "engine/map/terrain/trnmaterial.h"

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grdev.h"
#include "engine/map/terrain/trnbuiltin.h"
#include "engine/map/terrain/trnshiny.h"
#include "engine/map/terrain/trntex.h"

namespace {

// The plain layers are not modulated by the vertex colour (0x62): the
// terrain's vertices carry none, and that drew the ground black.
constexpr uint32_t kPlainLayerFlags = 0;
constexpr uint32_t kOverlayFlags = 0x980;
// A stage's arguments: its texture's colour and alpha.
constexpr uint32_t kStageTexture = 0x3;
// The programs read the lit colour from c0, the shadowed one from c1.
const char* const kLightNames[2] = {"lightDiffusePlusAmbient", "lightAmbient"};

HGrMaterial ProgramMaterial(const uint8_t* bytes, uint32_t size, uint32_t textureCount, const HGrTexture* textures,
                            const int32_t* sets, uint32_t sampling) {
    HGrMaterialProgram program = GrMaterialProgramCreate(0, size, bytes, 2, kLightNames);
    if (!program)
        return nullptr;
    uint32_t flags[4] = {sampling, sampling, sampling, sampling};
    const uint32_t frameBlend[1] = {GR_TEXOP_LOAD};
    HGrMaterial material = GrMaterialCreateProgram(1, &program, nullptr, &textureCount, textures, flags, sets,
                                                   nullptr, frameBlend, 0, GR_SORT_DEFAULT);
    HandleClose(program);
    return material;
}

// A preferred path is tried once on the device: a material it cannot draw
// turns the path off for good.
HGrMaterial Validated(uint32_t* state, HGrMaterial material) {
    if (!material) {
        *state = 0;
        return nullptr;
    }
    if (*state & TRN_PATH_VALIDATE) {
        *state &= ~TRN_PATH_VALIDATE;
        if (GrDeviceValidateMaterial(nullptr, material)) {
            *state |= TRN_PATH_VALIDATED;
        } else {
            HandleClose(material);
            *state = 0;
            return nullptr;
        }
    }
    return material;
}

HGrMaterial FileMaterial(const TerrainTextureMgr& tex, bool nearForm, uint32_t count, const HGrTexture* textures) {
    const uint8_t* bytes;
    uint32_t size;
    if (nearForm) {
        bytes = tex.overbright ? TRN_FILE_NEAR_OVERBRIGHT : TRN_FILE_NEAR;
        size = tex.overbright ? sizeof TRN_FILE_NEAR_OVERBRIGHT : sizeof TRN_FILE_NEAR;
    } else {
        bytes = tex.overbright ? TRN_FILE_NORMAL_OVERBRIGHT : TRN_FILE_NORMAL;
        size = tex.overbright ? sizeof TRN_FILE_NORMAL_OVERBRIGHT : sizeof TRN_FILE_NORMAL;
    }
    return GrMaterialCreateFromMemory(size, bytes, count, textures, 0, nullptr, 0);
}

bool ProgramsOffered(uint32_t caps) {
    return (caps & TRN_CAPS_PIXEL_11) && (caps & TRN_CAPS_VERTEX_CONSTANTS);
}

HGrMaterial NearBase(TerrainInstance* terrain, HGrTexture atlas, HGrTexture light, uint32_t sampling) {
    TerrainTextureMgr& tex = terrain->textureMgr;
    const HGrTexture textures[4] = {atlas, atlas, atlas, light};
    uint32_t caps = TrnTexDeviceCaps();
    if (!(caps & TRN_CAPS_PROGRAM_PATH))
        return FileMaterial(tex, true, 4, textures);
    uint32_t* single = &tex.programStates[TRN_PATH_NEAR_SINGLE];
    if (*single && ProgramsOffered(caps)) {
        const int32_t sets[4] = {0, 1, 2, 3};
        HGrMaterial m = Validated(
            single, ProgramMaterial(TRN_PROGRAM_NEAR, sizeof TRN_PROGRAM_NEAR, 4, textures, sets, sampling));
        if (m)
            return m;
    }
    uint32_t* multi = &tex.programStates[TRN_PATH_NEAR_MULTI];
    if (*multi) {
        // Every stage reads its texture's colour and alpha (the first stage
        // has no current value to read). The light map's stage fades the
        // tiles towards its colour by its alpha, one minus the light:
        // modulating by that dim colour would draw the ground near black
        // and never read the shadow.
        const uint32_t bufferOp[1] = {GR_TEXOP_LOAD}, stageCount[1] = {4};
        const uint32_t args[4] = {kStageTexture, kStageTexture, kStageTexture, kStageTexture};
        const uint32_t colourOps[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
        const uint32_t alphaOps[4] = {GR_TEXOP_LOAD, GR_TEXOP_KEEP, GR_TEXOP_KEEP, GR_TEXOP_KEEP};
        const uint32_t flags[4] = {sampling, sampling, sampling, sampling};
        // The light map reads the set its vertices carry for it.
        const int32_t sets[4] = {0, 1, 2, 3}, transforms[4] = {-1, -1, -1, -1};
        HGrMaterial m = Validated(multi, GrMaterialCreateMultiPass(1, bufferOp, stageCount, 4, args, textures,
                                                                   colourOps, alphaOps, flags, sets, transforms, 0,
                                                                   GR_SORT_DEFAULT));
        if (m)
            return m;
    }
    const uint32_t ops[3] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
    const uint32_t f = sampling | kPlainLayerFlags;
    const uint32_t flags[3] = {f, f, f};
    const int32_t sets[3] = {0, 1, 2};
    return GrMaterialCreate(3, textures, ops, flags, sets, nullptr, 0, GR_SORT_DEFAULT);
}

HGrMaterial NormalBase(TerrainInstance* terrain, HGrTexture colour, HGrTexture light, uint32_t sampling) {
    TerrainTextureMgr& tex = terrain->textureMgr;
    const HGrTexture textures[2] = {colour, light};
    uint32_t caps = TrnTexDeviceCaps();
    if (!(caps & TRN_CAPS_PROGRAM_PATH))
        return FileMaterial(tex, false, 2, textures);
    uint32_t* single = &tex.programStates[TRN_PATH_NORMAL_SINGLE];
    if (*single && ProgramsOffered(caps)) {
        const int32_t sets[2] = {0, 0};
        HGrMaterial m = Validated(
            single, ProgramMaterial(TRN_PROGRAM_NORMAL, sizeof TRN_PROGRAM_NORMAL, 2, textures, sets, sampling));
        if (m)
            return m;
    }
    const uint32_t op = GR_TEXOP_LOAD, flags = sampling | kPlainLayerFlags;
    return GrMaterialCreate(1, &colour, &op, &flags, nullptr, nullptr, 0, GR_SORT_DEFAULT);
}

HGrMaterial NearUnlit(HGrTexture atlas, uint32_t sampling) {
    const HGrTexture layers[3] = {atlas, atlas, atlas};
    const uint32_t ops[3] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
    const uint32_t flags[3] = {sampling, sampling, sampling};
    const int32_t sets[3] = {0, 1, 2};
    return GrMaterialCreate(3, layers, ops, flags, sets, nullptr, 0, GR_SORT_DEFAULT);
}

HGrMaterial NormalUnlit(HGrTexture colour, uint32_t sampling) {
    const uint32_t op = GR_TEXOP_LOAD;
    return GrMaterialCreate(1, &colour, &op, &sampling, nullptr, nullptr, 0, GR_SORT_DEFAULT);
}

// Display mode 1 comes from a map's load flags as well as from the program;
// without an overlay texture its chunks are drawn lit, as in mode 0.
bool OverlayMissing(TerrainTextureMgr* tex) {
    if (tex->overlayTexture)
        return false;
    if (!tex->overlayMissingLogged)
        LogMsg(LOG_ERROR, "Terrain: display mode 1 without an overlay texture; drawn lit.");
    tex->overlayMissingLogged = true;
    return true;
}

void UnknownMode() {
    ASSERTMSG(false, "No valid case for switch variable 'm_displayMode'");
}

}  // namespace

uint32_t TrnTexDeviceCaps() {
    return GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) : 0;
}

HGrMaterial TrnNearMaterial(TerrainInstance* terrain, HGrTexture atlas, HGrTexture light, uint32_t sampling,
                            const TerrainChunk* chunk) {
    TerrainTextureMgr& tex = terrain->textureMgr;
    switch (tex.displayMode) {
    case 0:
    case 2:
        if (TrnChunkShines(terrain, chunk)) {
            if (tex.displayMode == 2)
                return NearUnlit(atlas, sampling);
            const HGrTexture base[4] = {atlas, atlas, atlas, light};
            if (HGrMaterial shiny = TrnShinyMaterial(terrain, chunk, true, base, sampling))
                return shiny;
        }
        return NearBase(terrain, atlas, light, sampling);
    case 1: {
        if (OverlayMissing(&tex))
            return NearBase(terrain, atlas, light, sampling);
        const HGrTexture layers[4] = {atlas, atlas, atlas, tex.overlayTexture};
        const uint32_t ops[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_ADD};
        const uint32_t flags[4] = {sampling, sampling, sampling, kOverlayFlags};
        const int32_t sets[4] = {0, 1, 2, 3}, transforms[4] = {-1, -1, -1, 0};
        return GrMaterialCreate(4, layers, ops, flags, sets, transforms, 0, GR_SORT_DEFAULT);
    }
    case 3:
        return NearUnlit(atlas, sampling);
    case 4: {
        const HGrTexture textures[4] = {atlas, atlas, atlas, light};
        return FileMaterial(tex, true, 4, textures);
    }
    default:
        UnknownMode();
        return nullptr;
    }
}

HGrMaterial TrnNormalMaterial(TerrainInstance* terrain, HGrTexture colour, HGrTexture light, uint32_t sampling,
                              const TerrainChunk* chunk) {
    TerrainTextureMgr& tex = terrain->textureMgr;
    switch (tex.displayMode) {
    case 0:
    case 2:
        if (TrnChunkShines(terrain, chunk)) {
            if (tex.displayMode == 2)
                return NormalUnlit(colour, sampling);
            const HGrTexture base[2] = {colour, light};
            if (HGrMaterial shiny = TrnShinyMaterial(terrain, chunk, false, base, sampling))
                return shiny;
        }
        return NormalBase(terrain, colour, light, sampling);
    case 1: {
        if (OverlayMissing(&tex))
            return NormalBase(terrain, colour, light, sampling);
        const HGrTexture layers[2] = {colour, tex.overlayTexture};
        const uint32_t ops[2] = {GR_TEXOP_LOAD, GR_TEXOP_ADD};
        const uint32_t flags[2] = {sampling, kOverlayFlags};
        const int32_t sets[2] = {0, 0}, transforms[2] = {-1, 0};
        return GrMaterialCreate(2, layers, ops, flags, sets, transforms, 0, GR_SORT_DEFAULT);
    }
    case 3:
        return NormalUnlit(colour, sampling);
    case 4: {
        const HGrTexture textures[2] = {colour, light};
        return FileMaterial(tex, false, 2, textures);
    }
    default:
        UnknownMode();
        return nullptr;
    }
}
