// The water's life per frame: waves, the technique and what it is built of,
// the transforms and colours that move the surface, and the reflection.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/grid.h"
#include "engine/map/environment/envbuiltin.h"
#include "engine/map/mapwater.h"

namespace {

constexpr float TWO_PI = 6.2831853f;
constexpr uint32_t WATER_SORT_ORDER = 5;
constexpr uint32_t WATER_RENDER_LAYER = 7;
// Phase gained per unit of dt, in radians, one entry for each phase in s_phase.
constexpr float WAVE_SPEEDS[4] = {4.5862670f, 2.3271058f, 0.9336085f, 0.2861196f};

// What each technique uses.
struct Uses {
    // Prepare drops the textures whose flag is false. The reflection flag also decides whether a
    // reflection is asked for, and the colour flag whether a change of colour is followed. The
    // pattern has no flag because every technique binds it.
    bool reflection, color, noise, perturbation, fresnel, highlight;
};
constexpr Uses USES[WATER_TECHNIQUES] = {
    {false, false, false, false, false, false}, {true, true, true, false, false, false},
    {true, true, false, true, false, false},    {true, false, false, true, true, false},
    {true, false, false, true, true, true},
};

// Shared by every water: one is updated at a time.
float s_phase[4] = {};
Coord2f s_patternOffset = {0, 0};
Coord2f s_noiseOffset = {0, 0};
float s_noiseClock = 0.0f;

// Takes the slot's address so that it is nulled as well: other functions read a null slot as a
// texture that is absent.
void Close(HGrTexture* t) {
    HandleCloseSafe(*t);
    *t = nullptr;
}

void ReleaseMaterials(Water* w) {
    for (HGrMaterial& m : w->material) {
        HandleCloseSafe(m);
        m = nullptr;
    }
}

void ReleaseModel(Water* w) {
    HandleCloseSafe(w->model);
    w->model = nullptr;
    HandleCloseSafe(w->surface);
    w->surface = nullptr;
    ReleaseMaterials(w);
    // No frame number (0..31) equals this, so the next noise step sets its material on the new
    // model even if the frame is the same.
    w->noiseFrame = 0xFFFFFFFFu;
}

// The reflection target is left alone: it depends on the back buffer, not on the parameters or
// names, and UpdateReflection replaces it when its size changes.
void ReleaseTextures(Water* w) {
    Close(&w->textureColor);
    Close(&w->textureFresnel);
    for (HGrTexture& t : w->textureNoise)
        Close(&t);
    Close(&w->texturePattern);
    Close(&w->texturePerturbation);
    Close(&w->textureSpecular);
}

// Every level of a generated texture, level k of w x h made by make.
template <typename Make>
HGrTexture Generated(uint32_t format, uint32_t width, uint32_t height, Make make) {
    std::vector<std::vector<uint8_t>> levels;
    // Each side halves down to 1 and stays there until the other arrives: 256 x 4 goes to 128 x 2,
    // 64 x 1, 32 x 1 and on to 1 x 1, nine levels in all.
    for (uint32_t w = width, h = height, k = 0;; w = std::max(1u, w / 2), h = std::max(1u, h / 2), ++k) {
        levels.push_back(make(w, h, k));
        if (w == 1 && h == 1)
            break;
    }
    std::vector<const void*> bits;
    for (const auto& level : levels)
        bits.push_back(level.data());
    const Coord2u dims{width, height};
    return GrTextureCreate(bits.data(), format, &dims, (uint32_t)bits.size(), 0);
}

// Creates the reflection target the back buffer calls for; true when it
// had to be made anew.
bool UpdateReflection(Water* w) {
    Coord2u dims;
    if (!WaterReflectionSize(GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH), GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT),
                             w->reflectQuality, GrDeviceGetMetric(nullptr, GR_METRIC_VIDMEM), &dims))
        return false;
    if (w->reflection && dims.x == w->reflectionDims.x && dims.y == w->reflectionDims.y)
        return false;
    // From here on the result is true even if the new target cannot be made: the old one is
    // closed, so materials made with it must be replaced either way.
    Close(&w->reflection);
    w->reflection = GrTextureCreateRenderTarget(&dims, 0);
    w->reflectionDims = w->reflection ? dims : Coord2u{0, 0};
    if (w->reflection)
        GrDevicePrefetchTextures(nullptr, 1, &w->reflection);
    return true;
}

