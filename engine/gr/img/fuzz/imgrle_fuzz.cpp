// Run-length image files as they come from the archive: the first byte picks
// the reader (TGA, PCX, DCX, BMP), the rest is the file. A file the detector
// takes must be one its bytes can fill (TGA and PCX: a packet or run covers
// at most 128 pixels), and decoding it stays inside the allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/rtl/mem.h"
#include "engine/gr/img/imgbmp.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgpcx.h"
#include "engine/gr/img/imgtga.h"

namespace {

using DetectFn = uint32_t (*)(const void*, uint32_t, uint32_t*, Coord2u*, uint32_t*);
using DecodeFn = uint32_t (*)(const void*, uint32_t, uint32_t, Coord2u, uint32_t, uint8_t* const*, uint32_t*);

struct Reader {
    DetectFn detect;
    DecodeFn decode;
    bool bounded;  // the pixels a byte can fill are bounded
};

const Reader READERS[] = {
    {ImgTgaDetect, ImgTgaDecode, true},
    {ImgPcxDetect, ImgPcxDecode, true},
    {ImgDcxDetect, ImgDcxDecode, true},
    {ImgBmpDetect, ImgBmpDecode, false},
};

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20))
        return 0;
    const Reader& reader = READERS[data[0] % (sizeof(READERS) / sizeof(READERS[0]))];
    const uint8_t* file = data + 1;
    const uint32_t bytes = (uint32_t)(size - 1);
    uint32_t format, levels;
    Coord2u dims;
    if (!reader.detect(file, bytes, &format, &dims, &levels))
        return 0;
    const uint64_t pixels = (uint64_t)dims.x * dims.y;
    if (reader.bounded)
        Check(pixels <= 128ull * bytes);
    // Unbounded readers (BMP's end-of-bitmap code fills any size) are
    // decoded only at sizes a test run can afford.
    if (pixels > (1u << 22))
        return 0;
    Check(ImgCalcCheckFileSize(dims, &levels));
    uint32_t* palette = nullptr;
    uint8_t** bits = ImgMemAlloc(format, dims, levels, &palette);
    reader.decode(file, bytes, format, dims, levels, bits, palette);
    MemFree(bits);
    return 0;
}
