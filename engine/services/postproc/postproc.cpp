// The effect values: base levels from the environment, timed effects that a
// ramp brings in and out together, all gliding on critically damped springs.
#include "engine/services/postproc/postprocint.h"

#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"

namespace {

constexpr uint32_t METRIC_CAPS = 19, METRIC_VIDEO_MEMORY = 25;
// The mask takes in one bit more than is needed: 0x84000 must be set and 0x200 must be clear.
constexpr uint32_t CAPS_MASK = 0x84200, CAPS_NEEDED = 0x84000;
constexpr uint32_t VIDEO_MEMORY_NEEDED = 0x2000000;

// Unpacks 0x00RRGGBB into 0 to 1 and ignores the top byte: 0xFF8040 gives 1.0, about 0.502 and
// about 0.251.
void ColorOf(uint32_t color, float out[3]) {
    out[0] = (float)(color >> 16 & 0xFF) / 255.0f;
    out[1] = (float)(color >> 8 & 0xFF) / 255.0f;
    out[2] = (float)(color & 0xFF) / 255.0f;
}

}  // namespace

PostProcState& PostProcGlobal() {
    static PostProcState s_state;
    return s_state;
}

// Targets and constants are set up only on a capable device, but enabled is set either way, so
// callers need both flags to tell the cases apart.
void PostProcInitialize() {
    PostProcState& s = PostProcGlobal();
    s.capable = false;
    uint32_t caps = GrDeviceGetMetric(nullptr, METRIC_CAPS);
    uint32_t memory = GrDeviceGetMetric(nullptr, METRIC_VIDEO_MEMORY);
    if ((caps & CAPS_MASK) == CAPS_NEEDED && memory >= VIDEO_MEMORY_NEEDED) {
        s.capable = true;
        // 0xE is 2 + 4 + 8, so targets 1, 2 and 3 are requested and target 4 is not.
        PostProcRenderTargets().request |= 0xE;
        PostProcTargetsSetUp();
        PostProcRegisterConstants();
    }
    s.enabled = true;
}

void PostProcShutdown() {
    PostProcState& s = PostProcGlobal();
    // The pass models hold the targets as sources, so they are closed first.
    PostProcPassesRelease();
    PostProcTargetsRelease();
    PostProcReset();
    s.capable = false;
    s.enabled = false;
    HandleCloseSafe(s.brightnessQuad);
    s.brightnessQuad = nullptr;
}

bool PostProcIsEnabled() {
    return PostProcGlobal().enabled;
}

bool PostProcIsCapable() {
    return PostProcGlobal().capable;
}

// Puts the base levels back to neutral. Clearing the effect bits is enough for the effect springs,
// since each setter seeds its spring again when its bit is off. The results keep their old values
// until the next PostProcUpdate.
void PostProcReset() {
    PostProcState& s = PostProcGlobal();
    s.ramp.target = s.ramp.current = 0.0f;
    s.baseIntensity = 0.0f;
    s.baseRange[0] = 0.0f;
    s.baseRange[1] = 1.0f;
    s.bloomAddSmooth = false;
    s.effects = 0;
    s.baseTint[0] = 0.0f;
    s.baseTint[1] = 1.0f;
    s.baseColor[0] = s.baseColor[1] = s.baseColor[2] = 1.0f;
}

void PostProcSetBase(float intensity, bool softBloom) {
    PostProcState& s = PostProcGlobal();
    s.baseIntensity = intensity;
    s.bloomAddSmooth = softBloom;
}

void PostProcSetBaseTint(float strength, uint32_t color, float saturation) {
    PostProcState& s = PostProcGlobal();
    s.baseTint[0] = strength;
    s.baseTint[1] = saturation;
    ColorOf(color, s.baseColor);
}

void PostProcFadeIn(float smoothTime) {
    PostProcState& s = PostProcGlobal();
    s.ramp.target = 1.0f;
    s.ramp.smoothTime = smoothTime;
}

void PostProcFadeOut(float smoothTime) {
    PostProcState& s = PostProcGlobal();
    s.ramp.target = 0.0f;
    s.ramp.smoothTime = smoothTime;
    // With current and target both at 0, the next PostProcUpdate takes its base branch and drops
    // the effects.
    if (smoothTime == 0.0f) {
        s.ramp.current = 0.0f;
        s.ramp.velocity = 0.0f;
    }
}

void PostProcSetIntensity(float intensity) {
    PostProcState& s = PostProcGlobal();
    // A new effect starts at the base level; one already running only gets a new target, so it
    // glides on from where it is.
    if (!(s.effects & POSTPROC_EFFECT_INTENSITY)) {
        s.intensity.current = s.baseIntensity;
        s.intensity.velocity = 0.0f;
    }
    s.intensity.target = intensity;
    s.effects |= POSTPROC_EFFECT_INTENSITY;
}

void PostProcSetPulse(float amplitude, float frequency, float speed) {
    PostProcState& s = PostProcGlobal();
    // The amplitude grows from 0 while frequency and speed start at their values, so the ripple
    // swells without changing shape. A running pulse keeps its phase.
    if (!(s.effects & POSTPROC_EFFECT_PULSE)) {
        s.pulse.current[0] = 0.0f;
        s.pulse.current[1] = frequency;
        s.pulse.current[2] = speed;
        s.pulse.velocity[0] = s.pulse.velocity[1] = s.pulse.velocity[2] = 0.0f;
        s.results.phase = 0.0f;
    }
    s.pulse.target[0] = amplitude;
    s.pulse.target[1] = frequency;
    s.pulse.target[2] = speed;
    s.effects |= POSTPROC_EFFECT_PULSE;
}

