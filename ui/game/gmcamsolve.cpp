/*
 * Turns the camera goals held in GmCamParams into an eye, an opposite eye, a target and a field of
 * view for each frame. The turn, pitch and distance calls move the goals, and the current values
 * too on request; GmCamSolve then eases the current values toward the goals, places both eyes
 * around the focus, corrects them for terrain and water, and smooths the points that result.
 * Ground queries go through one shared set of callbacks, and a correction whose callback is null
 * is skipped. Height runs downward along z, so a smaller z is higher. Angles and points that are
 * not finite count as unset and take their first value from the facing or the goal.
 */
#include "ui/game/gmcamsolve.h"

#include <cmath>

namespace {

constexpr float PI = 3.14159265f;
constexpr float TWO_PI = 6.28318531f;
// The square of 500 units, so that distances can be compared without a square root.
constexpr float SNAP_DISTANCE_SQ = 250000.0f;  // a teleport, not a walk
// Since z grows downward, anything with z above -20 lies under this plane.
constexpr float WATER_PLANE = -20.0f;

// Shared by every solve; each callback may be null and is tested before use.
GmCamGround s_ground;

// NaN counts as 0: a broken frame time must not move anything.
float Clamp01(float v) {
    if (!(v > 0.0f))
        return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

bool Finite(const Coord3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float DistSq(const Coord3f& a, const Coord3f& b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float ClampPitch(float p) {
    return p < -GM_CAM_PITCH_LIMIT ? -GM_CAM_PITCH_LIMIT : (p > GM_CAM_PITCH_LIMIT ? GM_CAM_PITCH_LIMIT : p);
}

// The minimum is applied last, so it wins if the two limits ever cross.
void ClampGoalDistance(GmCamParams* params) {
    if (params->goalDistance > params->maxDistance)
        params->goalDistance = params->maxDistance;
    if (params->goalDistance < params->minDistance)
        params->goalDistance = params->minDistance;
}

// The slope the camera line from the focus must keep to pass above the
// terrain toward direction u within the camera's sphere of radius D.
float TerrainSlope(GmCamParams* params, const Coord2f& u, float k, float D, const Coord3f& T) {
    // Slopes here are z per horizontal unit from the focus, so a smaller k is a steeper climb
    // toward the eye. D also divides below and must not be zero.
    if (D == 0.0f || !s_ground.terrainLine)
        return k;
    // The buffer belongs to the parameters so its storage can be reused, as a solve may come here
    // twice per frame; it must be cleared first.
    std::vector<Coord3f>& line = params->profile;
    line.clear();
    Coord3f from{T.x, T.y, T.z};
    Coord3f to{T.x - u.x * D, T.y - u.y * D, T.z};
    if (!s_ground.terrainLine(from, to, &line) || line.size() < 2)
        return k;
    for (Coord3f& p : line) {
        float h = std::sqrt((p.x - T.x) * (p.x - T.x) + (p.y - T.y) * (p.y - T.y));
        // Each point becomes horizontal distance in x and height relative to the focus in z. The
        // clearance grows with distance: none at the focus, 20 units at half of D, 40 at D.
        p = Coord3f{h, 0.0f, p.z - 40.0f * h / D - T.z};
        if (!std::isfinite(p.x) || !std::isfinite(p.z))
            return k;
    }
    size_t stop = line.size();
    for (size_t i = 1; i < line.size(); ++i) {
        float h = line[i].x, z = line[i].z;
        // Takes the higher of terrain and camera line at this distance; once that point lies
        // outside the sphere, later terrain is beyond the eye.
        float zz = z < h * k ? z : h * k;
        if (D * D <= h * h + zz * zz) {
            stop = i;
            break;
        }
        // Points nearer than 25 units are ignored, because dividing by a tiny h would let a small
        // bump tip the camera almost upright. Otherwise a point at h 100 and z -50 lowers a k of
        // -0.3 to -0.5.
        if (h >= 25.0f && z / h <= k)
            k = z / h;
    }
    if (stop == line.size())
        return k;
    // Skips points at the same distance as their predecessor, which would make the division for m
    // below one by zero.
    size_t j = stop;
    while (j < line.size() && line[j].x == line[j - 1].x)
        ++j;
    // A profile that turns back toward the focus says nothing more.
    if (j == line.size() || line[j].x < line[j - 1].x)
        return k;
    const Coord3f& prev = line[j - 1];
    const Coord3f& curr = line[j];
    // The camera line already passes at or above the terrain at the far end of this segment.
    if (k * curr.x <= curr.z)
        return k;
    // The segment as z = m * h + b. The line of slope k meets it at hs; if that is on or outside
    // the sphere, the eye comes first and k stands.
    float m = (curr.z - prev.z) / (curr.x - prev.x);
    float b = curr.z - m * curr.x;
    float hs = m == k ? curr.x : b / (k - m);
    if (hs * hs + (k * hs) * (k * hs) >= D * D)
        return k;
    // Puts z = m * h + b into h * h + z * z = D * D and takes the larger root, the place where the
    // terrain leaves the sphere. The slope to that place is the one that just clears it.
    float disc = (2 * m * b) * (2 * m * b) - 4 * (m * m + 1) * (b * b - D * D);
    if (!(disc >= 0.0f))
        return k;
    float h = (std::sqrt(disc) - 2 * m * b) / (2 * (m * m + 1));
    if (!(h > 0.0f))
        return k;
    return (m * h + b) / h;
}

// A positive pitch raises the eye. With d 100, pitch 0.5 and yaw 0 it stands about 88 units behind
// T and 48 above it.
Coord3f EyeAt(const Coord3f& T, float d, float pitch, float c, float s) {
    float cp = std::cos(pitch);
    return Coord3f{T.x - d * cp * c, T.y - d * cp * s, T.z - d * std::sin(pitch)};
}

}  // namespace

void GmCamSetGround(const GmCamGround& ground) {
    s_ground = ground;
}

const GmCamGround& GmCamGetGround() {
    return s_ground;
}

// Brings an angle into -PI to PI. One turn is enough up to 3 * PI, so 7.0 becomes about 0.717;
// larger angles go through fmod first. Values that are not finite pass through, so an unset angle
// still reads as unset.
float GmCamWrapAngle(float a) {
    if (!std::isfinite(a))
        return a;
    if (a > 3 * PI || a < -3 * PI)
        a = std::fmod(a, TWO_PI);
    if (a > PI)
        a -= TWO_PI;
    else if (a < -PI)
        a += TWO_PI;
    return a;
}

// The blend is capped at 1, so a long frame lands on the goal and never overshoots: at rate 10 any
// dt from 0.1 up arrives at once.
float GmCamApproachValue(float current, float goal, float rate, float dt) {
    return current + (goal - current) * Clamp01(rate * dt);
}

float GmCamApproachAngle(float current, float goal, float rate, float dt) {
    float a = GmCamWrapAngle(current), b = GmCamWrapAngle(goal);
    if (std::fabs(a - b) > PI) {
        if (a < b)
            a += TWO_PI;
        else
            b += TWO_PI;
    }
    return a + (b - a) * Clamp01(rate * dt);
}

float GmCamPitchForDistance(const GmCamParams& params, float distance) {
    // Equals 1 at the near distance, so t starts at 0 there. The 0.35 power spends most of the
    // pitch change close in: halfway through a range of 1000 units t is already about 0.76.
    auto q = [&](float x) { return std::pow(std::fmax(x + 1.0f - params.nearDistance, 0.0f), 0.35f); };
    float qd = q(distance), qf = q(params.farDistance);
    float t;
    if (!(qd > 1.0f))
        t = 0.0f;
    else if (qd >= qf)
        t = 1.0f;
    else
        t = (qd - 1.0f) / (qf - 1.0f);
    // The division above is sound because that branch needs qd over 1 and below qf, which puts qf
    // over 1 as well.
    return params.nearPitch + (params.farPitch - params.nearPitch) * t;
}

float GmCamTerrainPitch(GmCamParams* params, const Coord2f& direction, float pitch, float distance,
                        const Coord3f& focus) {
    if ((direction.x == 0.0f && direction.y == 0.0f) || (params->flags & GM_CAM_FLAG_NO_TERRAIN_PITCH))
        return pitch;
    float k = -std::tan(pitch);
    float k2 = TerrainSlope(params, direction, k, distance, focus);
    // An unchanged slope returns the pitch itself, which avoids rounding drift from a trip through
    // tan and atan.
    return k2 != k ? -std::atan(k2) : pitch;
}

void GmCamSmoothPoint(GmCamPoint* point, float dt, float maxSpeed, float rate, const Coord3f& newGoal, bool snap) {
    bool unset = !Finite(point->current) || !Finite(point->goal);
    // The jump is measured from the old goal to the new one, not from the lagging current point,
    // so a camera that has merely fallen behind is not cut.
    if (unset || (snap && DistSq(newGoal, point->goal) >= SNAP_DISTANCE_SQ)) {
        point->current = point->goal = newGoal;
        return;
    }
    point->goal = newGoal;
    float k = Clamp01(rate * dt);
    Coord3f step{(newGoal.x - point->current.x) * k, (newGoal.y - point->current.y) * k,
                 (newGoal.z - point->current.z) * k};
    float len = std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
    // The eased step is cut to the speed limit with its direction kept: at speed 100 and dt 0.1 a
    // step of 40 is scaled by 0.25 to 10.
    float most = maxSpeed * (dt > 0.0f ? dt : 0.0f);
    if (len > most && len > 0.0f) {
        float f = most / len;
        step = Coord3f{step.x * f, step.y * f, step.z * f};
    }
    point->current = Coord3f{point->current.x + step.x, point->current.y + step.y, point->current.z + step.z};
}

// Eases radius, azimuth and elevation around the centre separately, so the point swings along an
// arc; a straight step between two sides would cut in toward the centre.
void GmCamSmoothOrbit(GmCamPoint* point, float dt, const Coord3f& newGoal, const Coord3f& centre) {
    bool unset = !Finite(point->current) || !Finite(point->goal) || !Finite(centre);
    if (unset || DistSq(newGoal, point->goal) >= SNAP_DISTANCE_SQ) {
        point->current = point->goal = newGoal;
        return;
    }
    point->goal = newGoal;
    struct Polar {
        float r, az, el;
    };
    auto toPolar = [&](const Coord3f& v) {
        float x = v.x - centre.x, y = v.y - centre.y, z = v.z - centre.z;
        float h = std::sqrt(x * x + y * y);
        return Polar{std::sqrt(h * h + z * z), std::atan2(y, x), std::atan2(z, h)};
    };
    Polar a = toPolar(point->current), b = toPolar(newGoal);
    float k = Clamp01(10.0f * dt);
    Polar c{a.r + (b.r - a.r) * k, GmCamApproachAngle(a.az, b.az, 10.0f, dt), a.el + (b.el - a.el) * k};
    float h = c.r * std::cos(c.el);
    point->current = Coord3f{centre.x + h * std::cos(c.az), centre.y + h * std::sin(c.az), centre.z + c.r * std::sin(c.el)};
}

// Has no unset check: a current value that is not finite stays so, hence it must hold a number
// before the first call.
void GmCamSmoothFov(float* current, float* goal, float dt, float newGoal) {
    *goal = newGoal;
    *current += Clamp01(10.0f * dt) * (newGoal - *current);
}

namespace {

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Coord3f Madd(const Coord3f& a, const Coord3f& d, float t) {
    return Coord3f{a.x + d.x * t, a.y + d.y * t, a.z + d.z * t};
}

Coord3f NearestOnSegment(const Coord3f& p, const Coord3f& a, const Coord3f& b) {
    Coord3f ab = Sub(b, a);
    float len2 = Dot(ab, ab);
    // A segment of zero length answers with its start point.
    float t = len2 > 0.0f ? Dot(Sub(p, a), ab) / len2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return Madd(a, ab, t);
}

}  // namespace

// Returns how far the sphere travels before it touches the triangle, or -1 for no contact within
// length. The direction must have unit length, because both the plane and the edge solution read t
// as a distance. Only the side the normal points to can be hit, so the order of a, b and c
// matters.
float GmCamSweepSphereTriangle(const Coord3f& centre, float radius, const Coord3f& direction, float length,
                               const Coord3f& a, const Coord3f& b, const Coord3f& c) {
    Coord3f n = Cross(Sub(c, b), Sub(a, b));
    float nlen = std::sqrt(Dot(n, n));
    if (!(nlen > 0.0f))
        return -1.0f;
    n = Coord3f{n.x / nlen, n.y / nlen, n.z / nlen};
    // Starting inside or behind the plane: no contact.
    if (Dot(n, centre) - Dot(n, a) < radius)
        return -1.0f;
    float approach = Dot(n, direction);
    if (!(approach < 0.0f))
        return -1.0f;
    // The sphere's point nearest the plane touches it first. A sphere of radius 2 whose centre is
    // 10 above the plane, moving straight at it, gives t = 8.
    Coord3f q = Madd(centre, n, -radius);
    float t = (Dot(n, a) - Dot(n, q)) / approach;
    if (!(t <= length))
        return -1.0f;
    Coord3f hit = Madd(q, direction, t);
    // Barycentric test of the plane point.
    Coord3f v0 = Sub(b, a), v1 = Sub(c, a), v2 = Sub(hit, a);
    float d00 = Dot(v0, v0), d01 = Dot(v0, v1), d11 = Dot(v1, v1), d20 = Dot(v2, v0), d21 = Dot(v2, v1);
    float den = d00 * d11 - d01 * d01;
    if (den != 0.0f) {
        float u = (d11 * d20 - d01 * d21) / den, v = (d00 * d21 - d01 * d20) / den;
        if (u >= 0.0f && v >= 0.0f && u + v <= 1.0f)
            return t;
    }
    // Else the edge point nearest to it, met by the sphere's front.
    Coord3f e = NearestOnSegment(hit, a, b);
    float best = Dot(Sub(hit, e), Sub(hit, e));
    for (const Coord3f& cand : {NearestOnSegment(hit, b, c), NearestOnSegment(hit, c, a)}) {
        float d2 = Dot(Sub(hit, cand), Sub(hit, cand));
        if (d2 < best) {
            best = d2;
            e = cand;
        }
    }
    Coord3f ec = Sub(e, centre);
    float along = Dot(ec, direction);
    // Solves for the travel at which the centre is exactly one radius from e; the smaller root is
    // the first touch, and a negative discriminant means the sphere passes by.
    float disc = along * along - (Dot(ec, ec) - radius * radius);
    if (!(disc >= 0.0f))
        return -1.0f;
    float te = along - std::sqrt(disc);
    return (te >= 0.0f && te <= length) ? te : -1.0f;
}

// Shifts the current yaw by a whole turn, which looks the same, so that easing takes the short
// way: yaw 3.0 with goal -3.0 becomes about -3.283.
void GmCamUnwrapYaw(GmCamParams* params) {
    if (!std::isfinite(params->yaw) || !std::isfinite(params->goalYaw))
        return;
    if (params->yaw - params->goalYaw > PI)
        params->yaw -= TWO_PI;
    else if (params->goalYaw - params->yaw > PI)
        params->yaw += TWO_PI;
}

// Refused while the goal yaw is unset, since there is nothing to add to until the solve has filled
// it from the facing.
void GmCamTurnGoalYaw(GmCamParams* params, float a, bool setCurrent) {
    if (!std::isfinite(a) || !std::isfinite(params->goalYaw))
        return;
    params->goalYaw = GmCamWrapAngle(params->goalYaw + a);
    if (params->flags & GM_CAM_FLAG_REMEMBER)
        params->m_persistentAngle = params->goalYaw;
    if (setCurrent)
        params->yaw = params->goalYaw;
    else
        GmCamUnwrapYaw(params);
}

void GmCamTurnGoalPitch(GmCamParams* params, float a, bool setCurrent) {
    if (!std::isfinite(a))
        return;
    // From here on the solve keeps this pitch and stops deriving one from the distance.
    params->solveMode = 1;
    params->goalPitch = ClampPitch(params->goalPitch + a);
    if (params->flags & GM_CAM_FLAG_REMEMBER)
        params->savedPitch = params->goalPitch;
    if (setCurrent)
        params->pitch = params->goalPitch;
}

void GmCamMoveGoalDistance(GmCamParams* params, float a, bool setCurrent) {
    if (!std::isfinite(a))
        return;
    params->goalDistance += a;
    ClampGoalDistance(params);
    if (params->flags & GM_CAM_FLAG_REMEMBER)
        params->savedDistance = params->goalDistance;
    if (setCurrent)
        params->distance = params->goalDistance;
}

// A zero direction is not refused: atan2 gives 0 for it, so the camera turns to yaw 0.
void GmCamSetGoalYawFromDirection(GmCamParams* params, const Coord2f& direction) {
    float yaw = std::atan2(direction.y, direction.x);
    if (!std::isfinite(yaw))
        return;
    params->goalYaw = yaw;
    if (params->flags & GM_CAM_FLAG_REMEMBER)
        params->m_persistentAngle = yaw;
    GmCamUnwrapYaw(params);
}

// Compares the goal yaw, not the eased one, with a tolerance of one degree. An unset goal yields
// NaN and so false.
bool GmCamIsAlignedWithCharacter(const GmCamParams& params, const Coord2f& lookDirection) {
    float look = std::atan2(lookDirection.y, lookDirection.x);
    float diff = GmCamWrapAngle(params.goalYaw - look);
    return std::fabs(diff) <= 0.017453292f;
}

bool GmCamSolve(GmCamParams* params, float dt, float rate, const Coord3f& focus, const Coord2f& facing, float fov) {
    // Bad input is refused before anything is written, so the parameters keep the last frame's
    // state.
    if (!Finite(focus) || !std::isfinite(dt) || dt < 0.0f || !std::isfinite(rate) || !std::isfinite(fov))
        return false;
    // 1. Unset angles start from the facing.
    if (!std::isfinite(params->goalYaw)) {
        float yaw = std::atan2(facing.y, facing.x);
        params->goalYaw = std::isfinite(yaw) ? yaw : 0.0f;
    }
    if (!std::isfinite(params->yaw))
        params->yaw = params->goalYaw;
    if (!std::isfinite(params->m_persistentAngle))
        params->m_persistentAngle = params->goalYaw;

    // 2. The follow rate: 6 relaxes back gradually, anything else holds.
    if (rate == 6.0f)
        params->tension += Clamp01(dt) * (6.0f - params->tension);
    else
        params->tension = rate;
    float r = params->tension;

    // 3. Goals.
    ClampGoalDistance(params);
    if (params->solveMode == 0)
        params->goalPitch = GmCamPitchForDistance(*params, params->goalDistance);
    params->yaw = GmCamApproachAngle(params->yaw, params->goalYaw, r, dt);
    params->pitch = GmCamApproachAngle(params->pitch, params->goalPitch, r, dt);
    params->distance = GmCamApproachValue(params->distance, params->goalDistance, r, dt);
    params->heightOffset = GmCamApproachValue(params->heightOffset, params->goalHeightOffset, r, dt);
    if (params->solveMode != 0 && params->pitch < 0.0f) {
        // The eye sinks at most 60 units below the focus.
        float most = 60.0f / std::fmax(std::cos(params->pitch + PI / 2), 0.001f);
        if (params->distance > most)
            params->distance = most;
        // Applied last, so the minimum distance takes precedence over the depth limit.
        if (params->distance < params->minDistance)
            params->distance = params->minDistance;
    }

    // 4. The focus never under the water plane.
    Coord3f T{focus.x, focus.y, focus.z + params->heightOffset};
    if (T.z > WATER_PLANE)
        T.z = WATER_PLANE;

    // 5, 6. Both eyes, each lifted over the terrain behind it.
    float c = std::cos(params->yaw), s = std::sin(params->yaw);
    float d = params->distance;
    // The lifted pitches are local to this frame. The stored pitch stays untouched, so the camera
    // comes back down once the terrain allows it.
    float pitchA = params->pitch, pitchB = params->pitch;
    if (!(params->flags & (GM_CAM_FLAG_HIGH_EYE | GM_CAM_FLAG_NO_TERRAIN_PITCH))) {
        pitchA = GmCamTerrainPitch(params, Coord2f{c, s}, params->pitch, d, T);
        pitchB = GmCamTerrainPitch(params, Coord2f{-c, -s}, params->pitch, d, T);
    }
    Coord3f eyeA = EyeAt(T, d, pitchA, c, s);
    Coord3f eyeB = EyeAt(T, d, pitchB, -c, -s);

    // 7. Observers keep the eye well over the ground.
    if ((params->flags & GM_CAM_FLAG_HIGH_EYE) && !(params->flags & GM_CAM_FLAG_NO_TERRAIN_PITCH) &&
        s_ground.altitude) {
        for (Coord3f* e : {&eyeA, &eyeB}) {
            // Subtracting 100 means 100 units above the ground, as z grows downward.
            float top = s_ground.altitude(e->x, e->y) - 100.0f;
            if (std::isfinite(top) && e->z > top)
                e->z = top;
        }
    }

    // 8. No eye under the water plane; all three move together.
    float shift = 0.0f;
    // Keeps the largest lift needed: eyes at z -5 and -12 ask for -15 and -8, and -15 is used.
    // Moving the target by the same amount preserves the viewing angle.
    for (const Coord3f* e : {&eyeA, &eyeB}) {
        if (e->z > WATER_PLANE && WATER_PLANE - e->z < shift)
            shift = WATER_PLANE - e->z;
    }
    if (shift != 0.0f) {
        eyeA.z += shift;
        eyeB.z += shift;
        T.z += shift;
    }

    // 9. Nothing between the eye and the focus, the eye not in the ground.
    if (!(params->flags & GM_CAM_FLAG_NO_SIGHT) && d > 55.0f) {
        // The share of the way from the focus to the eye that stays open; 0.4 pulls the eye in to
        // 40 percent of its distance. Only the main eye is treated, and a fraction outside 0 to 1
        // is ignored.
        float fraction = 1.0f;
        if (s_ground.lineOfSight && s_ground.lineOfSight(T, eyeA, d, &fraction) && fraction >= 0.0f &&
            fraction <= 1.0f) {
            eyeA = Coord3f{T.x + (eyeA.x - T.x) * fraction, T.y + (eyeA.y - T.y) * fraction,
                           T.z + (eyeA.z - T.z) * fraction};
        }
        if (s_ground.clearTerrain) {
            // Runs after the pull-in because that moves the eye to a new spot, which needs its own
            // ground clearance.
            Coord3f cleared = s_ground.clearTerrain(eyeA, 50.0f);
            if (Finite(cleared))
                eyeA = cleared;
        }
    }

    // 10, 11. Smoothing.
    GmCamSmoothPoint(&params->eye, dt, GM_CAM_UNSET, 10.0f, eyeA, true);
    GmCamSmoothPoint(&params->backEye, dt, GM_CAM_UNSET, 10.0f, eyeB, true);
    GmCamSmoothPoint(&params->target, dt, GM_CAM_UNSET, 10.0f, T, true);
    GmCamSmoothFov(&params->fov, &params->goalFov, dt, fov);

    // 12.
    for (float* t : {&params->turnStartTimer, &params->cameraInputTimer, &params->selectTimer,
                     &params->clickSelectTimer, &params->resetTimer, &params->zoomTimer})
        *t += dt;
    return true;
}
