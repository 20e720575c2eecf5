// The OpenGL device's translation of vertex shader tokens, run on Mesa's
// software rasteriser with transform feedback: every output of every
// translated program equals the reference interpreter's on random inputs
// and constants, once the position is taken to GL's conventions (half-pixel
// shift, flipped y, depth bias, depth range).
#include <gtest/gtest.h>

#include <GL/glcorearb.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/dx9/tests/vsinterp.h"
#include "platform/d3d9/d3d9gl.h"
#include "platform/window/platdevwin.h"
#include "platform/window/platgl.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"
#include "engine/gr/dx9/tests/gltest.h"


namespace {

// One list feeds both the members and the loading code in Gl, so a function added here is declared
// and looked up without further changes. The names leave out the gl prefix, which the loader puts
// back.
#define VSGL_FUNCTIONS(X)                                            \
    X(PFNGLCREATESHADERPROC, CreateShader)                           \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                           \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                         \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                             \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                   \
    X(PFNGLDELETESHADERPROC, DeleteShader)                           \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                         \
    X(PFNGLATTACHSHADERPROC, AttachShader)                           \
    X(PFNGLTRANSFORMFEEDBACKVARYINGSPROC, TransformFeedbackVaryings) \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                             \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                           \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                 \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                         \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                               \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)           \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)             \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)               \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                               \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                               \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                         \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                               \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                       \
    X(PFNGLBUFFERDATAPROC, BufferData)                               \
    X(PFNGLGETBUFFERSUBDATAPROC, GetBufferSubData)                   \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                     \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)               \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                     \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)             \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)     \
    X(PFNGLENABLEPROC, Enable)                                       \
    X(PFNGLDISABLEPROC, Disable)                                     \
    X(PFNGLBEGINTRANSFORMFEEDBACKPROC, BeginTransformFeedback)       \
    X(PFNGLENDTRANSFORMFEEDBACKPROC, EndTransformFeedback)           \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                               \
    X(PFNGLGETERRORPROC, GetError)