void PostProcSetEffectRange(float a, float b) {
    PostProcState& s = PostProcGlobal();
    // Starts on its target, so at first only the ramp blends it in; later calls glide.
    if (!(s.effects & POSTPROC_EFFECT_RANGE)) {
        s.range.currentA = a;
        s.range.currentB = b;
        s.range.velocityA = s.range.velocityB = 0.0f;
    }
    s.range.targetA = a;
    s.range.targetB = b;
    s.effects |= POSTPROC_EFFECT_RANGE;
}

void PostProcSetEffectTint(float strength, uint32_t color, float saturation) {
    PostProcState& s = PostProcGlobal();
    float rgb[3];
    ColorOf(color, rgb);
    // Seeded on its target like the range, colour included.
    if (!(s.effects & POSTPROC_EFFECT_TINT)) {
        s.tint.currentA = strength;
        s.tint.currentB = saturation;
        s.tint.velocityA = s.tint.velocityB = 0.0f;
        for (uint32_t i = 0; i < 3; ++i) {
            s.tintColor.current[i] = rgb[i];
            s.tintColor.velocity[i] = 0.0f;
        }
    }
    s.tint.targetA = strength;
    s.tint.targetB = saturation;
    for (uint32_t i = 0; i < 3; ++i)
        s.tintColor.target[i] = rgb[i];
    s.effects |= POSTPROC_EFFECT_TINT;
}

// Advances the springs and writes the blended values and the pass mask to the results. Call it
// once per frame before drawing, since each call moves the springs on.
void PostProcUpdate(float seconds) {
    PostProcState& s = PostProcGlobal();
    PostProcResults& r = s.results;
    r.mask = 0;
    UiSmoothDampStep(&s.ramp, seconds);
    // The target is checked too, because a fade-in also begins with the ramp near 0 and must not
    // be taken for a finished fade-out.
    if (s.ramp.current <= POSTPROC_THRESHOLD && s.ramp.target <= 0.0f) {
        r.intensity = s.baseIntensity;
        r.range[0] = s.baseRange[0];
        r.range[1] = s.baseRange[1];
        r.tint[0] = s.baseTint[0];
        r.tint[1] = s.baseTint[1];
        for (uint32_t i = 0; i < 3; ++i)
            r.tintColor[i] = s.baseColor[i];
        s.effects = 0;
    } else {
        // While effects are on the ramp moves at twice its pace.
        UiSmoothDampStep(&s.ramp, seconds);
        const float ramp = s.ramp.current;
        if (s.effects & POSTPROC_EFFECT_PULSE) {
            UiSmoothDampStep3(&s.pulse, seconds);
            // Adding up the phase step by step keeps the ripple continuous when the speed changes.
            r.phase += seconds * s.pulse.current[2];
        }
        if (s.effects & POSTPROC_EFFECT_INTENSITY) {
            UiSmoothDampStep(&s.intensity, seconds);
            // The ramp blends from base to effect: base 0.2, effect 1.0 and ramp 0.25 give 0.4.
            // Range and tint levels work the same way.
            r.intensity = s.baseIntensity + (s.intensity.current - s.baseIntensity) * ramp;
        } else {
            r.intensity = s.baseIntensity;
        }
        if (s.effects & POSTPROC_EFFECT_RANGE) {
            UiSmoothDampStep2(&s.range, seconds);
            r.range[0] = s.baseRange[0] + (s.range.currentA - s.baseRange[0]) * ramp;
            r.range[1] = s.baseRange[1] + (s.range.currentB - s.baseRange[1]) * ramp;
        } else {
            r.range[0] = s.baseRange[0];
            r.range[1] = s.baseRange[1];
        }
        if (s.effects & POSTPROC_EFFECT_TINT) {
            UiSmoothDampStep2(&s.tint, seconds);
            UiSmoothDampStep3(&s.tintColor, seconds);
            r.tint[0] = s.baseTint[0] + (s.tint.currentA - s.baseTint[0]) * ramp;
            r.tint[1] = s.baseTint[1] + (s.tint.currentB - s.baseTint[1]) * ramp;
            // From last frame's colour, so the tint glides rather than jumps.
            for (uint32_t i = 0; i < 3; ++i)
                r.tintColor[i] += (s.tintColor.current[i] - r.tintColor[i]) * ramp;
        } else {
            r.tint[0] = s.baseTint[0];
            r.tint[1] = s.baseTint[1];
            for (uint32_t i = 0; i < 3; ++i)
                r.tintColor[i] = s.baseColor[i];
        }
    }
    r.ramp = s.ramp.current;
    // A pass is asked for only when its level would show. The neutral tint, strength 0 and
    // saturation 1, sets no bit, while a saturation of 0.7 sets the tint bit even at strength 0.
    if (r.intensity > POSTPROC_THRESHOLD)
        r.mask |= POSTPROC_PASS_BLOOM;
    if (r.range[0] > POSTPROC_THRESHOLD)
        r.mask |= POSTPROC_PASS_MOTION_BLUR;
    if (r.tint[0] > POSTPROC_THRESHOLD || r.tint[1] < 0.98f)
        r.mask |= POSTPROC_PASS_TINT;
}

// A reference to the live state, so the next PostProcUpdate changes what the caller sees.
const PostProcResults& PostProcGetResults() {
    return PostProcGlobal().results;
}
