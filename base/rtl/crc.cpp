#include "base/rtl/crc.h"

#include "base/rtl/rtlassert.h"

namespace {

struct CrcTable {
    uint32_t value[256];
    constexpr CrcTable() : value() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (int bit = 0; bit < 8; ++bit)
                r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
            value[i] = r;
        }
    }
};

constexpr CrcTable s_crcTable;

inline uint32_t Step(uint32_t r, uint8_t b) {
    return (r >> 8) ^ s_crcTable.value[(r ^ b) & 0xFF];
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t r = ~crc;
    for (; bytes >= 8; bytes -= 8, p += 8) {
        r = Step(r, p[0]);
        r = Step(r, p[1]);
        r = Step(r, p[2]);
        r = Step(r, p[3]);
        r = Step(r, p[4]);
        r = Step(r, p[5]);
        r = Step(r, p[6]);
        r = Step(r, p[7]);
    }
    while (bytes--)
        r = Step(r, *p++);
    return ~r;
}