void BuildColor(Water* w, uint32_t color) {
    HGrTexture fresh = GrTextureCreateSolidEx(color, 64);
    // An existing texture is overwritten rather than replaced, so the handle the materials were
    // made with stays the current one and a change of colour needs no new materials.
    if (w->textureColor && fresh) {
        const Coord2u origin{0, 0};
        GrTextureCopy(w->textureColor, &origin, fresh, 0);
        HandleCloseSafe(fresh);
    } else if (fresh) {
        w->textureColor = fresh;
    }
    // Recorded even when no texture could be made, so the same colour is not tried again each
    // frame.
    w->colorLast = color;
}

void BuildTextures(Water* w, uint32_t color1) {
    BuildColor(w, WaterAdjustAlpha(color1));
    w->textureFresnel = Generated(GR_FMT_A_8, 256, 4, [](uint32_t x, uint32_t y, uint32_t) {
        return WaterFresnelLevel(x, y);
    });
    // The noise files are used only when there is a name for every frame; otherwise each frame
    // gets the same flat grey.
    for (uint32_t i = 0; i < WATER_NOISE_FRAMES; ++i)
        w->textureNoise[i] = w->noiseNames.size() == WATER_NOISE_FRAMES
                                 ? GrTextureCreateFromFile(w->noiseNames[i].c_str(), 0)
                                 : GrTextureCreateSolid(0xFF808080u);
    w->texturePattern = !w->patternName.empty() ? GrTextureCreateFromFile(w->patternName.c_str(), 0)
                                                : GrTextureCreateSolidEx(0xFF000000u, 0);
    w->texturePerturbation =
        !w->perturbationName.empty()
            ? GrTextureCreateFromFile(w->perturbationName.c_str(), 0)
            : Generated(GR_FMT_VU_88, 256, 256, [](uint32_t x, uint32_t y, uint32_t k) {
                  return WaterPerturbationLevel(x, y, k);
              });
    UpdateReflection(w);
    w->textureSpecular = Generated(GR_FMT_L_8, 256, 256, [](uint32_t x, uint32_t y, uint32_t) {
        return WaterHighlightLevel(x, y);
    });
}

