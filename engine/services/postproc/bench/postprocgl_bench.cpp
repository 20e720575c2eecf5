// One frame of a scene of 64 solid blocks through post-processing with
// bloom, saturation and tint (downsample, four blurs at a quarter size, the
// final pass), beside the same frame written in plain OpenGL: the blocks
// into a framebuffer, the same passes between textures, the final pass to
// the window. The same scene without passes is measured as well.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/services/postproc/postproc.h"
#include "tests/bench/benchpair.h"

namespace {

// The grid of 8 by 8 cells, 80 by 60 pixels each, fills this size exactly, and both dimensions
// divide by 4 for the bloom targets (160 by 120).
constexpr uint32_t WIDTH = 640, HEIGHT = 480;
// ARGB. The plain OpenGL frame spells the same bytes 0x10, 0x18, 0x20 out in its own clear, so a
// change here has to be made there too.
constexpr uint32_t CLEAR = 0xFF101820;

// Owns the 64 blocks. It works on the global transform stacks and creates device resources, so a
// device has to exist before it and outlive it.
struct Scene {
    std::vector<HGrMaterial> materials;
    std::vector<HGrModel> models;

    Scene() {
        // GrModelSetFrustum is passed nothing but the model, so the transforms have to be in place
        // before the loop builds the blocks.
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float screen[4] = {0, 0, (float)WIDTH, (float)HEIGHT};
        GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, screen, 1.0f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        for (uint32_t k = 0; k < 64; ++k) {
            // Block 10 is column 2, row 1: x is 160 and y is 60, and its rectangle runs from (164,
            // 64) to (236, 116). The margin of 4 leaves gaps of 8 pixels, so blocks never overlap.
            const float x = (float)(k % 8) * 80.0f, y = (float)(k / 8) * 60.0f;
            const float rect[4] = {x + 4, y + 4, x + 76, y + 56};
            // The multipliers only spread the colours. Block 10 gets 370, 910 and 530 modulo 256,
            // which is 114, 142 and 18, or 0xFF728E12. The OpenGL frame repeats this arithmetic
            // and must stay in step.
            const uint32_t color = 0xFF000000u | (k * 37 % 256) << 16 | (k * 91 % 256) << 8 | (k * 53 % 256);
            materials.push_back(GrMaterialCreateSolidBasic(color));
            models.push_back(GrBuildRect(rect, 0.5f, 1, materials.back()));
            GrModelSetFrustum(models.back());
        }
    }
    ~Scene() {
        // Models go before the materials they were built with.
        for (HGrModel m : models)
            HandleClose(m);
        for (HGrMaterial m : materials)
            HandleClose(m);
    }
};

// Drains the input queue and ignores the quit flag. The OpenGL frame empties its SDL queue in the
// same place, so both sides carry that cost.
void Pump() {
    int quit;
    while (OsInputPump(&quit)) {
    }
}

// Measures update, render, end of frame and event pumping together. Post-processing is shut down
// by hand while the device is still up; after that the scene and then the device go, in reverse
// order of declaration.
void BM_PostProcFrame(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    GlCoreDevice core(WIDTH, HEIGHT, 0, 0);
    if (!core.device) {
        state.SkipWithError("no device");
        return;
    }
    // PostProcInitialize checks metrics 19 and 25, so they are set first. 0x84000 passes its mask
    // test, and 256 << 20 is well above its minimum of 0x2000000.
    GrDeviceSetModeMetric(core.device, GR_MODE_WINDOWED, 19, 0x84000);
    GrDeviceSetModeMetric(core.device, GR_MODE_WINDOWED, 25, 256u << 20);
    PostProcInitialize();
    Scene scene;
    // An intensity of 0.5 switches bloom on, and the tint strength of 0.3 switches the tint pass
    // on. The range is left at its base of 0, so motion blur stays out of the frame.
    PostProcSetBase(0.5f, false);
    PostProcSetBaseTint(0.3f, 0xFF8040, 0.7f);
    // The first frames compile the passes' programs and make the targets.
    for (int i = 0; i < 3; ++i) {
        // The step is a constant rather than measured time, so the effect values do not depend on
        // how fast the machine runs.
        PostProcUpdate(0.016f);
        PostProcRender((uint32_t)scene.models.size(), scene.models.data(), 0, nullptr, true, CLEAR);
        GrDeviceEndFrame(core.device);
    }
    for (auto _ : state) {
        PostProcUpdate(0.016f);
        PostProcRender((uint32_t)scene.models.size(), scene.models.data(), 0, nullptr, true, CLEAR);
        GrDeviceEndFrame(core.device);
        Pump();
    }
    PostProcShutdown();
}
// Wall-clock time is what counts, since a frame may wait on the driver or the display without
// using CPU time. UseRealTime also adds the "/real_time" suffix to the reported name.
BENCHMARK(BM_PostProcFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// Clears and draws the same scene straight through the device. The gap between this and
// BM_PostProcFrame is roughly what the passes cost.
void BM_GrFrameWithoutPasses(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    GlCoreDevice core(WIDTH, HEIGHT, 0, 0);
    if (!core.device) {
        state.SkipWithError("no device");
        return;
    }
    Scene scene;
    for (auto _ : state) {
        GrDeviceClear(core.device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(core.device, (uint32_t)scene.models.size(), scene.models.data(), 0);
        GrDeviceEndFrame(core.device);
        Pump();
    }
}
BENCHMARK(BM_GrFrameWithoutPasses)->UseRealTime()->Unit(benchmark::kMillisecond);

// Stretches a unit quad over rect, and the corner positions double as texture coordinates. The
// constant depth of 0.5 passes the default less-than test against a cleared buffer, and the blocks
// do not overlap, so they need no depths of their own.
const char* const s_quadVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
uniform vec4 rect;  // x0, y0, x1, y1 in clip space
out vec2 uv;
void main() {
    uv = position;
    gl_Position = vec4(mix(rect.xy, rect.zw, position), 0.5, 1.0);
})";

const char* const s_solidFragment = R"(#version 330 core
uniform vec4 color;
out vec4 result;
void main() { result = color; })";

// Averages 16 taps. The centre of destination pixel 0 falls on source texel coordinate 2, so the
// taps land at 1, 2, 3 and 4 on each axis, on texel borders where the linear filter blends the
// neighbours.
const char* const s_downsampleFragment = R"(#version 330 core
uniform sampler2D source;
uniform vec2 texel;
in vec2 uv;
out vec4 result;
void main() {
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 2; ++y)
        for (int x = -1; x <= 2; ++x)
            sum += texture(source, uv + vec2(x, y) * texel);
    result = sum / 16.0;
})";

