// Picking against geosets: the vertices are moved into the ray's own space
// (z along the direction), region codes reject whole sets and triangles, and
// exact tests run for the ray, a cylinder around it or a cone from its origin.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/gr/grgeoint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grtransformint.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// Decides what the size argument means: unused for RAY, a radius for CYLINDER, radius per unit of
// depth for CONE. A cone of size 0.5 has radius 5 at depth 10.
enum Shape { RAY, CYLINDER, CONE };

// The position that leads every vertex of a stored geoset.
Coord3f LoadPoint(const CIGrGeosetData& data, uint32_t vertex) {
    Coord3f p;
    std::memcpy(&p, data.m_vertices.Ptr() + (size_t)vertex * data.m_vertexStride, sizeof(p));
    return p;
}

// Shared by every test; they run one at a time in the interactive context.
std::vector<Coord3f> s_points;
// Bits 0x01 to 0x08 mark the sides in x and y, 0x10 behind the origin, 0x20 beyond the far limit.
// Entry i belongs to s_points[i], and both hold until the next Place.
std::vector<uint8_t> s_codes;

// Places the vertices in ray space and answers the AND of their codes.
uint8_t Place(const CIGrGeosetData& data, const GrMatrix* transforms, const Coord3f* origin,
              const Coord3f* direction, Shape shape, float size, float farLimit) {
    GrMatrix view;
    // The reference must not be parallel to the direction, or it could not fix the frame's other
    // axes. For direction (0, 1, 0) the x axis is taken, for (0, 0, 1) the y axis.
    const Coord3f reference = std::fabs(direction->y) > std::fabs(direction->x) ? Coord3f{1, 0, 0} : Coord3f{0, 1, 0};
    GrMatrixFromFrame(&view, origin, direction, &reference);
    const uint32_t total = data.m_activeVertexCount;
    if (s_points.size() < total) {
        s_points.resize(total);
        s_codes.resize(total);
    }
    uint32_t done = 0;
    for (uint32_t g = 0; g < data.m_activeGroupCount && done < total; ++g) {
        GrMatrix m;
        // Joining both matrices once per group takes each vertex from its own space to ray space
        // in one step.
        GrMatrixMultiply(&m, &view, &transforms[g]);
        // A group's run is cut where the active vertices end: with 4 left, a group of 10 places 4.
        uint32_t count = g < data.m_groupVertexCount.Count() ? data.m_groupVertexCount[g] : total - done;
        if (count > total - done)
            count = total - done;
        for (uint32_t i = 0; i < count; ++i, ++done) {
            const Coord3f p = LoadPoint(data, done);
            s_points[done] = GrMatrixApplyPoint(&m, &p);
        }
    }
    // Vertices past the last group's run stay where the first placement put
    // them: none are indexed, creation checked that.
    uint8_t all = 0x3F;
    for (uint32_t i = 0; i < done; ++i) {
        const Coord3f& p = s_points[i];
        uint8_t code = 0;
        float bx = 0, by = 0;
        if (shape == CYLINDER)
            bx = by = size;
        else if (shape == CONE && p.z > 0)
            bx = by = size * p.z;
        // A line has no width, so a point is on one side or the other, with 0 counted as positive:
        // (-1, 2) gets 0x09. The cone has zero width at and behind its apex, which keeps each
        // outside region convex, so a triangle with all corners in one region cannot reach inside.
        if (shape == RAY || (shape == CONE && p.z <= 0)) {
            code |= p.x < 0 ? 0x01 : 0x02;
            code |= p.y < 0 ? 0x04 : 0x08;
        } else {
            code |= (p.x < -bx ? 0x01 : 0) | (p.x > bx ? 0x02 : 0);
            code |= (p.y < -by ? 0x04 : 0) | (p.y > by ? 0x08 : 0);
        }
        if (shape == CONE ? p.z <= 0 : p.z < 0)
            code |= 0x10;
        if (p.z > farLimit)
            code |= 0x20;
        s_codes[i] = code;
        all &= code;
    }
    // Nonzero means that all vertices share an outside region, and the callers stop there. An
    // empty set answers 0x3F so that it is rejected too.
    return done ? all : 0x3F;
}

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Equal or collinear corners give 0, and infinite or NaN corners fail one of the two tests, so
// callers may divide by the length afterwards.
bool HasPlane(const Coord3f& n) {
    float lengthSq = Dot(n, n);
    return lengthSq > 0 && std::isfinite(lengthSq);
}

