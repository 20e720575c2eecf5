// Arbitrary streams, plain or delta: the decoder must refuse or succeed
// without touching memory outside its buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/compress/cmpapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    // Header: output size (up to 1 MB) and old-data size (up to 64 KB).
    uint32_t outBytes = (data[0] | (uint32_t)data[1] << 8 | (uint32_t)(data[2] & 0x0F) << 16) + 1;
    uint32_t oldBytes = data[3] & 0x80 ? 0 : (uint32_t)(data[3] & 0x7F) << 9;
    data += 4;
    size -= 4;
    if (size > outBytes)
        size = outBytes;
    std::vector<uint8_t> old(oldBytes);
    for (uint32_t i = 0; i < oldBytes; ++i)
        old[i] = (uint8_t)(i * 131 + (i >> 7));
    // Exact-size heap buffers, so the sanitizer sees any step outside.
    std::vector<uint8_t> in(data, data + size);
    std::vector<uint8_t> out(outBytes);
    CmpDecompress(out.data(), outBytes, in.empty() ? nullptr : in.data(), (uint32_t)size,
        oldBytes ? old.data() : nullptr, oldBytes);
    return 0;
}
