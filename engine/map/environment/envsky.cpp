/*
 * Draws the sky as up to three models: a dome with the sky textures, a slightly smaller cloud dome
 * where the device takes shaders, and a sun quad. The first update that finds a device builds the
 * geometry, programs and texture cache, for which farDist must already be set. Each update then
 * picks the two strongest layers, makes new materials only when the layer key changes, and passes
 * on weights and drift. Rendering sends the per-frame constants and appends the models to the
 * caller's list, while the sky keeps the handles until EnvSkyDestroy.
 */
#include "engine/map/environment/envsky.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtransform.h"
#include "engine/map/envapi.h"
#include "engine/map/environment/envbuiltin.h"

namespace {

constexpr float TWO_PI = 6.2831853f;
constexpr uint32_t SKY_RENDER_LAYER = 4;
constexpr uint32_t SKY_MATERIAL_FLAGS = 0x1C0;
constexpr uint32_t SKY_SORT_ORDER = 3;
constexpr uint32_t SUN_SORT_ORDER = 4;
constexpr uint32_t CLOUD_DOME_SORT_ORDER = 7;
// Reached when the haze distance is 0.0001 or less, as the square is then no more than 1 /
// 100000000.
constexpr float SKY_HAZE_SCALE_MAX = 100000000.0f;
constexpr float SUN_SCALE = 25000.0f;

// All three are fractions: h and r are multiplied by the build distance, and h is negated because
// up is negative z here. v is both the texture row and the source of the ring's shade.
struct Ring {
    float h, r, v;
};
// The first six rings keep radius 1 and climb to full height; the other five stay at that height
// and close to radius 0. EnvSkyBuildDome joins neighbours in this order, so the rings must run
// from the horizon to the centre.
constexpr Ring RINGS[ENV_SKY_RINGS] = {
    {0, 1, 1},          {0.03125f, 1, 0.96875f}, {0.0625f, 1, 0.9375f}, {0.125f, 1, 0.875f},
    {0.25f, 1, 0.75f},  {1, 1, 0.25f},           {1, 0.5f, 0.125f},     {1, 0.25f, 0.0625f},
    {1, 0.125f, 0.03125f}, {1, 0.0625f, 0.015625f}, {1, 0, 0.001953f},
};

void Close(const void* handle) {
    HandleCloseSafe(handle);
}

// The vector must not have length 0, since nothing guards the division. The sun quad calls this
// only after checking that the direction has a horizontal part.
Coord3f Unit(const Coord3f& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return Coord3f{v.x / length, v.y / length, v.z / length};
}

// An index outside the local array, such as the -1 of the global entry, gives the global
// environment, so a layer has values to read whatever its index.
const Env& EnvOf(const Environment* env, int32_t index) {
    if (index >= 0 && (uint32_t)index < env->envArray.Count())
        return *env->envArray[(uint32_t)index];
    return env->envGlobal;
}

// A new model's transforms are zero until set: the dome and the sun stand
// round the sky pass's eye as built.
void PlaceAsBuilt(HGrModel model) {
    // The push and pop bracket the identity, so the world transform in force before the call is
    // back afterwards.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// The pointer is cleared because EnvSkyRender decides by it alone whether a sun is drawn.
void ReleaseSun(EnvSky* sky) {
    Close(sky->sun);
    sky->sun = nullptr;
}

// The old sun goes first, so each early return leaves the sky without one instead of with an
// outdated one. The light direction is baked into the vertices: the sun stays put until the next
// call.
void BuildSun(EnvSky* sky, const EnvValues& blended, const Coord3f& lightDir) {
    ReleaseSun(sky);
    EnvSkyVertex quad[4];
    if (!blended.sunTexture || !EnvSkyBuildSunQuad(blended.sunSize, sky->buildDistance, lightDir, quad))
        return;
    // The two triangles share the edge between corners 1 and 2. This relies on EnvSkyBuildSunQuad
    // giving the upper pair as 0 and 1 and the lower pair as 2 and 3.
    static constexpr uint16_t INDICES[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, ENV_SKY_FVF, quad, 6, INDICES, 0);
    if (!geoset)
        return;
    HGrTexture texture = GrTextureCreateFromFile(blended.sunTexture, 0);
    const uint32_t op = GR_TEXOP_BLEND, flags = 0x180;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, SKY_MATERIAL_FLAGS, SUN_SORT_ORDER);
    if (material) {
        sky->sun = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        if (sky->sun) {
            GrModelSetLayer(sky->sun, SKY_RENDER_LAYER);
            PlaceAsBuilt(sky->sun);
        }
    }
    // These handles were needed only to make the model, so they are given back whether or not that
    // succeeded.
    Close(material);
    Close(texture);
    Close(geoset);
}

// The fixed-function layer material: F are the first sky textures, S the
// second ones, `found` whether each second texture exists.
HGrMaterial LayerMaterial(uint32_t count, const HGrTexture* F, const HGrTexture* S, const bool* found) {
    ASSERTMSG(count, "count");
    // A single layer without a second texture needs only one stage, so the placeholder made for
    // the missing one is not used.
    if (count == 1 && !found[0]) {
        const uint32_t op = 0, flags = 0x300;
        return GrMaterialCreate(1, F, &op, &flags, nullptr, nullptr, SKY_MATERIAL_FLAGS, SKY_SORT_ORDER);
    }
    if (count == 1) {
        const HGrTexture textures[2] = {F[0], S[0]};
        const uint32_t ops[2] = {0, 7}, flags[2] = {0x300, 0xB00};
        const int32_t sets[2] = {0, 0};
        return GrMaterialCreate(2, textures, ops, flags, sets, nullptr, SKY_MATERIAL_FLAGS, SKY_SORT_ORDER);
    }
    // Two layers need the four-stage form as soon as one of them has a second texture. Only when
    // both lack it are the two first textures enough.
    if (!found[0] && !found[1]) {
        const HGrTexture textures[2] = {F[0], F[1]};
        const uint32_t ops[2] = {0, 7}, flags[2] = {0x300, 0x312};
        const int32_t sets[2] = {0, 0};
        return GrMaterialCreate(2, textures, ops, flags, sets, nullptr, SKY_MATERIAL_FLAGS, SKY_SORT_ORDER);
    }
    // Each layer's second texture follows its first. If only one layer has a second, the other's
    // slot holds the placeholder, so the stage layout stays the same.
    const HGrTexture textures[4] = {F[0], S[0], F[1], S[1]};
    const uint32_t ops[4] = {0, 7, 7, 7}, flags[4] = {0x300, 0xB00, 0x312, 0xB12};
    const int32_t sets[4] = {0, 0, 0, 0}, transforms[4] = {-1, 0, -1, 0};
    return GrMaterialCreate(4, textures, ops, flags, sets, transforms, SKY_MATERIAL_FLAGS, SKY_SORT_ORDER);
}

// The name is looked up at each call and four floats are sent; callers fill the components they do
// not use with 0.
void SetConstant(const char* name, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, GrMatConstGetIndex(name), value);
}