// One axis of a separable blur, chosen by step. The weights add up to 1 (0.4 + 2 * 0.2 + 2 * 0.1),
// so repeated rounds neither brighten nor darken the picture.
const char* const s_blurFragment = R"(#version 330 core
uniform sampler2D source;
uniform vec2 step;
in vec2 uv;
out vec4 result;
void main() {
    result = texture(source, uv) * 0.4
           + (texture(source, uv + step) + texture(source, uv - step)) * 0.2
           + (texture(source, uv + 2.0 * step) + texture(source, uv - 2.0 * step)) * 0.1;
})";

// Bloom is added before saturation and tint, so both act on it as well. The alpha of tint is its
// strength: at 0.3, a green tint of 0.502 scales green by 0.7 + 0.3 * 0.502, about 0.85.
const char* const s_finalFragment = R"(#version 330 core
uniform sampler2D scene;
uniform sampler2D bloom;
uniform float amount;
uniform float saturation;
uniform vec4 tint;
in vec2 uv;
out vec4 result;
void main() {
    vec3 c = texture(scene, uv).rgb + texture(bloom, uv).rgb * amount;
    float grey = dot(c, vec3(0.299, 0.587, 0.114));
    c = mix(vec3(grey), c, saturation);
    result = vec4(mix(c, c * tint.rgb, tint.a), 1.0);
})";

