// Drawing a frame: the scene into a target the passes can read, bloom at a
// quarter of the screen, then the final pass into the back buffer and the
// overlay over it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/services/postproc/postprocint.h"

namespace {

// Turns the current effect results into one drawn frame. PostProcRender first cuts the wanted
// passes down to a mask; with an empty mask everything goes straight to the back buffer, and a
// brightness quad stands in for bloom. Otherwise the scene ends up in target 3, drawn there or
// copied from the back buffer, and Bloom or a plain copy brings it to target 0, the back buffer,
// unless motion blur alone has already finished the picture there. The helpers share the state
// behind PostProcGlobal and the active target kept by PostProcBindTarget.
constexpr uint32_t METRIC_SCENE_TO_BACK_BUFFER = 5, METRIC_PASSES = 9;
constexpr uint32_t RENDER_SCENE = 0, RENDER_OVERLAY = 2;
constexpr float PI = 3.1415927f;

// Brightens the scene a little where the passes cannot run.
HGrModel BrightnessQuad() {
    PostProcState& s = PostProcGlobal();
    // The quad is built once and kept in the state; later calls only recolour it.
    if (!s.brightnessQuad) {
        const uint32_t white = 0xFFFFFFFF;
        HGrTexture texture = GrTextureCreateSolid(white);
        const uint32_t op = 14, second = 26;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &second, nullptr, nullptr, 992, 15);
        const float rect[4] = {0, 0, 1, 1};
        // The caller's projection and view are saved around the build and popped afterwards, so
        // the unit-square projection does not leak into the scene.
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, rect, 1.0f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        s.brightnessQuad = GrBuildRect(rect, 0.0f, 1, material);
        if (s.brightnessQuad)
            GrModelSetFrustum(s.brightnessQuad);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        HandleCloseSafe(material);
        HandleClose(texture);
    }
    // Intensity 0.5 with the plain factor gives 0.5 * 0.25 * 255 + 128 = 159.875, floored to 159,
    // so every channel becomes 0x9F. The cap at 255 keeps a large intensity from spilling into the
    // neighbouring byte.
    const float k = s.bloomAddSmooth ? 0.125f : 0.25f;
    const float level = std::floor(s.results.intensity * k * 255.0f + 128.0f);
    const uint32_t g = (uint32_t)std::min(level, 255.0f);
    const uint32_t color = g << 24 | g << 16 | g << 8 | g;
    if (s.brightnessQuad)
        GrModelSetColor(s.brightnessQuad, &color);
    return s.brightnessQuad;
}

void BeginSubFrame(uint32_t target, uint32_t clearFlags, uint32_t clearColor) {
    PostProcBindTarget(target, (clearFlags & 2) || target == 0);
    GrDeviceBeginSubFrame(nullptr, clearFlags, &clearColor);
}

void DrawModels(uint32_t count, const HGrModel* models, uint32_t flags) {
    // With a count of zero the pointer is never used, so it may be null.
    if (count)
        GrDeviceRenderModels(nullptr, count, models, flags);
}

void Copy(uint32_t source, uint32_t dest) {
    PostProcTargets& t = PostProcRenderTargets();
    // The back buffer has no texture a pass could read, so the device copies it. Binding target 0
    // returns early when it is already active, hence the explicit end of the open sub-frame before
    // the copy.
    if (source == 0) {
        PostProcBindTarget(0, true);
        GrDeviceEndSubFrame(nullptr);
        GrDeviceCopyBackBuffer(nullptr, t.texture[dest]);
        return;
    }
    const Coord2u a = t.DimsOf(source), b = t.DimsOf(dest);
    ASSERTMSG(a.x == b.x && a.y == b.y, "s_renderTargets.GetDims(source) == s_renderTargets.GetDims(dest)");
    PostProcSetConstant(POSTPROC_SCREEN_DIMS_INV, 1.0f / (float)a.x, 1.0f / (float)a.y, 0, 0);
    PostProcRunPass(POSTPROC_PASS_COPY, 1, &source, dest);
}

void SetDimsOf(PostProcConstant constant, uint32_t target, float w) {
    const Coord2u d = PostProcRenderTargets().DimsOf(target);
    // The constant holds the size of one texel: a 160 by 120 target gives 1/160 and 1/120.
    PostProcSetConstant(constant, 1.0f / (float)d.x, 1.0f / (float)d.y, 0, w);
}

