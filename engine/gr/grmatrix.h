// Bounds and 3 x 4 matrices: plain value code without state. Outputs come
// first. Square roots of the bound operations are the runtime's fast ones.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

// Bounds.
void GrBoundClear(GrBound* bound);
void GrBoundFromBox(GrBound* bound, const Coord3f* minCorner, const Coord3f* maxCorner);
void GrBoundFromPoints(GrBound* bound, uint32_t count, const void* points, uint32_t stride);
void GrBoundFromSpheres(GrBound* bound, uint32_t count, const float (*spheres)[4]);
// n . centre + d.
float GrBoundPlaneDistance(const GrBound* bound, const float plane[4]);
bool GrBoundIntersectsBox(const GrBound* bound, const Coord3f* minCorner, const Coord3f* maxCorner);
// Whether the sphere touches the cone around the ray whose radius grows by
// `spread` per unit of distance.
bool GrBoundTouchesCone(const GrBound* bound, const Coord3f* origin, const Coord3f* dir, float spread);
// Where the ray enters the sphere: 0 from inside, infinity on a miss.
float GrBoundRayDistance(const GrBound* bound, const Coord3f* origin, const Coord3f* dir);
// Whether the bound may be visible in a frustum snapshot (five planes, the
// depth, five planes per occluder), with its depth value when it is.
bool GrBoundFrustumTest(const GrBound* bound, const float (*planes)[4], float frustumDepth, uint32_t occluderCount,
                        const float (*occluderPlanes)[4], float* depth);

// Matrices.
enum GrMatrixStripParts : uint32_t {
    GR_STRIP_TRANSLATION = 0x1,
    GR_STRIP_ROTATION = 0x2,
    GR_STRIP_SCALE = 0x4,
};

void GrMatrixIdentity(GrMatrix* m);
void GrMatrixMultiply(GrMatrix* out, const GrMatrix* a, const GrMatrix* b);
// out = B m, B the matrix of the rows.
void GrMatrixMultiplyRowsFirst(GrMatrix* out, const float r0[4], const float r1[4], const float r2[4], uint32_t flags,
                               const GrMatrix* m);
// out = m B.
void GrMatrixMultiplyRowsSecond(GrMatrix* out, const GrMatrix* m, const float r0[4], const float r1[4],
                                const float r2[4], uint32_t flags);
void GrMatrixTranslateAfter(GrMatrix* out, const Coord3f* t, const GrMatrix* m);
void GrMatrixTranslateBefore(GrMatrix* out, const GrMatrix* m, const Coord3f* t);
// A determinant not above 1e-8 (a singular or mirrored matrix) gives zeros.
void GrMatrixInverse(GrMatrix* m);
// Rotation, uniform scale and translation only.
void GrMatrixInverseRigid(GrMatrix* m);
void GrMatrixStrip(GrMatrix* m, uint32_t parts);
float GrMatrixGetMaxScale(const GrMatrix* m);
void GrMatrixFrom2d(GrMatrix* out, const Coord3f* u, const Coord3f* v);
void GrMatrixFromRows(GrMatrix* out, const float r0[4], const float r1[4], const float r2[4]);
void GrMatrixFromFrame(GrMatrix* out, const Coord3f* origin, const Coord3f* axis, const Coord3f* reference);

// Points and vectors through the inverse of a rotation with uniform scale.
Coord3f GrMatrixInversePoint(const GrMatrix* m, const Coord3f* p);
Coord3f GrMatrixInverseVector(const GrMatrix* m, const Coord3f* v);
Coord3f GrMatrixApplyPoint(const GrMatrix* m, const Coord3f* p);
Coord3f GrMatrixApplyVector(const GrMatrix* m, const Coord3f* v);
// The plane through Q, R and S: normal (S - R) x (Q - R), negative d.
void GrPlaneFromPoints(float out[4], const Coord3f* q, const Coord3f* r, const Coord3f* s);

// Device forms: 4 x 4 row-vector matrices (p' = p D) for the back end.
void GrMatrixToDevice(float d[16], const GrMatrix* m);
void GrProjectionToDevice(float d[16], const GrMatrix* m);
