// A reference interpreter of vs_1_1 and vs_2_0 programs for the tests: runs
// a decoded program over one vertex's inputs and a constant file, one
// instruction at a time in single precision, with the semantics the device
// documents for each opcode.
#pragma once

#include <array>
#include <cstdint>

#include "platform/d3d9/d3d9shader.h"

using VsVec = std::array<float, 4>;

struct VsOutputs {
    VsVec position = {0, 0, 0, 1};
    VsVec fog = {1, 1, 1, 1};
    VsVec pointSize = {1, 1, 1, 1};
    VsVec color[2] = {{1, 1, 1, 1}, {0, 0, 0, 0}};  // saturated
    VsVec texCoord[8] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},
                         {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
};

struct VsInputs {
    std::array<VsVec, 16> v = {};
    std::array<VsVec, 256> c = {};
};

VsOutputs VsRun(const D3d9ShaderProgram& program, const VsInputs& inputs);
