// Packs large content shaped by the input: noise of 60 to 316 KB (the sizes
// at which the archive judges content before packing it whole) with pieces
// of the input laid over it, runs of one value and copies of its own bytes
// at any distance. Whatever the archive stores must give the content back,
// and be either what the compressor's own answer gives or the plain copy.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/compress/cmpapi.h"
#include "base/rtl/exe/exearchive.h"
#include "base/rtl/rtlassert.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    uint32_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t U16() { return Byte() | Byte() << 8; }
    uint32_t U24() { return U16() | Byte() << 16; }
    const uint8_t* Take(uint32_t* bytes) {
        *bytes = (uint32_t)std::min<size_t>(*bytes, m_size - m_at);
        const uint8_t* at = m_data + m_at;
        m_at += *bytes;
        return at;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

std::vector<uint8_t> Content(Input* in) {
    const uint32_t size = 60 * 1024 + in->U16() * 4;
    std::vector<uint8_t> content(size);
    uint32_t x = in->U16() + 1;
    for (uint8_t& byte : content) {
        x = x * 1664525u + 1013904223u;
        byte = (uint8_t)(x >> 24);
    }
    while (in->More()) {
        const uint32_t op = in->Byte() % 3;
        const uint32_t at = in->U24() % size;
        if (op == 0) {  // the input's own bytes
            uint32_t bytes = std::min(in->Byte() + 1, size - at);
            const uint8_t* from = in->Take(&bytes);
            memcpy(content.data() + at, from, bytes);
        } else if (op == 1) {  // a run of one value
            const uint32_t bytes = std::min(in->U16() + 1, size - at);
            memset(content.data() + at, (int)in->Byte(), bytes);
        } else {  // a copy of earlier bytes, overlapping or not
            const uint32_t from = in->U24() % size;
            const uint32_t bytes = std::min({in->U16() + 1, size - at, size - from});
            memmove(content.data() + at, content.data() + from, bytes);
        }
    }
    return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    Input in(data, size);
    const std::vector<uint8_t> content = Content(&in);
    const uint32_t bytes = (uint32_t)content.size();

    std::vector<uint8_t> stored(bytes);
    uint32_t extra = 99;
    const uint32_t storedBytes = ArchiveContentPack(content.data(), bytes, false, stored.data(), &extra);
    ASSERT(storedBytes <= bytes);
    stored.resize(storedBytes);

    // What the compressor's answer alone gives.
    std::vector<uint8_t> stream(bytes);
    uint32_t streamBytes = 0;
    CmpCompress(stream.data(), &streamBytes, content.data(), bytes, nullptr, 0, 0);
    std::vector<uint8_t> whole(bytes);
    uint32_t wholeExtra = 99;
    whole.resize(ArchiveContentPackStream(content.data(), bytes, stream.data(), streamBytes, whole.data(), &wholeExtra));

    if (extra == 0) {
        ASSERT(stored == content);
        return 0;
    }
    ASSERT(extra == ARCHIVE_TRAILER_BYTES);
    ASSERT(wholeExtra == extra && stored == whole);
    uint32_t unpacked = 0;
    ASSERT(ArchiveTrailerParse(stored.data(), storedBytes, extra, &unpacked) && unpacked == bytes);
    std::vector<uint8_t> back(bytes);
    ASSERT(CmpDecompress(back.data(), bytes, stored.data(), storedBytes - extra, nullptr, 0));
    ASSERT(back == content);
    return 0;
}