// The post-processed frame in plain OpenGL 3.3.
void BM_GlPostProcFrame(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    SdlGlWindow gl(state, WIDTH, HEIGHT, 24);
    if (!gl.context)
        return;
    // Entry points are looked up only now because OpenGL needs a current context for that.
    auto useProgram = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
    auto uniformLocation = Gl<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
    auto uniform4f = Gl<PFNGLUNIFORM4FPROC>("glUniform4f");
    auto uniform2f = Gl<PFNGLUNIFORM2FPROC>("glUniform2f");
    auto uniform1f = Gl<PFNGLUNIFORM1FPROC>("glUniform1f");
    auto uniform1i = Gl<PFNGLUNIFORM1IPROC>("glUniform1i");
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
    auto activeTexture = Gl<PFNGLACTIVETEXTUREPROC>("glActiveTexture");
    auto texImage = Gl<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
    auto texParameteri = Gl<PFNGLTEXPARAMETERIPROC>("glTexParameteri");
    auto genFramebuffers = Gl<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
    auto bindFramebuffer = Gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
    auto framebufferTexture = Gl<PFNGLFRAMEBUFFERTEXTURE2DPROC>("glFramebufferTexture2D");
    auto genRenderbuffers = Gl<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
    auto bindRenderbuffer = Gl<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
    auto renderbufferStorage = Gl<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage");
    auto framebufferRenderbuffer = Gl<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer");
    auto checkFramebuffer = Gl<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus");
    auto viewport = Gl<PFNGLVIEWPORTPROC>("glViewport");
    auto clearColor = Gl<PFNGLCLEARCOLORPROC>("glClearColor");
    auto clear = Gl<PFNGLCLEARPROC>("glClear");
    auto enable = Gl<PFNGLENABLEPROC>("glEnable");
    auto disable = Gl<PFNGLDISABLEPROC>("glDisable");

    // All four share the vertex shader, so one vertex array and the rect uniform serve every draw.
    const GLuint solid = GlProgram(s_quadVertex, s_solidFragment);
    const GLuint downsample = GlProgram(s_quadVertex, s_downsampleFragment);
    const GLuint blur = GlProgram(s_quadVertex, s_blurFragment);
    const GLuint final = GlProgram(s_quadVertex, s_finalFragment);
    // In this order four vertices make both triangles of a strip.
    const float unitQuad[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    GLuint buffer = 0, vertexArray = 0;
    genBuffers(1, &buffer);
    genVertexArrays(1, &vertexArray);
    bindVertexArray(vertexArray);
    bindBuffer(GL_ARRAY_BUFFER, buffer);
    bufferData(GL_ARRAY_BUFFER, sizeof(unitQuad), unitQuad, GL_STATIC_DRAW);
    enableAttrib(0);
    // The stride of 8 bytes is two floats. The call captures the buffer bound at this moment, and
    // the vertex array then stays bound for every frame.
    attribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);

    // Textures: 0 the full-size scene, 1 and 2 the quarter-size bloom pair.
    const uint32_t QW = WIDTH / 4, QH = HEIGHT / 4;
    // Indexed like textures and framebuffers; pass takes its viewport from here.
    const uint32_t sizes[3][2] = {{WIDTH, HEIGHT}, {QW, QH}, {QW, QH}};
    GLuint textures[3], framebuffers[3], depth = 0;
    genTextures(3, textures);
    genFramebuffers(3, framebuffers);
    genRenderbuffers(1, &depth);
    bindRenderbuffer(GL_RENDERBUFFER, depth);
    renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, (GLsizei)WIDTH, (GLsizei)HEIGHT);
    for (int i = 0; i < 3; ++i) {
        bindTexture(GL_TEXTURE_2D, textures[i]);
        texImage(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)sizes[i][0], (GLsizei)sizes[i][1], 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
        // Only level 0 exists, and the default minifying filter expects mipmaps, which would leave
        // the texture incomplete.
        texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Blur and downsample taps reach past the border; clamping stops them from picking up the
        // opposite edge.
        texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        bindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
        framebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
        if (i == 0)
            framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        if (checkFramebuffer(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            state.SkipWithError("incomplete framebuffer");
            return;
        }
    }
    auto whole = [&](GLuint program) { uniform4f(uniformLocation(program, "rect"), -1, -1, 1, 1); };
    // Prepares everything but the pass's own uniform and the draw, which the caller adds. Source
    // and dest must differ, because sampling a texture that is being rendered to is undefined.
    auto pass = [&](GLuint program, int source, int dest) {
        bindFramebuffer(GL_FRAMEBUFFER, framebuffers[dest]);
        viewport(0, 0, (GLsizei)sizes[dest][0], (GLsizei)sizes[dest][1]);
        useProgram(program);
        whole(program);
        // The final pass of the previous frame leaves unit 1 active, so unit 0 has to be selected
        // again.
        activeTexture(GL_TEXTURE0);
        bindTexture(GL_TEXTURE_2D, textures[source]);
        uniform1i(uniformLocation(program, "source"), 0);
    };
    auto frame = [&] {
        // The blocks, one draw each, as the scene's 64 models.
        bindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
        viewport(0, 0, (GLsizei)WIDTH, (GLsizei)HEIGHT);
        enable(GL_DEPTH_TEST);
        clearColor(0x10 / 255.0f, 0x18 / 255.0f, 0x20 / 255.0f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        useProgram(solid);
        const GLint rect = uniformLocation(solid, "rect"), color = uniformLocation(solid, "color");
        for (uint32_t k = 0; k < 64; ++k) {
            const float x = (float)(k % 8) * 80.0f, y = (float)(k / 8) * 60.0f;
            // Pixel rows run down while clip space runs up, so top and bottom swap. Block 0 spans
            // x from -0.9875 to -0.7625 and y from about 0.767 to 0.983.
            uniform4f(rect, (x + 4) / WIDTH * 2 - 1, 1 - (y + 56) / HEIGHT * 2, (x + 76) / WIDTH * 2 - 1,
                      1 - (y + 4) / HEIGHT * 2);
            uniform4f(color, (float)(k * 37 % 256) / 255.0f, (float)(k * 91 % 256) / 255.0f,
                      (float)(k * 53 % 256) / 255.0f, 1.0f);
            drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        // The quads all share one depth and the window's depth buffer is not cleared here, so a
        // test left on could reject the final pass.
        disable(GL_DEPTH_TEST);
        pass(downsample, 0, 1);
        uniform2f(uniformLocation(downsample, "texel"), 1.0f / WIDTH, 1.0f / HEIGHT);
        drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Each round blurs across into texture 2 and down into texture 1, so the result ends in
        // texture 1, where the final pass reads it.
        for (int round = 0; round < 2; ++round) {
            pass(blur, 1, 2);
            uniform2f(uniformLocation(blur, "step"), 1.0f / QW, 0.0f);
            drawArrays(GL_TRIANGLE_STRIP, 0, 4);
            pass(blur, 2, 1);
            uniform2f(uniformLocation(blur, "step"), 0.0f, 1.0f / QH);
            drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        bindFramebuffer(GL_FRAMEBUFFER, 0);
        // The blur left the viewport at 160 by 120.
        viewport(0, 0, (GLsizei)WIDTH, (GLsizei)HEIGHT);
        useProgram(final);
        whole(final);
        activeTexture(GL_TEXTURE0);
        bindTexture(GL_TEXTURE_2D, textures[0]);
        activeTexture(GL_TEXTURE1);
        bindTexture(GL_TEXTURE_2D, textures[1]);
        uniform1i(uniformLocation(final, "scene"), 0);
        uniform1i(uniformLocation(final, "bloom"), 1);
        // The base levels 0.5 and 0.7 of BM_PostProcFrame come out as 0.498 and 0.694. The tint
        // below is that benchmark's 0xFF8040 at strength 0.3.
        uniform1f(uniformLocation(final, "amount"), 0.5f * 0.98f + 0.008f);
        uniform1f(uniformLocation(final, "saturation"), 0.7f * 0.98f + 0.008f);
        uniform4f(uniformLocation(final, "tint"), 1.0f, 0x80 / 255.0f, 0x40 / 255.0f, 0.3f);
        drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        SDL_GL_SwapWindow(gl.window);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    };
    // Three frames outside the timing, as in BM_PostProcFrame.
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
}
BENCHMARK(BM_GlPostProcFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// The names must match the reported ones, suffix included.
BENCH_PAIR("Frame of 64 blocks with bloom, saturation and tint, beside plain OpenGL", "BM_PostProcFrame/real_time",
           "BM_GlPostProcFrame/real_time");

}  // namespace
