// Picking: 10,000 rays against one geoset of 100,352 triangles (a rolling
// height field), beside Embree on the same triangles, with its hierarchy
// built once and with the build counted.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtransform.h"

namespace {

// Times single-ray intersection of one height field by the engine's geoset and by Embree, the
// latter with its scene built once or rebuilt in every iteration. One shared, seeded data set
// supplies the same triangles and rays to all three. Each benchmark reports its hit count beside
// the time, so a difference in results shows up as well as a difference in speed.
constexpr uint32_t GRID = 225;  // vertices a side: 224 x 224 x 2 triangles
constexpr uint32_t RAYS = 10000;

struct Field {
    std::vector<float> positions;  // x, y, z
    std::vector<uint32_t> indices;
    std::vector<float> rays;  // origin, direction
    Field() {
        for (uint32_t j = 0; j < GRID; ++j) {
            for (uint32_t i = 0; i < GRID; ++i) {
                // Centres the grid: x and y run from -112.5 to 111.5, and the height stays within
                // 4 of zero.
                const float x = (float)i - GRID / 2.0f, y = (float)j - GRID / 2.0f;
                positions.insert(positions.end(), {x, y, 4.0f * std::sin(x * 0.13f) * std::cos(y * 0.07f)});
            }
        }
        for (uint32_t j = 0; j + 1 < GRID; ++j) {
            for (uint32_t i = 0; i + 1 < GRID; ++i) {
                // Each cell is cut along the diagonal from a to d. The first cell has a = 0, b =
                // 1, c = 225 and d = 226, giving triangles 0, 1, 226 and 0, 226, 225.
                const uint32_t a = j * GRID + i, b = a + 1, c = a + GRID, d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
        }
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> across(-100, 100), tilt(-0.5f, 0.5f);
        for (uint32_t r = 0; r < RAYS; ++r) {
            // Rays start at height 30, above the whole field, and point downwards: z is -1 before
            // scaling to unit length. With both tilts at 0.5 the length is 1.2247 and the
            // direction about (0.41, 0.41, -0.82). Such a ray starting near 100 drifts past the
            // edge at 111.5 before it gets down to the surface, so some rays may miss.
            const float dx = tilt(rng), dy = tilt(rng), length = std::sqrt(dx * dx + dy * dy + 1);
            rays.insert(rays.end(), {across(rng), across(rng), 30.0f, dx / length, dy / length, -1 / length});
        }
    }
};

// Built once on first use and deliberately left allocated, so the reference holds until the
// program ends.
const Field& Data() {
    static const Field* s_field = new Field;
    return *s_field;
}

void BM_GrGeosetIntersect10kRays(benchmark::State& state) {
    const Field& f = Data();
    // The property context is made current before the transform stacks are initialised, and
    // detached again before it is destroyed.
    PropContext* prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(prop);
    GrTransformStacksInit();
    std::vector<float> vertices;
    for (size_t v = 0; v < f.positions.size() / 3; ++v)
        vertices.insert(vertices.end(), {f.positions[3 * v], f.positions[3 * v + 1], f.positions[3 * v + 2]});
    // The 225 x 225 vertices make 50,625, so every index fits 16 bits. A GRID above 256 would
    // overflow them here without any error.
    std::vector<uint16_t> indices(f.indices.begin(), f.indices.end());
    HGrGeoset geoset = GrGeosetCreate((uint32_t)(vertices.size() / 3), GR_FVF_POSITION, vertices.data(),
                                      (uint32_t)indices.size(), indices.data(), 0);
    uint32_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (uint32_t r = 0; r < RAYS; ++r) {
            const float* ray = &f.rays[6 * r];
            const Coord3f origin = {ray[0], ray[1], ray[2]}, direction = {ray[3], ray[4], ray[5]};
            // Set back to infinity for every ray, so one ray's distance cannot limit the next;
            // Embree's tfar starts the same way.
            float distance = std::numeric_limits<float>::infinity();
            hits += GrGeosetIntersect(geoset, &origin, &direction, 0, &distance);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations() * RAYS);
    HandleClose(geoset);
    PropContextSet(nullptr);
    PropContextDestroy(prop);
}
BENCHMARK(BM_GrGeosetIntersect10kRays)->Unit(benchmark::kMillisecond);

// Returns a scene the caller must release. Embree allocates the two buffers, which have to be
// filled before the geometry is committed. Attaching keeps its own reference, so the local one is
// dropped at once. Committing the scene builds the hierarchy, the cost that
// BM_EmbreeBuildAnd10kRays includes.
RTCScene EmbreeScene(RTCDevice device) {
    const Field& f = Data();
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vb = (float*)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                               3 * sizeof(float), f.positions.size() / 3);
    std::copy(f.positions.begin(), f.positions.end(), vb);
    auto* ib = (uint32_t*)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                  3 * sizeof(uint32_t), f.indices.size() / 3);
    std::copy(f.indices.begin(), f.indices.end(), ib);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    return scene;
}

uint32_t EmbreeRays(RTCScene scene) {
    const Field& f = Data();
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    uint32_t hits = 0;
    for (uint32_t r = 0; r < RAYS; ++r) {
        const float* ray = &f.rays[6 * r];
        // The record is made afresh for each ray because a hit overwrites tfar and geomID. A miss
        // leaves geomID at the invalid value set below, which is how hits are told apart.
        RTCRayHit rh = {};
        rh.ray.org_x = ray[0];
        rh.ray.org_y = ray[1];
        rh.ray.org_z = ray[2];
        rh.ray.dir_x = ray[3];
        rh.ray.dir_y = ray[4];
        rh.ray.dir_z = ray[5];
        rh.ray.tnear = 0;
        rh.ray.tfar = std::numeric_limits<float>::infinity();
        rh.ray.mask = 0xFFFFFFFF;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }
    return hits;
}

void BM_Embree10kRays(benchmark::State& state) {
    // One thread, to match the engine's loop, which casts its rays one after another on the
    // calling thread.
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = EmbreeScene(device);
    uint32_t hits = 0;
    for (auto _ : state) {
        hits = EmbreeRays(scene);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations() * RAYS);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}
BENCHMARK(BM_Embree10kRays)->Unit(benchmark::kMillisecond);

void BM_EmbreeBuildAnd10kRays(benchmark::State& state) {
    RTCDevice device = rtcNewDevice("threads=1");
    uint32_t hits = 0;
    for (auto _ : state) {
        // Building and releasing the scene are both inside the timed loop; only the device is
        // reused.
        RTCScene scene = EmbreeScene(device);
        hits = EmbreeRays(scene);
        benchmark::DoNotOptimize(hits);
        rtcReleaseScene(scene);
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations() * RAYS);
    rtcReleaseDevice(device);
}
BENCHMARK(BM_EmbreeBuildAnd10kRays)->Unit(benchmark::kMillisecond);

}  // namespace
