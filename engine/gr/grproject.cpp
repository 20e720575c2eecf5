// Projections, views and unprojection. A projection is stored as an
// invertible 3 x 4 whose third row yields w = z / depth; the device form
// derives z from w with the near plane at 1/1024 of the far plane, so the
// inverse stays exact and unprojection needs no 4 x 4 inversion.
#include <cmath>

#include "engine/gr/grdev.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grtransformint.h"

namespace {

// Two float steps above the nearest float to 16/9: wider screens keep the
// height of a 16:9 view.
constexpr float ASPECT_LIMIT = 1.7777780294418335f;

GrTransformStack& Stack(uint32_t transform) {
    ASSERT(transform < GR_TRANSFORMS);
    return *IGrTransformGetStack(transform);
}

// Holds the inverse of the projection stack's top, kept in step by Compose so that unprojecting
// needs no inversion.
GrTransformStack& Inverse() {
    return *IGrTransformGetStack(GR_TRANSFORM_INVERSE_PROJECTION);
}

// Takes the three rows one after another; the fourth value of each row is its translation.
GrMatrix Rows(float a0, float a1, float a2, float a3, float b0, float b1, float b2, float b3, float c0, float c1,
              float c2, float c3, uint32_t flags) {
    return GrMatrix{{{a0, a1, a2, a3}, {b0, b1, b2, b3}, {c0, c1, c2, c3}}, flags};
}

// Advances the stack by m and, on the projection, its inverse by `inverse`.
void Compose(uint32_t transform, const GrMatrix& m, const GrMatrix& inverse) {
    // The inverse of a product is the product of the inverses in reverse order, so the inverse is
    // applied from the opposite side. For other transforms than the projection the inverse
    // argument is not used.
    Stack(transform).Advance(m);
    if (transform == GR_TRANSFORM_PROJECTION)
        Inverse().Premultiply(inverse);
    // The current frustum depends on both the view and the projection, so a change to either has
    // to release it.
    if (transform == GR_TRANSFORM_PROJECTION || transform == GR_TRANSFORM_VIEW)
        IGrFrustumReleaseCurrent();
}

// The vector must not be zero, as the division would then yield values that are not numbers.
Coord3f Normalized(const Coord3f& v) {
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The inverse of a 4 x 4 (row by row) from its 2 x 2 minors.
void Invert4(const float m[16], double out[16]) {
    auto a = [m](int r, int c) { return (double)m[r * 4 + c]; };
    // The s values are the 2 x 2 minors of rows 0 and 1, the c values those of rows 2 and 3.
    // Doubles keep precision where nearly equal products are subtracted.
    double s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1), s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
    double s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3), s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
    double s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3), s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    double c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3), c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
    double c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2), c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
    double c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2), c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
    // The sum pairs each minor of the upper rows with its complement in the lower rows, which
    // gives the determinant. It must not be zero.
    double inv = 1 / (s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0);
    const double adjugate[16] = {
        a(1, 1) * c5 - a(1, 2) * c4 + a(1, 3) * c3,  -a(0, 1) * c5 + a(0, 2) * c4 - a(0, 3) * c3,
        a(3, 1) * s5 - a(3, 2) * s4 + a(3, 3) * s3,  -a(2, 1) * s5 + a(2, 2) * s4 - a(2, 3) * s3,
        -a(1, 0) * c5 + a(1, 2) * c2 - a(1, 3) * c1, a(0, 0) * c5 - a(0, 2) * c2 + a(0, 3) * c1,
        -a(3, 0) * s5 + a(3, 2) * s2 - a(3, 3) * s1, a(2, 0) * s5 - a(2, 2) * s2 + a(2, 3) * s1,
        a(1, 0) * c4 - a(1, 1) * c2 + a(1, 3) * c0,  -a(0, 0) * c4 + a(0, 1) * c2 - a(0, 3) * c0,
        a(3, 0) * s4 - a(3, 1) * s2 + a(3, 3) * s0,  -a(2, 0) * s4 + a(2, 1) * s2 - a(2, 3) * s0,
        -a(1, 0) * c3 + a(1, 1) * c1 - a(1, 2) * c0, a(0, 0) * c3 - a(0, 1) * c1 + a(0, 2) * c0,
        -a(3, 0) * s3 + a(3, 1) * s1 - a(3, 2) * s0, a(2, 0) * s3 - a(2, 1) * s1 + a(2, 2) * s0,
    };
    for (int i = 0; i < 16; ++i)
        out[i] = adjugate[i] * inv;
}

}  // namespace

