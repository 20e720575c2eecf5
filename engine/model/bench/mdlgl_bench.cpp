// A frame of 500 animated models of 30 bones on the OpenGL device: each
// model stepped through ModelAnimate (bones posed, transforms handed to its
// graphics model) and the queue drawn by the graphics core, beside a plain
// SDL2 window whose OpenGL context draws the same triangles, unposed, with
// one draw call a model. Both clear, draw and swap without waiting for the
// retrace, on the display or the tests' private Xvfb (Mesa's llvmpipe).
// And 1,000 still props far away, drawn as their impostors beside drawn as
// models.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <GL/glcorearb.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/os/osinput.h"
#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlinst.h"
#include "tests/bench/benchpair.h"

namespace {

// The projection's aspect ratio is taken from these two, 320 / 240 = 4/3, in both windows.
constexpr uint32_t WIDTH = 320, HEIGHT = 240;
// 500 models in 25 columns fill exactly 20 rows; Place divides the two as integers, so a count
// that is no multiple of 25 would leave the field off centre.
constexpr int MODELS = 500, COLUMNS = 25;
// A strip is 2 wide and 60 tall, so at this spacing neighbours do not overlap before they are
// posed.
constexpr float SPACING_X = 24, SPACING_Y = 70;
// The strip the generator writes: 31 rows of two vertices 2 apart.
constexpr int ROWS = 31;
// Serves as both the height of a row and the width of the strip when the plain window builds its
// vertices.
constexpr float ROW = 2;
// FOV is in radians: the plain window takes tan(FOV / 2) of it. DEPTH is the far plane, twice the
// camera's distance of 2000.
constexpr float FOV = 1.2f, DEPTH = 4000.0f;
constexpr float FRAME_SECONDS = 1.0f / 60.0f;

// The generator runs on the first call only, as the static local is initialised once, so later
// benchmarks reuse the files. A failed command leaves an empty path for the whole run, which
// callers must check.
const std::string& StripModel() {
    static std::string path = [] {
        std::string folder = std::string(TQ_BENCH_TMP) + "/model_gl_bench";
        std::string command = "python3 '" + std::string(TQ_SOURCE_DIR) + "/engine/model/bench/mdlglbenchfiles.py' '" +
                              TQ_SOURCE_DIR + "' '" + folder + "'";
        // A non-zero status from the command means the files cannot be relied on, hence the empty
        // path.
        return std::system(command.c_str()) ? std::string() : folder + "/strip.mdl";
    }();
    return path;
}

// Turns an index into a grid position centred near the origin. Index 0 lands at (-300, -700, 0);
// index 499 is column 24, row 19, and lands at (276, 630, 0). Both benchmarks place their strips
// with it, so they cover the same part of the screen.
void Place(int k, float out[3]) {
    out[0] = (float)(k % COLUMNS) * SPACING_X - COLUMNS * SPACING_X / 2;
    out[1] = (float)(k / COLUMNS) * SPACING_Y - (MODELS / COLUMNS) * SPACING_Y / 2;
    out[2] = 0;
}

// Looking down at the field from above (z grows downwards).
const Coord3f s_eye = {0, 0, -2000}, s_target = {0, 0, 0}, s_up = {0, 1, 0};

// Everything that happens once (loading, camera, frusta) is done before the loop, so a timed frame
// holds only the clock step, the animation, the draw and the swap.
void BM_ModelAnimateAndDraw(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    GlCoreDevice core(WIDTH, HEIGHT, 0, 0);
    HGrDevice device = core.device;
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    const std::string& path = StripModel();
    std::u16string name(path.begin(), path.end());
    std::vector<HModel> models;
    // The models are created even when the path is empty; the load is checked after this loop,
    // through models[0].
    for (int k = 0; k < MODELS; ++k) {
        float at[3];
        Place(k, at);
        // Shown at once, without the fade-in; each starts at its own time.
        HModel m = ModelCreate(name.c_str(), at, MODEL_FLAG_MATERIALS_TESTED, nullptr);
        ModelPlaySequence(m, 0, 0);
        // Offsets the poses by a millisecond a model, up to 0.499 s for the last, so they do not
        // all pose the same instant. With no queue given, nothing is gathered for drawing here.
        ModelAnimate(m, 0.001f * (float)k, nullptr, 0);
        models.push_back(m);
    }
    // No return here: the skipped state makes the timed loop run no rounds, and control still
    // reaches the code that closes the handles and shuts the model module down.
    if (path.empty() || !ModelIsLoaded(models[0])) {
        state.SkipWithError("the strip model does not load");
    }
    // Projection, view and world are set once, as no timed frame changes the camera.
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / HEIGHT, GR_PERSPECTIVE_HORIZONTAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &s_eye, &s_target, &s_up);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Reserved for the full count and only cleared later, so the timed frames do not grow it.
    std::vector<HGrModel> queue;
    queue.reserve(MODELS);
    // The camera stays, so each graphics model takes its frustum once.
    for (HModel m : models)
        ModelAnimate(m, 0.0f, &queue, 0);
    // Needs the queue filled by the zero-second pass above, and the transforms set before it.
    for (HGrModel g : queue)
        GrModelSetFrustum(g);
    const uint32_t color = 0xFF101820;
    // Keeps the last frame's queue length for the check after the loop; it stays 0 when no frame
    // ran.
    size_t drawn = 0;
    for (auto _ : state) {
        queue.clear();
        // The shared clock moves once a frame, before the models, which are each then stepped by
        // the same amount.
        ModelAdvanceTime(FRAME_SECONDS);
        for (HModel m : models)
            ModelAnimate(m, FRAME_SECONDS, &queue, 0);
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &color);
        GrDeviceRenderModels(device, (uint32_t)queue.size(), queue.data(), 0);
        GrDeviceEndFrame(device);
        drawn = queue.size();
        // The pump is drained each frame so that window events do not pile up; the quit value is
        // not used.
        int quit;
        while (OsInputPump(&quit)) {
        }
    }
    // A model missing from the queue would make the frame cheaper than the 500 draws it is
    // compared with, so the result is refused.
    if (drawn != (size_t)MODELS)
        state.SkipWithError("not every model was queued");
    // Models in all rounds together; kIsRate divides that by the elapsed time, giving models a
    // second.
    state.counters["models"] = benchmark::Counter((double)state.iterations() * MODELS, benchmark::Counter::kIsRate);
    // Instances are closed before the module they belong to is shut down.
    for (HModel m : models)
        HandleClose(m);
    ModelShutdown();
}
// Wall time is measured because drawing may run on other threads, whose work the main thread's CPU
// time would not show. It also adds "/real_time" to the name, which the pair at the end of the
// file relies on.
BENCHMARK(BM_ModelAnimateAndDraw)->UseRealTime()->Unit(benchmark::kMillisecond);