bool PixelPrograms() {
    return GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) & ENV_SKY_CAPS_PIXEL_PROGRAMS;
}

// The shader path's layer material: textures F0, S0 (and F1, S1). A
// program material the device refuses gives none, and the fixed-function
// layers stand in.
HGrMaterial ShaderLayerMaterial(EnvSky* sky, uint32_t count, const HGrTexture* F, const HGrTexture* S) {
    // The order is first and second texture of layer 0, then of layer 1, so the leading 2 * count
    // entries are the ones in use: 2 for one layer, 4 for two.
    HGrTexture textures[4] = {F[0], S[0], count > 1 ? F[1] : nullptr, count > 1 ? S[1] : nullptr};
    const uint32_t n = 2 * count;
    if (!PixelPrograms()) {
        // The path is noted before the material exists. If creation fails, RebuildLayers sets it
        // back to the fixed-function path.
        sky->layerPath = ENV_SKY_PATH_FILE;
        return count == 1 ? GrMaterialCreateFromMemory(sizeof ENV_SKY_FILE_DOME1, ENV_SKY_FILE_DOME1, n, textures, 0,
                                                       nullptr, 0xC0)
                          : GrMaterialCreateFromMemory(sizeof ENV_SKY_FILE_DOME2, ENV_SKY_FILE_DOME2, n, textures, 0,
                                                       nullptr, 0xC0);
    }
    // Slots 0 and 1 hold the dome programs for one and two layers, hence count - 1. A missing
    // program of the pair means no material, and the caller falls back.
    const HGrMaterialProgram pixel = sky->pixelPrograms[count - 1], vertex = sky->vertexPrograms[count - 1];
    if (!pixel || !vertex)
        return nullptr;
    const uint32_t flags[4] = {0x300, 0x300, 0x300, 0x300}, blend = 0;
    HGrMaterial m = GrMaterialCreateProgram(1, &pixel, &vertex, &n, textures, flags, nullptr, nullptr, &blend, 0xC0,
                                            SKY_SORT_ORDER);
    // A material the device rejects has no other holder yet, so it is closed here before null is
    // returned.
    if (m && !GrDeviceValidateMaterial(nullptr, m)) {
        HandleClose(m);
        m = nullptr;
    }
    if (m)
        sky->layerPath = ENV_SKY_PATH_PROGRAM;
    return m;
}

