// Per-frame opacity of the placements of levels 1 to 4: the distance fade
// towards the window's edge, and the fade of tall plants that stand between
// the camera and its target.
#include <algorithm>
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/map/maplater.h"
#include "engine/map/zones/zonesint.h"

namespace {

// Plants lower than this never hide the target.
constexpr float OCCLUDER_HEIGHT = 36.0f;
constexpr float HIDDEN_OPACITY = 0.2f;
constexpr float FADE_OUT_RATE = 2.0f;
constexpr float FADE_IN_RATE = 4.0f;
// Seconds a plant waits before fading back in, and before fading out again
// once it is whole.
constexpr float FADE_IN_DELAY = 0.5f;
constexpr float FADE_OUT_DELAY = 1.5f;

}  // namespace

float ZoneLevelReach(const Zones* zones, uint32_t level) {
    ASSERT(level < ZONE_LEVEL_COUNT);
    return (float)((96u << level) * (uint32_t)(zones->levels[level].radius - 1));
}

float ZonePropFadeStart(const ZoneDefLayer* layer, uint32_t variant) {
    float visible = layer->variantDistances[variant];
    return std::isinf(visible) ? layer->fadeDistance : std::max(visible, layer->fadeDistance);
}

int32_t ZonePropUpdateOpacity(Zones* zones, ZoneProp* prop, float dt, bool modelsAppended,
                              const std::function<bool()>& hidesTarget) {
    ASSERTMSG(prop->mipLevel > 0, "level > 0");
    const ZoneDefLayer* layer = prop->layer;
    float before = prop->opacity;
    float reach = ZoneLevelReach(zones, prop->mipLevel);
    float fadeStart = ZonePropFadeStart(layer, prop->variant);
    float dx = prop->position.x - zones->eye.x;
    float dy = prop->position.y - zones->eye.y;
    float d2 = dx * dx + dy * dy;
    if (d2 >= reach * reach) {
        // Drawn placements are nearer; this keeps a fade start at the reach
        // from dividing by zero.
        prop->opacity = 0.0f;
    } else if (d2 > fadeStart * fadeStart) {
        prop->opacity = std::clamp((reach - MathFastSqrt(d2)) / (reach - fadeStart), 0.0f, 1.0f);
    } else if (prop->mipLevel == 1) {
        prop->opacity = 1.0f;
    } else {
        bool occludes = false;
        if (modelsAppended && !zones->suspended) {
            ZoneModelInfo info = ZonesGetModelInfo(zones, layer->variantNames[prop->variant]);
            if (!info.neverFade && info.height > OCCLUDER_HEIGHT) {
                MathCircle circle = {prop->position.x, prop->position.y, layer->radius};
                Coord2f start = {zones->eye.x, zones->eye.y};
                Coord2f dir = {zones->target.x - zones->eye.x, zones->target.y - zones->eye.y};
                float t0 = 0.0f, t1 = 0.0f;
                occludes = MathIntersectSegmentCircle(&circle, &start, &dir, &t0, &t1) && hidesTarget && hidesTarget();
            }
        }
        if (occludes) {
            if (prop->fadeDelay == 0.0f)
                prop->opacity = std::max(prop->opacity - FADE_OUT_RATE * dt, HIDDEN_OPACITY);
            else
                prop->fadeDelay = std::max(prop->fadeDelay - dt, 0.0f);
        } else if (prop->fadeDelay < FADE_IN_DELAY) {
            prop->fadeDelay = std::min(prop->fadeDelay + dt, FADE_IN_DELAY);
        } else {
            prop->opacity += FADE_IN_RATE * dt;
            if (prop->opacity >= 1.0f) {
                prop->opacity = 1.0f;
                prop->fadeDelay = FADE_OUT_DELAY;
            }
        }
    }
    ASSERTMSG(prop->opacity <= 1.0f, "prop->opacity <= 1.0f");
    ASSERTMSG(prop->opacity >= 0.0f, "prop->opacity >= 0.0f");
    if (prop->opacity == before)
        return -1;
    return (int32_t)MathRoundU(prop->opacity * 255.0f);
}

void ZonesSetUpdating(Zones* zones, uint32_t on) {
    ASSERTMSG(zones, "zones");
    zones->suspended = on == 0;
}