struct Gl {
#define VSGL_MEMBER(type, name) type name = nullptr;
    VSGL_FUNCTIONS(VSGL_MEMBER)
#undef VSGL_MEMBER
    bool Load() {
        // The loop of lookups does not stop at a function that cannot be found; the answer is true
        // when every pointer is set. The caller needs a GL context first.
        bool all = true;
// The name is turned into a string and joined to the prefix, so CreateShader is looked up as
// glCreateShader.
#define VSGL_LOAD(type, name)                                                        \
    name = reinterpret_cast<type>(PlatGlGetProcAddress("gl" #name));                 \
    all = all && name;
        VSGL_FUNCTIONS(VSGL_LOAD)
#undef VSGL_LOAD
        return all;
    }
};

// The window exists just to carry a GL context, so its procedure answers 0 to whatever it is sent.
intptr_t NoProc(PlatWindow*, uint32_t, uint64_t, int64_t) {
    return 0;
}

constexpr uint32_t VERTICES = 16;
// Position, two colours, the fog value and eight texture coordinates make 4 + 4 + 4 + 1 + 32 = 45
// floats a vertex. The sum must agree with the list of varyings in Capture and with the offsets at
// which Check reads them.
constexpr uint32_t OUTPUT_FLOATS = 4 + 4 + 4 + 1 + 4 * 8;
// The first two are half a pixel in clip space for the 64 by 32 window, since one pixel there is
// 2/64 wide and 2/32 high. The third is a depth bias. As x and y get different values, a swap of
// the two would be seen.
const float ADJUST[4] = {1.0f / 64.0f, 1.0f / 32.0f, 0.0005f, 0.0f};

// Owns a window, its GL context and the function table. Check is what the tests call: it
// translates a token stream, has Capture run it on GL, and runs the interpreter over the same
// inputs.
class Dx9VsGl : public testing::Test {
protected:
    PlatWindow* window = nullptr;
    PlatGlContext* context = nullptr;
    Gl gl;

    void SetUp() override {
        if (!DisplayWithDefaultVisual())
            GTEST_SKIP() << "no display";
        PlatRect rect = {0, 0, 64, 32};
        window = PlatDevWindowSdlApi()->create("vsgl", &rect, NoProc, nullptr);
        ASSERT_TRUE(window);
        context = PlatGlContextCreate(window);
        ASSERT_TRUE(context);
        // The functions are looked up after the context is created. Nothing in the fixture makes
        // the context current separately, so the create call has to leave it that way.
        ASSERT_TRUE(gl.Load());
    }
    void TearDown() override {
        // The context goes before the window it was made for. Either may be null when SetUp
        // skipped or failed halfway.
        if (context)
            PlatGlContextDestroy(context);
        if (window)
            PlatDevWindowSdlApi()->destroy(window);
    }

    // Runs the translated program over the inputs of every vertex (one set
    // of constants) and answers the captured outputs.
    std::vector<float> Capture(const std::string& source, const std::vector<VsInputs>& vertices) {
        GLuint shader = gl.CreateShader(GL_VERTEX_SHADER);
        const char* text = source.c_str();
        gl.ShaderSource(shader, 1, &text, nullptr);
        gl.CompileShader(shader);
        GLint ok = 0;
        gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        // On a compile error the test output gets the log with the whole generated source, and the
        // empty result makes the size assertion in Check stop the comparison.
        if (!ok) {
            char log[1024] = {};
            gl.GetShaderInfoLog(shader, sizeof(log), nullptr, log);
            ADD_FAILURE() << log << "\n" << source;
            return {};
        }
        GLuint program = gl.CreateProgram();
        gl.AttachShader(program, shader);
        // The order of the names is the order of the floats in each captured vertex. GL takes the
        // list into account when the program is linked, so it has to be given before that.
        const char* varyings[] = {"gl_Position", "tq_diffuse", "tq_specular", "tq_fog",    "tq_tex[0]", "tq_tex[1]",
                                  "tq_tex[2]",   "tq_tex[3]",  "tq_tex[4]",   "tq_tex[5]", "tq_tex[6]", "tq_tex[7]"};
        gl.TransformFeedbackVaryings(program, 12, varyings, GL_INTERLEAVED_ATTRIBS);
        gl.LinkProgram(program);
        // The shader is attached, so GL just marks it for deletion and drops it along with the
        // program.
        gl.DeleteShader(shader);
        gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
        EXPECT_TRUE(ok);
        gl.UseProgram(program);
        GLuint block = gl.GetUniformBlockIndex(program, "tq_vsConstants");
        EXPECT_NE(block, GL_INVALID_INDEX);
        // The constants' block is tied to binding point 0, where the uniform buffer is attached
        // below.
        gl.UniformBlockBinding(program, block, 0);
        // The uniform call acts on the program in use, so it must follow UseProgram.
        gl.Uniform4fv(gl.GetUniformLocation(program, "tq_viewAdjust"), 1, ADJUST);

        GLuint buffers[3], vertexArray;
        gl.GenBuffers(3, buffers);
        gl.GenVertexArrays(1, &vertexArray);
        gl.BindVertexArray(vertexArray);
        std::vector<float> attributes;
        // The input registers are laid out vertex by vertex, 16 registers of 4 floats, or 256
        // bytes. The attribute pointers below use this as the stride, with register v at byte 16 *
        // v.
        for (const VsInputs& in : vertices)
            for (const VsVec& v : in.v)
                attributes.insert(attributes.end(), v.begin(), v.end());
        gl.BindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(attributes.size() * 4), attributes.data(), GL_STATIC_DRAW);
        for (GLuint v = 0; v < 16; ++v) {
            gl.EnableVertexAttribArray(v);
            gl.VertexAttribPointer(v, 4, GL_FLOAT, GL_FALSE, 16 * 16, (const void*)(uintptr_t)(16 * v));
        }
        std::vector<float> constants;
        // A draw has one set of constants, so those of the first vertex are uploaded. The caller
        // must give every vertex the same ones, as the interpreter reads them from each vertex.
        for (const VsVec& c : vertices[0].c)
            constants.insert(constants.end(), c.begin(), c.end());
        gl.BindBuffer(GL_UNIFORM_BUFFER, buffers[1]);
        gl.BufferData(GL_UNIFORM_BUFFER, (GLsizeiptr)(constants.size() * 4), constants.data(), GL_STATIC_DRAW);
        gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[1]);
        std::vector<float> out(vertices.size() * OUTPUT_FLOATS);
        gl.BindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffers[2]);
        // The buffer has to be given its size before the capture starts: 16 vertices of 45 floats
        // take 2880 bytes.
        gl.BufferData(GL_TRANSFORM_FEEDBACK_BUFFER, (GLsizeiptr)(out.size() * 4), nullptr, GL_STATIC_READ);
        gl.BindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffers[2]);
        // Nothing is to be drawn and the program has no fragment shader; the vertex stage and the
        // capture still run with rasterisation off.
        gl.Enable(GL_RASTERIZER_DISCARD);
        // With points, each vertex gives one captured record in the order of the input, so record
        // n belongs to vertex n.
        gl.BeginTransformFeedback(GL_POINTS);
        gl.DrawArrays(GL_POINTS, 0, (GLsizei)vertices.size());
        gl.EndTransformFeedback();
        gl.Disable(GL_RASTERIZER_DISCARD);
        // Reading the buffer back waits until GL has finished the draw, so no separate
        // synchronisation is needed.
        gl.GetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, (GLsizeiptr)(out.size() * 4), out.data());
        // GL keeps an error until it is asked for, so this one call reports trouble from any of
        // the calls above.
        EXPECT_EQ(gl.GetError(), (GLenum)GL_NO_ERROR);
        gl.BindVertexArray(0);
        gl.DeleteVertexArrays(1, &vertexArray);
        gl.DeleteBuffers(3, buffers);
        gl.DeleteProgram(program);
        return out;
    }

    // Translates the stream, runs it both ways and compares.
    void Check(const std::vector<uint32_t>& tokens, bool clipControl, std::mt19937& rng, float spread = 2.0f) {
        std::string source, why;
        // The same tokens go two ways: into GLSL source here, and decoded below into the program
        // that the interpreter runs.
        ASSERT_TRUE(D3d9GlVertexShaderSource(tokens.data(), tokens.size(), clipControl, &source, &why)) << why;
        D3d9ShaderProgram program;
        ASSERT_TRUE(D3d9ShaderDecode(tokens.data(), tokens.size(), &program, &why)) << why;
        std::uniform_real_distribution<float> value(-spread, spread);
        std::vector<VsInputs> vertices(VERTICES);
        // The first vertex gets its random constants, and the loop below copies them to the
        // others, because Capture uploads a single set.
        for (VsVec& c : vertices[0].c)
            c = {value(rng), value(rng), value(rng), value(rng)};
        for (VsInputs& in : vertices) {
            in.c = vertices[0].c;
            for (VsVec& v : in.v)
                v = {value(rng), value(rng), value(rng), value(rng)};
            // Blend indices as a colour's bytes over 255.
            in.v[1][2] = (float)(rng() % 8) / 255.0f;
        }
        std::vector<float> captured = Capture(source, vertices);
        // Capture answers an empty vector when the source does not compile; the loop below would
        // then read past its end.
        ASSERT_EQ(captured.size(), VERTICES * OUTPUT_FLOATS);
        for (uint32_t n = 0; n < VERTICES; ++n) {
            VsOutputs want = VsRun(program, vertices[n]);
            const float* got = &captured[n * OUTPUT_FLOATS];
            VsVec p = want.position;
            float w = p[3];
            // The offsets are multiplied by w because GL divides by w later: for w = 2, x gains
            // 2/64 before the division and 1/64 after it. The y axis is negated, as the two
            // interfaces count rows from opposite ends.
            VsVec gl = {p[0] + ADJUST[0] * w, ADJUST[1] * w - p[1], p[2] + ADJUST[2] * w, w};
            // Without clip control, GL expects depth from -w to w where Direct3D has 0 to w. So 0
            // becomes -w, and w stays w.
            if (!clipControl)
                gl[2] = 2.0f * gl[2] - w;
            auto near = [&](const char* what, const VsVec& expected, const float* actual, int components) {
                for (int c = 0; c < components; ++c) {
                    // The tolerance is 0.001 for values up to 1 and grows in proportion above
                    // that, since reciprocals and powers can give large numbers whose last digits
                    // differ.
                    float tolerance = 1e-3f * std::max(1.0f, std::fabs(expected[c]));
                    EXPECT_NEAR(actual[c], expected[c], tolerance) << what << "[" << c << "] of vertex " << n;
                }
            };
            // The offsets 0, 4, 8, 12 and 13 follow from the sizes of the outputs before them. Fog
            // takes a single float, so the texture coordinates start at 13.
            near("position", gl, got, 4);
            near("oD0", want.color[0], got + 4, 4);
            near("oD1", want.color[1], got + 8, 4);
            near("oFog", want.fog, got + 12, 1);
            for (int t = 0; t < 8; ++t)
                near(("oT" + std::to_string(t)).c_str(), want.texCoord[t], got + 13 + 4 * t, 4);
        }
    }
};

