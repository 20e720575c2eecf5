// Screenshot names and files: the numbering over a folder's names, the
// folder made on the way, and the pictures read back by independent
// decoders (djpeg for the JPEG, ImageMagick for the BMP).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/os/ospath.h"
#include "ui/uiscreenshot.h"

namespace {

namespace fs = std::filesystem;

// One folder listing with the number expected from it. The what text is printed when the case
// fails, and next is 0 where no number is left to give.
struct NumberCase {
    const char* what;
    std::vector<std::u16string> names;
    uint32_t next;
};

// Builds the names tq001.jpg and onwards, both ends included. The number is padded to three
// digits, so 7 becomes tq007.
std::vector<std::u16string> Range(uint32_t first, uint32_t last, const char16_t* ext = u".jpg") {
    std::vector<std::u16string> out;
    for (uint32_t n = first; n <= last; ++n) {
        char name[16];
        snprintf(name, sizeof(name), "tq%03u", n);
        // Exactly five characters are widened, "tq" and three digits, so last must not pass 999:
        // 1000 would be cut to tq100 and repeat an earlier name.
        out.push_back(std::u16string(name, name + 5) + ext);
    }
    return out;
}

// A full folder with one hole. Number n sits at index n - 1 because the range starts at 1, so
// missing = 512 erases index 511. The argument must lie between 1 and 999.
std::vector<std::u16string> AllBut(uint32_t missing) {
    std::vector<std::u16string> out = Range(1, 999);
    out.erase(out.begin() + (missing - 1));
    return out;
}

TEST(UiScreenshotNumbers, TheNextNumberFollowsTheLargestElseTheLowestFree) {
    // Two rules meet here. While the largest number is below 999 the answer is that number plus
    // one, so 1 and 5 give 6 and the gap at 2 to 4 stays. Once 999 is present the search turns to
    // the lowest free number, so 999 and 1 give 2. In the last row "tq 041" counts as 41, while
    // "tq04a1" has the letter among its last three characters and is passed over.
    const NumberCase cases[] = {
        {"an empty folder starts at one", {}, 1},
        {"gaps stay while the largest is below 999", {u"tq001.jpg", u"tq005.jpg"}, 6},
        {"any extension and case count", {u"TQ004.BMP", u"tq002.jpg"}, 5},
        {"number zero is passed by", {u"tq000.jpg"}, 1},
        {"after 999 the lowest free number", {u"tq999.jpg", u"tq001.jpg"}, 2},
        {"after 999 alone, one", {u"tq999.jpg"}, 1},
        {"the only gap is taken", AllBut(512), 512},
        {"every number taken: none", Range(1, 999), 0},
        {"names without three digits are not screenshots", {u"tqabc.jpg", u"tq12x.jpg", u"tq1.2.jpg", u"tq9"}, 1},
        {"the digits are those right before the extension", {u"tq 041.jpg", u"tq04a1.jpg"}, 42},
    };
    for (const NumberCase& c : cases) {
        // The pointers borrow the strings held in the case, which stay in place for the whole
        // call.
        std::vector<const char16_t*> names;
        for (const std::u16string& n : c.names)
            names.push_back(n.c_str());
        EXPECT_EQ(UiScreenshotNextNumber(names.data(), (uint32_t)names.size()), c.next) << c.what;
    }
    // A null entry is skipped without ending the scan: the 3 behind it still counts and gives 4.
    const char16_t* withNull[] = {nullptr, u"tq003.jpg"};
    EXPECT_EQ(UiScreenshotNextNumber(withNull, 2), 4u);
}

// Gives each test a fresh folder under /tmp and removes it with its contents afterwards, so
// numbering in one test can't be changed by files another left behind.
class UiScreenshotFiles : public testing::Test {
protected:
    std::string m_root;
    void SetUp() override {
        ASSERT_TRUE(ExeInitialize());
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/tqshotXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_root = pattern;
    }
    void TearDown() override { fs::remove_all(m_root); }
    // Widens byte by byte, which is right for plain ASCII paths such as those built here. Other
    // UTF-8 text would come out wrong.
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    // Paths are held with the program's separators: compared as the system
    // names them.
    static std::string Narrow(const char16_t* s) {
        // A failed conversion gives an empty string, so the comparison in the test fails and the
        // unset buffer is never read.
        char native[MAX_PATH];
        return OsPathToNative(s, native, sizeof(native)) ? native : "";
    }
    // The temporary stream closes at the end of the statement, so the file is on disk when this
    // returns. The parent folder must exist already, as a failed open is not reported.
    void Touch(const std::string& path) { std::ofstream(path) << "x"; }
};

TEST_F(UiScreenshotFiles, TheFolderIsMadeAndTheNameNumbered) {
    // Neither a, b nor Screens exists yet, so the call has to make three levels.
    const std::string folder = m_root + "/a/b/Screens";
    char16_t path[MAX_PATH];
    ASSERT_EQ(UiScreenshotMakePathIn(Wide(folder).c_str(), MAX_PATH, path), 1u);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Narrow(path), folder + "/tq001.jpg");

