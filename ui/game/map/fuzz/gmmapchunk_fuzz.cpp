// Any bytes as a world map chunk file: decoded, checked against what a
// texture can hold and made a model as the map view's cache does, or
// refused; never a stop.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grtransform.h"
#include "ui/game/map/gmmapchunk.h"

namespace {

void Quiet(int, const char16_t*) {}

std::string TempPath(const char* extension) {
    return "/tmp/tq-uimap-chunk-fuzz-" + std::to_string(getpid()) + extension;
}

// The program always has its archive open; the ramp looks there.
void OpenEmptyArchive() {
    const std::string path = TempPath(".dat");
    unlink(path.c_str());
    const std::u16string wide(path.begin(), path.end());
    int error = 0;
    HArchive archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        __builtin_trap();
    unlink(path.c_str());
    ArchiveAutoFlush(FileGetIoObject(archive), false);
    ArchiveSetDefault(archive);
}

CGmMapChunkCache* Cache() {
    static CGmMapChunkCache* s_cache = [] {
        OpenEmptyArchive();
        PropContext* property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(property);
        GrTransformStacksInit();
        return new CGmMapChunkCache(1, nullptr);
    }();
    return s_cache;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = LogSinkInstall(Quiet);
    (void)quiet;
    CGmMapChunkCache* cache = Cache();
    const std::string path = TempPath(".chunk");
    std::ofstream(path, std::ios::binary | std::ios::trunc).write((const char*)data, (std::streamsize)size);
    const std::u16string wide(path.begin(), path.end());
    int error = 0;
    GmMapChunk chunk;
    chunk.x = chunk.y = 0;
    chunk.file = FileOpen(wide.c_str(), FILE_OPEN_READ, &error);
    if (!chunk.file)
        return 0;
    if (cache->LoadChunk(&chunk, 1) != 1)
        __builtin_trap();
    // A chunk keeps its file only with a model.
    if (!chunk.model != !chunk.file)
        __builtin_trap();
    if (chunk.model) {
        cache->RebuildGeometry(&chunk);
        HandleClose(chunk.model);
        HandleClose(chunk.file);
    }
    return 0;
}