// Runs the back end's own shader generator and hands back just the tokens. The bindings are
// required by the call but not compared. A refused key fails the test and gives whatever tokens
// were produced.
std::vector<uint32_t> Generated(uint32_t key, uint32_t fvf, const std::vector<uint32_t>& entries, uint32_t bones) {
    TArray<uint32_t> tokens, bindings;
    EXPECT_TRUE(DxShaderGenerate(&tokens, &bindings, key, fvf, (uint32_t)entries.size(), entries.data(), bones));
    return std::vector<uint32_t>(tokens.begin(), tokens.end());
}

TEST_F(Dx9VsGl, GeneratedShadersGiveWhatTheInterpreterGives) {
    const struct {
        uint32_t key, fvf;
        std::vector<uint32_t> entries;
    } keys[] = {
        {0x80, 0x2, {}},
        {0x00, 0x2, {}},
        {0x40, 0x2, {}},
        {0x113, 0x12, {}},
        {0x1F13, 0x12, {}},
        {0x313, 0x12, {}},
        {0x152, 0x8016, {}},
        {0x180, 0x42, {0x20000}},
        {0x80, 0x212, {0, 0x401, 0x8000, 0x10201, 0x8100, 0xFFFFFFFF}},
        {0x81, 0x212, {0x2038, 0x2B, 0x28, 0x39, 0x3A, 0x3C, 0xD}},
        {0x80, 0x30312, {0x18, 0x20000, 0x60001, 0x19, 0x1A}},
        {0x0, 0x8216, {0x38, 0x2B, 0xD, 0x2038}},
        {0x180, 0x40106, {0x1A, 0x3B, 0x2019}},
    };
    // One generator runs through the whole table, so each check gets other numbers, while the
    // fixed seed repeats the sequence from run to run.
    std::mt19937 rng(5150);
    for (const auto& k : keys) {
        SCOPED_TRACE(testing::Message() << std::hex << "key 0x" << k.key << " format 0x" << k.fvf);
        std::vector<uint32_t> tokens = Generated(k.key, k.fvf, k.entries, 8);
        // Both depth conventions are checked with the same tokens, since the translator writes the
        // end of the position differently for each.
        Check(tokens, true, rng);
        Check(tokens, false, rng);
    }
}

