// A frame of 5,000 props on the OpenGL device: PropsUpdate gathers them,
// PropsRender makes and animates their plate models into the list, and the
// device draws and presents it. Beside it the same props gathered by a linear
// scan, and the gathered props' triangles drawn in plain OpenGL, one draw
// with its own placement per prop, as a renderer of its own would.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapvis.h"
#include "engine/map/props/tests/propstestdata.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlinst.h"
#include "engine/model/model.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr uint32_t WIDTH = 640, HEIGHT = 480;
// The same colour as the clearColor call of the plain OpenGL frame, so both benchmarks start from
// an equal picture.
constexpr uint32_t CLEAR = 0xFF102030;
constexpr float FOV = 1.2f, DEPTH = 20000.0f;
constexpr float HALF = 6144.0f, FAR = 4608.0f;
constexpr uint32_t COUNT = 5000;
// The picture test's house plate (engine/map/tests/gl/mapglprops.py): a 2 x 2
// grid of 160-unit cells in one colour centred on its position, 40 over its
// ground, facing up.
constexpr float CELL = 160.0f, RISE = 40.0f;
constexpr float PLATE_RGB[3] = {0xC8 / 255.0f, 0x78 / 255.0f, 0x28 / 255.0f};
// From above the ground (z grows downwards), looking down and north over
// the middle of the map.
const Coord3f EYE = {0, -3000, -2500}, TARGET = {0, 500, 0}, UP = {0, 1, 0};

// Has the Python script write the plate's files into a folder of this process and removes the
// folder on destruction. The process id in the name keeps two runs at the same time apart, and a
// folder left under that name is emptied first.
struct Files {
    std::string folder;
    bool ok = false;

    Files() {
        folder = std::string(TQ_BENCH_TMP) + "/propsgl-" + std::to_string(getpid());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Success means that the script exited with 0; the benchmarks that need the picture test
        // ok before using the files.
        ok = std::system((std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR + "/engine/map/tests/gl/mapglprops.py' '" +
                          TQ_SOURCE_DIR + "' '" + folder + "'")
                             .c_str()) == 0;
    }
    ~Files() { std::filesystem::remove_all(folder); }
};

const Files& TheFiles() {
    // Built on first use and kept until the program exits, so the script runs once however many
    // benchmarks ask for the folder.
    static const Files s_files;
    return s_files;
}

// The fixed seed makes repeated calls return the same list. The comparisons depend on it: the
// benchmarks call this separately and must work on the same props, and the plain OpenGL frame
// looks up gathered indices in its own copy.
std::vector<BloatedProp> Layout() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-HALF, HALF - 2 * CELL), turn(0.0f, 6.2831853f);
    std::vector<BloatedProp> list(COUNT);
    for (BloatedProp& p : list) {
        p.position[0] = pos(rng);
        p.position[1] = pos(rng);
        const float a = turn(rng);
        // Sine and cosine of one angle give a forward vector of unit length lying flat on the
        // ground.
        p.forward[0] = std::sin(a);
        p.forward[1] = std::cos(a);
        p.forward[2] = 0;
        // 320 units, which covers the plate: its corners are 160 out on both axes, about 226 from
        // the centre.
        p.radius = 2 * CELL;
    }
    return list;
}

Props* MakeProps(const std::vector<BloatedProp>& list) {
    // The visibility map as on a map's first frame: every cell in view.
    // Without it no cell is seen and the gather lists nothing.
    MapVisFillLevels();
    const std::string path = TheFiles().folder + "/10071.mdl";
    // The path is widened character by character, which is right for plain ASCII paths.
    const std::u16string names = NameBlock({std::u16string(path.begin(), path.end())});
    std::vector<uint8_t> bytes = BloatedProps(list);
    return PropsImport(PropsTestParams(HALF), (uint32_t)bytes.size(), bytes.data(), names.c_str(), 0);
}

