// A frame of ground cover on the OpenGL device: a meadow of level-0 grass
// (the stand-in quads of a model not held, merged into one cluster per
// 4 x 4 block over the atlas) and level-1 plants (the picture test's tree
// plate, one model each), ZonesUpdate and ZonesRender into the list, the
// device drawing and presenting it. Beside it the same triangles drawn in
// plain OpenGL: each cluster's merged vertices in one draw, each plant's
// plate in a draw with its own placement, as a renderer of its own would.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/map/mapvis.h"
#include "engine/map/zones/tests/zonestestdata.h"
#include "engine/map/zones/zonesint.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlinst.h"
#include "engine/model/model.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr uint32_t WIDTH = 640, HEIGHT = 480;
// The plain OpenGL frame clears to the same colour, spelled there as 0x10, 0x20 and 0x30 over 255;
// change both together.
constexpr uint32_t CLEAR = 0xFF102030;
constexpr float FOV = 1.2f, DEPTH = 20000.0f;
// The tree plate (engine/map/tests/gl/mapglprops.py): a 2 x 2 grid of 80-unit
// cells centred on its position, 40 over its ground, facing up.
constexpr float CELL = 80.0f, RISE = 40.0f;
constexpr float PLATE_RGB[3] = {0x28 / 255.0f, 0xB4 / 255.0f, 0x5A / 255.0f};
// A little above the meadow, looking north over it (z grows downwards).
const Coord3f EYE = {0, -1400, -400}, TARGET = {0, 200, 0}, UP = {0, 0, -1};

// Runs the Python script that writes the plate's files into a folder of this process's own, and
// removes that folder on destruction. The process id in the name keeps benchmarks running at the
// same time out of each other's files.
struct Files {
    std::string folder;
    bool ok = false;

    Files() {
        folder = std::string(TQ_BENCH_TMP) + "/zonesgl-" + std::to_string(getpid());
        // A folder left behind by an earlier process with the same id would mix old files with new
        // ones, so it goes first.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Only an exit status of 0 sets ok; the benchmarks check it before they build anything
        // from the folder.
        ok = std::system((std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR + "/engine/map/tests/gl/mapglprops.py' '" +
                          TQ_SOURCE_DIR + "' '" + folder + "'")
                             .c_str()) == 0;
    }
    ~Files() { std::filesystem::remove_all(folder); }
};

// The local static runs the script at the first call only. Both benchmarks then share the folder,
// which lives until the program exits.
const Files& TheFiles() {
    static const Files s_files;
    return s_files;
}

// Describes one square zone in test structures, encodes it as a stripped chunk, converts that to
// the bloated form and imports it. Returns null if the conversion or the import fails; otherwise
// the caller must end with ZonesDestroy. Both benchmarks call it, so they start from the same
// meadow.
Zones* MakeMeadow() {
    // The visibility map as on a map's first frame: every cell in view.
    MapVisFillLevels();
    ZonesTestChunk chunk;
    ZonesTestDef def;
    def.id = 1;
    ZonesTestLayer grass;  // radius 8: level 0
    grass.density = 0.5f;
    ZonesTestLayer plants;  // radius 12: level 1
    plants.radius = 12.0f;
    plants.density = 0.2f;
    plants.scale = 0.25f;
    def.layers = {grass, plants};
    chunk.defs = {def};
    chunk.clusterNames = {0};
    // The low nibble is the size code of the one cluster name: 2 stands for a 16 x 16 texture.
    chunk.clusterCodes = {0x02};
    ZonesTestZone zone;
    zone.vertices = ZonesTestSquare(-1500, -1500, 1500, 1500);
    zone.height = 65535;
    chunk.zones = {zone};
    const std::vector<uint8_t> stripped = ZonesTestStripped(chunk);
    TArray<uint8_t> bloated;
    if (!ZonesBloat(ZonesTestParams(), 0, (uint32_t)stripped.size(), stripped.data(), &bloated))
        return nullptr;
    const std::string plate = TheFiles().folder + "/10072.mdl";
    const std::u16string names = ZonesTestNames({u"absent-grass.mdl", std::u16string(plate.begin(), plate.end())});
    ZonesSetDetailScale(1);
    return ZonesImport(ZonesTestParams(), 0, bloated.Count(), bloated.begin(), names.c_str());
}

