// The cloud layers: flat discs hung at an altitude above the viewer whose
// texture drifts with the wind and which thin out over high ground, for the
// one or two strongest cloud environments.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/map/environment/envsky.h"
#include "engine/map/environment/envweight.h"

struct Environment;
struct TerrainInstance;

constexpr uint32_t ENV_CLOUD_RINGS = 7;
constexpr uint32_t ENV_CLOUD_DISC_VERTICES = 1 + ENV_CLOUD_RINGS * 24;
constexpr uint32_t ENV_CLOUD_DISC_INDICES = 3 * 24 + 6 * 6 * 23;
constexpr float ENV_CLOUD_DISC_RADIUS = 28072.0f;
constexpr uint32_t ENV_CLOUD_ALPHA_SLOTS = 5;

// Opaque in the middle, clear at the rim; texture coordinates -0.5 to 0.5.
void EnvCloudsBuildDisc(std::vector<EnvSkyVertex>* vertices, std::vector<uint16_t>* indices);

// The ground height (z, growing downwards) at a terrain vertex.
using EnvHeightAt = std::function<float(int32_t x, int32_t y)>;
// The alpha texture's size for a vertex rectangle of w x h: each side
// rounded up to a power of two, then halved (at least 1).
Coord2u EnvCloudsAlphaDims(uint32_t w, uint32_t h);
// The cloud alpha over the vertex rectangle from (x0, y0), w x h vertices:
// ARGB 8888 level 0, white, its alpha falling from 1 at the altitude less
// twice the fade band to 0 at the altitude, over the ground's altitude.
std::vector<uint32_t> EnvCloudsAlphaTexels(int32_t x0, int32_t y0, uint32_t w, uint32_t h, float altitude,
                                           float fadeBand, const EnvHeightAt& heightAt, Coord2u* dims);
// The world point of a vertex of the terrain over that world rectangle: its
// rows run from the north edge (y1) southwards.
Coord2f EnvCloudsVertexPoint(const MathRect& terrainRect, int32_t x, int32_t y);
// Every level of the texels as DXT5 (GrImageFree); null for no texels.
uint8_t** EnvCloudsAlphaToDxt5(const std::vector<uint32_t>& texels, const Coord2u& dims, uint32_t* levels);

struct EnvClouds {
    HGrTexture alphaTextures[ENV_CLOUD_ALPHA_SLOTS] = {};
    float alphaAltitudes[ENV_CLOUD_ALPHA_SLOTS] = {};
    int64_t layerKey = ENV_LAYER_KEY_REBUILD;
    float scrollX = 0.0f, scrollY = 0.0f;
    MathRect mapRect = {};
    HGrGeoset disc = nullptr;
    HGrModel models[ENV_SKY_MAX_LAYERS] = {};
    std::vector<EnvWeight> layers;
    uint32_t usesAlpha[ENV_SKY_MAX_LAYERS] = {};
    uint32_t rebuilds = 0;
};

// At bind, with the map's terrain.
void EnvCloudsBuildAlpha(EnvClouds* clouds, const Environment* env, const TerrainInstance* terrain);
void EnvCloudsUpdate(EnvClouds* clouds, const Environment* env, float seconds, const Coord3f& wind);
void EnvCloudsRender(EnvClouds* clouds, const Environment* env, const Coord3f& eye, std::vector<HGrModel>* models);
void EnvCloudsDestroy(EnvClouds* clouds);
