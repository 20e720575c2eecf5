// The five process-wide transform stacks (projection, view, world, texture,
// bump environment), the projection and view builders, and unprojection.
// Callers push a level, compose the top with small operations, hand the top
// on and pop. View space is left-handed: x right, y up, z forward.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

enum GrTransform : uint32_t {
    GR_TRANSFORM_PROJECTION = 0,
    GR_TRANSFORM_VIEW = 1,
    GR_TRANSFORM_WORLD = 2,
    GR_TRANSFORM_TEXTURE = 3,
    GR_TRANSFORM_BUMP_ENV = 4,
    GR_TRANSFORMS = 5,
};

enum EGrPerspectiveType : uint32_t {
    GR_PERSPECTIVE_DIAGONAL = 0,
    GR_PERSPECTIVE_HORIZONTAL = 1,
    GR_PERSPECTIVE_VERTICAL = 2,
};

// Every stack back to the identity at slot 0 (start-up).
void GrTransformStacksInit();

// Levels.
void GrTransformPush(uint32_t transform);
void GrTransformPop(uint32_t transform, uint32_t popCount);
// A push followed by popping popCount levels: with 1, what was composed
// since the last push is dropped and the level stays open.
void GrTransformPopPush(uint32_t transform, uint32_t popCount);
void GrTransformIdentity(uint32_t transform);
// Loads a matrix as the level's top; only the named stack changes.
void GrTransformLoad(uint32_t transform, const GrMatrix* matrix);
// Valid until the stack next changes.
const GrMatrix* GrTransformGetTop(uint32_t transform);

// Composing operations: each applies its matrix to points before the top.
void GrTransformMultiplyBasis(uint32_t transform, const float row0[4], const float row1[4], const float row2[4]);
void GrTransformTranslate(uint32_t transform, const Coord3f* v);
void GrTransformRotate(uint32_t transform, float angle, const Coord3f* axis);
void GrTransformScale(uint32_t transform, const Coord3f* scale);
void GrTransformScaleUniform(uint32_t transform, float scale);
void GrTransformScaleOffset(uint32_t transform, const Coord3f* scale, const Coord3f* offset);
void GrTransformStrip(uint32_t transform, uint32_t parts);
// Closes the level, leaving the transform from the level's space into the
// top's.
void GrTransformPopInverse(uint32_t transform);
void GrTransformMultiplyInverseView(uint32_t transform);

// Applying the top (or its inverse) in place.
void GrTransformPoints(uint32_t transform, uint32_t inverse, uint32_t count, Coord3f* points);
void GrTransformVectors(uint32_t transform, uint32_t inverse, uint32_t count, Coord3f* vectors);

// Projections. A rectangle {x0, y0, x1, y1} is the view's cross-section at
// `depth`, the far plane; the near plane lies at depth / 1024.
void GrTransformPerspectiveRect(uint32_t transform, const float rect[4], float depth);
void GrTransformOrthoRect(uint32_t transform, const float rect[4], float depth);
void GrTransformSetPerspective(uint32_t transform, float fov, float depth, float aspect, uint32_t type);
void GrTransformSetPerspectiveFromDevice(uint32_t transform, float fov, float depth, uint32_t type);
void GrTransformSubRect(uint32_t transform, const float rect[4], const float subRect[4], const float offset[2],
                        const float scale[2], uint32_t shear);
void GrTransformLookAt(uint32_t transform, const Coord3f* eye, const Coord3f* target, const Coord3f* up);
float GrTransformConvertFov(float fov, float aspect, uint32_t from, uint32_t to);
void GrTransformGetProjectionTangents(float out[2]);

// Unprojection of normalised device coordinates (y up).
Coord3f* GrTransformUnprojectPoint(Coord3f* out, float x, float y, uint32_t far);
Coord3f* GrTransformUnprojectDirection(Coord3f* out, float x, float y);
// View-space planes {a, b, c, d} into the clip space of the projection's device
// form: each then holds the projected images of the points it held.
void GrTransformPlanes(uint32_t count, float (*planes)[4]);
