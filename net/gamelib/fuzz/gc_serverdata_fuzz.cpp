// The server data file assembled from the pieces of auth message 23: byte 0
// sets the piece size (64 to 4096 bytes); the rest arrives in such pieces,
// then the empty piece ends the file. A file that is stored must match its
// CRC-32.
#include <cstddef>
#include <cstdint>

#include "base/rtl/crc.h"
#include "net/gamelib/gcint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    const size_t piece = (size_t)(data[0] % 64 + 1) * 64;
    GcServerData assembly;
    TArray<uint8_t> file;
    uint32_t crc = 0;
    for (size_t pos = 1; pos < size; pos += piece) {
        const size_t n = size - pos < piece ? size - pos : piece;
        if (GcServerDataPiece(&assembly, data + pos, (uint32_t)n, &file, &crc) != GC_SERVER_DATA_MORE)
            __builtin_trap();
    }
    if (GcServerDataPiece(&assembly, nullptr, 0, &file, &crc) == GC_SERVER_DATA_STORE &&
        (file.Count() > GC_SERVER_DATA_MAX_BYTES || Crc32(0, file.Ptr(), file.Count()) != crc))
        __builtin_trap();
    return 0;
}
