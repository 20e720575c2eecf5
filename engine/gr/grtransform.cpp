// Transform stacks. A push saves the index of the top; composing always
// writes the slot above the top, so only the matrices whose indices sit in
// push entries must stay intact. The projection stack keeps its exact
// inverse on a sixth stack: each operation premultiplies the inverse of its
// own factor there, so no general matrix is ever inverted.
#include <cmath>

#include "engine/gr/grfrustumint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grtransformint.h"

namespace {

constexpr uint32_t STACKS = 6;

GrTransformStack s_stacks[STACKS];

// Runs the setup during static initialisation; the comma expression only supplies a value to
// store. It must stay below s_stacks, because objects in one file are initialised in the order of
// their definitions.
[[maybe_unused]] const bool s_initialised = (GrTransformStacksInit(), true);

GrTransformStack& Stack(uint32_t transform) {
    ASSERT(transform < GR_TRANSFORMS);
    return s_stacks[transform];
}

// Indexed directly rather than through Stack, whose check is meant for the transforms callers may
// name.
GrTransformStack& Inverse() {
    return s_stacks[GR_TRANSFORM_INVERSE_PROJECTION];
}

// The projection and the view are frozen into frustum snapshots; a change
// to either makes the next request build a new one.
void Changed(uint32_t transform) {
    if (transform == GR_TRANSFORM_PROJECTION || transform == GR_TRANSFORM_VIEW)
        IGrFrustumReleaseCurrent();
}

// Builds a matrix of three rows and four columns; the last column is the translation.
GrMatrix Rows(float a0, float a1, float a2, float a3, float b0, float b1, float b2, float b3, float c0, float c1,
              float c2, float c3, uint32_t flags) {
    return GrMatrix{{{a0, a1, a2, a3}, {b0, b1, b2, b3}, {c0, c1, c2, c3}}, flags};
}

uint32_t ScaleFlags(const Coord3f& s) {
    float dxy = s.x - s.y, dyz = s.y - s.z;
    return GR_MATRIX_SCALE | (dxy * dxy + dyz * dyz < 0.0001f ? 0 : GR_MATRIX_NON_UNIFORM_SCALE);
}

// Overwrites the top, so the caller must first make sure that the top is not the base of its
// level, which a later pop returns to.
void InPlaceTranslate(GrTransformStack& stack, const Coord3f& v) {
    GrMatrix& top = stack.Top();
    GrMatrixTranslateBefore(&top, &top, &v);
}

}  // namespace

// ---------------------------------------------------------------------------
// One stack

GrMatrix& GrTransformStack::NewSlot() {
    // Moves the top to the next slot and returns it with stale contents; the caller must fill it
    // before anyone reads Top. The assertion stops the index at the end of the array.
    m_matrixIndex += 1;
    ASSERT(m_matrixIndex != MATRIX_COUNT);
    return matrix[m_matrixIndex];
}

void GrTransformStack::Advance(const GrMatrix& m) {
    // The top is read before NewSlot moves it. As arguments of one call the two could be evaluated
    // in either order, and the product might read the slot it is about to fill.
    const GrMatrix old = Top();
    GrMatrixMultiply(&NewSlot(), &old, &m);
}

// The counterpart of Advance for the inverse stack: if the projection goes from A to A F, its
// inverse goes from A^-1 to F^-1 A^-1, so the new factor stands on the left.
void GrTransformStack::Premultiply(const GrMatrix& n) {
    const GrMatrix old = Top();
    GrMatrixMultiply(&NewSlot(), &n, &old);
}

void GrTransformStack::Push() {
    m_pushIndex += 1;
    ASSERT(m_pushIndex != PUSH_COUNT);
    push[m_pushIndex] = m_matrixIndex;
}

// Returns to the index saved by the outermost of the popped pushes. With push[1] = 3, push[2] = 5
// and the top at 7, Pop(1) makes 5 the top and Pop(2) makes it 3.
void GrTransformStack::Pop(uint32_t popCount) {
    ASSERT(popCount);
    ASSERT(m_pushIndex >= popCount);
    m_pushIndex -= popCount;
    m_matrixIndex = push[m_pushIndex + 1];
}

// Has the effect of Pop(popCount) followed by Push: the level stays open and its base is the top
// again. Saving the top first makes popCount 0 work as a plain push, and lets popCount 1 succeed
// at the bottom level, where Pop would assert. The price is that one spare push entry is needed
// even when levels are dropped.
void GrTransformStack::PopPush(uint32_t popCount) {
    m_pushIndex += 1;
    ASSERT(m_pushIndex != PUSH_COUNT);
    push[m_pushIndex] = m_matrixIndex;
    ASSERT(m_pushIndex >= popCount);
    m_pushIndex -= popCount;
    m_matrixIndex = push[m_pushIndex];
}

