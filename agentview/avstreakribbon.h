// The ribbon of a streak: quads between two attach points' last and new
// positions, added at the class's rate over the streak's duration and
// fading over the class's lifetime. The vertices as the streak's dynamic
// vertex set holds them, six to a segment; the graphics objects around it
// belong to the streak.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"

// Longest duration a streak takes; longer ones (server attack times) are
// shortened to it.
constexpr float AV_STREAK_MAX_DURATION = 59.99f;

struct AvStreakVertex {
    Coord3f pos;
    uint32_t alpha;
    float u, v;
};
using AvStreakSegment = std::array<AvStreakVertex, 6>;

struct AvStreakRibbon {
    uint32_t maxSegments;
    float lifetime;
    uint32_t alpha;
    float age;
    float createRate;  // segments a second
    float fadeRate;    // alpha a second
    Coord3f older[2], previous[2];
    int32_t last;
    uint32_t created;
    std::vector<AvStreakSegment> segments;
    std::vector<bool> freed;
    // Dead segments to write again before the set grows; this streak's own.
    std::vector<uint32_t> freeList;
    // Segments the last step wrote, in order.
    std::vector<uint32_t> written;
    Coord3f boundsMin, boundsMax;
};

// False for a class without segments, no duration (none, negative, not a
// number, too short for a finite rate), or attach points that are not there
// (first x infinite) or not numbers.
bool AvStreakRibbonInit(AvStreakRibbon* r, uint32_t maxSegments, float lifetime, uint32_t alpha, float duration,
                        const Coord3f points[2]);
// One frame: fades, frees dead segments, and adds the segments owed by now
// along the curve through the points' last three places. points: the attach
// points now, asked for only when segments are owed (null: they are gone).
// True when the streak has finished.
using AvStreakPoints = bool (*)(void* user, Coord3f points[2]);
bool AvStreakRibbonStep(AvStreakRibbon* r, float seconds, AvStreakPoints points, void* user);
