/*
 * Keeps a list of ground overlays and moves each through its class's times. DecalAdd takes an
 * overlay in hidden and with every phase bit set; DecalStep ages it, applies scale and alpha, and
 * clears a bit once that phase is over, so finished phases cost no further overlay calls. When the
 * lifetime has passed, the overlay is closed and its record removed.
 */
#include "agentview/avdecal.h"

#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grtex.h"

namespace {

// Times are in seconds of the decal's age, each span counted from the moment it was added.
struct DecalClass {
    float show, lifetime;
    float scaleStart, scaleEnd;
    float fadeInStart, fadeInEnd;
    float fadeOutStart, fadeOutEnd;
    float scaleFrom, scaleTo;
    uint8_t red, green, blue, maxAlpha;
    const char16_t* textureName;
};

constexpr uint32_t kTextureFlags = 32;

const DecalClass s_decalClass[AV_DECAL_CLASSES] = {
    {0, 180, 0, 0, 0, 1, 160, 180, 1.0f, 1.0f, 255, 255, 255, 255, nullptr},
    {0, 30, 0, 0, 0, 0, 20, 30, 1.0f, 1.0f, 0, 0, 0, 128, nullptr},
};
HGrTexture s_classTexture[AV_DECAL_CLASSES];

std::vector<AvDecal> s_decals;

// The share of a span that `age` has passed, called only within the span.
float Share(float age, float start, float end) {
    // The span cannot be empty here: callers test for its end first, so equal start and end take
    // the finished branch and nothing is divided by zero.
    return (age - start) * MathFastRecip(end - start);
}

uint8_t Alpha(float share, uint8_t maxAlpha) {
    return (uint8_t)MathRoundU(share * maxAlpha);
}

}  // namespace

void DecalStartup() {
    for (uint32_t k = 0; k < AV_DECAL_CLASSES; ++k)
        if (s_decalClass[k].textureName && !s_classTexture[k])
            s_classTexture[k] = GrTextureCreateFromFile(s_decalClass[k].textureName, kTextureFlags);
}

void DecalShutdown() {
    // The records hold bare handles, so each overlay must be closed before the list is cleared.
    for (AvDecal& d : s_decals)
        HandleCloseSafe(d.overlay);
    s_decals.clear();
    s_decals.shrink_to_fit();
    for (HGrTexture& t : s_classTexture)
        HandleCloseSafe(t);
}

void DecalAdd(uint32_t decalClass, HMapOverlay overlay) {
    ASSERTMSG(decalClass < AV_DECAL_CLASSES, "decalClass < arrsize(s_decalClass)");
    ASSERT(overlay);
    const DecalClass& c = s_decalClass[decalClass];
    const uint8_t rgba[4] = {c.red, c.green, c.blue, 0};
    MapOverlaySetColor(overlay, rgba);
    MapOverlaySetScale(overlay, c.scaleFrom);
    MapOverlayHide(overlay);
    s_decals.push_back(
        {decalClass, overlay, 0, DECAL_PHASE_SHOW | DECAL_PHASE_FADE_IN | DECAL_PHASE_FADE_OUT | DECAL_PHASE_SCALE});
}

void DecalStep(float seconds) {
    const size_t before = s_decals.size();
    for (size_t i = 0; i < s_decals.size();) {
        AvDecal& d = s_decals[i];
        ASSERTMSG(d.decalClass < AV_DECAL_CLASSES, "ptr->decalClass < arrsize(s_decalClass)");
        const DecalClass& c = s_decalClass[d.decalClass];
        d.age += seconds;
        const float age = d.age;
        if (d.phase & DECAL_PHASE_SCALE) {
            if (c.scaleEnd < age) {
                MapOverlaySetScale(d.overlay, c.scaleTo);
                d.phase &= ~DECAL_PHASE_SCALE;
            } else if (age > c.scaleStart) {
                const float share = Share(age, c.scaleStart, c.scaleEnd);
                MapOverlaySetScale(d.overlay, c.scaleFrom + share * (c.scaleTo - c.scaleFrom));
            }
        }
        if (d.phase & DECAL_PHASE_FADE_IN) {
            if (c.fadeInEnd < age) {
                MapOverlaySetAlpha(d.overlay, c.maxAlpha);
                d.phase &= ~DECAL_PHASE_FADE_IN;
            } else if (age > c.fadeInStart) {
                MapOverlaySetAlpha(d.overlay, Alpha(Share(age, c.fadeInStart, c.fadeInEnd), c.maxAlpha));
            }
        }
        if (d.phase & DECAL_PHASE_FADE_OUT) {
            if (c.fadeOutEnd < age) {
                MapOverlayHide(d.overlay);
                d.phase &= ~DECAL_PHASE_FADE_OUT;
            } else if (age > c.fadeOutStart) {
                // The second class at age 25 is halfway through its span of 20 to 30, so its alpha
                // is about 64 of 128.
                MapOverlaySetAlpha(d.overlay, Alpha(1 - Share(age, c.fadeOutStart, c.fadeOutEnd), c.maxAlpha));
            }
        }
        // Shown after the alpha is set, so the overlay does not appear with a stale one.
        if ((d.phase & DECAL_PHASE_SHOW) && c.show < age) {
            MapOverlayShow(d.overlay);
            d.phase &= ~DECAL_PHASE_SHOW;
        }
        if (c.lifetime < age) {
            // Must precede the overwrite below, which would lose the handle.
            HandleClose(d.overlay);
            // The last record takes this place and is aged next.
            d = s_decals.back();
            s_decals.pop_back();
            continue;
        }
        ++i;
    }
    if (s_decals.size() != before)
        s_decals.shrink_to_fit();
}

uint32_t DecalCount() {
    return (uint32_t)s_decals.size();
}

// The pointer goes into the list itself: a later DecalAdd, DecalStep or DecalShutdown can
// invalidate it.
const AvDecal* DecalGet(uint32_t index) {
    return index < s_decals.size() ? &s_decals[index] : nullptr;
}
