// Stripped terrain chunks of any bytes, over a map rectangle as large as the
// chunk's own header says (so the conversion goes past it); whatever it
// writes goes through the import.
#include <cstddef>
#include <cstdint>

#include "base/rtl/byteio.h"
#include "engine/map/terrain/trn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    MathRect rect = {0, 0, 96 * 32, 96 * 32};
    if (size >= 13) {
        uint32_t packed = ByteLoadU32(data + 9);
        rect.x1 = 96.0f * 32 * ((packed >> 24) + 1);
        rect.y1 = 96.0f * 32 * (((packed >> 16) & 0xFF) + 1);
    }
    TArray<uint8_t> out;
    static const TrnProgress progress = {nullptr, nullptr, nullptr};
    if (!TrnBloat(rect, (uint32_t)size, size ? data : nullptr, &progress, &out))
        return 0;
    TerrainInstance* terrain = TrnImport(rect, 0, out.Count(), out.Ptr(), u"", &progress);
    if (terrain)
        TrnDestroy(terrain);
    return 0;
}