void Bloom(uint32_t mask) {
    PostProcState& s = PostProcGlobal();
    const PostProcResults& r = s.results;
    const uint32_t full = 3, quarter = 1, other = 2;
    SetDimsOf(POSTPROC_SCREEN_DIMS_INV, full, 0);
    PostProcRunPass(POSTPROC_PASS_DOWNSAMPLE, 1, &full, quarter);
    // Each round goes from target 1 to 2 and back, so the blurred picture always ends in target 1,
    // where the final pass reads it.
    for (uint32_t round = 0; round < 2; ++round) {
        SetDimsOf(POSTPROC_BLUR_PARAMS, quarter, 1.0f);
        PostProcRunPass(POSTPROC_PASS_BLUR_A, 1, &quarter, other);
        SetDimsOf(POSTPROC_BLUR_PARAMS, other, 1.0f);
        PostProcRunPass(POSTPROC_PASS_BLUR_B, 1, &other, quarter);
    }
    // The amount is squeezed into 0.008 to 0.988 for intensities 0 to 1; 0.5 becomes 0.498.
    const float amount = r.intensity * 0.98f + 0.008f;
    PostProcSetConstant(POSTPROC_BLOOM_AMOUNT, amount, amount, amount, amount);
    SetDimsOf(POSTPROC_SCREEN_DIMS_INV, full, 0);
    PostProcPass pass;
    // The pulse wins over tint, so the assertion against soft bloom is reached only without it.
    if (s.effects & POSTPROC_EFFECT_PULSE) {
        pass = POSTPROC_PASS_FINAL_DISTORT;
        PostProcSetConstant(POSTPROC_DISTORT_AFT, s.pulse.current[0] * r.ramp, s.pulse.current[1] * PI, r.phase, 0);
    } else if (mask & POSTPROC_PASS_TINT) {
        ASSERTMSG(!s.bloomAddSmooth, "!s_bloomAddSmooth");
        // The tint bit can be set by saturation alone; with zero strength the pass without tint
        // constants is enough.
        pass = r.tint[0] > 0.0f ? POSTPROC_PASS_FINAL_TINT : POSTPROC_PASS_FINAL_SATURATION;
    } else {
        pass = s.bloomAddSmooth ? POSTPROC_PASS_FINAL_SOFT : POSTPROC_PASS_FINAL_BLOOM;
    }
    if (pass == POSTPROC_PASS_FINAL_SATURATION || pass == POSTPROC_PASS_FINAL_TINT ||
        pass == POSTPROC_PASS_FINAL_DISTORT) {
        const float sat = r.tint[1] * 0.98f + 0.008f;
        PostProcSetConstant(POSTPROC_SATURATION, sat, sat, sat, sat);
    }
    if (pass == POSTPROC_PASS_FINAL_TINT || pass == POSTPROC_PASS_FINAL_DISTORT) {
        const float* c = r.tintColor;
        PostProcSetConstant(POSTPROC_TINT_COLOR, c[0], c[1], c[2], r.tint[0]);
        // The complement goes along with the colour: (1, 0.5, 0) gives (0, 0.5, 1), with the same
        // strength in the fourth component.
        PostProcSetConstant(POSTPROC_TINT_COLOR_COMP, 1 - c[0], 1 - c[1], 1 - c[2], r.tint[0]);
    }
    const uint32_t sources[2] = {full, quarter};
    PostProcRunPass(pass, 2, sources, 0);
}

}  // namespace

void PostProcRender(uint32_t sceneCount, const HGrModel* scene, uint32_t overlayCount, const HGrModel* overlay,
                    bool clearColor, uint32_t clearColorArgb) {
    PostProcState& s = PostProcGlobal();
    const PostProcResults& r = s.results;
    // An overlay counts as a pass of its own, so even without effects it takes the path through
    // the targets.
    uint32_t mask = r.mask | (overlayCount ? POSTPROC_PASS_OVERLAY : 0);
    if (!s.capable)
        mask = 0;
    const uint32_t debugMode = GrDeviceGetDebugMode(nullptr);
    const bool debug = debugMode != 0 && debugMode != 1;
    if (!GrDeviceGetMetric(nullptr, METRIC_PASSES) || debug)
        mask = 0;
    else if (mask && !PostProcTargetsSetUp())
        mask = 0;
    const uint32_t clearFlags = clearColor ? 3 : 2;

    if (!mask) {
        // A copy of the list lets the quad be appended after the scene without touching the
        // caller's array.
        std::vector<HGrModel> models(scene, scene + sceneCount);
        if (r.intensity > 0.0f && !debug) {
            if (HGrModel quad = BrightnessQuad())
                models.push_back(quad);
        }
        BeginSubFrame(0, clearFlags, clearColorArgb);
        DrawModels((uint32_t)models.size(), models.data(), RENDER_SCENE);
        // The overlay's group is drawn by no other call: without passes it
        // goes straight over the scene rather than missing from the frame.
        DrawModels(overlayCount, overlay, RENDER_OVERLAY);
        GrDeviceEndSubFrame(nullptr);
        return;
    }

    // Motion blur needs target 3 to keep the previous frame, so the new scene must not be drawn
    // into it.
    const bool motion = mask & POSTPROC_PASS_MOTION_BLUR;
    if (!GrDeviceGetMetric(nullptr, METRIC_SCENE_TO_BACK_BUFFER) && !motion) {
        BeginSubFrame(3, clearFlags, clearColorArgb);
        DrawModels(sceneCount, scene, RENDER_SCENE);
    } else {
        BeginSubFrame(0, clearFlags, clearColorArgb);
        DrawModels(sceneCount, scene, RENDER_SCENE);
        if (motion) {
            // The two weights satisfy 2t + (1 - 2t) = 1: a range[1] of 1.5 gives t = 0.25 and 0.5,
            // while 1 gives 0 and 1.
            const float t = (r.range[1] - 1.0f) / 2.0f;
            PostProcSetConstant(POSTPROC_MOTION_BLUR, t, 1.0f - 2.0f * t, 0.0f, r.range[0]);
            SetDimsOf(POSTPROC_SCREEN_DIMS_INV, 3, 0);
            const uint32_t previous = 3;
            PostProcRunPass(POSTPROC_PASS_MOTION, 1, &previous, 0);
        }
        // This has to follow the motion pass, which still reads the previous frame from target 3.
        // The blended picture is what gets stored, so earlier frames carry on into later ones.
        Copy(0, 3);
    }

    if (mask & (POSTPROC_PASS_BLOOM | POSTPROC_PASS_TINT))
        Bloom(mask);
    else if (mask & POSTPROC_PASS_OVERLAY)
        Copy(3, 0);

    // Makes the back buffer active whichever passes ran: the overlay is drawn on it, and the next
    // PostProcTargetsSetUp asserts that no other target is active.
    PostProcBindTarget(0, true);
    if (overlayCount) {
        DrawModels(overlayCount, overlay, RENDER_OVERLAY);
        GrDeviceEndSubFrame(nullptr);
    }
}