// Takes the layers' third textures, one for each layer. There is no fixed-function form: on null,
// RebuildLayers marks the cloud path as none and the cloud dome is not drawn.
HGrMaterial CloudMaterial(EnvSky* sky, uint32_t count, const HGrTexture* T) {
    ASSERTMSG(sky->useShaders, "m_useShaders");
    HGrTexture textures[2] = {T[0], count > 1 ? T[1] : nullptr};
    if (!PixelPrograms()) {
        sky->cloudPath = ENV_SKY_PATH_FILE;
        return count == 1 ? GrMaterialCreateFromMemory(sizeof ENV_SKY_FILE_CLOUD1, ENV_SKY_FILE_CLOUD1, count,
                                                       textures, 0, nullptr, 0x1C1)
                          : GrMaterialCreateFromMemory(sizeof ENV_SKY_FILE_CLOUD2, ENV_SKY_FILE_CLOUD2, count,
                                                       textures, 0, nullptr, 0x1C1);
    }
    // The cloud programs come after the two dome programs: one layer uses slot 2, two layers slot
    // 3.
    const HGrMaterialProgram pixel = sky->pixelPrograms[1 + count], vertex = sky->vertexPrograms[1 + count];
    if (!pixel || !vertex)
        return nullptr;
    sky->cloudPath = ENV_SKY_PATH_PROGRAM;
    const uint32_t flags[2] = {0x300, 0x300}, blend = GR_TEXOP_BLEND_PREMULTIPLIED;
    return GrMaterialCreateProgram(1, &pixel, &vertex, &count, textures, flags, nullptr, nullptr, &blend, 0x1C1,
                                   CLOUD_DOME_SORT_ORDER);
}

// The order of both tables fixes the slots that ShaderLayerMaterial and CloudMaterial index: dome
// for one and two layers, then clouds for one and two. Reordering one table alone would pair a
// vertex program with the wrong pixel program.
void CreatePrograms(EnvSky* sky) {
    struct Source {
        const uint8_t* bytes;
        uint32_t size;
    };
    const Source vertex[4] = {{ENV_SKY_DOME_VS1, sizeof ENV_SKY_DOME_VS1},
                              {ENV_SKY_DOME_VS2, sizeof ENV_SKY_DOME_VS2},
                              {ENV_SKY_CLOUD_VS1, sizeof ENV_SKY_CLOUD_VS1},
                              {ENV_SKY_CLOUD_VS2, sizeof ENV_SKY_CLOUD_VS2}};
    const Source pixel[4] = {{ENV_SKY_DOME_PS1, sizeof ENV_SKY_DOME_PS1},
                             {ENV_SKY_DOME_PS2, sizeof ENV_SKY_DOME_PS2},
                             {ENV_SKY_CLOUD_PS1, sizeof ENV_SKY_CLOUD_PS1},
                             {ENV_SKY_CLOUD_PS2, sizeof ENV_SKY_CLOUD_PS2}};
    for (uint32_t i = 0; i < 4; ++i) {
        sky->vertexPrograms[i] = GrMaterialProgramCreate(1, vertex[i].size, vertex[i].bytes,
                                                         ENV_SKY_VS_CONSTANTS_COUNT, ENV_SKY_VS_CONSTANTS);
        sky->pixelPrograms[i] = GrMaterialProgramCreate(0, pixel[i].size, pixel[i].bytes,
                                                        ENV_SKY_PS_CONSTANTS_COUNT, ENV_SKY_PS_CONSTANTS);
    }
}

