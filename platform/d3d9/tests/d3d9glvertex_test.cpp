// Vertices on the OpenGL device, in a window of a private Xvfb: buffers and
// their locks, declarations, vertex shaders checked before they are
// translated, and draws through them read back: colours as Direct3D's
// words, the outputs a shader leaves unwritten, pixel centres, and passes
// with an EQUAL depth test over what other shaders drew.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9gl.h"
#include "platform/d3d9/d3d9glint.h"
#include "platform/d3d9/d3d9ps.h"
#include "platform/d3d9/d3d9shader.h"
#include "platform/d3d9/tests/d3d9gltest.h"
#include "platform/window/platdevwin.h"

namespace {

constexpr uint32_t WIDTH = 64, HEIGHT = 32;

std::vector<std::string> s_messages;
void Message(const char* text) {
    s_messages.push_back(text);
}

uint32_t Bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

using Tokens = std::vector<uint32_t>;

// dcl_position v0, dcl_color v1; the body; end.
Tokens Shader(const Tokens& body) {
    Tokens t = {D3D9_VS_VERSION_11,
                D3d9TokenInstruction(D3DSIO_DCL), D3d9TokenUsage(D3DDECLUSAGE_POSITION, 0), D3d9TokenDest(D3DSPR_INPUT, 0),
                D3d9TokenInstruction(D3DSIO_DCL), D3d9TokenUsage(D3DDECLUSAGE_COLOR, 0), D3d9TokenDest(D3DSPR_INPUT, 1)};
    t.insert(t.end(), body.begin(), body.end());
    t.push_back(D3D9_SHADER_END);
    return t;
}

const uint32_t MOV = D3d9TokenInstruction(D3DSIO_MOV), M4X4 = D3d9TokenInstruction(D3DSIO_M4x4);
const uint32_t OPOS = D3d9TokenDest(D3DSPR_RASTOUT, 0), OD0 = D3d9TokenDest(D3DSPR_ATTROUT, 0);

struct Vertex {
    float x, y, z;
    uint32_t color;
};

class D3d9GlVertex : public D3d9GlTest {
protected:
    std::vector<D3d9Buffer*> buffers;
    std::vector<D3d9Shader*> shaders;
    D3d9VertexDecl* declaration = nullptr;

