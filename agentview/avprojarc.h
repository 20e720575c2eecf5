// The flight of a projectile: whether a launch is taken, the arc from its
// start to its end that clears the terrain under the line between them,
// and the model's place and frame along it. Heights follow the map's
// convention: a smaller z is higher.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

constexpr float AV_PROJ_K = 720.0f;
constexpr float AV_PROJ_MAX_K = 7200.0f;
constexpr float AV_PROJ_MAX_VZ = 5000.0f;

struct AvProjArc {
    Coord3f start, end;
    float T;       // flight time
    float vx, vy;  // horizontal velocity
    float vz;      // initial vertical velocity
    float k;       // vertical acceleration term
};

// Start, end and flight time of a launch: false for no flight time (none,
// negative or not finite), a point that is not finite, or ends 12 units or
// less or over 5000 units apart; an end straight over or under the start
// aims 1 unit past it every way.
bool AvProjAim(const Coord3f& start, const Coord3f& end, float T, AvProjArc* arc);
// The arc over the terrain profile (the map's points under the line, first
// to last); false when there is none that can be flown.
bool AvProjTrajectory(AvProjArc* arc, const Coord3f* profile, uint32_t count);
Coord3f AvProjPosition(const AvProjArc& arc, float t);
// The model's axes at time t: forward along the motion (against it when
// backwards), a in the vertical plane through it, b across.
void AvProjFrame(const AvProjArc& arc, float t, bool backwards, Coord3f* forward, Coord3f* a, Coord3f* b);
