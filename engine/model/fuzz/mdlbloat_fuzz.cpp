// A packed model file as a download or the archive hands it over, expanded
// into its archive streams: in one call, in the download's two steps, or
// only its user-interface images from stream 0. The first byte picks the
// form; with its bit 2 the same bytes also stand as the full form of a
// second file, which the model's animation list may name, so that the
// combination reads them. Whatever the bytes, nothing is read outside them,
// a state is never left open, and a full form that the expansion stored
// opens as a container that the readers take or refuse.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlcollision.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlfile.h"
#include "engine/model/model.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

constexpr uint32_t FILE_ID = 0x10203;
// An animation file the model may name (its full form only).
constexpr uint32_t ANIM_ID = FILE_ID + 1;

void Quiet(int, const char16_t*) {}

HArchive Archive() {
    static HArchive s_archive = [] {
        std::string path = "/tmp/model_bloat_fuzz_" + std::to_string(getpid()) + ".dat";
        unlink(path.c_str());
        std::u16string wide(path.begin(), path.end());
        int error = 0;
        HArchive archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (!archive)
            __builtin_trap();
        // Open, the archive needs no name: nothing is left behind.
        unlink(path.c_str());
        ArchiveAutoFlush(FileGetIoObject(archive), false);
        ArchiveSetDefault(archive);
        return archive;
    }();
    return s_archive;
}

bool Read(uint8_t stream, std::vector<uint8_t>* bytes) {
    int error = 0;
    HFile file = FileOpenArchive(Archive(), FILE_ID, stream, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    uint32_t size = 0;
    const void* data = FileLock(file, &size);
    if (data) {
        bytes->assign((const uint8_t*)data, (const uint8_t*)data + size);
        FileUnlock(file, data);
    }
    HandleClose(file);
    return data != nullptr;
}

// The stored full form reads back as a container; its geometry may still be
// refused (the expansion copies the materials as they came).
void ReadFullForm() {
    std::vector<uint8_t> bytes;
    if (!Read(2, &bytes))
        return;
    HRiff riff = MdlOpenContainer(bytes.data(), (uint32_t)bytes.size());
    CHECK(riff);
    uint32_t size = 0;
    ModelGeom geom;
    const void* names = RiffChunkLock(riff, MODEL_CHUNK_TEXTURE_NAMES, &size);
    ModelReadNameList(names, size, &geom.textureNames);
    if (names)
        RiffChunkUnlock(riff, MODEL_CHUNK_TEXTURE_NAMES);
    names = RiffChunkLock(riff, MODEL_CHUNK_BINARY_NAMES, &size);
    ModelReadNameList(names, size, &geom.binaryNames);
    if (names)
        RiffChunkUnlock(riff, MODEL_CHUNK_BINARY_NAMES);
    const void* g = RiffChunkLock(riff, MODEL_CHUNK_GEOMETRY, &size);
    if (g) {
        ModelGeomRead(&geom, g, size);
        RiffChunkUnlock(riff, MODEL_CHUNK_GEOMETRY);
    }
    HandleClose(riff);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = LogSinkInstall(Quiet);
    (void)quiet;
    if (!size || size > (1 << 20))
        return 0;
    const uint8_t* packed = data + 1;
    uint32_t bytes = (uint32_t)(size - 1);
    // Animation files named by an archive model are looked for in the
    // archive only (a disk name is refused beside an archive path): here the
    // fuzzer's own.
    HArchive archive = Archive();
    if (data[0] & 4) {
        uint32_t opened = 0;
        CIoObject* io = FileGetIoObject(archive);
        ArchiveFileWrite(io, ANIM_ID, 2, packed, bytes, true, &opened);
        ArchiveFileClose(io, ANIM_ID, 2, &opened);
    }
    switch (data[0] & 3) {
    case 0:
        MdlBloat(FILE_ID, packed, bytes, nullptr);
        break;
    case 1: {
        MdlBloatState* state = nullptr;
        MdlBloat(FILE_ID, packed, bytes, &state);
        if (state)
            MdlBloat(FILE_ID, packed, bytes, &state);
        CHECK(!state);
        break;
    }
    case 2: {
        uint32_t cell = 0;
        MdlDecompressFile(FILE_ID, bytes, packed, &cell);
        if (cell)
            MdlDecompressFile(FILE_ID, bytes, packed, &cell);
        CHECK(!cell);
        break;
    }
    default: {
        uint32_t opened = 0;
        CIoObject* io = FileGetIoObject(archive);
        ArchiveFileWrite(io, FILE_ID, 0, packed, bytes, true, &opened);
        ArchiveFileClose(io, FILE_ID, 0, &opened);
        IMdlDecompUnpackUiImpostor(FILE_ID);
        break;
    }
    }
    ReadFullForm();
    ArchiveFileDelete(FileGetIoObject(archive), FILE_ID);
    ArchiveFileDelete(FileGetIoObject(archive), ANIM_ID);
    return 0;
}
