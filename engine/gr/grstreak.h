// Streaks: trails of point pairs dropped along the path of two moving edge
// points (the ends of a blade), joined into a fading ribbon.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/rtl/rtlmath.h"

DECLARE_HANDLE(HGrStreak);

enum : uint32_t {
    GR_STREAK_NO_FADE = 1,
    GR_STREAK_FIXED_TEXTURE = 2,
    GR_STREAK_BY_DISTANCE = 4,
};

// Drawn by transform transformIndex of the drawing model.
HGrStreak GrStreakCreate(uint32_t transformIndex);
// The emitter's index, or (uint32_t)-1 when the lifetime or the period is
// not a finite positive value (logged).
uint32_t GrStreakAddEmitter(HGrStreak streak, float lifeTime, float dropPeriod, float textureScale, uint32_t flags);
void GrStreakSetEmitterColor(HGrStreak streak, uint32_t emitter, const uint32_t* color);
void GrStreakUpdateEmitter(HGrStreak streak, uint32_t emitter, float seconds, const Coord3f* posA,
                           const Coord3f* velA, const Coord3f* posB, const Coord3f* velB);
void GrStreakUpdateBounds(HGrStreak streak);
