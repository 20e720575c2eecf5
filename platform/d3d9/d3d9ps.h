// Pixel shader programs as Direct3D 9 token streams: the numbers that pixel
// shaders add to the token format, and a validating decoder of ps_1_1,
// ps_1_2, ps_1_3, ps_1_4 and ps_2_0 streams into a list of instructions
// that the OpenGL device's translation and the tests' interpreter read.
//
// A pixel stream starts with 0xFFFF0000 | major << 8 | minor. Before 2.0 an
// instruction token may carry the co-issue bit (30): it runs beside the one
// before it, both reading their sources before either writes. A destination
// carries a result modifier in bits 20-23 (saturate 1) and, before 2.0, a
// signed shift in bits 24-27 (_x2 1, _x4 2, _x8 3, _d2 -1, _d4 -2, _d8 -3);
// a source carries its modifier in bits 24-27 (the D3DSPSM_ numbers below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9shader.h"

enum D3d9PixelOpcode : uint32_t {
    D3DSIO_TEXCOORD = 64,  // texcrd from 1.4
    D3DSIO_TEXKILL = 65,
    D3DSIO_TEX = 66,  // texld from 1.4
    D3DSIO_TEXBEM = 67,
    D3DSIO_TEXBEML = 68,
    D3DSIO_TEXREG2AR = 69,
    D3DSIO_TEXREG2GB = 70,
    D3DSIO_TEXM3x2PAD = 71,
    D3DSIO_TEXM3x2TEX = 72,
    D3DSIO_TEXM3x3PAD = 73,
    D3DSIO_TEXM3x3TEX = 74,
    D3DSIO_TEXM3x3SPEC = 76,
    D3DSIO_TEXM3x3VSPEC = 77,
    D3DSIO_CND = 80,
    D3DSIO_TEXREG2RGB = 82,
    D3DSIO_TEXDP3TEX = 83,
    D3DSIO_TEXM3x2DEPTH = 84,
    D3DSIO_TEXDP3 = 85,
    D3DSIO_TEXM3x3 = 86,
    D3DSIO_TEXDEPTH = 87,
    D3DSIO_CMP = 88,
    D3DSIO_BEM = 89,
    D3DSIO_DP2ADD = 90,
    D3DSIO_PHASE = 0xFFFD,
};

constexpr uint32_t D3DSPR_TEXTURE = 3;
constexpr uint32_t D3DSPR_COLOROUT = 8;
constexpr uint32_t D3DSPR_DEPTHOUT = 9;
constexpr uint32_t D3DSPR_SAMPLER = 10;

enum D3d9PixelSourceModifier : uint32_t {
    D3DSPSM_BIAS = 2,
    D3DSPSM_BIASNEG = 3,
    D3DSPSM_SIGN = 4,
    D3DSPSM_SIGNNEG = 5,
    D3DSPSM_COMP = 6,
    D3DSPSM_X2 = 7,
    D3DSPSM_X2NEG = 8,
    D3DSPSM_DZ = 9,
    D3DSPSM_DW = 10,
};

constexpr uint32_t D3DSPDM_SATURATE = 1;
constexpr uint32_t D3DSPDM_PARTIALPRECISION = 2;
constexpr uint32_t D3DSI_COISSUE = 0x40000000;
constexpr uint32_t D3DSI_TEXLD_PROJECT = 1;  // instruction control of texldp
constexpr uint32_t D3DSI_TEXLD_BIAS = 2;     // and of texldb
// Texture types of a sampler declaration (bits 27-30 of its first token).
constexpr uint32_t D3DSTT_2D = 2, D3DSTT_CUBE = 3, D3DSTT_VOLUME = 4;

