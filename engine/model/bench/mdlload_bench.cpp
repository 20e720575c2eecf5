// Reading a model's full form (geometry and skeleton chunks, a mesh of
// 8,192 triangles and a skeleton of 40 animated bones) beside copying its
// bytes, the least any load must do; and the same for the world's prop
// (tools/worldlib), expanded from its packed file, its name lists read from
// their chunks as a load reads them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdldecompint.h"

#include "engine/model/mdldecompgeom.h"
#include "engine/model/mdldecompskel.h"
#include "engine/model/mdlfile.h"
#include "engine/model/tests/mdltestpacked.h"
#include "tests/bench/benchpair.h"

namespace {

// Holds a model in its expanded form as separate chunks, so that the read and copy benchmarks work
// on the same bytes.
struct FullModel {
    std::vector<uint8_t> geometry, skeleton;
    // The name chunks the geometry and skeleton index into (the world's prop).
    std::vector<uint8_t> textures, binaries, sounds, lineage, spawns;

    // Total over all seven chunks, used as the byte count for both prop benchmarks so that their
    // rates can be compared.
    size_t Bytes() const {
        return geometry.size() + skeleton.size() + textures.size() + binaries.size() + sounds.size() +
               lineage.size() + spawns.size();
    }
};

// Built once, on first use, by packing a made-up model and running the real expansion on it; the
// benchmarks that call it share the result.
const FullModel& TheModel() {
    static FullModel m = [] {
        FullModel out;
        PackedGeom g;
        // 65 points a side make 64 by 64 cells of two triangles, which is the 8,192.
        g.meshes.push_back(GridMesh(65));
        std::vector<uint8_t> packed = g.Build();
        uint32_t flags = 0;
        MdlDecompGeometry(packed.data(), packed.size(), &out.geometry, &flags);
        PackedSkel s;
        s.tracks = 40;
        // Sixty keys: the times run from 300 to 6200 in steps of 100, and the largest rotation
        // value is 59 * 900 = 53100, which still fits 16 bits.
        for (uint32_t i = 0; i < 60; ++i) {
            s.translationTimes.push_back(300 + i * 100);
            s.rotations.push_back({{(uint16_t)(i * 500), (uint16_t)(30000 + i * 20), (uint16_t)(i * 900)}});
        }
        // The buffer is reused here, which is fine as the geometry has already been expanded into
        // its own vector.
        packed = s.Build();
        MdlSkelResult r;
        MdlDecompSkeleton(packed.data(), packed.size(), u"model", nullptr, &out.skeleton, &r);
        return out;
    }();
    return m;
}

// The objects are new in each round, so allocating and freeing what the readers fill is part of
// the time.
void BM_ModelRead(benchmark::State& state) {
    const FullModel& m = TheModel();
    for (auto _ : state) {
        ModelGeom g;
        // This model has no name chunks, so the one texture name is supplied by hand before the
        // geometry is read.
        g.textureNames = {u"a.dds"};
        ModelSkel s;
        uint32_t a = ModelGeomRead(&g, m.geometry.data(), m.geometry.size());
        uint32_t b = ModelSkelRead(&s, m.skeleton.data(), m.skeleton.size());
        if (a || b)
            state.SkipWithError("model does not read");
        benchmark::DoNotOptimize(g.meshes.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)(m.geometry.size() + m.skeleton.size()));
}
BENCHMARK(BM_ModelRead)->Unit(benchmark::kMicrosecond);

// Allocates and copies both chunks in each round and reports the same byte count as BM_ModelRead.
void BM_ModelCopyBytes(benchmark::State& state) {
    const FullModel& m = TheModel();
    for (auto _ : state) {
        std::vector<uint8_t> g(m.geometry.size()), s(m.skeleton.size());
        memcpy(g.data(), m.geometry.data(), g.size());
        memcpy(s.data(), m.skeleton.data(), s.size());
        benchmark::DoNotOptimize(g.data());
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)(m.geometry.size() + m.skeleton.size()));
}
BENCHMARK(BM_ModelCopyBytes)->Unit(benchmark::kMicrosecond);