// Every opcode of both versions, with swizzles, negation, masks, relative
// addressing and defined constants, against the interpreter.
TEST_F(Dx9VsGl, EveryOpcodeGivesWhatTheInterpreterGives) {
    // The length stays 0 in the first stream, because instruction tokens carry one from version
    // 2.0 on. In the second stream it counts the tokens that follow the instruction.
    auto I = [](uint32_t opcode, uint32_t length = 0) { return D3d9TokenInstruction(opcode, length); };
    auto D = [](uint32_t type, uint32_t index, uint32_t mask = 0xF) { return D3d9TokenDest(type, index, mask); };
    auto S = [](uint32_t type, uint32_t index, uint32_t swizzle = D3D9_SWIZZLE_IDENTITY, bool negate = false,
                bool relative = false) {
        return D3d9TokenSource(type, index, swizzle, negate ? (uint32_t)D3DSPSM_NEG : 0u, relative);
    };
    // Constants are stored in the stream as the bit pattern of the float, so the value is copied
    // byte for byte and not converted to an integer.
    auto bits = [](float value) {
        uint32_t b;
        memcpy(&b, &value, 4);
        return b;
    };
    constexpr uint32_t T = D3DSPR_TEMP, V = D3DSPR_INPUT, C = D3DSPR_CONST;
    const uint32_t x = D3d9SwizzleReplicate(0), y = D3d9SwizzleReplicate(1), z = D3d9SwizzleReplicate(2),
                   w = D3d9SwizzleReplicate(3), yzxw = D3d9Swizzle(1, 2, 0, 3);
    std::vector<uint32_t> v11 = {D3D9_VS_VERSION_11};
    auto add = [&](std::vector<uint32_t>& t, std::initializer_list<uint32_t> tokens) {
        t.insert(t.end(), tokens.begin(), tokens.end());
    };
    // The stream defines c40 itself as 3, -0.25, 100 and 0.5. The random constants also hold a
    // value for c40, so the definition has to win on both sides.
    add(v11, {I(D3DSIO_DEF), D(C, 40), bits(3.0f), bits(-0.25f), bits(100.0f), bits(0.5f)});
    for (uint32_t v = 0; v < 6; ++v)
        add(v11, {I(D3DSIO_DCL), D3d9TokenUsage(D3DDECLUSAGE_TEXCOORD, v), D(V, v)});
    // One matrix instruction reads four constants in a row, here c0 to c3, and writes the
    // position, which must be set.
    add(v11, {I(D3DSIO_M4x4), D(D3DSPR_RASTOUT, 0), S(V, 0), S(C, 0)});
    add(v11, {I(D3DSIO_ADD), D(T, 0), S(V, 1), S(C, 4, yzxw, true)});
    // Mask 5 writes x and z alone. The next instruction reads all four components of r1 in reverse
    // order, so components never written must have the same value on both sides.
    add(v11, {I(D3DSIO_SUB), D(T, 1, 5), S(V, 2), S(T, 0, x)});
    add(v11, {I(D3DSIO_MAD), D(T, 2), S(V, 3), S(C, 40), S(T, 1, D3d9Swizzle(3, 2, 1, 0))});
    add(v11, {I(D3DSIO_MUL), D(T, 3), S(T, 2), S(V, 4, w)});
    // This and the next three instructions each fill one component of r4, with masks 1, 2, 4 and
    // 8; together they also show that a masked write leaves the other components alone.
    add(v11, {I(D3DSIO_RCP), D(T, 4, 1), S(V, 5, y)});
    add(v11, {I(D3DSIO_RSQ), D(T, 4, 2), S(V, 5, z)});
    add(v11, {I(D3DSIO_DP3), D(T, 4, 4), S(T, 3), S(C, 5)});
    add(v11, {I(D3DSIO_DP4), D(T, 4, 8), S(T, 2), S(C, 6)});
    add(v11, {I(D3DSIO_MIN), D(T, 5), S(T, 4), S(V, 1)});
    add(v11, {I(D3DSIO_MAX), D(T, 6), S(T, 4), S(V, 2, yzxw)});
    add(v11, {I(D3DSIO_SLT), D(T, 7), S(T, 5), S(T, 6)});
    add(v11, {I(D3DSIO_SGE), D(T, 8), S(T, 5), S(T, 6)});
    // EXP fills x and y of r9, and LOG below fills z and w. These are the full forms with several
    // results, as opposed to EXPP and LOGP further down.
    add(v11, {I(D3DSIO_EXP), D(T, 9, 3), S(V, 3, x)});
    add(v11, {I(D3DSIO_LOG), D(T, 9, 12), S(V, 3, y)});
    add(v11, {I(D3DSIO_LIT), D(D3DSPR_ATTROUT, 0), S(V, 4)});
    add(v11, {I(D3DSIO_DST), D(D3DSPR_ATTROUT, 1), S(T, 9), S(T, 4)});
    add(v11, {I(D3DSIO_FRC), D(D3DSPR_TEXCRDOUT, 0), S(T, 3)});
    // The three-row matrix gives x, y and z, hence mask 7. The w of this output is filled near the
    // end, as for the other outputs that a matrix leaves incomplete.
    add(v11, {I(D3DSIO_M4x3), D(D3DSPR_TEXCRDOUT, 1, 7), S(T, 2), S(C, 8)});
    add(v11, {I(D3DSIO_M3x4), D(D3DSPR_TEXCRDOUT, 2), S(T, 3), S(C, 12)});
    add(v11, {I(D3DSIO_M3x3), D(D3DSPR_TEXCRDOUT, 3, 7), S(T, 0, D3D9_SWIZZLE_IDENTITY, true), S(C, 16)});
    add(v11, {I(D3DSIO_M3x2), D(D3DSPR_TEXCRDOUT, 4, 3), S(V, 5), S(C, 20)});
    add(v11, {I(D3DSIO_EXPP), D(D3DSPR_TEXCRDOUT, 5), S(V, 1, z)});
    add(v11, {I(D3DSIO_LOGP), D(D3DSPR_TEXCRDOUT, 6), S(V, 2, w)});
    // a0.x rounded down from 3 * (byte / 255) * 256 and a reach into the
    // defined constant, and past the file.
    add(v11, {I(D3DSIO_MUL), D(T, 10, 1), S(V, 1, z), S(C, 40, z)});
    // Input byte k arrives as k/255 and is multiplied by c40.z = 100. The largest, 7, gives 2.75,
    // so a0.x is 0, 1 or 2 once rounded down, and the relative reads below take c24 to c26 and
    // c250 to c252.
    add(v11, {I(D3DSIO_MOV), D(D3DSPR_ADDR, 0, 1), S(T, 10, x)});
    add(v11, {I(D3DSIO_MOV), D(D3DSPR_TEXCRDOUT, 7), S(C, 24, D3D9_SWIZZLE_IDENTITY, false, true)});
    add(v11, {I(D3DSIO_ADD), D(T, 11), S(C, 250, D3D9_SWIZZLE_IDENTITY, false, true), S(C, 40, x)});
    // The second rasteriser output is the fog value, a single component, which is why the mask is
    // 1 and Check compares one float.
    add(v11, {I(D3DSIO_MAD), D(D3DSPR_RASTOUT, 1, 1), S(T, 11, x), S(C, 40, y), S(C, 40, x)});
    // Every temporary reaches an output.
    add(v11, {I(D3DSIO_MAD), D(D3DSPR_TEXCRDOUT, 3, 8), S(T, 6, z), S(T, 7, x), S(T, 8, y)});
    add(v11, {I(D3DSIO_ADD), D(D3DSPR_TEXCRDOUT, 4, 12), S(T, 4), S(T, 5)});
    add(v11, {I(D3DSIO_MAD), D(D3DSPR_TEXCRDOUT, 1, 8), S(T, 4, x), S(T, 4, y), S(T, 5, x)});
    add(v11, {I(D3DSIO_NOP)});
    v11.push_back(D3D9_SHADER_END);

    std::vector<uint32_t> v20 = {D3D9_VS_VERSION_20};
    // The length 5 is the destination and the four values.
    add(v20, {I(D3DSIO_DEF, 5), D(C, 30), bits(0.25f), bits(2.0f), bits(-3.0f), bits(1.0f)});
    for (uint32_t v = 0; v < 4; ++v)
        add(v20, {I(D3DSIO_DCL, 2), D3d9TokenUsage(D3DDECLUSAGE_COLOR, v), D(V, v)});
    add(v20, {I(D3DSIO_MOV, 2), D(D3DSPR_RASTOUT, 0), S(V, 0)});
    add(v20, {I(D3DSIO_MUL, 3), D(T, 0), S(V, 1), S(C, 30, y)});
    // MOVA rounds to the nearest integer. Twice an input between -2 and 2 lies between -4 and 4,
    // so the read relative to c10 below stays within c6 to c14.
    add(v20, {I(D3DSIO_MOVA, 2), D(D3DSPR_ADDR, 0, 3), S(T, 0)});
    // In this version a relative source is followed by a token for the address register, here
    // a0.y. With the destination and the two sources that makes a length of 4.
    add(v20, {I(D3DSIO_ADD, 4), D(T, 1), S(C, 10, D3D9_SWIZZLE_IDENTITY, false, true),
              D3d9TokenSource(D3DSPR_ADDR, 0, y), S(V, 2)});
    add(v20, {I(D3DSIO_ABS, 2), D(T, 2), S(T, 1, D3D9_SWIZZLE_IDENTITY, true)});
    add(v20, {I(D3DSIO_NRM, 2), D(D3DSPR_ATTROUT, 0), S(V, 3)});
    // The base comes from the ABS above, so it is not negative and the power is defined for any
    // input.
    add(v20, {I(D3DSIO_POW, 3), D(T, 3, 1), S(T, 2, x), S(C, 30, x)});
    add(v20, {I(D3DSIO_LRP, 4), D(D3DSPR_ATTROUT, 1), S(C, 30, x), S(V, 1), S(V, 2)});
    // The cross product has three components, so w is masked out.
    add(v20, {I(D3DSIO_CRS, 3), D(D3DSPR_TEXCRDOUT, 0, 7), S(V, 1), S(V, 2)});
    // The last two operands are scratch registers of the instruction, whose contents afterwards
    // are undefined; nothing below reads r4 or r5.
    add(v20, {I(D3DSIO_SGN, 4), D(D3DSPR_TEXCRDOUT, 1), S(V, 3), S(T, 4), S(T, 5)});
    // This version's form takes two constants besides the angle, which the length of 4 includes.
    // It gives the cosine in x and the sine in y, hence mask 3.
    add(v20, {I(D3DSIO_SINCOS, 4), D(D3DSPR_TEXCRDOUT, 2, 3), S(V, 2, z), S(C, 31), S(C, 32)});
    add(v20, {I(D3DSIO_EXPP, 2), D(D3DSPR_TEXCRDOUT, 3), S(T, 3, x)});
    add(v20, {I(D3DSIO_LOGP, 2), D(D3DSPR_TEXCRDOUT, 4), S(T, 2, y)});
    // Only x of r3 was written, so this output also compares the starting value of the other
    // components.
    add(v20, {I(D3DSIO_MOV, 2), D(D3DSPR_TEXCRDOUT, 5), S(T, 3)});
    v20.push_back(D3D9_SHADER_END);

    std::mt19937 rng(7);
    Check(v11, true, rng);
    Check(v20, true, rng);
    Check(v20, false, rng);
}

