/*
 * Hands one "XRGB 8888" image with tightly packed rows to the platform compressor, which returns
 * its output in pieces that are added to the end of the caller's array. The compressor's set-up
 * runs once, when its state is first needed.
 */
#include "engine/gr/img/imgjpeg.h"

#include <cstring>

#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgjpegint.h"
#include "platform/jpeg/jpeg.h"

namespace {

void Append(void* context, const void* data, size_t bytes) {
    TArray<uint8_t>* output = (TArray<uint8_t>*)context;
    uint32_t at = output->Count();
    output->SetCount(at + (uint32_t)bytes);
    // Ptr is read after SetCount, because growing the array may move its storage.
    std::memcpy(output->Ptr() + at, data, bytes);
}

}  // namespace

ImgJpegState* ImgJpegGetState() {
    static ImgJpegState s_state = {PlatJpegStartup()};
    return &s_state;
}

uint32_t ImgJpegEncodeWith(const ImgJpegState* state, uint8_t* const* bits, uint32_t format, Coord2u dims,
                           uint32_t levels, TArray<uint8_t>* output) {
    if (!state->usable || format != GR_FMT_XRGB_8888 || levels != 1 || (!dims.x && !dims.y))
        return 0;
    return PlatJpegEncodeXrgb(bits[0], dims.x, dims.y, (size_t)dims.x * 4, IMG_JPEG_QUALITY, Append, output);
}

uint32_t ImgJpegEncode(uint8_t* const* bits, const uint32_t*, uint32_t format, Coord2u dims, uint32_t levels,
                       TArray<uint8_t>* output) {
    // Checked before ImgJpegGetState, so that an unsuitable request does not trigger the set-up.
    if (format != GR_FMT_XRGB_8888 || levels != 1 || (!dims.x && !dims.y))
        return 0;
    return ImgJpegEncodeWith(ImgJpegGetState(), bits, format, dims, levels, output);
}