// Drops what the level has composed and returns the slot just above its base for the caller to
// fill. Repeated resets at one level reuse the same slot, so they do not use up the array.
GrMatrix& GrTransformStack::Reset() {
    m_matrixIndex = push[m_pushIndex] + 1;
    ASSERT(m_matrixIndex != MATRIX_COUNT);
    return matrix[m_matrixIndex];
}

// Pops one level and composes the factor with that level's base B, as factor B or B factor, into
// the slot above B. B itself stays intact for outer levels that may share it. The factor must not
// refer to a matrix in that slot, since the product is written there.
void GrTransformStack::CloseLevel(const GrMatrix& factor, bool factorFirst) {
    uint32_t popCount = 1;
    ASSERT(m_pushIndex >= popCount);
    uint32_t saved = push[m_pushIndex];
    const GrMatrix base = matrix[saved];
    m_pushIndex -= popCount;
    m_matrixIndex = saved + 1;
    ASSERT(m_matrixIndex != MATRIX_COUNT);
    if (factorFirst)
        GrMatrixMultiply(&matrix[m_matrixIndex], &factor, &base);
    else
        GrMatrixMultiply(&matrix[m_matrixIndex], &base, &factor);
}

// The bound is STACKS, so the inverse stack can be fetched too. Writes through the pointer neither
// update the inverse nor release the frustum snapshot.
GrTransformStack* IGrTransformGetStack(uint32_t index) {
    ASSERT(index < STACKS);
    return &s_stacks[index];
}

// push[0] = 0 gives the bottom level the identity in slot 0 as its base, so Reset and PopPush work
// before any push.
void GrTransformStacksInit() {
    for (GrTransformStack& stack : s_stacks) {
        GrMatrixIdentity(&stack.matrix[0]);
        stack.m_matrixIndex = 0;
        stack.m_pushIndex = 0;
        stack.push[0] = 0;
    }
}

// ---------------------------------------------------------------------------
// Levels

void GrTransformPush(uint32_t transform) {
    Stack(transform).Push();
    // The two stacks must open and close levels together, or a later pop would pair a projection
    // with the inverse of another one.
    if (transform == GR_TRANSFORM_PROJECTION)
        Inverse().Push();
    Changed(transform);
}

void GrTransformPop(uint32_t transform, uint32_t popCount) {
    Stack(transform).Pop(popCount);
    if (transform == GR_TRANSFORM_PROJECTION)
        Inverse().Pop(popCount);
    Changed(transform);
}

void GrTransformPopPush(uint32_t transform, uint32_t popCount) {
    Stack(transform).PopPush(popCount);
    if (transform == GR_TRANSFORM_PROJECTION)
        Inverse().PopPush(popCount);
    Changed(transform);
}

void GrTransformIdentity(uint32_t transform) {
    GrMatrixIdentity(&Stack(transform).Reset());
    if (transform == GR_TRANSFORM_PROJECTION)
        GrMatrixIdentity(&Inverse().Reset());
    Changed(transform);
}

void GrTransformLoad(uint32_t transform, const GrMatrix* matrix) {
    Stack(transform).Reset() = *matrix;
}

// The pointer leads into the stack itself, and a later translate or strip may change that matrix
// in place; copy it to keep the value.
const GrMatrix* GrTransformGetTop(uint32_t transform) {
    return &Stack(transform).Top();
}

// ---------------------------------------------------------------------------
// Composing

void GrTransformMultiplyBasis(uint32_t transform, const float row0[4], const float row1[4], const float row2[4]) {
    GrMatrix m;
    GrMatrixFromRows(&m, row0, row1, row2);
    // The rows are declared a pure rotation whatever they hold, so callers must pass an
    // orthonormal basis.
    m.flags = GR_MATRIX_ROTATION;
    Stack(transform).Advance(m);
    if (transform == GR_TRANSFORM_PROJECTION) {
        // The basis is taken to be orthonormal: its inverse is [R^T | -R^T t].
        GrMatrix inverse;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                inverse.m[r][c] = m.m[c][r];
            // Element r of -R^T t, the dot product of column r with the translation. Rows (0, 1,
            // 0), (-1, 0, 0), (0, 0, 1) with t = (5, 0, 0) give (0, -5, 0), which the basis maps
            // back to the origin.
            inverse.m[r][3] = -(m.m[0][r] * m.m[0][3] + m.m[1][r] * m.m[1][3] + m.m[2][r] * m.m[2][3]);
        }
        inverse.flags = GR_MATRIX_ROTATION;
        Inverse().Premultiply(inverse);
    }
    Changed(transform);
}

