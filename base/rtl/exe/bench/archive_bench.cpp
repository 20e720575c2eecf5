// Reading 1,000 files of 64 KiB from an archive in the page cache, beside
// plain pread of the same stored bytes, both sides arranged alike:
// - ours: every file is opened first (the file back end's two workers read
//   the extents and check their CRC), then locked, given back and closed in
//   order on the calling thread, which unpacks packed content on its lock;
// - the peer: two reader threads (the workers' count) pread the extents in
//   the same order into buffers of their own, and the calling thread takes
//   each file in order as its read completes, unpacking packed content with
//   the same decoder: equal work without the archive's tables, CRC checks
//   and buffer handling.
// Three kinds of content: noise stored raw, a short word list that packs to
// about a third, and slices of a large English-like text.
// Each file has a buffer of its own on both sides, kept from run to run, and
// every run starts after a warm-up, so both are measured in a steady state.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/compress/cmpapi.h"
#include "base/os/ospath.h"
#include "base/rtl/exe/exearchive.h"
#include "base/rtl/exe/exearchiveio.h"
#include "tests/bench/benchpair.h"
#include "tests/bench/benchtext.h"

namespace {

constexpr uint32_t FILES = 1000;
constexpr uint32_t FILE_BYTES = 64 * 1024;
constexpr unsigned READERS = 2;
constexpr double WARM_UP_SECONDS = 0.5;

enum Kind : int { KIND_RAW, KIND_PACKED, KIND_TEXT, KIND_COUNT };

// Text-like content that packs to about a third, or noise that stays raw.
std::vector<uint8_t> Content(uint32_t id, bool packable) {
    std::vector<uint8_t> data(FILE_BYTES);
    uint32_t x = id * 2654435761u + 1;
    static const char* words[] = {"archive ", "stream ", "content ", "block ", "table ", "file ", "id ", "save "};
    for (size_t i = 0; i < data.size();) {
        x = x * 1664525u + 1013904223u;
        if (!packable) {
            data[i++] = (uint8_t)(x >> 24);
            continue;
        }
        for (const char* w = words[x >> 29]; *w && i < data.size(); ++w)
            data[i++] = (uint8_t)*w;
    }
    return data;
}

// File `id`'s slice of one large text.
std::vector<uint8_t> TextContent(uint32_t id) {
    static const std::vector<uint8_t> text = benchtext::Make((size_t)FILES * FILE_BYTES);
    const uint8_t* from = text.data() + (size_t)(id - 1) * FILE_BYTES;
    return std::vector<uint8_t>(from, from + FILE_BYTES);
}

struct BenchArchive {
    std::string path;
    CIoObject* archive = nullptr;
    int fd = -1;
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> sizes;
};

// Built once per kind and read once, so that the file is in the page cache.
BenchArchive* Archive(Kind kind) {
    static BenchArchive archives[KIND_COUNT];
    static const char* const names[KIND_COUNT] = {"raw", "packed", "text"};
    BenchArchive* bench = &archives[kind];
    if (bench->archive)
        return bench;
    const bool packed = kind != KIND_RAW;
    bench->path = std::string("/tmp/tq_archive_bench_") + names[kind] + ".dat";
    std::remove(bench->path.c_str());
    std::u16string wide(bench->path.begin(), bench->path.end());
    char16_t full[MAX_PATH];
    PathFromString(full, wide.c_str(), MAX_PATH);
    int error;
    bench->archive = ArchiveIoOpen(full, FILE_OPEN_WRITE, &error, nullptr);
    if (!bench->archive)
        abort();
    ArchiveAutoFlush(bench->archive, false);
    for (uint32_t id = 1; id <= FILES; ++id) {
        std::vector<uint8_t> data = kind == KIND_TEXT ? TextContent(id) : Content(id, packed);
        uint32_t opened = 0;
        ArchiveFileWrite(bench->archive, id, 0, data.data(), FILE_BYTES, !packed, &opened);
        ArchiveFileClose(bench->archive, id, 0, &opened);
    }
    ArchiveAutoFlush(bench->archive, true);
    // Closed and opened again once the writes and the save are on disk, so
    // that no transfer of the build is queued before the reads.
    ArchiveIoRelease(bench->archive);
    for (;;) {
        {
            FileLayerScope lock;
            if (!IoObjectFind(full))
                break;
        }
        ExeSleep(1);
    }
    do {
        bench->archive = ArchiveIoOpen(full, FILE_OPEN_READ, &error, nullptr);
        if (!bench->archive)
            ExeSleep(1);
    } while (!bench->archive && error == FILE_ERROR_SHARING);
    if (!bench->archive)
        abort();
    TArray<ArchiveListEntry> list;
    ArchiveListFiles(bench->archive, &list);
    // By file id, the order of the opens.
    bench->offsets.resize(FILES);
    bench->sizes.resize(FILES);
    for (const ArchiveListEntry& entry : list) {
        if (entry.lowFileId < 1 || entry.lowFileId > FILES)
            abort();
        bench->offsets[entry.lowFileId - 1] = entry.offset;
        bench->sizes[entry.lowFileId - 1] = entry.bytes;
    }
    bench->fd = open(bench->path.c_str(), O_RDONLY);
    std::vector<uint8_t> buffer(FILE_BYTES);
    for (size_t i = 0; i < FILES; ++i)
        if (pread(bench->fd, buffer.data(), bench->sizes[i], (off_t)bench->offsets[i]) != (ssize_t)bench->sizes[i])
            abort();
    return bench;
}

void ArchiveRead(benchmark::State& state, Kind kind) {
    BenchArchive* bench = Archive(kind);
    std::vector<uint32_t> opened(FILES);
    for (auto _ : state) {
        for (uint32_t id = 1; id <= FILES; ++id) {
            opened[id - 1] = 0;
            ArchiveFileOpen(bench->archive, id, 0, FILE_OPEN_READ, &opened[id - 1]);
        }
        for (uint32_t id = 1; id <= FILES; ++id) {
            uint32_t bytes;
            void* data = ArchiveFileLock(bench->archive, id, 0, opened[id - 1], &bytes);
            if (bytes != FILE_BYTES)
                abort();
            benchmark::DoNotOptimize(data);
            FileBufferUnlock(data);
            ArchiveFileClose(bench->archive, id, 0, &opened[id - 1]);
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)FILES * FILE_BYTES);
}

// The peer's reader threads, started once: each run hands them the files in
// order through one counter, and each file's flag tells the calling thread
// that its bytes are in.
class Readers {
public:
    explicit Readers(const BenchArchive* bench) : m_bench(bench), m_ready(FILES) {
        for (uint32_t i = 0; i < FILES; ++i)
            m_buffers.emplace_back(bench->sizes[i]);
        for (unsigned t = 0; t < READERS; ++t)
            m_threads.emplace_back([this] { Loop(); });
    }
    ~Readers() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    void Start() {
        for (auto& ready : m_ready)
            ready.store(false, std::memory_order_relaxed);
        m_next.store(0);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_run;
        }
        m_wake.notify_all();
    }
    const uint8_t* Wait(uint32_t i) {
        m_ready[i].wait(false, std::memory_order_acquire);
        return m_buffers[i].data();
    }

private:
    void Loop() {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_run != seen; });
                if (m_stop)
                    return;
                seen = m_run;
            }
            for (uint32_t i; (i = m_next.fetch_add(1)) < FILES;) {
                const uint32_t bytes = m_bench->sizes[i];
                if (pread(m_bench->fd, m_buffers[i].data(), bytes, (off_t)m_bench->offsets[i]) != (ssize_t)bytes)
                    abort();
                m_ready[i].store(true, std::memory_order_release);
                m_ready[i].notify_one();
            }
        }
    }

    const BenchArchive* m_bench;
    std::vector<std::vector<uint8_t>> m_buffers;
    std::vector<std::atomic<bool>> m_ready;
    std::vector<std::thread> m_threads;
    std::atomic<uint32_t> m_next{FILES};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    uint64_t m_run = 0;
    bool m_stop = false;
};

