/*
 * Builds and queries bounds (a box and a sphere about one centre) and composes, inverts and
 * classifies 3 x 4 matrices. Matrices act on column vectors: the fourth column is the translation
 * and a last row of 0 0 0 1 is implied. The bound builders find a box and a radius, then pass
 * through CheckBound, which replaces unusable results by the empty bound that the queries can
 * take. Matrix flags travel with the values and pick shortcuts later, as in GrMatrixGetMaxScale
 * and GrMatrixInverseVector, so code that writes the values must keep the flags true. The device
 * forms at the end transpose into row-vector layout.
 */
#include "engine/gr/grmatrix.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/rtlassert.h"

namespace {

// Absolute slack, in units of length, that CheckBound adds to the sphere radius before comparing
// it with the box.
constexpr float TOLERANCE = 1.0f;

float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Uses the exact root, not the fast one. A zero vector divides 0 by 0 and gives NaN components.
Coord3f NormalizeExact(const Coord3f& v) {
    float length = std::sqrt(Dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

// Leaves out the translation column. For a rotation with uniform scale s each row gives s squared.
float RowLengthSq(const GrMatrix& m, int r) {
    return m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
}

bool FinitePoint(const Coord3f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Walks seven consecutive floats from center.x, so it depends on GrBound keeping centre, box
// extent and sphere radius together without gaps.
bool Finite(const GrBound& b) {
    const float* v = &b.center.x;
    for (int i = 0; i < 7; ++i) {
        if (!std::isfinite(v[i]))
            return false;
    }
    return true;
}

// Bounds from corrupt or overflowing coordinates become the empty bound
// rather than a bound nothing can be tested against.
void CheckBound(GrBound* bound) {
    // The bound is kept when radius + 1 reaches at least one extent, that is the smallest one.
    // With extents of 5, 5 and 5 a radius of 4.5 passes (5.5 >= 5) and 3.9 is cleared (4.9 < 5).
    if (!Finite(*bound) || !((bound->m_sphereRadius + TOLERANCE >= bound->m_boxExtent.x) ||
                             (bound->m_sphereRadius + TOLERANCE >= bound->m_boxExtent.y) ||
                             (bound->m_sphereRadius + TOLERANCE >= bound->m_boxExtent.z)))
        GrBoundClear(bound);
}

// The fast square root of a squared length that overflowed would still be
// finite; such a bound is refused instead. A point stays a point: the fast
// root of 0 is a tiny positive number, which would make the bound non-empty.
float Radius(float lengthSq) {
    // The NaN makes Finite fail in CheckBound, which clears the bound. An extent of 1e20, for
    // example, squares to 1e40, beyond the range of a float.
    if (!std::isfinite(lengthSq))
        return std::numeric_limits<float>::quiet_NaN();
    return lengthSq > 0 ? MathFastSqrt(lengthSq) : 0.0f;
}

// Leaves the sphere radius unset; the caller must fill it in before CheckBound reads it.
void FromMinMax(GrBound* bound, const Coord3f& lo, const Coord3f& hi) {
    bound->center = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    bound->m_boxExtent = Sub(hi, bound->center);
}

// Four floats side by side: a row of a matrix.
typedef float Row4 __attribute__((vector_size(16)));

// Copies by memcpy because a matrix row need not have the 16-byte alignment of the vector type.
Row4 LoadRow(const float* p) {
    Row4 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

void Product(GrMatrix* out, const GrMatrix& a, const GrMatrix& b, uint32_t flags) {
    // Each row of the product is a sum of rows of b, plus a's translation;
    // all is read before anything is written, so the output may be an input.
    const Row4 b0 = LoadRow(b.m[0]), b1 = LoadRow(b.m[1]), b2 = LoadRow(b.m[2]);
    Row4 r[3];
    for (int i = 0; i < 3; ++i) {
        // The implied last row of b is 0 0 0 1, so a's translation reaches only the fourth column
        // of the product.
        const Row4 t = {0, 0, 0, a.m[i][3]};
        r[i] = a.m[i][0] * b0 + a.m[i][1] * b1 + a.m[i][2] * b2 + t;
    }
    memcpy(out->m, r, sizeof(out->m));
    out->flags = flags;
}

GrMatrix FromRowArrays(const float r0[4], const float r1[4], const float r2[4], uint32_t flags) {
    GrMatrix b;
    memcpy(b.m[0], r0, sizeof(b.m[0]));
    memcpy(b.m[1], r1, sizeof(b.m[1]));
    memcpy(b.m[2], r2, sizeof(b.m[2]));
    b.flags = flags;
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bounds

void GrBoundClear(GrBound* bound) {
    *bound = GrBound{};
}

// The sphere goes through the box corners. Corners (0, 0, 0) and (2, 4, 4) give centre (1, 2, 2),
// extent (1, 2, 2) and a radius of about 3, the root of 1 + 4 + 4.
void GrBoundFromBox(GrBound* bound, const Coord3f* minCorner, const Coord3f* maxCorner) {
    bound->center = {(minCorner->x + maxCorner->x) * 0.5f, (minCorner->y + maxCorner->y) * 0.5f,
                     (minCorner->z + maxCorner->z) * 0.5f};
    bound->m_boxExtent = {(maxCorner->x - minCorner->x) * 0.5f, (maxCorner->y - minCorner->y) * 0.5f,
                          (maxCorner->z - minCorner->z) * 0.5f};
    bound->m_sphereRadius = Radius(Dot(bound->m_boxExtent, bound->m_boxExtent));
    CheckBound(bound);
}

void GrBoundFromPoints(GrBound* bound, uint32_t count, const void* points, uint32_t stride) {
    if (!count) {
        GrBoundClear(bound);
        return;
    }
    // The stride is in bytes. The copy allows unaligned points, and widening the index first keeps
    // the offset from wrapping at 32 bits where size_t is 64 bits wide.
    auto at = [&](uint32_t i) {
        Coord3f p;
        memcpy(&p, (const uint8_t*)points + (size_t)i * stride, sizeof(p));
        return p;
    };
    Coord3f lo = at(0), hi = lo;
    // Starts at 0 although lo and hi already hold that point, so that it too is checked. The check
    // is needed because fmin and fmax skip a NaN and would hide a corrupt point.
    for (uint32_t i = 0; i < count; ++i) {
        Coord3f p = at(i);
        if (!FinitePoint(p)) {
            GrBoundClear(bound);
            return;
        }
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    FromMinMax(bound, lo, hi);
    // The radius is the distance of the farthest point from the box centre, which can be less than
    // the half diagonal. The points (1, 0, 0), (-1, 0, 0), (0, 1, 0) and (0, -1, 0) give about 1,
    // not 1.41.
    float maxSq = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Coord3f d = Sub(at(i), bound->center);
        maxSq = std::fmax(maxSq, Dot(d, d));
    }
    bound->m_sphereRadius = Radius(maxSq);
    CheckBound(bound);
}

// Each entry is a centre and a radius. At least one is required, since entry 0 seeds the box.
void GrBoundFromSpheres(GrBound* bound, uint32_t count, const float (*spheres)[4]) {
    ASSERT(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!FinitePoint({spheres[i][0], spheres[i][1], spheres[i][2]}) || !std::isfinite(spheres[i][3])) {
            GrBoundClear(bound);
            return;
        }
    }
    Coord3f lo = {spheres[0][0] - spheres[0][3], spheres[0][1] - spheres[0][3], spheres[0][2] - spheres[0][3]};
    Coord3f hi = {spheres[0][0] + spheres[0][3], spheres[0][1] + spheres[0][3], spheres[0][2] + spheres[0][3]};
    for (uint32_t i = 1; i < count; ++i) {
        const float* s = spheres[i];
        lo = {std::fmin(lo.x, s[0] - s[3]), std::fmin(lo.y, s[1] - s[3]), std::fmin(lo.z, s[2] - s[3])};
        hi = {std::fmax(hi.x, s[0] + s[3]), std::fmax(hi.y, s[1] + s[3]), std::fmax(hi.z, s[2] + s[3])};
    }
    FromMinMax(bound, lo, hi);
    // Takes the half diagonal of the joint box, which covers the spheres but is loose: a single
    // sphere of radius 1 gets a radius of about 1.73.
    bound->m_sphereRadius = Radius(Dot(bound->m_boxExtent, bound->m_boxExtent));
    CheckBound(bound);
}

float GrBoundPlaneDistance(const GrBound* bound, const float plane[4]) {
    return plane[0] * bound->center.x + plane[1] * bound->center.y + plane[2] * bound->center.z + plane[3];
}

bool GrBoundIntersectsBox(const GrBound* bound, const Coord3f* minCorner, const Coord3f* maxCorner) {
    const float* c = &bound->center.x;
    const float* e = &bound->m_boxExtent.x;
    const float* lo = &minCorner->x;
    const float* hi = &maxCorner->x;
    // Boxes that only touch do not overlap; a flat bound (a square lying in a
    // plane) overlaps the boxes it lies in, or no omni light would reach it.
    for (int axis = 0; axis < 3; ++axis) {
        // An extent small enough to vanish in rounding also makes a equal b, and is then treated
        // as flat. The interval 0 to 1 misses a box from 1 to 2, while a flat bound at 1 hits it.
        float a = c[axis] - e[axis], b = c[axis] + e[axis];
        bool overlaps = a == b ? lo[axis] <= a && a <= hi[axis] : std::fmax(a, lo[axis]) < std::fmin(b, hi[axis]);
        if (!overlaps)
            return false;
    }
    return true;
}

namespace {

// The centre relative to the ray, less its part along the ray ahead of the
// origin; t is that part (0 behind the origin).
Coord3f PerpendicularPart(const GrBound* bound, const Coord3f* origin, const Coord3f* dir, float* t) {
    // The direction must have unit length; otherwise t is not a distance and the remainder is not
    // perpendicular to the ray.
    Coord3f v = Sub(bound->center, *origin);
    *t = Dot(v, *dir);
    if (*t > 0)
        v = {v.x - *t * dir->x, v.y - *t * dir->y, v.z - *t * dir->z};
    else
        *t = 0;
    return v;
}

}  // namespace

bool GrBoundTouchesCone(const GrBound* bound, const Coord3f* origin, const Coord3f* dir, float spread) {
    float t;
    Coord3f v = PerpendicularPart(bound, origin, dir, &t);
    // Compares the distance from the axis with the cone's radius at t plus the sphere's. A centre
    // 10 ahead and 3 aside, with spread 0.1 and radius 2.5, touches: 3 <= 1 + 2.5. Behind the
    // origin t is 0, so the sphere must reach the origin itself.
    return MathFastSqrt(Dot(v, v)) <= t * spread + bound->m_sphereRadius;
}

float GrBoundRayDistance(const GrBound* bound, const Coord3f* origin, const Coord3f* dir) {
    float t;
    Coord3f v = PerpendicularPart(bound, origin, dir, &t);
    float dSq = Dot(v, v);
    float rSq = bound->m_sphereRadius * bound->m_sphereRadius;
    if (rSq < dSq)
        return std::numeric_limits<float>::infinity();
    // Steps back from the closest approach by half the chord. A centre 10 ahead and 3 aside with
    // radius 5 gives about 10 - 4 = 6. A negative result means the origin is inside the sphere,
    // and becomes 0.
    return std::fmax(0.0f, t - MathFastSqrt(rSq - dSq));
}

// Rejects by sphere, then by box, then by occluders, going from cheap to costly tests. Plane
// normals point outwards, so a positive distance is outside. When the result is false, depth is
// left unwritten.
bool GrBoundFrustumTest(const GrBound* bound, const float (*planes)[4], float frustumDepth, uint32_t occluderCount,
                        const float (*occluderPlanes)[4], float* depth) {
    const float radius = bound->m_sphereRadius;
    const float* extent = &bound->m_boxExtent.x;
    float minBoxDist = std::fmin(extent[0], std::fmin(extent[1], extent[2]));
    ASSERTMSG(minBoxDist <= radius, "minBoxDist <= m_sphereRadius");

    bool boxTest[5] = {};
    // Plane 4 is the far plane: the distance is 0 there and -frustumDepth at the eye. This one
    // distance therefore bounds both ends and also yields the depth value.
    float d4 = GrBoundPlaneDistance(bound, planes[4]);
    if (d4 > radius || d4 < -frustumDepth - radius)
        return false;
    // Along a unit normal a box reaches at least as far as its smallest extent. Within that
    // distance the box is sure to cross the plane, so the corner test could not reject it and is
    // skipped.
    if (d4 > minBoxDist)
        boxTest[4] = true;
    // Planes 0 and 2, and 1 and 3, face each other: a sphere deep inside one
    // can only cross the other.
    for (int side = 0; side < 2; ++side) {
        int plane = side;
        float d = GrBoundPlaneDistance(bound, planes[plane]);
        if (d > radius)
            return false;
        if (d < -radius) {
            plane = side + 2;
            d = GrBoundPlaneDistance(bound, planes[plane]);
            if (d > radius)
                return false;
        }
        if (d > minBoxDist)
            boxTest[plane] = true;
    }
    for (int plane = 0; plane < 5; ++plane) {
        if (!boxTest[plane])
            continue;
        const float* p = planes[plane];
        // Picks the box corner farthest against the normal. If even that corner lies outside, the
        // whole box does.
        Coord3f corner = {bound->center.x + (p[0] > 0 ? -extent[0] : extent[0]),
                          bound->center.y + (p[1] > 0 ? -extent[1] : extent[1]),
                          bound->center.z + (p[2] > 0 ? -extent[2] : extent[2])};
        if (p[0] * corner.x + p[1] * corner.y + p[2] * corner.z + p[3] > 0)
            return false;
    }
    // Each occluder takes five planes, and a trailing group of fewer is ignored. The bound is
    // hidden only when its whole sphere lies on the negative side of all five.
    for (uint32_t first = 0; first + 5 <= occluderCount; first += 5) {
        bool hidden = true;
        for (uint32_t i = 0; i < 5 && hidden; ++i)
            hidden = GrBoundPlaneDistance(bound, occluderPlanes[first + i]) <= -radius;
        if (hidden)
            return false;
    }
    // Depth of the sphere's nearest point, scaled so that the eye maps to 1/1024 and the far plane
    // to 1. With frustumDepth 100, d4 -50 and radius 10 it is 40 * 0.99902 / 100 + 0.00098, about
    // 0.4006. A NaN, as from 0 / 0, becomes 1/1024.
    float value = (frustumDepth + d4 - radius) * (1023.0f / 1024.0f) / frustumDepth + 1.0f / 1024.0f;
    *depth = std::isnan(value) ? 1.0f / 1024.0f : value;
    return true;
}

// ---------------------------------------------------------------------------
// Matrices

void GrMatrixIdentity(GrMatrix* m) {
    *m = GrMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
}

// The result applies b first, then a. The flags are joined, not measured, so a rotation times its
// inverse still counts as rotated.
void GrMatrixMultiply(GrMatrix* out, const GrMatrix* a, const GrMatrix* b) {
    Product(out, *a, *b, a->flags | b->flags);
}

// The caller's flags must describe the rows, since nothing here derives them.
void GrMatrixMultiplyRowsFirst(GrMatrix* out, const float r0[4], const float r1[4], const float r2[4], uint32_t flags,
                               const GrMatrix* m) {
    Product(out, FromRowArrays(r0, r1, r2, flags), *m, flags | m->flags);
}

void GrMatrixMultiplyRowsSecond(GrMatrix* out, const GrMatrix* m, const float r0[4], const float r1[4],
                                const float r2[4], uint32_t flags) {
    Product(out, *m, FromRowArrays(r0, r1, r2, flags), m->flags | flags);
}

// Moves the result of m, so t is not scaled or rotated. With a scale of 2, t = (1, 0, 0) shifts by
// 1 here and by 2 in GrMatrixTranslateBefore. Working on a copy lets out be m.
void GrMatrixTranslateAfter(GrMatrix* out, const Coord3f* t, const GrMatrix* m) {
    GrMatrix r = *m;
    r.m[0][3] += t->x;
    r.m[1][3] += t->y;
    r.m[2][3] += t->z;
    *out = r;
}

void GrMatrixTranslateBefore(GrMatrix* out, const GrMatrix* m, const Coord3f* t) {
    GrMatrix r = *m;
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = m->m[i][0] * t->x + m->m[i][1] * t->y + m->m[i][2] * t->z + m->m[i][3];
    *out = r;
}

void GrMatrixInverse(GrMatrix* m) {
    const float(*a)[4] = m->m;
    // Cofactors of the first row, used both for the determinant and as the first column of the
    // inverse.
    float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    GrMatrix r;
    r.flags = m->flags;
    // Written as a negation so that a NaN determinant also ends here. Small scales do too: a
    // uniform scale of 0.002 has a determinant of 8e-9 and gives zeros.
    if (!(det > 1e-8f)) {
        memset(r.m, 0, sizeof(r.m));
        *m = r;
        return;
    }
    float inv = 1.0f / det;
    r.m[0][0] = c00 * inv;
    r.m[1][0] = c01 * inv;
    r.m[2][0] = c02 * inv;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    // The inverse translation is the old one taken through the inverted 3 x 3 part and negated, so
    // that part must be complete first.
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = -(r.m[i][0] * a[0][3] + r.m[i][1] * a[1][3] + r.m[i][2] * a[2][3]);
    *m = r;
}

void GrMatrixInverseRigid(GrMatrix* m) {
    uint32_t flags = m->flags;
    ASSERT(!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)));
    // The transpose of a rotation scaled by s is its inverse times s squared, so one division by
    // the squared row length is enough. With s = 2 an entry of 2 becomes 2 / 4 = 0.5. Row 0 must
    // not be zero.
    float inv = 1.0f / RowLengthSq(*m, 0);
    GrMatrix r;
    r.flags = flags;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m->m[j][i] * inv;
    }
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = -(r.m[i][0] * m->m[0][3] + r.m[i][1] * m->m[1][3] + r.m[i][2] * m->m[2][3]);
    *m = r;
}

void GrMatrixStrip(GrMatrix* m, uint32_t parts) {
    if (parts & GR_STRIP_ROTATION) {
        float length[3];
        // When scale is to stay, each row's length survives on the diagonal. Lengths are positive,
        // so a mirrored axis loses its sign.
        for (int r = 0; r < 3; ++r)
            length[r] = (parts & GR_STRIP_SCALE) ? 1.0f : MathFastSqrt(RowLengthSq(*m, r));
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m->m[r][c] = r == c ? length[r] : 0.0f;
        }
        m->flags &= ~GR_MATRIX_ROTATION;
    } else if (parts & GR_STRIP_SCALE) {
        // Only the first three columns are scaled; the translation keeps its size.
        for (int r = 0; r < 3; ++r) {
            float scale = MathFastRSqrt(RowLengthSq(*m, r));
            for (int c = 0; c < 3; ++c)
                m->m[r][c] *= scale;
        }
    }
    if (parts & GR_STRIP_SCALE)
        m->flags &= ~(GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    if (parts & GR_STRIP_TRANSLATION)
        m->m[0][3] = m->m[1][3] = m->m[2][3] = 0;
}

float GrMatrixGetMaxScale(const GrMatrix* m) {
    // Trusts the flag and measures nothing without it, so a scaled matrix lacking the flag reports
    // 1.
    if (!(m->flags & GR_MATRIX_SCALE))
        return 1.0f;
    float sq = RowLengthSq(*m, 0);
    if (m->flags & GR_MATRIX_NON_UNIFORM_SCALE)
        sq = std::fmax(sq, std::fmax(RowLengthSq(*m, 1), RowLengthSq(*m, 2)));
    return MathFastSqrt(sq);
}

// The x and y of u and v form the 2 x 2 part and their z is the translation; the third row passes
// z through.
void GrMatrixFrom2d(GrMatrix* out, const Coord3f* u, const Coord3f* v) {
    *out = GrMatrix{{{u->x, u->y, 0, u->z}, {v->x, v->y, 0, v->z}, {0, 0, 1, 0}}, 0};
    if (u->y != 0 || v->x != 0)
        out->flags |= GR_MATRIX_ROTATION;
    float su = u->x * u->x + u->y * u->y;
    float sv = v->x * v->x + v->y * v->y;
    // The tolerance applies to squared lengths, about half a percent of length: 1.004 squares to
    // 1.008 and is no scale, 1.01 squares to 1.0201 and is one. Uniform here means that u and v
    // agree; the third row is not compared.
    if (std::fabs(su - 1) > 0.01f || std::fabs(sv - 1) > 0.01f) {
        out->flags |= GR_MATRIX_SCALE;
        if (std::fabs(su - sv) > 0.01f)
            out->flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
}

void GrMatrixFromRows(GrMatrix* out, const float r0[4], const float r1[4], const float r2[4]) {
    *out = FromRowArrays(r0, r1, r2, 0);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Any off-diagonal value that is not exactly 0 counts as rotation, with no tolerance.
            if (r != c && out->m[r][c] != 0)
                out->flags |= GR_MATRIX_ROTATION;
        }
    }
    float sq[3] = {RowLengthSq(*out, 0), RowLengthSq(*out, 1), RowLengthSq(*out, 2)};
    if (std::fabs(sq[0] - 1) > 0.01f || std::fabs(sq[1] - 1) > 0.01f || std::fabs(sq[2] - 1) > 0.01f) {
        out->flags |= GR_MATRIX_SCALE;
        if (std::fabs(sq[0] - sq[1]) > 0.01f || std::fabs(sq[0] - sq[2]) > 0.01f)
            out->flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
}

// Builds the transform into a frame whose third axis is axis and whose origin maps to 0. The axis
// must have unit length, as it is used unscaled, and reference must not be parallel to it, or the
// cross product is zero and the rows become NaN. Axis (0, 0, 1) with reference (0, 1, 0) gives the
// identity rotation.
void GrMatrixFromFrame(GrMatrix* out, const Coord3f* origin, const Coord3f* axis, const Coord3f* reference) {
    Coord3f row0 = NormalizeExact(Cross(*reference, *axis));
    Coord3f row1 = NormalizeExact(Cross(*axis, row0));
    const Coord3f rows[3] = {row0, row1, *axis};
    for (int r = 0; r < 3; ++r) {
        out->m[r][0] = rows[r].x;
        out->m[r][1] = rows[r].y;
        out->m[r][2] = rows[r].z;
        out->m[r][3] = -Dot(rows[r], *origin);
    }
    out->flags = GR_MATRIX_ROTATION;
}

Coord3f GrMatrixInverseVector(const GrMatrix* m, const Coord3f* v) {
    const float(*a)[4] = m->m;
    // Multiplies by the transpose, which is the inverse for a pure rotation.
    Coord3f r = {a[0][0] * v->x + a[1][0] * v->y + a[2][0] * v->z, a[0][1] * v->x + a[1][1] * v->y + a[2][1] * v->z,
                 a[0][2] * v->x + a[1][2] * v->y + a[2][2] * v->z};
    uint32_t flags = m->flags;
    if (flags & GR_MATRIX_SCALE) {
        ASSERT(!(flags & GR_MATRIX_NON_UNIFORM_SCALE));
        // The transpose carries the scale once more instead of removing it, hence the squared
        // length. With a scale of 2, (2, 0, 0) becomes (4, 0, 0) and then (1, 0, 0).
        float inv = 1.0f / (a[0][0] * a[0][0] + a[1][0] * a[1][0] + a[2][0] * a[2][0]);
        r = {r.x * inv, r.y * inv, r.z * inv};
    }
    return r;
}

Coord3f GrMatrixInversePoint(const GrMatrix* m, const Coord3f* p) {
    // GrMatrixApplyPoint adds the translation last, so it has to come off first.
    Coord3f d = {p->x - m->m[0][3], p->y - m->m[1][3], p->z - m->m[2][3]};
    return GrMatrixInverseVector(m, &d);
}

Coord3f GrMatrixApplyVector(const GrMatrix* m, const Coord3f* v) {
    const float(*a)[4] = m->m;
    return {a[0][0] * v->x + a[0][1] * v->y + a[0][2] * v->z, a[1][0] * v->x + a[1][1] * v->y + a[1][2] * v->z,
            a[2][0] * v->x + a[2][1] * v->y + a[2][2] * v->z};
}

Coord3f GrMatrixApplyPoint(const GrMatrix* m, const Coord3f* p) {
    Coord3f r = GrMatrixApplyVector(m, p);
    return {r.x + m->m[0][3], r.y + m->m[1][3], r.z + m->m[2][3]};
}

void GrPlaneFromPoints(float out[4], const Coord3f* q, const Coord3f* r, const Coord3f* s) {
    Coord3f n = Cross(Sub(*s, *r), Sub(*q, *r));
    MathNormalize3(&n);
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    // Uses the normalised normal so that d is a true distance; Q serves as the point on the plane.
    out[3] = -Dot(n, *q);
}

// ---------------------------------------------------------------------------
// Device forms

void GrMatrixToDevice(float d[16], const GrMatrix* m) {
    // Transposes, so the translation moves to the fourth row and the implied last row becomes the
    // fourth column.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c)
            d[r * 4 + c] = m->m[c][r];
        d[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

void GrProjectionToDevice(float d[16], const GrMatrix* projection) {
    // 1024 / 1023: the far plane lands on depth 1, the near plane (1/1024 of
    // the far plane) on 0.
    constexpr float K = 1.0009775161743164f;
    float m[4][4];
    for (int r = 0; r < 4; ++r) {
        // The projection's third row becomes w, and depth is K * (w - 1/1024). After the divide by
        // w, w = 1 gives 1 and w = 1/1024 gives 0.
        m[r][0] = projection->m[0][r];
        m[r][1] = projection->m[1][r];
        m[r][3] = projection->m[2][r];
        m[r][2] = r < 3 ? K * projection->m[2][r] : K * (projection->m[2][3] - 1.0f / 1024.0f);
    }
    // Scaling all 16 values leaves positions unchanged after the divide by w, and makes w equal to
    // the view z. A third-row z factor of 0.01, for example, scales by 100.
    if (m[2][3] != 1.0f) {
        ASSERT(m[2][3]);
        float scale = 1.0f / m[2][3];
        for (auto& row : m) {
            for (float& value : row)
                value *= scale;
        }
        // Rounding in the multiplication may miss 1 slightly, and the assertion below compares
        // exactly.
        m[2][3] = 1.0f;
    }
    ASSERT(m[0][3] == 0);
    ASSERT(m[1][3] == 0);
    ASSERT(m[2][3] == 1);
    ASSERT(m[3][3] == 0);
    memcpy(d, m, sizeof(m));
}
