// Glyph records, glyph tables and the built-in block; world ranges against
// FreeType's rendering of the same face and size.
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/gr/fnt/fntbuiltin.h"
#include "engine/gr/fnt/fntglyph.h"
#include "engine/gr/fnt/fnthist.h"
#include "engine/gr/fnt/fntpen.h"
#include "engine/gr/fnt/fntrle.h"
#include "tests/support/testlogsink.h"

namespace {

// Nibbles packed low half first.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& nibbles) {
    // The size is rounded up, so an odd number of nibbles leaves the last byte's high half at 0.
    // Records made here may therefore carry one padding nibble.
    std::vector<uint8_t> out((nibbles.size() + 1) / 2, 0);
    for (size_t i = 0; i < nibbles.size(); ++i)
        out[i / 2] |= (uint8_t)(nibbles[i] << (i & 1 ? 4 : 0));
    return out;
}

// Collects pixels until the reader ends. A record that turns bad on the way gives the pixels
// before the damage, so callers check the size or m_bad themselves.
std::vector<uint8_t> Decode(FontRle* rle) {
    std::vector<uint8_t> pixels;
    uint8_t c;
    while (FontRleRead(rle, &c))
        pixels.push_back(c);
    return pixels;
}

// A file that cannot be opened gives an empty vector, which shows up later as a glyph count of 0.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

int RunLine(const std::string& line) {
    return std::system(line.c_str());
}

}  // namespace

TEST(FontRle, NumbersRunsAndTypes) {
    // Small number 9,2 = 17 as the width; run 15,15,3 = 34 pixels of 0.
    FontRle rle;
    // In order: top 1, width 17 + 1, height 1 + 1, type 1, code 0 with its run of 34, code 15 with
    // its run of 2. The runs add up to the 18 * 2 = 36 pixels.
    auto rec = Pack({1, 9, 2, 1, 1, 0, 15, 15, 3, 15, 1});
    ASSERT_TRUE(FontRleOpen(&rle, rec.data(), rec.size(), 0));
    EXPECT_EQ(rle.m_top, 1u);
    EXPECT_EQ(rle.m_width, 18u);
    EXPECT_EQ(rle.m_height, 2u);
    uint8_t c;
    uint32_t n;
    ASSERT_TRUE(FontRleReadSpan(&rle, &c, &n));
    EXPECT_EQ(c, 0);
    EXPECT_EQ(n, 34u);
    // Then a 15-code run of 2 at 255.
    ASSERT_TRUE(FontRleReadSpan(&rle, &c, &n));
    EXPECT_EQ(c, 255);
    EXPECT_EQ(n, 2u);
    EXPECT_FALSE(FontRleRead(&rle, &c));
    EXPECT_EQ(FontRleEnd(&rle), rec.size());

    // Type 15 of a 5 x 20 glyph whose first run is 5: the top row is inked.
    auto inked = Pack({0, 4, 8 | 3, 2, 15, 4, 15, 15, 15, 15, 15, 15, 4});
    ASSERT_TRUE(FontRleOpen(&rle, inked.data(), inked.size(), 0));
    auto pixels = Decode(&rle);
    ASSERT_EQ(pixels.size(), 100u);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 5), std::vector<uint8_t>(5, 255));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 255), 5);

    // Type 1 single-pixel codes take the table's coverage.
    auto coded = Pack({0, 2, 0, 1, 1, 7, 14, 0});
    ASSERT_TRUE(FontRleOpen(&rle, coded.data(), coded.size(), 0));
    EXPECT_EQ(Decode(&rle), (std::vector<uint8_t>{102, 189, 247}));
    EXPECT_EQ(FontRleEnd(&rle), coded.size());
}

TEST(FontRle, SkipStopsAtTheEnd) {
    auto rec = Pack({0, 3, 1, 0, 2, 4});  // 4 x 2: three of 0 then five of 255
    FontRle rle;
    ASSERT_TRUE(FontRleOpen(&rle, rec.data(), rec.size(), 0));
    ASSERT_TRUE(FontRleSkip(&rle, 2));
    uint8_t c;
    ASSERT_TRUE(FontRleRead(&rle, &c));
    EXPECT_EQ(c, 0);
    ASSERT_TRUE(FontRleRead(&rle, &c));
    EXPECT_EQ(c, 255);
    // Four of the eight pixels are used by now, so a skip of 5 runs out one short.
    EXPECT_FALSE(FontRleSkip(&rle, 5));
    ASSERT_TRUE(FontRleOpen(&rle, rec.data(), rec.size(), 0));
    // The all-pixels value reaches the same end but reports success, because no definite count was
    // asked for.
    EXPECT_TRUE(FontRleSkip(&rle, 0xFFFFFFFF));
    EXPECT_EQ(FontRleEnd(&rle), rec.size());
}