// Each strip is moved by a single offset, with no rotation or bones, so the vertex work is one
// matrix product.
const char* const s_vertexSource = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
uniform mat4 viewProj;
uniform vec3 offset;
out vec2 coords;
void main() {
    gl_Position = viewProj * vec4(position + offset, 1.0);
    coords = uv;
}
)";
const char* const s_fragmentSource = R"(#version 330 core
in vec2 coords;
uniform sampler2D image;
out vec4 colour;
void main() { colour = texture(image, coords); }
)";

// The reference for BM_ModelAnimateAndDraw: buffers, texture and camera are set up once, and each
// frame then sets one uniform and makes one draw call for each strip.
void BM_GlDrawStrips(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    SdlGlWindow gl(state, WIDTH, HEIGHT, 24);
    if (!gl.context)
        return;
    // The entry points are looked up by name before the loop, so the lookups are not timed.
    auto useProgram = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
    auto uniformLocation = Gl<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
    auto uniform3f = Gl<PFNGLUNIFORM3FPROC>("glUniform3f");
    auto uniformMatrix = Gl<PFNGLUNIFORMMATRIX4FVPROC>("glUniformMatrix4fv");
    auto genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
    auto bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
    auto bufferData = Gl<PFNGLBUFFERDATAPROC>("glBufferData");
    auto genVertexArrays = Gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
    auto bindVertexArray = Gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
    auto attribPointer = Gl<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
    auto enableAttrib = Gl<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
    auto drawElements = Gl<PFNGLDRAWELEMENTSPROC>("glDrawElements");
    auto genTextures = Gl<PFNGLGENTEXTURESPROC>("glGenTextures");
    auto bindTexture = Gl<PFNGLBINDTEXTUREPROC>("glBindTexture");
    auto texImage = Gl<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
    auto texParameteri = Gl<PFNGLTEXPARAMETERIPROC>("glTexParameteri");
    auto clearColor = Gl<PFNGLCLEARCOLORPROC>("glClearColor");
    auto clear = Gl<PFNGLCLEARPROC>("glClear");
    auto enable = Gl<PFNGLENABLEPROC>("glEnable");

    GLuint program = GlProgram(s_vertexSource, s_fragmentSource);
    // glUniform calls write to the program in use, so this has to come before the matrix and the
    // offsets are set.
    useProgram(program);
    // The same camera: 2000 above the field, looking down.
    float aspect = (float)WIDTH / HEIGHT, t = std::tan(FOV / 2);
    const float n = 1.0f, f = DEPTH;
    // Written column by column, as GL_FALSE for transpose expects. The last row gives w = z +
    // 2000, the distance from the eye: a strip at x = 300, z = 0 gets w = 2000 and, with t =
    // tan(0.6) = 0.684, lands at 300 / (0.684 * 2000) = 0.22 of the half width.
    const float viewProj[16] = {1 / t, 0, 0, 0, 0, aspect / t, 0, 0, 0, 0, f / (f - n), 1,
                                0, 0, 2000 * f / (f - n) - n * f / (f - n), 2000};
    uniformMatrix(uniformLocation(program, "viewProj"), 1, GL_FALSE, viewProj);
    const GLint offset = uniformLocation(program, "offset");
    // An 8 by 8 image of one colour. With GL_BGRA and the reversed packed type each word reads as
    // alpha, red, green, blue from the top byte down.
    std::vector<uint32_t> texels(64, 0xFF5AA03C);
    GLuint texture = 0;
    genTextures(1, &texture);
    bindTexture(GL_TEXTURE_2D, texture);
    texImage(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
    // The default minifying filter needs mipmaps; only level 0 is uploaded, so without this line
    // the texture would be incomplete and sample as black.
    texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::vector<float> vertices;
    // Five floats a vertex: position, then texture coordinates. Row 0 has y = 0 and v = -0.5, row
    // 30 has y = 60 and v = 1.5, and u is 0 or 2 across the strip.
    for (int j = 0; j < ROWS; ++j)
        for (int i = 0; i < 2; ++i)
            vertices.insert(vertices.end(), {(float)i * ROW, (float)j * ROW, 0, 2.0f * (float)i,
                                             2.0f * (float)j / (ROWS - 1) - 0.5f});
    std::vector<uint16_t> indices;
    for (int j = 0; j < ROWS - 1; ++j) {
        // Two triangles for each gap between rows. For j = 0 they are 0, 1, 3 and 0, 3, 2; the 30
        // gaps give 60 triangles and 180 indices, the highest being 61.
        const uint16_t a = (uint16_t)(2 * j), b = (uint16_t)(a + 1), c = (uint16_t)(a + 2), d = (uint16_t)(a + 3);
        indices.insert(indices.end(), {a, b, d, a, d, c});
    }
    GLuint buffers[2], vertexArray = 0;
    genBuffers(2, buffers);
    genVertexArrays(1, &vertexArray);
    // The vertex array must be bound first, since it records the index buffer binding and the
    // attribute layout that follow.
    bindVertexArray(vertexArray);
    bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    bufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    bufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    enableAttrib(0);
    enableAttrib(1);
    // A vertex is 20 bytes, with the texture coordinates 12 bytes in. The pointer applies to the
    // array buffer bound at this moment, so buffers[0] must still be bound.
    attribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
    attribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, (const void*)12);
    enable(GL_DEPTH_TEST);
    for (auto _ : state) {
        // Close to the other benchmark's clear colour 0xFF101820: 0x10 / 255 is about 0.06.
        clearColor(0.06f, 0.09f, 0.12f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int k = 0; k < MODELS; ++k) {
            float at[3];
            Place(k, at);
            uniform3f(offset, at[0], at[1], at[2]);
            drawElements(GL_TRIANGLES, (GLsizei)indices.size(), GL_UNSIGNED_SHORT, nullptr);
        }
        SDL_GL_SwapWindow(gl.window);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    }
    state.counters["models"] = benchmark::Counter((double)state.iterations() * MODELS, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GlDrawStrips)->UseRealTime()->Unit(benchmark::kMillisecond);

// 1,000 props of 300 triangles in a field 2,000 to 3,500 units away,
// beyond their impostor distance of 300: each frame every prop goes through
// ModelAnimate and the queue is drawn. As impostors the queue holds one quad
// a prop, the images drawn once before timing starts.
constexpr int PROPS = 1000, PROP_COLUMNS = 40;
// 40 columns 60 apart make the field 2,400 wide, and the 25 rows run from y = 2000 to 3440.
constexpr float PROP_SPACING = 60, PROP_FIELD_NEAR = 2000;
// The eye is 400 above the props and looks at about the middle of the field; up is -z because z
// grows downwards.
const Coord3f s_propEye = {0, 0, -400}, s_propTarget = {0, 2700, 0}, s_propUp = {0, 0, -1};

// Shared body of the two prop benchmarks, so that they differ only in whether impostors are
// switched on and waited for.
void FarProps(benchmark::State& state, bool impostors) {
    if (!DisplayUp(state))
        return;
    GlCoreDevice core(WIDTH, HEIGHT, 0, 0);
    HGrDevice device = core.device;
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    const std::string& strip = StripModel();
    // Swaps the file name: "strip.mdl" is 9 characters, and the prop lies in the same folder. An
    // empty path is kept empty, as subtracting 9 from its size would wrap.
    std::string path = strip.empty() ? strip : strip.substr(0, strip.size() - 9) + "prop.mdl";
    std::u16string name(path.begin(), path.end());
    // Drops impostor state from an earlier run before this one chooses its mode.
    MdlImpostorReset();
    if (impostors)
        ModelImpostorsInitialize(true);
    std::vector<HModel> props;
    for (int k = 0; k < PROPS; ++k) {
        const float at[3] = {(float)(k % PROP_COLUMNS) * PROP_SPACING - PROP_COLUMNS * PROP_SPACING / 2,
                             PROP_FIELD_NEAR + (float)(k / PROP_COLUMNS) * PROP_SPACING, 0};
        props.push_back(ModelCreate(name.c_str(), at, MODEL_FLAG_MATERIALS_TESTED, nullptr));
    }
    // The order matters: the instance is looked into only once the model is known to be loaded. An
    // impostor id is demanded in both modes, so both measure a prop that has one.
    if (path.empty() || !ModelIsLoaded(props[0]) || !ModelInstFrom(props[0])->m_impostorId) {
        state.SkipWithError("the prop does not load with an impostor");
    }
    // From eye to target, (0, 2700, 400); it is passed on without being normalised.
    const Coord3f dir = {s_propTarget.x - s_propEye.x, s_propTarget.y - s_propEye.y, s_propTarget.z - s_propEye.z};
    // Sets all three transforms from scratch. It is called again before each untimed pass and
    // before the frusta are taken, so these do not depend on what the transforms held.
    auto camera = [&] {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / HEIGHT,
                                  GR_PERSPECTIVE_HORIZONTAL);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &s_propEye, &s_propTarget, &s_propUp);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    };
    ModelViewSet(s_propEye.x, s_propEye.y, s_propEye.z, dir.x, dir.y, dir.z);
    std::vector<HGrModel> queue;
    queue.reserve(PROPS);
    // The first frame draws the images; every graphics model then takes
    // the fixed camera's frustum once.
    camera();
    for (HModel m : props)
        ModelAnimate(m, 0.0f, &queue, 0);
    // The textures load on the file workers; an image drawn before they
    // come is drawn again a refresh interval later. Wait for the images
    // (half a minute at most: a machine running a build beside takes that
    // long) so the timed frames draw impostors, not whatever it had ready.
    const Uint64 waitEnd = SDL_GetTicks64() + 30000;
    // Waits only in impostor mode and only after a good load. The images are ready when the first
    // queue entry is the quad of the first prop's impostor; props[0] is animated first, so its
    // entry comes first.
    while (impostors && !state.error_occurred() && SDL_GetTicks64() < waitEnd) {
        if (!queue.empty() && MdlImpostorQuad(ModelInstFrom(props[0])->m_impostorId) == queue[0])
            break;
        SDL_Delay(10);
        queue.clear();
        // The model clock jumps a minute for each 10 ms really waited, so that a refresh falls due
        // in each round.
        ModelAdvanceTime(60.0f);
        camera();
        for (HModel m : props)
            ModelAnimate(m, 60.0f, &queue, 0);
        int quit;
        while (OsInputPump(&quit)) {
        }
    }
    camera();
    // Taken from the queue as the wait left it, so in impostor mode these are the quads once the
    // images are ready.
    for (HGrModel g : queue)
        GrModelSetFrustum(g);
    const uint32_t color = 0xFF101820;
    size_t drawn = 0;
    for (auto _ : state) {
        queue.clear();
        ModelAdvanceTime(FRAME_SECONDS);
        for (HModel m : props)
            ModelAnimate(m, FRAME_SECONDS, &queue, 0);
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &color);
        GrDeviceRenderModels(device, (uint32_t)queue.size(), queue.data(), 0);
        GrDeviceEndFrame(device);
        drawn = queue.size();
        int quit;
        while (OsInputPump(&quit)) {
        }
    }
    // The count is checked first, which also guarantees that queue[0] exists for the impostor
    // test. If the wait ran out, that test keeps a run that still drew models from being reported
    // as impostors.
    if (drawn != (size_t)PROPS)
        state.SkipWithError("not every prop was queued");
    else if (impostors && MdlImpostorQuad(ModelInstFrom(props[0])->m_impostorId) != queue[0])
        state.SkipWithError("the props were not drawn as impostors");
    state.counters["props"] = benchmark::Counter((double)state.iterations() * PROPS, benchmark::Counter::kIsRate);
    // Handles go first, then the impostors, then the model module.
    for (HModel m : props)
        HandleClose(m);
    ModelImpostorsShutdown();
    ModelShutdown();
    // Puts the view back to a fixed value so that this benchmark's camera does not carry over into
    // the next.
    ModelViewSet(0, 0, 0, -1, 0, 0);
}

void BM_FarPropsAsImpostors(benchmark::State& state) {
    FarProps(state, true);
}
BENCHMARK(BM_FarPropsAsImpostors)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FarPropsAsModels(benchmark::State& state) {
    FarProps(state, false);
}
BENCHMARK(BM_FarPropsAsModels)->UseRealTime()->Unit(benchmark::kMillisecond);

// The names must match the registered ones, including the suffix UseRealTime adds. The impostor
// run is set beside the model run, not beside plain OpenGL.
BENCH_PAIR("1,000 far props of 300 triangles a frame, as impostors beside as models",
           "BM_FarPropsAsImpostors/real_time", "BM_FarPropsAsModels/real_time");

BENCH_PAIR("500 animated 30-bone models a frame, drawn", "BM_ModelAnimateAndDraw/real_time",
           "BM_GlDrawStrips/real_time");

}  // namespace
