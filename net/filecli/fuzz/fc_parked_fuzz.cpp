// FcArchiveStep on a parked download: the input is stream 255 of a file in
// an archive file of its own, and the record is stepped until it is stored
// or refused. Whatever the bytes, the step never reads outside them, and a
// file it stores reads back as the check it carried says.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "base/rtl/byteio.h"
#include "base/rtl/crc.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "net/filecli/fcarchiveint.h"

namespace {

constexpr uint32_t FILE_ID = 20001;
constexpr uint32_t BASE_ID = 10001;

CIoObject* Archive() {
    static CIoObject* s_archive = [] {
        std::string path = "/tmp/fc_parked_fuzz_" + std::to_string(getpid()) + ".dat";
        unlink(path.c_str());
        std::u16string wide(path.begin(), path.end());
        int error = 0;
        HArchive archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (!archive)
            __builtin_trap();
        // Open, the archive needs no name: nothing is left behind.
        unlink(path.c_str());
        CIoObject* io = FileGetIoObject(archive);
        // Nothing here needs the tables on the disk: no save after each change.
        ArchiveAutoFlush(io, false);
        FcArchiveStart(io);
        // The background never steps a record: the fuzzer does.
        FcArchiveSetThreshold(3, false);
        return io;
    }();
    return s_archive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Outputs of many megabytes only make each run slow; the limits of the
    // sizes are the unit tests' cases.
    if (size >= 12 && ByteLoadU32(data + size - 8) > (1u << 20))
        return 0;
    CIoObject* archive = Archive();
    uint32_t opened = 0;
    ArchiveFileWrite(archive, FILE_ID, FC_STREAM_PARKED, data, (uint32_t)size, true, &opened);
    ArchiveFileClose(archive, FILE_ID, FC_STREAM_PARKED, &opened);
    FcArchiveRec* rec = FcArchiveAddRecord(1, FILE_ID, BASE_ID, 0);
    rec->savedDataOnDisk = true;
    uint32_t step = FC_STEP_BUSY;
    for (int i = 0; i < 8 && step == FC_STEP_BUSY; ++i)
        step = FcArchiveStep(rec, false, false);
    if (step == FC_STEP_DONE && size >= 12) {
        // Stored: it is what the trailer's check names.
        uint32_t crc = ByteLoadU32(data + size - 12);
        uint32_t outputBytes = ByteLoadU32(data + size - 8);
        opened = 0;
        if (!ArchiveFileOpen(archive, BASE_ID, 0, FILE_OPEN_READ, &opened) || !opened)
            __builtin_trap();
        uint32_t bytes = 0;
        const void* content = ArchiveFileLock(archive, BASE_ID, 0, opened, &bytes);
        uint8_t id[4];
        ByteStoreU32(id, FILE_ID);
        // Whether it was parked compressed or not; a conversion may have
        // made it longer.
        if (bytes == outputBytes && Crc32(Crc32(0, content, bytes), id, 4) != crc)
            __builtin_trap();
        FileBufferUnlock(content);
        ArchiveFileClose(archive, BASE_ID, 0, &opened);
    }
    FcArchiveDestroyRecord(rec);
    ArchiveFileDelete(archive, FILE_ID);
    ArchiveFileDelete(archive, BASE_ID);
    return 0;
}