// The arrays are flat over the passes, and the stage counts split them: {3, 2} gives the first
// three textures to pass one and the last two to pass two. The transform numbers are the slots
// Shading fills: 0 pattern, 1 reflection, 2 noise or perturbation, 3 highlight, -1 for none. The
// frame matters to technique 1 alone, where it picks the noise texture.
HGrMaterial TechniqueMaterial(const Water* w, uint32_t technique, uint32_t frame) {
    switch (technique) {
    case 0: {
        const uint32_t op = 8, flags = 0xE12;
        const int32_t set = -1, transform = 0;
        return GrMaterialCreate(1, &w->texturePattern, &op, &flags, &set, &transform, 0, WATER_SORT_ORDER);
    }
    case 1: {
        const uint32_t bufferOp[2] = {7, 7}, stages[2] = {2, 2}, args[4] = {9, 3, 265, 9};
        const HGrTexture textures[4] = {w->reflection, w->textureColor, w->texturePattern, w->textureNoise[frame]};
        const uint32_t colorOp[4] = {0, 13, 13, 14}, alphaOp[4] = {0, 0, 0, 0};
        const uint32_t flags[4] = {0x1980, 0x600, 0xE00, 0xE00};
        const int32_t sets[4] = {-1, -2, -1, -1}, transforms[4] = {1, -1, 0, 2};
        return GrMaterialCreateMultiPass(2, bufferOp, stages, 4, args, textures, colorOp, alphaOp, flags, sets,
                                         transforms, 0, WATER_SORT_ORDER);
    }
    case 2: {
        const uint32_t bufferOp[2] = {7, 7}, stages[2] = {3, 2}, args[5] = {9, 9, 3, 1, 771};
        const HGrTexture textures[5] = {w->texturePerturbation, w->reflection, w->textureColor,
                                        w->texturePerturbation, w->texturePattern};
        const uint32_t colorOp[5] = {23, 0, 13, 23, 13}, alphaOp[5] = {16, 0, 0, 16, 13};
        const uint32_t flags[5] = {0xE00, 0x1980, 0x600, 0xE00, 0xE00};
        const int32_t sets[5] = {-1, -1, -2, -1, -1}, transforms[5] = {2, 1, -1, 2, 0};
        return GrMaterialCreateMultiPass(2, bufferOp, stages, 5, args, textures, colorOp, alphaOp, flags, sets,
                                         transforms, 0, WATER_SORT_ORDER);
    }
    case 3:
    case 4: {
        const HGrTexture textures[7] = {w->texturePerturbation, w->reflection, w->textureFresnel, w->texturePattern,
                                        w->texturePerturbation, w->textureSpecular, w->textureFresnel};
        const bool programs = GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) & WATER_CAP_PIXEL_PROGRAMS;
        // Without all four programs there is no material, which BuildMaterials reports as a
        // refused technique.
        if (programs && (!w->pixelPrograms[0] || !w->pixelPrograms[1] || !w->vertexPrograms[0] ||
                         !w->vertexPrograms[1]))
            return nullptr;
        // A texture not there yet (the reflection target of a window too
        // small for one) stands as black until the target is made, which
        // builds the materials again: neither the file nor the programs
        // take a missing texture.
        HGrTexture bound[7];
        HGrTexture stand = nullptr;
        for (uint32_t i = 0; i < 7; ++i) {
            // Made at the first missing texture and shared by any others.
            if (!textures[i] && !stand)
                stand = GrTextureCreateSolid(0xFF000000u);
            bound[i] = textures[i] ? textures[i] : stand;
            if (!bound[i])
                return nullptr;
        }
        HGrMaterial material;
        if (!programs) {
            const uint32_t transforms[4] = {2, 1, 0, 4};
            // The file takes only the first four textures: perturbation, reflection, fresnel and
            // pattern.
            material = GrMaterialCreateFromMemory(sizeof ENV_WATER_FILE, ENV_WATER_FILE, 4, bound, 3, transforms, 1);
        } else {
            const uint32_t counts[2] = {4, 3}, blends[2] = {11, 3};
            const uint32_t flags[7] = {0xE00, 0x801980, 0x180, 0x800E00, 0xE00, 0x801980, 0x180};
            const int32_t sets[7] = {-1, -1, -1, -1, -1, -1, -1}, transforms[7] = {2, 1, -1, 0, 2, 3, -1};
            // Technique 3 asks for one pass, technique 4 for a second one with the last three
            // textures: perturbation, highlight and fresnel.
            material = GrMaterialCreateProgram(technique == 3 ? 1 : 2, w->pixelPrograms, w->vertexPrograms, counts,
                                               bound, flags, sets, transforms, blends, 1, WATER_SORT_ORDER);
        }
        HandleCloseSafe(stand);
        return material;
    }
    default:
        return nullptr;
    }
}

