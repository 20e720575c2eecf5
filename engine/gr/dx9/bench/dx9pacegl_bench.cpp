// Frame pacing: 600 frames of a small scene (a clear and 16 lit, textured
// squares) through the graphics core on the OpenGL device with its frame
// limiter at 60 frames a second, beside a plain SDL2 window whose OpenGL
// context clears, draws 16 squares and swaps, limited by SDL_Delay to the
// same 60 (both at whole milliseconds: 16 ms a frame). The counters are the
// intervals between the frames' ends in milliseconds: median, 99th
// percentile and largest. The core's limiter counts each frame from the
// moment the one before was due, or from the present of one that came late;
// the spread shows how evenly that paces.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <algorithm>
#include <chrono>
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
#include "tests/bench/benchshort.h"

namespace {

constexpr uint32_t WIDTH = 320, HEIGHT = 240;
// About 9.6 seconds at 16 ms a frame.
constexpr uint32_t FRAMES = 600;
// Half a second: enough frames for the median to show a limiter.
constexpr uint32_t SHORT_FRAMES = 30;
// Square places four to a row, so 16 make a full 4 by 4 grid.
constexpr uint32_t SQUARES = 16;
constexpr uint32_t RATE = 60;

using Clock = std::chrono::steady_clock;

// Four corners of eight floats, 32 bytes each: position, a normal facing the camera at z = -7, and
// texture coordinates. Both benchmarks read this layout, one through FVF flags and the other
// through attribute offsets. Square 5 is in column 1 of row 1, with its corner at (-2, -1.5) and a
// size of 1.8 by 1.4.
std::vector<float> Square(uint32_t k) {
    float size = 2.0f, x = -4.0f + size * (float)(k % 4), y = -3.0f + size * 0.75f * (float)(k / 4);
    float s = size * 0.9f, t = size * 0.7f;
    return {x, y, 0, 0, 0, -1, 0, 1, x, y + t, 0, 0, 0, -1, 0, 0,
            x + s, y + t, 0, 0, 0, -1, 1, 0, x + s, y, 0, 0, 0, -1, 1, 1};
}
// Two triangles, numbered from the square's own first corner. The OpenGL side adds a base vertex
// to reach each square in its shared buffer.
const uint16_t s_indices[6] = {0, 1, 2, 0, 2, 3};

// Both benchmarks fill this before they upload it, so either can be run alone.
uint32_t s_texels[16];

// Median, 99th percentile and largest of the intervals between frame ends.
void ReportIntervals(benchmark::State& state, const std::vector<Clock::time_point>& ends) {
    // Intervals lie between ends, so 600 frames give 599. The first frame's end only starts the
    // count, which keeps the cost of that frame, such as compiling programs, out of the figures.
    std::vector<double> ms;
    for (size_t i = 1; i < ends.size(); ++i)
        ms.push_back(std::chrono::duration<double, std::milli>(ends[i] - ends[i - 1]).count());
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    // With 599 intervals this is the middle one, index 299; an even count takes the upper of the
    // middle two. The check below compares it with half the nominal interval, about 8.3 ms, since
    // a few odd frames barely move a median.
    state.counters["median_ms"] = ms[ms.size() / 2];
    // For 599 intervals the index is 593, with five larger ones above it. A short run has 29,
    // whose index 28 is the last, so there the figure equals the largest.
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
    // A limiter that is not on shows as frames far faster than the rate.
    if (ms[ms.size() / 2] < 1000.0 / RATE / 2)
        state.SkipWithError("frames not limited");
}

void BM_PaceGrDeviceLimiter(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    GlCoreDevice core(WIDTH, HEIGHT, 0, 0);
    HGrDevice device = core.device;
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    // The limit is set as a metric of the windowed mode, and the device is validated afterwards; a
    // false result skips the benchmark. Both early exits come before the first handle is made, so
    // there is none to close.
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_FRAME_LIMIT, RATE);
    if (!GrDeviceValidate(device)) {
        state.SkipWithError("no limiter");
        return;
    }
    // Red follows the column and green the row: texel 6 is column 2 of row 1, with red 140, green
    // 90 and blue 200, or 0xFF8C5AC8.
    for (uint32_t i = 0; i < 16; ++i)
        s_texels[i] = 0xFF000000u | (40 + 50 * (i & 3)) << 16 | (40 + 50 * (i >> 2)) << 8 | 200;
    const void* levels[1] = {s_texels};
    const Coord2u dims = {4, 4};
    HGrTexture texture = GrTextureCreate(levels, 0, &dims, 1, 0);
    // A single stage that loads the texture and modulates it by the diffuse colour, the
    // counterpart of the product in the fragment shader below.
    const uint32_t op = GR_TEXOP_LOAD, flags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 1);
    std::vector<HGrGeometry> geosets;
    std::vector<HGrMaterial> materials(SQUARES, material);
    for (uint32_t k = 0; k < SQUARES; ++k) {
        std::vector<float> v = Square(k);
        geosets.push_back(GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, v.data(), 6,
                                         s_indices, 0));
    }
    HGrModel model = GrModelCreate(SQUARES, geosets.data(), materials.data(), nullptr, nullptr);
    const uint8_t white[3] = {255, 240, 220};
    // The colour's bytes scaled by 0.8 come to about 0.8, 0.75 and 0.69, the factors written into
    // the vertex shader of the OpenGL side.
    HGrLight sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, white, 0.8f);
    const Coord3f direction = {0.3f, -0.4f, 1.0f};
    GrLightSetDirection(sun, &direction, 0);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 100.0f, (float)WIDTH / HEIGHT, GR_PERSPECTIVE_HORIZONTAL);
    const Coord3f eye = {0, 0, -7}, target = {0, 0, 0}, up = {0, 1, 0};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetFrustum(model);
    GrModelSetTransform(model, 0);
    const uint32_t color = 0xFF101820;
    std::vector<Clock::time_point> ends;
    const uint32_t frames = benchshort::Short() ? SHORT_FRAMES : FRAMES;
    for (auto _ : state) {
        // Starts the list afresh, so that the report never spans the gap between two iterations.
        ends.clear();
        for (uint32_t f = 0; f < frames; ++f) {
            GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &color);
            GrDeviceRenderModels(device, 1, &model, 0);
            GrDeviceEndFrame(device);
            int quit;
            while (OsInputPump(&quit)) {
            }
            // Taken once the input is drained, so an interval covers the whole frame: clear,
            // draws, present, any wait by the limiter, and events.
            ends.push_back(Clock::now());
        }
    }
    ReportIntervals(state, ends);
    HandleClose(model);
    for (HGrGeometry g : geosets)
        HandleClose(g);
    HandleClose(material);
    HandleClose(texture);
    HandleClose(sun);
}
// One iteration already holds the whole run of frames. Left to itself, the library would choose
// how often to repeat it.
BENCHMARK(BM_PaceGrDeviceLimiter)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The light's direction is the way it travels, hence the minus sign. A square's normal (0, 0, -1)
// gives a dot product of 0.78, so each corner is lit about (0.62, 0.59, 0.54). The three locations
// have to match the attribute calls below.
const char* const s_vertexSource = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
uniform mat4 viewProj;
out vec4 lit;
out vec2 coords;
void main() {
    gl_Position = viewProj * vec4(position, 1.0);
    lit = vec4(vec3(max(dot(normal, -vec3(0.23, -0.31, 0.78)), 0.0)) * vec3(0.8, 0.75, 0.69), 1.0);
    coords = uv;
}
)";
// The sampler is never set from the program's side, so it keeps its initial value, texture unit 0,
// which is also the unit that is active when the texture is bound.
const char* const s_fragmentSource = R"(#version 330 core
in vec4 lit;
in vec2 coords;
uniform sampler2D image;
out vec4 colour;
void main() { colour = texture(image, coords) * lit; }
)";

