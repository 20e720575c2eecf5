/*
 * Turns an embedded picture into texels in two steps, decompressing to DXT1 blocks and converting
 * those to 32-bit pixels, and works out where a picture is placed. The decoder checks the record's
 * sizes before allocating anything.
 */
#include "alert/alertpicture.h"

#include <algorithm>

#include "base/compress/cmpapi.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"

namespace {

constexpr uint32_t DXT1_BLOCK_BYTES = 8;
// No embedded picture comes near this; a record that claims more is broken.
constexpr uint32_t MAX_SIDE = 4096;

uint32_t Dxt1Bytes(uint32_t width, uint32_t height) {
    // Partial blocks at the right and bottom count as whole ones: 5 x 4 pixels take 2 * 1 * 8 = 16
    // bytes.
    return ((width + 3) / 4) * ((height + 3) / 4) * DXT1_BLOCK_BYTES;
}

}  // namespace

bool AlertPictureDecode(const AlertPicture* picture, TArray<uint32_t>* texels) {
    ASSERT(picture);
    // Cleared first, so a refused picture leaves no old texels behind.
    texels->Clear();
    const uint32_t w = picture->width, h = picture->height;
    // The side limits are tested before Dxt1Bytes runs, which keeps its product within 32 bits.
    if (!w || !h || w > MAX_SIDE || h > MAX_SIDE || picture->decompressedBytes != Dxt1Bytes(w, h) ||
        !picture->data) {
        LogMsg(LOG_ERROR, "Embedded picture %ux%u holds %u bytes", w, h, picture->decompressedBytes);
        return false;
    }
    // Level arrays of the image library: the slots are pointer-sized, so the
    // level offsets and the layout check follow from that, not from 4 bytes.
    const Coord2u dims = {w, h};
    // Both images are freed at the end whether or not decompression succeeds, so no return may
    // come in between.
    uint8_t** blocks = ImgMemAlloc(GR_FMT_DXT1, dims, 1, nullptr);
    uint8_t** argb = ImgMemAlloc(GR_FMT_ARGB_8888, dims, 1, nullptr);
    ASSERT(ImgMemValidate(blocks, GR_FMT_DXT1, dims, 1, false));
    bool ok = CmpDecompress(blocks[0], picture->decompressedBytes, picture->data, picture->compressedBytes,
                            nullptr, 0);
    if (ok) {
        uint32_t passes = 0;
        ImgBltImage(argb, nullptr, GR_FMT_ARGB_8888, nullptr, blocks, nullptr, GR_FMT_DXT1, nullptr, dims, 1, 0,
                    &passes);
        texels->Assign(reinterpret_cast<const uint32_t*>(argb[0]), w * h);
    } else {
        LogMsg(LOG_ERROR, "Embedded picture %ux%u does not decompress", w, h);
    }
    MemFree(blocks);
    MemFree(argb);
    return ok;
}

OsRect DnPictureFit(const OsRect& area, const AlertPicture* picture, const OsRect& window) {
    const int w = (int)picture->width, h = (int)picture->height;
    OsRect r;
    r.left = (area.left + area.right) / 2 - w / 2;
    r.top = (area.top + area.bottom) / 2 - h / 2;
    r.right = r.left + w;
    r.bottom = r.top + h;
    // With a window from 0 to 100, a picture 40 wide centred on 90 spans 70 to 110 and moves to 60
    // to 100. The left side must shift before the right one is overwritten.
    if (r.right > window.right) {
        r.left -= r.right - window.right;
        r.right = window.right;
    }
    if (r.bottom > window.bottom) {
        r.top -= r.bottom - window.bottom;
        r.bottom = window.bottom;
    }
    if (r.left < window.left) {
        // One 120 wide arrives here as -20 to 100; the min holds its right side at 100, cutting it
        // to the window.
        r.right = std::min(r.right + window.left - r.left, window.right);
        r.left = window.left;
    }
    if (r.top < window.top) {
        r.bottom = std::min(r.bottom + window.top - r.top, window.bottom);
        r.top = window.top;
    }
    return r;
}
