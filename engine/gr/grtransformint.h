// The stacks themselves, for the frustum snapshots and for tests.
#pragma once

#include <cstdint>

#include "engine/gr/grtransform.h"

constexpr uint32_t PUSH_COUNT = 30;
constexpr uint32_t MATRIX_COUNT = 96;
// The inverse of the projection stack, reachable by no transform number.
constexpr uint32_t GR_TRANSFORM_INVERSE_PROJECTION = 5;

struct GrTransformStack {
    uint32_t push[PUSH_COUNT];
    uint32_t m_pushIndex;
    GrMatrix matrix[MATRIX_COUNT];
    uint32_t m_matrixIndex;

    GrMatrix& Top() { return matrix[m_matrixIndex]; }
    bool TopIsBase() const { return m_matrixIndex == push[m_pushIndex]; }
    GrMatrix& NewSlot();
    // Top x m into a new slot.
    void Advance(const GrMatrix& m);
    // n x top into a new slot.
    void Premultiply(const GrMatrix& n);
    void Push();
    void Pop(uint32_t popCount);
    void PopPush(uint32_t popCount);
    GrMatrix& Reset();
    // Ends the level: the new top is `left` x base or base x `right`.
    void CloseLevel(const GrMatrix& factor, bool factorFirst);
};

// 0 to 4 by transform number, 5 the inverse projection.
GrTransformStack* IGrTransformGetStack(uint32_t index);
