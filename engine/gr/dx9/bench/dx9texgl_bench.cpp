// Textures and states on the OpenGL device beside plain OpenGL in the same
// context: a 256 x 256 "ARGB 8888" level locked, filled and sent through
// the device beside glTexImage2D of the same bytes; and two materials'
// state blocks applied through the back end's caches and drawn (one small
// triangle) beside setting the same GL states directly and drawing it. Each
// iteration ends with glFinish, so both sides pay for the work done.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <cstring>
#include <vector>

#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/dx9int.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/platdevwin.h"

namespace {

// One level is 256 x 256 x 4 = 262144 bytes, the amount each upload iteration sends.
constexpr uint32_t EDGE = 256;

// Answers 0 to every message, since the benchmarks take nothing from their window.
intptr_t NoProc(PlatWindow*, uint32_t, uint64_t, int64_t) {
    return 0;
}

// A device of the OpenGL implementation on a window of its own.
struct Bench {
    PlatWindow* window = nullptr;
    DxContext context;
    // Set once the device exists. Benchmarks must test it and return, because after a failed
    // construction context.device can't be used.
    bool ok = false;

    // The implementation is named before DxLoadLibrary runs, and the window is made before the
    // device that is bound to it. Each early return leaves ok false after the benchmark has been
    // marked as skipped.
    explicit Bench(benchmark::State& state) {
        if (!DisplayUp(state))
            return;
        D3d9SetImplementation("gl");
        if (!DxLoadLibrary()) {
            state.SkipWithError("no device");
            return;
        }
        // The raw vertex shader below divides by 32 because this window and its back buffer are 64
        // pixels on a side.
        PlatRect rect = {0, 0, 64, 64};
        window = PlatDevWindowSdlApi()->create("bench", &rect, NoProc, nullptr);
        D3d9PresentParameters p = {};
        p.backBufferWidth = p.backBufferHeight = 64;
        p.swapEffect = D3DSWAPEFFECT_DISCARD;
        p.deviceWindow = window;
        p.windowed = 1;
        p.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        // A null window ends the test before createDevice is called, so the device is not asked
        // for without one.
        ok = window && !D3d9Failed(DxApi().createDevice(DxGetDirect3D(), 0, D3DDEVTYPE_HAL, window,
                                                         D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &context.device));
        if (!ok)
            state.SkipWithError("no device");
    }
    // Also runs after a construction that stopped early, hence the two tests. The device goes
    // before the window it was made on, and the binding is shut down last because releaseDevice is
    // reached through it.
    ~Bench() {
        if (context.device)
            DxApi().releaseDevice(context.device);
        if (window)
            PlatDevWindowSdlApi()->destroy(window);
        IDxBindingShutdown();
    }
};

// Byte i is i * 31 + 7 modulo 256, so the bytes begin 7, 38, 69, 100. The pattern repeats after
// 256 bytes, and with 1024 bytes to a row the rows are alike. Both upload benchmarks send it.
std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> bytes(EDGE * EDGE * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (uint8_t)(i * 31 + 7);
    return bytes;
}

void BM_DeviceTextureUpload256(benchmark::State& state) {
    Bench bench(state);
    if (!bench.ok)
        return;
    const D3d9Api& api = DxApi();
    D3d9Texture* texture = nullptr;
    api.createTexture(bench.context.device, EDGE, EDGE, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
    // Looked up after the device is made, since the lookup is for the current OpenGL context.
    auto finish = Gl<PFNGLFINISHPROC>("glFinish");
    std::vector<uint8_t> bytes = Pixels();
    for (auto _ : state) {
        D3d9LockedRect locked = {};
        api.lockRect(texture, 0, 0, &locked, nullptr, 0);
        // The pitch may be larger than the 1024 bytes of a row, so rows are copied one by one: row
        // 1 is read from byte 1024 and written at byte locked.pitch.
        for (uint32_t y = 0; y < EDGE; ++y)
            memcpy(static_cast<uint8_t*>(locked.bits) + (size_t)y * locked.pitch, &bytes[(size_t)y * EDGE * 4], EDGE * 4);
        api.unlockRect(texture, 0, 0);
        finish();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * EDGE * EDGE * 4);
    // Released here, while the device still exists; bench is destroyed when the function returns.
    api.releaseTexture(texture);
}
BENCHMARK(BM_DeviceTextureUpload256)->Unit(benchmark::kMicrosecond);

// The other side of the comparison: the same bytes in the same kind of context, but handed to
// glTexImage2D whole, without a lock or a copy by the benchmark.
void BM_GlTexImage2D256(benchmark::State& state) {
    Bench bench(state);
    if (!bench.ok)
        return;
    // The device's context is current.
    auto genTextures = Gl<PFNGLGENTEXTURESPROC>("glGenTextures");
    auto bindTexture = Gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
    auto texImage = Gl<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
    auto deleteTextures = Gl<PFNGLDELETETEXTURESPROC>("glDeleteTextures");
    auto finish = Gl<PFNGLFINISHPROC>("glFinish");
    GLuint name = 0;
    genTextures(1, &name);
    bindTexture(GL_TEXTURE_2D, name);
    std::vector<uint8_t> bytes = Pixels();
    for (auto _ : state) {
        // GL_BGRA with the reversed packed type reads a pixel as a 32-bit word with alpha in its
        // top byte, the layout of D3DFMT_A8R8G8B8, so both sides send identical data.
        texImage(GL_TEXTURE_2D, 0, GL_RGBA8, EDGE, EDGE, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bytes.data());
        finish();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * EDGE * EDGE * 4);
    deleteTextures(1, &name);
}
BENCHMARK(BM_GlTexImage2D256)->Unit(benchmark::kMicrosecond);

// The order and sizes of the fields must follow the FVF set in BM_DeviceStateBlocks and the
// attribute offsets in BM_GlStatesDirect: position at byte 0, diffuse at 16, texture coordinates
// at 20, 28 bytes in all.
struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
// Corners lie at most 4 pixels apart, so filling costs little and the state changes carry more of
// the time.
const Vertex s_triangle[3] = {{0, 0, 0.5f, 1, 0xFF808080, 0, 0}, {4, 0, 0.5f, 1, 0xFF808080, 1, 0},
                              {0, 4, 0.5f, 1, 0xFF808080, 0, 1}};

// Two materials: blended and alpha-tested with a modulated texture, and
// opaque and culled with the texture alone.
const uint32_t s_renderA[] = {1u << 15 | 1u << 19 | 1u << 20 | 1u << 22 | 1u << 24 | 1u << 25 | 1u << 27, 0,
                              1, 5, 6, 1, 1, 7, 1};
// Render blocks are two mask words followed by one value for each set bit, lowest bit first. Here
// bit 22 takes 2, and bit 23 of the second word, which is state 55, takes 3: four words in all.
const uint32_t s_renderB[] = {1u << 22, 1u << (55 - 32), 2, 3};
// Stage blocks have a single mask word: bits 1, 3 and 4 take 4, 0 and 4.
const uint32_t s_stageA[] = {1u << 1 | 1u << 3 | 1u << 4, 4, 0, 4};
const uint32_t s_stageB[] = {1u << 1 | 1u << 4, 2, 2};
// Sampler blocks are laid out like stage blocks: bits 5, 6 and 7 take 2, 2 and 1.
const uint32_t s_samplerA[] = {1u << 5 | 1u << 6 | 1u << 7, 2, 2, 1};
const uint32_t s_samplerB[] = {1u << 1 | 1u << 2 | 1u << 5 | 1u << 6, 3, 3, 2, 2};

void BM_DeviceStateBlocks(benchmark::State& state) {
    Bench bench(state);
    if (!bench.ok)
        return;
    DxContext* context = &bench.context;
    const D3d9Api& api = DxApi();
    D3d9Texture* texture = nullptr;
    api.createTexture(context->device, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
    api.setTexture(context->device, 0, texture);
    // The vertices are already in pixels (XYZRHW), with a colour and one set of texture
    // coordinates, as Vertex lays them out.
    api.setFvf(context->device, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (1 << D3DFVF_TEXCOUNT_SHIFT));
    api.beginScene(context->device);
    auto finish = Gl<PFNGLFINISHPROC>("glFinish");
    bool flip = false;
    for (auto _ : state) {
        // Alternating the materials makes every iteration change states; applying one block again
        // and again would let the caches skip the work. The first iteration uses A.
        flip = !flip;
        // The counts are in words, masks included: 2 + 7 = 9 for A and 2 + 2 = 4 for B. They must
        // be changed along with the arrays.
        DxRenderStatesApply(context, flip ? 9 : 4, flip ? s_renderA : s_renderB);
        DxStageStatesApply(context, 0, flip ? 4 : 3, flip ? s_stageA : s_stageB);
        DxSamplerStatesApply(context, 0, flip ? 4 : 5, flip ? s_samplerA : s_samplerB);
        api.drawPrimitiveUp(context->device, D3DPT_TRIANGLELIST, 1, s_triangle, sizeof(Vertex));
        finish();
    }
    api.endScene(context->device);
    api.releaseTexture(texture);
}
BENCHMARK(BM_DeviceStateBlocks)->Unit(benchmark::kMicrosecond);

// Turns pixels into clip space for the 64-pixel window: x = 0 gives -1 and x = 4 gives -0.875.
// Locations 0, 1 and 3 must match the attribPointer calls below.
const char* const s_rawVertex = R"(#version 330 core
layout(location = 0) in vec4 p;
layout(location = 1) in vec4 c;
layout(location = 3) in vec4 t;
out vec4 colour;
out vec2 uv;
void main() { gl_Position = vec4(p.xy / 32.0 - 1.0, 0.0, 1.0); colour = c; uv = t.xy; }
)";
// The core profile has no fixed alpha test, so the shader does it: alpha is rounded to 0..255 and
// anything below 1 is dropped. An alpha of 0.001 rounds to 0 and is discarded, 0.002 rounds to 1
// and stays.
const char* const s_rawFragmentA = R"(#version 330 core
in vec4 colour; in vec2 uv; uniform sampler2D s; out vec4 o;
void main() { vec4 v = texture(s, uv) * colour; if (floor(v.a * 255.0 + 0.5) < 1.0) discard; o = v; }
)";
const char* const s_rawFragmentB = R"(#version 330 core
in vec4 colour; in vec2 uv; uniform sampler2D s; out vec4 o;
void main() { o = texture(s, uv); }
)";

