// Compress then decompress must give back the input, with and without old
// data; the first input byte chooses how much of the input is old data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/compress/cmpapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    size_t split = (size_t)data[0] * (size - 1) / 255;
    std::vector<uint8_t> old(data + 1, data + 1 + split);
    std::vector<uint8_t> src(data + 1 + split, data + size);
    std::vector<uint8_t> packed(src.size()), out(src.size());
    uint32_t packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, src.data(), (uint32_t)src.size(), old.empty() ? nullptr : old.data(),
        (uint32_t)old.size(), 0);
    if (packedBytes > src.size())
        abort();
    if (!CmpDecompress(out.data(), (uint32_t)out.size(), packed.data(), packedBytes,
            old.empty() ? nullptr : old.data(), (uint32_t)old.size()))
        abort();
    if (out != src)
        abort();
    return 0;
}