// A program that exists is kept, since programs depend on neither names nor parameters. One that
// could not be made is tried again at the next full build.
void CreatePrograms(Water* w) {
    if (!w->vertexPrograms[0])
        w->vertexPrograms[0] = GrMaterialProgramCreate(1, sizeof ENV_WATER_VS_A, ENV_WATER_VS_A,
                                                       ENV_WATER_CONSTANTS_COUNT, ENV_WATER_CONSTANTS);
    if (!w->vertexPrograms[1])
        w->vertexPrograms[1] = GrMaterialProgramCreate(1, sizeof ENV_WATER_VS_B, ENV_WATER_VS_B,
                                                       ENV_WATER_CONSTANTS_COUNT, ENV_WATER_CONSTANTS);
    if (!w->pixelPrograms[0])
        w->pixelPrograms[0] = GrMaterialProgramCreate(0, sizeof ENV_WATER_PS_A, ENV_WATER_PS_A,
                                                      ENV_WATER_CONSTANTS_COUNT, ENV_WATER_CONSTANTS);
    if (!w->pixelPrograms[1])
        w->pixelPrograms[1] = GrMaterialProgramCreate(0, sizeof ENV_WATER_PS_B, ENV_WATER_PS_B,
                                                      ENV_WATER_CONSTANTS_COUNT, ENV_WATER_CONSTANTS);
}

void SetConstant(const char* name, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, GrMatConstGetIndex(name), value);
}

// Replaces the whole content of the surface and its bounds. The vertices are copied as raw bytes,
// so WaterVertex must keep the layout of the format BuildModel creates the set with. Heights are 0
// in the bounds because the surface is flat and the model's transform adds the level.
void FillSurface(Water* w, const std::vector<WaterVertex>& vertices, const std::vector<uint16_t>& indices) {
    if (!w->surface)
        return;
    Coord3f lo{INFINITY, INFINITY, 0.0f}, hi{-INFINITY, -INFINITY, 0.0f};
    void* out = GrDynasetLockVertices(w->surface, (uint32_t)vertices.size());
    if (out && !vertices.empty())
        std::memcpy(out, vertices.data(), vertices.size() * sizeof(WaterVertex));
    for (const WaterVertex& v : vertices) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), 0.0f};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), 0.0f};
    }
    // With no vertices the bounds would stay inverted, from plus to minus infinity.
    if (vertices.empty())
        lo = hi = {0.0f, 0.0f, 0.0f};
    GrDynasetUnlockVertices(w->surface, &lo, &hi);
    GrDynasetSetIndices(w->surface, (uint32_t)indices.size(), indices.empty() ? nullptr : indices.data());
}

void BuildModel(Water* w) {
    // The full disc is kept in the water as the source for later clipping.
    WaterBuildDisc(w->farDist, &w->disc, &w->discIndices);
    // The new surface holds the whole disc, so the rectangle applied to the old one must not count
    // as still applied.
    w->clipLast = {0, 0, 0, 0};
    HandleCloseSafe(w->surface);
    w->surface = GrDynasetCreate(5, 0);
    FillSurface(w, w->disc, w->discIndices);
    if (w->surface && w->material[0]) {
        HGrGeometry geometry = (HGrGeometry)w->surface;
        w->model = GrModelCreate(1, &geometry, &w->material[0], nullptr, nullptr);
        if (w->model)
            GrModelSetLayer(w->model, WATER_RENDER_LAYER);
    }
}

// The technique's materials; false when the device refuses material 0.
bool BuildMaterials(Water* w, uint32_t technique) {
    // Clears the slots first, so a failed technique leaves no materials of the one tried before
    // it. Only material 0 is validated with the device.
    ReleaseMaterials(w);
    w->material[0] = TechniqueMaterial(w, technique, 0);
    if (!w->material[0] || !GrDeviceValidateMaterial(nullptr, w->material[0])) {
        HandleCloseSafe(w->material[0]);
        w->material[0] = nullptr;
        return false;
    }
    // Technique 1 animates by swapping materials, one for each noise frame; frame 0 is already
    // made above.
    if (technique == 1)
        for (uint32_t i = 1; i < WATER_NOISE_FRAMES; ++i)
            w->material[i] = TechniqueMaterial(w, 1, i);
    return true;
}

