// Shiny surfaces: the path by device and texture quality, the two-pass
// program materials (the lit blend, then the reflection added over it), the
// embedded files for devices without the program path, and the constants.
#include "engine/map/terrain/trnshiny.h"

#include <cfloat>
#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grid.h"
#include "engine/map/terrain/trnbuiltin.h"
#include "engine/map/terrain/trnmaterial.h"
#include "engine/map/terrain/trnupdate.h"

namespace {

TrnCubeSource s_cubeSource = nullptr;

// Every reflection program reads the bump texel as a biased normal: this
// one is level, so a missing bump map reflects as the ground's own normal.
constexpr uint32_t kLevelBump = 0xFF8080FF;
const char* const kLightNames[2] = {"lightDiffusePlusAmbient", "lightAmbient"};

uint32_t* State(TerrainTextureMgr* tex, bool nearForm, bool bump) {
    return &tex->shinyStates[(nearForm ? 0 : 2) + (bump ? 0 : 1)];
}

// As the base paths: a program material is tried once on the device, and
// one it refuses turns its path off for good.
HGrMaterial Validated(uint32_t* state, HGrMaterial material) {
    if (!material) {
        *state = 0;
        return nullptr;
    }
    if (*state & TRN_PATH_VALIDATE) {
        *state &= ~TRN_PATH_VALIDATE;
        if (!GrDeviceValidateMaterial(nullptr, material)) {
            HandleClose(material);
            *state = 0;
            return nullptr;
        }
        *state |= TRN_PATH_VALIDATED;
    }
    return material;
}

HGrTexture BumpTexture(TerrainTextureMgr* tex) {
    if (!tex->shinyBump)
        tex->shinyBump = GrTextureCreateSolid(kLevelBump);
    return tex->shinyBump;
}

HGrMaterial ProgramMaterial(TerrainTextureMgr* tex, bool nearForm, bool bump, const HGrTexture* base,
                            HGrTexture cube, uint32_t sampling) {
    HGrMaterialProgram blend =
        nearForm ? GrMaterialProgramCreate(0, sizeof TRN_PROGRAM_NEAR, TRN_PROGRAM_NEAR, 2, kLightNames)
                 : GrMaterialProgramCreate(0, sizeof TRN_PROGRAM_NORMAL, TRN_PROGRAM_NORMAL, 2, kLightNames);
    HGrMaterialProgram pixel =
        bump ? GrMaterialProgramCreate(0, sizeof TRN_PROGRAM_SHINY_BUMP, TRN_PROGRAM_SHINY_BUMP, 0, nullptr)
             : GrMaterialProgramCreate(0, sizeof TRN_PROGRAM_SHINY_SIMPLE, TRN_PROGRAM_SHINY_SIMPLE, 0, nullptr);
    HGrMaterialProgram vertex =
        bump ? GrMaterialProgramCreate(1, sizeof TRN_PROGRAM_SHINY_BUMP_VS, TRN_PROGRAM_SHINY_BUMP_VS,
                                       TRN_SHINY_CONSTANT_COUNT, TRN_SHINY_CONSTANTS)
             : GrMaterialProgramCreate(1, sizeof TRN_PROGRAM_SHINY_SIMPLE_VS, TRN_PROGRAM_SHINY_SIMPLE_VS,
                                       TRN_SHINY_CONSTANT_COUNT, TRN_SHINY_CONSTANTS);
    HGrMaterial material = nullptr;
    if (blend && pixel && vertex) {
        const uint32_t baseCount = nearForm ? 4 : 2, shineCount = bump ? 4 : 1;
        HGrTexture textures[8];
        uint32_t flags[8];
        int32_t sets[8];
        for (uint32_t i = 0; i < baseCount; ++i) {
            textures[i] = base[i];
            flags[i] = sampling;
            sets[i] = nearForm ? (int32_t)i : 0;
        }
        for (uint32_t i = 0; i < shineCount; ++i) {
            textures[baseCount + i] = bump && i == 0 ? BumpTexture(tex) : cube;
            flags[baseCount + i] = sampling;
            sets[baseCount + i] = (int32_t)i;
        }
        const HGrMaterialProgram pixels[2] = {blend, pixel}, vertices[2] = {nullptr, vertex};
        const uint32_t counts[2] = {baseCount, shineCount};
        // The reflection is added over the lit ground.
        const uint32_t frameBlend[2] = {GR_TEXOP_LOAD, GR_TEXOP_ADD};
        material = GrMaterialCreateProgram(2, pixels, vertices, counts, textures, flags, sets, nullptr, frameBlend,
                                           0, GR_SORT_DEFAULT);
    }
    for (HGrMaterialProgram p : {blend, pixel, vertex})
        HandleCloseSafe(p);
    return material;
}

HGrMaterial FileMaterial(TerrainTextureMgr* tex, bool nearForm, bool bump, const HGrTexture* base,
                         HGrTexture cube) {
    const uint8_t* bytes;
    uint32_t size;
    if (bump) {
        bytes = nearForm ? TRN_FILE_SHINY_BUMP_NEAR : TRN_FILE_SHINY_BUMP_NORMAL;
        size = nearForm ? sizeof TRN_FILE_SHINY_BUMP_NEAR : sizeof TRN_FILE_SHINY_BUMP_NORMAL;
    } else {
        bytes = nearForm ? TRN_FILE_SHINY_SIMPLE_NEAR : TRN_FILE_SHINY_SIMPLE_NORMAL;
        size = nearForm ? sizeof TRN_FILE_SHINY_SIMPLE_NEAR : sizeof TRN_FILE_SHINY_SIMPLE_NORMAL;
    }
    const uint32_t baseCount = nearForm ? 4 : 2;
    HGrTexture textures[6];
    for (uint32_t i = 0; i < baseCount; ++i)
        textures[i] = base[i];
    uint32_t count = baseCount;
    if (bump)
        textures[count++] = BumpTexture(tex);
    textures[count++] = cube;
    return GrMaterialCreateFromMemory(size, bytes, count, textures, 0, nullptr, 0);
}

void SetConstant(const char* name, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, GrMatConstGetIndex(name), value);
}

}  // namespace

