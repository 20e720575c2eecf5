#include "base/rtl/crc.h"

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"

namespace {

// Table 0 is the classic byte table; table k advances a byte through k more
// zero bytes, so eight bytes are folded with eight independent lookups.
struct CrcTables {
    uint32_t value[8][256];
    constexpr CrcTables() : value() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (int bit = 0; bit < 8; ++bit)
                r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
            value[0][i] = r;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k)
                value[k][i] = (value[k - 1][i] >> 8) ^ value[0][value[k - 1][i] & 0xFF];
    }
};

constexpr CrcTables s_crc;

inline uint32_t Step(uint32_t r, uint8_t b) {
    return (r >> 8) ^ s_crc.value[0][(r ^ b) & 0xFF];
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t r = ~crc;
    for (; bytes >= 8; bytes -= 8, p += 8) {
        // Little-endian loads, so the result is the same on any byte order.
        uint32_t lo = r ^ ByteLoadU32(p);
        uint32_t hi = ByteLoadU32(p + 4);
        r = s_crc.value[7][lo & 0xFF] ^ s_crc.value[6][(lo >> 8) & 0xFF] ^
            s_crc.value[5][(lo >> 16) & 0xFF] ^ s_crc.value[4][lo >> 24] ^
            s_crc.value[3][hi & 0xFF] ^ s_crc.value[2][(hi >> 8) & 0xFF] ^
            s_crc.value[1][(hi >> 16) & 0xFF] ^ s_crc.value[0][hi >> 24];
    }
    while (bytes--)
        r = Step(r, *p++);
    return ~r;
}