// Sets the camera through the engine's transform stacks. ViewProjection computes the same camera
// by hand for the other benchmark, so a change to one must be made in both or the two pictures
// differ.
void SetView() {
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                              GR_PERSPECTIVE_HORIZONTAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &EYE, &TARGET, &UP);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
}

// Drains the pending input events and ignores them, so that they do not pile up over the many
// frames of a run.
void Pump() {
    int quit;
    while (OsInputPump(&quit)) {
    }
}

// Opens the device, imports the meadow, runs warm-up frames and then times whole frames through
// the same lambda. Each missing requirement ends the run with a message instead of timing an empty
// frame.
void BM_ZonesGlFrame(benchmark::State& state) {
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
    Zones* zones = MakeMeadow();
    if (!zones) {
        state.SkipWithError("the meadow was not imported");
        return;
    }
    std::vector<HGrModel> models;
    uint32_t frame = 0;
    const Coord3f dir = {TARGET.x - EYE.x, TARGET.y - EYE.y, TARGET.z - EYE.z};
    // ModelViewSet is given a unit direction. Here dir is (0, 1600, 400) and length about 1649,
    // which gives roughly (0, 0.97, 0.24).
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    auto draw = [&] {
        // The order matters: the camera is set first, ZonesUpdate then refreshes the zones for
        // this eye, and ZonesRender collects the models that the device draws below.
        SetView();
        ModelAdvanceTime(0.016f);
        ModelViewSet(EYE.x, EYE.y, EYE.z, dir.x / length, dir.y / length, dir.z / length);
        ZonesUpdate(zones, EYE, TARGET);
        // The list is refilled each frame; without the clear, the models of earlier frames would
        // be drawn again.
        models.clear();
        ZonesRender(zones, 0, 0.016f, 1.0f, ++frame, &models);
        for (HGrModel m : models)
            GrModelSetFrustum(m);
        GrDeviceClear(core.device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(core.device, (uint32_t)models.size(), models.data(), 0);
        GrDeviceEndFrame(core.device);
        Pump();
    };
    // The first frames load the plants' files and textures and fade them in.
    for (int i = 0; i < 60; ++i)
        draw();
    for (auto _ : state)
        draw();
    // Read before ZonesDestroy, since both lists belong to the zones. The model count is that of
    // the last frame drawn.
    state.counters["clusters"] = (double)zones->clusterNormal.size();
    state.counters["plants"] = (double)zones->drawNormal.size();
    state.counters["models"] = (double)models.size();
    ZonesDestroy(zones);
    ModelShutdown();
}
// Wall time also counts the waits in presenting, which CPU time would miss. UseRealTime adds
// "/real_time" to the benchmark's name, and the pair at the end relies on that suffix.
BENCHMARK(BM_ZonesGlFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// The vertex is a column vector, so place applies first and takes it to world space, then
// viewProjection takes it to clip space.
const char* const s_vertex = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 viewProjection;
uniform mat4 place;
void main() {
    gl_Position = viewProjection * place * vec4(position, 1.0);
})";

const char* const s_fragment = R"(#version 330 core
uniform vec4 colour;
out vec4 result;
void main() {
    result = colour;
})";

// A look-at and a horizontal field of view, column-major.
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
    // For this camera s is (1, 0, 0) and u about (0, 0.24, -0.97), so up on the screen is towards
    // -z. The vector u needs no normalising, being the cross product of two perpendicular unit
    // vectors.
    const Coord3f f = norm(sub(TARGET, EYE)), s = norm(cross(UP, f)), u = cross(f, s);
    // FOV spans the width, so h = tan(0.6), about 0.684, and the height takes its share: g = 0.684
    // * 480 / 640, about 0.513. The near plane n is at 1.
    const float h = std::tan(FOV / 2), g = h * (float)HEIGHT / (float)WIDTH, n = 1.0f;
    // The last row puts the distance along f into w. The third row maps that distance to OpenGL's
    // depth range: at 1 it yields z / w = -1, and at DEPTH it yields 1.
    const float rowsOf[4][4] = {
        {s.x / h, s.y / h, s.z / h, -dot(s, EYE) / h},
        {u.x / g, u.y / g, u.z / g, -dot(u, EYE) / g},
        {f.x * (DEPTH + n) / (DEPTH - n), f.y * (DEPTH + n) / (DEPTH - n), f.z * (DEPTH + n) / (DEPTH - n),
         -dot(f, EYE) * (DEPTH + n) / (DEPTH - n) - 2 * DEPTH * n / (DEPTH - n)},
        {f.x, f.y, f.z, -dot(f, EYE)},
    };
    // Rows become columns here, so the translation terms land in out[12] to out[15], the layout
    // that glUniformMatrix4fv reads without transposing.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = rowsOf[r][c];
}

