// Combining the world's five-part character (tools/worldlib's composed
// character: body, head, blade, boots, cape) beside reading the five part
// files' geometry, which any composition must do first.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/model/mdlcombine.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlfile.h"
#include "tests/bench/benchpair.h"

namespace {

// The order here is the order of Character::parts and so of the parts handed to the combination.
// The benchmarks expect exactly five.
const char* const PARTS[] = {"char-body.mdl", "char-head.mdl", "char-blade.mdl", "char-boots.mdl", "char-cape.mdl"};

struct Chunks {
    std::vector<uint8_t> geometry;
    std::vector<std::u16string> textures;
};

// Fewer than five parts marks a failed load; both benchmarks check for that before they start
// timing.
struct Character {
    std::vector<uint8_t> skeleton;
    std::vector<Chunks> parts;
};

// A null output skips its chunk. The result is false only when the container does not open: a
// chunk that is absent leaves its output as it was and still gives true.
bool ReadChunks(const std::string& path, std::vector<uint8_t>* geometry, std::vector<uint8_t>* skeleton,
                std::vector<std::u16string>* textures) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HRiff riff = MdlOpenContainer(bytes.data(), (uint32_t)bytes.size());
    if (!riff)
        return false;
    for (auto [id, out] : {std::pair{MODEL_CHUNK_GEOMETRY, geometry}, {MODEL_CHUNK_SKELETON, skeleton}}) {
        uint32_t size = 0;
        const void* data = out ? RiffChunkLock(riff, id, &size) : nullptr;
        if (data) {
            // Copied while the chunk is locked, because the caller uses the bytes after the
            // container is closed.
            out->assign((const uint8_t*)data, (const uint8_t*)data + size);
            RiffChunkUnlock(riff, id);
        }
    }
    uint32_t size = 0;
    if (const void* names = textures ? RiffChunkLock(riff, MODEL_CHUNK_TEXTURE_NAMES, &size) : nullptr) {
        ModelReadNameList(names, size, textures);
        RiffChunkUnlock(riff, MODEL_CHUNK_TEXTURE_NAMES);
    }
    HandleClose(riff);
    return true;
}

const Character& TheCharacter() {
    // Runs once, at the first call, so the script and the disk reads stay out of both timed loops.
    static Character c = [] {
        Character out;
        std::string folder = std::string(TQ_BENCH_TMP) + "/model_bench_character";
        std::string command = "python3 '" + std::string(TQ_SOURCE_DIR) + "/engine/model/tests/mdlcompositefiles.py' '" +
                              TQ_SOURCE_DIR + "' '" + folder + "'";
        // A non-zero exit status leaves the character without parts, which the benchmarks report
        // as an error.
        if (std::system(command.c_str()))
            return out;
        // The composed file supplies only the skeleton; geometry and texture names come from the
        // part files.
        if (!ReadChunks(folder + "/char.mdl", nullptr, &out.skeleton, nullptr))
            return out;
        for (const char* name : PARTS) {
            Chunks p;
            // One unreadable part discards those already read, so a partial character never gets
            // out.
            if (!ReadChunks(folder + "/" + name, &p.geometry, nullptr, &p.textures))
                return Character{};
            out.parts.push_back(std::move(p));
        }
        return out;
    }();
    return c;
}

// Starts from fresh geometries on each call, so nothing carries over from an earlier one. A
// non-zero result of ModelGeomRead counts as failure and leaves the remaining entries empty.
bool ReadParts(const Character& c, std::vector<ModelGeom>* geoms) {
    geoms->assign(c.parts.size(), ModelGeom{});
    for (size_t i = 0; i < c.parts.size(); ++i) {
        (*geoms)[i].textureNames = c.parts[i].textures;
        if (ModelGeomRead(&(*geoms)[i], c.parts[i].geometry.data(), c.parts[i].geometry.size()))
            return false;
    }
    return true;
}

void BM_CharacterReadParts(benchmark::State& state) {
    const Character& c = TheCharacter();
    if (c.parts.size() != 5) {
        state.SkipWithError("the character's files were not written");
        return;
    }
    for (auto _ : state) {
        // Declared inside the loop, so allocating and freeing the geometries is part of the
        // measured time.
        std::vector<ModelGeom> geoms;
        if (!ReadParts(c, &geoms)) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("a part does not read");
            break;
        }
        benchmark::DoNotOptimize(geoms.data());
    }
}
BENCHMARK(BM_CharacterReadParts)->Unit(benchmark::kMicrosecond);

void BM_CharacterCombine(benchmark::State& state) {
    const Character& c = TheCharacter();
    std::vector<ModelGeom> geoms;
    ModelSkel skel;
    // The order matters: the count is checked first, then the geometries and the skeleton are
    // filled for use below.
    if (c.parts.size() != 5 || !ReadParts(c, &geoms) || ModelSkelRead(&skel, c.skeleton.data(), c.skeleton.size())) {
        state.SkipWithError("the character does not read");
        return;
    }
    std::vector<ModelCombinePart> parts;
    // Each part points into geoms, which must not be resized from here on.
    for (size_t i = 0; i < geoms.size(); ++i)
        parts.push_back({&geoms[i], u"/bench/part.mdl"});
    for (auto _ : state) {
        // The combination cuts its skeleton down: each round on a fresh copy.
        ModelSkel s = skel;
        ModelGeom dest{};
        uint32_t out[5];
        MdlCombineGeometry(&dest, 5, parts.data(), &s, nullptr, 0, u"/bench/char.mdl", nullptr, out);
        // Five parts must end up as three meshes; any other count stops the run, so a combination
        // that failed is not timed as a fast one.
        if (dest.meshes.size() != 3) {
            state.SkipWithError("the character does not combine into three submodels");
            break;
        }
        benchmark::DoNotOptimize(dest.meshes.data());
    }
}
BENCHMARK(BM_CharacterCombine)->Unit(benchmark::kMicrosecond);

// The combining loop works on geometry parsed before timing, so its figure does not include the
// reading it is set beside.
BENCH_PAIR("Five-part character: combining beside reading its parts", "BM_CharacterCombine",
           "BM_CharacterReadParts");

}  // namespace