TEST(FontRle, DamagedRecordsReadAsEnded) {
    struct Case {
        const char* what;
        std::vector<uint8_t> nibbles;
        size_t cut;  // bytes kept (0: all)
    };
    // Every case already fails in FontRleOpen, at the header or the first run. The cut to 2 bytes
    // keeps the four header nibbles and drops the run number; the cut to 1 byte ends before the
    // width.
    const Case cases[] = {
        {"unknown type", {0, 0, 0, 7, 0}, 0},
        {"run past the glyph", {0, 1, 0, 0, 2}, 0},  // 2 pixels, run of 3
        {"endless run past the glyph", {0, 0, 0, 0, 15, 15, 15, 15, 15, 15}, 0},
        {"record past the data end", {0, 3, 3, 0, 15, 0}, 2},
        {"header past the data end", {8, 8}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rec = Pack(c.nibbles);
        if (c.cut)
            rec.resize(c.cut);
        FontRle rle;
        FontRleOpen(&rle, rec.data(), rec.size(), 0);
        // Reading from a refused reader has to end at once rather than loop or return pixels for
        // ever.
        Decode(&rle);
        EXPECT_TRUE(rle.m_bad);
        EXPECT_EQ(FontRleEnd(&rle), 0u);
        FontGlyph g;
        // Parsing must refuse the same bytes, since a length of 0 is how it reports an unsound
        // record.
        EXPECT_EQ(FontGlyphParse({rec.data(), rec.size()}, 0, 0, &g), 0u);
    }
}

TEST(FontGlyphTable, HomeSlotsAndChains) {
    FontGlyphTable table;
    FontGlyphTableInit(&table);
    FontGlyph a{}, b{};
    a.offset = 11;
    b.offset = 22;
    FontGlyphTableAdd(&table, 65, &a);
    // The default mask is 2047, so 65 and 65 + 2048 share home slot 65. The newer glyph takes the
    // slot and the older one moves to an entry reached through next, where 0 would mean no further
    // entry.
    FontGlyphTableAdd(&table, 65 + 2048, &b);
    EXPECT_EQ(table.m_entries[65].ch, 65 + 2048);
    ASSERT_NE(table.m_entries[65].next, 0u);
    EXPECT_EQ(table.m_entries[table.m_entries[65].next].ch, 65);
    ASSERT_NE(FontGlyphTableFind(&table, 65), nullptr);
    EXPECT_EQ(FontGlyphTableFind(&table, 65)->offset, 11u);
    EXPECT_EQ(FontGlyphTableFind(&table, 65 + 2048)->offset, 22u);
    // This character has the same home slot but was not added, so the search must compare
    // characters along the chain and not trust the slot.
    EXPECT_EQ(FontGlyphTableFind(&table, 65 + 4096), nullptr);
    uint32_t ch = 0, seen = 0;
    for (FontGlyph* e = FontGlyphTableNext(&table, nullptr, &ch); e; e = FontGlyphTableNext(&table, e, &ch))
        seen += ch;
    // The sum shows that both characters are visited once each without fixing the order of the
    // walk.
    EXPECT_EQ(seen, 65u + 65 + 2048);
    FontGlyphTableDestroy(&table);
}

TEST(FontGlyphTableDeath, CharacterZero) {
    FontGlyphTable table;
    FontGlyphTableInit(&table);
    FontGlyph g{};
    // An entry keeps its character in 16 bits, where 0x10000 would become 0, so adding it has to
    // die.
    EXPECT_DEATH(FontGlyphTableAdd(&table, 0x10000, &g), "ch");
}

TEST(FontGlyphTable, LoadStopsAtDamageAndAtTheRangeEnd) {
    // Three good 1 x 1 glyphs, then a damaged one, then a good one.
    std::vector<uint8_t> data = Pack({0, 0, 0, 0, 0, 0});  // 3 bytes: one glyph
    std::vector<uint8_t> range;
    for (int i = 0; i < 3; ++i)
        range.insert(range.end(), data.begin(), data.end());
    // Type 9 is unknown, so this record has no usable length and the good glyph after it cannot be
    // located.
    auto bad = Pack({0, 0, 0, 9, 0, 0});
    range.insert(range.end(), bad.begin(), bad.end());
    range.insert(range.end(), data.begin(), data.end());
    struct Case {
        uint32_t term;
        uint32_t added;
        int logged;
    };
    // Up to 200 the load adds characters 100 to 102, then meets the damage and logs it once. With
    // 102 as the end it stops after 100 and 101, before the damaged record, and logs nothing.
    for (const Case& c : {Case{200, 3, 1}, Case{102, 2, 0}}) {
        SCOPED_TRACE(c.term);
        LogCaptureAllInstall();
        LogCaptureAllClear();
        FontGlyphTable table;
        FontGlyphTableInit(&table);
        // The mask decides every home slot, so it is set before the first glyph is added.
        FontGlyphTableSetMask(&table, c.term - 100 + 1);
        EXPECT_EQ(FontGlyphTableLoad(&table, {range.data(), range.size()}, 0, 100, c.term), c.added);
        EXPECT_EQ(FontGlyphTableFind(&table, 100 + c.added), nullptr);
        EXPECT_NE(FontGlyphTableFind(&table, 100 + c.added - 1), nullptr);
        EXPECT_EQ(LogCaptureAllContaining("damaged"), c.logged);
        LogCaptureAllRemove();
        FontGlyphTableDestroy(&table);
    }
}

TEST(FontGlyph, MeasureSizeAndDraw) {
    // A 4 x 4 glyph with top 2 in a cell of 8 rows: an L shape.
    //   X . . .
    //   X . . .
    //   X . . .
    //   X X X X
    auto rec = Pack({2, 3, 3, 15, 0, 2, 0, 2, 0, 2, 3});
    FontRangeData range = {rec.data(), rec.size()};
    FontGlyph g;
    ASSERT_EQ(FontGlyphParse(range, 0, 5, &g), rec.size());
    EXPECT_EQ(g.range, 5u);
    Coord2u size = FontGlyphGetSize(&g, range);
    EXPECT_EQ(size.x, 4u);
    EXPECT_EQ(size.y, 4u);
    FontGlyphMeasure(&g, range, 8, 128, true);
    // Rows 2..5 of 8: quarters 1, 1, 2, 2.
    EXPECT_EQ(g.profile.valid, 1u);
    // A quarter without ink keeps an all-ones left and a width of 0. FontPenPlace tests the width
    // first, so that left never enters its sums.
    EXPECT_EQ(g.profile.left[0], 0xFFFFFFFFu);
    EXPECT_EQ(g.profile.width[0], 0u);
    EXPECT_EQ(g.profile.left[1], 0u);
    EXPECT_EQ(g.profile.width[1], 1u);
    EXPECT_EQ(g.profile.left[2], 0u);
    // The third quarter holds cell rows 4 and 5; the foot in row 5 widens it to all 4 columns.
    EXPECT_EQ(g.profile.width[2], 4u);
    FontGlyphMeasure(&g, range, 8, 128, false);
    EXPECT_EQ(g.profile.valid, 0u);
    // Without measuring, a quarter that has no ink also gets the glyph's full width, which makes
    // the profile a plain box.
    EXPECT_EQ(g.profile.width[3], 4u);

    // Clip columns 1..3 and cell rows 3..7 into a buffer that already holds 9.
    std::vector<uint8_t> dest(4 * 4, 9);
    // The clip is 2 columns by 4 rows, so dest row 0 is cell row 3 and dest column 0 is glyph
    // column 1. The pitch of 4 leaves two columns in each row that must stay untouched.
    const uint32_t clip[4] = {1, 3, 3, 7};
    FontGlyphDraw(&g, dest.data(), range, 4, clip);
    const std::vector<uint8_t> want = {9, 9, 9, 9,  // row 3: columns 1, 2 blank
                                       9, 9, 9, 9,   // row 4
                                       255, 255, 9, 9,  // row 5: the foot
                                       9, 9, 9, 9};
    // Blank pixels leave the 9s standing, so a glyph drawn over another one's box does not wipe
    // its ink.
    EXPECT_EQ(dest, want);
}

TEST(FontHist, CountsAndPercentiles) {
    auto a = Pack({0, 3, 1, 0, 2, 4});  // 3 of 0, 5 of 255
    auto b = Pack({0, 1, 0, 1, 5, 9});  // 165, 206
    std::vector<uint8_t> data = a;
    data.insert(data.end(), b.begin(), b.end());
    uint32_t hist[256];
    FontHistBuild(hist, data.data(), data.data() + data.size());
    EXPECT_EQ(hist[0], 3u);
    EXPECT_EQ(hist[255], 5u);
    EXPECT_EQ(hist[165], 1u);
    EXPECT_EQ(hist[206], 1u);
    // A damaged tail counts nothing of itself.
    data.push_back(0x70);
    FontHistBuild(hist, data.data(), data.data() + data.size());
    EXPECT_EQ(hist[0], 3u);

    uint32_t h[256] = {};
    h[100] = 10;
    h[200] = 10;
    // Half of the 20 pixels is 10, which the 10 at value 100 do not exceed, so the answer moves on
    // to 200. At 40 percent the 8 is exceeded at 100.
    EXPECT_EQ(FontHistPercentile(h, 1, 254, 50), 200u);
    EXPECT_EQ(FontHistPercentile(h, 1, 254, 40), 100u);
    // Nothing is counted between 1 and 99, so the first value of the range comes back.
    EXPECT_EQ(FontHistPercentile(h, 1, 99, 40), 1u);
    // Values 100 and 200 tie at 10, and the lower one wins.
    EXPECT_EQ(FontHistMode(h, 0, 255), 100u);
}

TEST(FontHistDeath, FirstAboveLast) {
    uint32_t h[256] = {};
    EXPECT_DEATH(FontHistMode(h, 5, 4), "first <= last");
}

// The records of a world range decode to FreeType's boxes for the face and
// size, and every pixel to the table coverage nearest FreeType's.
void CheckAgainstFreeType(const char* face, uint32_t pixels, uint32_t first, uint32_t term,
                          const std::vector<uint8_t>& data) {
    // The process id and the first character keep test processes and ranges that run at the same
    // time out of each other's files.
    const std::string out = ::testing::TempDir() + std::to_string(getpid()) + "_fntoracle_" + std::to_string(first) + ".txt";
    const std::string line = std::string(TQ_PYTHON3) + " " + TQ_FNTORACLE + " " + face + " " +
                             std::to_string(pixels) + " " + std::to_string(first) + " " + std::to_string(term) + " " + out;
    // A fatal assertion leaves this helper but not the test that called it, which carries on with
    // its next step.
    ASSERT_EQ(RunLine(line), 0) << line;
    std::ifstream oracle(out);
    FontGlyphTable table;
    FontGlyphTableInit(&table);
    FontGlyphTableSetMask(&table, term - first + 1);
    FontRangeData range = {data.data(), data.size()};
    // Characters are numbered by their position among the records, so one record too few or too
    // many would shift every later glyph. The count must be exactly term - first.
    ASSERT_EQ(FontGlyphTableLoad(&table, range, 0, first, term), term - first);
    std::string text;
    uint32_t inked = 0;
    // Each line holds a character code, its top, width and row count, then the raw coverage of
    // every pixel row by row.
    while (std::getline(oracle, text)) {
        std::istringstream s(text);
        int code, top, width, rows;
        s >> code >> top >> width >> rows;
        SCOPED_TRACE(code);
        std::vector<int> raw;
        for (int v; s >> v;)
            raw.push_back(v);
        if (top < 0) {  // rows above the cell are cut
            // With a top of -2 and a width of 5, the first 10 values go and two rows are taken off
            // the count. The minimum keeps the erase within short data.
            raw.erase(raw.begin(), raw.begin() + std::min<size_t>(raw.size(), (size_t)-top * width));
            rows += top;
            top = 0;
        }
        const FontGlyph* g = FontGlyphTableFind(&table, code);
        ASSERT_NE(g, nullptr);
        FontRle rle;
        ASSERT_TRUE(FontRleOpen(&rle, data.data(), data.size(), g->offset));
        if (!width || rows <= 0) {
            // The header stores width and height less one and cannot express an empty box, so a
            // blank glyph is a single pixel.
            EXPECT_EQ(rle.m_width * rle.m_height, 1u);
            continue;
        }
        ++inked;
        EXPECT_EQ((int)rle.m_top, top);
        EXPECT_EQ((int)rle.m_width, width);
        EXPECT_EQ((int)rle.m_height, rows);
        auto pix = Decode(&rle);
        ASSERT_EQ(pix.size(), raw.size());
        for (size_t i = 0; i < pix.size(); ++i) {
            int nearest = 255;
            for (uint8_t t : g_fontCoverage)
                nearest = std::min(nearest, std::abs(t - raw[i]));
            // Distances are compared, not values, so either neighbour is accepted for a raw value
            // halfway between two table entries, such as 51 between 0 and 102.
            ASSERT_EQ(std::abs(pix[i] - raw[i]), nearest) << "pixel " << i;
            // Distance alone would let through a value on the wrong side: for a raw 90 the nearest
            // entry 102 is 12 away, but so is 78, which is not in the table.
            ASSERT_NE(std::find(std::begin(g_fontCoverage), std::end(g_fontCoverage), pix[i]),
                      std::end(g_fontCoverage));
        }
    }
    // Blank glyphs skip the pixel checks, so more than half of the range has to be inked for the
    // comparison to mean anything.
    EXPECT_GT(inked, (term - first) / 2);
    FontGlyphTableDestroy(&table);
    std::remove(out.c_str());
}

// A plain box (punctuation, digits) after glyphs goes past the ink of every
// quarter of the cell, not of the top one only: a comma after an "e" (ink in
// the lower half) stands after the "e", and the space after it keeps its
// width.
TEST(FontPen, PlainBoxesGoPastTheInkOfEveryQuarter) {
    // After placing at 1 the edges are 1, 1, 8, 8. The comma goes to 8 + 1 = 9 and reaches 9 + 3 =
    // 12; judged by the top quarter alone it would land at 2, over the letter.
    const FontGlyphProfile lowLetter = {{0xFFFFFFFF, 0xFFFFFFFF, 0, 1}, {0, 0, 7, 6}, 1};
    const FontGlyphProfile tallLetter = {{1, 0, 0, 1}, {2, 3, 3, 2}, 1};
    const FontGlyphProfile comma = {{0, 0, 0, 0}, {3, 3, 3, 3}, 0};
    struct Case {
        const FontGlyphProfile* before;
        uint32_t commaAt, reach, spaceFrom;
    };
    const Case cases[] = {
        {&lowLetter, 9, 12, 12},   // ink in quarters 2 and 3 only
        {&tallLetter, 5, 8, 8},    // ink in the top quarter too
        {&comma, 5, 8, 8},         // a plain box before
    };
    for (const Case& c : cases) {
        FontPen pen;
        FontPenClear(&pen);
        EXPECT_EQ(1u, FontPenPlace(&pen, c.before, 1, false));
        FontPenAdvance(&pen, c.before, 0);
        EXPECT_EQ(c.commaAt, FontPenPlace(&pen, &comma, 1, false));
        EXPECT_EQ(c.reach, FontPenAdvance(&pen, &comma, 0));
        // Skipping returns the reach before the gap and moves the origin to that reach plus 4, so
        // the space keeps its full width.
        EXPECT_EQ(c.spaceFrom, FontPenSkip(&pen, 4));
        EXPECT_EQ(c.spaceFrom + 4, pen.origin);
    }
}

TEST(FontWorld, RangesHaveFreeTypeBoxesAndCoverage) {
    struct Case {
        const char* face;
        uint32_t pixels, first, term;
    };
    // Each range runs from first up to but not including term, so 33 to 127 is 94 glyphs. The last
    // one covers Greek and Cyrillic letters.
    const Case cases[] = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12, 33, 127},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 19, 161, 256},
        {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 14, 33, 127},
        {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 16, 913, 1120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        SCOPED_TRACE(c.first);
        // The cases share one file name, which works because each file is read and removed before
        // the next is written.
        const std::string file = ::testing::TempDir() + std::to_string(getpid()) + "_fntrange.bin";
        const std::string line = std::string(TQ_PYTHON3) + " " + TQ_FONT_WRITER + " range " + c.face + " " +
                                 std::to_string(c.pixels) + " " + std::to_string(c.first) + " " +
                                 std::to_string(c.term) + " " + file;
        ASSERT_EQ(RunLine(line), 0) << line;
        CheckAgainstFreeType(c.face, c.pixels, c.first, c.term, ReadFile(file));
        std::remove(file.c_str());
    }
}