void Pread(benchmark::State& state, Kind kind) {
    BenchArchive* bench = Archive(kind);
    const bool packed = kind != KIND_RAW;
    Readers readers(bench);
    std::vector<std::vector<uint8_t>> unpacked(packed ? FILES : 0, std::vector<uint8_t>(FILE_BYTES));
    for (auto _ : state) {
        readers.Start();
        for (uint32_t i = 0; i < FILES; ++i) {
            const uint8_t* data = readers.Wait(i);
            if (packed) {
                // The stored form: the packed stream, then the 8-byte trailer.
                const uint32_t stream = bench->sizes[i] - 8;
                if (!CmpDecompress(unpacked[i].data(), FILE_BYTES, data, stream, nullptr, 0))
                    abort();
                data = unpacked[i].data();
            }
            benchmark::DoNotOptimize(data);
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)FILES * FILE_BYTES);
}

// Storing a download of noise: the archive judges it before it would pack
// it, beside the plain copy it ends in (what storing raw costs anyway).
void StoreNoise(benchmark::State& state, bool storeRaw) {
    constexpr uint32_t BYTES = 100000;
    std::vector<uint8_t> noise(BYTES);
    uint32_t x = 12345;
    for (uint8_t& byte : noise) {
        x = x * 1664525u + 1013904223u;
        byte = (uint8_t)(x >> 24);
    }
    std::vector<uint8_t> out(BYTES);
    for (auto _ : state) {
        uint32_t extra = 0;
        uint32_t stored = ArchiveContentPack(noise.data(), BYTES, storeRaw, out.data(), &extra);
        if (stored != BYTES || extra)
            state.SkipWithError("noise was packed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)BYTES);
}

}  // namespace

BENCHMARK_CAPTURE(StoreNoise, judged, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StoreNoise, copied, true)->Unit(benchmark::kMicrosecond);
BENCH_PAIR("archive store, 100 KB of noise", "StoreNoise/judged", "StoreNoise/copied");

BENCHMARK_CAPTURE(ArchiveRead, raw, KIND_RAW)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WARM_UP_SECONDS);
BENCHMARK_CAPTURE(Pread, raw, KIND_RAW)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WARM_UP_SECONDS);
BENCHMARK_CAPTURE(ArchiveRead, packed, KIND_PACKED)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WARM_UP_SECONDS);
BENCHMARK_CAPTURE(Pread, packed, KIND_PACKED)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WARM_UP_SECONDS);
BENCHMARK_CAPTURE(ArchiveRead, text, KIND_TEXT)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WARM_UP_SECONDS);
BENCHMARK_CAPTURE(Pread, text, KIND_TEXT)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(WARM_UP_SECONDS);

BENCH_PAIR("archive reads, 1,000 x 64 KiB stored raw", "ArchiveRead/raw/real_time", "Pread/raw/real_time", 0.8);
BENCH_PAIR("archive reads, 1,000 x 64 KiB packed", "ArchiveRead/packed/real_time", "Pread/packed/real_time");
BENCH_PAIR("archive reads, 1,000 x 64 KiB of text", "ArchiveRead/text/real_time", "Pread/text/real_time", 0.8);