constexpr uint32_t D3d9PsVersionToken(uint32_t major, uint32_t minor) {
    return 0xFFFF0000u | major << 8 | minor;
}
// A destination of a pixel instruction with its result modifier and shift.
constexpr uint32_t D3d9TokenPsDest(uint32_t type, uint32_t index, uint32_t mask = D3DSP_WRITEMASK_ALL,
                                   bool saturate = false, int shift = 0) {
    return D3d9TokenDest(type, index, mask) | (saturate ? D3DSPDM_SATURATE << 20 : 0u) |
           ((uint32_t)shift & 0xF) << 24;
}
// The token after dcl naming a sampler's texture type, and the one naming
// an interpolated input (texture coordinates and colours).
constexpr uint32_t D3d9TokenSamplerType(uint32_t textureType) {
    return 0x80000000u | (textureType & 0xF) << 27;
}
constexpr uint32_t D3D9_TOKEN_PS_INPUT = 0x80000000u;

constexpr uint32_t D3D9_PS_SAMPLERS = 16;
constexpr uint32_t D3D9_PS_CONSTANTS = 32;  // ps_2_0; 8 before
constexpr uint32_t D3D9_PS_TEMPS = 12;      // ps_2_0; 2, and 6 in 1.4
constexpr uint32_t D3D9_PS_TEXCOORDS = 8;   // ps_2_0; 4, and 6 in 1.4

struct D3d9PsDest {
    uint32_t type = 0, index = 0, mask = D3DSP_WRITEMASK_ALL;
    bool saturate = false;
    int shift = 0;  // the result times 2^shift
};

struct D3d9PsSource {
    uint32_t type = 0, index = 0;
    uint32_t swizzle = D3D9_SWIZZLE_IDENTITY;
    uint32_t modifier = D3DSPSM_NONE;
    uint32_t Component(uint32_t c) const { return swizzle >> (2 * c) & 3; }
};

struct D3d9PsInstruction {
    uint32_t opcode = D3DSIO_NOP;
    bool coIssue = false;
    uint32_t control = 0;  // bits 16-23 of the instruction token
    bool hasDest = false;
    D3d9PsDest dest;
    uint32_t sourceCount = 0;
    D3d9PsSource source[3];
    float values[4] = {};       // def
    uint32_t textureType = 0;  // dcl of a sampler
    uint32_t phase = 0;         // 1.4: 1 before the phase marker, 2 after
    uint32_t offset = 0;        // of the instruction token in the stream
};

struct D3d9PsProgram {
    uint32_t version = 0;  // the version token
    uint32_t major = 0, minor = 0;
    uint32_t tokenCount = 0;  // the end token included
    std::vector<D3d9PsInstruction> instructions;  // dcl, def and phase included, comments left out
    uint32_t samplerMask = 0;  // samplers read
    uint32_t samplerType[D3D9_PS_SAMPLERS] = {};
    bool writesDepth = false;
    // The range a register of versions before 2.0 holds; 0 from 2.0 on.
    float range = 0;
};

// Decodes and checks the stream of at most `available` tokens: the version,
// every opcode the version offers and where it may stand (texture
// instructions before arithmetic, 1.4's phases, the texm3x chains), register
// types and numbers within the version's files (constants, temporaries,
// texture coordinates, samplers), modifiers, co-issue pairs, instruction
// lengths and the version's slot limits. False, with the reason in `why`,
// for anything else.
bool D3d9PixelShaderDecode(const uint32_t* tokens, size_t available, D3d9PsProgram* program, std::string* why);

// The sampler an instruction of the program reads, or -1.
int D3d9PixelShaderSampler(const D3d9PsProgram& program, const D3d9PsInstruction& instruction);

// The GLSL fragment program of a decoded pixel shader for the OpenGL device
// (d3d9glps.cpp). Each sampler is 2D, cube or none (reads (0, 0, 0, 1)) as
// `samplerKinds` gives two bits a sampler (0 none, 1 2D, 2 cube);
// `projected` has a bit per stage whose coordinates tex divides by w
// (before 1.4). `alphaFunc` (0 for none) and `fog` act on the result as they
// do after a stage chain.
std::string D3d9GlPixelSource(const D3d9PsProgram& program, uint32_t samplerKinds, uint32_t projected,
                              uint32_t alphaFunc, bool fog);
