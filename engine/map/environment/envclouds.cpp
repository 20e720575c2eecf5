/*
 * Builds, moves and draws the map's cloud layers, each a flat disc that travels with the eye while
 * its texture is shifted so that the clouds stay in place over the ground. EnvCloudsBuildAlpha
 * samples the terrain into alpha textures, one per cloud altitude, which thin the clouds over high
 * ground. EnvCloudsUpdate takes the weights that the environment blend left in cloudWeights,
 * remakes the models when the set of layers changes, and scrolls the texture with the wind.
 * EnvCloudsRender then positions and colours those models; it pairs layers and models by index, so
 * it relies on the last update. The EnvClouds object owns the handles until EnvCloudsDestroy.
 */
#include "engine/map/environment/envclouds.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/envapi.h"
#include "engine/map/mapterrain.h"
#include "engine/map/terrain/trn.h"

namespace {

constexpr float TWO_PI = 6.2831853f;
// The disc's diameter, and also the ground distance that one unit of its texture coordinates
// covers, since a vertex at distance d from the centre gets the coordinate d / DISC_SPAN.
constexpr float DISC_SPAN = 2.0f * ENV_CLOUD_DISC_RADIUS;
constexpr uint32_t CLOUD_RENDER_LAYER = 4;
constexpr float CLEAR_DISTANCE = 500.0f;

// A negative index means the global environment, and so does one past the end of the array.
const Env& EnvOf(const Environment* env, int32_t index) {
    if (index >= 0 && (uint32_t)index < env->envArray.Count())
        return *env->envArray[(uint32_t)index];
    return env->envGlobal;
}

uint32_t RoundUpPow2(uint32_t v) {
    uint32_t p = 1;
    // The bound stops the shift at the top bit; past it p would become 0 and the loop would never
    // end. 300 gives 512, and both 0 and 1 give 1.
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// Without a material that the device takes, the layer has no model.
HGrMaterial CloudMaterial(HGrTexture cloud, HGrTexture alpha) {
    const uint32_t bufferOp = 7;
    if (alpha) {
        const uint32_t stages = 3, args[3] = {0x23, 3, 8};
        const HGrTexture textures[3] = {cloud, alpha, nullptr};
        const uint32_t colorOps[3] = {0xD, 0xD, 0x10}, alphaOps[3] = {0xD, 0xD, 0xD};
        const uint32_t flags[3] = {0xE00, 0x980, 0};
        // Transforms 0 and 1 are the slots that EnvCloudsRender fills: 0 moves the cloud texture,
        // 1 lays the alpha texture over the map. The last stage has no texture and so no
        // transform.
        const int32_t sets[3] = {0, 0, 0}, transforms[3] = {0, 1, -1};
        return GrMaterialCreateMultiPass(1, &bufferOp, &stages, 3, args, textures, colorOps, alphaOps, flags, sets,
                                         transforms, 0xC0, 8);
    }
    const uint32_t stages = 2, args[2] = {0x23, 8};
    const HGrTexture textures[2] = {cloud, nullptr};
    const uint32_t colorOps[2] = {0xD, 0x10}, alphaOps[2] = {0xD, 0xD};
    const uint32_t flags[2] = {0xE00, 0};
    const int32_t sets[2] = {0, 0}, transforms[2] = {0, -1};
    return GrMaterialCreateMultiPass(1, &bufferOp, &stages, 2, args, textures, colorOps, alphaOps, flags, sets,
                                     transforms, 0xC0, 8);
}

bool Accepted(HGrMaterial material) {
    return material && GrDeviceValidateMaterial(nullptr, material);
}

// Makes one model for each current layer. A layer without a cloud texture, or whose material the
// device refuses, keeps a null model, which EnvCloudsRender skips.
void Rebuild(EnvClouds* clouds, const Environment* env) {
    // The disc is the same for every layer and altitude, so it is made once and shared by all
    // models.
    if (!clouds->disc) {
        std::vector<EnvSkyVertex> vertices;
        std::vector<uint16_t> indices;
        EnvCloudsBuildDisc(&vertices, &indices);
        clouds->disc = GrGeosetCreate((uint32_t)vertices.size(), ENV_SKY_FVF, vertices.data(),
                                      (uint32_t)indices.size(), indices.data(), 0);
    }
    HGrModel aside[ENV_SKY_MAX_LAYERS];
    for (uint32_t i = 0; i < ENV_SKY_MAX_LAYERS; ++i) {
        // The old models are closed only after the new ones exist, so whatever both use is not let
        // go in between.
        aside[i] = clouds->models[i];
        clouds->models[i] = nullptr;
        clouds->usesAlpha[i] = 0;
    }
    for (uint32_t i = 0; i < clouds->layers.size() && i < ENV_SKY_MAX_LAYERS; ++i) {
        const Env& e = EnvOf(env, clouds->layers[i].index);
        if (!e.cloudTexture || !clouds->disc)
            continue;
        HGrTexture cloud = GrTextureCreateFromFile(e.cloudTexture, 0);
        HGrMaterial material = nullptr;
        for (uint32_t s = 0; s < ENV_CLOUD_ALPHA_SLOTS; ++s) {
            // Exact comparison of floats works here because both sides come unchanged from the
            // same cloudAltitude setting.
            if (clouds->alphaTextures[s] && clouds->alphaAltitudes[s] == e.cloudAltitude) {
                material = CloudMaterial(cloud, clouds->alphaTextures[s]);
                break;
            }
        }
        if (Accepted(material)) {
            clouds->usesAlpha[i] = 1;
        } else {
            // Reached when no alpha texture matches, with a null material, or when the device
            // refuses three stages. The layer then falls back to the plain material and does not
            // thin out over the ground.
            HandleCloseSafe(material);
            material = CloudMaterial(cloud, nullptr);
            if (!Accepted(material)) {
                HandleCloseSafe(material);
                material = nullptr;
            }
        }
        if (material) {
            clouds->models[i] = GrModelCreate(1, &clouds->disc, &material, nullptr, nullptr);
            if (clouds->models[i])
                GrModelSetLayer(clouds->models[i], CLOUD_RENDER_LAYER);
        }
        HandleCloseSafe(material);
        HandleCloseSafe(cloud);
    }
    for (HGrModel model : aside)
        HandleCloseSafe(model);
    ++clouds->rebuilds;
}

}  // namespace

void EnvCloudsBuildDisc(std::vector<EnvSkyVertex>* vertices, std::vector<uint16_t>* indices) {
    vertices->clear();
    indices->clear();
    // Vertex 0 is the centre; ring r then starts at vertex 1 + 24 * r.
    vertices->push_back(EnvSkyVertex{0, 0, 0, 0xFFFFFFFFu, 0, 0});
    for (uint32_t r = 0; r < ENV_CLOUD_RINGS; ++r) {
        const float l = (float)r / 6.0f;
        // Opacity falls off with the square of the distance: ring 3 has l = 0.5 and alpha 191, and
        // l = 1 is fully clear. More than 7 rings would take l past 1 and make the value negative,
        // which must not reach the unsigned cast.
        const uint32_t alpha = (uint32_t)std::floor(255.0f * (1.0f - l * l));
        for (uint32_t s = 0; s < 24; ++s) {
            // Dividing by 23 puts the last of the 24 vertices a full turn round, on top of the
            // first, so the 23 quads between rings close the circle.
            const float a = TWO_PI * (float)s / 23.0f;
            vertices->push_back(EnvSkyVertex{ENV_CLOUD_DISC_RADIUS * l * std::cos(a),
                                             ENV_CLOUD_DISC_RADIUS * l * std::sin(a), 0.0f,
                                             alpha << 24 | 0xFFFFFFu, 0.5f * l * std::cos(a),
                                             0.5f * l * std::sin(a)});
        }
    }
    // Ring 0 has radius 0, so this fan has no area; the visible surface comes from the bands
    // between the rings below.
    for (uint16_t s = 0; s < 23; ++s)
        indices->insert(indices->end(), {0, (uint16_t)(s + 1), (uint16_t)(s + 2)});
    indices->insert(indices->end(), {0, 24, 1});
    for (uint32_t r = 0; r + 1 < ENV_CLOUD_RINGS; ++r) {
        for (uint32_t s = 0; s < 23; ++s) {
            // The same spoke on two neighbouring rings: for r = 1 and s = 2, a is 27 and b is 51.
            // The indices are 16-bit, which limits the number of rings.
            const uint16_t a = (uint16_t)(1 + 24 * r + s), b = (uint16_t)(a + 24);
            indices->insert(indices->end(), {a, (uint16_t)(b + 1), (uint16_t)(a + 1), a, b, (uint16_t)(b + 1)});
        }
    }
}

Coord2u EnvCloudsAlphaDims(uint32_t w, uint32_t h) {
    // Half the next power of two, so 300 vertices give 256 texels, and never less than 1.
    return Coord2u{std::max(1u, RoundUpPow2(w) / 2), std::max(1u, RoundUpPow2(h) / 2)};
}

std::vector<uint32_t> EnvCloudsAlphaTexels(int32_t x0, int32_t y0, uint32_t w, uint32_t h, float altitude,
                                           float fadeBand, const EnvHeightAt& heightAt, Coord2u* dims) {
    *dims = EnvCloudsAlphaDims(w, h);
    std::vector<uint32_t> texels((size_t)dims->x * dims->y);
    // The fade ends at the cloud altitude and begins one band below it. Altitude 1000 with a fade
    // band of 0.25 gives a band of 500 and a base of 500; ground at 750 then gets alpha 0.5,
    // stored as 127.
    const float band = altitude * fadeBand * 2.0f;
    const float base = altitude - band;
    for (uint32_t j = 0; j < dims->y; ++j) {
        // Spreads the texels over the vertices; the product is 64-bit so that it can't overflow.
        // Texel 128 of 256 over 300 vertices samples vertex 150.
        const int32_t y = y0 + (int32_t)((uint64_t)j * h / dims->y);
        for (uint32_t i = 0; i < dims->x; ++i) {
            const int32_t x = x0 + (int32_t)((uint64_t)i * w / dims->x);
            // Height grows towards negative z, so the sign is turned to compare it with the
            // altitude.
            const float ground = -heightAt(x, y);
            float alpha;
            if (ground <= base)
                alpha = 1.0f;
            else if (band > 0.0f)
                alpha = std::max(0.0f, 1.0f - (ground - base) / band);
            else
                alpha = 0.0f;  // no band to fade over: clear above the base
            // NaN ground stays clear.
            if (!(alpha >= 0.0f))
                alpha = 0.0f;
            texels[(size_t)j * dims->x + i] = (uint32_t)std::floor(255.0f * alpha) << 24 | 0xFFFFFFu;
        }
    }
    return texels;
}

// Vertex rows count down from the map's y1 edge, so the first texel row lies at y1. The alpha
// transform in EnvCloudsRender flips its second coordinate to match.
Coord2f EnvCloudsVertexPoint(const MathRect& terrainRect, int32_t x, int32_t y) {
    return Coord2f{terrainRect.x0 + (float)x * XY_DIST, terrainRect.y1 - (float)y * XY_DIST};
}

// Returns an image that the caller must free with GrImageFree, or null, with levels untouched,
// when there are no texels or their number does not fit the dimensions.
uint8_t** EnvCloudsAlphaToDxt5(const std::vector<uint32_t>& texels, const Coord2u& dims, uint32_t* levels) {
    if (texels.empty() || texels.size() != (size_t)dims.x * dims.y)
        return nullptr;
    *levels = GrImageGetLevelCount(&dims);
    uint8_t** argb = GrImageAlloc(GR_FMT_ARGB_8888, &dims, *levels, nullptr);
    for (size_t i = 0; i < texels.size(); ++i) {
        uint8_t* p = argb[0] + 4 * i;
        const uint32_t t = texels[i];
        p[0] = (uint8_t)t;
        p[1] = (uint8_t)(t >> 8);
        p[2] = (uint8_t)(t >> 16);
        p[3] = (uint8_t)(t >> 24);
    }
    // The smaller levels are made from the uncompressed texels, and all levels are compressed
    // together afterwards.
    GrImageGenerateMips(argb, nullptr, GR_FMT_ARGB_8888, &dims, 1, *levels, 0.5f);
    uint8_t** dxt = GrImageAlloc(GR_FMT_DXT5, &dims, *levels, nullptr);
    GrImageBlt(dxt, nullptr, GR_FMT_DXT5, argb, nullptr, GR_FMT_ARGB_8888, &dims, *levels, 0);
    GrImageFree(argb);
    return dxt;
}

void EnvCloudsBuildAlpha(EnvClouds* clouds, const Environment* env, const TerrainInstance* terrain) {
    for (uint32_t s = 0; s < ENV_CLOUD_ALPHA_SLOTS; ++s) {
        HandleCloseSafe(clouds->alphaTextures[s]);
        clouds->alphaTextures[s] = nullptr;
        clouds->alphaAltitudes[s] = 0.0f;
    }
    // Set before the early returns: the models may still use the textures just closed, so the next
    // update has to remake them even when no new ones follow.
    clouds->layerKey = ENV_LAYER_KEY_REBUILD;
    if (!terrain || !GrDeviceExists())
        return;
    TrnRect rect;
    TerrainGetVertexRect(&rect, terrain);
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0)
        return;
    const MathRect world = TrnGetRect(terrain);
    const EnvHeightAt heightAt = [&](int32_t x, int32_t y) {
        const Coord2f point = EnvCloudsVertexPoint(world, x, y);
        const MathCircle at{point.x, point.y, 0.0f};
        float z = 0.0f;
        // Where the terrain gives no altitude the ground counts as height 0.
        return TerrainQueryAltitude(terrain, at, &z, nullptr) ? z : 0.0f;
    };
    // The global environment comes first, so it has first claim on a slot.
    std::vector<const Env*> envs{&env->envGlobal};
    for (const Env* local : env->envArray)
        envs.push_back(local);
    for (const Env* e : envs) {
        // A fade band of exactly 0 means that the clouds ignore the ground, so no texture is made.
        if (!(e->flags & ENV_FLAG_CLOUDS) || !e->cloudTexture || e->cloudFadeBand == 0.0f)
            continue;
        uint32_t slot = ENV_CLOUD_ALPHA_SLOTS;
        bool shared = false;
        for (uint32_t s = 0; s < ENV_CLOUD_ALPHA_SLOTS && !shared; ++s) {
            // Environments at the same altitude share one texture, and the first one's fade band
            // decides how it looks.
            if (clouds->alphaTextures[s] && clouds->alphaAltitudes[s] == e->cloudAltitude)
                shared = true;
            else if (!clouds->alphaTextures[s] && slot == ENV_CLOUD_ALPHA_SLOTS)
                slot = s;
        }
        if (shared)
            continue;
        // Clouds beyond the last slot are still drawn, only without thinning over the ground.
        if (slot == ENV_CLOUD_ALPHA_SLOTS) {
            LogMsg(LOG_WARNING, "Maps can have a maximum of %d cloud alpha textures.", (int)ENV_CLOUD_ALPHA_SLOTS);
            continue;
        }
        Coord2u dims;
        const std::vector<uint32_t> texels =
            EnvCloudsAlphaTexels(rect.x0, rect.y0, (uint32_t)(rect.x1 - rect.x0), (uint32_t)(rect.y1 - rect.y0),
                                 e->cloudAltitude, e->cloudFadeBand, heightAt, &dims);
        uint32_t levels = 0;
        uint8_t** dxt = EnvCloudsAlphaToDxt5(texels, dims, &levels);
        if (!dxt)
            continue;
        clouds->alphaTextures[slot] = GrTextureCreate((const void* const*)dxt, GR_FMT_DXT5, &dims, levels, 0);
        GrImageFree(dxt);
        // The altitude is recorded only for a texture that exists; after a failure the slot stays
        // empty and the next environment can take it.
        if (clouds->alphaTextures[slot])
            clouds->alphaAltitudes[slot] = e->cloudAltitude;
    }
}