// The world's fonts keep every row of their glyphs within the cell of their
// height: the client shows a cell's rows only, and a face drawn at the
// height itself loses its descenders (commas, the tails of g, p, y).
TEST(FontWorld, GlyphsStayWithinTheirCell) {
    const std::string dir = ::testing::TempDir() + std::to_string(getpid()) + "_fntcell";
    const std::string script = dir + ".py", listing = dir + ".txt";
    {
        // The stream closes at the end of this block, so the script is completely on disk before
        // Python runs it.
        std::string writer = TQ_FONT_WRITER;
        std::ofstream py(script);
        // The script puts the folder two levels above the writer on the module path to import
        // worldlib. It keeps the ranges that start at 33 and whose face is not 'fixed', writes
        // each to a file named by its base, and lists them for the loop below.
        py << "import os, sys\n"
              "sys.path.insert(0, os.path.dirname(os.path.dirname('" << writer << "')))\n"
              "from worldlib import fonts\n"
              "with open('" << listing << "', 'w') as listing:\n"
              "    for base, face, height, first, term, write in fonts.files():\n"
              "        if first == 33 and face != 'fixed':\n"
              "            path = '" << dir << "_%d.bin' % base\n"
              "            open(path, 'wb').write(write())\n"
              "            listing.write('%s %d %d %d %s\\n' % (face, height, first, term, path))\n";
    }
    const std::string line = std::string(TQ_PYTHON3) + " " + script;
    ASSERT_EQ(RunLine(line), 0) << line;
    std::ifstream files(listing);
    std::string face, path;
    uint32_t height, first, term, fonts = 0;
    // Fields are split at white space, so neither the face nor the path may contain a blank.
    while (files >> face >> height >> first >> term >> path) {
        SCOPED_TRACE(face + " " + std::to_string(height));
        ++fonts;
        const std::vector<uint8_t> data = ReadFile(path);
        FontGlyphTable table;
        FontGlyphTableInit(&table);
        FontGlyphTableSetMask(&table, term - first + 1);
        ASSERT_EQ(FontGlyphTableLoad(&table, {data.data(), data.size()}, 0, first, term), term - first);
        uint32_t lowest = 0;
        for (uint32_t code = first; code < term; ++code) {
            const FontGlyph* g = FontGlyphTableFind(&table, code);
            ASSERT_NE(g, nullptr);
            FontRle rle;
            ASSERT_TRUE(FontRleOpen(&rle, data.data(), data.size(), g->offset));
            // The top counts rows from the top of the cell, so top plus height is the row just
            // after the glyph's last one and may equal the cell height.
            EXPECT_LE(rle.m_top + rle.m_height, height) << "glyph " << code;
            lowest = std::max(lowest, rle.m_top + rle.m_height);
        }
        // Not drawn needlessly small: the descenders reach the cell's last rows.
        EXPECT_GE(lowest + 2, height);
        FontGlyphTableDestroy(&table);
        std::remove(path.c_str());
    }
    // An empty listing would skip the loop and pass without checking a single glyph.
    EXPECT_GE(fonts, 2u);
    std::remove(script.c_str());
    std::remove(listing.c_str());
}

