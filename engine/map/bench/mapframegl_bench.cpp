// A frame of the world's map (tools/worldlib/mapwriter.py) on the OpenGL
// device: the map's update and render, the world writers' plate animated
// into the list, drawn through the screen post-processing with the passes
// the environment in view asks for, and presented. Beside it the same frame
// without the passes, and the plate's triangles drawn in plain OpenGL with
// the same linear haze, straight to the window.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/map/envapi.h"
#include "engine/map/map.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/model.h"
#include "engine/services/postproc/postproc.h"
#include "tests/bench/benchpair.h"
#include "tests/support/testarchive.h"

namespace {

// Both sides use these sizes: the map's device, the plain OpenGL window, its viewport and the
// aspect ratio of both projections. Changing them here keeps the two frames at the same pixel
// count.
constexpr uint32_t WIDTH = 640, HEIGHT = 480;
// Alpha is in the top byte, then red, green and blue: 10, 20, 30 in hex. BM_GlPlateFrame spells
// out the same three bytes for its own clear, so the two must change together.
constexpr uint32_t CLEAR = 0xFF102030;
constexpr float FOV = 1.2f, DEPTH = 20000.0f;
// The plate of the model tests' writer: a 2 x 2 grid of 20-unit cells,
// scaled so it fills a good part of the view from 4,500 units.
constexpr float SPACING = 20, SCALE = 40;
// Read by the plain OpenGL shader alone; the map's frame takes the plate's look from the model
// files.
constexpr float PLATE_RGB[3] = {0xC8 / 255.0f, 0x78 / 255.0f, 0x28 / 255.0f};
// The global environment's haze (envwriter.world_chunk).
constexpr float HAZE_RGB[3] = {0x70 / 255.0f, 0x90 / 255.0f, 0xC0 / 255.0f};
constexpr float HAZE_START = 4000, HAZE_END = 12000;
// The eye is 4,500 units from the target and looks straight along negative z. UP must not be
// parallel to that direction, or the cross product in ViewProjection has zero length and cannot be
// normalised.
const Coord3f EYE = {-2000, -2000, 4400}, TARGET = {-2000, -2000, -100}, UP = {0, 1, 0};
// Both are unit vectors (0.36 + 0.64 = 1) at right angles to each other. They orient the model and
// the hand-built triangles alike.
const float FORWARD[3] = {0.6f, 0.8f, 0}, PLATE_UP[3] = {0, 0, -1};

// Empties the event queue once per frame so that events do not pile up over a long run. The quit
// flag is received but not acted on.
void Pump() {
    int quit;
    while (OsInputPump(&quit)) {
    }
}

// The world's map and the plate's files, written once into a folder of the
// process's own.
struct Files {
    std::string folder;
    bool ok = false;

    Files() {
        // The process id keeps runs that go on side by side out of each other's folder. A folder
        // left by an earlier process with the same id is removed first.
        folder = std::string(TQ_BENCH_TMP) + "/mapframegl-" + std::to_string(getpid());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The string ends inside an open single quote; each command below closes it after the
        // script's path. The second script runs only if the first exits with 0, and ok stays false
        // unless both do.
        const std::string python = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR;
        ok = std::system((python + "/engine/model/tests/mdlinstfiles.py' '" + TQ_SOURCE_DIR + "' '" + folder + "'")
                             .c_str()) == 0 &&
             std::system((python + "/tools/worldlib/mapwriter.py' '" + folder + "/stripped.map' '" + folder +
                          "/world.map'")
                             .c_str()) == 0;
    }
    // The one instance is a function's static, so the folder goes when the process exits normally.
    ~Files() { std::filesystem::remove_all(folder); }
    std::u16string Path(const char* name) const {
        // Widens byte by byte, one UTF-16 unit for each char, so the folder's path has to be plain
        // ASCII.
        const std::string p = folder + "/" + name;
        return std::u16string(p.begin(), p.end());
    }
};

const Files& TheFiles() {
    // Built on the first call and kept. The benchmark library may call a benchmark function
    // several times while it settles the iteration count, and the scripts must not run again each
    // time.
    static const Files s_files;
    return s_files;
}

// The map's props name their models by archive file id: an archive in memory.
void OpenArchive() {
    // Static because its address is handed over below. The archive's initialiser also runs once,
    // and sets this table before it opens the archive; later calls just make the same handle the
    // default again.
    static const FileArchiveApi s_api = TestArchiveApi();
    static HArchive s_archive = [] {
        FileSetArchiveApi(&s_api);
        return ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    }();
    ArchiveSetDefault(s_archive);
}

void SetView() {
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                              GR_PERSPECTIVE_HORIZONTAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &EYE, &TARGET, &UP);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
}

