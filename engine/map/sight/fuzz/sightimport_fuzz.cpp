// Input: u32 chunk length, the chunk, then operations {u8 kind, ...}:
// kind % 3 == 0 a query in the map {6 x u16 fractions of the ends, u8 mask,
// u8 thickness in quarter units}; 1 a query of raw values {6 x f32, u32
// mask, f32 thickness}; 2 a state change {u32 key, u32 value} (kind bit 7:
// the key of placement key % count).
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/rtl/byteio.h"
#include "engine/map/sight/sightint.h"

namespace {

constexpr MathRect RECT = {0, 0, 8192, 8192};

float Lerp(float a, float b, uint16_t f) {
    return a + (b - a) * (f / 65535.0f);
}

// With a tree the fraction is set, within 0..1, and below 1 exactly on a
// hit; whatever the points, a point that is not a number blocks nothing.
void Check(const SightInstance* sight, const Coord3f& a, const Coord3f& b, uint32_t hit, float fraction) {
    if (!sight->data->m_tree.Count())
        return;
    if (hit != (fraction < 1.0f) || !(fraction >= 0.0f && fraction <= 1.0f))
        __builtin_trap();
    const bool nan = std::isnan(a.x) || std::isnan(a.y) || std::isnan(a.z) || std::isnan(b.x) || std::isnan(b.y) ||
                     std::isnan(b.z);
    if (nan && hit)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    size_t length = ByteLoadU32(data);
    if (length > size - 4)
        length = size - 4;
    SightInstance* sight = SightImport(RECT, RECT, (uint32_t)length, length ? data + 4 : nullptr);
    if (!sight)
        return 0;
    ByteReader in(data + 4 + length, size - 4 - length);
    const uint32_t count = SightGetPlacementCount(sight);
    for (uint32_t op = 0; op < 256 && in.Remaining() >= 1; ++op) {
        const uint8_t kind = in.U8();
        float fraction = 2;
        switch (kind % 3) {
        case 0: {
            uint16_t f[6];
            for (uint16_t& v : f)
                v = in.U16();
            const uint8_t mask = in.U8();
            const uint8_t thickness = in.U8();
            if (in.Failed())
                break;
            const Coord3f a = {Lerp(-1000, 9192, f[0]), Lerp(-1000, 9192, f[1]), Lerp(-1000, 500, f[2])};
            const Coord3f b = {Lerp(-1000, 9192, f[3]), Lerp(-1000, 9192, f[4]), Lerp(-1000, 500, f[5])};
            Check(sight, a, b, SightQueryLine(sight, a, b, mask, &fraction, thickness / 4.0f), fraction);
            break;
        }
        case 1: {
            Coord3f a, b;
            a.x = in.F32(), a.y = in.F32(), a.z = in.F32();
            b.x = in.F32(), b.y = in.F32(), b.z = in.F32();
            const uint32_t mask = in.U32();
            const float thickness = in.F32();
            if (in.Failed())
                break;
            Check(sight, a, b, SightQueryLine(sight, a, b, mask, &fraction, thickness), fraction);
            break;
        }
        default: {
            uint32_t key = in.U32();
            const uint32_t value = in.U32();
            if (in.Failed())
                break;
            if ((kind & 0x80) && count)
                key = sight->data->m_placements[key % count].key;
            SightSetPlacementState(sight, key, value);
            break;
        }
        }
    }
    SightDestroy(sight);
    return 0;
}