// Brings the built state in line with the parameters. A change of technique or distance drops
// everything and falls through to the full build; a change of reflection size remakes only
// materials and model; otherwise a standing model is left as it is. While no model could be built,
// each call tries the full build again.
void Prepare(Water* w, const WaterParams& P) {
    const uint32_t wanted = WaterWantedTechnique(P.perturbScale, P.waterFresnel, P.waterSpecular);
    // Without the look at allowed, a wanted technique that is marked as not allowed would differ
    // from the current one at every call and cause a rebuild each frame.
    if ((wanted != w->technique && w->allowed[wanted]) || P.farDist != w->farDist) {
        ReleaseModel(w);
        w->technique = WATER_TECHNIQUE_NONE;
        ReleaseTextures(w);
        w->farDist = P.farDist;
    }
    if (w->model) {
        // The materials hold the old target's handle, so they are made again while the other
        // textures stay. If that fails the model stays null, and the next call takes the full
        // path.
        if (USES[w->technique].reflection && UpdateReflection(w)) {
            ReleaseModel(w);
            if (BuildMaterials(w, w->technique))
                BuildModel(w);
        }
        return;
    }
    ReleaseModel(w);
    ReleaseTextures(w);
    // All textures are made before the technique is known, because it is chosen by building
    // materials from them. Those the chosen technique does not use are closed further down.
    BuildTextures(w, P.waterColor1);
    CreatePrograms(w);
    WaterAllowByCaps(GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS), w->allowed);
    // Candidates are tested by building their materials, so those of the last one built are what
    // w->material holds afterwards.
    w->technique = WaterPickTechnique(wanted, w->allowed, [w](uint32_t t) { return BuildMaterials(w, t); });
    if (w->technique == 0 && !BuildMaterials(w, 0)) {
        // Nothing this device draws: the water stays unbuilt until it can.
        ReleaseMaterials(w);
    }
    const Uses& u = USES[w->technique];
    if (!u.reflection)
        Close(&w->reflection);
    if (!u.color)
        Close(&w->textureColor);
    if (!u.noise)
        for (HGrTexture& t : w->textureNoise)
            Close(&t);
    if (!u.perturbation)
        Close(&w->texturePerturbation);
    if (!u.fresnel)
        Close(&w->textureFresnel);
    if (!u.highlight)
        Close(&w->textureSpecular);
    if (w->material[0])
        BuildModel(w);
    // Counts full builds, including those that end without a model.
    ++w->builds;
}

void Highlight(Water* w, const WaterParams& P, const Coord3f& focus, const Coord3f& sunDir);

