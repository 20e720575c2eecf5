/*
 * Turns collision planes and path point records into triangles for the debug display. The hull
 * half first collects unit planes without repeats, then gives each one a large square, cuts it by
 * the remaining planes and writes what is left as a triangle fan. The path half walks the records
 * once and sends walls, strips and squares through one quad helper. Both append to the caller's
 * vectors and number new vertices from those already there, so results can be gathered over
 * several calls.
 */
#include "engine/model/mdldebughull.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/byteio.h"

namespace {

constexpr double SIDE_EPSILON = 1e-8;
// Planes closer than this (unit normals, distance relative to its size)
// are one plane: float data written at other lengths differs by about 1e-7.
constexpr double SAME_NORMAL = 1e-5;
constexpr double SAME_DISTANCE = 1e-5;
constexpr double STEEP = 0.95;
// Indices are 16 bits wide: with at most 65535 vertices the highest index is 65534, so the casts
// to uint16_t do not wrap.
constexpr size_t MAX_VERTICES = 65535;

struct Vec {
    double x, y, z;
};

Vec Add(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec Scale(Vec a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(Vec a, Vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec Unit(Vec a) {
    double l = std::sqrt(Dot(a, a));
    return l > 0 ? Scale(a, 1.0 / l) : a;
}

struct Plane {
    Vec n;
    double d;
};

// Keeps the part of the polygon where n.v + d <= 0 (the hull's inside).
std::vector<Vec> Clip(const std::vector<Vec>& poly, const Plane& p) {
    std::vector<double> side(poly.size());
    bool front = false, back = false;
    for (size_t i = 0; i < poly.size(); ++i) {
        // The plane negated: its front is the hull's inside.
        side[i] = -(Dot(p.n, poly[i]) + p.d);
        front = front || side[i] > SIDE_EPSILON;
        back = back || side[i] < -SIDE_EPSILON;
    }
    // Corners within the tolerance count for neither side, so a polygon that only touches the
    // plane, or lies in it, comes back whole.
    if (!back)
        return poly;
    if (!front)
        return {};
    std::vector<Vec> out;
    for (size_t i = 0; i < poly.size(); ++i) {
        const size_t j = (i + 1) % poly.size();
        // A corner on the plane is kept here and takes no part in a crossing, so a cut through it
        // does not yield it twice.
        if (side[i] >= -SIDE_EPSILON)
            out.push_back(poly[i]);
        const bool crossing = (side[i] > SIDE_EPSILON && side[j] < -SIDE_EPSILON) ||
                              (side[i] < -SIDE_EPSILON && side[j] > SIDE_EPSILON);
        // The cut lies side[i] / (side[i] - side[j]) of the way to the next corner: sides 3 and -1
        // put it at 3/4.
        if (crossing)
            out.push_back(Add(poly[i], Scale(Add(poly[j], Scale(poly[i], -1)), side[i] / (side[i] - side[j]))));
    }
    return out;
}

}  // namespace

void ModelDebugHullFaces(const float* planes, uint32_t count, ModelHullFaces* out) {
    std::vector<Plane> ps;
    for (uint32_t i = 0; i < count; ++i) {
        const float* f = planes + 4 * (size_t)i;
        Vec n = {f[0], f[1], f[2]};
        double length = std::sqrt(Dot(n, n));
        if (!(length > 0) || !std::isfinite(length) || !std::isfinite(f[3]))
            continue;
        // Scaling the distance along with the normal leaves the plane where it was: (0, 0, 2, -10)
        // becomes (0, 0, 1, -5), still z = 5.
        const Plane plane = {Scale(n, 1.0 / length), f[3] / length};
        // The same plane twice (at another length, say) is one face, not
        // two drawn over each other.
        bool repeated = false;
        for (const Plane& q : ps) {
            const Vec dn = Add(q.n, Scale(plane.n, -1));
            repeated = repeated || (Dot(dn, dn) < SAME_NORMAL * SAME_NORMAL &&
                                    std::fabs(q.d - plane.d) < SAME_DISTANCE * std::max(1.0, std::fabs(plane.d)));
        }
        if (!repeated)
            ps.push_back(plane);
    }
    for (size_t i = 0; i < ps.size(); ++i) {
        const Plane& p = ps[i];
        // The helper axis must not run along the normal, or the cross product is near zero and
        // gives no direction in the plane. For n = (0, 0, 1) the x axis is taken, so t1 = (0, -1,
        // 0) and t2 = (1, 0, 0).
        const Vec axis = std::fabs(p.n.z) > STEEP ? Vec{1, 0, 0} : Vec{0, 0, -1};
        const Vec t1 = Unit(Cross(axis, p.n));
        const Vec t2 = Unit(Cross(p.n, t1));
        const Vec centre = Scale(p.n, -p.d);
        const double e = MODEL_HULL_EXTENT;
        // In right-handed axes the corners run counterclockwise seen from the normal's tip, and
        // clipping keeps that order, so the fans wind alike. Where the hull is open, the square's
        // own edge remains.
        std::vector<Vec> poly = {Add(centre, Add(Scale(t1, e), Scale(t2, e))),
                                 Add(centre, Add(Scale(t1, -e), Scale(t2, e))),
                                 Add(centre, Add(Scale(t1, -e), Scale(t2, -e))),
                                 Add(centre, Add(Scale(t1, e), Scale(t2, -e)))};
        for (size_t j = 0; j < ps.size() && !poly.empty(); ++j)
            if (j != i)
                poly = Clip(poly, ps[j]);
        if (poly.size() < 3)
            continue;
        const size_t base = out->positions.size() / 3;
        if (base + poly.size() > MAX_VERTICES)
            break;
        for (const Vec& v : poly) {
            out->positions.insert(out->positions.end(), {(float)v.x, (float)v.y, (float)v.z});
            out->normals.insert(out->normals.end(), {(float)p.n.x, (float)p.n.y, (float)p.n.z});
        }
        for (size_t m = 2; m < poly.size(); ++m)
            out->indices.insert(out->indices.end(),
                                {(uint16_t)base, (uint16_t)(base + m - 1), (uint16_t)(base + m)});
    }
}

namespace {

// Drops the quad without a report when its vertices would pass the limit.
void AddQuad(ModelDebugTriangles* t, const float (*v)[3], const uint16_t (&tris)[6]) {
    if (t->positions.size() / 3 + 4 > MAX_VERTICES)
        return;
    const uint16_t base = (uint16_t)(t->positions.size() / 3);
    for (int k = 0; k < 4; ++k)
        t->positions.insert(t->positions.end(), v[k], v[k] + 3);
    for (uint16_t x : tris)
        t->indices.push_back((uint16_t)(base + x));
}

}  // namespace

bool ModelDebugPathQuads(const uint8_t* records, size_t n, ModelDebugPaths* out) {
    auto flags = [&](size_t i) { return records[i * MODEL_SHAPE_BYTES + 1]; };
    auto kind = [&](size_t i) { return records[i * MODEL_SHAPE_BYTES + 2]; };
    auto point = [&](size_t i, float* p) {
        for (int c = 0; c < 3; ++c) {
            uint32_t v = ByteLoadU32(&records[i * MODEL_SHAPE_BYTES + 4 + 4 * c]);
            memcpy(&p[c], &v, 4);
        }
    };
    // WALL takes the corners around the outline; STRIP takes them in zigzag, both at one end and
    // then both at the other.
    static const uint16_t WALL[6] = {0, 1, 2, 0, 2, 3};
    static const uint16_t STRIP[6] = {0, 1, 2, 1, 2, 3};
    bool dangling = false;
    for (size_t i = 0; i < n;) {
        float a[3], b[3];
        point(i, a);
        if (flags(i) & MODEL_SHAPE_LONE) {
            const float v[4][3] = {{a[0] - 20, a[1] - 20, a[2]},
                                   {a[0] + 20, a[1] - 20, a[2]},
                                   {a[0] + 20, a[1] + 20, a[2]},
                                   {a[0] - 20, a[1] + 20, a[2]}};
            AddQuad(&out->flat[2], v, WALL);
            ++i;
            continue;
        }
        // The data is the file's: a start with nothing after it is skipped.
        if (i + 1 >= n || (flags(i) & MODEL_SHAPE_CHAIN_END)) {
            dangling = true;
            ++i;
            continue;
        }
        point(i + 1, b);
        // The start point's kind decides for the segment: kind 0 stands from 100 below to 100
        // above the points, others from 25 below up to the points.
        const bool main = kind(i) == 0;
        const float w = main ? 100.0f : 25.0f, u = main ? 100.0f : 0.0f;
        const float wall[4][3] = {
            {a[0], a[1], a[2] - w}, {a[0], a[1], a[2] + u}, {b[0], b[1], b[2] + u}, {b[0], b[1], b[2] - w}};
        AddQuad(&out->walls[main ? 0 : 1], wall, WALL);
        const float dx = b[0] - a[0], dy = b[1] - a[1];
        const float length = std::sqrt(dx * dx + dy * dy);
        const float half = main ? 10.0f : 5.0f;
        // The direction turned a quarter in x and y, at half the strip's width. From (0, 0) to
        // (30, 40) in kind 0, length is 50, px -8 and py 6. Without a length in x and y the strip
        // has no width, which avoids dividing by 0.
        const float px = length > 0 ? -dy / length * half : 0, py = length > 0 ? dx / length * half : 0;
        const float strip[4][3] = {{a[0] - px, a[1] - py, a[2]},
                                   {a[0] + px, a[1] + py, a[2]},
                                   {b[0] - px, b[1] - py, b[2]},
                                   {b[0] + px, b[1] + py, b[2]}};
        AddQuad(&out->flat[main ? 0 : 1], strip, STRIP);
        // A segment's end is also the next one's start, so the walk moves by one record. A chain
        // end starts nothing and is passed over: points 0, 1, 2 with 2 flagged give segments 0-1
        // and 1-2.
        ++i;
        if (i < n && (flags(i) & MODEL_SHAPE_CHAIN_END))
            ++i;
    }
    return dangling;
}