void RayTriangle(const Coord3f& a, const Coord3f& b, const Coord3f& c, float* distance) {
    const Coord3f* corner[3] = {&a, &b, &c};
    for (int e = 0; e < 3; ++e) {
        const Coord3f& p = *corner[e];
        const Coord3f& q = *corner[(e + 1) % 3];
        // Tells on which side of the edge the axis at (0, 0) lies. Triangles that pass FacesAway
        // run clockwise with x right and y up, so a positive value puts the axis outside; 0, on an
        // edge, is still a hit.
        if ((q.x - p.x) * -p.y - (q.y - p.y) * -p.x > 0)
            return;
    }
    Coord3f n = Cross(Sub(c, b), Sub(a, b));
    if (!HasPlane(n))
        return;
    // An approximate root is enough here, as the length of n cancels in Dot(n, a) / n.z.
    float scale = MathFastRSqrt(Dot(n, n));
    n = {n.x * scale, n.y * scale, n.z * scale};
    const float minZ = std::fmin(a.z, std::fmin(b.z, c.z)), maxZ = std::fmax(a.z, std::fmax(b.z, c.z));
    float z;
    if (n.z != 0) {
        z = Dot(n, a) / n.z;
        if (std::isnan(z))
            return;
        // Rounding on a nearly edge-on plane can throw z far off, so it is held between the
        // corners' depths.
        z = z < minZ ? minZ : (z > maxZ ? maxZ : z);
    } else {
        // Seen edge-on, the plane has no single crossing, so the nearest corner's depth stands in.
        z = minZ;
    }
    // The axis meets the plane behind the origin: the ray does not.
    if (z < 0)
        return;
    if (z < *distance)
        *distance = z;
}

bool Inside(const Coord3f& p, Shape shape, float size) {
    // Squaring loses the sign, so the cone test needs p.z >= 0; TestTriangle cuts triangles at z =
    // 0 to ensure it.
    float limit = shape == CYLINDER ? size : size * p.z;
    return p.x * p.x + p.y * p.y <= limit * limit;
}

void ShapeTriangle(const Coord3f& a, const Coord3f& b, const Coord3f& c, Shape shape, float size, float* distance) {
    const float minZ = std::fmin(a.z, std::fmin(b.z, c.z));
    if (minZ >= *distance)
        return;
    // Both shapes are convex, so three inside corners put the whole triangle inside and its
    // nearest corner decides.
    if (Inside(a, shape, size) && Inside(b, shape, size) && Inside(c, shape, size)) {
        *distance = minZ;
        return;
    }
    Coord3f n = Cross(Sub(c, b), Sub(a, b));
    if (!HasPlane(n))
        return;
    const float length = std::sqrt(Dot(n, n));
    n = {n.x / length, n.y / length, n.z / length};
    const float d = -Dot(n, a);
    const Coord3f* corner[3] = {&a, &b, &c};
    if (n.z != 0) {
        float t, px = 0, py = 0;
        const float w = std::sqrt(n.x * n.x + n.y * n.y);
        if (w != 0 && shape == CYLINDER) {
            // The plane is nearest at the rim, on the side where it leans towards the origin.
            // Plane z = 5 - x with radius 1 gives px = 1 and t = 4.
            px = size * -n.x / w;
            py = size * -n.y / w;
            t = -(n.x * px + n.y * py + d) / n.z;
        } else if (w != 0) {
            const float t0 = -d / n.z, slope = w / n.z;
            // The radius bb solves bb = size * (t0 + slope * bb), the cone's rim at the plane's
            // own depth. Plane z = 5 - x with size 0.5 has slope -1, so bb = 2.5 / 1.5 = 1.667 and
            // t = 3.333.
            const float bb = t0 * size / (1 - slope * size);
            t = t0 + slope * bb;
            px = -bb * n.x / w;
            py = -bb * n.y / w;
        } else {
            // Here n is (0, 0, 1) or (0, 0, -1), so multiplying by n.z equals dividing by it. This
            // needs the unit length set above.
            t = -n.z * d;
        }
        // The plane comes no nearer than t inside the shape, so a t at or beyond the limit ends
        // the test.
        if (std::isnan(t) || t >= *distance)
            return;
        bool inside = true;
        for (int e = 0; e < 3 && inside; ++e) {
            const Coord3f& p0 = *corner[e];
            const Coord3f& p1 = *corner[(e + 1) % 3];
            inside = (p1.x - p0.x) * (py - p0.y) - (p1.y - p0.y) * (px - p0.x) <= 0;
        }
        if (inside) {
            // Never nearer than the triangle's nearest corner.
            *distance = t < minZ ? minZ : t;
            return;
        }
    }
    const float s2 = size * size;
    // Reached when the nearest plane point is outside the triangle or the plane is edge-on. Each
    // edge is p + k * dd with k from 0 to 1, and qa, qb and qc form the quadratic in k for meeting
    // the shape's surface.
    for (int e = 0; e < 3; ++e) {
        const Coord3f& p = *corner[e];
        const Coord3f dd = Sub(*corner[(e + 1) % 3], p);
        float qa, qb, qc;
        if (shape == CYLINDER) {
            qa = dd.x * dd.x + dd.y * dd.y;
            qb = 2 * (dd.x * p.x + dd.y * p.y);
            qc = p.x * p.x + p.y * p.y - s2;
        } else {
            qa = dd.x * dd.x + dd.y * dd.y - s2 * dd.z * dd.z;
            qb = 2 * (dd.x * p.x + dd.y * p.y - s2 * dd.z * p.z);
            qc = p.x * p.x + p.y * p.y - s2 * p.z * p.z;
        }
        const float disc = qb * qb - 4 * qa * qc;
        // Written as a negation so that NaN is skipped along with a line that misses the surface.
        if (!(disc >= 0))
            continue;
        const float h = std::sqrt(disc);
        float z;
        if (qa == 0 && shape == CYLINDER) {
            z = dd.z > 0 ? p.z : p.z + dd.z;
        } else {
            float k1, k2;
            if (qa == 0) {
                // The equation is linear here and this gives -qc / qb: qb = 4 and qc = -2 yield -4
                // / -8 = 0.5.
                k1 = k2 = 2 * qc / ((qb > 0 ? -h : h) - qb);
            } else {
                k1 = (-qb - h) / (2 * qa);
                k2 = (-qb + h) / (2 * qa);
                if (k1 > k2)
                    std::swap(k1, k2);
            }
            const bool f1 = k1 >= 0 && k1 <= 1, f2 = k2 >= 0 && k2 <= 1;
            if (!f1 && !f2)
                continue;
            if (f1 && f2)
                z = p.z + dd.z * (dd.z > 0 ? k1 : k2);
            else if (dd.z < 0)
                z = f1 ? p.z + dd.z : p.z + k2 * dd.z;
            else
                z = f1 ? p.z + k1 * dd.z : p.z;
        }
        if (std::isnan(z))
            continue;
        if (z < minZ)
            z = minZ;
        if (z < *distance)
            *distance = z;
    }
}