// The solid material only lets the model be created; RebuildLayers puts the real one on later.
// Build calls this twice with the same vertices because the cloud dome needs a material and a
// scale of its own.
HGrModel DomeModel(const std::vector<EnvSkyVertex>& vertices, const std::vector<uint16_t>& indices) {
    HGrGeoset geoset = GrGeosetCreate((uint32_t)vertices.size(), ENV_SKY_FVF, vertices.data(),
                                      (uint32_t)indices.size(), indices.data(), 0);
    HGrMaterial material = GrMaterialCreateSolidBasic(0);
    HGrModel model = nullptr;
    if (geoset && material) {
        model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        if (model) {
            GrModelSetLayer(model, SKY_RENDER_LAYER);
            PlaceAsBuilt(model);
        }
    }
    Close(material);
    Close(geoset);
    return model;
}

// Compares the text of the names, not their addresses, so name must not be null. The result points
// into the cache vector and is good only until the next entry is added.
const EnvSkyCached* Cached(const EnvSky* sky, const char16_t* name) {
    for (const EnvSkyCached& c : sky->cache)
        if (c.name == name)
            return &c;
    return nullptr;
}

// Makes the materials for the layers in sky->select and puts them on both domes. The selection
// must already be cut to one or two entries, which EnvSkyUpdate sees to.
void RebuildLayers(EnvSky* sky, const Environment* env) {
    const uint32_t count = (uint32_t)sky->select.size();
    ASSERTMSG(count, "m_selectArray.Count()");
    ASSERTMSG(count <= ENV_SKY_MAX_LAYERS, "m_selectArray.Count() <= MAX_LAYERS");
    // The first index is which of an environment's three textures it is, the second the layer, so
    // that a row can be passed on as one array.
    HGrTexture textures[3][ENV_SKY_MAX_LAYERS] = {};
    bool found[3][ENV_SKY_MAX_LAYERS] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const Env& e = EnvOf(env, sky->select[i].index);
        for (uint32_t k = 0; k < 3; ++k) {
            const char16_t* name = e.skyTexture[k];
            // This records that a texture is named, not that its file has loaded.
            found[k][i] = name != nullptr;
            // Each used slot gets a handle of its own, duplicated or newly made, so the loop at
            // the end can close them all alike. Only first textures are looked up in the cache,
            // because only those are put there.
            if (!name)
                textures[k][i] = GrTextureDuplicate(sky->placeholder);
            else if (const EnvSkyCached* c = k == 0 ? Cached(sky, name) : nullptr)
                textures[k][i] = GrTextureDuplicate(c->texture);
            else
                textures[k][i] = GrTextureCreateFromFile(name, 0);
        }
    }
    // One layer with the texture is enough to draw the dome; the other layer then contributes its
    // placeholder.
    sky->hasCloudTextures = found[2][0] || (count > 1 && found[2][1]);
    sky->hasSkyTextures = found[0][0] || (count > 1 && found[0][1]);
    HGrMaterial material = nullptr;
    sky->layerPath = ENV_SKY_PATH_FIXED;
    if (sky->useShaders)
        material = ShaderLayerMaterial(sky, count, textures[0], textures[1]);
    // Reached without shaders and also when the shader path gave nothing, so the path is set again
    // to undo what that attempt may have noted.
    if (!material) {
        sky->layerPath = ENV_SKY_PATH_FIXED;
        material = LayerMaterial(count, textures[0], textures[1], found[1]);
    }
    // Without a new material the dome keeps the one it had.
    if (material && sky->dome)
        GrModelSetMaterial(sky->dome, material);
    Close(material);
    // Stays none unless CloudMaterial succeeds, and EnvSkyRender skips the cloud dome for that
    // value.
    sky->cloudPath = ENV_SKY_PATH_NONE;
    if (sky->cloudDome) {
        HGrMaterial clouds = CloudMaterial(sky, count, textures[2]);
        if (clouds)
            GrModelSetMaterial(sky->cloudDome, clouds);
        else
            sky->cloudPath = ENV_SKY_PATH_NONE;
        Close(clouds);
    }
    for (auto& row : textures)
        for (HGrTexture t : row)
            Close(t);
    sky->layerCount = count;
    ++sky->rebuilds;
}

