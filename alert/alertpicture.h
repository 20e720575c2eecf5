// Embedded pictures: DXT1 blocks compressed with the program's own
// compressor, decoded into texels for the picture controls.
#pragma once

#include <cstdint>

#include "base/os/oswindow.h"
#include "base/rtl/array.h"

struct AlertPicture {
    uint32_t width;
    uint32_t height;
    uint32_t compressedBytes;
    const uint8_t* data;
    uint32_t decompressedBytes;
};

// Texels as 0xAARRGGBB, rows top to bottom; alpha 0 for the transparent
// index of three-colour blocks. False (logged) when the data does not hold
// the picture's blocks.
bool AlertPictureDecode(const AlertPicture* picture, TArray<uint32_t>* texels);

// Where a picture goes: centred in the area, then moved back inside the
// window (right and bottom first, then left and top), and cut where it is
// larger than the window.
OsRect DnPictureFit(const OsRect& area, const AlertPicture* picture, const OsRect& window);
