// Reading 1,000 files of 64 KiB from an archive in the page cache through the
// archive I/O (open queues the reads on the workers, each lock waits for its
// read, checks the CRC and, for packed content, unpacks it) beside reading
// the same extents with plain pread.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/os/ospath.h"
#include "base/rtl/exe/exearchiveio.h"

namespace {

constexpr uint32_t FILES = 1000;
constexpr uint32_t FILE_BYTES = 64 * 1024;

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

struct BenchArchive {
    std::string path;
    CIoObject* archive = nullptr;
    int fd = -1;
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> sizes;
};

// Built once per kind and read once, so that the file is in the page cache.
BenchArchive* Archive(bool packed) {
    static BenchArchive archives[2];
    BenchArchive* bench = &archives[packed];
    if (bench->archive)
        return bench;
    bench->path = std::string("/tmp/tq_archive_bench_") + (packed ? "packed" : "raw") + ".dat";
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
        std::vector<uint8_t> data = Content(id, packed);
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
    for (const ArchiveListEntry& entry : list) {
        bench->offsets.push_back(entry.offset);
        bench->sizes.push_back(entry.bytes);
    }
    bench->fd = open(bench->path.c_str(), O_RDONLY);
    std::vector<uint8_t> buffer(FILE_BYTES);
    for (size_t i = 0; i < bench->offsets.size(); ++i)
        if (pread(bench->fd, buffer.data(), bench->sizes[i], (off_t)bench->offsets[i]) != (ssize_t)bench->sizes[i])
            abort();
    return bench;
}

void ArchiveRead(benchmark::State& state, bool packed) {
    BenchArchive* bench = Archive(packed);
    std::vector<uint32_t> opened(FILES);
    for (auto _ : state) {
        for (uint32_t id = 1; id <= FILES; ++id) {
            opened[id - 1] = 0;
            ArchiveFileOpen(bench->archive, id, 0, FILE_OPEN_READ, &opened[id - 1]);
        }
        for (uint32_t id = 1; id <= FILES; ++id) {
            uint32_t bytes;
            void* data = ArchiveFileLock(bench->archive, id, 0, &bytes);
            if (bytes != FILE_BYTES)
                abort();
            benchmark::DoNotOptimize(data);
            FileBufferUnlock(data);
            ArchiveFileClose(bench->archive, id, 0, &opened[id - 1]);
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)FILES * FILE_BYTES);
}

// The same stored bytes with nothing but pread, one file after the other.
void Pread(benchmark::State& state, bool packed) {
    BenchArchive* bench = Archive(packed);
    std::vector<uint8_t> buffer(FILE_BYTES);
    int64_t stored = 0;
    for (uint32_t size : bench->sizes)
        stored += size;
    for (auto _ : state) {
        for (size_t i = 0; i < bench->offsets.size(); ++i) {
            if (pread(bench->fd, buffer.data(), bench->sizes[i], (off_t)bench->offsets[i]) != (ssize_t)bench->sizes[i])
                abort();
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * stored);
}

}  // namespace

BENCHMARK_CAPTURE(ArchiveRead, raw, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Pread, raw, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ArchiveRead, packed, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Pread, packed_stored_bytes, true)->Unit(benchmark::kMillisecond)->UseRealTime();
