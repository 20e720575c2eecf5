// The codecs against the world's terrain writer (Python, written apart from
// them) and numpy models: random heights, codes and shadow images.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "base/rtl/byteio.h"
#include "engine/map/terrain/trncodec.h"
#include "engine/map/terrain/trnhuff.h"

namespace {

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class TrnCodecReference : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // The process id and the parameter keep runs that share the temp directory out of each
        // other's files; parameter 2 in process 77 uses trn_codec_ref-77-2.
        m_folder = testing::TempDir() + "trn_codec_ref-" + std::to_string(getpid()) + "-" +
                   std::to_string(GetParam());
        // A folder left by an earlier process with the same id could otherwise mix its files with
        // the new ones.
        std::filesystem::remove_all(m_folder);
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_TRN_CODECREF + "' '" + m_folder + "' " +
                              std::to_string(GetParam());
        // A fatal failure here makes gtest skip the test body, so no case is read from a folder
        // the script did not fill.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::vector<uint8_t> File(const std::string& name) { return Slurp(m_folder + "/" + name); }

    std::string m_folder;
};

TEST_P(TrnCodecReference, EveryCaseDecodesAsWritten) {
    std::ifstream cases(m_folder + "/cases.txt");
    // Cases seen per kind: heights, huff, shadow. The loop passes silently over an empty or
    // missing cases.txt, so only these totals catch a list that is too short.
    int seen[3] = {};
    for (std::string line; std::getline(cases, line);) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind >> name;
        std::vector<uint8_t> stream = File(name + ".stream");
        std::vector<uint8_t> expect = File(name + ".expect");
        if (kind == "heights") {
            uint32_t w, h;
            float tolerance;
            words >> w >> h >> tolerance;
            // Trailing bytes after the stream stay where they are.
            stream.push_back(0x5A);
            // The decoder moves this cursor past what it has used, while the end passed to it
            // includes the extra byte.
            const uint8_t* cursor = stream.data();
            TArray<uint8_t> out;
            ASSERT_TRUE(TrnHeightDecode({w, h}, &cursor, stream.data() + stream.size(), &out)) << name;
            // The cursor has to stop on the appended byte, one before the end: neither short of
            // the stream nor past it.
            EXPECT_EQ(cursor, stream.data() + stream.size() - 1) << name;
            // Fatal, because the memcmp below reads expect.size() bytes from the output.
            ASSERT_EQ(out.Count(), expect.size()) << name;
            EXPECT_EQ(std::memcmp(out.Ptr(), expect.data(), expect.size()), 0) << name;
            // A tolerance of 0 leaves the exact comparison above as the whole check. Otherwise the
            // stream is lossy, and the largest distance of a decoded height from its original must
            // stay within the tolerance.
            if (tolerance > 0) {
                std::vector<uint8_t> original = File(name + ".original");
                float worst = 0;
                for (size_t i = 0; i < original.size(); i += 4) {
                    float a = std::bit_cast<float>(ByteLoadU32(out.Ptr() + i));
                    float b = std::bit_cast<float>(ByteLoadU32(original.data() + i));
                    worst = std::max(worst, std::fabs(a - b));
                }
                EXPECT_LE(worst, tolerance) << name;
            }
            ++seen[0];
        } else if (kind == "huff") {
            uint32_t count, longest;
            words >> count >> longest;
            TrnBitReader reader;
            // One reader serves both the code description and the codes, which follow it directly
            // in the bit stream, so the lengths must be read before the first symbol is decoded.
            TrnBitReaderInit(&reader, stream.data(), stream.size());
            TrnHuffmanLengths lengths;
            TrnHuffmanLengthsInit(&lengths, 1024, 18);
            ASSERT_TRUE(TrnHuffmanLengthsRead(&lengths, &reader, 8)) << name;
            TrnHuffmanTable table;
            TrnHuffmanTableBuild(&table, &lengths);
            // Each expected symbol takes two bytes; a shorter file would send the loads below past
            // its end.
            ASSERT_EQ(expect.size(), 2 * count);
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(TrnHuffmanDecode(&table, &reader), ByteLoadU16(expect.data() + 2 * i)) << name << " " << i;
            // Description and codes together have to account for the stream to the byte, with none
            // left over and none counted too many.
            EXPECT_EQ(TrnBitReaderBytesConsumed(&reader), stream.size()) << name;
            ++seen[1];
        } else if (kind == "shadow") {
            uint32_t width, rows;
            words >> width >> rows;
            // One bit a pixel, rounded up to whole bytes: a width of 9 gives (9 + 7) / 8 = 2.
            uint32_t pitch = (width + 7) / 8;
            // The filler makes pixels that the decoder leaves unwritten show up in the comparison,
            // zeros included.
            std::vector<uint8_t> image(pitch * rows, 0xEE);
            ASSERT_TRUE(TrnShadowDecode(stream.data(), (uint32_t)stream.size(), image.data(), width, pitch, rows))
                << name;
            EXPECT_EQ(image, expect) << name;
            // And the encoder gives the writer's bytes back.
            std::vector<uint8_t> again(stream.size() + 16);
            // The 16 spare bytes let an encoding that is too long appear with its real length
            // instead of being cut to the expected one.
            uint32_t n = TrnShadowEncode(image.data(), width, pitch, rows, again.data(), (uint32_t)again.size());
            again.resize(n);
            EXPECT_EQ(again, stream) << name;
            ++seen[2];
        } else {
            // A kind this test does not know counts as a failure, so a new one cannot go untested
            // unnoticed.
            ADD_FAILURE() << line;
        }
    }
    // The script must list the same number of cases for every seed; adding a case there means
    // raising the total here.
    EXPECT_EQ(seen[0], 10);
    EXPECT_EQ(seen[1], 6);
    EXPECT_EQ(seen[2], 5);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TrnCodecReference, testing::Values(1, 2, 3));

}  // namespace