// The world's prop: its packed file as the world's writer makes it, its
// geometry and skeleton chunks after the expansion.
const FullModel& TheProp() {
    // Each early return hands back an empty model, and as the static is set only once, a failure
    // stays for the rest of the run.
    static FullModel m = [] {
        FullModel out;
        std::string folder = std::string(TQ_BENCH_TMP) + "/model_bench_world";
        std::string command = "python3 '" + std::string(TQ_SOURCE_DIR) + "/tools/mkmodelfixtures.py' '" + folder + "'";
        if (std::system(command.c_str()))
            return out;
        std::ifstream in(folder + "/prop.bin", std::ios::binary);
        std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        HRiff riff = MdlOpenContainer(packed.data(), (uint32_t)packed.size());
        if (!riff)
            return out;
        // An empty archive of its own: the animation file the prop names is
        // not there, and its own sequences stay.
        std::string path = folder + "/bench.dat";
        // Removes an archive left by an earlier run, so that the open below starts without old
        // contents.
        std::remove(path.c_str());
        std::u16string wide(path.begin(), path.end());
        int error = 0;
        HArchive archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (!archive)
            return out;
        // Made the default before the expansion, so that files looked up during it are sought in
        // this archive.
        ArchiveSetDefault(archive);
        HRiff full = RiffCreate(2), collision = RiffCreate(2);
        // Writes the expanded chunks to full; the collision container is needed for the call but
        // its contents are not kept.
        IMdlDecompFile(u"prop", riff, full, collision);
        // Each chunk is copied out while locked, because the containers are closed before the
        // model is returned. A chunk that is absent leaves its vector empty.
        for (auto [id, bytes] : {std::pair{MODEL_CHUNK_GEOMETRY, &out.geometry},
                                 {MODEL_CHUNK_SKELETON, &out.skeleton},
                                 {MODEL_CHUNK_TEXTURE_NAMES, &out.textures},
                                 {MODEL_CHUNK_BINARY_NAMES, &out.binaries},
                                 {MODEL_CHUNK_SOUND_NAMES, &out.sounds},
                                 {MODEL_CHUNK_LINEAGE, &out.lineage},
                                 {MODEL_CHUNK_SPAWN_NAMES, &out.spawns}}) {
            uint32_t size = 0;
            const void* data = RiffChunkLock(full, id, &size);
            if (data) {
                bytes->assign((const uint8_t*)data, (const uint8_t*)data + size);
                RiffChunkUnlock(full, id);
            }
        }
        HandleClose(full);
        HandleClose(collision);
        HandleClose(riff);
        HandleClose(archive);
        return out;
    }();
    return m;
}

// Follows the order of a load: name lists first, then the geometry and skeleton that index into
// them.
void BM_WorldPropRead(benchmark::State& state) {
    const FullModel& m = TheProp();
    for (auto _ : state) {
        ModelGeom g;
        ModelReadNameList(m.textures.data(), m.textures.size(), &g.textureNames);
        ModelReadNameList(m.binaries.data(), m.binaries.size(), &g.binaryNames);
        ModelSkel s;
        // Must come before the name lists are read, as clearing afterwards would throw them away.
        ModelSkelClear(&s);
        ModelReadNameList(m.sounds.data(), m.sounds.size(), &s.soundNames);
        ModelReadNameList(m.lineage.data(), m.lineage.size(), &s.lineageNames);
        ModelReadNameList(m.spawns.data(), m.spawns.size(), &s.spawnNames);
        uint32_t a = ModelGeomRead(&g, m.geometry.data(), m.geometry.size());
        uint32_t b = ModelSkelRead(&s, m.skeleton.data(), m.skeleton.size());
        if (a || b) {
            state.SkipWithError("the world's prop does not read");
            // SkipWithError does not leave the loop by itself, so the break is needed.
            break;
        }
        benchmark::DoNotOptimize(g.meshes.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)m.Bytes());
}
BENCHMARK(BM_WorldPropRead)->Unit(benchmark::kMicrosecond);

// Copies all seven chunks, name lists included, to match what BM_WorldPropRead goes through.
void BM_WorldPropCopyBytes(benchmark::State& state) {
    const FullModel& m = TheProp();
    for (auto _ : state) {
        for (const std::vector<uint8_t>* chunk : {&m.geometry, &m.skeleton, &m.textures, &m.binaries, &m.sounds,
                                                  &m.lineage, &m.spawns}) {
            std::vector<uint8_t> copy(chunk->begin(), chunk->end());
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)m.Bytes());
}
BENCHMARK(BM_WorldPropCopyBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

// Each pair sets a read beside a copy of the same bytes, so the ratio shows the cost of parsing
// over moving memory.
BENCH_PAIR("read a model's full form", "BM_ModelRead", "BM_ModelCopyBytes");
BENCH_PAIR("read the world's prop", "BM_WorldPropRead", "BM_WorldPropCopyBytes");
