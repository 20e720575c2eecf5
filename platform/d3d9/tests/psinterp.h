// A reference interpreter of ps_1_1 to ps_2_0 programs for the tests: runs
// a decoded program for one pixel over its interpolated colours and texture
// coordinates, a constant file and the stages' bump matrices, in single
// precision one component at a time, with the semantics the token format
// documents for each opcode and modifier. Texture reads go to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/d3d9/d3d9ps.h"

using PsVec = std::array<float, 4>;

struct PsInputs {
    PsVec color[2] = {};
    PsVec texCoord[8] = {};
    std::array<PsVec, 32> c = {};
    float bump[8][4] = {};  // per stage: 00, 01, 10, 11
    float luminanceScale[8] = {}, luminanceOffset[8] = {};
    uint32_t projected = 0;  // stages whose tex divides by w (before 1.4)
    // The texel of a sampler at a coordinate (x, y for 2D; x, y, z for cube).
    std::function<PsVec(uint32_t sampler, const PsVec& coord)> sample;
};

struct PsResult {
    PsVec color = {};  // saturated
    bool killed = false;
    bool depthWritten = false;
    float depth = 0;
};

PsResult PsRun(const D3d9PsProgram& program, const PsInputs& inputs);