// vs_2_0's flow control: loop with constants through aL, rep (one count
// past 255), if and else on booleans, call and callnz into subroutines that
// read aL, and constants the program does not define (false, 0), against
// the interpreter.
TEST_F(Dx9VsGl, Version20FlowControlGivesWhatTheInterpreterGives) {
    auto I = [](uint32_t opcode, uint32_t length = 0) { return D3d9TokenInstruction(opcode, length); };
    auto D = [](uint32_t type, uint32_t index, uint32_t mask = 0xF) { return D3d9TokenDest(type, index, mask); };
    auto S = [](uint32_t type, uint32_t index, bool relative = false) {
        return D3d9TokenSource(type, index, D3D9_SWIZZLE_IDENTITY, 0, relative);
    };
    constexpr uint32_t T = D3DSPR_TEMP, V = D3DSPR_INPUT, C = D3DSPR_CONST, IC = D3DSPR_CONSTINT,
                       BC = D3DSPR_CONSTBOOL, LB = D3DSPR_LABEL;
    // The token for the loop counter serves both as the operand of LOOP and as the address that
    // follows a relative source.
    const uint32_t aL = D3d9TokenSource(D3DSPR_LOOP, 0);
    std::vector<uint32_t> t = {D3D9_VS_VERSION_20};
    auto add = [&](std::initializer_list<uint32_t> tokens) { t.insert(t.end(), tokens.begin(), tokens.end()); };
    // The words are the count, the start, the step and an unused fourth.
    add({I(D3DSIO_DEFI, 5), D(IC, 0), 4, 10, 3, 0});                  // aL 10, 13, 16, 19
    add({I(D3DSIO_DEFI, 5), D(IC, 1), 3, 0, 0, 0});
    add({I(D3DSIO_DEFI, 5), D(IC, 2), 300, 0, 0, 0});                 // runs 255 times
    add({I(D3DSIO_DEFI, 5), D(IC, 3), (uint32_t)-2, 40, 1, 0});       // runs no time
    add({I(D3DSIO_DEFB, 2), D(BC, 0), 1});
    add({I(D3DSIO_DEFB, 2), D(BC, 1), 0});
    for (uint32_t v = 0; v < 4; ++v)
        add({I(D3DSIO_DCL, 2), D3d9TokenUsage(D3DDECLUSAGE_TEXCOORD, v), D(V, v)});
    add({I(D3DSIO_MOV, 2), D(D3DSPR_RASTOUT, 0), S(V, 0)});
    add({I(D3DSIO_MOV, 2), D(T, 0), S(V, 1)});
    add({I(D3DSIO_LOOP, 2), aL, S(IC, 0)});
    // Two of the sources are relative and each brings its own address token, so the length is 6.
    // The first round reads c10 and c11, the last c19 and c20.
    add({I(D3DSIO_MAD, 6), D(T, 0), S(T, 0), S(C, 0, true), aL, S(C, 1, true), aL});
    add({I(D3DSIO_IF, 1), S(BC, 0)});
    add({I(D3DSIO_ADD, 4), D(T, 1), S(T, 1), S(C, 2, true), aL});
    // The boolean is false, so each round must take the else branch. The MOV from c3 would
    // overwrite the sum in r1 and show up in its output.
    add({I(D3DSIO_IF, 1), S(BC, 1)});
    add({I(D3DSIO_MOV, 2), D(T, 1), S(C, 3)});
    add({I(D3DSIO_ELSE)});
    // The call happens inside the loop, and the subroutine reads c20 plus the counter: c30, c33,
    // c36 and c39 over the four rounds.
    add({I(D3DSIO_CALL, 1), S(LB, 0)});
    add({I(D3DSIO_ENDIF)});
    add({I(D3DSIO_ELSE)});
    add({I(D3DSIO_MOV, 2), D(T, 1), S(C, 4)});
    add({I(D3DSIO_ENDIF)});
    add({I(D3DSIO_ENDLOOP)});
    add({I(D3DSIO_REP, 1), S(IC, 1)});
    // Three rounds leave r2 at three times v2, so one round too many or too few changes an output.
    add({I(D3DSIO_ADD, 3), D(T, 2), S(T, 2), S(V, 2)});
    // Of the three conditional calls the first alone is taken, once per round, so subroutine 1
    // runs three times in all.
    add({I(D3DSIO_CALLNZ, 2), S(LB, 1), S(BC, 0)});
    add({I(D3DSIO_CALLNZ, 2), S(LB, 1), S(BC, 1)});
    add({I(D3DSIO_CALLNZ, 2), S(LB, 1), S(BC, 9)});  // not defined: false
    add({I(D3DSIO_ENDREP)});
    add({I(D3DSIO_REP, 1), S(IC, 2)});
    // Each round adds the same product, so the result is 255 times c5 * c6. Running the full 300
    // rounds would be off by nearly a fifth.
    add({I(D3DSIO_MAD, 4), D(T, 3), S(C, 5), S(C, 6), S(T, 3)});
    add({I(D3DSIO_ENDREP)});
    add({I(D3DSIO_LOOP, 2), aL, S(IC, 3)});
    // Would replace the sum in r3 if the negative count were taken as a large unsigned number or
    // run once.
    add({I(D3DSIO_MOV, 2), D(T, 3), S(V, 3)});
    add({I(D3DSIO_ENDLOOP)});
    add({I(D3DSIO_REP, 1), S(IC, 7)});  // not defined: 0
    add({I(D3DSIO_MOV, 2), D(T, 2), S(V, 3)});
    add({I(D3DSIO_ENDREP)});
    // Every temporary that the flow above changes goes to an output of its own, so a wrong branch
    // or count can be traced to one register.
    for (uint32_t r = 0; r < 6; ++r)
        add({I(D3DSIO_MOV, 2), D(D3DSPR_TEXCRDOUT, r), S(T, r)});
    add({I(D3DSIO_MOV, 2), D(D3DSPR_ATTROUT, 0), S(V, 3)});
    // Ends the main program. The subroutines behind it are reached through their labels alone.
    add({I(D3DSIO_RET)});
    add({I(D3DSIO_LABEL, 1), S(LB, 0)});
    add({I(D3DSIO_ADD, 4), D(T, 4), S(T, 4), S(C, 20, true), aL});
    add({I(D3DSIO_RET)});
    add({I(D3DSIO_LABEL, 1), S(LB, 1)});
    add({I(D3DSIO_MAD, 4), D(T, 5), S(T, 5), S(C, 7), S(V, 2)});
    add({I(D3DSIO_RET)});
    t.push_back(D3D9_SHADER_END);
    std::mt19937 rng(2020);
    // Small constants keep 255 rounds of mad in range.
    Check(t, true, rng, 1.0f);
    Check(t, false, rng, 1.0f);
}