// The map's frame with the plate at the target; `passes` draws it through
// the post-processing, else straight through the device.
void MapFrames(benchmark::State& state, bool passes) {
    if (!DisplayUp(state))
        return;
    if (!TheFiles().ok) {
        state.SkipWithError("the world's files were not written");
        return;
    }
    // The archive is the process's, set before the device's context.
    OpenArchive();
    // Declared before the models, map and passes are made, so it is destroyed on return, after the
    // shutdown calls at the end.
    GlCoreDevice core(WIDTH, HEIGHT, 0, 0);
    if (!core.device) {
        state.SkipWithError("no device");
        return;
    }
    GrDeviceSetModeMetric(core.device, GR_MODE_WINDOWED, 19, 0x84000);
    GrDeviceSetModeMetric(core.device, GR_MODE_WINDOWED, 25, 256u << 20);
    PostProcInitialize();
    EnvSetHazeScale(1.0f);
    if (!MapLoad(TheFiles().Path("world.map").c_str(), nullptr, nullptr)) {
        state.SkipWithError("no map");
        return;
    }
    const float at[3] = {TARGET.x, TARGET.y, TARGET.z};
    HModel plate = ModelCreate(TheFiles().Path("drawn.mdl").c_str(), at, MODEL_FLAG_MATERIALS_TESTED, nullptr);
    // The position, directions and scale are those PlateTriangles passes to ModelBuildBasis, so
    // both sides put the plate in the same place.
    ModelSetPosition(plate, at, FORWARD, PLATE_UP);
    ModelSetScale(plate, SCALE);
    std::vector<HGrModel> models;
    size_t drawn = 0, fromMap = 0;
    // One whole frame. MapUpdate fills dir, which ModelViewSet needs before the plate is animated,
    // and the list is emptied first so that it does not grow from frame to frame. The fixed step
    // of 0.016 makes each frame advance the same time, however fast the machine is.
    auto frame = [&] {
        SetView();
        Coord3f dir;
        MapUpdate(0.016f, EYE, TARGET, UP, &dir);
        models.clear();
        MapRenderReflection(0.016f, 0, nullptr);
        uint32_t clear = 0, clearColor = CLEAR;
        MapRender(0.016f, &models, nullptr, &clear, &clearColor);
        // Taken before ModelAnimate adds the plate, so it counts the map's own models.
        fromMap = models.size();
        ModelViewSet(EYE.x, EYE.y, EYE.z, dir.x, dir.y, dir.z);
        ModelAnimate(plate, 0.016f, &models, 0);
        for (HGrModel m : models)
            GrModelSetFrustum(m);
        // Both branches draw the same list and use the constant CLEAR, not the values MapRender
        // may have written to clear and clearColor. The direct path has to clear colour and depth
        // itself.
        if (passes) {
            PostProcUpdate(0.016f);
            PostProcRender((uint32_t)models.size(), models.data(), 0, nullptr, true, CLEAR);
        } else {
            GrDeviceClear(core.device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
            GrDeviceRenderModels(core.device, (uint32_t)models.size(), models.data(), 0);
        }
        GrDeviceEndFrame(core.device);
        drawn = models.size();
        Pump();
    };
    // The first frames load the plate's texture, compile the programs and
    // make the passes' targets.
    for (int i = 0; i < 4; ++i)
        frame();
    for (auto _ : state)
        frame();
    // Counts from the last frame. The difference between the two counters is what the plate added.
    state.counters["models"] = (double)drawn;
    state.counters["map's"] = (double)fromMap;
    // The plate's handle is closed before the model system shuts down, and all of this happens
    // while the device still exists.
    HandleClose(plate);
    ModelShutdown();
    MapUnload();
    PostProcShutdown();
}

void BM_MapGlFrame(benchmark::State& state) {
    MapFrames(state, true);
}
// Wall time, since CPU time would leave out waits for the graphics driver and the swap.
// UseRealTime also appends "/real_time" to the reported name.
BENCHMARK(BM_MapGlFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MapGlFrameWithoutPasses(benchmark::State& state) {
    MapFrames(state, false);
}
BENCHMARK(BM_MapGlFrameWithoutPasses)->UseRealTime()->Unit(benchmark::kMillisecond);

// Depth is the distance along the view direction, not the straight-line distance to the eye, so a
// plane facing the eye gets even haze.
const char* const s_plateVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 viewProjection;
uniform vec3 eye;
uniform vec3 forward;
out float depth;
void main() {
    depth = dot(position - eye, forward);
    gl_Position = viewProjection * vec4(position, 1.0);
})";

// f is 1 up to range.x and 0 from range.y on. With 4000 and 12000, a fragment at depth 6000 gives
// 6000 / 8000 = 0.75: three quarters plate colour, one quarter haze.
const char* const s_plateFragment = R"(#version 330 core
uniform vec3 plate;
uniform vec3 haze;
uniform vec2 range;
in float depth;
out vec4 result;
void main() {
    float f = clamp((range.y - depth) / (range.y - range.x), 0.0, 1.0);
    result = vec4(mix(haze, plate, f), 1.0);
})";