// Runs once, from the first update with a device. It makes the models but no layer materials;
// these follow in the same update if there is a layer to show.
void Build(EnvSky* sky, const Environment* env, const EnvValues& blended) {
    // At distance 0 all dome vertices would fall on one point.
    ASSERTMSG(sky->farDist != 0.0f, "m_farDist != 0");
    // The distance is kept apart from farDist so that a sun rebuilt later stands as far out as the
    // dome, even if farDist has changed since.
    sky->buildDistance = sky->farDist;
    sky->built = 1;
    sky->placeholder = GrTextureCreateSolid(0);
    // The mask has two bits and both are required, hence the comparison with the whole mask
    // instead of a test for non-zero.
    sky->useShaders =
        (GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) & ENV_SKY_CAPS_SHADERS) == ENV_SKY_CAPS_SHADERS;
    std::vector<EnvSkyVertex> vertices;
    std::vector<uint16_t> indices;
    EnvSkyBuildDome(sky->buildDistance, &vertices, &indices);
    sky->dome = DomeModel(vertices, indices);
    if (sky->useShaders) {
        sky->cloudDome = DomeModel(vertices, indices);
        CreatePrograms(sky);
    }
    BuildSun(sky, blended, env->lights.sunDir);
    // First textures are loaded ahead for the global environment, the fireworks sky and each local
    // environment flagged as sky, so a change of layers can duplicate them.
    EnvSkyCacheTexture(sky, env->envGlobal.skyTexture[0]);
    EnvSkyCacheTexture(sky, env->fireworksSky);
    for (const Env* local : env->envArray)
        if (local->flags & ENV_FLAG_SKY)
            EnvSkyCacheTexture(sky, local->skyTexture[0]);
}

}  // namespace

// Replaces the contents of both vectors with 11 rings of 24 vertices, 264 in all, and 10 bands of
// 23 quads, which makes 1380 indices.
void EnvSkyBuildDome(float D, std::vector<EnvSkyVertex>* vertices, std::vector<uint16_t>* indices) {
    vertices->clear();
    indices->clear();
    for (const Ring& ring : RINGS) {
        // The shade grows from the horizon to the centre: v = 1 gives 0 and is raised to 1, v =
        // 0.25 gives 143.4 and becomes 143, and the last ring reaches 254.
        const float shade = std::floor(std::max(1.0f, 255.0f * (1.0f - ring.v) * (1.0f - ring.v)));
        const uint32_t c = (uint32_t)shade;
        const uint32_t color = 0xFF000000u | c << 16 | c << 8 | c;
        for (uint32_t s = 0; s < ENV_SKY_RING_VERTICES; ++s) {
            // Dividing by 23 puts the last of the 24 vertices where the first one is, but with u =
            // 0 instead of 1. Without this doubled vertex the last quad would squeeze the whole
            // texture backwards into one step.
            const float a = TWO_PI * (float)s / 23.0f;
            vertices->push_back(EnvSkyVertex{std::cos(a) * ring.r * D, std::sin(a) * ring.r * D, -ring.h * D, color,
                                             1.0f - (float)s / 23.0f, ring.v});
        }
    }
    for (uint32_t k = 0; k + 1 < ENV_SKY_RINGS; ++k) {
        for (uint32_t s = 0; s < 23; ++s) {
            // p and q are neighbours on one ring, p2 and q2 those on the next. For k = 1 and s = 0
            // they are 24, 25, 48 and 49, giving the triangles 24, 49, 25 and 24, 48, 49. As s
            // stops at 22, the modulo never wraps.
            const uint16_t p = (uint16_t)(24 * k + s), q = (uint16_t)(24 * k + (s + 1) % 24);
            const uint16_t p2 = (uint16_t)(p + 24), q2 = (uint16_t)(q + 24);
            indices->insert(indices->end(), {p, q2, q, p, p2, q2});
        }
    }
}