void Shading(Water* w, float dt, const WaterParams& P, const Coord3f& focus, const Coord3f& sunDir,
             const uint8_t* sun) {
    if (!w->model)
        return;
    GrModelSetSubmodelColor(w->model, 0, P.waterColor2);
    // Two colours with zero alpha draw nothing, so the water is left out of the render list and
    // the rest of the work is skipped.
    w->visible = (P.waterColor1 >> 24) != 0 || (P.waterColor2 >> 24) != 0;
    if (!w->visible)
        return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const Coord3f at{0.0f, 0.0f, w->level};
    GrTransformTranslate(GR_TRANSFORM_WORLD, &at);
    GrModelSetTransform(w->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    const float step = dt * 0.01f * P.patternSpeed;
    // The offset is carried from frame to frame, so a step that is not finite would spoil it for
    // good. The wrap at 4096 keeps the float from growing until small steps are lost. With dt =
    // 0.5, a speed of 2 and a wind of 10, the pattern moves by 0.1.
    if (std::isfinite(step)) {
        s_patternOffset.x = std::fmod(s_patternOffset.x + P.windX * step, 4096.0f);
        s_patternOffset.y = std::fmod(s_patternOffset.y + P.windY * step, 4096.0f);
    }
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    const Coord3f offset{s_patternOffset.x, s_patternOffset.y, 0.0f};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
    // At a patternScale of 1 the texture spans 4000 world units. The inverse view that follows
    // ties the pattern to the world, so that it does not move with the camera.
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, P.patternScale * 0.00025f);
    GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
    GrModelSetTexTransform(w->model, 0);

    if (w->technique >= 1 && w->technique <= 4) {
        // Projected into the reflection target, as the reflection pass drew it.
        float tangents[2];
        GrTransformGetProjectionTangents(tangents);
        const float clip[4] = {-tangents[0], -tangents[1], tangents[0], tangents[1]};
        const float unit[4] = {0, 0, 1, 1}, none[2] = {0, 0}, one[2] = {1, 1};
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformSubRect(GR_TRANSFORM_TEXTURE, clip, unit, none, one, 1);
        GrModelSetTexTransform(w->model, 1);

        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        if (w->technique == 1) {
            // Technique 1 only scales its noise here; its movement comes from the frames further
            // down.
            GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, P.noiseScale * 0.001f);
        } else {
            const float drift = dt * 0.02f * P.noiseSpeed;
            if (std::isfinite(drift)) {
                // Subtracted, so the perturbation drifts against the pattern, which moves with the
                // wind.
                s_noiseOffset.x = std::fmod(s_noiseOffset.x - P.windX * drift, 4096.0f);
                s_noiseOffset.y = std::fmod(s_noiseOffset.y - P.windY * drift, 4096.0f);
            }
            const Coord3f noise{s_noiseOffset.x, s_noiseOffset.y, 0.0f};
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, &noise);
            GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, P.noiseScale * 0.0005f);
            // The bump scale is built on a stack of its own, since the texture matrix begun above
            // is still needed after it.
            GrTransformPush(GR_TRANSFORM_BUMP_ENV);
            // The file's scale, zero or negative included: no uniform scale.
            const float bump = P.perturbScale * 0.04f;
            const Coord3f bumpScale{bump, bump, bump};
            GrTransformScale(GR_TRANSFORM_BUMP_ENV, &bumpScale);
            if (w->technique == 2) {
                GrModelSetBumpTransform(w->model, 2);
            } else {
                GrModelSetBumpTransform(w->model, 1);
                GrModelSetBumpTransform(w->model, 0);
                if (w->technique == 4)
                    GrModelSetBumpTransform(w->model, 3);
            }
            GrTransformPop(GR_TRANSFORM_BUMP_ENV, 1);
        }
        GrTransformMultiplyInverseView(GR_TRANSFORM_TEXTURE);
        GrModelSetTexTransform(w->model, 2);
    }
    // Highlight overwrites the current texture matrix, so it runs after slot 2 is set and before
    // the pop restores the caller's matrix.
    if (w->technique == 4)
        Highlight(w, P, focus, sunDir);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    if (w->technique == 3 || w->technique == 4) {
        const uint32_t a = WaterAdjustAlpha(P.waterColor1), p = P.waterColor2;
        // Bytes become 0..1 in the order of shifts 16, 8, 0, 24: 0x80FF4000 gives 1, 0.251, 0,
        // 0.502.
        auto channel = [](uint32_t c, uint32_t shift) { return (float)((c >> shift) & 0xFF) / 255.0f; };
        SetConstant("waterAbsorption", channel(a, 16), channel(a, 8), channel(a, 0), channel(a, 24));
        SetConstant("waterPattern", channel(p, 16), channel(p, 8), channel(p, 0), channel(p, 24));
        SetConstant("waterFresnel", P.waterFresnel, P.waterFresnel, P.waterFresnel, P.waterFresnel);
        if (w->technique == 4 && sun) {
            // Brings the sun's bytes to 0..1 and applies the strength in one factor: a byte of 255
            // at a waterSpecular of 0.5 gives 0.5.
            const float k = P.waterSpecular / 255.0f;
            SetConstant("waterSpecularColor", sun[0] * k, sun[1] * k, sun[2] * k, 1.0f);
        }
    }

    // Compared after the alpha adjustment, because colorLast holds the adjusted colour.
    const uint32_t color = WaterAdjustAlpha(P.waterColor1);
    if (USES[w->technique].color && color != w->colorLast)
        BuildColor(w, color);

    if (w->technique == 1 && P.noiseScale != 0.0f && std::isfinite(dt)) {
        // The 32 frames take 3 units of dt: a dt of 0.15 advances the clock by 1.6 frames.
        s_noiseClock = std::fmod(s_noiseClock + dt * 32.0f / 3.0f, 32.0f);
        if (s_noiseClock < 0.0f)
            s_noiseClock += 32.0f;
        // Adding 32 to a tiny negative clock can round to exactly 32; the mask turns that into
        // frame 0.
        const uint32_t frame = (uint32_t)std::floor(s_noiseClock) & 31;
        if (frame != w->noiseFrame && w->material[frame]) {
            w->noiseFrame = frame;
            GrModelSetSubmodelMaterial(w->model, 0, w->material[frame]);
        }
    }
}

