// The ramps, band layout, converters, quads, histograms and pen against a
// Python model written from their rules, on random inputs.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/gr/fnt/fntband.h"
#include "engine/gr/fnt/fntcolor.h"
#include "engine/gr/fnt/fntconv.h"
#include "engine/gr/fnt/fnthist.h"
#include "engine/gr/fnt/fntpen.h"
#include "engine/gr/fnt/fntquad.h"

namespace {

// Runs a Python script that writes test cases as lines of integers, then feeds the inputs to the
// font code and compares the results with the script's answers. Floats travel as their 32-bit
// patterns, so those comparisons are exact to the bit. The cases are loaded once, on first use,
// and shared by the tests; each test picks its own by the kind word at the start of a line. The
// order in which a test reads inputs and collects results has to match the order the script writes
// them.
struct ModelCase {
    std::string kind;
    std::vector<int64_t> in, out;
};

// The process id in the path keeps test processes running at the same time from overwriting each
// other's file. If the script fails, the expectation records it and loading goes on; with no file
// the list stays empty, which ForEach reports as well.
std::vector<ModelCase> LoadModel() {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_fntmodel_cases.txt";
    const std::string line = std::string(TQ_PYTHON3) + " " + TQ_FNTMODEL + " 4711 60 " + path;
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    std::vector<ModelCase> cases;
    std::ifstream file(path);
    std::string text;
    while (std::getline(file, text)) {
        std::istringstream s(text);
        ModelCase c;
        s >> c.kind;
        std::string word;
        // A line is the kind, the inputs, a lone bar, then the expected results: "hist 5 6 | 7"
        // gives in = {5, 6} and out = {7}.
        bool out = false;
        while (s >> word) {
            if (word == "|")
                out = true;
            else
                (out ? c.out : c.in).push_back(std::stoll(word));
        }
        cases.push_back(std::move(c));
    }
    std::remove(path.c_str());
    return cases;
}

const std::vector<ModelCase>& Cases() {
    static const std::vector<ModelCase> s_cases = LoadModel();
    return s_cases;
}

// Only the low 32 bits count: 1065353216 is 0x3F800000, which becomes 1.0f.
float F(int64_t bits) {
    uint32_t b = (uint32_t)bits;
    float v;
    memcpy(&v, &b, 4);
    return v;
}

// Going through uint32_t keeps the result non-negative: -1.0f gives 3212836864 rather than a
// negative number, so the script has to write patterns as unsigned.
int64_t Bits(float v) {
    uint32_t b;
    memcpy(&b, &v, 4);
    return b;
}

template <class Check>
void ForEach(const char* kind, Check check) {
    int n = 0;
    for (const ModelCase& c : Cases()) {
        if (c.kind != kind)
            continue;
        ++n;
        SCOPED_TRACE(::testing::Message() << kind << " case " << n);
        check(c);
        // An ASSERT inside check only leaves the lambda, so the loop has to look for the failure
        // itself. Stopping here keeps one fault from being repeated for the remaining cases.
        if (::testing::Test::HasFailure())
            return;
    }
    // Without this, a misspelled kind or an empty case file would let the test pass with nothing
    // checked.
    EXPECT_GT(n, 0) << "the model wrote no " << kind << " cases";
}

}  // namespace

TEST(FontModel, RampsMatch) {
    FontColorSetConverter(nullptr);
    ForEach("ramp", [](const ModelCase& c) {
        const uint8_t color[4] = {(uint8_t)c.in[0], (uint8_t)c.in[1], (uint8_t)c.in[2], (uint8_t)c.in[3]};
        const uint8_t alpha[2] = {(uint8_t)c.in[4], (uint8_t)c.in[5]}, knees[2] = {(uint8_t)c.in[6], (uint8_t)c.in[7]};
        const uint32_t* ramp = FontColorGetRamp(2, color, alpha, knees);
        ASSERT_EQ(c.out.size(), FONT_RAMP_ENTRIES);
        for (uint32_t i = 0; i < FONT_RAMP_ENTRIES; ++i)
            ASSERT_EQ(ramp[i], (uint32_t)c.out[i]) << "entry " << i;
    });
    FontColorPurge(1);
}

TEST(FontModel, BandsPagesAndQuadsMatch) {
    ForEach("band", [](const ModelCase& c) {
        const float hs = F(c.in[0]), pos[3] = {F(c.in[1]), F(c.in[2]), F(c.in[3])};
        const float clip[4] = {F(c.in[4]), F(c.in[5]), F(c.in[6]), F(c.in[7])};
        const Coord2u raster = {(uint32_t)c.in[8], (uint32_t)c.in[9]};
        FontBand band;
        FontBandSetup(&band, hs, pos, clip, raster);
        // Results of several calls go into one list, so a single comparison at the end covers
        // values and lengths together.
        std::vector<int64_t> got = {band.m_x0, band.m_y0, band.m_x1, band.m_y1, band.m_bandDims.x,
                                    band.m_bandDims.y, band.m_levels};
        uint32_t pages, fullLv, lastLv;
        Coord2u full, last;
        FontBandGetPages(&band, &pages, &full, &last, &fullLv, &lastLv);
        got.insert(got.end(), {pages, full.x, full.y, last.x, last.y, fullLv, lastLv});
        // The model writes the band count ahead of the per-band values, but it is known only once
        // FontBandGetBand returns false, so these wait in their own list.
        std::vector<int64_t> perBand;
        uint32_t count = 0;
        Coord2u dims;
        FontBandClip bc;
        int32_t next;
        while (FontBandGetBand(&band, count, &dims, &bc, &next)) {
            perBand.insert(perBand.end(), {dims.x, bc.x0, bc.y0, bc.x1, bc.y1, next});
            ++count;
        }
        got.push_back(count);
        got.insert(got.end(), perBand.begin(), perBand.end());
        std::vector<FontQuadVertex> verts;
        std::vector<uint16_t> idx;
        std::vector<uint32_t> starts;
        // The quads take the count found by the loop above, so the band has to stay alive until
        // they are built.
        FontBuildQuads(hs, pos, clip, raster, &band, count, &verts, &idx, &starts);
        got.push_back((int64_t)verts.size());
        for (const FontQuadVertex& v : verts)
            got.insert(got.end(), {Bits(v.x), Bits(v.y), Bits(v.z), Bits(v.u), Bits(v.v)});
        got.insert(got.end(), idx.begin(), idx.end());
        got.insert(got.end(), starts.begin(), starts.end());
        FontBandDestroy(&band);
        EXPECT_EQ(got, c.out);
    });
}