// Only the first translation after a push takes a new slot, to spare the level's base; further
// ones change the top in place, so a run of them costs one slot.
void GrTransformTranslate(uint32_t transform, const Coord3f* v) {
    GrTransformStack& stack = Stack(transform);
    if (stack.TopIsBase()) {
        const GrMatrix old = stack.Top();
        GrMatrixTranslateBefore(&stack.NewSlot(), &old, v);
    } else {
        InPlaceTranslate(stack, *v);
    }
    if (transform == GR_TRANSFORM_PROJECTION) {
        GrTransformStack& inverse = Inverse();
        // The inverse of a translation is its negation, applied on the other side. The inverse
        // stack tests its own base, as it has its own slots to protect.
        Coord3f back = {-v->x, -v->y, -v->z};
        if (inverse.TopIsBase()) {
            const GrMatrix old = inverse.Top();
            GrMatrixTranslateAfter(&inverse.NewSlot(), &back, &old);
        } else {
            GrMatrixTranslateAfter(&inverse.Top(), &back, &inverse.Top());
        }
    }
    Changed(transform);
}

void GrTransformRotate(uint32_t transform, float angle, const Coord3f* axis) {
    GrTransformStack& stack = Stack(transform);
    float magSq = axis->x * axis->x + axis->y * axis->y + axis->z * axis->z;
    // The axis is not normalised here; a squared length between 0.98 and 1.02 passes, which is
    // about one percent off in length.
    ASSERT(fabs(magSq - 1.0f) < 0.02f);
    float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    float x = axis->x, y = axis->y, z = axis->z;
    // Rotation about an arbitrary axis. For the axis (0, 0, 1) and a quarter turn, c = 0, s = 1
    // and k = 1, so the rows are (0, 1, 0), (-1, 0, 0), (0, 0, 1).
    GrMatrix m = Rows(c + k * x * x, k * x * y + s * z, k * x * z - s * y, 0,  //
                      k * x * y - s * z, c + k * y * y, k * y * z + s * x, 0,  //
                      k * x * z + s * y, k * y * z - s * x, c + k * z * z, 0, GR_MATRIX_ROTATION);
    stack.Advance(m);
    if (transform == GR_TRANSFORM_PROJECTION) {
        // The transpose of a rotation is its inverse. Copying m first carries over the flags and
        // the zero translation, which the loops do not touch.
        GrMatrix t = m;
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col)
                t.m[r][col] = m.m[col][r];
        }
        Inverse().Premultiply(t);
    }
    Changed(transform);
}

void GrTransformScale(uint32_t transform, const Coord3f* scaleIn) {
    const Coord3f& scale = *scaleIn;
    GrTransformStack& stack = Stack(transform);
    // No scale may enter the view, whose inverse GrTransformMultiplyInverseView takes with the
    // rigid routine.
    ASSERT(transform != GR_TRANSFORM_VIEW);
    // Texture and bump matrices may mirror or flatten; elsewhere each factor must be positive.
    if (transform != GR_TRANSFORM_TEXTURE && transform != GR_TRANSFORM_BUMP_ENV) {
        ASSERT(scale.x > 0);
        ASSERT(scale.y > 0);
        ASSERT(scale.z > 0);
    }
    uint32_t flags = ScaleFlags(scale);
    stack.Advance(Rows(scale.x, 0, 0, 0, 0, scale.y, 0, 0, 0, 0, scale.z, 0, flags));
    if (transform == GR_TRANSFORM_PROJECTION) {
        ASSERT(scale.x);
        ASSERT(scale.y);
        ASSERT(scale.z);
        Inverse().Premultiply(Rows(1 / scale.x, 0, 0, 0, 0, 1 / scale.y, 0, 0, 0, 0, 1 / scale.z, 0, flags));
    }
    Changed(transform);
}

void GrTransformScaleUniform(uint32_t transform, float scale) {
    GrTransformStack& stack = Stack(transform);
    ASSERT(transform != GR_TRANSFORM_VIEW);
    if (transform != GR_TRANSFORM_TEXTURE) {
        ASSERT(scale > 0);
        ASSERT(scale < 10000.0f);
    }
    stack.Advance(Rows(scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, GR_MATRIX_SCALE));
    if (transform == GR_TRANSFORM_PROJECTION) {
        ASSERT(scale);
        float inv = 1 / scale;
        Inverse().Premultiply(Rows(inv, 0, 0, 0, 0, inv, 0, 0, 0, 0, inv, 0, GR_MATRIX_SCALE));
    }
    Changed(transform);
}