// The sun's glint: where the sun mirrored in the water lies on the screen,
// a spot of 1 / glintSize of the screen around it.
void Highlight(Water* w, const WaterParams& P, const Coord3f& focus, const Coord3f& sunDir) {
    // The sun is placed farDist away from the focus, against sunDir, and then mirrored in the
    // water plane: with the level at 10, a height of 110 becomes -90.
    Coord3f s{focus.x - sunDir.x * w->farDist, focus.y - sunDir.y * w->farDist, focus.z - sunDir.z * w->farDist};
    s.z = w->level - (s.z - w->level);
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &s);
    float tangents[2];
    GrTransformGetProjectionTangents(tangents);
    const float f = 1.0f / (2.0f * P.glintSize);
    // A glintSize of 0 makes f infinite, and a point at or behind the eye has no place on the
    // screen. Either one turns the placing off before the divisions below.
    const bool placed = s.z > 0.0f && std::isfinite(f) && tangents[0] > 0.0f && tangents[1] > 0.0f;
    const float X = placed ? s.x / s.z / tangents[0] : 0.0f, Y = placed ? s.y / s.z / tangents[1] : 0.0f;
    // Tangents that are not positive are replaced by 1, so the rectangle mapped below has an area.
    const float tx = tangents[0] > 0.0f ? tangents[0] : 1.0f, ty = tangents[1] > 0.0f ? tangents[1] : 1.0f;
    const float clip[4] = {-tx, -ty, tx, ty};
    // Behind the eye, or a glint of no size: the spot lies well off the
    // screen, which then reads only its dark rim. Leaving the transform
    // unset would project through a zero matrix.
    const float unit[4] = {0, 0, 1, 1};
    // X and Y run from -1 to 1 across the screen. With a glintSize of 0.25, f is 2, and a sun at X
    // = 0.5 gives an offset of -0.5.
    const float offset[2] = {placed ? -X * 0.5f * f : 4.0f, placed ? -Y * 0.5f * f : 4.0f};
    const float scale[2] = {placed ? f : 1.0f, placed ? f : 1.0f};
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformSubRect(GR_TRANSFORM_TEXTURE, clip, unit, offset, scale, 1);
    GrModelSetTexTransform(w->model, 3);
}

// Drops all that was built, even when the name is unchanged; the next WaterUpdate that reaches
// Prepare builds again. The programs are kept. A null name counts as empty and brings back the
// built-in texture.
void SetName(Water* w, std::u16string* slot, const char16_t* name) {
    ReleaseModel(w);
    ReleaseTextures(w);
    Close(&w->reflection);
    w->technique = WATER_TECHNIQUE_NONE;
    *slot = name ? name : u"";
}

}  // namespace

float WaterGetLevel(const Water* water) {
    return water ? water->level : 0.0f;
}

// Needs the model WaterUpdate builds. The disc is refilled only when the rectangle changes, so a
// call each frame with the same one costs four comparisons.
void WaterClipToRect(Water* water, const MathRect& rect) {
    if (!water || !water->model || !water->surface)
        return;
    const MathRect& last = water->clipLast;
    if (rect.x0 == last.x0 && rect.y0 == last.y0 && rect.x1 == last.x1 && rect.y1 == last.y1)
        return;
    water->clipLast = rect;
    // The negated test also catches a NaN edge: an empty rectangle leaves a surface without
    // vertices or indices.
    if (!(rect.x0 < rect.x1 && rect.y0 < rect.y1)) {
        FillSurface(water, {}, {});
        return;
    }
    std::vector<WaterVertex> vertices;
    std::vector<uint16_t> indices;
    // Clips the stored full disc, not the last result, so the surface can grow again when the
    // rectangle does.
    WaterClipDisc(water->disc, water->discIndices, rect, &vertices, &indices);
    FillSurface(water, vertices, indices);
}