    void SetUp() override {
        s_messages.clear();
        D3d9SetMessageProc(Message);
        Open("d3d9glvertex");
        if (!window)
            return;
        D3d9PresentParameters p = Parameters();
        ASSERT_EQ(api->createDevice(d3d, 0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
        const D3d9VertexElement elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                              D3D9_DECL_END};
        ASSERT_EQ(api->createVertexDeclaration(device, elements, &declaration), D3D_OK);
    }
    void TearDown() override {
        D3d9SetMessageProc(nullptr);
        for (D3d9Buffer* buffer : buffers) {
            EXPECT_EQ(api->releaseBuffer(buffer), 0u);
        }
        for (D3d9Shader* shader : shaders) {
            EXPECT_EQ(api->releaseShader(shader), 0u);
        }
        if (declaration) {
            EXPECT_EQ(api->releaseVertexDecl(declaration), 0u);
        }
        D3d9GlTest::TearDown();
    }
    static D3d9PresentParameters Parameters() {
        D3d9PresentParameters p = {};
        p.backBufferWidth = WIDTH;
        p.backBufferHeight = HEIGHT;
        p.swapEffect = D3DSWAPEFFECT_DISCARD;
        p.windowed = 1;
        p.enableAutoDepthStencil = 1;
        p.autoDepthStencilFormat = D3DFMT_D24S8;
        p.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return p;
    }
    D3d9Buffer* VertexBuffer(const std::vector<Vertex>& vertices, uint32_t pool = D3DPOOL_MANAGED) {
        D3d9Buffer* buffer = nullptr;
        uint32_t bytes = (uint32_t)(vertices.size() * sizeof(Vertex));
        EXPECT_EQ(api->createVertexBuffer(device, bytes, D3DUSAGE_WRITEONLY, 0, pool, &buffer), D3D_OK);
        void* data = nullptr;
        EXPECT_EQ(api->lockBuffer(buffer, 0, 0, &data, 0), D3D_OK);
        memcpy(data, vertices.data(), bytes);
        EXPECT_EQ(api->unlockBuffer(buffer), D3D_OK);
        buffers.push_back(buffer);
        return buffer;
    }
    D3d9Shader* Make(const Tokens& tokens) {
        D3d9Shader* shader = nullptr;
        EXPECT_EQ(api->createVertexShader(device, tokens.data(), &shader), D3D_OK);
        if (shader)
            shaders.push_back(shader);
        return shader;
    }
    // Draws the buffer's triangles through the shader.
    void Draw(D3d9Buffer* buffer, D3d9Shader* shader, uint32_t triangles) {
        ASSERT_EQ(api->setVertexDeclaration(device, declaration), D3D_OK);
        ASSERT_EQ(api->setStreamSource(device, 0, buffer, 0, sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(api->setVertexShader(device, shader), D3D_OK);
        EXPECT_EQ(api->drawPrimitive(device, D3DPT_TRIANGLELIST, 0, triangles), D3D_OK);
    }
    // A cleared frame with the buffer's triangles drawn, read back.
    std::vector<uint32_t> Frame(D3d9Buffer* buffer, D3d9Shader* shader, uint32_t triangles) {
        EXPECT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        EXPECT_EQ(api->beginScene(device), D3D_OK);
        Draw(buffer, shader, triangles);
        EXPECT_EQ(api->endScene(device), D3D_OK);
        return Read();
    }
    std::vector<uint32_t> Read() {
        D3d9Surface* back = nullptr;
        EXPECT_EQ(api->getBackBuffer(device, 0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3d9Surface* memory = nullptr;
        EXPECT_EQ(api->createOffscreenPlainSurface(device, WIDTH, HEIGHT, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memory),
                  D3D_OK);
        EXPECT_EQ(api->getRenderTargetData(device, back, memory), D3D_OK);
        D3d9LockedRect locked = {};
        EXPECT_EQ(api->lockSurface(memory, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        for (uint32_t y = 0; y < HEIGHT; ++y)
            memcpy(&pixels[y * WIDTH], static_cast<uint8_t*>(locked.bits) + (size_t)y * locked.pitch, 4 * WIDTH);
        api->unlockSurface(memory);
        api->releaseSurface(memory);
        api->releaseSurface(back);
        return pixels;
    }
};

TEST_F(D3d9GlVertex, RefusedShadersAreReportedAndMakeNothing) {
    const Tokens tooManyTemps = Shader({MOV, D3d9TokenDest(D3DSPR_TEMP, 12), D3d9TokenSource(D3DSPR_INPUT, 0)});
    D3d9Shader* shader = reinterpret_cast<D3d9Shader*>(this);
    EXPECT_EQ(api->createVertexShader(device, tooManyTemps.data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_TRUE(shader == nullptr);
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_NE(s_messages[0].find("vertex shader refused"), std::string::npos) << s_messages[0];
    EXPECT_NE(s_messages[0].find("out of range"), std::string::npos) << s_messages[0];
    const Tokens pixel = {0xFFFF0101, D3D9_SHADER_END};
    EXPECT_EQ(api->createVertexShader(device, pixel.data(), &shader), D3DERR_INVALIDCALL);
    EXPECT_EQ(s_messages.size(), 2u);
    EXPECT_TRUE(Make(Shader({MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0)})));
    EXPECT_EQ(s_messages.size(), 2u);
}

TEST_F(D3d9GlVertex, BuffersLockWithinTheirBytesAndTheDefaultPoolDiesAtReset) {
    D3d9Buffer* managed = VertexBuffer({{0, 0, 0, 0}, {1, 1, 1, 1}});
    D3d9Buffer* dynamic = VertexBuffer({{0, 0, 0, 0}}, D3DPOOL_DEFAULT);
    void* data = nullptr;
    const struct {
        uint32_t offset, size;
        D3d9Result result;
    } locks[] = {{0, 32, D3D_OK}, {16, 16, D3D_OK}, {31, 1, D3D_OK}, {16, 17, D3DERR_INVALIDCALL},
                 {33, 0, D3DERR_INVALIDCALL}, {32, 0, D3D_OK}};
    for (const auto& l : locks) {
        EXPECT_EQ(api->lockBuffer(managed, l.offset, l.size, &data, 0), l.result) << l.offset << " " << l.size;
        if (l.result == D3D_OK) {
            EXPECT_EQ(api->unlockBuffer(managed), D3D_OK);
        }
    }
    ASSERT_EQ(api->lockBuffer(managed, 0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(api->lockBuffer(managed, 0, 0, &data, 0), D3DERR_INVALIDCALL) << "locked twice";
    EXPECT_EQ(api->unlockBuffer(managed), D3D_OK);
    EXPECT_EQ(api->unlockBuffer(managed), D3DERR_INVALIDCALL);
    D3d9Buffer* indices = nullptr;
    EXPECT_EQ(api->createIndexBuffer(device, 12, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &indices), D3DERR_INVALIDCALL);
    ASSERT_EQ(api->createIndexBuffer(device, 12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices), D3D_OK);
    buffers.push_back(indices);
    EXPECT_EQ(api->setStreamSource(device, 0, indices, 0, 16), D3DERR_INVALIDCALL) << "indices are no stream";
    EXPECT_EQ(api->setIndices(device, managed), D3DERR_INVALIDCALL);

    D3d9PresentParameters p = Parameters();
    ASSERT_EQ(api->reset(device, &p), D3D_OK);
    EXPECT_EQ(api->lockBuffer(dynamic, 0, 0, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->setStreamSource(device, 0, dynamic, 0, 16), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->lockBuffer(managed, 0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(static_cast<Vertex*>(data)[1].color, 1u) << "a managed buffer keeps its bytes";
    EXPECT_EQ(api->unlockBuffer(managed), D3D_OK);
}

TEST_F(D3d9GlVertex, DeclarationsTakeOneStreamOfKnownTypes) {
    D3d9VertexDecl* other = nullptr;
    const D3d9VertexElement second[] = {{1, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3D9_DECL_END};
    EXPECT_EQ(api->createVertexDeclaration(device, second, &other), D3DERR_INVALIDCALL);
    const D3d9VertexElement unknown[] = {{0, 0, 9, 0, D3DDECLUSAGE_POSITION, 0}, D3D9_DECL_END};
    EXPECT_EQ(api->createVertexDeclaration(device, unknown, &other), D3DERR_INVALIDCALL);
    EXPECT_TRUE(other == nullptr);
}

// The position goes through unchanged: a triangle over the whole target in
// clip space, its colour the vertex colour or constant c0.
TEST_F(D3d9GlVertex, DrawsGiveColoursAsDirect3DHasThem) {
    const uint32_t colour = 0x80204080;
    D3d9Buffer* cover = VertexBuffer({{-1, -1, 0.5f, colour}, {-1, 3, 0.5f, colour}, {3, -1, 0.5f, colour}});
    const struct {
        const char* name;
        Tokens body;
        uint32_t expected;
    } cases[] = {
        {"the vertex colour, read from its 0xAARRGGBB word", {MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                                              D3d9TokenSource(D3DSPR_INPUT, 1)},
         0x204080},
        {"a constant, saturated", {MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                   D3d9TokenSource(D3DSPR_CONST, 0)},
         0xFF8000},
        {"oD0 unwritten: opaque white", {MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0)}, 0xFFFFFF},
    };
    const float constant[4] = {2.0f, 0.5f, -1.0f, 1.0f};
    ASSERT_EQ(api->setVertexShaderConstantF(device, 0, constant, 1), D3D_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3d9Shader* shader = Make(Shader(c.body));
        ASSERT_TRUE(shader);
        std::vector<uint32_t> pixels = Frame(cover, shader, 1);
        uint32_t wrong = 0;
        for (uint32_t p : pixels) {
            uint32_t rgb = p & 0xFFFFFF;
            for (int shift = 0; shift < 24; shift += 8)
                wrong += std::abs((int)(rgb >> shift & 0xFF) - (int)(c.expected >> shift & 0xFF)) > 1;
        }
        EXPECT_EQ(wrong, 0u) << std::hex << "0x" << pixels[0];
    }
    // Without a vertex shader or outside a scene nothing is drawn.
    ASSERT_EQ(api->setVertexShader(device, nullptr), D3D_OK);
    EXPECT_EQ(api->drawPrimitive(device, D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(api->setVertexShader(device, shaders[0]), D3D_OK);
    EXPECT_EQ(api->drawPrimitive(device, D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(api->beginScene(device), D3D_OK);
    EXPECT_EQ(api->drawPrimitive(device, D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL) << "past the stream's end";
    EXPECT_EQ(api->drawIndexedPrimitive(device, D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL)
        << "no indices";
    ASSERT_EQ(api->endScene(device), D3D_OK);
}

// Direct3D's pixel centres lie on whole screen coordinates and y up in clip
// space is the picture's top: a square whose edges lie a quarter pixel
// right of and below pixel centres covers pixels 1 to 32 across and 1 to
// 16 down, no edge passing through a centre.
TEST_F(D3d9GlVertex, PixelCentresAndTheTopSideFollowDirect3D) {
    const uint32_t red = 0xFFFF0000;
    const float x0 = -1.0f + 0.25f / 32.0f, x1 = 0.25f / 32.0f;      // screen x 0.25 and 32.25
    const float y0 = 1.0f - 0.25f / 16.0f, y1 = 1.0f - 16.25f / 16.0f;  // screen y 0.25 and 16.25
    D3d9Buffer* square = VertexBuffer({{x0, y1, 0.5f, red}, {x0, y0, 0.5f, red}, {x1, y0, 0.5f, red},
                                       {x0, y1, 0.5f, red}, {x1, y0, 0.5f, red}, {x1, y1, 0.5f, red}});
    D3d9Shader* shader = Make(Shader({MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                      D3d9TokenSource(D3DSPR_INPUT, 1)}));
    ASSERT_EQ(api->setRenderState(device, D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    std::vector<uint32_t> pixels = Frame(square, shader, 2);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < HEIGHT; ++y) {
        for (uint32_t x = 0; x < WIDTH; ++x) {
            bool inside = x >= 1 && x <= 32 && y >= 1 && y <= 16;
            wrong += (pixels[y * WIDTH + x] & 0xFFFFFF) != (inside ? 0xFF0000u : 0u);
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// User clip planes are planes of clip space: x >= 0 keeps the right half.
// Turned on and off between draws of one shader, each draw takes the
// program of its own setting (the one without distances clips nothing);
// so does the shader of the last number below the programs' key flag, and
// the one after it is refused.
TEST_F(D3d9GlVertex, ClipPlanesCutInClipSpace) {
    const uint32_t white = 0xFFFFFFFF;
    D3d9Buffer* cover = VertexBuffer({{-1, -1, 0.5f, white}, {-1, 3, 0.5f, white}, {3, -1, 0.5f, white}});
    const Tokens tokens = Shader({MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                  D3d9TokenSource(D3DSPR_INPUT, 1)});
    const float plane[4] = {1, 0, 0, 0};
    ASSERT_EQ(api->setClipPlane(device, 0, plane), D3D_OK);
    for (bool last : {false, true}) {
        const char* which = last ? "the last number below the flag" : "the first shader";
        if (last)
            GlDeviceOf(device)->shaderNumbers = GL_KEY_PLANELESS - 2;
        D3d9Shader* shader = Make(tokens);
        ASSERT_TRUE(shader) << which;
        for (uint32_t enable : {0u, 1u, 0u, 1u}) {
            ASSERT_EQ(api->setRenderState(device, D3DRS_CLIPPLANEENABLE, enable), D3D_OK);
            std::vector<uint32_t> pixels = Frame(cover, shader, 1);
            uint32_t wrong = 0;
            for (uint32_t y = 0; y < HEIGHT; ++y) {
                for (uint32_t x = 0; x < WIDTH; ++x)
                    wrong += (pixels[y * WIDTH + x] & 0xFFFFFF) != (enable && x < WIDTH / 2 ? 0u : 0xFFFFFFu);
            }
            EXPECT_EQ(wrong, 0u) << which << ", plane enabled: " << enable;
        }
    }
    D3d9Shader* refused = nullptr;
    EXPECT_EQ(api->createVertexShader(device, tokens.data(), &refused), D3DERR_INVALIDCALL);
    EXPECT_EQ(refused, nullptr);
    if (refused)
        api->releaseShader(refused);
}

// A second pass with an EQUAL depth test through another program draws
// over every pixel of the first, also with a depth bias of zero applied.
TEST_F(D3d9GlVertex, EqualDepthPassesThroughOtherProgramsMatch) {
    std::vector<Vertex> fan;
    for (int i = 0; i < 8; ++i) {
        float a = (float)i * 0.7f, b = a + 0.9f;
        fan.push_back({0.1f, -0.05f, 0.3f, 0});
        fan.push_back({0.9f * std::cos(a), 0.8f * std::sin(a), 0.2f + 0.1f * (float)i, 0});
        fan.push_back({0.85f * std::cos(b), 0.9f * std::sin(b), 0.7f - 0.05f * (float)i, 0});
    }
    D3d9Buffer* buffer = VertexBuffer(fan);
    // Two programs that compute the position alike from different tokens.
    const float matrix[16] = {1.1f,  0.1f,  0.0f, 0.02f, -0.1f, 0.9f, 0.05f, 0.0f,
                              0.05f, 0.05f, 0.6f, 0.2f,  0.0f,  0.1f, 0.1f,  1.2f};
    ASSERT_EQ(api->setVertexShaderConstantF(device, 0, matrix, 4), D3D_OK);
    const float greenColour[4] = {0, 1, 0, 1}, blueColour[4] = {0, 0, 1, 1};
    ASSERT_EQ(api->setVertexShaderConstantF(device, 10, greenColour, 1), D3D_OK);
    ASSERT_EQ(api->setVertexShaderConstantF(device, 11, blueColour, 1), D3D_OK);
    D3d9Shader* first = Make(Shader({M4X4, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), D3d9TokenSource(D3DSPR_CONST, 0),
                                     MOV, OD0, D3d9TokenSource(D3DSPR_CONST, 10)}));
    D3d9Shader* second = Make(Shader({D3d9TokenInstruction(D3DSIO_MUL), D3d9TokenDest(D3DSPR_TEMP, 3),
                                      D3d9TokenSource(D3DSPR_INPUT, 1), D3d9TokenSource(D3DSPR_CONST, 11),
                                      M4X4, D3d9TokenDest(D3DSPR_TEMP, 0), D3d9TokenSource(D3DSPR_INPUT, 0),
                                      D3d9TokenSource(D3DSPR_CONST, 0), MOV, OPOS, D3d9TokenSource(D3DSPR_TEMP, 0),
                                      MOV, OD0, D3d9TokenSource(D3DSPR_CONST, 11)}));
    ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(api->setRenderState(device, D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(api->beginScene(device), D3D_OK);
    Draw(buffer, first, 8);
    ASSERT_EQ(api->setRenderState(device, D3DRS_ZFUNC, D3DCMP_EQUAL), D3D_OK);
    ASSERT_EQ(api->setRenderState(device, D3DRS_DEPTHBIAS, Bits(0.0f)), D3D_OK);
    Draw(buffer, second, 8);
    ASSERT_EQ(api->endScene(device), D3D_OK);
    std::vector<uint32_t> pixels = Read();
    uint32_t greenLeft = 0, blue = 0;
    for (uint32_t p : pixels) {
        greenLeft += (p & 0xFFFFFF) == 0x00FF00;
        blue += (p & 0xFFFFFF) == 0x0000FF;
    }
    EXPECT_EQ(greenLeft, 0u);
    EXPECT_GT(blue, WIDTH * HEIGHT / 4);
    // A depth bias towards the eye fails the EQUAL test everywhere.
    ASSERT_EQ(api->setRenderState(device, D3DRS_ZFUNC, D3DCMP_LESSEQUAL), D3D_OK);
    ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(api->beginScene(device), D3D_OK);
    Draw(buffer, first, 8);
    ASSERT_EQ(api->setRenderState(device, D3DRS_ZFUNC, D3DCMP_EQUAL), D3D_OK);
    ASSERT_EQ(api->setRenderState(device, D3DRS_DEPTHBIAS, Bits(-1.0f / 64.0f)), D3D_OK);
    Draw(buffer, second, 8);
    ASSERT_EQ(api->endScene(device), D3D_OK);
    pixels = Read();
    blue = 0;
    for (uint32_t p : pixels)
        blue += (p & 0xFFFFFF) == 0x0000FF;
    EXPECT_EQ(blue, 0u);
}

}  // namespace

// What the device keeps between draws of one shader (the inputs pointed at
// the stream) follows every change of the stream: another buffer, a
// buffer made in place of a released one, another offset.
TEST_F(D3d9GlVertex, EveryChangeOfTheStreamBetweenDrawsReachesTheDraw) {
    D3d9Shader* shader = Make(Shader({MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                      D3d9TokenSource(D3DSPR_INPUT, 1)}));
    ASSERT_TRUE(shader);
    auto cover = [](uint32_t colour) {
        return std::vector<Vertex>{{-1, -1, 0.5f, colour}, {-1, 3, 0.5f, colour}, {3, -1, 0.5f, colour}};
    };
    auto centre = [&](D3d9Buffer* buffer, uint32_t offset) {
        EXPECT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        EXPECT_EQ(api->beginScene(device), D3D_OK);
        EXPECT_EQ(api->setVertexDeclaration(device, declaration), D3D_OK);
        EXPECT_EQ(api->setStreamSource(device, 0, buffer, offset, sizeof(Vertex)), D3D_OK);
        EXPECT_EQ(api->setVertexShader(device, shader), D3D_OK);
        EXPECT_EQ(api->drawPrimitive(device, D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
        EXPECT_EQ(api->endScene(device), D3D_OK);
        return Read()[(HEIGHT / 2) * WIDTH + WIDTH / 2] & 0xFFFFFF;
    };
    EXPECT_EQ(centre(VertexBuffer(cover(0xFFFF0000)), 0), 0xFF0000u) << "first buffer";
    D3d9Buffer* green = VertexBuffer(cover(0xFF00FF00));
    EXPECT_EQ(centre(green, 0), 0x00FF00u) << "another buffer";
    buffers.pop_back();
    EXPECT_EQ(api->releaseBuffer(green), 0u);
    EXPECT_EQ(centre(VertexBuffer(cover(0xFF0000FF)), 0), 0x0000FFu) << "a buffer made after a release";
    std::vector<Vertex> two = cover(0xFFFF0000);
    std::vector<Vertex> white = cover(0xFFFFFFFF);
    two.insert(two.end(), white.begin(), white.end());
    D3d9Buffer* both = VertexBuffer(two);
    EXPECT_EQ(centre(both, 0), 0xFF0000u) << "offset 0";
    EXPECT_EQ(centre(both, 3 * sizeof(Vertex)), 0xFFFFFFu) << "offset of the second triangle";
}

// The device sends a draw only the GL state that changed since the last
// draw; whatever else changes GL state between two draws (a clear's masks,
// a texture's end and another taking its GL name, an upload) must not leave
// the next draw with what the first one set.
TEST_F(D3d9GlVertex, StatesChangedBetweenDrawsByOtherWorkReachTheNextDraw) {
    D3d9Shader* shader = Make(Shader({MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                      D3d9TokenSource(D3DSPR_INPUT, 1)}));
    ASSERT_TRUE(shader);
    D3d9Buffer* cover = VertexBuffer({{-1, -1, 0.5f, 0xFF00FF00}, {-1, 3, 0.5f, 0xFF00FF00}, {3, -1, 0.5f, 0xFF00FF00}});
    auto centre = [&] { return Read()[(HEIGHT / 2) * WIDTH + WIDTH / 2] & 0xFFFFFF; };
    auto clear = [&](uint32_t colour) {
        EXPECT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0), D3D_OK);
    };
    auto draw = [&] {
        EXPECT_EQ(api->beginScene(device), D3D_OK);
        Draw(cover, shader, 1);
        EXPECT_EQ(api->endScene(device), D3D_OK);
    };
    // A one-texel texture of a colour, filled through a lock.
    std::vector<D3d9Texture*> textures;
    auto texture = [&](uint32_t colour) {
        D3d9Texture* t = nullptr;
        EXPECT_EQ(api->createTexture(device, 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        D3d9LockedRect locked = {};
        EXPECT_EQ(api->lockRect(t, 0, 0, &locked, nullptr, 0), D3D_OK);
        memcpy(locked.bits, &colour, 4);
        EXPECT_EQ(api->unlockRect(t, 0, 0), D3D_OK);
        textures.push_back(t);
        return t;
    };

    // Each case draws once to leave its state behind, does the other work and
    // draws again, with no read-back between (reading moves the picture out
    // of the window, which sends every state again anyway).
    // Colour writes off: a clear writes with every channel on, the draw after
    // it writes nothing again.
    clear(0xFF000000);
    draw();
    ASSERT_EQ(centre(), 0x00FF00u) << "a plain draw";
    ASSERT_EQ(api->setRenderState(device, D3DRS_COLORWRITEENABLE, 0), D3D_OK);
    clear(0xFF000000);
    draw();
    clear(0xFF0000FF);
    draw();
    EXPECT_EQ(centre(), 0x0000FFu) << "colour writes off, after a clear";
    ASSERT_EQ(api->setRenderState(device, D3DRS_COLORWRITEENABLE, 0xF), D3D_OK);

    // The first stage shows its texture: one released and another made in
    // its place (which may take its GL name), then another made and filled
    // while one is bound.
    ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    D3d9Texture* red = texture(0xFFFF0000);
    ASSERT_EQ(api->setTexture(device, 0, red), D3D_OK);
    clear(0xFF000000);
    draw();
    ASSERT_EQ(api->setTexture(device, 0, nullptr), D3D_OK);
    textures.pop_back();
    EXPECT_EQ(api->releaseTexture(red), 0u);
    D3d9Texture* blue = texture(0xFF0000FF);
    ASSERT_EQ(api->setTexture(device, 0, blue), D3D_OK);
    clear(0xFF000000);
    draw();
    EXPECT_EQ(centre(), 0x0000FFu) << "a texture made after the first one's end";
    clear(0xFF000000);
    draw();
    texture(0xFFFFFFFF);
    clear(0xFF000000);
    draw();
    EXPECT_EQ(centre(), 0x0000FFu) << "the bound texture, after another was made and filled";
    ASSERT_EQ(api->setTexture(device, 0, nullptr), D3D_OK);
    for (D3d9Texture* t : textures) {
        EXPECT_EQ(api->releaseTexture(t), 0u);
    }
}

// The program of a draw is kept while nothing it is made from changes: each
// change of a fragment state between two draws of the same vertex program
// must still give the next draw a program of its own.
TEST_F(D3d9GlVertex, EveryChangeOfTheFragmentStatesReachesTheNextDrawsProgram) {
    D3d9Shader* shader = Make(Shader({MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                      D3d9TokenSource(D3DSPR_INPUT, 1)}));
    ASSERT_TRUE(shader);
    D3d9Buffer* cover = VertexBuffer({{-1, -1, 0.5f, 0xFF00FF00}, {-1, 3, 0.5f, 0xFF00FF00}, {3, -1, 0.5f, 0xFF00FF00}});
    D3d9Texture* red = nullptr;
    ASSERT_EQ(api->createTexture(device, 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &red), D3D_OK);
    D3d9LockedRect locked = {};
    ASSERT_EQ(api->lockRect(red, 0, 0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texel = 0xFFFF0000;
    memcpy(locked.bits, &texel, 4);
    ASSERT_EQ(api->unlockRect(red, 0, 0), D3D_OK);
    auto centre = [&] {
        EXPECT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000040, 1.0f, 0), D3D_OK);
        EXPECT_EQ(api->beginScene(device), D3D_OK);
        Draw(cover, shader, 1);
        EXPECT_EQ(api->endScene(device), D3D_OK);
        return Read()[(HEIGHT / 2) * WIDTH + WIDTH / 2] & 0xFFFFFF;
    };
    auto stage = [&](uint32_t type, uint32_t value) {
        ASSERT_EQ(api->setTextureStageState(device, 0, type, value), D3D_OK);
    };
    auto render = [&](uint32_t state, uint32_t value) {
        ASSERT_EQ(api->setRenderState(device, state, value), D3D_OK);
    };
    stage(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    stage(D3DTSS_COLORARG1, D3DTA_TEXTURE);
    stage(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    stage(D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    ASSERT_EQ(api->setTexture(device, 0, red), D3D_OK);
    // Each step changes one thing and is drawn twice (the second draw finds
    // the program of the first).
    const struct {
        const char* what;
        std::function<void()> change;
        uint32_t expected;
    } steps[] = {
        {"the texture of the stage", [] {}, 0xFF0000},
        {"the stage's argument", [&] { stage(D3DTSS_COLORARG1, D3DTA_DIFFUSE); }, 0x00FF00},
        {"back to the texture", [&] { stage(D3DTSS_COLORARG1, D3DTA_TEXTURE); }, 0xFF0000},
        {"the alpha test, failing every pixel", [&] {
             render(D3DRS_ALPHAFUNC, D3DCMP_NEVER);
             render(D3DRS_ALPHATESTENABLE, 1);
         }, 0x000040},
        {"the alpha test off", [&] { render(D3DRS_ALPHATESTENABLE, 0); }, 0xFF0000},
        {"the stage turned off", [&] { stage(D3DTSS_COLOROP, D3DTOP_DISABLE); }, 0x00FF00},
        {"the stage on again", [&] { stage(D3DTSS_COLOROP, D3DTOP_SELECTARG1); }, 0xFF0000},
        {"the bound texture released", [&] {
             EXPECT_EQ(api->releaseTexture(red), 0u);
             red = nullptr;
         }, 0xFFFFFF},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(centre(), step.expected) << step.what;
        EXPECT_EQ(centre(), step.expected) << step.what << ", drawn again";
    }
    if (red) {
        ASSERT_EQ(api->setTexture(device, 0, nullptr), D3D_OK);
        EXPECT_EQ(api->releaseTexture(red), 0u);
    }
}

// Draws in a row that change nothing send no state: each change between two
// draws of one scene, with nothing else between them, must reach the second
// draw. The first draw is made to look unlike the second.
TEST_F(D3d9GlVertex, EachChangeBetweenTwoDrawsOfASceneReachesTheSecond) {
    const uint32_t green = 0xFF00FF00;
    D3d9Buffer* cover = VertexBuffer({{-1, -1, 0.5f, green}, {-1, 3, 0.5f, green}, {3, -1, 0.5f, green}});
    // The coordinates are the position: u runs from -1 at the left edge.
    D3d9Shader* shader = Make(Shader({MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                      D3d9TokenSource(D3DSPR_INPUT, 1), MOV, D3d9TokenDest(D3DSPR_TEXCRDOUT, 0),
                                      D3d9TokenSource(D3DSPR_INPUT, 0)}));
    ASSERT_TRUE(shader);
    // Texels red and blue: at u = -0.25 wrapping reads blue, clamping red.
    D3d9Texture* stripes = nullptr;
    ASSERT_EQ(api->createTexture(device, 2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &stripes), D3D_OK);
    D3d9LockedRect locked = {};
    ASSERT_EQ(api->lockRect(stripes, 0, 0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texels[2] = {0xFFFF0000, 0xFF0000FF};
    memcpy(locked.bits, texels, 8);
    ASSERT_EQ(api->unlockRect(stripes, 0, 0), D3D_OK);
    // ps_1_1: mov r0, c0
    const Tokens constantTokens = {D3d9PsVersionToken(1, 1), D3DSIO_MOV, D3d9TokenPsDest(D3DSPR_TEMP, 0, 0xF, false, 0),
                                   D3d9TokenSource(D3DSPR_CONST, 0), D3D9_SHADER_END};
    D3d9Shader* constant = nullptr;
    ASSERT_EQ(api->createPixelShader(device, constantTokens.data(), &constant), D3D_OK);
    D3d9Surface* depth = nullptr;
    ASSERT_EQ(api->getDepthStencilSurface(device, &depth), D3D_OK);
    const D3d9Viewport whole = {0, 0, WIDTH, HEIGHT, 0.0f, 1.0f};
    const D3d9Viewport left = {0, 0, WIDTH / 2, HEIGHT, 0.0f, 1.0f}, right = {WIDTH / 2, 0, WIDTH / 2, HEIGHT, 0.0f, 1.0f};
    const float keepRight[4] = {1, 0, 0, 0}, keepLeft[4] = {-1, 0, 0, 0};
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    auto sampler = [&](uint32_t type, uint32_t value) {
        ASSERT_EQ(api->setSamplerState(device, 0, type, value), D3D_OK);
    };
    // One texel each; `fill` sends a texture's texel again.
    auto fill = [&](D3d9Texture* texture, uint32_t texel) {
        D3d9LockedRect rect = {};
        ASSERT_EQ(api->lockRect(texture, 0, 0, &rect, nullptr, 0), D3D_OK);
        memcpy(rect.bits, &texel, 4);
        ASSERT_EQ(api->unlockRect(texture, 0, 0), D3D_OK);
    };
    D3d9Texture* redTexel = nullptr;
    D3d9Texture* blueTexel = nullptr;
    ASSERT_EQ(api->createTexture(device, 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &redTexel), D3D_OK);
    ASSERT_EQ(api->createTexture(device, 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &blueTexel), D3D_OK);
    fill(redTexel, 0xFFFF0000);
    fill(blueTexel, 0xFF0000FF);
    auto stage = [&](uint32_t argument, D3d9Texture* texture) {
        ASSERT_EQ(api->setTexture(device, 0, texture), D3D_OK);
        ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLORARG1, argument), D3D_OK);
    };
    D3d9Surface* back = nullptr;
    ASSERT_EQ(api->getBackBuffer(device, 0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // Two targets of their own, so that the draws stay off the window.
    D3d9Surface* small = nullptr;
    D3d9Surface* full = nullptr;
    ASSERT_EQ(api->createRenderTarget(device, 16, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &small), D3D_OK);
    ASSERT_EQ(api->createRenderTarget(device, WIDTH, HEIGHT, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &full),
              D3D_OK);
    const struct {
        const char* what;
        std::function<void()> first, change, after;
        uint32_t x, expected;
    } steps[] = {
        {"the viewport", [&] { ASSERT_EQ(api->setViewport(device, &left), D3D_OK); },
         [&] { ASSERT_EQ(api->setViewport(device, &right), D3D_OK); },
         [&] { ASSERT_EQ(api->setViewport(device, &whole), D3D_OK); }, WIDTH * 3 / 4, 0x00FF00},
        {"a clip plane's value", [&] {
             ASSERT_EQ(api->setClipPlane(device, 0, keepRight), D3D_OK);
             ASSERT_EQ(api->setRenderState(device, D3DRS_CLIPPLANEENABLE, 1), D3D_OK);
         },
         [&] { ASSERT_EQ(api->setClipPlane(device, 0, keepLeft), D3D_OK); },
         [&] { ASSERT_EQ(api->setRenderState(device, D3DRS_CLIPPLANEENABLE, 0), D3D_OK); }, WIDTH / 4, 0x00FF00},
        {"the depth surface taken away", [&] { ASSERT_EQ(api->setRenderState(device, D3DRS_ZFUNC, D3DCMP_NEVER), D3D_OK); },
         [&] { ASSERT_EQ(api->setDepthStencilSurface(device, nullptr), D3D_OK); },
         [&] {
             ASSERT_EQ(api->setDepthStencilSurface(device, depth), D3D_OK);
             ASSERT_EQ(api->setRenderState(device, D3DRS_ZFUNC, D3DCMP_LESSEQUAL), D3D_OK);
         }, WIDTH / 2, 0x00FF00},
        {"a pixel constant", [&] {
             ASSERT_EQ(api->setPixelShaderConstantF(device, 0, red, 1), D3D_OK);
             ASSERT_EQ(api->setPixelShader(device, constant), D3D_OK);
         },
         [&] { ASSERT_EQ(api->setPixelShaderConstantF(device, 0, blue, 1), D3D_OK); },
         [&] { ASSERT_EQ(api->setPixelShader(device, nullptr), D3D_OK); }, WIDTH / 2, 0x0000FF},
        {"a sampler's addressing", [&] {
             ASSERT_EQ(api->setTexture(device, 0, stripes), D3D_OK);
             ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
             ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
             sampler(D3DSAMP_MAGFILTER, D3DTEXF_POINT);
             sampler(D3DSAMP_MINFILTER, D3DTEXF_POINT);
             sampler(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
         },
         [&] { sampler(D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP); },
         [&] {
             ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
             ASSERT_EQ(api->setTexture(device, 0, nullptr), D3D_OK);
         }, WIDTH * 3 / 8, 0x0000FF},
        {"the texture factor", [&] {
             ASSERT_EQ(api->setRenderState(device, D3DRS_TEXTUREFACTOR, 0xFFFF0000), D3D_OK);
             stage(D3DTA_TFACTOR, nullptr);
         },
         [&] { ASSERT_EQ(api->setRenderState(device, D3DRS_TEXTUREFACTOR, 0xFF0000FF), D3D_OK); },
         [&] {
             stage(D3DTA_DIFFUSE, nullptr);
             ASSERT_EQ(api->setRenderState(device, D3DRS_TEXTUREFACTOR, 0xFFFFFFFF), D3D_OK);
         }, WIDTH / 2, 0x0000FF},
        // The triangle runs clockwise on the screen.
        {"the cull mode", [&] { ASSERT_EQ(api->setRenderState(device, D3DRS_CULLMODE, D3DCULL_CW), D3D_OK); },
         [&] { ASSERT_EQ(api->setRenderState(device, D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK); },
         [&] { ASSERT_EQ(api->setRenderState(device, D3DRS_CULLMODE, D3DCULL_CCW), D3D_OK); }, WIDTH / 2, 0x00FF00},
        {"another texture of the same kind on the stage", [&] { stage(D3DTA_TEXTURE, redTexel); },
         [&] { ASSERT_EQ(api->setTexture(device, 0, blueTexel), D3D_OK); },
         [&] { stage(D3DTA_DIFFUSE, nullptr); }, WIDTH / 2, 0x0000FF},
        // The upload binds the other texture where the draw's was.
        {"another texture's texels sent", [&] { stage(D3DTA_TEXTURE, blueTexel); },
         [&] { fill(redTexel, 0xFFFF0000); },
         [&] { stage(D3DTA_DIFFUSE, nullptr); }, WIDTH / 2, 0x0000FF},
        {"the render target", [&] {
             ASSERT_EQ(api->setRenderTarget(device, 0, full), D3D_OK);
             ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET, 0xFF000040, 1.0f, 0), D3D_OK);
             ASSERT_EQ(api->setRenderTarget(device, 0, small), D3D_OK);
         },
         [&] { ASSERT_EQ(api->setRenderTarget(device, 0, full), D3D_OK); },
         [&] {
             ASSERT_EQ(api->setRenderTarget(device, 0, back), D3D_OK);
             ASSERT_EQ(api->stretchRect(device, full, nullptr, back, nullptr, D3DTEXF_POINT), D3D_OK);
         }, WIDTH * 3 / 4, 0x00FF00},
    };
    for (const auto& step : steps) {
        ASSERT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000040, 1.0f, 0), D3D_OK);
        step.first();
        ASSERT_EQ(api->beginScene(device), D3D_OK);
        Draw(cover, shader, 1);
        step.change();
        Draw(cover, shader, 1);
        ASSERT_EQ(api->endScene(device), D3D_OK);
        step.after();
        EXPECT_EQ(Read()[(HEIGHT / 2) * WIDTH + step.x] & 0xFFFFFF, step.expected) << step.what;
    }
    api->releaseSurface(depth);
    api->releaseSurface(back);
    EXPECT_EQ(api->releaseSurface(small), 0u);
    EXPECT_EQ(api->releaseSurface(full), 0u);
    EXPECT_EQ(api->releaseShader(constant), 0u);
    EXPECT_EQ(api->releaseTexture(stripes), 0u);
    EXPECT_EQ(api->releaseTexture(redTexel), 0u);
    EXPECT_EQ(api->releaseTexture(blueTexel), 0u);
}

// The other roads by which what a draw's program is made from changes
// between two draws of the same vertex program: the stage's texture taken
// away and back, a pixel shader set, taken away and released while set, and
// a reset, which brings the default stages and no textures.
TEST_F(D3d9GlVertex, TexturesPixelShadersAndResetsReachTheNextDrawsProgram) {
    D3d9Shader* shader = Make(Shader({MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                      D3d9TokenSource(D3DSPR_INPUT, 1)}));
    ASSERT_TRUE(shader);
    D3d9Buffer* cover = VertexBuffer({{-1, -1, 0.5f, 0xFF00FF00}, {-1, 3, 0.5f, 0xFF00FF00}, {3, -1, 0.5f, 0xFF00FF00}});
    D3d9Texture* red = nullptr;
    ASSERT_EQ(api->createTexture(device, 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &red), D3D_OK);
    D3d9LockedRect locked = {};
    ASSERT_EQ(api->lockRect(red, 0, 0, &locked, nullptr, 0), D3D_OK);
    const uint32_t texel = 0xFFFF0000;
    memcpy(locked.bits, &texel, 4);
    ASSERT_EQ(api->unlockRect(red, 0, 0), D3D_OK);
    // ps_1_1: def c0, 0, 0, 1, 1; mov r0, c0
    const Tokens blueTokens = {D3d9PsVersionToken(1, 1),
                               D3DSIO_DEF, D3d9TokenPsDest(D3DSPR_CONST, 0, 0xF, false, 0), Bits(0.0f), Bits(0.0f),
                               Bits(1.0f), Bits(1.0f),
                               D3DSIO_MOV, D3d9TokenPsDest(D3DSPR_TEMP, 0, 0xF, false, 0),
                               D3d9TokenSource(D3DSPR_CONST, 0),
                               D3D9_SHADER_END};
    D3d9Shader* blue = nullptr;
    ASSERT_EQ(api->createPixelShader(device, blueTokens.data(), &blue), D3D_OK);
    auto centre = [&] {
        EXPECT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000040, 1.0f, 0), D3D_OK);
        EXPECT_EQ(api->beginScene(device), D3D_OK);
        Draw(cover, shader, 1);
        EXPECT_EQ(api->endScene(device), D3D_OK);
        return Read()[(HEIGHT / 2) * WIDTH + WIDTH / 2] & 0xFFFFFF;
    };
    ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(api->setTexture(device, 0, red), D3D_OK);
    const struct {
        const char* what;
        std::function<void()> change;
        uint32_t expected;
    } steps[] = {
        {"the stage's texture", [] {}, 0xFF0000},
        {"no texture: a stage without one reads white",
         [&] { EXPECT_EQ(api->setTexture(device, 0, nullptr), D3D_OK); }, 0xFFFFFF},
        {"the texture again", [&] { EXPECT_EQ(api->setTexture(device, 0, red), D3D_OK); }, 0xFF0000},
        {"a pixel shader", [&] { EXPECT_EQ(api->setPixelShader(device, blue), D3D_OK); }, 0x0000FF},
        {"no pixel shader", [&] { EXPECT_EQ(api->setPixelShader(device, nullptr), D3D_OK); }, 0xFF0000},
        {"the pixel shader released while set", [&] {
             EXPECT_EQ(api->setPixelShader(device, blue), D3D_OK);
             EXPECT_EQ(api->releaseShader(blue), 0u);
             blue = nullptr;
         }, 0xFF0000},
        {"a reset: the default stage modulates no texture by the diffuse colour", [&] {
             D3d9PresentParameters p = Parameters();
             EXPECT_EQ(api->reset(device, &p), D3D_OK);
         }, 0x00FF00},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(centre(), step.expected) << step.what;
        EXPECT_EQ(centre(), step.expected) << step.what << ", drawn again";
    }
    EXPECT_EQ(api->releaseTexture(red), 0u);
    if (blue) {
        EXPECT_EQ(api->releaseShader(blue), 0u);
    }
}

// A copy between two surfaces of their own between two draws into the
// window binds other framebuffers: the second draw must still reach the
// window, not the copy's target.
TEST_F(D3d9GlVertex, ADrawAfterACopyBetweenOtherSurfacesStillReachesTheWindow) {
    D3d9Shader* shader = Make(Shader({MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                      D3d9TokenSource(D3DSPR_INPUT, 1)}));
    ASSERT_TRUE(shader);
    D3d9Buffer* green = VertexBuffer({{-1, -1, 0.5f, 0xFF00FF00}, {-1, 3, 0.5f, 0xFF00FF00}, {3, -1, 0.5f, 0xFF00FF00}});
    D3d9Buffer* red = VertexBuffer({{-1, -1, 0.5f, 0xFFFF0000}, {-1, 3, 0.5f, 0xFFFF0000}, {3, -1, 0.5f, 0xFFFF0000}});
    D3d9Surface *source = nullptr, *dest = nullptr;
    ASSERT_EQ(api->createRenderTarget(device, 4, 4, D3DFMT_A8R8G8B8, 0, 0, 0, &source), D3D_OK);
    ASSERT_EQ(api->createRenderTarget(device, 4, 4, D3DFMT_A8R8G8B8, 0, 0, 0, &dest), D3D_OK);
    EXPECT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    EXPECT_EQ(api->beginScene(device), D3D_OK);
    Draw(green, shader, 1);
    EXPECT_EQ(api->stretchRect(device, source, nullptr, dest, nullptr, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(api->setRenderState(device, D3DRS_ZFUNC, D3DCMP_ALWAYS), D3D_OK);
    Draw(red, shader, 1);
    EXPECT_EQ(api->endScene(device), D3D_OK);
    EXPECT_EQ(Read()[(HEIGHT / 2) * WIDTH + WIDTH / 2] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(api->releaseSurface(source), 0u);
    EXPECT_EQ(api->releaseSurface(dest), 0u);
}

// Objects of a second device on the same window are refused by the first:
// their GL names belong to the other context, and their release clears the
// other device's bindings only, so a texture bound here would be read after
// it is gone and its draws would keep the program made for it.
TEST_F(D3d9GlVertex, AnotherDevicesTexturesAndTargetsAreRefused) {
    D3d9PresentParameters p = Parameters();
    D3d9Device* other = nullptr;
    ASSERT_EQ(api->createDevice(d3d, 0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &other),
              D3D_OK);
    D3d9Texture* texture = nullptr;
    ASSERT_EQ(api->createTexture(other, 1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3d9Surface *target = nullptr, *depth = nullptr;
    ASSERT_EQ(api->createRenderTarget(other, 4, 4, D3DFMT_A8R8G8B8, 0, 0, 0, &target), D3D_OK);
    ASSERT_EQ(api->createDepthStencilSurface(other, 4, 4, D3DFMT_D24S8, 0, 0, 0, &depth), D3D_OK);
    EXPECT_EQ(api->setTexture(device, 0, texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->setRenderTarget(device, 0, target), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->setDepthStencilSurface(device, depth), D3DERR_INVALIDCALL);
    // Nor are they copied: their names would reach this device's objects.
    D3d9Surface *mine = nullptr, *mine2 = nullptr, *memory = nullptr;
    ASSERT_EQ(api->createRenderTarget(device, 4, 4, D3DFMT_A8R8G8B8, 0, 0, 0, &mine), D3D_OK);
    ASSERT_EQ(api->createRenderTarget(device, 4, 4, D3DFMT_A8R8G8B8, 0, 0, 0, &mine2), D3D_OK);
    ASSERT_EQ(api->createOffscreenPlainSurface(device, 4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory), D3D_OK);
    EXPECT_EQ(api->stretchRect(device, target, nullptr, mine, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->stretchRect(device, mine, nullptr, target, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->getRenderTargetData(device, target, memory), D3DERR_INVALIDCALL);
    EXPECT_EQ(api->stretchRect(device, mine, nullptr, mine2, nullptr, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(api->getRenderTargetData(device, mine, memory), D3D_OK);
    EXPECT_EQ(api->releaseSurface(mine), 0u);
    EXPECT_EQ(api->releaseSurface(mine2), 0u);
    EXPECT_EQ(api->releaseSurface(memory), 0u);
    // Their own device takes them.
    EXPECT_EQ(api->setTexture(other, 0, texture), D3D_OK);
    EXPECT_EQ(api->setRenderTarget(other, 0, target), D3D_OK);
    EXPECT_EQ(api->setDepthStencilSurface(other, depth), D3D_OK);
    EXPECT_EQ(api->releaseTexture(texture), 0u);
    EXPECT_EQ(api->releaseSurface(target), 1u) << "held by its device";
    EXPECT_EQ(api->releaseSurface(depth), 1u) << "held by its device";
    EXPECT_EQ(api->releaseDevice(other), 0u);
    // This device still draws the stage's diffuse colour into its window.
    D3d9Shader* shader = Make(Shader({MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                      D3d9TokenSource(D3DSPR_INPUT, 1)}));
    ASSERT_TRUE(shader);
    D3d9Buffer* green = VertexBuffer({{-1, -1, 0.5f, 0xFF00FF00}, {-1, 3, 0.5f, 0xFF00FF00}, {3, -1, 0.5f, 0xFF00FF00}});
    ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLOROP, D3DTOP_MODULATE), D3D_OK);
    ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(api->setTextureStageState(device, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), D3D_OK);
    EXPECT_EQ(Frame(green, shader, 1)[(HEIGHT / 2) * WIDTH + WIDTH / 2] & 0xFFFFFF, 0x00FF00u);
}

// Pieces of one dynamic buffer filled in turn between draws, as the back end
// fills a frame's geometry: the first lock discards, the later ones promise
// not to overwrite what is drawn; each draw shows its own piece, including
// one written over after the frame's first draws.
TEST_F(D3d9GlVertex, PiecesLockedWithoutOverwritingReachTheirDraws) {
    D3d9Shader* shader = Make(Shader({MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                      D3d9TokenSource(D3DSPR_INPUT, 1)}));
    ASSERT_TRUE(shader);
    D3d9Buffer* buffer = nullptr;
    const uint32_t piece = 3 * sizeof(Vertex);
    ASSERT_EQ(api->createVertexBuffer(device, 4 * piece, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                      &buffer),
              D3D_OK);
    buffers.push_back(buffer);
    // Piece k: a triangle over the whole target, or over its bottom-left
    // corner only, in a colour.
    auto fill = [&](uint32_t k, uint32_t colour, uint32_t flags, bool corner) {
        void* data = nullptr;
        ASSERT_EQ(api->lockBuffer(buffer, k * piece, piece, &data, flags), D3D_OK);
        float far = corner ? -0.5f : 3.0f;
        const Vertex v[3] = {{-1, -1, 0.5f, colour}, {-1, far, 0.5f, colour}, {far, -1, 0.5f, colour}};
        memcpy(data, v, piece);
        ASSERT_EQ(api->unlockBuffer(buffer), D3D_OK);
    };
    auto draw = [&](uint32_t k) {
        ASSERT_EQ(api->setVertexDeclaration(device, declaration), D3D_OK);
        ASSERT_EQ(api->setStreamSource(device, 0, buffer, 0, sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(api->setVertexShader(device, shader), D3D_OK);
        EXPECT_EQ(api->drawPrimitive(device, D3DPT_TRIANGLELIST, 3 * k, 1), D3D_OK);
    };
    EXPECT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(api->setRenderState(device, D3DRS_ZENABLE, 0), D3D_OK);
    EXPECT_EQ(api->beginScene(device), D3D_OK);
    fill(0, 0xFFFF0000, D3DLOCK_DISCARD, false);
    draw(0);
    fill(1, 0xFF0000FF, D3DLOCK_NOOVERWRITE, false);
    draw(1);
    fill(2, 0xFF00FF00, D3DLOCK_NOOVERWRITE, true);
    draw(2);
    EXPECT_EQ(api->endScene(device), D3D_OK);
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(pixels[(HEIGHT - 2) * WIDTH + 1] & 0xFFFFFF, 0x00FF00u) << "the corner piece, drawn last";
    EXPECT_EQ(pixels[(HEIGHT / 2) * WIDTH + WIDTH / 2] & 0xFFFFFF, 0x0000FFu) << "the second piece";
}

// A draw refused because its stream cannot feed the shader leaves no vertex
// array of its own bound behind it: the next good draw, with no other work
// between that would make the device send every state again, still draws.
TEST_F(D3d9GlVertex, DrawAfterAStreamThatCouldNotFeedTheShaderStillDraws) {
    D3d9Shader* shader = Make(Shader({MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                      D3d9TokenSource(D3DSPR_INPUT, 1)}));
    ASSERT_TRUE(shader);
    D3d9Buffer* green = VertexBuffer({{-1, -1, 0.5f, 0xFF00FF00}, {-1, 3, 0.5f, 0xFF00FF00}, {3, -1, 0.5f, 0xFF00FF00}});
    D3d9Buffer* blue = VertexBuffer({{-1, -1, 0.5f, 0xFF0000FF}, {-1, 3, 0.5f, 0xFF0000FF}, {3, -1, 0.5f, 0xFF0000FF}});
    ASSERT_EQ(api->setRenderState(device, D3DRS_ZENABLE, 0), D3D_OK);
    EXPECT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    EXPECT_EQ(api->beginScene(device), D3D_OK);
    Draw(green, shader, 1);
    // The colour lies past a 12-byte stride.
    ASSERT_EQ(api->setStreamSource(device, 0, blue, 0, 12), D3D_OK);
    EXPECT_EQ(api->drawPrimitive(device, D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    Draw(blue, shader, 1);
    EXPECT_EQ(api->endScene(device), D3D_OK);
    EXPECT_EQ(Read()[(HEIGHT / 2) * WIDTH + WIDTH / 2] & 0xFFFFFF, 0x0000FFu);
}

// An unmap that reports the buffer's store lost has lost all of it: the
// pieces written before the lock draw as they were written, not only the
// piece of the lock itself.
namespace {
PFNGLUNMAPBUFFERPROC s_unmap = nullptr;
PFNGLBUFFERSUBDATAPROC s_subData = nullptr;
uint32_t s_storeBytes = 0;
GLboolean LosingUnmap(GLenum target) {
    s_unmap(target);
    const std::vector<uint8_t> zeros(s_storeBytes, 0);
    s_subData(target, 0, (GLsizeiptr)zeros.size(), zeros.data());
    return GL_FALSE;
}
}  // namespace

TEST_F(D3d9GlVertex, AStoreLostAtUnmapComesBackWhole) {
    D3d9Shader* shader = Make(Shader({MOV, OPOS, D3d9TokenSource(D3DSPR_INPUT, 0), MOV, OD0,
                                      D3d9TokenSource(D3DSPR_INPUT, 1)}));
    ASSERT_TRUE(shader);
    D3d9Buffer* buffer = nullptr;
    const uint32_t piece = 3 * sizeof(Vertex);
    ASSERT_EQ(api->createVertexBuffer(device, 2 * piece, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT,
                                      &buffer),
              D3D_OK);
    buffers.push_back(buffer);
    auto fill = [&](uint32_t k, uint32_t colour, uint32_t flags, bool corner) {
        void* data = nullptr;
        ASSERT_EQ(api->lockBuffer(buffer, k * piece, piece, &data, flags), D3D_OK);
        float far = corner ? -0.5f : 3.0f;
        const Vertex v[3] = {{-1, -1, 0.5f, colour}, {-1, far, 0.5f, colour}, {far, -1, 0.5f, colour}};
        memcpy(data, v, piece);
        ASSERT_EQ(api->unlockBuffer(buffer), D3D_OK);
    };
    fill(0, 0xFF0000FF, D3DLOCK_DISCARD, false);
    GlDevice* gl = GlDeviceOf(device);
    ASSERT_TRUE(gl);
    s_unmap = gl->fn.UnmapBuffer;
    s_subData = gl->fn.BufferSubData;
    s_storeBytes = 2 * piece;
    gl->fn.UnmapBuffer = LosingUnmap;
    fill(1, 0xFF00FF00, D3DLOCK_NOOVERWRITE, true);
    gl->fn.UnmapBuffer = s_unmap;

    EXPECT_EQ(api->clear(device, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(api->setRenderState(device, D3DRS_ZENABLE, 0), D3D_OK);
    EXPECT_EQ(api->beginScene(device), D3D_OK);
    ASSERT_EQ(api->setVertexDeclaration(device, declaration), D3D_OK);
    ASSERT_EQ(api->setStreamSource(device, 0, buffer, 0, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(api->setVertexShader(device, shader), D3D_OK);
    EXPECT_EQ(api->drawPrimitive(device, D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(api->drawPrimitive(device, D3DPT_TRIANGLELIST, 3, 1), D3D_OK);
    EXPECT_EQ(api->endScene(device), D3D_OK);
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(pixels[(HEIGHT - 2) * WIDTH + 1] & 0xFFFFFF, 0x00FF00u) << "the piece of the lock";
    EXPECT_EQ(pixels[(HEIGHT / 2) * WIDTH + WIDTH / 2] & 0xFFFFFF, 0x0000FFu) << "the piece written before it";
}