// On false, out is left untouched.
bool EnvSkyBuildSunQuad(float sunSize, float distance, const Coord3f& L, EnvSkyVertex out[4]) {
    if (!(sunSize != 0.0f) || !std::isfinite(sunSize) || !std::isfinite(L.x) || !std::isfinite(L.y) ||
        !std::isfinite(L.z))
        return false;
    // The light travels along L, so the sun stands the opposite way.
    const Coord3f d{-L.x, -L.y, -L.z};
    // This is half the edge: a sunSize of 0.1 reaches 2500 units each way from the centre,
    // whatever the distance.
    const float size = sunSize * SUN_SCALE;
    const Coord3f c{d.x * distance, d.y * distance, d.z * distance};
    // The squared horizontal length of d tells whether there is a sideways axis to normalise.
    const float flat = d.x * d.x + d.y * d.y;
    Coord3f u, v;
    if (flat > 1e-12f) {
        // u is horizontal and v points up the sky, both at right angles to d. For d = (1, 0, 0)
        // they are (0, -1, 0) and (0, 0, -1), where negative z is up.
        u = Unit(Coord3f{d.y, -d.x, 0.0f});
        v = Unit(Coord3f{d.x * d.z, d.y * d.z, -flat});
    } else {
        // Straight overhead or underfoot there is no horizontal axis across
        // the sun: take the one a sun just short of the quarter turn has.
        if (!(d.z != 0.0f))
            return false;
        // These are the limits of the formulas above for d.y = 0 and d.x just below 0, which is
        // why the sign of v turns with d.z.
        u = Coord3f{0.0f, 1.0f, 0.0f};
        v = Coord3f{d.z > 0.0f ? -1.0f : 1.0f, 0.0f, 0.0f};
    }
    const float su[4] = {-1, 1, -1, 1}, sv[4] = {1, 1, -1, -1};
    const float tu[4] = {0, 1, 0, 1}, tv[4] = {0, 0, 1, 1};
    for (uint32_t i = 0; i < 4; ++i) {
        out[i] = EnvSkyVertex{c.x + (su[i] * u.x + sv[i] * v.x) * size, c.y + (su[i] * u.y + sv[i] * v.y) * size,
                              c.z + (su[i] * u.z + sv[i] * v.z) * size, 0xFFFFFFFFu, tu[i], tv[i]};
    }
    return true;
}

int64_t EnvLayerKey(const EnvWeight* layers, uint32_t count) {
    // Two layers at most, each index + 1 below 2^17 in a 24-bit field, under
    // the count: a global layer's 0 must not vanish in front of another.
    ASSERT(count <= ENV_SKY_MAX_LAYERS);
    // The order of the layers counts, because weights are sent by position. Index 4 before the
    // global layer gives 2, 5, 0, or 0x2000005000000. No layers give 0, and no key is negative, so
    // the rebuild marker never matches.
    int64_t key = count;
    for (uint32_t i = 0; i < count; ++i)
        key = key << 24 | (int64_t)((uint32_t)(layers[i].index + 1) & 0xFFFFFF);
    return key;
}