// The plate's 8 triangles where the model's basis puts them, in world space.
std::vector<float> PlateTriangles() {
    // Three rows of a 3 x 4 matrix: the first three columns turn and scale, the last one moves.
    float rows[3][4];
    const float at[3] = {TARGET.x, TARGET.y, TARGET.z};
    ModelBuildBasis(at, FORWARD, PLATE_UP, SCALE, rows);
    // Appends one grid corner in world space. Corner (2, 1) starts as (40, 20, -20) before the
    // matrix is applied.
    auto place = [&](int i, int j, std::vector<float>* out) {
        const float p[3] = {(float)i * SPACING, (float)j * SPACING, -20.0f};
        for (int r = 0; r < 3; ++r)
            out->push_back(rows[r][0] * p[0] + rows[r][1] * p[1] + rows[r][2] * p[2] + rows[r][3]);
    };
    std::vector<float> out;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            // Two triangles share the cell's diagonal and wind the same way. Four cells give 24
            // vertices, or 72 floats, with shared corners repeated because there is no index
            // buffer.
            place(i, j, &out), place(i + 1, j, &out), place(i + 1, j + 1, &out);
            place(i, j, &out), place(i + 1, j + 1, &out), place(i, j + 1, &out);
        }
    return out;
}

// A right-handed look-at and a horizontal field of view, column-major.
void ViewProjection(float out[16]) {
    auto sub = [](Coord3f a, Coord3f b) { return Coord3f{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto dot = [](Coord3f a, Coord3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto cross = [](Coord3f a, Coord3f b) {
        return Coord3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    // Divides by the length unchecked, so the vector must not be zero.
    auto norm = [&](Coord3f a) {
        const float l = std::sqrt(dot(a, a));
        return Coord3f{a.x / l, a.y / l, a.z / l};
    };
    // With the constants above f is (0, 0, -1), s is (-1, 0, 0) and u is (0, 1, 0). u needs no
    // normalising, as f and s are perpendicular unit vectors.
    const Coord3f f = norm(sub(TARGET, EYE)), s = norm(cross(UP, f)), u = cross(f, s);
    // FOV is horizontal, so h is tan(0.6), about 0.684, and g scales it by 480 / 640 to about
    // 0.513. n is the near distance.
    const float h = std::tan(FOV / 2), g = h * (float)HEIGHT / (float)WIDTH, n = 1.0f;
    // The last row makes w the distance along f. The third maps distance n to -w and DEPTH to +w,
    // the clip range OpenGL expects.
    const float rowsOf[4][4] = {
        {s.x / h, s.y / h, s.z / h, -dot(s, EYE) / h},
        {u.x / g, u.y / g, u.z / g, -dot(u, EYE) / g},
        {f.x * (DEPTH + n) / (DEPTH - n), f.y * (DEPTH + n) / (DEPTH - n), f.z * (DEPTH + n) / (DEPTH - n),
         -dot(f, EYE) * (DEPTH + n) / (DEPTH - n) - 2 * DEPTH * n / (DEPTH - n)},
        {f.x, f.y, f.z, -dot(f, EYE)},
    };
    // Stored column by column, which is why the upload passes GL_FALSE for transpose.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = rowsOf[r][c];
}

void BM_GlPlateFrame(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    SdlGlWindow gl(state, WIDTH, HEIGHT, 24);
    if (!gl.context)
        return;
    auto useProgram = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
    auto uniformLocation = Gl<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
    auto uniform3f = Gl<PFNGLUNIFORM3FPROC>("glUniform3f");
    auto uniform2f = Gl<PFNGLUNIFORM2FPROC>("glUniform2f");
    auto uniformMatrix = Gl<PFNGLUNIFORMMATRIX4FVPROC>("glUniformMatrix4fv");
    auto genBuffers = Gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
    auto bindBuffer = Gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
    auto bufferData = Gl<PFNGLBUFFERDATAPROC>("glBufferData");
    auto genVertexArrays = Gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
    auto bindVertexArray = Gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
    auto attribPointer = Gl<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
    auto enableAttrib = Gl<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
    auto drawArrays = Gl<PFNGLDRAWARRAYSPROC>("glDrawArrays");
    auto viewport = Gl<PFNGLVIEWPORTPROC>("glViewport");
    auto clearColor = Gl<PFNGLCLEARCOLORPROC>("glClearColor");
    auto clear = Gl<PFNGLCLEARPROC>("glClear");
    auto enable = Gl<PFNGLENABLEPROC>("glEnable");

    const GLuint program = GlProgram(s_plateVertex, s_plateFragment);
    const std::vector<float> triangles = PlateTriangles();
    GLuint vao = 0, vbo = 0;
    genVertexArrays(1, &vao);
    // The vertex array must be bound before the attribute calls, because it records them along
    // with the buffer bound at that moment. It stays bound, so the frames need not bind it again.
    bindVertexArray(vao);
    genBuffers(1, &vbo);
    bindBuffer(GL_ARRAY_BUFFER, vbo);
    bufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(triangles.size() * sizeof(float)), triangles.data(), GL_STATIC_DRAW);
    attribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    enableAttrib(0);
    float matrix[16];
    ViewProjection(matrix);
    // The direction from EYE to TARGET written by hand; it has to follow any change to those two.
    const Coord3f f = {0, 0, -1};
    // Looked up once, as a renderer of its own would.
    const GLint viewProjectionAt = uniformLocation(program, "viewProjection"),
                eyeAt = uniformLocation(program, "eye"), forwardAt = uniformLocation(program, "forward"),
                plateAt = uniformLocation(program, "plate"), hazeAt = uniformLocation(program, "haze"),
                rangeAt = uniformLocation(program, "range");
    // Uniforms go to the program in use, so they come after useProgram. They are set again in each
    // frame, and so count in the measured time.
    auto frame = [&] {
        viewport(0, 0, (GLsizei)WIDTH, (GLsizei)HEIGHT);
        enable(GL_DEPTH_TEST);
        clearColor(0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        useProgram(program);
        uniformMatrix(viewProjectionAt, 1, GL_FALSE, matrix);
        uniform3f(eyeAt, EYE.x, EYE.y, EYE.z);
        uniform3f(forwardAt, f.x, f.y, f.z);
        uniform3f(plateAt, PLATE_RGB[0], PLATE_RGB[1], PLATE_RGB[2]);
        uniform3f(hazeAt, HAZE_RGB[0], HAZE_RGB[1], HAZE_RGB[2]);
        uniform2f(rangeAt, HAZE_START, HAZE_END);
        drawArrays(GL_TRIANGLES, 0, (GLsizei)(triangles.size() / 3));
        SDL_GL_SwapWindow(gl.window);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    };
    // Untimed frames first, so that first-use work in the driver stays out of the measurement.
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
}
BENCHMARK(BM_GlPlateFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// The names must match the registered ones, including the suffix UseRealTime adds.
BENCH_PAIR("World map frame (update, render, post-processing) beside its triangles in plain OpenGL",
           "BM_MapGlFrame/real_time", "BM_GlPlateFrame/real_time");
BENCH_PAIR("World map frame without passes beside its triangles in plain OpenGL",
           "BM_MapGlFrameWithoutPasses/real_time", "BM_GlPlateFrame/real_time");

}  // namespace
