// Frames of N lit, textured squares: through the graphics core's
// GrDeviceRenderModels and this back end on the OpenGL device (one model of
// N submodels, a directional and an omni light, generated vertex shaders,
// a fixed-function stage modulating the texture by the lit colour), beside
// a plain SDL2 window whose OpenGL context draws the same squares with one
// draw call each through a program that lights and textures them alike.
// Both sample the texture through its mip chain, linear within the nearest
// level, as the core sets its textures up; the NoMips pair has one level
// on both sides (GR_TEXTURE_NO_MIPS, GL_LINEAR), less work per pixel that
// both share, so the per-draw cost weighs more in its ratio. Both clear,
// draw and swap without waiting for the retrace; the counter is draw calls
// per second.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <cmath>
#include <vector>

#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr uint32_t WIDTH = 320, HEIGHT = 240;

// Square k of n in a grid facing the camera: position, normal, coordinates.
std::vector<float> Square(uint32_t k, uint32_t n) {
    uint32_t side = (uint32_t)std::ceil(std::sqrt((double)n));
    float size = 8.0f / (float)side;
    float x = -4.0f + size * (float)(k % side), y = -3.0f + size * 0.75f * (float)(k / side);
    float s = size * 0.9f, t = size * 0.7f;
    return {x, y, 0, 0, 0, -1, 0, 1, x, y + t, 0, 0, 0, -1, 0, 0,
            x + s, y + t, 0, 0, 0, -1, 1, 0, x + s, y, 0, 0, 0, -1, 1, 1};
}
const uint16_t s_indices[6] = {0, 1, 2, 0, 2, 3};

uint32_t s_texels[16];
const uint32_t* Texels() {
    for (uint32_t i = 0; i < 16; ++i)
        s_texels[i] = 0xFF000000u | (40 + 50 * (i & 3)) << 16 | (40 + 50 * (i >> 2)) << 8 | 200;
    return s_texels;
}

void RenderModels(benchmark::State& state, bool mips) {
    if (!DisplayUp(state))
        return;
    const uint32_t n = (uint32_t)state.range(0);
    GlCoreDevice core(WIDTH, HEIGHT, 0, 0);
    HGrDevice device = core.device;
    if (!device) {
        state.SkipWithError("no device");
        return;
    }

    const void* levels[1] = {Texels()};
    const Coord2u dims = {4, 4};
    HGrTexture texture = GrTextureCreate(levels, 0, &dims, 1, mips ? 0 : GR_TEXTURE_NO_MIPS);
    const uint32_t op = GR_TEXOP_LOAD, flags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 1);
    std::vector<HGrGeometry> geosets;
    std::vector<HGrMaterial> materials(n, material);
    for (uint32_t k = 0; k < n; ++k) {
        std::vector<float> v = Square(k, n);
        geosets.push_back(GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, v.data(), 6,
                                         s_indices, 0));
    }
    HGrModel model = GrModelCreate(n, geosets.data(), materials.data(), nullptr, nullptr);
    const uint8_t white[3] = {255, 240, 220}, blue[3] = {120, 160, 255};
    HGrLight sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, white, 0.8f);
    const Coord3f direction = {0.3f, -0.4f, 1.0f}, position = {1.0f, 1.0f, -2.0f};
    GrLightSetDirection(sun, &direction, 0);
    HGrLight lamp = GrLightCreate(GR_LIGHT_OMNI, blue, 1.0f);
    GrLightSetPosition(lamp, &position, 0);
    GrLightSetRange(lamp, 0.0f, 30.0f);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 100.0f, (float)WIDTH / HEIGHT, GR_PERSPECTIVE_HORIZONTAL);
    const Coord3f eye = {0, 0, -7}, target = {0, 0, 0}, up = {0, 1, 0};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetFrustum(model);
    GrModelSetTransform(model, 0);
    const uint32_t color = 0xFF101820;
    auto frame = [&]() {
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &color);
        GrDeviceRenderModels(device, 1, &model, 0);
        GrDeviceEndFrame(device);
        int quit;
        while (OsInputPump(&quit)) {
        }
    };
    // The first frame compiles the programs (llvmpipe when it first draws
    // with them): untimed, on both sides.
    frame();
    for (auto _ : state)
        frame();
    state.counters["draws"] = benchmark::Counter((double)state.iterations() * n, benchmark::Counter::kIsRate);
    HandleClose(model);
    for (HGrGeometry g : geosets)
        HandleClose(g);
    HandleClose(material);
    HandleClose(texture);
    HandleClose(sun);
    HandleClose(lamp);
}
void BM_GrRenderModels(benchmark::State& state) {
    RenderModels(state, true);
}
void BM_GrRenderModelsNoMips(benchmark::State& state) {
    RenderModels(state, false);
}
BENCHMARK(BM_GrRenderModels)->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrRenderModelsNoMips)->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);

// The lighting and texturing of the squares in one program: per-vertex
// directional and omni terms, the texture modulated by them.
const char* const s_vertexSource = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
uniform mat4 viewProj;
uniform vec3 sunDir, sunColor, lampPos, lampColor;
uniform float lampRange;
out vec4 lit;
out vec2 coords;
void main() {
    gl_Position = viewProj * vec4(position, 1.0);
    vec3 l = lampPos - position;
    float d = length(l);
    float t = max(dot(normal, l / d), 0.0) / d * (lampRange / 32.0) * (d < lampRange ? 1.0 : 0.0);
    lit = clamp(vec4(max(dot(normal, -sunDir), 0.0) * sunColor + t * lampColor, 1.0), 0.0, 1.0);
    coords = uv;
}
)";
const char* const s_fragmentSource = R"(#version 330 core
in vec4 lit;
in vec2 coords;
uniform sampler2D image;
out vec4 colour;
void main() { colour = texture(image, coords) * lit; }
)";