void EnvCloudsUpdate(EnvClouds* clouds, const Environment* env, float seconds, const Coord3f& wind) {
    if (!GrDeviceExists())
        return;
    clouds->layers.assign(env->cloudWeights.begin(), env->cloudWeights.end());
    EnvKeepStrongest(&clouds->layers);
    const int64_t key = EnvLayerKey(clouds->layers.data(), (uint32_t)clouds->layers.size());
    // Models depend only on which layers are present, so they are remade when the key changes and
    // not on every frame.
    if (key != clouds->layerKey) {
        clouds->layerKey = key;
        Rebuild(clouds, env);
    }
    float speed = 0.0f;
    // Blends the speeds by weight: two layers at 0.5 each with speeds 0.4 and 0.2 scroll at 0.3.
    for (const EnvWeight& layer : clouds->layers)
        speed += EnvOf(env, layer.index).cloudSpeed * layer.weight;
    const float step = speed * seconds * 0.01f;
    // The scroll accumulates from frame to frame, so a single infinite or NaN step would spoil it
    // for good; such a step is dropped.
    if (std::isfinite(step) && std::isfinite(wind.x) && std::isfinite(wind.y)) {
        clouds->scrollX += step * wind.x;
        clouds->scrollY += step * wind.y;
    }
}

void EnvCloudsRender(EnvClouds* clouds, const Environment* env, const Coord3f& eye, std::vector<HGrModel>* models) {
    const MathRect& r = clouds->mapRect;
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    for (uint32_t i = 0; i < clouds->layers.size() && i < ENV_SKY_MAX_LAYERS; ++i) {
        const Env& e = EnvOf(env, clouds->layers[i].index);
        HGrModel model = clouds->models[i];
        if (!e.cloudTexture || !model)
            continue;
        const float s = e.cloudTexScale;
        // The disc is centred on the eye, so adding the eye's position in texture units cancels
        // its movement: going one DISC_SPAN along x shifts the texture by one unit.
        const float u = clouds->scrollX + eye.x / DISC_SPAN, v = clouds->scrollY + eye.y / DISC_SPAN;
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // The offset is multiplied by the scale too, because it is added after scaling: the result
        // is (coordinate + u) * s.
        const Coord3f scale{s, s, 0.0f}, offset{u * s, v * s, 0.0f};
        GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, &scale, &offset);
        GrModelSetTexTransform(model, 0);
        if (clouds->usesAlpha[i] && w > 0.0f && h > 0.0f) {
            GrTransformIdentity(GR_TRANSFORM_TEXTURE);
            // Turns disc coordinates into fractions of the map. On a map from 0 to 1000 with the
            // eye at x = 250, the disc's centre reads the alpha texture at 0.25. The size check
            // above keeps an empty map from dividing by zero.
            const Coord3f alphaScale{DISC_SPAN / w, -DISC_SPAN / h, 0.0f};
            const Coord3f alphaOffset{(eye.x - r.x0) / w, 1.0f - (eye.y - r.y0) / h, 0.0f};
            GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, &alphaScale, &alphaOffset);
            GrModelSetTexTransform(model, 1);
        }
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);

        // A layer fades out as the eye nears its plane, from above or below, and is gone at the
        // plane itself. At 250 units f is 0.5; with opacity 0.5 and weight 1 the alpha is 0.25 *
        // 0.5 * 255, rounded down to 31.
        const float f = std::min(1.0f, std::fabs(-eye.z - e.cloudAltitude) / CLEAR_DISTANCE);
        const float a = std::floor(f * f * e.cloudOpacity * clouds->layers[i].weight * 255.0f);
        // A clear layer hides the ones after it too.
        if (!(a > 0.0f))
            break;
        // Held to one byte, since a larger value would lose its top bits in the shift.
        const uint32_t alpha = a >= 255.0f ? 255u : (uint32_t)a;
        GrModelSetSubmodelColor(model, 0, alpha << 24 | 0xFFFFFFu);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        const Coord3f up{0.0f, 0.0f, -e.cloudAltitude};
        GrTransformTranslate(GR_TRANSFORM_WORLD, &up);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        models->push_back(model);
    }
}

// Every handle is set to null once closed, so calling this again finds nothing left to close.
void EnvCloudsDestroy(EnvClouds* clouds) {
    for (uint32_t s = 0; s < ENV_CLOUD_ALPHA_SLOTS; ++s) {
        HandleCloseSafe(clouds->alphaTextures[s]);
        clouds->alphaTextures[s] = nullptr;
    }
    for (HGrModel& model : clouds->models) {
        HandleCloseSafe(model);
        model = nullptr;
    }
    HandleCloseSafe(clouds->disc);
    clouds->disc = nullptr;
}
