// The JPEG writer's process-wide set-up, open to the tests.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

constexpr int IMG_JPEG_QUALITY = 95;

struct ImgJpegState {
    bool usable;
};

// The state made on first use; a failed set-up stays failed.
ImgJpegState* ImgJpegGetState();
uint32_t ImgJpegEncodeWith(const ImgJpegState* state, uint8_t* const* bits, uint32_t format, Coord2u dims,
                           uint32_t levels, TArray<uint8_t>* output);