void TestTriangle(const Coord3f& a, const Coord3f& b, const Coord3f& c, Shape shape, float size, float* distance) {
    // A triangle of no area (or of non-finite corners) hides nothing.
    if (!HasPlane(Cross(Sub(c, b), Sub(a, b))))
        return;
    if (shape == RAY) {
        RayTriangle(a, b, c, distance);
        return;
    }
    if (a.z >= 0 && b.z >= 0 && c.z >= 0) {
        ShapeTriangle(a, b, c, shape, size, distance);
        return;
    }
    // Only the part in front of the origin counts: behind it the cylinder
    // would give distances below 0 and the cone its mirrored half. The cut
    // keeps the winding, so the pieces face as the triangle does.
    const Coord3f* corner[3] = {&a, &b, &c};
    Coord3f kept[4];
    int count = 0;
    for (int e = 0; e < 3; ++e) {
        const Coord3f& p = *corner[e];
        const Coord3f& q = *corner[(e + 1) % 3];
        if (p.z >= 0)
            kept[count++] = p;
        if ((p.z >= 0) != (q.z >= 0)) {
            // The signs differ, so the divisor is not 0. Depths 3 and -1 give k = 0.75. The new z
            // is written as exactly 0, so rounding cannot put it behind the origin.
            const float k = p.z / (p.z - q.z);
            kept[count++] = {p.x + k * (q.x - p.x), p.y + k * (q.y - p.y), 0};
        }
    }
    // Fan from the first corner: 4 corners make two triangles, fewer than 3 make none. The second
    // sees the distance the first one left.
    for (int i = 1; i + 1 < count; ++i)
        ShapeTriangle(kept[0], kept[i], kept[i + 1], shape, size, distance);
}

bool FacesAway(const Coord3f& a, const Coord3f& b, const Coord3f& c) {
    // Sign of the area in x and y. Corners (-1, -1), (0, 1), (1, -1) give -4 and are kept, the
    // reverse order gives 4. Edge-on triangles give 0 and stay in.
    return (a.y - b.y) * (c.x - b.x) - (c.y - b.y) * (a.x - b.x) > 0;
}

