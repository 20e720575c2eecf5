// Frames of 64 textured squares drawn with a material file of the local
// world (the skin) through the graphics core on the OpenGL device: at the
// high shader setting its ps_2_0 technique draws, at setting 0 the same
// material's texture stages. The counter is draw calls per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/gr/dx9/bench/glbench.h"
#include "engine/gr/dx9/tests/glcoredevice.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "tests/bench/benchpair.h"

namespace {

// Square lays out eight columns, so 64 squares fill eight rows.
constexpr uint32_t WIDTH = 320, HEIGHT = 240, SQUARES = 64;

// The bytes of a world material file, from its writer.
std::vector<uint8_t> WorldFile(const char* writer) {
    // Python puts the tools directory first on its path, calls the writer and sends the bytes to
    // the raw standard output, which does no newline or text conversion. The writer's name is
    // pasted into the command as it is, so it has to be an amatwriter function that needs no
    // arguments.
    std::string line = std::string(TQ_GRDX9_PYTHON) + " -c \"import sys; sys.path.insert(0, '" + TQ_GRDX9_TOOLS +
                       "'); from worldlib import amatwriter; sys.stdout.buffer.write(amatwriter." + writer + "())\"";
    std::vector<uint8_t> out;
    // A command that does not start, or prints nothing, leaves the vector empty, and the caller
    // skips the benchmark on that.
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
            out.insert(out.end(), buffer, buffer + n);
        pclose(pipe);
    }
    return out;
}

// Four corners of five floats each, position then texture coordinates, in the order that the FVF
// flags given to GrGeosetCreate describe. Square 9 is in column 1 of row 1, so its corner is at
// (-3, -2.25) and it measures 0.9 by 0.7, leaving a gap to its neighbours.
std::vector<float> Square(uint32_t k) {
    uint32_t side = 8;
    float size = 8.0f / (float)side;
    float x = -4.0f + size * (float)(k % side), y = -3.0f + size * 0.75f * (float)(k / side);
    float s = size * 0.9f, t = size * 0.7f;
    return {x, y, 0, 0, 1, x, y + t, 0, 0, 0, x + s, y + t, 0, 1, 0, x + s, y, 0, 1, 1};
}
const uint16_t s_indices[6] = {0, 1, 2, 0, 2, 3};

void BM_WorldMaterialDraw(benchmark::State& state) {
    if (!DisplayUp(state))
        return;
    GlCoreDevice core(WIDTH, HEIGHT, 0, 0, (uint32_t)state.range(0));
    HGrDevice device = core.device;
    // The Python process runs here, ahead of the timed loop, so its cost is not in the result.
    std::vector<uint8_t> file = WorldFile("skin");
    if (!device || file.empty()) {
        state.SkipWithError("no device or no material file");
        return;
    }
    uint32_t texels[64];
    // Red grows along a row and green down the rows. Texel 10 is column 2 of row 1: red 60, green
    // 30, blue 200, or 0xFF3C1EC8. The largest step, 30 * 7 = 210, still fits its byte.
    for (uint32_t i = 0; i < 64; ++i)
        texels[i] = 0xFF000000u | (30 * (i & 7)) << 16 | (30 * (i >> 3)) << 8 | 200;
    const void* levels[1] = {texels};
    const Coord2u dims = {8, 8};
    HGrTexture texture = GrTextureCreate(levels, 0, &dims, 1, 0);
    HGrMaterial material = GrMaterialCreateFromMemory((uint32_t)file.size(), file.data(), 1, &texture, 0, nullptr, 0);
    std::vector<HGrGeometry> geosets;
    // All the submodels name the same material handle, which is why it is closed just once at the
    // end.
    std::vector<HGrMaterial> materials(SQUARES, material);
    for (uint32_t k = 0; k < SQUARES; ++k) {
        std::vector<float> v = Square(k);
        geosets.push_back(GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, v.data(), 6, s_indices, 0));
    }
    HGrModel model = GrModelCreate(SQUARES, geosets.data(), materials.data(), nullptr, nullptr);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 100.0f, (float)WIDTH / HEIGHT, GR_PERSPECTIVE_HORIZONTAL);
    const Coord3f eye = {0, 0, -7}, target = {0, 0, 0}, up = {0, 1, 0};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Neither this call nor the next is passed a matrix, so the projection, view and world
    // transforms are set first.
    GrModelSetFrustum(model);
    GrModelSetTransform(model, 0);
    const uint32_t color = 0xFF101820;
    for (auto _ : state) {
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &color);
        GrDeviceRenderModels(device, 1, &model, 0);
        GrDeviceEndFrame(device);
        int quit;
        // Drains the pending input each frame, so that window events do not pile up over a long
        // run.
        while (OsInputPump(&quit)) {
        }
    }
    state.counters["draws"] = benchmark::Counter((double)state.iterations() * SQUARES, benchmark::Counter::kIsRate);
    // The model is closed before the parts it was built from, and all of them before core leaves
    // scope and takes the device with it.
    HandleClose(model);
    for (HGrGeometry g : geosets)
        HandleClose(g);
    HandleClose(material);
    HandleClose(texture);
}
// Argument: the shader detail setting.
BENCHMARK(BM_WorldMaterialDraw)->Arg(3)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Both sides are one benchmark with different arguments. The names carry the argument and the
// real_time suffix that UseRealTime adds, so a change to the registration has to be repeated here.
BENCH_PAIR("64 squares of a ps_2_0 material file beside its texture stages", "BM_WorldMaterialDraw/3/real_time",
           "BM_WorldMaterialDraw/0/real_time");