    Touch(folder + "/tq001.jpg");
    // A BMP takes up a number just as a JPEG does. This 5 is the largest that counts, hence tq006
    // below; had the 900 been counted, the result would be tq901.
    Touch(folder + "/tq005.bmp");
    Touch(folder + "/tq900.txt.old");  // not the listing's pattern
    Touch(folder + "/tqxyz.jpg");
    ASSERT_EQ(UiScreenshotMakePathIn(Wide(folder).c_str(), MAX_PATH, path), 1u);
    EXPECT_EQ(Narrow(path), folder + "/tq006.jpg");

    // Too short a buffer gets no half path.
    EXPECT_EQ(UiScreenshotMakePathIn(Wide(folder).c_str(), 8, path), 0u);
    // The buffer still held the tq006 path from the call before, so a zero here shows that the
    // failing call emptied it.
    EXPECT_EQ(path[0], 0);
}

TEST_F(UiScreenshotFiles, AFullOrUnmakeableFolderGivesNoPath) {
    const std::string full = m_root + "/full";
    fs::create_directories(full);
    // With 1 to 999 all taken the numbering answers 0, and the path maker must turn that into a
    // failure, not into a name tq000.
    for (const std::u16string& name : Range(1, 999))
        Touch(full + "/" + std::string(name.begin(), name.end()));
    char16_t path[MAX_PATH];
    EXPECT_EQ(UiScreenshotMakePathIn(Wide(full).c_str(), MAX_PATH, path), 0u);

    // A file stands where the folder would go.
    Touch(m_root + "/blocked");
    EXPECT_EQ(UiScreenshotMakePathIn(Wide(m_root + "/blocked/Screens").c_str(), MAX_PATH, path), 0u);
}

// A picture with colour changing slowly across it, as the back buffer
// holds it (bytes blue, green, red, alpha).
std::vector<uint8_t> Picture(uint32_t width, uint32_t height) {
    // Widening to size_t before multiplying keeps the byte count from wrapping at 32 bits.
    std::vector<uint8_t> pixels((size_t)width * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[((size_t)y * width + x) * 4];
            // The three ramps stay inside a byte. For 64 x 40 pixels blue runs from 40 to 197,
            // green from 200 down to 54 and red from 60 to 158, so no channel wraps and makes a
            // hard edge that would cost JPEG quality.
            p[0] = (uint8_t)(40 + 160 * x / width);
            p[1] = (uint8_t)(200 - 150 * y / height);
            p[2] = (uint8_t)(60 + 100 * (x + y) / (width + height));
            p[3] = 0xFF;
        }
    }
    return pixels;
}

// The binary PPM a decoder wrote: its RGB bytes.
std::vector<uint8_t> ReadPpm(const std::string& path, uint32_t* width, uint32_t* height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    uint32_t maxValue = 0;
    in >> magic >> *width >> *height >> maxValue;
    // One whitespace byte separates the header from the binary data. Left in the stream, it would
    // shift every sample by one.
    in.get();
    // A maximum of 255 means one byte per sample, which the size computed below relies on.
    if (magic != "P6" || maxValue != 255)
        return {};
    std::vector<uint8_t> rgb((size_t)*width * *height * 3);
    in.read((char*)rgb.data(), (std::streamsize)rgb.size());
    // A file shorter than its header promises sets the stream's fail state and yields an empty
    // result instead of a picture padded with zeros.
    return in ? rgb : std::vector<uint8_t>{};
}

// Peak signal-to-noise ratio in decibels over the colour samples, alpha left out. The pixel count
// comes from rgb, so callers first check that it is not empty and that the sizes agree.
double Psnr(const std::vector<uint8_t>& bgra, const std::vector<uint8_t>& rgb) {
    double sum = 0;
    const size_t pixels = rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            // The source is blue first and the decoded data red first: for c = 0 the index 2 - c
            // picks red, for c = 2 blue.
            const double d = (double)bgra[i * 4 + 2 - c] - rgb[i * 3 + c];
            sum += d * d;
        }
    const double mse = sum / (double)(pixels * 3);
    // Equal pictures would divide by zero, so 99 stands for an exact match. A difference of 1 in
    // every sample gives about 48 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Runs an outside decoder and reads what it wrote. If the command fails, w and h keep the caller's