// The rectangle lies on the plane z = depth and fills the clip square there. For {-4, -3, 4, 3} at
// depth 100, sx is 0.25, sy is 1/3 and e is 0.01, so the point (4, 3, 100) becomes (1, 1) with w =
// 1. The point (2, 1.5, 50) gives (0.5, 0.5) with w = 0.5, the same place after the division.
void GrTransformPerspectiveRect(uint32_t transform, const float rect[4], float depth) {
    ASSERT(transform < GR_TRANSFORMS);
    ASSERT(transform != GR_TRANSFORM_VIEW);
    float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    float sx = 2 / (x1 - x0), sy = 2 / (y1 - y0), e = 1 / depth;
    // These terms shift a rectangle that is off centre. They multiply z, so the shift grows with
    // depth; a centred rectangle gives zeros and no shear flag.
    float a = -e * (x1 + x0) / (x1 - x0), b = -e * (y1 + y0) / (y1 - y0);
    uint32_t flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | (a != 0 || b != 0 ? GR_MATRIX_SHEAR : 0);
    // The inverse first recovers z as depth * w, then takes a * z off x and divides by sx, and
    // does the same for y.
    Compose(transform, Rows(sx, 0, a, 0, 0, sy, b, 0, 0, 0, e, 0, flags),
            Rows(1 / sx, 0, -depth * a / sx, 0, 0, 1 / sy, -depth * b / sy, 0, 0, 0, depth, 0, flags));
}

void GrTransformOrthoRect(uint32_t transform, const float rect[4], float depth) {
    ASSERT(transform < GR_TRANSFORMS);
    float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    float sx = 2 / (x1 - x0), sy = 2 / (y1 - y0);
    // The shift goes into the translation column, so it does not depend on z. For a rectangle from
    // 0 to 800, sx is 1/400 and tx is -1, which takes 0 to -1 and 800 to 1.
    float tx = -(x1 + x0) / (x1 - x0), ty = -(y1 + y0) / (y1 - y0);
    uint32_t flags = GR_MATRIX_ORTHOGRAPHIC | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SCALE;
    Compose(transform, Rows(sx, 0, 0, tx, 0, sy, 0, ty, 0, 0, 1 / depth, 0, flags),
            Rows(1 / sx, 0, 0, -tx / sx, 0, 1 / sy, 0, -ty / sy, 0, 0, depth, 0, flags));
}

void GrTransformSetPerspective(uint32_t transform, float fov, float depth, float aspect, uint32_t type) {
    // fov is the full angle in radians. h and g become half the width and half the height of the
    // view at the given depth.
    float t = std::tan(fov / 2);
    float h, g;
    switch (type) {
    case GR_PERSPECTIVE_DIAGONAL: {
        // The half diagonal equals t * depth: at 4:3 the root is 5/3, so g is 0.6 and h is 0.8 of
        // it. Beyond the limit g stops shrinking while h goes on growing with the real aspect.
        float limited = aspect < ASPECT_LIMIT ? aspect : ASPECT_LIMIT;
        g = t * depth / std::sqrt(limited * limited + 1);
        h = g * aspect;
        break;
    }
    case GR_PERSPECTIVE_HORIZONTAL:
        h = t * depth;
        g = h / aspect;
        break;
    case GR_PERSPECTIVE_VERTICAL:
        g = t * depth;
        h = g * aspect;
        break;
    default:
        FATAL("No valid case for switch variable 'EGrPerspectiveType'");
    }
    const float rect[4] = {-h, -g, h, g};
    GrTransformPerspectiveRect(transform, rect, depth);
}