// The triangles the zones draw for the view: each listed cluster's merged
// quads in one draw (blended by its alpha, both sides), each listed plant's
// plate in a draw with its placement.
void BM_GlGroundCoverFrame(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    if (!TheFiles().ok) {
        state.SkipWithError("the plate's files were not written");
        return;
    }
    // Plain copies of the geometry and placements, filled before the window opens, so the zones
    // can be destroyed before the first OpenGL call of this benchmark.
    std::vector<std::vector<float>> clusters;
    std::vector<std::array<float, 16>> places;
    {
        // The zones' models are built without a device; the draws are ours.
        GrTransformStacksInit();
        Zones* zones = MakeMeadow();
        if (!zones) {
            state.SkipWithError("the meadow was not imported");
            return;
        }
        // One update with the same eye and target as the device's frame fills the two lists read
        // below. The view stays fixed, so the lists are taken once and not per frame.
        ZonesUpdate(zones, EYE, TARGET);
        for (ZoneCluster* cluster : zones->clusterNormal) {
            const CIGrGeoset* geoset = IGrModelFromHandle(cluster->model)->m_submodel[0].geoset;
            uint32_t count = 0, fvf = 0;
            const void* source = nullptr;
            IGrGeosetGetVertexData(geoset->GetId(), &count, &source, &fvf);
            std::vector<float> v(count * 3);
            // Whatever format the geometry set holds, only the positions come out, packed as three
            // floats per vertex; the attribute setup below depends on that.
            GrFvfConvertVertices(v.data(), GR_FVF_POSITION, source, fvf, count, nullptr);
            // Quads as two triangles each (0 1 2, 0 2 3).
            std::vector<float> triangles;
            // Four vertices become six: a cluster of 8 vertices gives 12, or 36 floats. The bound
            // q + 3 < count also stops the loop on an empty set or an incomplete last quad.
            for (uint32_t q = 0; q + 3 < count; q += 4)
                for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
                    triangles.insert(triangles.end(), v.begin() + (q + k) * 3, v.begin() + (q + k) * 3 + 3);
            clusters.push_back(std::move(triangles));
        }
        for (const ZoneProp* p : zones->drawNormal) {
            const float position[3] = {p->position.x, p->position.y, p->position.z};
            const float forward[3] = {p->forward.x, p->forward.y, p->forward.z};
            const float up[3] = {p->up.x, p->up.y, p->up.z};
            float rows[3][4];
            ModelBuildBasis(position, forward, up, p->scale, rows);
            // Turns the 3 x 4 rows of the basis into a column-major 4 x 4 matrix. The missing
            // bottom row is 0 0 0 1, so only m[15] is 1, and the position sits in m[12] to m[14].
            std::array<float, 16> m{};
            for (int c = 0; c < 4; ++c) {
                for (int r = 0; r < 3; ++r)
                    m[c * 4 + r] = rows[r][c];
                m[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
            }
            places.push_back(m);
        }
        ZonesDestroy(zones);
        ModelShutdown();
    }
    SdlGlWindow gl(state, WIDTH, HEIGHT, 24);
    if (!gl.context)
        return;
    // The entry points are looked up once the window's context exists, and outside the timed loop.
    auto useProgram = Gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
    auto uniformLocation = Gl<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
    auto uniform4f = Gl<PFNGLUNIFORM4FPROC>("glUniform4f");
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
    auto disable = Gl<PFNGLDISABLEPROC>("glDisable");
    auto blendFunc = Gl<PFNGLBLENDFUNCPROC>("glBlendFunc");

    // The plate's 8 triangles in its own space.
    std::vector<float> plate;
    // Grid index 0, 1 or 2 becomes -80, 0 or 80, which centres the plate on its origin. The height
    // is -RISE because z grows downwards.
    auto corner = [&](int i, int j) {
        plate.insert(plate.end(), {(float)(i - 1) * CELL, (float)(j - 1) * CELL, -RISE});
    };
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            // Two triangles share the diagonal from (i, j) to (i + 1, j + 1). Four cells give 24
            // vertices, or 72 floats.
            corner(i, j), corner(i + 1, j), corner(i + 1, j + 1);
            corner(i, j), corner(i + 1, j + 1), corner(i, j + 1);
        }
    const GLuint program = GlProgram(s_vertex, s_fragment);
    // One slot per cluster and a last one for the plate, which the frame reaches with vaos.back()
    // even when there are no clusters.
    std::vector<GLuint> vaos(clusters.size() + 1), vbos(clusters.size() + 1);
    genVertexArrays((GLsizei)vaos.size(), vaos.data());
    genBuffers((GLsizei)vbos.size(), vbos.data());
    for (size_t k = 0; k < vaos.size(); ++k) {
        const std::vector<float>& data = k < clusters.size() ? clusters[k] : plate;
        bindVertexArray(vaos[k]);
        // The buffer must be bound before attribPointer, which records the bound buffer in the
        // vertex array. After that, a frame only has to bind the vertex array.
        bindBuffer(GL_ARRAY_BUFFER, vbos[k]);
        bufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        attribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        enableAttrib(0);
    }
    float matrix[16];
    ViewProjection(matrix);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Locations stay fixed once the program is linked, so one lookup serves all the frames.
    const GLint viewProjectionAt = uniformLocation(program, "viewProjection"),
                placeAt = uniformLocation(program, "place"), colourAt = uniformLocation(program, "colour");
    auto frame = [&] {
        // State is set anew in each frame because the frame ends with blending on, while the
        // plants need it off.
        viewport(0, 0, (GLsizei)WIDTH, (GLsizei)HEIGHT);
        enable(GL_DEPTH_TEST);
        clearColor(0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1.0f);
        clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        useProgram(program);
        uniformMatrix(viewProjectionAt, 1, GL_FALSE, matrix);
        // The plants first, opaque; then the grass blended over them.
        disable(GL_BLEND);
        uniform4f(colourAt, PLATE_RGB[0], PLATE_RGB[1], PLATE_RGB[2], 1.0f);
        bindVertexArray(vaos.back());
        for (const auto& m : places) {
            uniformMatrix(placeAt, 1, GL_FALSE, m.data());
            drawArrays(GL_TRIANGLES, 0, (GLsizei)(plate.size() / 3));
        }
        // With alpha 1 the blend returns the source colour unchanged, yet the draws still go
        // through the blending stage, as the grass on the device does.
        enable(GL_BLEND);
        blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        disable(GL_CULL_FACE);
        // The clusters' vertices were merged in world space, so they need no placement; without
        // the identity they would inherit the last plant's matrix.
        uniformMatrix(placeAt, 1, GL_FALSE, identity);
        uniform4f(colourAt, 1.0f, 1.0f, 1.0f, 1.0f);
        for (size_t k = 0; k < clusters.size(); ++k) {
            bindVertexArray(vaos[k]);
            drawArrays(GL_TRIANGLES, 0, (GLsizei)(clusters[k].size() / 3));
        }
        SDL_GL_SwapWindow(gl.window);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    };
    // A few frames settle the driver before timing. Nothing loads or fades in here, so far fewer
    // are needed than on the device.
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    // The same counter names as in the device's benchmark, so the two reports show whether both
    // drew the same amount.
    state.counters["clusters"] = (double)clusters.size();
    state.counters["plants"] = (double)places.size();
}
BENCHMARK(BM_GlGroundCoverFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// The names must match the registered benchmarks exactly, with the suffix that UseRealTime adds.
BENCH_PAIR("A frame of ground cover (clusters and plants) on the device beside the same triangles in plain OpenGL",
           "BM_ZonesGlFrame/real_time", "BM_GlGroundCoverFrame/real_time");

}  // namespace