// zeros, so the size checks that follow report it.
std::vector<uint8_t> Decode(const std::string& command, const std::string& ppm, uint32_t* w, uint32_t* h) {
    if (std::system(command.c_str()) != 0)
        return {};
    return ReadPpm(ppm, w, h);
}

TEST_F(UiScreenshotFiles, TheJpegDecodesToThePicture) {
    constexpr uint32_t W = 64, H = 40;
    const std::vector<uint8_t> pixels = Picture(W, H);
    const std::string file = m_root + "/tq001.jpg";
    std::u16string path16 = Wide(file);
    char16_t path[MAX_PATH];
    // The path goes in through a writable buffer because the writer may change its extension. The
    // + 1 copies the terminating zero.
    std::copy(path16.c_str(), path16.c_str() + path16.size() + 1, path);
    ASSERT_EQ(UiScreenshotWrite(MAX_PATH, path, pixels.data(), W, H, false), 1u);
    EXPECT_EQ(Narrow(path), file);
    EXPECT_FALSE(fs::exists(m_root + "/tq001.bmp"));
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> rgb = Decode("djpeg -pnm -outfile " + m_root + "/j.ppm " + file, m_root + "/j.ppm", &w, &h);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    ASSERT_FALSE(rgb.empty());
    // A smooth picture at the writer's quality loses little: 30 dB.
    EXPECT_GT(Psnr(pixels, rgb), 30.0);
}

// The BMP is written when asked for, and when the JPEG cannot be (a folder
// stands at its name): the path then names the BMP, which holds the picture
// exactly.
TEST_F(UiScreenshotFiles, TheBmpIsWrittenWhenAskedOrWhenTheJpegFails) {
    // At three bytes a pixel a row is 99 bytes, and BMP rows end on a multiple of four, so a
    // reader or writer that forgot the padding would skew the picture.
    constexpr uint32_t W = 33, H = 7;  // rows padded in the file
    const std::vector<uint8_t> pixels = Picture(W, H);
    struct Case {
        const char* what;
        bool bmp;
        bool blockJpeg;
    };
    const Case cases[] = {{"asked for", true, false}, {"the JPEG fails", false, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new number for each case keeps the first case's BMP from passing for the second's.
        const std::string stem = m_root + "/tq00" + std::to_string(++n);
        if (c.blockJpeg)
            fs::create_directories(stem + ".jpg");
        std::u16string path16 = Wide(stem + ".jpg");
        char16_t path[MAX_PATH];
        std::copy(path16.c_str(), path16.c_str() + path16.size() + 1, path);
        ASSERT_EQ(UiScreenshotWrite(MAX_PATH, path, pixels.data(), W, H, c.bmp), 1u);
        EXPECT_EQ(Narrow(path), stem + ".bmp");
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> rgb =
            Decode("convert " + stem + ".bmp ppm:" + stem + ".ppm", stem + ".ppm", &w, &h);
        ASSERT_EQ(w, W);
        ASSERT_EQ(h, H);
        ASSERT_FALSE(rgb.empty());
        // One sample off by one among the 693 would give about 76.5 dB, so 99 is reached by an
        // exact copy alone.
        EXPECT_EQ(Psnr(pixels, rgb), 99.0);
    }
}

TEST_F(UiScreenshotFiles, NothingIsWrittenWithoutAPictureOrAPlace) {
    const std::vector<uint8_t> pixels = Picture(4, 4);
    char16_t path[MAX_PATH];
    std::u16string none = Wide(m_root + "/tq001.jpg");
    std::copy(none.c_str(), none.c_str() + none.size() + 1, path);
    EXPECT_EQ(UiScreenshotWrite(MAX_PATH, path, pixels.data(), 0, 4, false), 0u);
    // The refused width of 0 must not leave an empty file behind either.
    EXPECT_TRUE(fs::is_empty(m_root));
    // Neither file can be made in a folder that is not there.
    std::u16string missing = Wide(m_root + "/gone/tq001.jpg");
    std::copy(missing.c_str(), missing.c_str() + missing.size() + 1, path);
    EXPECT_EQ(UiScreenshotWrite(MAX_PATH, path, pixels.data(), 4, 4, false), 0u);
    EXPECT_TRUE(fs::is_empty(m_root));
}

}  // namespace