void GrTransformSetPerspectiveFromDevice(uint32_t transform, float fov, float depth, uint32_t type) {
    uint32_t width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    uint32_t height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    // If either size is zero, a square aspect stands in and the division by zero is avoided.
    float aspect = width && height ? (float)width / (float)height : 1.0f;
    GrTransformSetPerspective(transform, fov, depth, aspect, type);
}

void GrTransformSubRect(uint32_t transform, const float rect[4], const float subRect[4], const float offset[2],
                        const float scale[2], uint32_t shear) {
    ASSERT(transform < GR_TRANSFORMS);
    ASSERT(transform != GR_TRANSFORM_VIEW);
    // Scale is the ratio of the sizes and offset the distance between the centres. From {-1, -1,
    // 1, 1} to {0, 0, 1, 1}, with scale 1 and no extra offset, both are 0.5, so x = -1 lands on 0
    // and x = 1 on 1.
    float sx = (subRect[2] - subRect[0]) / (rect[2] - rect[0]) * scale[0];
    float sy = (subRect[3] - subRect[1]) / (rect[3] - rect[1]) * scale[1];
    float ox = ((subRect[2] + subRect[0]) - (rect[2] + rect[0])) * 0.5f + offset[0];
    float oy = ((subRect[3] + subRect[1]) - (rect[3] + rect[1])) * 0.5f + offset[1];
    // A scale of exactly 1 on both axes sets no scale flag, and equal scales are not marked as
    // non-uniform.
    uint32_t flags = sx == 1 && sy == 1 ? 0 : sx == sy ? GR_MATRIX_SCALE : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    if (shear && (ox != 0 || oy != 0))
        flags |= GR_MATRIX_SHEAR;
    if (shear) {
        // The offset grows with depth: it shifts the projected image.
        Compose(transform, Rows(sx, 0, ox, 0, 0, sy, oy, 0, 0, 0, 1, 0, flags),
                Rows(1 / sx, 0, -ox / sx, 0, 0, 1 / sy, -oy / sy, 0, 0, 0, 1, 0, flags));
    } else {
        // Here the offset is a plain translation, the same at every depth.
        Compose(transform, Rows(sx, 0, 0, ox, 0, sy, 0, oy, 0, 0, 1, 0, flags),
                Rows(1 / sx, 0, 0, -ox / sx, 0, 1 / sy, 0, -oy / sy, 0, 0, 1, 0, flags));
    }
}

void GrTransformLookAt(uint32_t transform, const Coord3f* eye, const Coord3f* target, const Coord3f* up) {
    ASSERT(transform < GR_TRANSFORMS);
    float upMag = std::sqrt(Dot(*up, *up));
    ASSERT(fabs(upMag - 1.0f) < 0.01f);
    Coord3f f = Normalized({target->x - eye->x, target->y - eye->y, target->z - eye->z});
    // The eye must differ from the target and up must not be parallel to the view direction, or a
    // zero vector is normalized. Looking along +z with up at +y gives s = +x and u = +y. Up need
    // not be perpendicular to f, since u is worked out again from f and s.
    Coord3f s = Normalized(Cross(*up, f));
    Coord3f u = Normalized(Cross(f, s));
    // The three axes are perpendicular unit vectors, so the inverse rotation is simply the
    // transpose, and its translation is the eye itself.
    Compose(transform,
            Rows(s.x, s.y, s.z, -Dot(s, *eye), u.x, u.y, u.z, -Dot(u, *eye), f.x, f.y, f.z, -Dot(f, *eye),
                 GR_MATRIX_ROTATION),
            Rows(s.x, u.x, f.x, eye->x, s.y, u.y, f.y, eye->y, s.z, u.z, f.z, eye->z, GR_MATRIX_ROTATION));
}

