// The vertex shader generator: whole programs of chosen keys as their
// disassembly and binding lists, the texture coordinate entries, and keys
// it refuses or clamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gr/dx9/dx9int.h"
#include "platform/d3d9/d3d9shader.h"
#include "tests/support/testlog.h"

namespace {

// Runs DxShaderGenerate on chosen keys and vertex formats and compares the result with expected
// text, register bindings and token counts. Most tests go through Generate, which also decodes the
// token stream, so a malformed program fails there whatever the test then looks at. The tests that
// need two runs to compare, or a refused key, call the generator directly and work on the raw
// arrays. Expected programs are exact text, so a change in instruction order, register choice or
// literal packing shows up as a failure even when the shader would compute the same values.
struct Generated {
    bool ok = false;
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> bindings;
    std::string text;  // the disassembly without the version line
};

// Generates one program and turns it into comparable text. The checks on the stream are EXPECTs,
// so a failure is recorded against the calling test and the caller still gets a result to print.
// The generator's own verdict is only stored in ok; each caller decides what it should be.
Generated Generate(uint32_t key, uint32_t fvf, const std::vector<uint32_t>& entries = {}, uint32_t bones = 0) {
    TArray<uint32_t> tokens, bindings;
    Generated g;
    g.ok = DxShaderGenerate(&tokens, &bindings, key, fvf, (uint32_t)entries.size(), entries.data(), bones);
    g.tokens.assign(tokens.begin(), tokens.end());
    g.bindings.assign(bindings.begin(), bindings.end());
    D3d9ShaderProgram program;
    std::string why;
    EXPECT_TRUE(D3d9ShaderDecode(g.tokens.data(), g.tokens.size(), &program, &why)) << why;
    // The decoder stops at the end token, so equal counts mean that nothing was written after it.
    EXPECT_EQ(program.tokenCount, g.tokens.size()) << "the stream ends with its end token";
    g.text = D3d9ShaderDisassemble(program);
    EXPECT_EQ(g.text.rfind("vs_1_1\n", 0), 0u);
    // Seven characters are "vs_1_1" and its line break, so the expected texts can start at the
    // first def or dcl line.
    g.text.erase(0, 7);
    return g;
}

// Packs a register range as the binding list holds it: first register in the low 16 bits, count in
// the high 16. Reg(53, 60) is 0x3C0035, the range c53 to c112, which is three registers for each
// of 20 bones. The list alternates a constant's index with such a word, so {5, Reg(0, 4)} puts
// constant 5 in c0 to c3.
constexpr uint32_t Reg(uint32_t first, uint32_t count) {
    return first | count << 16;
}

// One row of the table. The last two members use an empty list and 0 to mean "not checked", so a
// row can't state that a program binds nothing.
struct ProgramCase {
    const char* name;
    uint32_t key, fvf;
    std::vector<uint32_t> entries;
    uint32_t bones;
    const char* text;
    std::vector<uint32_t> bindings;  // empty: not checked
    size_t tokens;                   // 0: not checked
};

TEST(Dx9ShaderGen, ProgramsOfKeys) {
    // Literals go into the first register after the built-in constants, in order of first use,
    // with unused components zero: with c0 to c3 taken by the matrix, a lone 0.5 becomes c4.x.
    // Adding a built-in constant to a program therefore moves its def and each use of it. The
    // token counts add up as version 1, dcl 3, m4x4 4 and end 1, giving 9; depth haze adds a dp4
    // of 4 and a mad of 5, giving 18.
    const ProgramCase cases[] = {
        {"no haze, no lighting", 0x80, 0x2, {}, 0,
         "dcl_position v0\n"
         "m4x4 oPos, v0, c0\n",
         {5, Reg(0, 4)}, 9},
        {"depth haze", 0x0, 0x2, {}, 0,
         "dcl_position v0\n"
         "m4x4 oPos, v0, c0\n"
         "dp4 r0.z, v0, c7\n"
         "mad oFog, -r0.z, c4.z, c4.w\n",
         {5, Reg(0, 4), 52, Reg(4, 1), 4, Reg(5, 3)}, 18},
        {"one directional light with depth haze", 0x101, 0x12, {}, 0,
         "def c14, 0, 1, 0, 0\n"
         "dcl_position v0\n"
         "dcl_normal v2\n"
         "m4x4 oPos, v0, c0\n"
         "mov r0, c4\n"
         "m3x3 r1.xyz, v2, c5\n"
         "dp3 r1.w, r1, r1\n"
         "rsq r1.w, r1.w\n"
         "mul r1.xyz, r1, r1.w\n"
         "dp3 r2.x, r1, -c8\n"
         "max r2.x, r2.x, c14.x\n"
         "mad r0, r2.x, c9, r0\n"
         "mov oD0.xyz, r0\n"
         "mov oD0.w, c14.y\n"
         "dp4 r0.z, v0, c13\n"
         "mad oFog, -r0.z, c10.z, c10.w\n",
         {5, Reg(0, 4), 6, Reg(4, 1), 3, Reg(5, 3), 15, Reg(8, 1), 7, Reg(9, 1), 52, Reg(10, 1), 4, Reg(11, 3)}, 0},
        {"skinned, 20 bones", 0x80, 0x1006, {}, 20,
         "def c4, 768, 1, 0, 0\n"
         "dcl_position v0\n"
         "dcl_blendindices v1\n"
         "mul r0.x, v1.z, c4.x\n"
         "mov a0.x, r0.x\n"
         "m4x3 r0.xyz, v0, c[a0.x + 53]\n"
         "mov r0.w, c4.y\n"
         "m4x4 oPos, r0, c0\n",
         {53, Reg(53, 60), 2, Reg(0, 4)}, 0},
        {"lit without a normal: white", 0x180, 0x2, {}, 0,
         "def c4, 1, 0, 0, 0\n"
         "dcl_position v0\n"
         "m4x4 oPos, v0, c0\n"
         "mov oD0, c4.x\n",
         {}, 0},
        {"lit with a vertex colour: the colour, no lights", 0x389, 0x52, {}, 0,
         "dcl_position v0\n"
         "dcl_normal v2\n"
         "dcl_color v5\n"
         "m4x4 oPos, v0, c0\n"
         "mov oD0, v5\n"
         "mov oD1, v5\n",
         {5, Reg(0, 4)}, 0},
        {"dual lighting with one light: the first accumulator as it is", 0x381, 0x12, {}, 0,
         "def c10, 0, 1, 0, 0\n"
         "dcl_position v0\n"
         "dcl_normal v2\n"
         "m4x4 oPos, v0, c0\n"
         "mov r0, c10.x\n"
         "mov r1, c4\n"
         "m3x3 r2.xyz, v2, c5\n"
         "dp3 r2.w, r2, r2\n"
         "rsq r2.w, r2.w\n"
         "mul r2.xyz, r2, r2.w\n"
         "dp3 r3.x, r2, -c8\n"
         "max r3.x, r3.x, c10.x\n"
         "mad r0, r3.x, c9, r0\n"
         "mov oD0, r0\n"
         "mov oD1.xyz, r1\n"
         "mov oD1.w, c10.y\n",
         {}, 0},
        {"dual lighting and half colour with two lights", 0x1389, 0x12, {}, 0,
         "def c12, 0, 1, 0.5, 0\n"
         "dcl_position v0\n"
         "dcl_normal v2\n"
         "m4x4 oPos, v0, c0\n"
         "mov r0, c12.x\n"
         "mov r1, c4\n"
         "m3x3 r2.xyz, v2, c5\n"
         "dp3 r2.w, r2, r2\n"
         "rsq r2.w, r2.w\n"
         "mul r2.xyz, r2, r2.w\n"
         "dp3 r3.x, r2, -c8\n"
         "max r3.x, r3.x, c12.x\n"
         "mad r0, r3.x, c9, r0\n"
         "m4x3 r3.xyz, v0, c5\n"
         "mov r3.w, c12.y\n"
         "add r6, c10, -r3\n"
         "dp3 r6.w, r6, r6\n"
         "rsq r6.w, r6.w\n"
         "mul r6.xyz, r6, r6.w\n"
         "dp3 r5, r2, r6\n"
         "max r5, r5, c12.x\n"
         "mul r5, r5, r6.w\n"
         "rcp r6.w, r6.w\n"
         "mul r5, r5, c10.w\n"
         "slt r4.x, r6.w, c11.w\n"
         "mul r5, r5, r4.x\n"
         "mad r1, r5, c11, r1\n"
         "min r4, r1, c12.x\n"
         "add r4, r0, r4\n"
         "mul oD0, r4, c12.z\n"
         "mul oD1.xyz, r1, c12.z\n"
         "mov oD1.w, c12.y\n",
         {}, 0},
        {"packed frame, skinned: unpacked after the bone index", 0x80, 0x41006, {}, 1,
         "def c4, 768, 2, -1, 1\n"
         "dcl_position v0\n"
         "dcl_blendindices v1\n"
         "dcl_normal v2\n"
         "dcl_tangent v3\n"
         "dcl_binormal v4\n"
         "mul r0.x, v1.z, c4.x\n"
         "mov a0.x, r0.x\n"
         "mad r0.xyz, v3, c4.y, c4.z\n"
         "mad r1.xyz, v4, c4.y, c4.z\n"
         "mad r2.xyz, v2, c4.y, c4.z\n"
         "m4x3 r3.xyz, v0, c[a0.x + 53]\n"
         "mov r3.w, c4.w\n"
         "m4x4 oPos, r3, c0\n",
         {53, Reg(53, 3), 2, Reg(0, 4)}, 0},
        // Texture coordinate entries.
        {"sets 0 and 1 of two, then set 2 of none", 0x80, 0x202, {0, 1, 2}, 0,
         "def c4, 0, 0, 0, 0\n"
         "dcl_position v0\n"
         "dcl_texcoord0 v7\n"
         "dcl_texcoord1 v8\n"
         "m4x4 oPos, v0, c0\n"
         "mov oT0.xy, v7\n"
         "mov oT1.xy, v8\n"
         "mov oT2.xy, c4.x\n",
         {}, 0},
        {"an empty entry writes zero", 0x80, 0x202, {0xFFFFFFFF, 1}, 0,
         "def c4, 0, 0, 0, 0\n"
         "dcl_position v0\n"
         "dcl_texcoord0 v7\n"
         "dcl_texcoord1 v8\n"
         "m4x4 oPos, v0, c0\n"
         "mov oT0.xy, c4.x\n"
         "mov oT1.xy, v8\n",
         {}, 0},
        {"a colour entry does not count as a texture coordinate", 0x80, 0x102, {0x20000, 0xFFFFFFFF, 0}, 0,
         "def c4, 0.5, 0, 0, 0\n"
         "dcl_position v0\n"
         "dcl_texcoord0 v7\n"
         "m4x4 oPos, v0, c0\n"
         "mad oD0, v7, c4.x, c4.x\n"
         "mov oT0.xy, c4.y\n"
         "mov oT1.xy, v7\n",
         {}, 0},
        {"four components", 0x80, 0x102, {0x100}, 0,
         "dcl_position v0\n"
         "dcl_texcoord0 v7\n"
         "m4x4 oPos, v0, c0\n"
         "mov oT0, v7\n",
         {}, 0},
        {"three components", 0x80, 0x102, {0x200}, 0,
         "dcl_position v0\n"
         "dcl_texcoord0 v7\n"
         "m4x4 oPos, v0, c0\n"
         "mov oT0.xyz, v7\n",
         {}, 0},
        {"texture transform of (x, y, 1, 1)", 0x80, 0x102, {0x8000}, 0,
         "def c7, 1, 0, 0, 0\n"
         "dcl_position v0\n"
         "dcl_texcoord0 v7\n"
         "m4x4 oPos, v0, c0\n"
         "mov r0.xy, v7\n"
         "mov r0.zw, c7.x\n"
         "dp4 r1.x, r0, c4\n"
         "dp4 r1.y, r0, c5\n"
         "mov oT0.xy, r1\n",
         {5, Reg(0, 4), 39, Reg(4, 3)}, 0},
        {"texture transform with four components", 0x80, 0x102, {0x8100}, 0,
         "def c7, 1, 0, 0, 0\n"
         "dcl_position v0\n"
         "dcl_texcoord0 v7\n"
         "m4x4 oPos, v0, c0\n"
         "mov r0.xy, v7\n"
         "mov r0.zw, c7.x\n"
         "dp4 r1.x, r0, c4\n"
         "dp4 r1.y, r0, c5\n"
         "dp4 r1.zw, r0, c6\n"
         "mov oT0, r1\n",
         {}, 0},
        {"screen mapping", 0x80, 0x102, {0x400}, 0,
         "def c4, 0.5, 0, 0, 0\n"
         "dcl_position v0\n"
         "dcl_texcoord0 v7\n"
         "m4x4 oPos, v0, c0\n"
         "mad r0.x, v7.x, c4.x, c4.x\n"
         "mad r0.y, -v7.y, c4.x, c4.x\n"
         "mov oT0.xy, r0\n",
         {}, 0},
        {"depth holds the clip-space position", 0x80, 0x2, {0xD}, 0,
         "dcl_position v0\n"
         "m4x4 r0, v0, c0\n"
         "mov oPos, r0\n"
         "rcp r1.y, r0.w\n"
         "mul r1.x, r0.z, r1.y\n"
         "mov oT0.xy, r1\n",
         {}, 0},
        {"world eye vector reflected about the world normal", 0x80, 0x12, {0x2038}, 0,
         "def c8, 1, 0, 0, 0\n"
         "dcl_position v0\n"
         "dcl_normal v2\n"
         "m4x4 oPos, v0, c0\n"
         "m4x3 r0.xyz, v0, c4\n"
         "mov r0.w, c8.x\n"
         "add r1.xyz, c7, -r0\n"
         "dp3 r1.w, r1, r1\n"
         "rsq r1.w, r1.w\n"
         "mul r1.xyz, r1, r1.w\n"
         "m3x3 r3.xyz, v2, c4\n"
         "dp3 r3.w, r3, r3\n"
         "rsq r3.w, r3.w\n"
         "mul r3.xyz, r3, r3.w\n"
         "dp3 r2, -r1, r3\n"
         "add r2, r2, r2\n"
         "mad r2.xyz, -r2, r3, -r1\n"
         "mov oT0.xy, r2\n",
         {5, Reg(0, 4), 3, Reg(4, 3), 47, Reg(7, 1)}, 0},
        {"tangent-space normal", 0x80, 0x2, {0x1B}, 0,
         "def c4, 0, 1, 0, 0\n"
         "dcl_position v0\n"
         "m4x4 oPos, v0, c0\n"
         "mov r0.xy, c4.x\n"
         "mov r0.zw, c4.y\n"
         "mov oT0.xy, r0\n",
         {}, 0},
        {"tangent-space light direction from the unpacked frame", 0x80, 0x40012, {0x1A}, 0,
         "def c8, 2, -1, 0, 0\n"
         "dcl_position v0\n"
         "dcl_normal v2\n"
         "dcl_tangent v3\n"
         "dcl_binormal v4\n"
         "mad r0.xyz, v3, c8.x, c8.y\n"
         "mad r1.xyz, v4, c8.x, c8.y\n"
         "mad r2.xyz, v2, c8.x, c8.y\n"
         "m4x4 oPos, v0, c0\n"
         "mov r3, c4\n"
         "mul r4, -r3.x, c5\n"
         "mad r4, -r3.y, c6, r4\n"
         "mad r4, -r3.z, c7, r4\n"
         "dp3 r3.x, r0, r4\n"
         "dp3 r3.y, r1, r4\n"
         "dp3 r3.z, r2, r4\n"
         "dp3 r3.w, r3, r3\n"
         "rsq r3.w, r3.w\n"
         "mul r3.xyz, r3, r3.w\n"
         "mov oT0.xyz, r3\n",
         {5, Reg(0, 4), 15, Reg(4, 1), 3, Reg(5, 3)}, 0},
        {"a colour entry of a set the format lacks", 0x80, 0x102, {0x20002}, 0,
         "def c4, 0, 0, 0, 0\n"
         "dcl_position v0\n"
         "dcl_texcoord0 v7\n"
         "m4x4 oPos, v0, c0\n"
         "mov oD0, c4.x\n",
         {}, 0},
        {"colours in the order w, y, z, x", 0x80, 0x102, {0x60000}, 0,
         "def c4, 0.5, 0, 0, 0\n"
         "dcl_position v0\n"
         "dcl_texcoord0 v7\n"
         "m4x4 oPos, v0, c0\n"
         "mad oD0, v7.wyzx, c4.x, c4.x\n",
         {}, 0},
        {"more than two colour entries: the third is left out", 0x80, 0x102, {0x20000, 0x20000, 0x20000, 0}, 0,
         "def c4, 0.5, 0, 0, 0\n"
         "dcl_position v0\n"
         "dcl_texcoord0 v7\n"
         "m4x4 oPos, v0, c0\n"
         "mad oD0, v7, c4.x, c4.x\n"
         "mad oD1, v7, c4.x, c4.x\n"
         "mov oT0.xy, v7\n",
         {}, 0},
        {"height haze", 0x40, 0x2, {}, 0,
         "def c12, 1, 0, 0, 0\n"
         "dcl_position v0\n"
         "m4x4 oPos, v0, c0\n"
         "m4x3 r0.xyz, v0, c4\n"
         "mov r0.w, c12.x\n"
         "dp4 r2.z, r0, c11\n"
         "mad r1.x, -r2.z, c7.z, c7.w\n"
         "mad r1.y, -r0.z, c8.z, c8.w\n"
         "mov r1.w, c12.x\n"
         "mad r1.z, -r2.z, c8.y, r1.w\n"
         "min r1.x, r1.x, r1.y\n"
         "max oFog, r1.x, r1.z\n",
         {5, Reg(0, 4), 3, Reg(4, 3), 52, Reg(7, 1), 51, Reg(8, 1), 1, Reg(9, 3)}, 0},
    };
    for (const ProgramCase& c : cases) {
        // Names the row in any failure below, including those raised inside Generate, which
        // otherwise would point only at the shared helper.
        SCOPED_TRACE(c.name);
        Generated g = Generate(c.key, c.fvf, c.entries, c.bones);
        EXPECT_TRUE(g.ok);
        // Compares contents, not addresses, since the left side is a std::string.
        EXPECT_EQ(g.text, c.text);
        if (!c.bindings.empty()) {
            EXPECT_EQ(g.bindings, c.bindings);
        }
        if (c.tokens) {
            EXPECT_EQ(g.tokens.size(), c.tokens);
        }
    }
}

// Guards against output that depends on anything but the arguments, such as uninitialised memory
// or state kept from an earlier call. The four entries take different paths, each seen alone in
// the table above: a reflected vector, a texture transform, a tangent-space light direction and
// the depth.
TEST(Dx9ShaderGen, TheSameKeyGivesTheSameTokens) {
    const uint32_t entries[] = {0x2038, 0x8000, 0x1A, 0xD};
    TArray<uint32_t> tokens[2], bindings[2];
    for (int i = 0; i < 2; ++i)
        DxShaderGenerate(&tokens[i], &bindings[i], 0x1F12, 0x40112, 4, entries, 4);
    // The counts must match before memcmp, which reads the first array's length from both; the
    // ASSERT ends the test otherwise.
    ASSERT_EQ(tokens[0].Count(), tokens[1].Count());
    EXPECT_EQ(memcmp(tokens[0].Ptr(), tokens[1].Ptr(), tokens[0].Bytes()), 0);
    ASSERT_EQ(bindings[0].Count(), bindings[1].Count());
    EXPECT_EQ(memcmp(bindings[0].Ptr(), bindings[1].Ptr(), bindings[0].Bytes()), 0);
}

// Seven lights of each kind use the constants 0 to 6 of both kinds; the
// eighth are never read.
TEST(Dx9ShaderGen, SevenLightsOfEachKindUseTheFirstSevenConstants) {
    // The key holds 7 in bits 0 to 2 and 7 in bits 3 to 5, the two light counts, so 0x3F is the
    // largest pair it can carry. Bit 8 turns the lighting on, and the format 0x12 supplies the
    // normal without which the lights would be skipped.
    Generated g = Generate(0x13F, 0x12);
    std::vector<uint32_t> indices;
    // Every second word is a register range; stepping by two collects the constant indices alone,
    // so a range can't be mistaken for an index.
    for (size_t i = 0; i < g.bindings.size(); i += 2)
        indices.push_back(g.bindings[i]);
    for (uint32_t k = 0; k < 7; ++k) {
        // Each base starts a block of eight constants, two blocks for each kind of light. In the
        // table above, one directional light binds 15 for its direction and 7 for its colour,
        // which is k = 0 here.
        for (uint32_t base : {7u, 15u, 23u, 31u})
            EXPECT_NE(std::find(indices.begin(), indices.end(), base + k), indices.end()) << base + k;
    }
    // The last index of each block, base + 7: 7 + 7 = 14, 15 + 7 = 22, and so on.
    for (uint32_t eighth : {14u, 22u, 30u, 38u})
        EXPECT_EQ(std::find(indices.begin(), indices.end(), eighth), indices.end()) << eighth;
}

// Whether a stream defines a constant register.
bool Defines(const TArray<uint32_t>& tokens, uint32_t reg) {
    // Walks over single words instead of whole instructions, so it needs no instruction lengths; a
    // match takes both the def opcode and the register as its neighbour. Writing the bound as i +
    // 1 keeps tokens[i + 1] in range and also holds for an empty stream, where Count() - 1 would
    // wrap around.
    for (uint32_t i = 0; i + 1 < tokens.Count(); ++i) {
        if (tokens[i] == D3d9TokenInstruction(D3DSIO_DEF) && tokens[i + 1] == D3d9TokenDest(D3DSPR_CONST, reg))
            return true;
    }
    return false;
}

// Constants that would reach the bone palette at c53, built-in or literal,
// refuse the key as a device would; one light fewer is taken. (These keys
// are past vs_1_1's instruction slots too: a device would refuse them as
// well.)
TEST(Dx9ShaderGen, SkinnedKeysWhoseConstantsReachTheBonesAreRefused) {
    TArray<uint32_t> tokens, bindings;
    // Each 0x8000 entry is a texture transform and takes three constant registers, so the length
    // of the list sets how far the built-in constants reach: 15 registers for five entries, 21 for
    // seven. The 67 bones take c53 to c253, three registers each.
    const std::vector<uint32_t> five(5, 0x8000), seven(7, 0x8000), four(4, 0x8000);
    // Built-in constants end at c51; two literal registers would take c52
    // and c53.
    EXPECT_FALSE(DxShaderGenerate(&tokens, &bindings, 0x93F, 0x48106, 5, five.data(), 67));
    // A refused key still leaves its tokens behind, which lets the test confirm that the literal
    // at c53 is the cause.
    EXPECT_TRUE(Defines(tokens, 53));
    // The arrays are used again, so they are emptied first: a def of c52 left from the refused key
    // would fail the last check on the next one.
    tokens.SetCount(0);
    bindings.SetCount(0);
    // 0x937 has 6 in bits 3 to 5 where 0x93F has 7. The missing light frees two registers, so the
    // built-in constants end at c49 and the two literal registers become c50 and c51, just below
    // the palette.
    EXPECT_TRUE(DxShaderGenerate(&tokens, &bindings, 0x937, 0x48106, 5, five.data(), 67));
    EXPECT_TRUE(Defines(tokens, 50));
    EXPECT_TRUE(Defines(tokens, 51));
    EXPECT_FALSE(Defines(tokens, 52));
    // Seven transforms take the built-in constants past c52.
    bindings.SetCount(0);
    // Two more transforms than the accepted key add six registers, which moves the end of the
    // built-in constants from c49 to c55. Here the built-in constants alone overrun the palette, a
    // different reason from the literals of the first key.
    EXPECT_FALSE(DxShaderGenerate(&tokens, &bindings, 0x937, 0x48106, 7, seven.data(), 67));
    // Unskinned keys have no palette for their literals to reach.
    bindings.SetCount(0);
    EXPECT_TRUE(DxShaderGenerate(&tokens, &bindings, 0x93F, 0x40102, 4, four.data(), 0));
    // The very register that got the first key refused is defined here too, which shows that the
    // limit belongs to the palette and not to the register number.
    EXPECT_TRUE(Defines(tokens, 53));
}

// An entry holds the vector in its low four bits and the space in the next four: 0x2A is vector 10
// in space 2, and 0x5B is vector 11 in space 5. The same vector can be valid in another space, as
// 0x1A is in the table above.
TEST(Dx9ShaderGen, PairsWithoutARuleAreReportedAndWrittenAsZero) {
    struct Case {
        uint32_t entry;
        const char* line;
    } cases[] = {
        {0x2A, "2:Unhandled vector / space combination 10, 2."},
        {0x08, "2:Unhandled vector / space combination 8, 0."},
        {0x5B, "2:Unhandled vector / space combination 11, 5."},
        {0x0E, "2:Unhandled vector / space combination 14, 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Must exist before Generate runs so that the report is caught. The exact count of 1 fails
        // both a missing report and a repeated one.
        LogCapture log;
        Generated g = Generate(0x80, 0x12, {c.entry});
        // Such a pair is not a refusal: the program stays valid and its coordinate is written as
        // zero.
        EXPECT_TRUE(g.ok);
        EXPECT_EQ(LogCapture::Count(c.line), 1);
        // Looks for the two lines alone, because whatever else the program contains doesn't matter
        // to this rule. Both are needed: the mov shows which literal is read, and the def shows
        // that it is zero.
        EXPECT_NE(g.text.find("mov oT0.xy, c4.x\n"), std::string::npos) << g.text;
        EXPECT_NE(g.text.find("def c4, 0, 0, 0, 0\n"), std::string::npos) << g.text;
    }
}

TEST(Dx9ShaderGenDeathTest, HazeModeThreeIsAProgrammingError) {
    // The haze mode is bits 6 and 7 of the key: 0x0 is depth, 0x40 height, 0x80 none, and 0xC0
    // gives the value 3, for which no case exists. The call runs in a child process, so its abort
    // doesn't end the test program.
    EXPECT_DEATH(Generate(0xC0, 0x2), "No valid case for switch variable 'hazeMode'");
}

}  // namespace