// A loop's start and step come from the file whole: they are taken within
// their ranges (0 to 255, -128 to 127) alike by translation and
// interpreter, however large the words are.
TEST_F(Dx9VsGl, LoopStartAndStepOutsideTheirRangesAreTakenWithinThem) {
    const uint32_t aL = D3d9TokenSource(D3DSPR_LOOP, 0);
    // Even within the ranges, three rounds can take the counter as low as -256 or as high as 509.
    // The cases therefore also need both sides to answer alike when a constant outside the file is
    // read.
    const struct {
        int32_t start, step;
    } cases[] = {{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, {300, 200}, {-5, -200}};
    std::mt19937 rng(2021);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " by " << c.step);
        // The loop adds the constant at the counter to r0 in each of its three rounds, and the sum
        // goes to the first texture coordinate. Different starts or steps on the two sides would
        // add up different constants.
        const std::vector<uint32_t> t = {
            D3D9_VS_VERSION_20,
            D3d9TokenInstruction(D3DSIO_DEFI, 5), D3d9TokenDest(D3DSPR_CONSTINT, 0), 3, (uint32_t)c.start,
            (uint32_t)c.step, 0,
            D3d9TokenInstruction(D3DSIO_DCL, 2), D3d9TokenUsage(D3DDECLUSAGE_TEXCOORD, 0),
            D3d9TokenDest(D3DSPR_INPUT, 0),
            D3d9TokenInstruction(D3DSIO_MOV, 2), D3d9TokenDest(D3DSPR_RASTOUT, 0), D3d9TokenSource(D3DSPR_INPUT, 0),
            D3d9TokenInstruction(D3DSIO_LOOP, 2), aL, D3d9TokenSource(D3DSPR_CONSTINT, 0),
            D3d9TokenInstruction(D3DSIO_ADD, 4), D3d9TokenDest(D3DSPR_TEMP, 0), D3d9TokenSource(D3DSPR_TEMP, 0),
            D3d9TokenSource(D3DSPR_CONST, 0, D3D9_SWIZZLE_IDENTITY, 0, true), aL,
            D3d9TokenInstruction(D3DSIO_ENDLOOP),
            D3d9TokenInstruction(D3DSIO_MOV, 2), D3d9TokenDest(D3DSPR_TEXCRDOUT, 0), D3d9TokenSource(D3DSPR_TEMP, 0),
            D3D9_SHADER_END};
        Check(t, true, rng);
    }
}

// Streams the device refuses are not translated.
TEST(Dx9VsGlSource, RefusedStreamsGiveNoProgram) {
    // Version 1.1 has the temporaries r0 to r11, so r12 is the first one past the end; the rest of
    // the stream is well formed.
    const uint32_t bad[] = {D3D9_VS_VERSION_11, D3d9TokenInstruction(D3DSIO_MOV), D3d9TokenDest(D3DSPR_TEMP, 12),
                            D3d9TokenSource(D3DSPR_CONST, 0), D3D9_SHADER_END};
    // The marker text shows whether a refused stream leaves the caller's string alone. The test
    // needs no window or context, so it also runs where the fixture's tests are skipped.
    std::string source = "untouched", why;
    EXPECT_FALSE(D3d9GlVertexShaderSource(bad, 5, true, &source, &why));
    EXPECT_EQ(source, "untouched");
    // The reason must name the register range, so a refusal on other grounds does not count as a
    // pass.
    EXPECT_NE(why.find("out of range"), std::string::npos) << why;
}

}  // namespace
