// Impostor geometry: facing octants, the cameras of the eight angles, image
// sizes, the projection of a model's bounding box and the quad that shows it.
#include <algorithm>
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/model/mdlimpostor.h"

uint32_t MdlImpostorOctant(float x, float y) {
    if (std::fabs(x) <= std::fabs(y)) {
        if (y > 0)
            return x >= 0 ? 2 : 1;
        return x >= 0 ? 5 : 6;
    }
    if (y > 0)
        return x >= 0 ? 3 : 0;
    return x >= 0 ? 4 : 7;
}

void MdlImpostorCameraDir(uint32_t k, float dir[2]) {
    ASSERTMSG(k < MODEL_IMPOSTOR_ANGLES, "angle < numAngles");
    double theta = (-22.5 - 45.0 * k) * M_PI / 180.0;
    dir[0] = (float)(MODEL_IMPOSTOR_HORIZONTAL * std::cos(theta));
    dir[1] = (float)(MODEL_IMPOSTOR_HORIZONTAL * std::sin(theta));
}

void MdlImpostorImageSize(const MdlImpostorShape& shape, uint32_t* width, uint32_t* height) {
    float r = shape.radius;
    float h = std::fabs(shape.top - shape.bottom);
    if (!(r > 45 || h > 90)) {
        *width = *height = 32;
        return;
    }
    *width = *height = 64;
    if (r > 2 * h)
        *height = 32;
    else if (h > 4 * r)
        *width = 32;
}

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 Sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Norm(Vec3 a) {
    float l = std::sqrt(Dot(a, a));
    return l > 0 ? Vec3{a.x / l, a.y / l, a.z / l} : a;
}

}  // namespace

MdlImpostorProjection MdlImpostorProject(const MdlImpostorShape& shape) {
    // Left-handed look-at, as the device's view stack builds it.
    const Vec3 eye{MODEL_IMPOSTOR_HORIZONTAL * shape.distance, 0,
                   -(MODEL_IMPOSTOR_EYE_DROP + MODEL_IMPOSTOR_EYE_RISE)};
    const Vec3 at{0, 0, -MODEL_IMPOSTOR_EYE_DROP};
    const Vec3 up{0, 0, -1};
    Vec3 zaxis = Norm(Sub(at, eye));
    Vec3 xaxis = Norm(Cross(up, zaxis));
    // No distance puts the eye straight above the look-at point, where the
    // up vector gives no basis.
    if (Dot(xaxis, xaxis) == 0)
        return MdlImpostorProjection{};
    Vec3 yaxis = Cross(zaxis, xaxis);
    float r = shape.radius;
    Vec3 view[8];
    float nearDepth = INFINITY;
    for (int i = 0; i < 8; ++i) {
        Vec3 c{(i & 1) ? r : -r, (i & 2) ? r : -r, (i & 4) ? -shape.top : -shape.bottom};
        Vec3 d = Sub(c, eye);
        view[i] = {Dot(d, xaxis), Dot(d, yaxis), Dot(d, zaxis)};
        nearDepth = std::min(nearDepth, view[i].z);
    }
    MdlImpostorProjection p;
    p.nearDepth = nearDepth;
    p.rect[0] = p.rect[1] = INFINITY;
    p.rect[2] = p.rect[3] = -INFINITY;
    for (const Vec3& v : view) {
        // A corner at or behind the eye cannot be framed; the model is
        // then nearer than its own impostor distance and keeps zero size.
        if (!(v.z > 0) || !(nearDepth > 0))
            return MdlImpostorProjection{};
        float s = nearDepth / v.z;
        p.rect[0] = std::min(p.rect[0], v.x * s);
        p.rect[1] = std::min(p.rect[1], v.y * s);
        p.rect[2] = std::max(p.rect[2], v.x * s);
        p.rect[3] = std::max(p.rect[3], v.y * s);
    }
    return p;
}

