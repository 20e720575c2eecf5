// The compressor hands over whole files, in order, through the caller's
// function, and refuses what libjpeg refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "platform/jpeg/jpeg.h"

namespace {

void Collect(void* context, const void* data, size_t bytes) {
    auto* out = (std::vector<uint8_t>*)context;
    out->insert(out->end(), (const uint8_t*)data, (const uint8_t*)data + bytes);
}

TEST(PlatJpeg, EncodesWhatTheDecompressorReadsBack) {
    ASSERT_TRUE(PlatJpegStartup());
    // Large enough that the output crosses several buffers.
    const uint32_t w = 300, h = 200;
    std::vector<uint8_t> pixels(4 * w * h);
    // Spreads the byte values (0, 158, 60 for the first three) so that neighbouring pixels differ
    // and the image compresses badly, which keeps the output long.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (uint8_t)(i * 2654435761u >> 24);
    std::vector<uint8_t> file;
    ASSERT_TRUE(PlatJpegEncodeXrgb(pixels.data(), w, h, 4 * w, 95, Collect, &file));
    // More than two full buffers means EmptyBuffer ran at least twice before the remainder was
    // written.
    ASSERT_GT(file.size(), 16384u * 2);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    // The end-of-image marker comes last in a JPEG, so finding it here shows that the partial
    // buffer was flushed too.
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], 0xD9);

    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), (unsigned long)file.size());
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(info.image_width, w);
    EXPECT_EQ(info.image_height, h);
    // Four input bytes per pixel become three colour components; the unused byte is not encoded.
    EXPECT_EQ(info.num_components, 3);
    jpeg_destroy_decompress(&info);
}

TEST(PlatJpeg, RefusesAnEmptyImage) {
    std::vector<uint8_t> file;
    uint8_t pixel[4] = {};
    EXPECT_FALSE(PlatJpegEncodeXrgb(pixel, 0, 1, 4, 95, Collect, &file));
    EXPECT_FALSE(PlatJpegEncodeXrgb(pixel, 1, 0, 4, 95, Collect, &file));
    // Succeeding right after two refusals shows that the thread's reused structs recover from an
    // error jump.
    EXPECT_TRUE(PlatJpegEncodeXrgb(pixel, 1, 1, 4, 95, Collect, &file));
}

}  // namespace
