// Vertex shader token streams: what the decoder takes and refuses, and the
// disassembly of what it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9shader.h"

namespace {

using Tokens = std::vector<uint32_t>;

// The length is the number of parameter tokens that follow the instruction. The vs_1_1 streams
// here leave it at 0, while the vs_2_0 ones must give it: mov with a destination and one source
// passes 2, and a relative source adds one more.
uint32_t I(uint32_t opcode, uint32_t length = 0) {
    return D3d9TokenInstruction(opcode, length);
}
// The default mask 0xF writes all four components. Bit 0 is x, so 1 gives r0.x, 3 gives .xy and 7
// gives .xyz in the disassembly.
uint32_t Dst(uint32_t type, uint32_t index, uint32_t mask = 0xF) {
    return D3d9TokenDest(type, index, mask);
}
// The relative flag marks the constant as indexed. In vs_2_0 the caller must then put a further
// token after this one to name the index register. In vs_1_1 nothing follows, and the index is
// a0.x.
uint32_t Src(uint32_t type, uint32_t index, uint32_t swizzle = D3D9_SWIZZLE_IDENTITY, uint32_t modifier = 0,
             bool relative = false) {
    return D3d9TokenSource(type, index, swizzle, modifier, relative);
}
uint32_t Bits(float value) {
    // Def carries its constants as raw IEEE words, so the bits are copied. A cast to uint32_t
    // would convert the number instead, turning 0.5 into 0.
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// dcl_position v0, the body, the end.
Tokens Program11(const Tokens& body, uint32_t version = D3D9_VS_VERSION_11) {
    // Both versions are built here, despite the name; dcl carries its length of 2 under vs_2_0 and
    // none otherwise. Since v0 is declared up front, a body can read it freely, but a second dcl
    // of v0 in the body is a duplicate. The body must leave out the end token, which is appended
    // below.
    Tokens t = {version, I(D3DSIO_DCL, version == D3D9_VS_VERSION_20 ? 2 : 0), D3d9TokenUsage(0, 0),
                Dst(D3DSPR_INPUT, 0)};
    t.insert(t.end(), body.begin(), body.end());
    t.push_back(D3D9_SHADER_END);
    return t;
}

TEST(D3d9Shader, DecodesAndDisassemblesAProgram) {
    // The stream covers what vs_1_1 decoding has to tell apart. The comment instruction holds its
    // own size, 2, from bit 16 up, so the decoder has to step over two data words that are not
    // instructions. Masks, swizzles, negation and relative constants each appear at least once,
    // and the dcls leave a gap between v1 and v9.
    const Tokens tokens = {
        D3D9_VS_VERSION_11,
        I(D3DSIO_DEF), Dst(D3DSPR_CONST, 9), Bits(768.0f), Bits(0.5f), Bits(-1.0f), Bits(0.0f),
        I(D3DSIO_COMMENT) | 2u << 16, 0x12345678, 0x9ABCDEF0,
        I(D3DSIO_DCL), D3d9TokenUsage(D3DDECLUSAGE_POSITION, 0), Dst(D3DSPR_INPUT, 0),
        I(D3DSIO_DCL), D3d9TokenUsage(D3DDECLUSAGE_BLENDINDICES, 0), Dst(D3DSPR_INPUT, 1),
        I(D3DSIO_DCL), D3d9TokenUsage(D3DDECLUSAGE_TEXCOORD, 2), Dst(D3DSPR_INPUT, 9),
        I(D3DSIO_MUL), Dst(D3DSPR_TEMP, 0, 1), Src(D3DSPR_INPUT, 1, D3d9SwizzleReplicate(2)),
            Src(D3DSPR_CONST, 9, D3d9SwizzleReplicate(0)),
        I(D3DSIO_MOV), Dst(D3DSPR_ADDR, 0, 1), Src(D3DSPR_TEMP, 0, D3d9SwizzleReplicate(0)),
        I(D3DSIO_M4x3), Dst(D3DSPR_TEMP, 1, 7), Src(D3DSPR_INPUT, 0), Src(D3DSPR_CONST, 53, D3D9_SWIZZLE_IDENTITY, 0, true),
        I(D3DSIO_M4x4), Dst(D3DSPR_RASTOUT, 0), Src(D3DSPR_TEMP, 1), Src(D3DSPR_CONST, 0),
        I(D3DSIO_MAD), Dst(D3DSPR_RASTOUT, 1), Src(D3DSPR_TEMP, 1, D3d9SwizzleReplicate(2), D3DSPSM_NEG),
            Src(D3DSPR_CONST, 4, D3d9SwizzleReplicate(2)), Src(D3DSPR_CONST, 4, D3d9SwizzleReplicate(3)),
        I(D3DSIO_MOV), Dst(D3DSPR_TEXCRDOUT, 3, 3), Src(D3DSPR_INPUT, 9, D3d9Swizzle(1, 0, 3, 2)),
        I(D3DSIO_MOV), Dst(D3DSPR_ATTROUT, 1), Src(D3DSPR_CONST, 0, D3D9_SWIZZLE_IDENTITY, 0, true),
        D3D9_SHADER_END,
        0xDEADBEEF,  // past the end: not read
    };
    D3d9ShaderProgram program;
    std::string why;
    // A failed decode ends the test here, because the checks below read fields that a refused
    // stream does not fill.
    ASSERT_TRUE(D3d9ShaderDecode(tokens.data(), tokens.size(), &program, &why)) << why;
    // The count takes in the end token but not the stray word after it, hence the size less one. A
    // caller can pass a buffer longer than the shader and learn where the shader stops.
    EXPECT_EQ(program.tokenCount, tokens.size() - 1);
    // One bit for each declared input: v0, v1 and v9 give 0x1 + 0x2 + 0x200.
    EXPECT_EQ(program.inputMask, 0x203u);
    EXPECT_EQ(program.inputUsage[9], (uint32_t)D3DDECLUSAGE_TEXCOORD);
    EXPECT_EQ(program.inputUsageIndex[9], 2u);
    // Bits 0 and 1 stand for r0, written by mul, and r1, written by m4x3.
    EXPECT_EQ(program.tempMask, 3u);
    // Four bits for the four outputs written: oPos, oFog, oT3 and oD1. A partial write such as
    // oT3.xy still marks its register.
    EXPECT_EQ(program.outputMask, 0x1u | 0x2u | 0x20u | (1u << 11));
    EXPECT_TRUE(program.relative);
    // In stream order: mul 1, mov 1, m4x3 3, m4x4 4, then mad and the last two movs 1 each, 12 in
    // all. A matrix instruction costs one slot per row. Def, dcl and the comment add nothing.
    EXPECT_EQ(program.slots, 1u + 1u + 3u + 4u + 1u + 1u + 1u);
    // The text leaves out whatever is a default. A full mask and the identity swizzle print
    // nothing, a replicated swizzle shrinks to one letter, usage index 0 has no digit, and a
    // relative constant at c0 prints as c[a0.x] without "+ 0". The comment instruction leaves no
    // line.
    EXPECT_EQ(D3d9ShaderDisassemble(program),
              "vs_1_1\n"
              "def c9, 768, 0.5, -1, 0\n"
              "dcl_position v0\n"
              "dcl_blendindices v1\n"
              "dcl_texcoord2 v9\n"
              "mul r0.x, v1.z, c9.x\n"
              "mov a0.x, r0.x\n"
              "m4x3 r1.xyz, v0, c[a0.x + 53]\n"
              "m4x4 oPos, r1, c0\n"
              "mad oFog, -r1.z, c4.z, c4.w\n"
              "mov oT3.xy, v9.yxwz\n"
              "mov oD1, c[a0.x]\n");
}

TEST(D3d9Shader, Version20CarriesLengthsAndRelativeTokens) {
    // The mov has length 3 because the token for a0.y counts as a parameter beside the destination
    // and c7. If the decoder passed over it, a parameter would stand where the nrm instruction is
    // due. The mova writes both a0.x and a0.y, so the index here can come from y, which vs_1_1
    // does not allow.
    const Tokens tokens = {
        D3D9_VS_VERSION_20,
        I(D3DSIO_DCL, 2), D3d9TokenUsage(0, 0), Dst(D3DSPR_INPUT, 0),
        I(D3DSIO_MOVA, 2), Dst(D3DSPR_ADDR, 0, 3), Src(D3DSPR_INPUT, 0),
        I(D3DSIO_MOV, 3), Dst(D3DSPR_RASTOUT, 0), Src(D3DSPR_CONST, 7, D3D9_SWIZZLE_IDENTITY, 0, true),
            D3d9TokenSource(D3DSPR_ADDR, 0, D3d9SwizzleReplicate(1)),
        I(D3DSIO_NRM, 2), Dst(D3DSPR_TEMP, 0), Src(D3DSPR_INPUT, 0),
        I(D3DSIO_SINCOS, 4), Dst(D3DSPR_TEMP, 1, 3), Src(D3DSPR_TEMP, 0, D3d9SwizzleReplicate(0)),
            Src(D3DSPR_CONST, 0), Src(D3DSPR_CONST, 1),
        D3D9_SHADER_END,
    };
    D3d9ShaderProgram program;
    std::string why;
    ASSERT_TRUE(D3d9ShaderDecode(tokens.data(), tokens.size(), &program, &why)) << why;
    EXPECT_EQ(D3d9ShaderDisassemble(program),
              "vs_2_0\n"
              "dcl_position v0\n"
              "mova a0.xy, v0\n"
              "mov oPos, c[a0.y + 7]\n"
              "nrm r0, v0\n"
              "sincos r1.xy, r0.x, c0, c1\n");
}

// A stream the decoder must turn down. The reason is matched as a substring, so each row has to
// pick words that tell its own refusal from the others.
struct Refusal {
    const char* name;
    Tokens tokens;
    const char* why;  // a part of the reason
};

TEST(D3d9Shader, RefusesWhatIsNotAVertexShaderItRuns) {
    // The frame from Program11 declares v0, so a row that reads it is not refused for an
    // undeclared input, which would hide the fault under test.
    const uint32_t pos = Src(D3DSPR_INPUT, 0);
    // Range rows sit one past the last valid index: r12, v16, c256, oT8, oD2. For m4x4 the range
    // covers every row read, so c253 fails because its four rows run to c256. The empty stream
    // must be refused on its size alone, as there is no token to look at. The last row's comment
    // claims 5 words where one is left, so the size has to be checked before skipping.
    const Refusal cases[] = {
        {"no tokens", {}, "no version"},
        {"pixel shader", {0xFFFF0101, D3D9_SHADER_END}, "version"},
        {"vs_3_0", {0xFFFE0300, D3D9_SHADER_END}, "version"},
        {"no end token", {D3D9_VS_VERSION_11, I(D3DSIO_NOP)}, "no end token"},
        {"end token with other bits", Tokens{D3D9_VS_VERSION_11, 0x0100FFFF}, "end token"},
        {"a parameter for an instruction", Program11({Dst(D3DSPR_TEMP, 0)}), "where an instruction"},
        {"an instruction for a parameter", Program11({I(D3DSIO_MOV), I(D3DSIO_NOP), pos}), "not a parameter"},
        {"unknown opcode", Program11({I(99), Dst(D3DSPR_TEMP, 0), pos}), "opcode 99"},
        {"flow control", Program11({I(27), Src(D3DSPR_CONST, 0)}), "opcode 27"},
        {"vs_2_0 opcode in vs_1_1", Program11({I(D3DSIO_NRM), Dst(D3DSPR_TEMP, 0), pos}), "opcode 36"},
        {"temporary 12", Program11({I(D3DSIO_MOV), Dst(D3DSPR_TEMP, 12), pos}), "out of range"},
        {"input 16", Program11({I(D3DSIO_MOV), Dst(D3DSPR_TEMP, 0), Src(D3DSPR_INPUT, 16)}), "out of range"},
        {"constant 256", Program11({I(D3DSIO_MOV), Dst(D3DSPR_TEMP, 0), Src(D3DSPR_CONST, 256)}), "out of range"},
        {"matrix rows past the file", Program11({I(D3DSIO_M4x4), Dst(D3DSPR_RASTOUT, 0), pos, Src(D3DSPR_CONST, 253)}),
         "out of range"},
        {"texture coordinate 8", Program11({I(D3DSIO_MOV), Dst(D3DSPR_TEXCRDOUT, 8), pos}), "out of range"},
        {"colour 2", Program11({I(D3DSIO_MOV), Dst(D3DSPR_ATTROUT, 2), pos}), "out of range"},
        {"writing an input", Program11({I(D3DSIO_MOV), Dst(D3DSPR_INPUT, 1), pos}), "cannot be written"},
        {"reading an output", Program11({I(D3DSIO_MOV), Dst(D3DSPR_TEMP, 0), Src(D3DSPR_ATTROUT, 0)}),
         "cannot be read"},
        {"undeclared input", Program11({I(D3DSIO_MOV), Dst(D3DSPR_TEMP, 0), Src(D3DSPR_INPUT, 3)}),
         "without a declaration"},
        {"input declared twice", Program11({I(D3DSIO_DCL), D3d9TokenUsage(3, 0), Dst(D3DSPR_INPUT, 0)}), "twice"},
        {"declaration of an output", Program11({I(D3DSIO_DCL), D3d9TokenUsage(3, 0), Dst(D3DSPR_TEMP, 1)}),
         "declaration names"},
        {"declaration usage 14", Program11({I(D3DSIO_DCL), D3d9TokenUsage(14, 0), Dst(D3DSPR_INPUT, 1)}),
         "usage 14"},
        {"def of a temporary", Program11({I(D3DSIO_DEF), Dst(D3DSPR_TEMP, 0), 0, 0, 0, 0}), "def names"},
        {"saturated result", Program11({I(D3DSIO_MOV), Dst(D3DSPR_ATTROUT, 0) | 1u << 20, pos}), "modifiers"},
        {"empty write mask", Program11({I(D3DSIO_MOV), Dst(D3DSPR_TEMP, 0, 0), pos}), "empty write mask"},
        {"absolute source", Program11({I(D3DSIO_MOV), Dst(D3DSPR_TEMP, 0), Src(D3DSPR_INPUT, 0, 0xE4, 11)}),
         "source modifier"},
        {"relative temporary", Program11({I(D3DSIO_MOV), Dst(D3DSPR_TEMP, 0), Src(D3DSPR_TEMP, 0, 0xE4, 0, true)}),
         "only constants"},
        {"a0.y in vs_1_1", Program11({I(D3DSIO_MOV), Dst(D3DSPR_ADDR, 0, 2), pos}), "x only"},
        {"a0 written by add", Program11({I(D3DSIO_ADD), Dst(D3DSPR_ADDR, 0, 1), pos, pos}), "cannot write"},
        {"mov to a0 in vs_2_0",
         Program11({I(D3DSIO_MOV, 2), Dst(D3DSPR_ADDR, 0, 1), pos}, D3D9_VS_VERSION_20), "cannot write"},
        {"wrong length in vs_2_0", Program11({I(D3DSIO_MOV, 3), Dst(D3DSPR_TEMP, 0), pos}, D3D9_VS_VERSION_20),
         "length"},
        {"comment past the end", {D3D9_VS_VERSION_11, I(D3DSIO_COMMENT) | 5u << 16, 0}, "comment"},
    };
    for (const Refusal& c : cases) {
        // All rows share the same assertions, so the trace is what names the failing one.
        SCOPED_TRACE(c.name);
        D3d9ShaderProgram program;
        // A nonzero start value makes the final check meaningful: the version can be 0 afterwards
        // only if the decoder cleared it.
        program.version = 1;
        std::string why;
        // EXPECT rather than ASSERT, so that one wrong row does not keep the rest from running.
        EXPECT_FALSE(D3d9ShaderDecode(c.tokens.data(), c.tokens.size(), &program, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(program.version, 0u) << "a refused stream leaves no program";
    }
}

// Dcl and def take no instruction slots; vs_1_1 has 128 and vs_2_0 256.
TEST(D3d9Shader, CountsInstructionSlots) {
    // The count is how often the opcode is repeated, on top of one fixed mov. Under vs_1_1, 127
    // movs make 128 slots and pass, and 128 make 129 and fail. At four slots each, 31 m4x4 make
    // 125 and 32 make 129. Under vs_2_0 the same edge lies between 255 and 256 movs.
    struct Case {
        uint32_t version, opcode, count;
        bool ok;
    } cases[] = {
        {D3D9_VS_VERSION_11, D3DSIO_MOV, 127, true},  {D3D9_VS_VERSION_11, D3DSIO_MOV, 128, false},
        {D3D9_VS_VERSION_11, D3DSIO_M4x4, 31, true},  {D3D9_VS_VERSION_11, D3DSIO_M4x4, 32, false},
        {D3D9_VS_VERSION_20, D3DSIO_MOV, 255, true},  {D3D9_VS_VERSION_20, D3DSIO_MOV, 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << " x " << c.count);
        bool v20 = c.version == D3D9_VS_VERSION_20;
        bool matrix = c.opcode == D3DSIO_M4x4;
        Tokens body;
        // The 40 defs would break the passing rows if they took slots: 127 movs, the fixed one and
        // 40 defs would come to 168, over 128. Each def sets its own constant, c100 to c139.
        for (uint32_t i = 0; i < 40; ++i) {
            body.insert(body.end(), {I(D3DSIO_DEF, v20 ? 5 : 0), Dst(D3DSPR_CONST, 100 + i), 0, 0, 0, 0});
        }
        for (uint32_t i = 0; i < c.count; ++i) {
            // The length must agree with the tokens pushed: 2 for mov, and 3 for m4x4, whose
            // matrix source is added just below.
            body.insert(body.end(), {I(c.opcode, v20 ? (matrix ? 3 : 2) : 0), Dst(D3DSPR_RASTOUT, 0),
                                     Src(D3DSPR_INPUT, 0)});
            if (matrix)
                body.push_back(Src(D3DSPR_CONST, 0));
        }
        // The frame's mov oPos, v0 takes one slot.
        Tokens tokens = {c.version, I(D3DSIO_DCL, v20 ? 2 : 0), D3d9TokenUsage(0, 0), Dst(D3DSPR_INPUT, 0),
                         I(D3DSIO_MOV, v20 ? 2 : 0), Dst(D3DSPR_RASTOUT, 0), Src(D3DSPR_INPUT, 0)};
        tokens.insert(tokens.end(), body.begin(), body.end());
        tokens.push_back(D3D9_SHADER_END);
        D3d9ShaderProgram program;
        std::string why;
        EXPECT_EQ(D3d9ShaderDecode(tokens.data(), tokens.size(), &program, &why), c.ok) << why;
    }
}

}  // namespace

namespace {

// vs_2_0 flow control's tokens.
const uint32_t B0 = Src(D3DSPR_CONSTBOOL, 0), I0 = Src(D3DSPR_CONSTINT, 0), AL = Src(D3DSPR_LOOP, 0),
               L0 = Src(D3DSPR_LABEL, 0), L1 = Src(D3DSPR_LABEL, 1);
// This token is incomplete on its own. Being relative, it has to be followed by the index
// register, as MOV_AL does with AL to form c[aL + 4].
const uint32_t CAL = Src(D3DSPR_CONST, 4, D3D9_SWIZZLE_IDENTITY, 0, true);
// Each fragment is one whole instruction with its vs_2_0 length, so tests can nest, mismatch or
// drop them at will. They are built from the register tokens above, which must stay declared first
// because namespace-scope objects in a file are initialised in order. DEFI has length 5: the
// register and four integers, with -2 stored as its two's complement word.
const Tokens LOOP = {I(D3DSIO_LOOP, 2), AL, I0}, ENDLOOP = {I(D3DSIO_ENDLOOP)}, REP = {I(D3DSIO_REP, 1), I0},
             ENDREP = {I(D3DSIO_ENDREP)}, IF = {I(D3DSIO_IF, 1), B0}, ELSE = {I(D3DSIO_ELSE)},
             ENDIF = {I(D3DSIO_ENDIF)}, RET = {I(D3DSIO_RET)}, LABEL0 = {I(D3DSIO_LABEL, 1), L0},
             CALL0 = {I(D3DSIO_CALL, 1), L0}, MOV_AL = {I(D3DSIO_MOV, 3), Dst(D3DSPR_TEMP, 0), CAL, AL},
             DEFI = {I(D3DSIO_DEFI, 5), Dst(D3DSPR_CONSTINT, 0), 3, (uint32_t)-2, 1, 0};

// The parts are laid end to end with no check that blocks match, which lets the refusal cases
// build broken programs.
Tokens Join(std::initializer_list<Tokens> parts) {
    Tokens t;
    for (const Tokens& p : parts)
        t.insert(t.end(), p.begin(), p.end());
    return t;
}

}  // namespace

TEST(D3d9Shader, Version20FlowControlDecodesAndDisassembles) {
    // Both calls name labels that come later, after the main ret, so a label can be judged missing
    // only once the rest of the stream is known. Subroutine l0 reads aL with no loop of its own;
    // that is accepted here because its call stands inside the loop.
    const Tokens tokens = Program11(Join({DEFI,
                                          {I(D3DSIO_DEFB, 2), Dst(D3DSPR_CONSTBOOL, 0), 1},
                                          LOOP, MOV_AL, IF, CALL0, ELSE, {I(D3DSIO_CALLNZ, 2), L1, B0}, ENDIF,
                                          ENDLOOP, REP, ENDREP, RET, LABEL0, MOV_AL, RET,
                                          {I(D3DSIO_LABEL, 1), L1}, RET}),
                                    D3D9_VS_VERSION_20);
    D3d9ShaderProgram program;
    std::string why;
    ASSERT_TRUE(D3d9ShaderDecode(tokens.data(), tokens.size(), &program, &why)) << why;
    EXPECT_TRUE(program.flow);
    // This is the index just past the main ret. The dcl from Program11 is instruction 0, defi 1,
    // defb 2, loop 3 and so on to ret at 13, so 14 is label l0.
    EXPECT_EQ(program.mainEnd, 14u);
    // Instruction 4 is the mov inside the loop; its source is indexed by aL rather than a0.
    EXPECT_TRUE(program.instructions[4].source[0].relativeLoop);
    // Instruction 1 is the defi. Its second value must come back signed, not as a large unsigned
    // number.
    EXPECT_EQ(program.instructions[1].integers[1], -2);
    // loop 3, mov 1, if 3, call 2, else 1, callnz 3, endif 1, endloop 2,
    // rep 3, endrep 2, ret 1; label 0, mov 1, ret 1; label 0, ret 1.
    EXPECT_EQ(program.slots, 3u + 1 + 3 + 2 + 1 + 3 + 1 + 2 + 3 + 2 + 1 + 1 + 1 + 1);
    EXPECT_EQ(D3d9ShaderDisassemble(program),
              "vs_2_0\n"
              "dcl_position v0\n"
              "defi i0, 3, -2, 1, 0\n"
              "defb b0, true\n"
              "loop aL, i0\n"
              "mov r0, c[aL + 4]\n"
              "if b0\n"
              "call l0\n"
              "else\n"
              "callnz l1, b0\n"
              "endif\n"
              "endloop\n"
              "rep i0\n"
              "endrep\n"
              "ret\n"
              "label l0\n"
              "mov r0, c[aL + 4]\n"
              "ret\n"
              "label l1\n"
              "ret\n");
}

TEST(D3d9Shader, RefusesFlowControlItCannotRun) {
    // Seventeen ifs are closed by seventeen endifs, so the blocks balance and depth is the one
    // thing left to refuse.
    Tokens deepIf;
    for (int i = 0; i < 17; ++i)
        deepIf.insert(deepIf.end(), IF.begin(), IF.end());
    for (int i = 0; i < 17; ++i)
        deepIf.insert(deepIf.end(), ENDIF.begin(), ENDIF.end());
    const uint32_t v20 = D3D9_VS_VERSION_20;
    // Some rows need more than a look at neighbouring tokens. A loop that calls l0, which holds a
    // rep, nests loops only through the call, so the check has to follow calls. In "call from a
    // subroutine" l0 calls itself, which the one-deep rule also shuts out. "If without endif"
    // comes to light when the end token is reached with the block still open.
    const Refusal cases[] = {
        {"flow in vs_1_1", Program11({I(D3DSIO_REP), I0, I(D3DSIO_ENDREP)}), "not a vs_1"},
        {"defi in vs_1_1", Program11({I(D3DSIO_DEFI), Dst(D3DSPR_CONSTINT, 0), 1, 0, 0, 0}), "not a vs_1"},
        {"defi past i15", Program11({I(D3DSIO_DEFI, 5), Dst(D3DSPR_CONSTINT, 16), 1, 0, 0, 0}, v20), "i0 to i15"},
        {"defb into an integer", Program11({I(D3DSIO_DEFB, 2), Dst(D3DSPR_CONSTINT, 0), 1}, v20), "b0 to b15"},
        {"if without endif", Program11(IF, v20), "inside a block"},
        {"endif without if", Program11(ENDIF, v20), "without its if"},
        {"two elses", Program11(Join({IF, ELSE, ELSE, ENDIF}), v20), "without its if"},
        {"if 17 deep", Program11(deepIf, v20), "nested deeper"},
        {"endloop closing a rep", Program11(Join({REP, ENDLOOP}), v20), "without its start"},
        {"loop in a loop", Program11(Join({LOOP, REP, ENDREP, ENDLOOP}), v20), "do not nest"},
        {"loop through a looping subroutine",
         Program11(Join({LOOP, CALL0, ENDLOOP, RET, LABEL0, REP, ENDREP, RET}), v20), "loops do not nest"},
        {"aL outside a loop", Program11(MOV_AL, v20), "aL read outside"},
        {"call to a missing label", Program11(Join({CALL0, RET}), v20), "does not exist"},
        {"label before the main ret", Program11(Join({LABEL0, RET}), v20), "does not follow"},
        {"label twice", Program11(Join({RET, LABEL0, RET, LABEL0, RET}), v20), "twice"},
        {"subroutine without ret", Program11(Join({RET, LABEL0}), v20), "without its ret"},
        {"call from a subroutine", Program11(Join({RET, LABEL0, CALL0, RET}), v20), "nest one deep"},
        {"ret inside an if", Program11(Join({IF, RET, ENDIF}), v20), "inside a block"},
        {"instruction after the main ret",
         Program11(Join({RET, {I(D3DSIO_MOV, 2), Dst(D3DSPR_TEMP, 0), Src(D3DSPR_INPUT, 0)}}), v20),
         "outside the main program"},
        {"if on an integer", Program11(Join({{I(D3DSIO_IF, 1), I0}, ENDIF}), v20), "register type"},
        {"integer in arithmetic", Program11({I(D3DSIO_MOV, 2), Dst(D3DSPR_TEMP, 0), I0}, v20), "cannot be read"},
        {"label l16", Program11(Join({RET, {I(D3DSIO_LABEL, 1), Src(D3DSPR_LABEL, 16)}, RET}), v20), "out of range"},
        {"negated boolean", Program11(Join({{I(D3DSIO_IF, 1), Src(D3DSPR_CONSTBOOL, 0, D3D9_SWIZZLE_IDENTITY, 13)},
                                            ENDIF}),
                                      v20),
         "register type"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        D3d9ShaderProgram program;
        std::string why;
        // Here the result and the reason are checked, not the state the program is left in.
        EXPECT_FALSE(D3d9ShaderDecode(c.tokens.data(), c.tokens.size(), &program, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}