void GrTransformScaleOffset(uint32_t transform, const Coord3f* scaleIn, const Coord3f* offset) {
    const Coord3f& scale = *scaleIn;
    GrTransformStack& stack = Stack(transform);
    ASSERT(transform != GR_TRANSFORM_VIEW);
    if (transform != GR_TRANSFORM_TEXTURE) {
        ASSERT(scale.x > 0);
        ASSERT(scale.y > 0);
        ASSERT(scale.z > 0);
    }
    uint32_t flags = ScaleFlags(scale);
    stack.Advance(Rows(scale.x, 0, 0, offset->x, 0, scale.y, 0, offset->y, 0, 0, scale.z, offset->z, flags));
    if (transform == GR_TRANSFORM_PROJECTION) {
        ASSERT(scale.x);
        ASSERT(scale.y);
        ASSERT(scale.z);
        // Undoes p' = s p + o as p = p' / s - o / s. With s = 2 and o = 6, 4 goes to 14, and 14 *
        // 0.5 - 3 is 4 again.
        Inverse().Premultiply(Rows(1 / scale.x, 0, 0, -offset->x / scale.x, 0, 1 / scale.y, 0,
                                   -offset->y / scale.y, 0, 0, 1 / scale.z, -offset->z / scale.z, flags));
    }
    Changed(transform);
}

namespace {

void StripTop(GrTransformStack& stack, uint32_t parts) {
    // The level's base must survive: strip a copy of it.
    if (stack.TopIsBase()) {
        GrMatrix identity;
        GrMatrixIdentity(&identity);
        // Multiplying by the identity puts a copy of the base into a new slot, which can then be
        // stripped in place.
        stack.Advance(identity);
    }
    GrMatrixStrip(&stack.Top(), parts);
}

}  // namespace

void GrTransformStrip(uint32_t transform, uint32_t parts) {
    StripTop(Stack(transform), parts);
    if (transform == GR_TRANSFORM_PROJECTION)
        StripTop(Inverse(), parts);
    Changed(transform);
}

// Closes the level and leaves X^-1 B as the top of the outer one, where X is the current top and B
// the matrix that was on top at the push. There must be an open level to close.
void GrTransformPopInverse(uint32_t transform) {
    GrTransformStack& stack = Stack(transform);
    // A copy, because CloseLevel may write its result over the slot X lives in, while X is still
    // needed for the inverse stack below.
    const GrMatrix x = stack.Top();
    GrMatrix inverse;
    if (transform == GR_TRANSFORM_PROJECTION) {
        inverse = Inverse().Top();
    } else {
        inverse = x;
        // The cheaper rigid inverse is chosen by flags alone, so they must describe the matrix
        // truthfully.
        if (x.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))
            GrMatrixInverse(&inverse);
        else
            GrMatrixInverseRigid(&inverse);
    }
    stack.CloseLevel(inverse, true);
    // The projection's new top is X^-1 B, whose inverse is B^-1 X.
    if (transform == GR_TRANSFORM_PROJECTION)
        Inverse().CloseLevel(x, false);
    Changed(transform);
}

void GrTransformMultiplyInverseView(uint32_t transform) {
    GrTransformStack& stack = Stack(transform);
    // Copied by value, as transform may be the view itself and Advance then moves its top. For the
    // projection the factor is V^-1, so the inverse stack is premultiplied by V.
    const GrMatrix view = Stack(GR_TRANSFORM_VIEW).Top();
    GrMatrix inverse = view;
    GrMatrixInverseRigid(&inverse);
    stack.Advance(inverse);
    if (transform == GR_TRANSFORM_PROJECTION)
        Inverse().Premultiply(view);
    Changed(transform);
}

// ---------------------------------------------------------------------------
// Applying the top

namespace {

// Points (with the translation) or vectors (without) through the top, or
// through its inverse: the inverse stack's top for the projection, the
// inverse of a rotation with uniform scale elsewhere.
template <bool POINTS>
void Apply(uint32_t transform, uint32_t inverse, uint32_t count, Coord3f* v) {
    GrTransformStack& stack = Stack(transform);
    const GrMatrix* top = &stack.Top();
    // The stored matrix already is the inverse, so it is applied forwards; clearing the flag keeps
    // the loop from inverting it a second time.
    if (inverse && transform == GR_TRANSFORM_PROJECTION) {
        top = &Inverse().Top();
        inverse = 0;
    }
    // Each element is replaced in place, and a count of 0 leaves the array untouched.
    for (uint32_t i = 0; i < count; ++i) {
        if (!inverse)
            v[i] = POINTS ? GrMatrixApplyPoint(top, &v[i]) : GrMatrixApplyVector(top, &v[i]);
        else
            v[i] = POINTS ? GrMatrixInversePoint(top, &v[i]) : GrMatrixInverseVector(top, &v[i]);
    }
}

}  // namespace

void GrTransformPoints(uint32_t transform, uint32_t inverse, uint32_t count, Coord3f* points) {
    Apply<true>(transform, inverse, count, points);
}

void GrTransformVectors(uint32_t transform, uint32_t inverse, uint32_t count, Coord3f* vectors) {
    Apply<false>(transform, inverse, count, vectors);
}