TEST(FontModel, ConvertersMatch) {
    std::vector<uint32_t> ramp(FONT_RAMP_ENTRIES);
    // The multiplier is odd, so the products modulo 2^32 differ for different i and a lookup of
    // the wrong entry yields a different 32-bit color. Entry 0 is 12345 and entry 1 is 2654448106.
    for (uint32_t i = 0; i < FONT_RAMP_ENTRIES; ++i)
        ramp[i] = (uint32_t)(i * 2654435761u + 12345);
    ForEach("conv", [&](const ModelCase& c) {
        const uint32_t bpp = (uint32_t)c.in[0], effects = (uint32_t)c.in[1];
        const Coord2u dims = {(uint32_t)c.in[2], (uint32_t)c.in[3]};
        // Coverage takes up the rest of the inputs after the four header values.
        std::vector<uint8_t> cov(c.in.begin() + 4, c.in.end());
        // The band sits at (3, 2) of a wider page; pixels around it stay.
        const uint32_t pageWidth = dims.x + 5, pageRows = dims.y + 3;
        // For a 4 by 2 band the page is 9 by 5, leaving three columns left, two right, two rows
        // above and one below. The 0xA5 fill makes a stray write there visible.
        std::vector<uint8_t> page((size_t)pageWidth * pageRows * bpp, 0xA5);
        uint8_t* pageLevels[1] = {page.data()};
        const uint8_t* bandLevels[1] = {cov.data()};
        FontConvert(pageLevels, {3, 2}, pageWidth, bandLevels, dims, 1, effects, ramp.data(), bpp);
        size_t k = 0;
        for (uint32_t y = 0; y < pageRows; ++y) {
            for (uint32_t x = 0; x < pageWidth; ++x) {
                // Clearing v first leaves the bytes above bpp zero, as they are in want, so one
                // comparison serves each pixel size.
                uint32_t v = 0;
                memcpy(&v, &page[((size_t)y * pageWidth + x) * bpp], bpp);
                const bool inside = x >= 3 && x < 3 + dims.x && y >= 2 && y < 2 + dims.y;
                uint32_t want = 0;
                // k moves only inside the band, so the expected pixels are used up row by row
                // without the border.
                if (inside)
                    want = (uint32_t)c.out[k++];
                else
                    memset(&want, 0xA5, bpp);
                ASSERT_EQ(v, want) << "pixel " << x << "," << y;
            }
        }
    });
}

TEST(FontModel, HistogramStatisticsMatch) {
    ForEach("hist", [](const ModelCase& c) {
        uint32_t hist[256];
        for (int i = 0; i < 256; ++i)
            hist[i] = (uint32_t)c.in[i];
        // The 256 bins come first, so the range and the percentage sit at 256 to 258.
        const uint32_t first = (uint32_t)c.in[256], last = (uint32_t)c.in[257], percent = (uint32_t)c.in[258];
        EXPECT_EQ(FontHistMode(hist, first, last), (uint32_t)c.out[0]);
        EXPECT_EQ(FontHistPercentile(hist, first, last, percent), (uint32_t)c.out[1]);
    });
}

TEST(FontModel, PenMatches) {
    ForEach("pen", [](const ModelCase& c) {
        FontPen pen;
        FontPenReset(&pen, (uint32_t)c.in[0]);
        std::vector<int64_t> got;
        // After the reset value each operation takes 12 integers: kind, valid, four lefts, four
        // widths, amount and a flag used only by FontPenPlace. With 25 inputs, operations start at
        // 1 and 13.
        for (size_t i = 1; i + 12 <= c.in.size(); i += 12) {
            const int64_t* op = &c.in[i];
            FontGlyphProfile p;
            for (int q = 0; q < 4; ++q) {
                p.left[q] = (uint32_t)op[2 + q];
                p.width[q] = (uint32_t)op[6 + q];
            }
            p.valid = (uint32_t)op[1];
            const uint32_t amount = (uint32_t)op[10];
            uint32_t r = op[0] == 0   ? FontPenSkip(&pen, amount)
                         : op[0] == 1 ? FontPenPlace(&pen, &p, amount, op[11] != 0)
                                      : FontPenAdvance(&pen, &p, amount);
            // The pen carries over from one operation to the next, so recording its whole state
            // each time shows the first step that drifts, not just a wrong end position.
            got.insert(got.end(), {r, pen.origin, pen.edge[0], pen.edge[1], pen.edge[2], pen.edge[3]});
        }
        EXPECT_EQ(got, c.out);
    });
}
