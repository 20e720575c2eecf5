// Vertex shader programs as Direct3D 9 token streams: the numbers of the
// token format, builders of tokens, and a decoder that checks a stream
// (version, opcodes, register ranges, length) and turns it into a list of
// instructions that the disassembler, the OpenGL device's translation and
// the tests' interpreter read.
//
// A stream starts with its version token (0xFFFE0101 for vs_1_1, 0xFFFE0200
// for vs_2_0) and ends with the end token 0x0000FFFF. An instruction token
// holds its opcode in bits 0-15 (and, from version 2.0, its parameter count
// in bits 24-27); parameter tokens have bit 31 set and hold a register
// number (bits 0-10) and type (bits 28-30, with bits 3-4 of the type in
// bits 11-12): a destination carries a write mask in bits 16-19, a source a
// swizzle of two bits per component in bits 16-23 and a modifier in bits
// 24-27. Bit 13 of a source adds the address register to its number (a0.x
// in version 1.1; from 2.0 a token naming the address component follows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Numbers

enum D3d9ShaderOpcode : uint32_t {
    D3DSIO_NOP = 0,
    D3DSIO_MOV = 1,
    D3DSIO_ADD = 2,
    D3DSIO_SUB = 3,
    D3DSIO_MAD = 4,
    D3DSIO_MUL = 5,
    D3DSIO_RCP = 6,
    D3DSIO_RSQ = 7,
    D3DSIO_DP3 = 8,
    D3DSIO_DP4 = 9,
    D3DSIO_MIN = 10,
    D3DSIO_MAX = 11,
    D3DSIO_SLT = 12,
    D3DSIO_SGE = 13,
    D3DSIO_EXP = 14,
    D3DSIO_LOG = 15,
    D3DSIO_LIT = 16,
    D3DSIO_DST = 17,
    D3DSIO_LRP = 18,
    D3DSIO_FRC = 19,
    D3DSIO_M4x4 = 20,
    D3DSIO_M4x3 = 21,
    D3DSIO_M3x4 = 22,
    D3DSIO_M3x3 = 23,
    D3DSIO_M3x2 = 24,
    D3DSIO_CALL = 25,
    D3DSIO_CALLNZ = 26,
    D3DSIO_LOOP = 27,
    D3DSIO_RET = 28,
    D3DSIO_ENDLOOP = 29,
    D3DSIO_LABEL = 30,
    D3DSIO_DCL = 31,
    D3DSIO_POW = 32,
    D3DSIO_CRS = 33,
    D3DSIO_SGN = 34,
    D3DSIO_ABS = 35,
    D3DSIO_NRM = 36,
    D3DSIO_SINCOS = 37,
    D3DSIO_REP = 38,
    D3DSIO_ENDREP = 39,
    D3DSIO_IF = 40,
    D3DSIO_ELSE = 42,
    D3DSIO_ENDIF = 43,
    D3DSIO_MOVA = 46,
    D3DSIO_DEFB = 47,
    D3DSIO_DEFI = 48,
    D3DSIO_EXPP = 78,
    D3DSIO_LOGP = 79,
    D3DSIO_DEF = 81,
    D3DSIO_COMMENT = 0xFFFE,
    D3DSIO_END = 0xFFFF,
};

enum D3d9ShaderRegister : uint32_t {
    D3DSPR_TEMP = 0,
    D3DSPR_INPUT = 1,
    D3DSPR_CONST = 2,
    D3DSPR_ADDR = 3,
    D3DSPR_RASTOUT = 4,  // 0 oPos, 1 oFog, 2 oPts
    D3DSPR_ATTROUT = 5,  // oD0, oD1
    D3DSPR_TEXCRDOUT = 6,
    D3DSPR_CONSTINT = 7,    // i0-i15: loop and rep counts (vs_2_0)
    D3DSPR_CONSTBOOL = 14,  // b0-b15: if and callnz (vs_2_0)
    D3DSPR_LOOP = 15,       // aL
    D3DSPR_LABEL = 18,      // l0-l15
};

constexpr uint32_t D3DSRO_POSITION = 0;
constexpr uint32_t D3DSRO_FOG = 1;
constexpr uint32_t D3DSRO_POINT_SIZE = 2;

enum D3d9ShaderSourceModifier : uint32_t {
    D3DSPSM_NONE = 0,
    D3DSPSM_NEG = 1,
};

constexpr uint32_t D3DSP_WRITEMASK_ALL = 0xF;  // x 1, y 2, z 4, w 8
constexpr uint32_t D3D9_VS_VERSION_11 = 0xFFFE0101;
constexpr uint32_t D3D9_VS_VERSION_20 = 0xFFFE0200;
constexpr uint32_t D3D9_SHADER_END = 0x0000FFFF;

// A swizzle: the source component read for each of x, y, z, w.
constexpr uint32_t D3d9Swizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    return x | y << 2 | z << 4 | w << 6;
}
constexpr uint32_t D3D9_SWIZZLE_IDENTITY = D3d9Swizzle(0, 1, 2, 3);
constexpr uint32_t D3d9SwizzleReplicate(uint32_t component) {
    return D3d9Swizzle(component, component, component, component);
}

// ---------------------------------------------------------------------------
// Builders