// The same frames in plain SDL2 and OpenGL, each frame's rest of the
// interval from its start spent in SDL_Delay, as a small program limits
// itself.
void BM_PaceSdlDelay(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    SdlGlWindow gl(state, WIDTH, HEIGHT, 24);
    if (!gl.context)
        return;
    // The entry points are looked up only after the window has its context, because OpenGL
    // functions are resolved for a context.
    auto useProgram = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
    auto uniformLocation = Gl<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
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
    // The uniform call below writes to the program in use, so this has to come first.
    useProgram(program);
    float aspect = (float)WIDTH / HEIGHT, t = std::tan(0.6f);
    // Stored by columns, as OpenGL expects, so nothing is transposed on upload. It gives w = z +
    // 7, the distance from the eye, with x scaled by 1 / t and y by aspect / t. A corner at x =
    // -4, z = 0 lands at -4 / 0.684 / 7, about -0.84, inside the view.
    const float viewProj[16] = {1 / t, 0, 0, 0, 0, aspect / t, 0, 0, 0, 0, 1, 1, 0, 0, 6.9f, 7};
    uniformMatrix(uniformLocation(program, "viewProj"), 1, GL_FALSE, viewProj);
    for (uint32_t i = 0; i < 16; ++i)
        s_texels[i] = 0xFF000000u | (40 + 50 * (i & 3)) << 16 | (40 + 50 * (i >> 2)) << 8 | 200;
    GLuint texture = 0;
    genTextures(1, &texture);
    bindTexture(GL_TEXTURE_2D, texture);
    // This format and type read each texel as one 32-bit value with alpha in the top byte and blue
    // in the lowest, whatever the machine's byte order.
    texImage(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, s_texels);
    // The default minifying filter wants a full mip chain. With the single level uploaded here the
    // texture would be incomplete and would not sample properly.
    texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::vector<float> vertices;
    for (uint32_t k = 0; k < SQUARES; ++k) {
        std::vector<float> v = Square(k);
        vertices.insert(vertices.end(), v.begin(), v.end());
    }
    GLuint buffers[2], vertexArray = 0;
    genBuffers(2, buffers);
    genVertexArrays(1, &vertexArray);
    // Bound before the buffers and attributes because it records them: the element buffer's
    // binding, the enabled attributes, and for each attribute the array buffer bound when its
    // pointer is set.
    bindVertexArray(vertexArray);
    bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    bufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(s_indices), s_indices, GL_STATIC_DRAW);
    for (GLuint a = 0; a < 3; ++a)
        enableAttrib(a);
    // The stride is the eight floats of a corner; the normal starts after three floats, at byte
    // 12, and the coordinates after six, at byte 24.
    attribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
    attribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, (const void*)12);
    attribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, (const void*)24);
    enable(GL_DEPTH_TEST);
    // Integer division drops the fraction of 16.67, so the loop aims at 62.5 frames a second.
    const Uint32 interval = 1000 / RATE;
    std::vector<Clock::time_point> ends;
    const uint32_t frames = benchshort::Short() ? SHORT_FRAMES : FRAMES;
    for (auto _ : state) {
        ends.clear();
        for (uint32_t f = 0; f < frames; ++f) {
            // Each frame is timed from its own start, so an overlong sleep is not made up by the
            // next frame.
            Uint32 start = SDL_GetTicks();
            clearColor(0.06f, 0.09f, 0.12f, 1.0f);
            clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // The base vertex picks the square: k = 3 adds 12, and the indices become 12, 13, 14,
            // 12, 14, 15.
            for (uint32_t k = 0; k < SQUARES; ++k)
                drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, (GLint)(4 * k));
            SDL_GL_SwapWindow(gl.window);
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
            }
            // Unsigned subtraction stays correct if the tick counter wraps during a frame. The
            // test before the delay matters for the same type: after 3 ms the sleep is 13, but
            // after 20 the difference would wrap to an enormous one.
            Uint32 spent = SDL_GetTicks() - start;
            if (spent < interval)
                SDL_Delay(interval - spent);
            ends.push_back(Clock::now());
        }
    }
    ReportIntervals(state, ends);
}
BENCHMARK(BM_PaceSdlDelay)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
