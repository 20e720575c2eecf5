/*
 * Computes a projectile's flight as a parabola in time, with no state of its own. AvProjAim checks
 * the launch and fills in the ends and the time, AvProjTrajectory then solves the velocities and k
 * against the terrain, and AvProjPosition and AvProjFrame evaluate the finished arc at a time.
 * They have to be called in that order, as each relies on the fields set before it.
 */
#include "agentview/avprojarc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"

namespace {

// The squares of 5000 and of 12 units, compared with the squared distance over the ground to spare
// a root.
constexpr float kMaxDistanceSq = 2.5e7f;
constexpr float kMinDistanceSq = 144.0f;
constexpr float kRaiseAbove = 0.25f;
constexpr float kUnit = 0.57735f;

bool Finite(const Coord3f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

Coord3f Normalize(const Coord3f& v) {
    float r = MathFastRSqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x * r, v.y * r, v.z * r};
}

}  // namespace

bool AvProjAim(const Coord3f& start, const Coord3f& end, float T, AvProjArc* arc) {
    // Points and times come from the server: anything not finite flies
    // nowhere.
    if (!(T > 0) || !std::isfinite(T) || !Finite(start) || !Finite(end))
        return false;
    float dx = end.x - start.x, dy = end.y - start.y;
    float d2 = dx * dx + dy * dy;
    if (d2 > kMaxDistanceSq || d2 < kMinDistanceSq)
        return false;
    *arc = AvProjArc{start, end, T, 0, 0, 0, 0};
    if (end.x == start.x && end.y == start.y)
        arc->end = {end.x + 1, end.y + 1, end.z + 1};
    return true;
}

bool AvProjTrajectory(AvProjArc* arc, const Coord3f* profile, uint32_t count) {
    const Coord3f& s0 = arc->start;
    ASSERTMSG(arc->end.x != s0.x || arc->end.y != s0.y || arc->end.z != s0.z, "proj->end != proj->start");
    if (!count)
        return false;
    // Distance along the line and height from the start.
    std::vector<Coord2f> p(count);
    for (uint32_t i = 0; i < count; ++i) {
        float dx = profile[i].x - s0.x, dy = profile[i].y - s0.y;
        p[i] = {std::sqrt(dx * dx + dy * dy), profile[i].z - s0.z};
    }
    const float T = arc->T;
    // The smaller z is the higher point, so the arc ends on the terrain where the aimed end lies
    // beneath it.
    const float H = std::min(arc->end.z - s0.z, p.back().y);
    p.back().y = H;
    const float s = p.back().x / T;
    // A flight far too short for its distance: the model's axes could not
    // be made from such a speed.
    if (s == 0 || !std::isfinite(s * s))
        return false;
    float k = AV_PROJ_K;
    // The height at time t is t * (vz + k * t); setting it to H at T gives this vz. A level flight
    // of 1 second starts at -720, upward, and peaks at 0.5 * (360 - 720) = -180, which is 180
    // units up.
    float vz = H / T - AV_PROJ_K * T;
    if (T > kRaiseAbove) {
        for (uint32_t i = 1; i + 1 < count; ++i) {
            const float e = p[i].x, h = p[i].y;
            const float t = e / s;
            if (t * (k * t + vz) > h) {
                const float d = (e - s * T) * (e * T);
                if (d != 0) {
                    // Solves k so that the arc passes through this point and still ends at H. At a
                    // speed of 1000, T = 1 and H = 0, terrain at e = 500 and h = -300 gives k =
                    // 1200 and vz = -1200, and at half time the height is -300. A larger k lifts
                    // the whole arc between its ends, so points passed earlier stay cleared.
                    k = std::min(s * (T * s * h - e * H) / d, AV_PROJ_MAX_K);
                    vz = H / T - T * k;
                }
            }
        }
    }
    const float a = std::atan2(arc->end.y - s0.y, arc->end.x - s0.x);
    arc->vx = std::cos(a) * s;
    arc->vy = std::sin(a) * s;
    arc->vz = vz;
    arc->k = k;
    // The limit on vz also bounds the time: a level flight at the default k starts at -720 * T and
    // is refused beyond about 6.9 seconds.
    return (arc->vx != 0 || arc->vy != 0) && std::fabs(k) <= AV_PROJ_MAX_K && std::fabs(vz) <= AV_PROJ_MAX_VZ;
}

Coord3f AvProjPosition(const AvProjArc& arc, float t) {
    return {arc.start.x + arc.vx * t, arc.start.y + arc.vy * t, arc.start.z + t * (arc.vz + arc.k * t)};
}

void AvProjFrame(const AvProjArc& arc, float t, bool backwards, Coord3f* forward, Coord3f* a, Coord3f* b) {
    Coord3f f = Normalize({arc.vx, arc.vy, arc.vz + 2 * arc.k * t});
    if (backwards)
        f = {-f.x, -f.y, -f.z};
    ASSERTMSG(std::fabs(f.x) < HUGE_VALF && std::fabs(f.y) < HUGE_VALF && std::fabs(f.z) < HUGE_VALF,
              "(float)fabs(forward.x) < (float)HUGE_VAL");
    if (f.x == 0 && f.y == 0 && f.z == 0) {
        LogMsg(LOG_ERROR, "Projectile forward: (%g,%g,%g)", (double)f.x, (double)f.y, (double)f.z);
        f = {kUnit, kUnit, kUnit};
    }
    // Perpendicular to f in the vertical plane through it, with z negative and so pointing up. It
    // has a length only while f leans off the vertical, which the horizontal speed asked for by
    // AvProjTrajectory provides. The third axis is the cross product of n and f.
    Coord3f n = Normalize({f.x * f.z, f.y * f.z, -(f.x * f.x + f.y * f.y)});
    Coord3f up = Normalize({n.y * f.z - n.z * f.y, n.z * f.x - n.x * f.z, n.x * f.y - n.y * f.x});
    ASSERTMSG(std::fabs(n.y) < HUGE_VALF && std::fabs(n.z) < HUGE_VALF, "(float)fabs(norm.y) < (float)HUGE_VAL");
    ASSERTMSG(std::fabs(up.y) < HUGE_VALF && std::fabs(up.z) < HUGE_VALF, "(float)fabs(up.y) < (float)HUGE_VAL");
    *forward = f;
    *a = n;
    *b = up;
}
