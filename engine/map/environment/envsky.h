// The sky: a dome around the viewer carrying the sky textures of the one or
// two strongest sky environments, blended by their weights and drifting
// slowly, and the sun sprite.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/map/envdata.h"
#include "engine/map/environment/envweight.h"

struct Environment;

// Vertex format 0x109: position, colour, one texture coordinate.
struct EnvSkyVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(EnvSkyVertex) == 24, "vertex format 0x109");
constexpr uint32_t ENV_SKY_FVF = 0x109;

constexpr uint32_t ENV_SKY_MAX_LAYERS = 2;
constexpr uint32_t ENV_SKY_RINGS = 11;
constexpr uint32_t ENV_SKY_RING_VERTICES = 24;
constexpr uint32_t ENV_SKY_DOME_VERTICES = ENV_SKY_RINGS * ENV_SKY_RING_VERTICES;
constexpr uint32_t ENV_SKY_DOME_INDICES = 1380;
constexpr float ENV_SKY_FAR_DISTANCE = 33941.0f;
// A layer key no set of layers gives: the next update rebuilds.
constexpr int64_t ENV_LAYER_KEY_REBUILD = -2;

// The dome of a distance: a wall of that height, then a roof closing
// towards the centre.
void EnvSkyBuildDome(float distance, std::vector<EnvSkyVertex>* vertices, std::vector<uint16_t>* indices);
// The sun sprite's four corners facing the viewer from where the light
// comes; false when there is no sun to draw.
bool EnvSkyBuildSunQuad(float sunSize, float distance, const Coord3f& lightDir, EnvSkyVertex out[4]);
// The key of the shown layers (at most two): their count, then index + 1 of
// each (0 for the global environment), so that no set of layers shares
// another's key.
int64_t EnvLayerKey(const EnvWeight* layers, uint32_t count);
// Sorts by weight, strongest first; keeps the two strongest, their weights
// renormalised.
void EnvKeepStrongest(std::vector<EnvWeight>* layers);

// How a dome's material is made: fixed-function layers, an embedded
// material file (shaders without pixel programs) or the sky's programs.
enum EnvSkyPath : uint32_t { ENV_SKY_PATH_NONE, ENV_SKY_PATH_FIXED, ENV_SKY_PATH_FILE, ENV_SKY_PATH_PROGRAM };
// Device capability bits (GrDeviceGetMetric 19): both for the shader
// path, and pixel programs besides for the programs.
constexpr uint32_t ENV_SKY_CAPS_SHADERS = 0x808000;
constexpr uint32_t ENV_SKY_CAPS_PIXEL_PROGRAMS = 0x200;

struct EnvSkyCached {
    std::u16string name;
    HGrTexture texture;
};

struct EnvSky {
    int64_t layerKey = ENV_LAYER_KEY_REBUILD;
    uint32_t hasCloudTextures = 1;
    // 1 when a shown layer has a first sky texture.
    uint32_t hasSkyTextures = 0;
    float buildDistance = 0.0f;
    float farDist = 0.0f;
    uint32_t built = 0;
    // The layer dome; the cloud dome (the layers' third textures) comes with
    // the sky's shader path.
    HGrModel dome = nullptr;
    HGrModel cloudDome = nullptr;
    // Vertex programs: layer dome of 1 and 2 layers, cloud dome of 1 and 2;
    // pixel programs likewise.
    HGrMaterialProgram vertexPrograms[4] = {};
    HGrMaterialProgram pixelPrograms[4] = {};
    // The paths the last rebuild took.
    EnvSkyPath layerPath = ENV_SKY_PATH_NONE;
    EnvSkyPath cloudPath = ENV_SKY_PATH_NONE;
    HGrTexture placeholder = nullptr;
    std::vector<EnvSkyCached> cache;
    float scroll1 = 0.0f;
    float scroll2 = 1.5707964f;
    std::vector<EnvWeight> select;
    HGrModel sun = nullptr;
    uint32_t useShaders = 0;
    // Layers of the last rebuild, and how many were rebuilt.
    uint32_t layerCount = 0;
    uint32_t rebuilds = 0;
};

void EnvSkyCacheTexture(EnvSky* sky, const char16_t* name);
// Once per environment update, after the blend and the lights.
void EnvSkyUpdate(EnvSky* sky, Environment* env, float seconds, const EnvValues& blended);
void EnvSkyRender(EnvSky* sky, const EnvValues& blended, std::vector<HGrModel>* models);
void EnvSkyDestroy(EnvSky* sky);
