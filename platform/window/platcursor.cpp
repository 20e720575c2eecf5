// Cursor pixels from the colour and mask planes a cursor is built from.
#include "platform/window/platwindowint.h"

namespace {

// Copies the top bits into the freed low ones, so full scale stays full: a 5-bit 31 becomes 248 |
// 7 = 255, and 0 stays 0. bits must be 4 to 8 for both shift counts to be valid.
uint32_t Widen(uint32_t value, unsigned bits) {
    return (value << (8 - bits)) | (value >> (2 * bits - 8));
}

}  // namespace

void PlatCursorPixels(const void* colour, uint32_t bitsPerPixel, const uint8_t* andMask, uint32_t* argb) {
    const unsigned rowBytes = PLAT_CURSOR_SIZE / 8;
    for (unsigned y = 0; y < PLAT_CURSOR_SIZE; ++y) {
        for (unsigned x = 0; x < PLAT_CURSOR_SIZE; ++x) {
            unsigned i = y * PLAT_CURSOR_SIZE + x;
            uint32_t rgb;
            if (bitsPerPixel == 16) {
                uint32_t p = static_cast<const uint16_t*>(colour)[i];
                rgb = Widen(p >> 11, 5) << 16 | Widen(p >> 5 & 0x3F, 6) << 8 | Widen(p & 0x1F, 5);
            } else {
                rgb = static_cast<const uint32_t*>(colour)[i] & 0xFFFFFF;
            }
            // Pixel x = 10 of row 1 tests bit 0x20 of mask byte 5.
            bool hidden = andMask[y * rowBytes + x / 8] & (0x80 >> (x % 8));
            argb[i] = (hidden ? 0u : 0xFF000000u) | rgb;
        }
    }
}