// Sets the device's view from the same eye, target, angle and depth that ViewProjection uses, so a
// change here has to be made there too.
void SetView() {
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                              GR_PERSPECTIVE_HORIZONTAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &EYE, &TARGET, &UP);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
}

// Empties the queue of window messages between frames; a request to quit is ignored.
void Pump() {
    int quit;
    while (OsInputPump(&quit)) {
    }
}

// Times a whole frame from gathering to presenting. The order inside matters: the view and the
// model time are set first, PropsUpdate gathers before PropsRender fills the model list, and the
// list is drawn between the clear and the end of the frame.
void BM_PropsGlFrame(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    if (!TheFiles().ok) {
        state.SkipWithError("the plate's files were not written");
        return;
    }
    GlCoreDevice core(WIDTH, HEIGHT, 0, 0);
    if (!core.device) {
        state.SkipWithError("no device");
        return;
    }
    Props* props = MakeProps(Layout());
    std::vector<HGrModel> models;
    std::vector<uint32_t> listed;
    uint32_t frame = 0;
    const Coord3f dir = {TARGET.x - EYE.x, TARGET.y - EYE.y, TARGET.z - EYE.z};
    // The direction is 0,3500,2500 with a length of about 4301, so ModelViewSet receives roughly
    // 0,0.81,0.58.
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    auto draw = [&] {
        SetView();
        ModelAdvanceTime(0.016f);
        ModelViewSet(EYE.x, EYE.y, EYE.z, dir.x / length, dir.y / length, dir.z / length);
        PropsUpdate(props, EYE, TARGET, FAR);
        // Emptied so that the list drawn holds the models of this frame and not those of earlier
        // ones as well.
        models.clear();
        // The frame number grows with each call, warm-up included, so no two frames share one.
        PropsRender(props, 0, 0.016f, ++frame, &models, nullptr);
        for (HGrModel m : models)
            GrModelSetFrustum(m);
        GrDeviceClear(core.device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(core.device, (uint32_t)models.size(), models.data(), 0);
        GrDeviceEndFrame(core.device);
        Pump();
    };
    // The first frames make the models, load the texture and fade them in.
    for (int i = 0; i < 40; ++i)
        draw();
    for (auto _ : state)
        draw();
    // Read after the loop, so the counters cost the measured frames nothing.
    PropsGetVisible(props, 0, &listed);
    state.counters["listed"] = (double)listed.size();
    state.counters["models"] = (double)models.size();
    // The props go before the model system is shut down, and both before the device, which ends
    // with the function.
    PropsDestroy(props);
    ModelShutdown();
}
// Wall-clock time is used because a frame may spend time waiting on the driver or the
// presentation, which CPU time would leave out.
BENCHMARK(BM_PropsGlFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// What the grid's gather stands beside: every prop's circle against the
// same view distance.
void BM_PropsLinearGather(benchmark::State& state) {
    const std::vector<BloatedProp> list = Layout();
    std::vector<uint32_t> visible;
    for (auto _ : state) {
        visible.clear();
        for (uint32_t i = 0; i < list.size(); ++i) {
            const BloatedProp& p = list[i];
            // Subtracting the radius from the distance on each axis tests the square around the
            // circle against a square view. With the eye at 0,-3000, a radius of 320 and a view of
            // 4608, a prop is listed while |x| is below 4928 and y below 1928; the map ends before
            // the lower limit in y.
            const float dx = std::fabs(p.position[0] - EYE.x) - p.radius;
            const float dy = std::fabs(p.position[1] - EYE.y) - p.radius;
            if (dx < FAR && dy < FAR)
                visible.push_back(i);
        }
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["listed"] = (double)visible.size();
}
BENCHMARK(BM_PropsLinearGather);

// The gather alone, without device or models. The camera stands still, so each pass repeats the
// same work, and the list is read out every time as the linear scan builds its own.
void BM_PropsGather(benchmark::State& state) {
    Props* props = MakeProps(Layout());
    std::vector<uint32_t> visible;
    for (auto _ : state) {
        PropsUpdate(props, EYE, TARGET, FAR);
        PropsGetVisible(props, 0, &visible);
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["listed"] = (double)visible.size();
    PropsDestroy(props);
}
BENCHMARK(BM_PropsGather);

// The point is placed in the world first and projected second; both matrices arrive column by
// column.
const char* const s_vertex = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 viewProjection;
uniform mat4 place;
void main() {
    gl_Position = viewProjection * place * vec4(position, 1.0);
})";

// One flat colour without texture or light, so the shading costs next to nothing beside the draw
// calls.
const char* const s_fragment = R"(#version 330 core
uniform vec3 plate;
out vec4 result;
void main() {
    result = vec4(plate, 1.0);
})";

// A right-handed look-at and a horizontal field of view, column-major.
void ViewProjection(float out[16]) {
    auto sub = [](Coord3f a, Coord3f b) { return Coord3f{a.x - b.x, a.y - b.y, a.z - b.z}; };
    auto dot = [](Coord3f a, Coord3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto cross = [](Coord3f a, Coord3f b) {
        return Coord3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto norm = [&](Coord3f a) {
        const float l = std::sqrt(dot(a, a));
        return Coord3f{a.x / l, a.y / l, a.z / l};
    };
    // f looks ahead, s to the side and u upwards in the picture. For this view s comes out as
    // 1,0,0 and u as about 0,0.58,-0.81, which points away from the ground since z grows
    // downwards.
    const Coord3f f = norm(sub(TARGET, EYE)), s = norm(cross(UP, f)), u = cross(f, s);
    // h is the tangent of half the horizontal angle, about 0.684; g scales it by 480 / 640 to
    // about 0.513 for the vertical. n is the near plane.
    const float h = std::tan(FOV / 2), g = h * (float)HEIGHT / (float)WIDTH, n = 1.0f;
    // The last row gives the distance along f, by which OpenGL divides. The third row is chosen so
    // that the quotient is -1 at the near distance of 1 and 1 at DEPTH.
    const float rowsOf[4][4] = {
        {s.x / h, s.y / h, s.z / h, -dot(s, EYE) / h},
        {u.x / g, u.y / g, u.z / g, -dot(u, EYE) / g},
        {f.x * (DEPTH + n) / (DEPTH - n), f.y * (DEPTH + n) / (DEPTH - n), f.z * (DEPTH + n) / (DEPTH - n),
         -dot(f, EYE) * (DEPTH + n) / (DEPTH - n) - 2 * DEPTH * n / (DEPTH - n)},
        {f.x, f.y, f.z, -dot(f, EYE)},
    };
    // Written out by columns, which is why the upload passes GL_FALSE for transposing.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = rowsOf[r][c];
}

// The props the grid gathers for the view, each drawn with its placement.
void BM_GlPropsFrame(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    SdlGlWindow gl(state, WIDTH, HEIGHT, 24);
    if (!gl.context)
        return;
    // The entry points are looked up once the window has its context, before the timed loop.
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
    auto drawArrays = Gl<PFNGLDRAWARRAYSPROC>("glDrawArrays");
    auto viewport = Gl<PFNGLVIEWPORTPROC>("glViewport");
    auto clearColor = Gl<PFNGLCLEARCOLORPROC>("glClearColor");
    auto clear = Gl<PFNGLCLEARPROC>("glClear");
    auto enable = Gl<PFNGLENABLEPROC>("glEnable");

    const std::vector<BloatedProp> list = Layout();
    std::vector<uint32_t> visible;
    {
        // The props exist here just to name the ones in view. The gather happens once and outside
        // the timing, so this benchmark measures drawing alone, while the frame on the device
        // includes its gather.
        Props* props = MakeProps(list);
        PropsUpdate(props, EYE, TARGET, FAR);
        PropsGetVisible(props, 0, &visible);
        PropsDestroy(props);
    }
    // The plate's 8 triangles in its own space and each gathered prop's
    // placement by the models' basis.
    std::vector<float> plate;
    // Grid indices 0, 1 and 2 become -160, 0 and 160, and the negative z lifts the plate by 40, as
    // z grows downwards.
    auto corner = [&](int i, int j) {
        plate.insert(plate.end(), {(float)(i - 1) * CELL, (float)(j - 1) * CELL, -RISE});
    };
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            // Two triangles that share the cell's diagonal; four cells make 8 triangles, or 24
            // corners and 72 floats.
            corner(i, j), corner(i + 1, j), corner(i + 1, j + 1);
            corner(i, j), corner(i + 1, j + 1), corner(i, j + 1);
        }
    std::vector<std::array<float, 16>> places;
    for (uint32_t index : visible) {
        const BloatedProp& p = list[index];
        float rows[3][4];
        ModelBuildBasis(p.position, p.forward, p.up, p.scale, rows);
        // The basis comes as three rows of four and is turned into columns here. The row it lacks
        // becomes 0,0,0,1, so that the translation in the last column applies to points.
        std::array<float, 16> m{};
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 3; ++r)
                m[c * 4 + r] = rows[r][c];
            m[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
        }
        places.push_back(m);
    }
    const GLuint program = GlProgram(s_vertex, s_fragment);
    GLuint vao = 0, vbo = 0;
    genVertexArrays(1, &vao);
    // The core profile draws nothing without a vertex array, and it must be bound before the
    // attribute calls below, whose settings it records.
    bindVertexArray(vao);
    genBuffers(1, &vbo);
    bindBuffer(GL_ARRAY_BUFFER, vbo);
    bufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(plate.size() * sizeof(float)), plate.data(), GL_STATIC_DRAW);
    // The attribute takes the buffer bound at this moment, so vbo has to be bound already. Stride
    // 0 means three floats directly after one another.
    attribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    enableAttrib(0);
    float matrix[16];
    ViewProjection(matrix);
    // Looked up once, since the locations stay the same while the program is linked.
    const GLint viewProjectionAt = uniformLocation(program, "viewProjection"),
                placeAt = uniformLocation(program, "place"), plateAt = uniformLocation(program, "plate");
    auto frame = [&] {
        viewport(0, 0, (GLsizei)WIDTH, (GLsizei)HEIGHT);
        enable(GL_DEPTH_TEST);
        clearColor(0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        useProgram(program);
        // Uniforms go to the program in use, hence after useProgram. The view and colour are set
        // once per frame, the placement once per prop.
        uniformMatrix(viewProjectionAt, 1, GL_FALSE, matrix);
        uniform3f(plateAt, PLATE_RGB[0], PLATE_RGB[1], PLATE_RGB[2]);
        for (const auto& m : places) {
            uniformMatrix(placeAt, 1, GL_FALSE, m.data());
            // Three floats to a corner, so 72 floats draw 24 vertices.
            drawArrays(GL_TRIANGLES, 0, (GLsizei)(plate.size() / 3));
        }
        SDL_GL_SwapWindow(gl.window);
        SDL_Event event;
        // Drained after each swap, as Pump does for the device's frame, so that both sides bear
        // that cost.
        while (SDL_PollEvent(&event)) {
        }
    };
    // A few frames run untimed so that first-use work in the driver does not fall into the
    // measurement.
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    state.counters["listed"] = (double)visible.size();
}
BENCHMARK(BM_GlPropsFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// The names must match the registered benchmarks. Those registered with UseRealTime carry the
// suffix /real_time, which the library adds to the reported name.
BENCH_PAIR("5,000 props: gather through the grid beside a linear scan", "BM_PropsGather", "BM_PropsLinearGather");
BENCH_PAIR("5,000 props: update and render on the device beside the gathered triangles in plain OpenGL",
           "BM_PropsGlFrame/real_time", "BM_GlPropsFrame/real_time");

}  // namespace
