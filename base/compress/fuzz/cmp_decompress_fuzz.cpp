// Arbitrary streams, plain or delta: the decoder must refuse or succeed
// without touching memory outside its buffers. Half of the inputs are
// turned into real streams first and then damaged, so that the search reaches
// deep into well-formed tables and blocks; each such stream, before it is
// damaged, must be refused when cut short by the amount byte 2 gives.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/compress/cmpapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    // Header: output size (up to 64 KB), old-data size (up to 64 KB) and mode;
    // byte 2 the cut (1 to 8 bytes) of a real stream.
    uint32_t outBytes = (data[0] | (uint32_t)data[1] << 8) + 1;
    const size_t cut = (data[2] & 7) + 1;
    const bool damage = data[3] & 0x80;
    uint32_t oldBytes = (uint32_t)(data[3] & 0x7F) << 9;
    data += 4;
    size -= 4;

    std::vector<uint8_t> old(oldBytes);
    std::vector<uint8_t> in;
    if (!damage) {
        for (uint32_t i = 0; i < oldBytes; ++i)
            old[i] = (uint8_t)(i * 131 + (i >> 7));
        in.assign(data, data + (size > outBytes ? outBytes : size));
    } else {
        // The input less its last 8 bytes is compressed against old data that
        // is the same bytes in another order; the 8 bytes then damage it.
        size_t body = size > 8 ? size - 8 : 0;
        std::vector<uint8_t> src(data, data + body);
        old.resize(body);
        for (size_t i = 0; i < body; ++i)
            old[i] = src[(i + body / 3) % body];
        oldBytes = (uint32_t)old.size();
        outBytes = (uint32_t)body;
        in.resize(body);
        uint32_t packed = 0;
        CmpCompress(in.data(), &packed, src.data(), (uint32_t)body, old.empty() ? nullptr : old.data(), oldBytes, 0);
        in.resize(packed);
        if (packed < body) {
            // Exact-size copies, so that a read past the cut is seen too.
            const size_t kept = packed > cut ? packed - cut : 0;
            std::vector<uint8_t> shorter(in.begin(), in.begin() + (ptrdiff_t)kept);
            std::vector<uint8_t> out(body);
            if (CmpDecompress(out.data(), (uint32_t)body, shorter.empty() ? nullptr : shorter.data(),
                    (uint32_t)kept, old.empty() ? nullptr : old.data(), oldBytes))
                __builtin_trap();
        }
        for (size_t i = body; i + 1 < size && !in.empty(); i += 2)
            in[(size_t)data[i] * in.size() / 256] ^= data[i + 1];
        // Stored data would only be copied: read it as a stream instead.
        if (in.size() == outBytes)
            ++outBytes;
    }
    // Exact-size heap buffers, so the sanitizer sees any step outside.
    std::vector<uint8_t> out(outBytes);
    if (in.size() > outBytes)
        in.resize(outBytes);
    std::vector<uint8_t> input(in);
    CmpDecompress(out.empty() ? nullptr : out.data(), outBytes, input.empty() ? nullptr : input.data(),
        (uint32_t)input.size(), oldBytes ? old.data() : nullptr, oldBytes);
    return 0;
}