// The quad stands in the plane through the model's origin square to the
// camera's view; its corners are where the rays through the image's
// corners meet that plane, so from the camera it covers what the image
// shows. The camera looks down at the point EYE_DROP above the origin.
void MdlImpostorQuadCorners(const MdlImpostorShape& shape, const MdlImpostorProjection& proj, float corners[4][3]) {
    const float across = shape.distance * MODEL_IMPOSTOR_HORIZONTAL;
    const float rise = MODEL_IMPOSTOR_EYE_RISE, height = MODEL_IMPOSTOR_EYE_DROP + MODEL_IMPOSTOR_EYE_RISE;
    const float sight = std::sqrt(across * across + rise * rise);
    // The origin's depth and its height in the view.
    const float depth = sight > 0 ? (across * across + height * rise) / sight : 0;
    const float originY = sight > 0 ? -MODEL_IMPOSTOR_EYE_DROP * across / sight : 0;
    const float k = proj.nearDepth > 0 ? depth / proj.nearDepth : 0;
    // The texture transform leaves out the image's edge texels: so does
    // the quad.
    uint32_t texelsX, texelsY;
    MdlImpostorImageSize(shape, &texelsX, &texelsY);
    const float size = (float)MODEL_IMPOSTOR_SHEET_SIZE * MODEL_IMPOSTOR_UV_INSET;
    const float insetX = (proj.rect[2] - proj.rect[0]) * size / (float)texelsX;
    const float insetY = (proj.rect[3] - proj.rect[1]) * size / (float)texelsY;
    const float rect[4] = {proj.rect[0] + insetX, proj.rect[1] + insetY, proj.rect[2] - insetX,
                           proj.rect[3] - insetY};
    for (int i = 0; i < 4; ++i) {
        // The viewer's facing rows run x to the view's left.
        corners[i][0] = -k * ((i & 1) ? rect[2] : rect[0]);
        corners[i][1] = 0;
        // Down the quad is down the view: the top corners take the top.
        const float y = k * ((i & 2) ? rect[1] : rect[3]);
        corners[i][2] = k > 0 ? -(y - originY) : 0;
    }
}

namespace {

float SignedSquare(float v) {
    return v * std::fabs(v);
}

void PairQuat(float p, float q, float out[4]) {
    float l = std::sqrt(p * p + q * q);
    out[0] = 0;
    out[1] = l > 0 ? p / l : 0;
    out[2] = 0;
    out[3] = l > 0 ? q / l : -1;
}

}  // namespace

void MdlImpostorFacing(const float up[3], float fx, float fy, float a[4], float b[4]) {
    float e = SignedSquare(fy * up[0] - up[1] * fx);
    float g = SignedSquare(up[0] * fx + fy * up[1]);
    if (up[2] > 0) {
        PairQuat(-1, e, a);
        PairQuat(-1, g, b);
    } else {
        PairQuat(e, -1, a);
        PairQuat(g, -1, b);
    }
}

void MdlImpostorQuadRotation(const float a[4], const float b[4], float y, float q[4]) {
    float a2[4] = {a[0], y > 0 ? -a[1] : a[1], a[2], a[3]};
    float t = y * y;
    // Normalised linear blend, taking the short way round.
    float sign = (a2[0] * b[0] + a2[1] * b[1] + a2[2] * b[2] + a2[3] * b[3]) < 0 ? -1.0f : 1.0f;
    float l = 0;
    for (int i = 0; i < 4; ++i) {
        q[i] = b[i] * (1 - t) + sign * a2[i] * t;
        l += q[i] * q[i];
    }
    l = std::sqrt(l);
    for (int i = 0; i < 4; ++i)
        q[i] = l > 0 ? q[i] / l : b[i];
}

void MdlImpostorTexTransform(const float rect[4], float scale[2], float translate[2]) {
    const float in = MODEL_IMPOSTOR_UV_INSET;
    translate[0] = rect[0] + in;
    // Render targets hold their rows bottom up: the image's top row is at
    // v = 1 - top, and v grows down the quad from the image's top.
    translate[1] = 1 - (rect[3] - in);
    scale[0] = (rect[2] - in) - (rect[0] + in);
    scale[1] = (rect[3] - in) - (rect[1] + in);
}
