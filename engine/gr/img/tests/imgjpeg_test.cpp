// The JPEG writer: what it takes, and files that libjpeg-turbo's djpeg
// decodes and ImageMagick judges to be of quality 95.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "engine/gr/img/imgjpeg.h"
#include "engine/gr/img/imgjpegint.h"
#include "engine/gr/img/tests/imgcodectest.h"

namespace {

// Runs a shell line and returns what it wrote to standard output. A pipe that cannot be opened
// gives an empty string, and the exit status is dropped, so callers must judge the text itself.
std::string Capture(const std::string& line) {
    std::string out;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

TEST(ImgJpeg, TakesOnlyOneLevelOfXrgb) {
    TArray<uint8_t> out;
    // Even "ARGB 8888", which has the same pixel size, is refused. A refusal returns 0 and leaves
    // the output empty, which is checked once after the two-level case.
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        if (format == GR_FMT_XRGB_8888)
            continue;
        TestImage image(format, {8, 8}, 1);
        EXPECT_EQ(ImgJpegEncode(image.bits, image.palette, format, image.dims, 1, &out), 0u) << format;
    }
    TestImage two(GR_FMT_XRGB_8888, {8, 8}, 2);
    EXPECT_EQ(ImgJpegEncode(two.bits, nullptr, GR_FMT_XRGB_8888, two.dims, 2, &out), 0u);
    EXPECT_EQ(out.Count(), 0u);
    // A set-up that failed refuses every encode.
    ImgJpegState failed = {false};
    TestImage one(GR_FMT_XRGB_8888, {8, 8}, 1);
    EXPECT_EQ(ImgJpegEncodeWith(&failed, one.bits, GR_FMT_XRGB_8888, one.dims, 1, &out), 0u);
    // The second call shows that the first did not repair or replace the failed state.
    EXPECT_EQ(ImgJpegEncodeWith(&failed, one.bits, GR_FMT_XRGB_8888, one.dims, 1, &out), 0u);
    EXPECT_EQ(out.Count(), 0u);
}

TEST(ImgJpeg, DjpegDecodesItAndQualityIs95) {
    const Coord2u dims = {37, 21};
    TestImage image(GR_FMT_XRGB_8888, dims, 1);
    // A smooth picture with one hard edge; the fourth byte is noise that must
    // not matter.
    std::mt19937 rng(95);
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < dims.x; ++x) {
            uint8_t* p = image.bits[0] + 4 * (y * dims.x + x);
            // Bytes run blue, green, red. The largest values are 36 x 6 = 216 and 20 x 11 = 220,
            // so neither ramp wraps around and adds an edge of its own.
            p[0] = (uint8_t)(x * 6);
            p[1] = (uint8_t)(y * 11);
            p[2] = x < 18 ? 40 : 220;
            p[3] = (uint8_t)rng();
        }
    }
    TArray<uint8_t> out;
    out.m_chunkSize = 65536;
    ASSERT_EQ(ImgJpegEncode(image.bits, nullptr, GR_FMT_XRGB_8888, dims, 1, &out), 1u);
    ASSERT_GT(out.Count(), 4u);
    // FF D8 is the marker that opens a JPEG stream.
    EXPECT_EQ(out.Ptr()[0], 0xFF);
    EXPECT_EQ(out.Ptr()[1], 0xD8);
    ScratchDir dir;
    std::string file = dir / "shot.jpg", ppm = dir / "shot.ppm";
    WriteBytes(file, out.Ptr(), out.Count());
    ASSERT_EQ(RunShell("djpeg -pnm -outfile " + ppm + " " + file), 0);
    std::vector<uint8_t> bytes = ReadBytes(ppm);
    std::string head((const char*)bytes.data(), std::min<size_t>(bytes.size(), 32));
    unsigned w = 0, h = 0, max = 0;
    int used = 0;
    // %n stores the characters read so far and is not counted in the result, hence 3. For "P6",
    // "37 21" and "255" on separate lines it gives 12.
    ASSERT_EQ(std::sscanf(head.c_str(), "P6 %u %u %u%n", &w, &h, &max, &used), 3);
    ASSERT_EQ(w, dims.x);
    ASSERT_EQ(h, dims.y);
    // One whitespace byte ends the header, so the pixels start at 13 and the file must be 13 + 3 x
    // 777 = 2344 bytes.
    const uint8_t* rgb = bytes.data() + used + 1;
    ASSERT_EQ(bytes.size(), (size_t)used + 1 + 3 * w * h);
    double total = 0;
    for (uint32_t i = 0; i < w * h; ++i) {
        const uint8_t* p = image.bits[0] + 4 * i;
        // The decoded file stores red first and the source blue first, so the outer channels are
        // compared crosswise.
        total += std::abs(rgb[3 * i] - p[2]) + std::abs(rgb[3 * i + 1] - p[1]) + std::abs(rgb[3 * i + 2] - p[0]);
    }
    EXPECT_LT(total / (3.0 * w * h), 3.0) << "mean difference per channel";
    std::string verbose = Capture("/usr/bin/identify -verbose " + file);
    EXPECT_NE(verbose.find("Quality: 95"), std::string::npos) << verbose;
}

}  // namespace
