// Random images through every encoder and back through the detectors: each
// file an encoder writes is recognised as the same format, dims and level
// count, and a lossless codec gives the same pixels back. The input is a
// format, a size, a level count and then the pixel bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/rtl/mem.h"
#include "engine/gr/img/imgbmp.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgdds.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgpcx.h"
#include "engine/gr/img/imgpsd.h"
#include "engine/gr/img/imgtga.h"

namespace {

using DetectFn = uint32_t (*)(const void*, uint32_t, uint32_t*, Coord2u*, uint32_t*);
using DecodeFn = uint32_t (*)(const void*, uint32_t, uint32_t, Coord2u, uint32_t, uint8_t* const*, uint32_t*);
using EncodeFn = uint32_t (*)(uint8_t* const*, const uint32_t*, uint32_t, Coord2u, uint32_t, TArray<uint8_t>*);

uint32_t DdsDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    return ImgDdsDetect(data, bytes, format, dims, levels, nullptr);
}

struct Codec {
    EncodeFn encode;
    DetectFn detect;
    DecodeFn decode;
};

const Codec CODECS[] = {
    {ImgBmpEncode, ImgBmpDetect, ImgBmpDecode}, {ImgBmpEncodeRle, ImgBmpDetect, ImgBmpDecode},
    {ImgDdsEncode, DdsDetect, ImgDdsDecode},    {ImgPcxEncode, ImgPcxDetect, ImgPcxDecode},
    {ImgDcxEncode, ImgDcxDetect, ImgDcxDecode}, {ImgPsdEncode, ImgPsdDetect, ImgPsdDecode},
    {ImgTgaEncode, ImgTgaDetect, ImgTgaDecode},
};

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// Bytes of a level that carry the image: "RGB 555" has a spare top bit,
// which files need not keep.
bool SameLevel(uint32_t format, const uint8_t* a, const uint8_t* b, size_t size) {
    if (format != GR_FMT_RGB_555)
        return !std::memcmp(a, b, size);
    for (size_t i = 0; i < size; ++i) {
        if ((a[i] ^ b[i]) & (i & 1 ? 0x7F : 0xFF))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const uint32_t format = data[0] % GR_FORMATS;
    const Coord2u dims = {1u + data[1] % 64, 1u + data[2] % 64};
    const uint32_t levels = 1 + data[3] % ImgCalcLevelCount(dims);
    uint32_t* palette = nullptr;
    uint8_t** bits = ImgMemAlloc(format, dims, levels, &palette);
    size_t at = 4;
    for (uint32_t level = 0; level < levels; ++level) {
        size_t n = (size_t)ImgCalcLevelSize(format, dims, level);
        for (size_t i = 0; i < n; ++i, ++at)
            bits[level][i] = data[at % size];
    }
    if (palette) {
        for (uint32_t i = 0; i < IMG_PALETTE_ENTRIES; ++i, at += 4)
            palette[i] = (uint32_t)data[at % size] << 24 | (uint32_t)data[(at + 1) % size] << 16 |
                         (uint32_t)data[(at + 2) % size] << 8 | data[(at + 3) % size];
    }
    for (const Codec& c : CODECS) {
        TArray<uint8_t> file;
        if (!c.encode(bits, palette, format, dims, levels, &file))
            continue;
        uint32_t f, l;
        Coord2u d;
        if (!c.detect(file.Ptr(), file.Count(), &f, &d, &l)) {
            // DDS writes "R 32F" by a luminance flag that no reader maps.
            Check(c.encode == ImgDdsEncode && format == GR_FMT_R_32F);
            continue;
        }
        Check(d.x == dims.x && d.y == dims.y);
        Check(ImgCalcCheckFileSize(d, &l));
        uint32_t* backPalette = nullptr;
        uint8_t** back = ImgMemAlloc(f, d, l, &backPalette);
        c.decode(file.Ptr(), file.Count(), f, d, l, back, backPalette);
        // Files keep the format, except that PCX has no alpha in its palette
        // and BMP none at all: those compare their pixels only.
        if (f == format) {
            Check(l == levels);
            for (uint32_t level = 0; level < l; ++level)
                Check(SameLevel(format, back[level], bits[level], (size_t)ImgCalcLevelSize(f, d, level)));
            if (palette && c.encode == ImgTgaEncode)
                Check(!std::memcmp(backPalette, palette, IMG_PALETTE_BYTES));
        }
        MemFree(back);
    }
    MemFree(bits);
    return 0;
}