void WaterRender(Water* water, std::vector<HGrModel>* models) {
    if (water && water->visible && water->model)
        models->push_back(water->model);
}

void WaterSetTexture1(Water* water, const char16_t* name) {
    ASSERT(water);
    SetName(water, &water->patternName, name);
}

void WaterSetTexture2(Water* water, const char16_t* name) {
    ASSERT(water);
    SetName(water, &water->perturbationName, name);
}

// Moves the level first, which needs no device, and then builds and shades. It must run before
// WaterRender and WaterClipToRect, which use the model and visibility it sets. The caller is told
// to draw a reflection only if the technique uses one, the target exists, waterColor1 has some
// alpha and waterColor2 is not fully opaque.
void WaterUpdate(Water* w, float dt, const Coord3f& focus, const Coord3f& sunDir, const uint8_t* sun,
                 const WaterParams& P, uint32_t* reflects) {
    ASSERT(w && reflects);
    *reflects = 0;
    float sum = 0.0f;
    for (int k = 3; k >= 0; --k) {
        if (std::isfinite(dt))
            s_phase[k] = std::fmod(s_phase[k] + dt * WAVE_SPEEDS[k], TWO_PI);
        // fmod keeps the sign, so a negative dt can leave a negative phase; this brings it back
        // into one turn.
        if (s_phase[k] < 0.0f)
            s_phase[k] += TWO_PI;
        // The weights are 3/4, 1/2, 1/4 and 0, so the sum stays within 1.5 either way and the
        // level within 3 * waveHeight of -waterLevel.
        sum += std::sin(s_phase[k]) * (float)k / 4.0f;
    }
    // A level the file makes infinite or NaN would carry on into the clip
    // plane, the mirrored view and every caller's height: the last one stays.
    const float level = P.waveHeight * 2.0f * sum - P.waterLevel;
    if (std::isfinite(level))
        w->level = level;
    // Prepare compares farDist with the last one to spot a change; a NaN would differ from itself
    // and force a rebuild at every call.
    if (!GrDeviceExists() || !std::isfinite(P.farDist) || !(P.farDist > 0.0f))
        return;
    Prepare(w, P);
    Shading(w, dt, P, focus, sunDir, sun);
    *reflects = w->technique < WATER_TECHNIQUES && USES[w->technique].reflection && w->reflection &&
                (P.waterColor1 >> 24) != 0 && (P.waterColor2 >> 24) != 255;
}

void WaterDrawReflection(Water* w, uint32_t count, const HGrModel* models) {
    if (!w || !w->reflection || !GrDeviceExists())
        return;
    // A render target is set between sub-frames.
    GrDeviceEndSubFrame(nullptr);
    GrDeviceSetRenderTargetTexture(nullptr, w->reflection, 1);
    // The plane lies at z = level + 1, one unit past the surface: at a level of 10 it cuts at 11.
    const float plane[1][4] = {{0.0f, 0.0f, -1.0f, w->level + 1.0f}};
    GrDeviceSetClipPlanes(nullptr, 1, plane);
    const uint32_t black = 0;
    // Cleared even when there are no models, so the water does not show the picture of an earlier
    // frame.
    GrDeviceClear(nullptr, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &black);
    if (count)
        GrDeviceRenderModels(nullptr, count, models, 0);
    GrDeviceEndSubFrame(nullptr);
    // Target and clip plane are both put back, or what is drawn next would land in the reflection
    // texture or be cut at the water.
    GrDeviceSetRenderTargetTexture(nullptr, nullptr, 1);
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}