void GlDrawCalls(benchmark::State& state, bool mips) {
    if (!DisplayUp(state))
        return;
    const uint32_t n = (uint32_t)state.range(0);
    // The device's depth buffer: 24 bits with 8 of stencil beside them,
    // which the depth clear leaves as they are.
    SdlGlWindow gl(state, WIDTH, HEIGHT, 24, 8);
    if (!gl.context)
        return;
    auto useProgram = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
    auto uniformLocation = Gl<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
    auto uniform3f = Gl<PFNGLUNIFORM3FPROC>("glUniform3f");
    auto uniform1f = Gl<PFNGLUNIFORM1FPROC>("glUniform1f");
    auto uniformMatrix = Gl<PFNGLUNIFORMMATRIX4FVPROC>("glUniformMatrix4fv");
    auto genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
    auto bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
    auto bufferData = Gl<PFNGLBUFFERDATAPROC>("glBufferData");
    auto genVertexArrays = Gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
    auto bindVertexArray = Gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
    auto attribPointer = Gl<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
    auto enableAttrib = Gl<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
    auto drawElements = Gl<PFNGLDRAWELEMENTSBASEVERTEXPROC>("glDrawElementsBaseVertex");
    auto genTextures = Gl<PFNGLGENTEXTURESPROC>("glGenTextures");
    auto bindTexture = Gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
    auto texImage = Gl<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
    auto texParameteri = Gl<PFNGLTEXPARAMETERIPROC>("glTexParameteri");
    auto clearColor = Gl<PFNGLCLEARCOLORPROC>("glClearColor");
    auto clear = Gl<PFNGLCLEARPROC>("glClear");
    auto enable = Gl<PFNGLENABLEPROC>("glEnable");

    GLuint program = GlProgram(s_vertexSource, s_fragmentSource);
    useProgram(program);
    // A perspective of the same camera: looking down +z from z = -7.
    float aspect = (float)WIDTH / HEIGHT, t = std::tan(0.6f);
    const float viewProj[16] = {1 / t, 0, 0, 0, 0, aspect / t, 0, 0, 0, 0, 1, 1, 0, 0, 6.9f, 7};
    uniformMatrix(uniformLocation(program, "viewProj"), 1, GL_FALSE, viewProj);
    uniform3f(uniformLocation(program, "sunDir"), 0.3f / 1.28f, -0.4f / 1.28f, 1.0f / 1.28f);
    uniform3f(uniformLocation(program, "sunColor"), 0.8f, 0.75f, 0.69f);
    uniform3f(uniformLocation(program, "lampPos"), 1.0f, 1.0f, -2.0f);
    uniform3f(uniformLocation(program, "lampColor"), 0.47f, 0.63f, 1.0f);
    uniform1f(uniformLocation(program, "lampRange"), 30.0f);
    GLuint texture = 0;
    genTextures(1, &texture);
    bindTexture(GL_TEXTURE_2D, texture);
    texImage(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, Texels());
    // The core gives its textures their mip chains and samples them with
    // linear filtering from the nearest level: the same here.
    if (mips)
        Gl<PFNGLGENERATEMIPMAPPROC>("glGenerateMipmap")(GL_TEXTURE_2D);
    texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mips ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::vector<float> vertices;
    for (uint32_t k = 0; k < n; ++k) {
        std::vector<float> v = Square(k, n);
        vertices.insert(vertices.end(), v.begin(), v.end());
    }
    GLuint buffers[2], vertexArray = 0;
    genBuffers(2, buffers);
    genVertexArrays(1, &vertexArray);
    bindVertexArray(vertexArray);
    bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    bufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(s_indices), s_indices, GL_STATIC_DRAW);
    for (GLuint a = 0; a < 3; ++a)
        enableAttrib(a);
    attribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
    attribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, (const void*)12);
    attribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, (const void*)24);
    enable(GL_DEPTH_TEST);
    auto frame = [&]() {
        clearColor(0.06f, 0.09f, 0.12f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (uint32_t k = 0; k < n; ++k)
            drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, (GLint)(4 * k));
        SDL_GL_SwapWindow(gl.window);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    };
    frame();
    for (auto _ : state)
        frame();
    state.counters["draws"] = benchmark::Counter((double)state.iterations() * n, benchmark::Counter::kIsRate);
}
void BM_GlDrawCalls(benchmark::State& state) {
    GlDrawCalls(state, true);
}
void BM_GlDrawCallsNoMips(benchmark::State& state) {
    GlDrawCalls(state, false);
}
BENCHMARK(BM_GlDrawCalls)->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlDrawCallsNoMips)->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCH_PAIR("64 lit, textured squares a frame", "BM_GrRenderModels/64/real_time", "BM_GlDrawCalls/64/real_time");
BENCH_PAIR("256 lit, textured squares a frame", "BM_GrRenderModels/256/real_time", "BM_GlDrawCalls/256/real_time");
BENCH_PAIR("64 squares, one texture level", "BM_GrRenderModelsNoMips/64/real_time",
           "BM_GlDrawCallsNoMips/64/real_time");
BENCH_PAIR("256 squares, one texture level", "BM_GrRenderModelsNoMips/256/real_time",
           "BM_GlDrawCallsNoMips/256/real_time");

}  // namespace