TEST(FontBuiltin, NinetyFourGlyphsOfTheFace) {
    uint32_t first = 0, bytes = 0;
    const uint8_t* data = nullptr;
    Coord2u cell = {};
    FontGetBuiltinData(&first, &data, &bytes, &cell);
    EXPECT_EQ(first, 33u);
    EXPECT_EQ(cell.x, 18u);
    EXPECT_EQ(cell.y, 21u);
    size_t offset = 0;
    uint32_t glyphs = 0;
    while (offset < bytes) {
        FontGlyph g;
        const size_t n = FontGlyphParse({data, bytes}, offset, 0, &g);
        // Stopping here is needed for more than the report: a length of 0 would leave the offset
        // in place and the loop would never end.
        ASSERT_NE(n, 0u) << "glyph " << glyphs;
        Coord2u size = FontGlyphGetSize(&g, {data, bytes});
        FontRle rle;
        FontRleOpen(&rle, data, bytes, offset);
        EXPECT_LE(rle.m_top + size.y, cell.y) << "glyph " << glyphs;
        offset += n;
        ++glyphs;
    }
    // The records must fill the block exactly, with no bytes left over after the last glyph.
    EXPECT_EQ(offset, bytes);
    EXPECT_EQ(glyphs, 94u);
    // The block is also held to the face's rendering at 16 pixels, under the same checks as the
    // world's ranges.
    CheckAgainstFreeType("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 16, 33, 127,
                         std::vector<uint8_t>(data, data + bytes));
}
