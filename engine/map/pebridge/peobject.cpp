// The bridge's queries: game floats in, the library's integers through, game
// floats out (z down).
#include <cmath>

#include "engine/map/pebridge/pebridge.h"
#include "engine/map/pebridge/pebridgeint.h"

namespace {

// Positions are always looked up from above the highest ground.
constexpr int32_t LOOKUP_Z = 50000;
// Beyond this the rounding no longer holds an integer; no map reaches it.
constexpr double NEAREST_LIMIT = 0x1FFFFF;

bool Nearest(double v, int32_t* out) {
    // The range is tested in negated form so that NaN, for which both comparisons are false, is
    // refused as well; *out is then left unwritten.
    if (!(v >= -NEAREST_LIMIT && v <= NEAREST_LIMIT))
        return false;
    *out = MathRound((float)v);
    return true;
}

// False means just that a coordinate could not be rounded. A point without ground still gives true
// with cell -1, which has to be tested separately.
bool PositionAt(PathEngineBridge* bridge, double x, double y, PePosition* pos) {
    int32_t ix, iy;
    if (!Nearest(x, &ix) || !Nearest(y, &iy))
        return false;
    *pos = bridge->mesh->PositionAt(PePoint3{ix, iy, LOOKUP_Z});
    return true;
}

PathPoint Point(double x, double y) {
    return PathPoint{(float)x, (float)y, 0, nullptr};
}

// One unit off a line, towards its negative side, along the axis the line
// crosses more steeply.
void StepOff(double lx, double ly, double* x, double* y) {
    // Either step lowers ly * x - lx * y, the quantity the callers compare to find which side of
    // the line a point is on.
    if (std::fabs(ly) > std::fabs(lx))
        *x += ly > 0 ? -1 : 1;
    else
        *y += lx >= 0 ? 1 : -1;
}

}  // namespace

uint32_t PeBridgeHasMesh(const PathEngineBridge* bridge) {
    return bridge && bridge->mesh ? 1 : 0;
}

uint32_t PeQueryAltitude(PathEngineBridge* bridge, const Coord2f& point, float* altitude) {
    *altitude = 0;
    PePosition pos;
    // The mesh test stands first because PositionAt goes through bridge->mesh unchecked.
    if (!PeBridgeHasMesh(bridge) || !PositionAt(bridge, point.x, point.y, &pos) || pos.cell == -1)
        return 0;
    *altitude = -bridge->mesh->HeightAt(pos);
    return 1;
}

void PeFindPath(PathEngineBridge* bridge, const Coord2f& start, const Coord2f& goal, uint32_t smooth, float,
                uint32_t maxCount, uint32_t* count, PathPoint* points) {
    *count = 0;
    PePosition from, to;
    if (!PeBridgeHasMesh(bridge) || !PositionAt(bridge, start.x, start.y, &from) ||
        !PositionAt(bridge, goal.x, goal.y, &to) || from.cell == -1 || to.cell == -1)
        return;
    PePath* path = bridge->mesh->FindPath(bridge->shape, nullptr, from, to);
    if (!path)
        return;
    if (smooth) {
        // Smoothing gives a second path object, so the found one is destroyed when it is replaced;
        // on null the found path stays in use.
        if (PePath* smoothed = bridge->mesh->SmoothPath(bridge->shape, path, nullptr, nullptr, nullptr, 20, 0.3f, 0.4f)) {
            path->Destroy(1);
            path = smoothed;
        }
    }
    uint32_t n = path->Size();
    if (n > maxCount)
        n = maxCount;
    const PePosition* positions = n ? path->Positions() : nullptr;
    if (!positions)
        n = 0;
    // The positions are copied out before Destroy ends the path that lent them.
    for (uint32_t i = 0; i < n; ++i)
        points[i] = Point(positions[i].x, positions[i].y);
    *count = n;
    path->Destroy(1);
}

void PeWalk(PathEngineBridge* bridge, const Coord2f& start, const Coord2f& vector, uint32_t stop, uint32_t maxCount,
            uint32_t* count, PathPoint* points) {
    *count = 0;
    PePosition pos;
    if (!PeBridgeHasMesh(bridge) || !PositionAt(bridge, start.x, start.y, &pos) || pos.cell == -1)
        return;
    uint32_t n = 0;
    auto append = [&](double x, double y) {
        if (n < maxCount)
            points[n++] = Point(x, y);
    };
    double dx = vector.x, dy = vector.y;
    // The first pass heads for the target and the second slides along the line that blocked it. A
    // contact in the second pass still adds its point, but the slide computed after it is dropped.
    for (int pass = 0; pass < 2; ++pass) {
        int32_t tx, ty;
        if (!Nearest((float)pos.x + (float)dx, &tx) || !Nearest((float)pos.y + (float)dy, &ty))
            break;
        int32_t cell = -1;
        PeCollisionInfo* info = bridge->mesh->FirstContact(bridge->shape, nullptr, pos, tx, ty, &cell);
        if (!info) {
            append(tx, ty);
            break;
        }
        PeCollisionLine line{};
        info->GetLine(&line);
        info->Destroy(1);
        const double x0 = line.x0, y0 = line.y0;
        const double lx = (double)line.x1 - x0, ly = (double)line.y1 - y0;
        const double mx = (double)tx - pos.x, my = (double)ty - pos.y;
        const double h = lx * my - ly * mx;
        double cx = pos.x, cy = pos.y;
        if (h != 0) {
            // s is where the move's line cuts the blocking line. For a move from 0,0 by 10,6
            // against 0,10 to 10,0, h is 160 and s is 0.625; 6.25,3.75 truncates to 6,3, which
            // lies on the wrong side, and the step off gives 6,4.
            const double s = (mx * (y0 - pos.y) - my * (x0 - pos.x)) / h;
            cx = std::trunc(x0 + lx * s);
            cy = std::trunc(y0 + ly * s);
            if (ly * (cx - x0) > lx * (cy - y0))
                StepOff(lx, ly, &cx, &cy);
        }
        append(cx, cy);
        // A blocking point gives nothing to slide along.
        if (stop || (lx == 0 && ly == 0))
            break;
        if (!PositionAt(bridge, cx, cy, &pos))
            break;
        // This projects the requested vector onto the blocking line, not what is left of it after
        // the contact. For 10,6 along 10,-10, k is 40 / 200 = 0.2 and the slide is 2,-2.
        const double k = (lx * vector.x + ly * vector.y) / (lx * lx + ly * ly);
        dx = lx * k;
        dy = ly * k;
        int32_t ex, ey;
        if (!Nearest((float)dx, &ex) || !Nearest((float)dy, &ey))
            break;
        if (ly * ((double)pos.x + ex - x0) > lx * ((double)pos.y + ey - y0))
            StepOff(lx, ly, &dx, &dy);
    }
    *count = n;
}