// The sort is stable so that layers of equal weight keep their incoming order; otherwise they
// could swap and force a rebuild. Lists of two or fewer are only sorted, their weights unchanged.
void EnvKeepStrongest(std::vector<EnvWeight>* layers) {
    std::stable_sort(layers->begin(), layers->end(),
                     [](const EnvWeight& a, const EnvWeight& b) { return a.weight > b.weight; });
    if (layers->size() > ENV_SKY_MAX_LAYERS) {
        layers->resize(ENV_SKY_MAX_LAYERS);
        // Weights of 0.5, 0.3 and 0.2 become 0.625 and 0.375. A sum of 0 is left alone to avoid
        // dividing by it.
        const float sum = (*layers)[0].weight + (*layers)[1].weight;
        if (sum > 0.0f)
            for (EnvWeight& e : *layers)
                e.weight /= sum;
    }
}

// A null name or one already cached is ignored, so callers may pass the same texture repeatedly.
void EnvSkyCacheTexture(EnvSky* sky, const char16_t* name) {
    if (!name || Cached(sky, name))
        return;
    // Read in the background like every texture, also where the device has
    // no shaders: a file the archive still has to fetch then shows once it
    // arrives, where an image read at once would leave the placeholder for
    // the whole visit.
    sky->cache.push_back(EnvSkyCached{name, GrTextureCreateFromFile(name, 0)});
}

// Without a device nothing happens, the drift included, and the build waits for a later update.
void EnvSkyUpdate(EnvSky* sky, Environment* env, float seconds, const EnvValues& B) {
    if (!GrDeviceExists())
        return;
    if (!sky->built)
        Build(sky, env, B);
    const EnvValues& last = env->envLast;
    // envLast must still hold the previous update's blend here, or no change would show. BuildSun
    // does not read sunAngle; a change in it is the cue to take up the new light direction.
    if (B.sunSize != last.sunSize || B.sunTexture != last.sunTexture || B.sunAngle != last.sunAngle)
        BuildSun(sky, B, env->lights.sunDir);

    // Works on a copy, so sorting and cutting leave the environment's own list as it was.
    sky->select.assign(env->skyWeights.begin(), env->skyWeights.end());
    EnvKeepStrongest(&sky->select);
    const int64_t key = EnvLayerKey(sky->select.data(), (uint32_t)sky->select.size());
    // Weights are not part of the key, so a plain cross-fade rebuilds nothing. With no layers the
    // last materials and key stay.
    if (key != sky->layerKey && !sky->select.empty()) {
        RebuildLayers(sky, env);
        sky->layerKey = key;
    }
    if (sky->select.size() == 2 && sky->useShaders) {
        // The weights change from update to update without a new material, so they go to the
        // device each time two layers are shown.
        SetConstant("skyBlendWeights0", 0.0f, 0.0f, 0.0f, sky->select[0].weight);
        SetConstant("skyBlendWeights1", 0.0f, 0.0f, 0.0f, sky->select[1].weight);
    } else if (sky->select.size() == 2 && sky->dome) {
        // The fixed-function dome carries the second layer's share in its colour. A first weight
        // of 0.625 gives 159, so c is 96 and the colour 0x60606060. The clamp keeps the conversion
        // within 0 to 255.
        const float shade = std::floor(255.0f * std::clamp(sky->select[0].weight, 0.0f, 1.0f));
        const uint32_t c = 255u - (uint32_t)shade;
        const uint32_t color = c << 24 | c << 16 | c << 8 | c;
        GrModelSetColor(sky->dome, &color);
    }
    // Whole turns change nothing drawn; dropping them keeps the precision.
    if (std::isfinite(seconds)) {
        // The drift is an angle: at speed 1 it gains 1/32 radian a second, a full turn in about
        // 201 seconds. A step that is not finite is skipped, since it would spoil the stored angle
        // for good.
        sky->scroll1 = std::fmod(sky->scroll1 + B.skyScrollSpeed1 * seconds / 32.0f, TWO_PI);
        sky->scroll2 = std::fmod(sky->scroll2 + B.skyScrollSpeed2 * seconds / 32.0f, TWO_PI);
    }
}

