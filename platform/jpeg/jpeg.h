// JPEG compression of XRGB 8888 rows (bytes blue, green, red, unused).
#pragma once

#include <cstddef>
#include <cstdint>

// Receives the file's bytes in order, as the compressor writes them.
using PlatJpegWriteFn = void (*)(void* context, const void* data, size_t bytes);

// True when the compressor can be used (the library answers and takes the
// pixel layout).
bool PlatJpegStartup();
// Top-down rows `pitch` bytes apart; quality 1 to 100. False when the
// compressor refuses (the bytes written until then stay written).
bool PlatJpegEncodeXrgb(const uint8_t* pixels, uint32_t width, uint32_t height, size_t pitch, int quality,
                        PlatJpegWriteFn write, void* context);