void TrnSetCubeTextureSource(TrnCubeSource source) {
    s_cubeSource = source;
}

TrnShinyPath TrnShinyPathFor(uint32_t quality, uint32_t caps) {
    if ((caps & TRN_CAPS_SHINY) != TRN_CAPS_SHINY)
        return TRN_SHINY_NONE;
    bool program = (caps >> 8) & 2;
    if (quality >= 3)
        return program ? TRN_SHINY_BUMP_PROGRAM : TRN_SHINY_BUMP_FILE;
    return program ? TRN_SHINY_SIMPLE_PROGRAM : TRN_SHINY_SIMPLE_FILE;
}

bool TrnChunkShines(const TerrainInstance* terrain, const TerrainChunk* chunk) {
    const TrnShinyParams& shiny = terrain->textureMgr.shiny;
    // Values from a map's bytes: anything not finite shines nowhere.
    if (!chunk || !terrain->textureMgr.hasShiny || !std::isfinite(shiny.shinyStrength) ||
        shiny.shinyStrength == 0.0f || !std::isfinite(shiny.shinyHeight))
        return false;
    // Down is +z: the chunk's lowest point has its largest z. The shine
    // fades out over a band above the height; a chunk reaching into that
    // band shines too, or its edge would cut off its neighbour's fade.
    float lowest = -chunk->heightMax, h = shiny.shinyHeight;
    return lowest <= h || lowest < h + std::fabs(h) / TRN_SHINY_STEP[1];
}

HGrMaterial TrnShinyMaterial(TerrainInstance* terrain, const TerrainChunk* chunk, bool nearForm,
                             const HGrTexture* base, uint32_t sampling) {
    TerrainTextureMgr& tex = terrain->textureMgr;
    TrnShinyPath path = TrnShinyPathFor(TrnGetTextureQuality(terrain), TrnTexDeviceCaps());
    if (path == TRN_SHINY_NONE || !s_cubeSource)
        return nullptr;
    const Coord3f origin = {chunk->origin.x, chunk->origin.y, chunk->cornerHeight[0]};
    HGrTexture cube = (HGrTexture)s_cubeSource(origin);
    if (!cube)
        return nullptr;
    if (path == TRN_SHINY_BUMP_PROGRAM || path == TRN_SHINY_BUMP_FILE) {
        HGrMaterial m = nullptr;
        if (path == TRN_SHINY_BUMP_FILE)
            m = FileMaterial(&tex, nearForm, true, base, cube);
        else if (uint32_t* state = State(&tex, nearForm, true); *state)
            m = Validated(state, ProgramMaterial(&tex, nearForm, true, base, cube, sampling));
        if (m)
            return m;
        path = path == TRN_SHINY_BUMP_FILE ? TRN_SHINY_SIMPLE_FILE : TRN_SHINY_SIMPLE_PROGRAM;
    }
    if (path == TRN_SHINY_SIMPLE_FILE)
        return FileMaterial(&tex, nearForm, false, base, cube);
    uint32_t* state = State(&tex, nearForm, false);
    return *state ? Validated(state, ProgramMaterial(&tex, nearForm, false, base, cube, sampling)) : nullptr;
}

void TrnShinySetConstants(const TerrainTextureMgr& tex) {
    const TrnShinyParams& s = tex.shiny;
    float scale = s.shinyScale != 0.0f && std::isfinite(s.shinyScale) ? 1.0f / s.shinyScale : 0.0f;
    SetConstant("trnShinyScale", scale, scale, scale, scale);
    SetConstant("trnShinyStrength", s.shinyStrength, s.shinyStrength, s.shinyStrength, s.shinyStrength);
    // A height of 0 is a step at z = 0; the infinite constant would make
    // 0 x infinity of the ground at that height.
    float height = s.shinyHeight != 0.0f ? -1.0f / (2.0f * std::fabs(s.shinyHeight)) : -FLT_MAX;
    SetConstant("trnShinyHeight", std::isfinite(height) ? height : 0.0f, 0.0f, 0.0f, 0.0f);
    SetConstant("trnNScale", s.normalScale, 0.0f, 0.0f, 0.0f);
    SetConstant("trnConst0", 1.0f, 0.0f, 0.0f, 0.0f);
    // Below the zero level -1 / (2 height) would turn the band over (shine
    // above the height); the step moves by one instead, so the band stays
    // centred on the height with the ground below it shining.
    const float start = TRN_SHINY_STEP[0] + (s.shinyHeight < 0.0f ? 1.0f : 0.0f);
    SetConstant("trnShinyStep", start, TRN_SHINY_STEP[1], TRN_SHINY_STEP[2], TRN_SHINY_STEP[3]);
}

void TrnShinyClose(TerrainTextureMgr* tex) {
    HandleCloseSafe(tex->shinyBump);
    tex->shinyBump = nullptr;
}