float GrTransformConvertFov(float fov, float aspect, uint32_t from, uint32_t to) {
    float r = std::sqrt(aspect * aspect + 1);
    float t = std::tan(fov / 2);
    // n is the relative length the given angle spans and d the one wanted: r for the diagonal,
    // aspect for the width, 1 for the height. A horizontal 90 degrees at aspect 2 has t = 1, so
    // the vertical angle is 2 * atan(1 / 2), about 53.1 degrees.
    auto convert = [t](float n, float d) { return 2 * std::atan2(d, n / t); };
    // The pair is packed into one number, with 0 for diagonal, 1 for horizontal and 2 for
    // vertical. Both must be within 0 to 2 for the number to be unique.
    switch (3 * from + to) {
    case 0:
    case 4:
    case 8:
        return fov;
    case 1:
        return convert(r, aspect);
    case 2:
        return convert(r, 1);
    case 3:
        return convert(aspect, r);
    case 5:
        return convert(aspect, 1);
    case 6:
        return convert(1, r);
    case 7:
        return convert(1, aspect);
    default:
        FATAL("No valid case for switch variable 'EGrPerspectiveType'");
    }
}

void GrTransformGetProjectionTangents(float out[2]) {
    const GrMatrix* m = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    // For a perspective made from a rectangle this is (1 / depth) / (2 / width), which is half the
    // width over the depth. A half width of 4 at depth 100 gives 0.01 / 0.25 = 0.04.
    out[0] = m->m[2][2] / m->m[0][0];
    out[1] = m->m[2][2] / m->m[1][1];
}

Coord3f* GrTransformUnprojectPoint(Coord3f* out, float x, float y, uint32_t far) {
    // The far plane has w = 1 and the near plane 1/1024, as in the device form. x and y are
    // multiplied by w because the inverse expects coordinates from before the division.
    float w = far ? 1.0f : 1.0f / 1024.0f;
    Coord3f clip = {x * w, y * w, w};
    Coord3f q = GrMatrixApplyPoint(&Inverse().Top(), &clip);
    *out = GrMatrixInversePoint(GrTransformGetTop(GR_TRANSFORM_VIEW), &q);
    return out;
}

Coord3f* GrTransformUnprojectDirection(Coord3f* out, float x, float y) {
    // Under a perspective every w gives the same direction, so 1 will do; normalizing removes the
    // length.
    Coord3f clip = {x, y, 1};
    Coord3f q = GrMatrixApplyVector(&Inverse().Top(), &clip);
    *out = Normalized(GrMatrixInverseVector(GrTransformGetTop(GR_TRANSFORM_VIEW), &q));
    return out;
}

void GrTransformPlanes(uint32_t count, float (*planes)[4]) {
    // Planes go by the inverse transpose of what carries the points: the new
    // plane holds the clip-space images of the points the old one held, on
    // the same sides.
    float d[16];
    GrProjectionToDevice(d, GrTransformGetTop(GR_TRANSFORM_PROJECTION));
    double inverse[16];
    Invert4(d, inverse);
    for (uint32_t n = 0; n < count; ++n) {
        // The old plane is copied first because each new component needs all four old ones.
        const double p[4] = {planes[n][0], planes[n][1], planes[n][2], planes[n][3]};
        // With points written as rows, x' = x * d, so p applied to x equals the product of inverse
        // and p applied to x'. Hence the sum runs along row j of the inverse. The result is not
        // scaled back to a unit normal.
        for (int j = 0; j < 4; ++j)
            planes[n][j] = (float)(inverse[j * 4] * p[0] + inverse[j * 4 + 1] * p[1] + inverse[j * 4 + 2] * p[2] +
                                   inverse[j * 4 + 3] * p[3]);
    }
}
