// Any bytes as an ATEX or ATTX file: detection, decoding of the levels the
// size check allows, encoding again, and the stepwise bloat.
#include <cstddef>
#include <cstdint>

#include "base/rtl/mem.h"
#include "engine/gr/img/imgatex.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"

namespace {

// Larger images only cost the fuzzer memory, not coverage.
constexpr uint64_t MAX_TEXELS = 1u << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    uint32_t bytes = (uint32_t)size, format, levels;
    Coord2u dims;
    if (!ImgAtexDetect(data, bytes, &format, &dims, &levels) || !ImgCalcCheckFileSize(dims, &levels) ||
        (uint64_t)dims.x * dims.y > MAX_TEXELS)
        return 0;
    uint8_t** bits = ImgMemAlloc(format, dims, levels, nullptr);
    ImgAtexDecode(data, bytes, format, dims, levels, bits, nullptr);
    TArray<uint8_t> file;
    ImgAtexEncode(bits, format, dims, levels, ATEX_TAG, &file);
    MemFree(bits);
    TArray<uint8_t> out;
    ImgAtexBloatState* state = nullptr;
    while (ImgAtexBloat(bytes, data, &out, &state) && state) {
    }
    return 0;
}
