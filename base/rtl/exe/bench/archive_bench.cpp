// Reading 1,000 files of 64 KiB from an archive in the page cache, against
// reading the same extents with plain pread. The archive read is the whole
// road short of the worker threads: directory lookup, the extent read, the
// CRC check and, for compressed content, unpacking the stored form.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/compress/cmpapi.h"
#include "base/rtl/crc.h"
#include "base/rtl/exe/exearchive.h"

namespace {

constexpr uint32_t FILES = 1000;
constexpr uint32_t FILE_BYTES = 64 * 1024;

struct BenchArchive {
    int fd = -1;
    ArchiveMgr* mgr = nullptr;
};

ArchiveMgrCallbacks Callbacks(BenchArchive* archive) {
    ArchiveMgrCallbacks io = {};
    io.context = archive;
    auto read = [](void* self, uint64_t offset, void* buffer, uint32_t bytes) {
        return pread(static_cast<BenchArchive*>(self)->fd, buffer, bytes, (off_t)offset) == (ssize_t)bytes;
    };
    io.readRaw = read;
    io.readActive = [](void* self, uint64_t offset, void* buffer, uint32_t bytes) {
        if (pread(static_cast<BenchArchive*>(self)->fd, buffer, bytes, (off_t)offset) != (ssize_t)bytes)
            abort();
    };
    io.writeRaw = [](void* self, uint64_t offset, const void* data, uint32_t bytes) {
        return pwrite(static_cast<BenchArchive*>(self)->fd, data, bytes, (off_t)offset) == (ssize_t)bytes;
    };
    // Writes are carried out at once: the bench only builds the file.
    io.write = [](void* self, uint64_t offset, const void* data, uint32_t bytes) {
        if (pwrite(static_cast<BenchArchive*>(self)->fd, data, bytes, (off_t)offset) != (ssize_t)bytes)
            abort();
    };
    io.flush = [](void*) {};
    io.barrier = [](void*) {};
    return io;
}

// Text-like content that the compressor halves or better.
std::vector<uint8_t> Content(uint32_t id, bool compressible) {
    std::vector<uint8_t> data(FILE_BYTES);
    uint32_t x = id * 2654435761u + 1;
    static const char* words[] = {"archive ", "stream ", "content ", "block ", "table ", "file ", "id ", "save "};
    for (size_t i = 0; i < data.size();) {
        x = x * 1664525u + 1013904223u;
        if (!compressible) {
            data[i++] = (uint8_t)(x >> 24);
            continue;
        }
        for (const char* w = words[x >> 29]; *w && i < data.size(); ++w)
            data[i++] = (uint8_t)*w;
    }
    return data;
}

// Builds the archive once per kind; the second read warms the page cache.
BenchArchive* Archive(bool compressed) {
    static BenchArchive archives[2];
    BenchArchive* archive = &archives[compressed];
    if (archive->mgr)
        return archive;
    std::string path = std::string("/tmp/tq_archive_bench_") + (compressed ? "packed" : "raw") + ".dat";
    std::remove(path.c_str());
    archive->fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (archive->fd < 0)
        abort();
    archive->mgr = ArchiveMgrCreate(0, true, nullptr, Callbacks(archive));
    ArchiveMgrOnIoComplete(archive->mgr, ARCHIVE_NOTIFY_FLUSH);
    ArchiveMgrOnIoComplete(archive->mgr, ARCHIVE_NOTIFY_BARRIER);
    ArchiveMgrSetAutoFlush(archive->mgr, false);
    std::vector<uint8_t> packed(FILE_BYTES);
    for (uint32_t id = 1; id <= FILES; ++id) {
        std::vector<uint8_t> data = Content(id, compressed);
        uint32_t extra, unique;
        uint32_t stored = ArchiveContentPack(data.data(), FILE_BYTES, !compressed, packed.data(), &extra);
        ArchiveMgrWriteStream(archive->mgr, id, 0, &unique, packed.data(), stored, extra);
    }
    std::remove(path.c_str());  // the open descriptor keeps it
    return archive;
}

void ArchiveRead(benchmark::State& state, bool compressed) {
    BenchArchive* archive = Archive(compressed);
    std::vector<uint8_t> stored(FILE_BYTES), content(FILE_BYTES);
    for (auto _ : state) {
        for (uint32_t id = 1; id <= FILES; ++id) {
            uint32_t unique, bytes, extra, crc;
            if (!ArchiveMgrGetStream(archive->mgr, id, 0, &unique, &bytes, &extra))
                abort();
            ArchiveMgrReadStream(archive->mgr, unique, stored.data(), &crc);
            if (Crc32(0, stored.data(), bytes) != crc)
                abort();
            uint32_t unpacked;
            if (!ArchiveTrailerParse(stored.data(), bytes, extra, &unpacked))
                abort();
            if (unpacked && !CmpDecompress(content.data(), unpacked, stored.data(), bytes - extra, nullptr, 0))
                abort();
            benchmark::DoNotOptimize(unpacked ? content.data() : stored.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)FILES * FILE_BYTES);
}

// The same bytes with nothing but pread.
void Pread(benchmark::State& state, bool compressed) {
    BenchArchive* archive = Archive(compressed);
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> sizes;
    for (uint32_t id = 1; id <= FILES; ++id) {
        uint32_t unique;
        ArchiveMgrFindStream(archive->mgr, id, 0, &unique);
        offsets.push_back(archive->mgr->m_entryArray[unique].offset);
        sizes.push_back(archive->mgr->m_entryArray[unique].size);
    }
    std::vector<uint8_t> buffer(FILE_BYTES);
    for (auto _ : state) {
        for (uint32_t i = 0; i < FILES; ++i) {
            if (pread(archive->fd, buffer.data(), sizes[i], (off_t)offsets[i]) != (ssize_t)sizes[i])
                abort();
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)FILES * FILE_BYTES);
}

}  // namespace

BENCHMARK_CAPTURE(ArchiveRead, raw, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pread, raw, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ArchiveRead, compressed, true)->Unit(benchmark::kMillisecond);
