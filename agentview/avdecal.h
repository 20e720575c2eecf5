// Ground decals: map overlays that show, scale, fade in and out by their
// class's times and go when their lifetime is over.
#pragma once

#include <cstdint>

#include "engine/map/mapoverlay.h"

constexpr uint32_t AV_DECAL_CLASSES = 2;

// Phases a decal is still in.
constexpr uint32_t DECAL_PHASE_SHOW = 0x1;
constexpr uint32_t DECAL_PHASE_FADE_IN = 0x2;
constexpr uint32_t DECAL_PHASE_FADE_OUT = 0x4;
constexpr uint32_t DECAL_PHASE_SCALE = 0x8;

struct AvDecal {
    uint32_t decalClass;
    HMapOverlay overlay;
    float age;
    uint32_t phase;
};

void DecalStartup();
void DecalShutdown();
void DecalStep(float seconds);
// Takes the overlay over: hidden, in the class's colour at alpha 0 and its
// first scale, in every phase; the first step ends each phase whose span
// is already past.
void DecalAdd(uint32_t decalClass, HMapOverlay overlay);
uint32_t DecalCount();
const AvDecal* DecalGet(uint32_t index);
