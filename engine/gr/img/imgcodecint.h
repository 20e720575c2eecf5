// Rules every image file codec shares.
#pragma once

#include <cstdint>

#include "engine/gr/img/imgcalc.h"

// A side a file may state: neither 0 nor above the largest the library takes.
inline bool ImgCodecSideOk(uint64_t side) {
    return side && side <= IMG_MAX_FILE_SIDE;
}
inline bool ImgCodecDimsOk(uint64_t x, uint64_t y) {
    return ImgCodecSideOk(x) && ImgCodecSideOk(y);
}
