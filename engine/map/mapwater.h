// The map's water: one surface at the water level, a disc centred under the
// viewer, drawn with the best of five techniques the device and the blended
// environment allow, from a flat pattern up to a reflection with a fresnel
// ramp and a sun highlight.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"

constexpr uint32_t WATER_TECHNIQUES = 5;
constexpr uint32_t WATER_TECHNIQUE_NONE = 5;
constexpr uint32_t WATER_NOISE_FRAMES = 32;
constexpr float WATER_FAR_DISTANCE_INITIAL = 28072.0f;
constexpr uint32_t WATER_DISC_RINGS = 16;
constexpr uint32_t WATER_DISC_VERTICES = 1 + WATER_DISC_RINGS * 24;
constexpr uint32_t WATER_DISC_INDICES = 3 * 24 + 6 * 15 * 23;
// Device capability bits (metric 19).
constexpr uint32_t WATER_CAP_MULTITEXTURE = 0x80000;
constexpr uint32_t WATER_CAP_VERTEX_PROGRAMS = 0x8000;
constexpr uint32_t WATER_CAP_PROGRAMS = 0x800000;
constexpr uint32_t WATER_CAP_PIXEL_PROGRAMS = 0x200;
// Device memory below which the reflection drops to low quality.
constexpr uint32_t WATER_HIGH_QUALITY_MEMORY = 0x4000000;

// Vertex format 5: position and normal.
struct WaterVertex {
    float x, y, z;
    float nx, ny, nz;
};
static_assert(sizeof(WaterVertex) == 24, "vertex format 5");

// The blended environment's water values, once per frame.
struct WaterParams {
    float waterLevel;
    float farDist;
    float waveHeight;
    float noiseScale;
    float perturbScale;
    float noiseSpeed;
    float patternScale;
    float patternSpeed;
    float waterFresnel;
    float waterSpecular;
    float glintSize;
    float windX, windY;
    uint32_t waterColor1;
    uint32_t waterColor2;
};

struct Water {
    uint32_t allowed[WATER_TECHNIQUES] = {1, 1, 1, 1, 1};
    uint32_t colorLast = 0xC0C0C0C0u;
    float farDist = WATER_FAR_DISTANCE_INITIAL;
    HGrMaterial material[WATER_NOISE_FRAMES] = {};
    // The shaded techniques' programs, A and B; built once.
    HGrMaterialProgram vertexPrograms[2] = {};
    HGrMaterialProgram pixelPrograms[2] = {};
    HGrModel model = nullptr;
    // The model's surface: the disc, or the part of it over the map.
    HGrDynaset surface = nullptr;
    std::vector<WaterVertex> disc;
    std::vector<uint16_t> discIndices;
    MathRect clipLast = {0, 0, 0, 0};
    std::vector<std::u16string> noiseNames;
    std::u16string patternName;
    std::u16string perturbationName;
    uint32_t reflectQuality = 0;
    float level = 0.0f;
    uint32_t technique = WATER_TECHNIQUE_NONE;
    HGrTexture textureColor = nullptr;
    HGrTexture textureFresnel = nullptr;
    HGrTexture textureNoise[WATER_NOISE_FRAMES] = {};
    HGrTexture texturePattern = nullptr;
    HGrTexture texturePerturbation = nullptr;
    HGrTexture reflection = nullptr;
    Coord2u reflectionDims = {0, 0};
    HGrTexture textureSpecular = nullptr;
    uint32_t visible = 0;
    // The last frame of technique 1's noise shown.
    uint32_t noiseFrame = 0xFFFFFFFFu;
    // How often the textures and model were built.
    uint32_t builds = 0;
};

Water* WaterCreate();
// The Water chunk (u32 version 1, u8 reflection quality) and its 32 noise
// texture names; always a water.
Water* WaterImport(uint32_t bytes, const void* data, const char16_t* deps);
void WaterDestroy(Water* water);
float WaterGetLevel(const Water* water);
void WaterRender(Water* water, std::vector<HGrModel>* models);
// A new pattern (1) or perturbation (2) texture name, empty for none:
// everything is built anew at the next update.
void WaterSetTexture1(Water* water, const char16_t* name);
void WaterSetTexture2(Water* water, const char16_t* name);
// Once per frame; *reflects is 1 when the reflection pass should run.
void WaterUpdate(Water* water, float seconds, const Coord3f& focus, const Coord3f& sunDir, const uint8_t sunColor[3],
                 const WaterParams& params, uint32_t* reflects);
// The map's rectangle in the disc's frame (the map's less the viewer's
// horizontal position): the surface is drawn over the map alone. Beyond
// it no ground is drawn, and open water to the horizon would stand where
// the map ends in haze.
void WaterClipToRect(Water* water, const MathRect& rect);
// The disc's triangles cut to the rectangle (x0 < x1, y0 < y1): each a fan
// of the polygon left of a triangle.
void WaterClipDisc(const std::vector<WaterVertex>& vertices, const std::vector<uint16_t>& indices,
                   const MathRect& rect, std::vector<WaterVertex>* outVertices, std::vector<uint16_t>* outIndices);
// Draws the models into the reflection target, clipped at the level.
void WaterDrawReflection(Water* water, uint32_t count, const HGrModel* models);

// What the water is built of, apart from the device.

// The technique the settings ask for: 1, 2 with perturbation, 3 with a
// fresnel ramp, 4 with one and a highlight.
uint32_t WaterWantedTechnique(float perturbScale, float waterFresnel, float waterSpecular);
// Removes from allowed what the device's capability bits cannot draw.
void WaterAllowByCaps(uint32_t caps, uint32_t allowed[WATER_TECHNIQUES]);
// The best technique up to wanted whose material the device accepts; a
// refused one is no longer allowed. 0 when none is taken.
template <typename Accept>
uint32_t WaterPickTechnique(uint32_t wanted, uint32_t allowed[WATER_TECHNIQUES], Accept accept) {
    for (uint32_t t = wanted < 4 ? wanted : 4; t >= 1; --t) {
        if (!allowed[t])
            continue;
        if (accept(t))
            return t;
        allowed[t] = 0;
    }
    return 0;
}
// The reflection target's size for a back buffer of w x h; false when the
// back buffer is too small for one.
bool WaterReflectionSize(uint32_t w, uint32_t h, uint32_t highQuality, uint32_t videoMemory, Coord2u* dims);

// Generated textures, one level of the given size each (level k of the
// perturbation has the amplitude 0.75^k).
std::vector<uint8_t> WaterFresnelLevel(uint32_t width, uint32_t height);
std::vector<uint8_t> WaterHighlightLevel(uint32_t width, uint32_t height);
std::vector<uint8_t> WaterPerturbationLevel(uint32_t width, uint32_t height, uint32_t level);
// The surface disc of a radius: dense under the viewer, coarse at the rim.
void WaterBuildDisc(float farDist, std::vector<WaterVertex>* vertices, std::vector<uint16_t>* indices);
// The colour texture's colour: an alpha of 0 or 255 moved one step inwards.
uint32_t WaterAdjustAlpha(uint32_t color);