// Appends to the list without clearing it and hands over no ownership. The order is dome, clouds,
// sun, each left out when it has nothing to show.
void EnvSkyRender(EnvSky* sky, const EnvValues& B, std::vector<HGrModel>* models) {
    if (!sky->built)
        return;
    if (sky->useShaders) {
        // A distance of 0 fades nothing; one so small (or not a number) that
        // its square is no bigger must not send an infinity up instead.
        const float d2 = B.skyHazeDistance * B.skyHazeDistance;
        const float scale = d2 > 1.0f / SKY_HAZE_SCALE_MAX ? 1.0f / d2 : SKY_HAZE_SCALE_MAX;
        SetConstant("skyHazeScale", scale, -B.skyHazeOffset, 0.0f, 0.0f);
        // Turns the angle into a fraction of a turn; the starting scroll2 of a quarter turn is
        // sent as 0.25.
        SetConstant("skyCloudScroll1", std::fmod(sky->scroll1 / TWO_PI, 1.0f), 0.0f, 0.0f, 0.0f);
        if (sky->cloudDome)
            SetConstant("skyCloudScroll2", std::fmod(sky->scroll2 / TWO_PI, 1.0f), 0.0f, 0.0f, 0.0f);
        // The dome fades into the haze at the horizon.
        SetConstant("grFogColor", B.hazeColor.r / 255.0f, B.hazeColor.g / 255.0f, B.hazeColor.b / 255.0f, 1.0f);
    }
    // A sky of placeholders only would paint the backdrop black: the haze
    // behind it shows instead.
    if (sky->dome && sky->hasSkyTextures) {
        // fmod keeps the sign: a backward drift wraps into (-1, 0].
        if (!sky->useShaders) {
            // Without shaders the drift moves the texture coordinates instead: an angle of half a
            // turn shifts u by 0.5.
            const float t1 = std::fmod(sky->scroll1 / TWO_PI, 1.0f);
            GrTransformPush(GR_TRANSFORM_TEXTURE);
            GrTransformIdentity(GR_TRANSFORM_TEXTURE);
            const Coord3f offset{t1, 0.0f, 0.0f};
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
            GrModelSetTexTransform(sky->dome, 0);
            GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        }
        models->push_back(sky->dome);
    }
    if (sky->cloudDome && sky->hasCloudTextures && sky->cloudPath != ENV_SKY_PATH_NONE) {
        // Below 0 the dome would shrink to a point and turn inside out.
        const float dome = std::isfinite(B.skyDomeScale) ? std::max(B.skyDomeScale, 0.0f) : 0.0f;
        // The result runs from 0.5 at scale 0 to 0.975 at 0.95 and above, so the cloud dome always
        // stays inside the layer dome.
        const float s = 0.5f + 0.5f * std::min(dome, 0.95f);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        const Coord3f scale{s, s, s};
        GrTransformScale(GR_TRANSFORM_WORLD, &scale);
        // The scale must be handed to the model before the pop takes it off the stack.
        GrModelSetTransform(sky->cloudDome, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        models->push_back(sky->cloudDome);
    }
    if (sky->sun)
        models->push_back(sky->sun);
}

// Gives back the handles that Build and later updates stored in the sky and clears the pointers,
// so that none is used or closed again.
void EnvSkyDestroy(EnvSky* sky) {
    Close(sky->dome);
    sky->dome = nullptr;
    Close(sky->cloudDome);
    sky->cloudDome = nullptr;
    for (uint32_t i = 0; i < 4; ++i) {
        Close(sky->vertexPrograms[i]);
        Close(sky->pixelPrograms[i]);
        sky->vertexPrograms[i] = sky->pixelPrograms[i] = nullptr;
    }
    ReleaseSun(sky);
    // Cache entries do not close their textures themselves, so this must come before the clear.
    for (EnvSkyCached& c : sky->cache)
        Close(c.texture);
    sky->cache.clear();
    Close(sky->placeholder);
    sky->placeholder = nullptr;
    // From here EnvSkyRender draws nothing until an update has built the sky again.
    sky->built = 0;
}
