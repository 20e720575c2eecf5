// A 4,096 x 4,096 explored map: its stream through messages 138 and 137 (in
// pieces of 64 words, as the server sends it) into the character client,
// beside a plain run-length loop setting the same bits one by one, in the
// same run.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/rtl/prop.h"
#include "char/charcontext.h"
#include "char/charmap.h"
#include "engine/frame/frapi.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr uint32_t SIDE = 4096;
constexpr uint32_t PIECE = 64;

bool Explored(uint32_t x, uint32_t y) {
    // Blocks of 37 by 23 cells give long runs, and the second term scatters short ones between
    // them.
    return (x / 37 + y / 23) % 3 == 0 || (x * 7 + y * 3) % 101 < 9;
}

void PutRun(std::vector<uint8_t>* out, uint32_t length) {
    // A byte of 255 means that the run goes on, so a run always ends with a smaller byte: 600
    // becomes 255, 255, 90, and exactly 255 becomes 255, 0.
    for (; length >= 255; length -= 255)
        out->push_back(255);
    out->push_back((uint8_t)length);
}

struct Map {
    std::vector<uint8_t> stream;
    std::vector<uint32_t> words;  // the stream packed as the messages carry it
    // Every run, band by band: explored or not, and its cells.
    std::vector<std::pair<bool, uint32_t>> runs;
};

const Map& TheMap() {
    static const Map s_map = [] {
        Map map;
        for (uint32_t band = 0; band < SIDE / 16; ++band) {
            std::vector<uint8_t> bytes;
            // Each band of 16 rows is encoded on its own and starts with an unexplored run, so the
            // values need not be stored, only the lengths.
            bool value = false, first = true;
            uint32_t run = 0;
            auto flush = [&] {
                // The first run may be empty, as in band 0 where cell (0, 0) is explored, and is
                // stored as it is. Later runs have at least one cell and are stored one less.
                PutRun(&bytes, first ? run : run - 1);
                map.runs.push_back({value, run});
                first = false;
            };
            // Runs continue over the end of a row within a band; only a change of value or the
            // band's end closes one.
            for (uint32_t y = band * 16; y < band * 16 + 16; ++y) {
                for (uint32_t x = 0; x < SIDE; ++x) {
                    if (Explored(x, y) == value) {
                        ++run;
                        continue;
                    }
                    flush();
                    value = !value;
                    run = 1;
                }
            }
            // The last run is still open when the cells end.
            flush();
            // The band's byte count goes in front, low byte first in two bytes, so it has to stay
            // below 65,536.
            map.stream.push_back((uint8_t)bytes.size());
            map.stream.push_back((uint8_t)(bytes.size() >> 8));
            map.stream.insert(map.stream.end(), bytes.begin(), bytes.end());
        }
        // Rounded up to whole words, with zeros filling the last: 5 bytes take 2 words.
        map.words.assign((map.stream.size() + 3) / 4, 0);
        // Byte 5 lands in word 1, bits 8 to 15.
        for (size_t i = 0; i < map.stream.size(); ++i)
            map.words[i / 4] |= (uint32_t)map.stream[i] << (8 * (i % 4));
        return map;
    }();
    return s_map;
}

void BM_ExploredMapThroughTheMessages(benchmark::State& state) {
    static const bool s_ready = [] {
        FrameCreateRoot();
        CharContextRegister();
        return true;
    }();
    (void)s_ready;
    const Map& map = TheMap();
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    for (auto _ : state) {
        // The size is announced in bytes, without the padding, while the pieces below are counted
        // in words.
        CharCliMapInitBegin(SIDE, SIDE, (uint32_t)map.stream.size());
        for (size_t at = 0; at < map.words.size(); at += PIECE)
            CharCliMapInitData((uint32_t)std::min<size_t>(PIECE, map.words.size() - at), map.words.data() + at);
        benchmark::DoNotOptimize(CharCliGetMapBitArray()->Ptr());
    }
    // Checks the result of the last iteration: 524,288 words, an explored cell at (0, 0) and an
    // unexplored one at (37, 0), just past the first block.
    if (CharCliGetMapBitArray()->Count() != SIDE * SIDE / 32 || !CharCliMapIsExplored(0, 0) ||
        CharCliMapIsExplored(37, 0) != Explored(37, 0))
        state.SkipWithError("the map does not hold its cells");
    // Deselected before it is destroyed, so the current context does not point at freed memory.
    PropContextSet(nullptr);
    PropContextDestroy(context);
}
BENCHMARK(BM_ExploredMapThroughTheMessages)->Unit(benchmark::kMillisecond);

void BM_PlainRunLengthLoop(benchmark::State& state) {
    const Map& map = TheMap();
    std::vector<uint32_t> bits(SIDE * SIDE / 32);
    for (auto _ : state) {
        // The loop below only sets bits, so those of the last iteration must be cleared.
        std::fill(bits.begin(), bits.end(), 0);
        // The runs cover every cell in row order, so one counter is enough: cell is y * 4096 + x.
        // It also advances over unexplored runs.
        uint64_t cell = 0;
        for (const auto& [value, run] : map.runs) {
            for (uint32_t i = 0; i < run; ++i, ++cell) {
                if (value)
                    bits[cell / 32] |= 1u << (cell % 32);
            }
        }
        benchmark::DoNotOptimize(bits.data());
    }
}
BENCHMARK(BM_PlainRunLengthLoop)->Unit(benchmark::kMillisecond);

BENCH_PAIR("Explored map 4,096 x 4,096", "BM_ExploredMapThroughTheMessages", "BM_PlainRunLengthLoop");

}  // namespace
