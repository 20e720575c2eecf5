/*
 * Compresses rows of 4-byte pixels to JPEG through libjpeg and passes the output to a caller's
 * write function in pieces. The encoder installs its own error manager and destination in
 * thread-local structs, and libjpeg calls their hooks while rows go in. Output gathers in a fixed
 * buffer that goes out when full, and the remainder follows when compression finishes. A fatal
 * library error jumps back into the encoder, which releases the compressor and returns false.
 */
#include "platform/jpeg/jpeg.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

constexpr size_t BUFFER_BYTES = 16384;

struct Errors {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The cast works because base is the first
// member of Errors.
void OnError(j_common_ptr info) {
    longjmp(((Errors*)info->err)->jump, 1);
}

void OnMessage(j_common_ptr, int) {}

// Hands every full buffer, and the rest at the end, to the caller.
struct Destination {
    jpeg_destination_mgr base;
    PlatJpegWriteFn write;
    void* context;
    JOCTET buffer[BUFFER_BYTES];
};

void InitDestination(j_compress_ptr info) {
    Destination* d = (Destination*)info->dest;
    d->base.next_output_byte = d->buffer;
    d->base.free_in_buffer = BUFFER_BYTES;
}

boolean EmptyBuffer(j_compress_ptr info) {
    Destination* d = (Destination*)info->dest;
    // The full size is written whatever free_in_buffer says: libjpeg does not keep that field
    // current when it calls this hook.
    d->write(d->context, d->buffer, BUFFER_BYTES);
    d->base.next_output_byte = d->buffer;
    d->base.free_in_buffer = BUFFER_BYTES;
    return TRUE;
}

void TermDestination(j_compress_ptr info) {
    Destination* d = (Destination*)info->dest;
    // With 16000 bytes still free, 384 are used and go out. jpeg_finish_compress calls this hook,
    // so a failed encode leaves its last partial buffer unsent.
    size_t used = BUFFER_BYTES - d->base.free_in_buffer;
    if (used)
        d->write(d->context, d->buffer, used);
}

void Discard(void*, const void*, size_t) {}

}  // namespace

bool PlatJpegStartup() {
    // One pixel through the whole compressor: the library loads, answers and
    // takes the pixel layout.
    const uint8_t pixel[4] = {0, 0, 0, 0};
    return PlatJpegEncodeXrgb(pixel, 1, 1, 4, 95, Discard, nullptr);
}

bool PlatJpegEncodeXrgb(const uint8_t* pixels, uint32_t width, uint32_t height, size_t pitch, int quality,
                        PlatJpegWriteFn write, void* context) {
    // Everything longjmp may skip lies here, with no destructors to miss.
    static thread_local jpeg_compress_struct info;
    static thread_local Errors errors;
    static thread_local Destination dest;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    dest.base.init_destination = InitDestination;
    dest.base.empty_output_buffer = EmptyBuffer;
    dest.base.term_destination = TermDestination;
    dest.write = write;
    dest.context = context;
    // Set after jpeg_create_compress, which clears the struct except for err.
    info.dest = &dest.base;
    info.image_width = width;
    info.image_height = height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    // The defaults depend on in_color_space and would overwrite a quality set earlier, hence this
    // order.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = (JSAMPROW)(pixels + (size_t)info.next_scanline * pitch);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}