// Programs and objects are made before the loop, so an iteration pays for state calls, the vertex
// upload, the draw and glFinish, but not for compiling.
void BM_GlStatesDirect(benchmark::State& state) {
    Bench bench(state);
    if (!bench.ok)
        return;
    // Made current by the device; the same GL state, set by hand.
    auto useProgram = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
    auto deleteProgram = Gl<PFNGLDELETEPROGRAMPROC>("glDeleteProgram");
    auto enable = Gl<PFNGLENABLEPROC>("glEnable");
    auto disable = Gl<PFNGLDISABLEPROC>("glDisable");
    auto blendFunc = Gl<PFNGLBLENDFUNCPROC>("glBlendFunc");
    auto cullFace = Gl<PFNGLCULLFACEPROC>("glCullFace");
    auto stencilOp = Gl<PFNGLSTENCILOPPROC>("glStencilOp");
    auto samplerParameteri = Gl<PFNGLSAMPLERPARAMETERIPROC>("glSamplerParameteri");
    auto genSamplers = Gl<PFNGLGENSAMPLERSPROC>("glGenSamplers");
    auto bindSampler = Gl<PFNGLBINDSAMPLERPROC>("glBindSampler");
    auto genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
    auto bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
    auto bufferData = Gl<PFNGLBUFFERDATAPROC>("glBufferData");
    auto genVertexArrays = Gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
    auto bindVertexArray = Gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
    auto attribPointer = Gl<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
    auto enableAttrib = Gl<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
    auto drawArrays = Gl<PFNGLDRAWARRAYSPROC>("glDrawArrays");
    auto genTextures = Gl<PFNGLGENTEXTURESPROC>("glGenTextures");
    auto bindTexture = Gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
    auto texImage = Gl<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
    auto finish = Gl<PFNGLFINISHPROC>("glFinish");
    GLuint programs[2] = {GlProgram(s_rawVertex, s_rawFragmentA), GlProgram(s_rawVertex, s_rawFragmentB)};
    GLuint texture = 0, sampler = 0, buffer = 0, vertexArray = 0;
    genTextures(1, &texture);
    bindTexture(GL_TEXTURE_2D, texture);
    texImage(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    genSamplers(1, &sampler);
    // A sampler object bound to unit 0 takes the place of the texture's own filter and wrap
    // settings. The shaders' sampler uniform is left at its default, 0, which is this unit.
    bindSampler(0, sampler);
    genBuffers(1, &buffer);
    genVertexArrays(1, &vertexArray);
    // The core profile needs a vertex array bound before attributes are set or drawn.
    bindVertexArray(vertexArray);
    bindBuffer(GL_ARRAY_BUFFER, buffer);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (flip) {
            enable(GL_BLEND);
            blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            disable(GL_CULL_FACE);
            stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            samplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
            samplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // Block A names no wrap state, but it must be set here: otherwise the clamping of the
            // other branch would remain in the sampler object.
            samplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
            samplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
        } else {
            disable(GL_BLEND);
            enable(GL_CULL_FACE);
            cullFace(GL_FRONT);
            stencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            samplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            samplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            samplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            samplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        useProgram(programs[flip ? 0 : 1]);
        // Sent again in every iteration, to match drawPrimitiveUp, which also takes its vertices
        // from memory at each draw.
        bufferData(GL_ARRAY_BUFFER, sizeof(s_triangle), s_triangle, GL_STREAM_DRAW);
        attribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        // GL_BGRA as the size unpacks a D3D colour word and needs normalized bytes: 0xFF808080
        // arrives as alpha 1 and 128 / 255 for each colour. Offset 16 skips the four position
        // floats.
        attribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), (const void*)16);
        attribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), (const void*)20);
        enableAttrib(0);
        enableAttrib(1);
        enableAttrib(3);
        drawArrays(GL_TRIANGLES, 0, 3);
        finish();
    }
    bindVertexArray(0);
    deleteProgram(programs[0]);
    deleteProgram(programs[1]);
}
BENCHMARK(BM_GlStatesDirect)->Unit(benchmark::kMicrosecond);

}  // namespace