bool Intersect(const CIGrGeosetData& data, const GrMatrix* transforms, const Coord3f* origin,
               const Coord3f* direction, Shape shape, float size, float* distance) {
    const float entry = *distance;
    // Nothing is nearer than a limit that is not a number.
    if (std::isnan(entry))
        return false;
    if (Place(data, transforms, origin, direction, shape, size, entry))
        return false;
    const uint16_t* idx = data.m_indices.Ptr();
    for (uint32_t i = 0; i + 2 < data.m_indices.Count(); i += 3) {
        const uint32_t i0 = idx[i], i1 = idx[i + 1], i2 = idx[i + 2];
        if (s_codes[i0] & s_codes[i1] & s_codes[i2] & 0x3F)
            continue;
        const Coord3f &a = s_points[i0], &b = s_points[i1], &c = s_points[i2];
        if (FacesAway(a, b, c))
            continue;
        // The far limit shrinks as hits are found: codes of later triangles
        // are still those of the entry limit, the per-triangle tests see the
        // current one.
        TestTriangle(a, b, c, shape, size, distance);
    }
    // Strict, so a hit exactly at the entry limit does not count.
    return *distance < entry;
}

// The world stack's transforms from its current one, one per group.
std::vector<GrMatrix> WorldTransforms(uint32_t groups) {
    GrTransformStack* stack = IGrTransformGetStack(GR_TRANSFORM_WORLD);
    std::vector<GrMatrix> out(groups ? groups : 1);
    for (uint32_t g = 0; g < out.size(); ++g) {
        // Group g takes the matrix g places above the current one. Slots past the end of the stack
        // repeat its last matrix.
        uint32_t slot = stack->m_matrixIndex + g;
        out[g] = stack->matrix[slot < MATRIX_COUNT ? slot : MATRIX_COUNT - 1];
    }
    return out;
}

bool HandleIntersect(HGrGeoset geoset, const Coord3f* origin, const Coord3f* direction, Shape shape, float size,
                     float* distance) {
    CIGrGeoset* ptr = IGrGeosetFromHandle(geoset);
    if (!ptr)
        return false;
    const std::vector<GrMatrix> transforms = WorldTransforms(ptr->m_data->m_activeGroupCount);
    return Intersect(*ptr->m_data, transforms.data(), origin, direction, shape, size, distance);
}

}  // namespace

void GrGeosetSelectTriangles(HGrGeoset geoset, const Coord3f* origin, const Coord3f* direction, float radius,
                             TArray<Coord3f>* out) {
    CIGrGeoset* ptr = IGrGeosetFromHandle(geoset);
    if (!ptr)
        return;
    const CIGrGeosetData& data = *ptr->m_data;
    const Shape shape = radius > 0 ? CYLINDER : RAY;
    const std::vector<GrMatrix> transforms = WorldTransforms(data.m_activeGroupCount);
    if (Place(data, transforms.data(), origin, direction, shape, radius, INF))
        return;
    const uint16_t* idx = data.m_indices.Ptr();
    for (uint32_t i = 0; i + 2 < data.m_indices.Count(); i += 3) {
        const uint32_t i0 = idx[i], i1 = idx[i + 1], i2 = idx[i + 2];
        if (s_codes[i0] & s_codes[i1] & s_codes[i2] & 0x3F)
            continue;
        const Coord3f &a = s_points[i0], &b = s_points[i1], &c = s_points[i2];
        if (FacesAway(a, b, c))
            continue;
        // Starts over for each triangle, so that each one touched is reported and not just those
        // nearer than the last.
        float distance = INF;
        TestTriangle(a, b, c, shape, radius, &distance);
        if (distance == INF)
            continue;
        // Read from the stored vertices, since s_points holds ray space positions.
        for (uint32_t corner : {i0, i1, i2})
            out->Add(LoadPoint(data, corner));
    }
}

bool GrGeosetIntersect(HGrGeoset geoset, const Coord3f* origin, const Coord3f* direction, float slope,
                       float* distance) {
    return HandleIntersect(geoset, origin, direction, slope > 0 ? CONE : RAY, slope, distance);
}

bool GrGeosetIntersectCylinder(HGrGeoset geoset, const Coord3f* origin, const Coord3f* direction, float radius,
                               float* distance) {
    return HandleIntersect(geoset, origin, direction, radius > 0 ? CYLINDER : RAY, radius, distance);
}

// groupTransforms has to hold a matrix for each active group, as Place reads it by group number
// without knowing its length.
bool IGrGeosetIntersect(const CIGrGeoset* geoset, const GrMatrix* groupTransforms, const Coord3f* origin,
                        const Coord3f* direction, float slope, float* distance) {
    return Intersect(*geoset->m_data, groupTransforms, origin, direction, slope > 0 ? CONE : RAY, slope,
                     distance);
}

bool IGrGeosetIntersectCylinder(const CIGrGeoset* geoset, const GrMatrix* groupTransforms, const Coord3f* origin,
                                const Coord3f* direction, float radius, float* distance) {
    return Intersect(*geoset->m_data, groupTransforms, origin, direction, radius > 0 ? CYLINDER : RAY,
                     radius, distance);
}