constexpr uint32_t D3d9TokenInstruction(uint32_t opcode, uint32_t length = 0) {
    return opcode | (length & 0xF) << 24;
}
constexpr uint32_t D3d9TokenRegister(uint32_t type, uint32_t index) {
    return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | (index & 0x7FF);
}
constexpr uint32_t D3d9TokenDest(uint32_t type, uint32_t index, uint32_t mask = D3DSP_WRITEMASK_ALL) {
    return D3d9TokenRegister(type, index) | (mask & 0xF) << 16;
}
constexpr uint32_t D3d9TokenSource(uint32_t type, uint32_t index, uint32_t swizzle = D3D9_SWIZZLE_IDENTITY,
                                   uint32_t modifier = D3DSPSM_NONE, bool relative = false) {
    return D3d9TokenRegister(type, index) | (swizzle & 0xFF) << 16 | (modifier & 0xF) << 24 |
           (relative ? 1u << 13 : 0u);
}
// The token after dcl that names the input's usage and usage index.
constexpr uint32_t D3d9TokenUsage(uint32_t usage, uint32_t usageIndex) {
    return 0x80000000u | (usage & 0x1F) | (usageIndex & 0xF) << 16;
}
constexpr uint32_t D3D9_TOKEN_RELATIVE = 1u << 13;

// ---------------------------------------------------------------------------
// Decoding
//
// vs_2_0's flow control is static: if and callnz test boolean constants,
// loop and rep take their counts from integer constants, and the program's
// structure is checked whole (if nested 16 deep, loop and rep not nested,
// subroutines after the main program's ret, each label once, no call from
// a subroutine, every call to a label that exists, constants reached
// through aL only inside a loop).

struct D3d9ShaderDest {
    uint32_t type = 0, index = 0, mask = 0;
};

struct D3d9ShaderSource {
    uint32_t type = 0, index = 0;
    uint32_t swizzle = D3D9_SWIZZLE_IDENTITY;
    uint32_t modifier = D3DSPSM_NONE;
    bool relative = false;
    bool relativeLoop = false;       // through aL, not a0
    uint32_t relativeComponent = 0;  // of a0
    // The source component read for output component c.
    uint32_t Component(uint32_t c) const { return swizzle >> (2 * c) & 3; }
};

struct D3d9ShaderInstruction {
    uint32_t opcode = D3DSIO_NOP;
    bool hasDest = false;
    D3d9ShaderDest dest;
    uint32_t sourceCount = 0;
    D3d9ShaderSource source[3];
    float values[4] = {};  // def
    int32_t integers[4] = {};  // defi; defb: 0 or 1 in [0]
    uint32_t usage = 0, usageIndex = 0;  // dcl
    uint32_t offset = 0;  // of the instruction token in the stream
};

constexpr uint32_t D3D9_VS_INPUTS = 16;
constexpr uint32_t D3D9_VS_CONSTANTS = 256;
constexpr uint32_t D3D9_VS_TEMPS = 12;
constexpr uint32_t D3D9_VS_TEXCOORDS = 8;
constexpr uint32_t D3D9_VS_INT_CONSTANTS = 16;
constexpr uint32_t D3D9_VS_BOOL_CONSTANTS = 16;
constexpr uint32_t D3D9_VS_LABELS = 16;
constexpr uint32_t D3D9_VS_IF_DEPTH = 16;
// loop and rep run their count clamped to 0..255; loop's aL starts at its
// start clamped to 0..255 and moves by its step clamped to -128..127.
constexpr int32_t D3D9_VS_LOOP_MAX = 255;
constexpr int32_t D3D9_VS_LOOP_START_MAX = 255;
constexpr int32_t D3D9_VS_LOOP_STEP_MIN = -128, D3D9_VS_LOOP_STEP_MAX = 127;

struct D3d9ShaderProgram {
    uint32_t version = 0;
    uint32_t tokenCount = 0;  // the end token included
    std::vector<D3d9ShaderInstruction> instructions;  // dcl and def included, comments left out
    uint32_t slots = 0;        // instruction slots used
    uint32_t tempMask = 0;     // temporaries named
    uint32_t inputMask = 0;    // inputs declared
    uint32_t inputUsage[D3D9_VS_INPUTS] = {};
    uint32_t inputUsageIndex[D3D9_VS_INPUTS] = {};
    uint32_t outputMask = 0;   // bit 0 oPos, 1 oFog, 2 oPts, 4 + n oDn, 8 + n oTn
    bool relative = false;     // some source is addressed through a0
    bool flow = false;         // holds flow control
    // The instruction after the main program's ret, where subroutines
    // begin; the instruction count without one.
    uint32_t mainEnd = 0;
};

// Decodes the stream of at most `available` tokens; false, with the reason
// in `why`, for anything that is not a vs_1_1 or vs_2_0 program within the
// limits of those versions (12 temporaries, 16 inputs, 256 constants, 128 or
// 256 instruction slots) or that reads an input it does not declare.
bool D3d9ShaderDecode(const uint32_t* tokens, size_t available, D3d9ShaderProgram* program, std::string* why);

// One line per instruction, "vs_1_1" first: "dcl_position v0",
// "m4x4 oPos, v0, c0", "mad oFog, -r0.z, c4.z, c4.w", "def c14, 0, 1, 0, 0",
// "m4x3 r0.xyz, v0, c[a0.x + 53]".
std::string D3d9ShaderDisassemble(const D3d9ShaderProgram& program);
const char* D3d9ShaderOpcodeName(uint32_t opcode);
