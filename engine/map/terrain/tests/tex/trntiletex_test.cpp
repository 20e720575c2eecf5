// Tile textures and their files: plain images rewritten once into the tile
// file form, the lo-res pieces against libsquish's decode of the hi-res
// quadrants, colour samples, the refusals that give the solid white tile,
// the tile list with its atlas layout, and the import's limit on names.
#include <gtest/gtest.h>

#include <squish.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/gr/grimage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/terrain/tests/trnfixture.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trntiletex.h"
#include "tests/support/testlog.h"

namespace {

// Makes tile images and tile files in memory, loads them, and compares the resulting records block
// by block or texel by texel. A tile file is a hi-res image, then a container with the lo-res
// image and a colour sample, then a 12-byte trailer pointing back at the container. The first
// tests work on bytes alone; the disk tests go through the file layer and have to wait until it
// lets a file go before reading it back. The last ones cover the tile list, its atlas slots and
// the limit of 63 tiles.
uint32_t TileLevelBytes(uint32_t side, uint32_t level) {
    uint32_t blocks = std::max(1u, (side >> level) / 4);
    return blocks * blocks * 16;
}

// A DXT3 image of `side` with `levels` levels: every block distinct, the
// alpha varying so that blends show.
std::vector<uint8_t> PlainImage(uint32_t side, uint32_t levels, uint32_t seed, const char16_t* type = u"dds",
                                uint32_t format = GR_FMT_DXT3) {
    Coord2u dims = {side, side};
    uint8_t** bits = GrImageAlloc(format, &dims, levels, nullptr);
    std::mt19937 rng(seed);
    // DXT1 blocks take 8 bytes and DXT3 blocks 16, of which the first 8 are alpha. The level sizes
    // are worked out for DXT3 and scaled down for DXT1. Level 8 of a 256 image still has one
    // block, since the block count never falls below 1.
    uint32_t blockBytes = format == GR_FMT_DXT1 ? 8 : 16;
    for (uint32_t lv = 0; lv < levels; ++lv) {
        uint32_t n = TileLevelBytes(side, lv) / 16 * blockBytes;
        for (uint32_t b = 0; b < n; ++b)
            bits[lv][b] = (uint8_t)rng();
        // Whole blocks opaque or clear, so blends keep to whole blocks.
        for (uint32_t b = 0; blockBytes == 16 && b < n; b += 16)
            ByteStoreU64(bits[lv] + b, rng() % 2 ? ~0ull : 0);
    }
    TArray<uint8_t> out;
    // The generator is seeded by the caller, so the same arguments give the same image on each
    // run.
    EXPECT_TRUE(GrImageWriteMemory(&out, type, bits, nullptr, format, &dims, levels));
    GrImageFree(bits);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

std::vector<uint8_t> Trailer(uint32_t offset, uint32_t zero, uint32_t tag) {
    // Three 32-bit words at the very end of a file: where the container starts, a word that has to
    // be 0, and the tag.
    std::vector<uint8_t> t(12);
    ByteStoreU32(t.data(), offset);
    ByteStoreU32(t.data() + 4, zero);
    ByteStoreU32(t.data() + 8, tag);
    return t;
}

// A tile file put together by hand: a hi-res image, a container with the
// chunks given, the trailer.
std::vector<uint8_t> TileFile(const std::vector<uint8_t>& hiRes, const std::vector<uint8_t>& loRes,
                              const std::vector<uint8_t>& colour) {
    // Nothing is checked here, so that tests can put parts of wrong size or kind into an otherwise
    // well-formed file. Each chunk's array is filled between its begin and end calls.
    HRiff riff = RiffCreate(TRN_TILE_RIFF_TYPE);
    TArray<uint8_t>* c1 = RiffChunkWriteBegin(riff, TRN_TILE_CHUNK_LORES);
    c1->Append(loRes.data(), (uint32_t)loRes.size());
    RiffChunkWriteEnd(riff, TRN_TILE_CHUNK_LORES);
    TArray<uint8_t>* c2 = RiffChunkWriteBegin(riff, TRN_TILE_CHUNK_COLOUR);
    c2->Append(colour.data(), (uint32_t)colour.size());
    RiffChunkWriteEnd(riff, TRN_TILE_CHUNK_COLOUR);
    TArray<uint8_t> saved;
    RiffSave(riff, &saved);
    HandleClose(riff);
    std::vector<uint8_t> file = hiRes;
    file.insert(file.end(), saved.Ptr(), saved.Ptr() + saved.Count());
    // The container starts right after the hi-res image, so that image's size is the offset. The
    // container's length is stored nowhere in the trailer; it is what lies between the offset and
    // the last 12 bytes.
    std::vector<uint8_t> t = Trailer((uint32_t)hiRes.size(), 0, TRN_TILE_FILE_TAG);
    file.insert(file.end(), t.begin(), t.end());
    return file;
}

bool IsSolidWhite(const TrnTileTexture& r) {
    // One DXT3 block of opaque white: 8 bytes of full alpha, the first colour 0xFFFF, the second
    // colour 0, and indices that are all 0 and so pick the first. Another encoding of white would
    // not match, because the bytes themselves are compared.
    static const uint8_t white[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    if (r.colour != 0xFFFF || !r.loRes || !r.hiRes)
        return false;
    for (uint32_t lv = 0; lv < TILE_LEVELS; ++lv)
        for (uint32_t off = 0; off < TileLevelBytes(128, lv); off += 16)
            if (std::memcmp(r.loRes[lv] + off, white, 16))
                return false;
    // The hi-res chain starts at 256 and the lo-res chain at 128, hence the different sides for
    // the two loops.
    for (uint32_t lv = 0; lv < HTILE_LEVELS; ++lv)
        for (uint32_t off = 0; off < TileLevelBytes(256, lv); off += 16)
            if (std::memcmp(r.hiRes[lv] + off, white, 16))
                return false;
    return true;
}

// "attx" keeps what a block shows: the colour of a clear block may go.
bool SameWhereVisible(const uint8_t* a, const uint8_t* b, uint32_t bytes) {
    for (uint32_t off = 0; off < bytes; off += 16) {
        // Alpha has to agree in every block. After this check it no longer matters which side the
        // next one reads it from.
        if (ByteLoadU64(a + off) != ByteLoadU64(b + off))
            return false;
        // A block whose alpha is 0 throughout shows nothing, so its colour half is not compared.
        if (ByteLoadU64(b + off) && std::memcmp(a + off, b + off, 16))
            return false;
    }
    return true;
}

// Owns one record and frees it at the end of the scope, also when an assertion leaves the test
// early. It must not be copied, as both copies would free the same record.
struct Record {
    TrnTileTexture* r = new TrnTileTexture();
    // 9 units are the 8 characters and the terminator. The name turns up in the log lines the
    // tests look for.
    Record() { r->name.Assign(u"tile.dds", 9); }
    ~Record() { TrnTileTextureFree(r); }
};

// RGBA of a DXT3 texel of a level laid out row by row (side texels a row).
std::array<uint8_t, 4> Texel(const uint8_t* level, uint32_t side, uint32_t x, uint32_t y) {
    uint8_t rgba[64];
    // Decodes the whole 4 x 4 block and picks one texel from it. For side 64 and texel (33, 5) the
    // block is 1 * 16 + 8 = 24, at byte 384, and the texel within it is (1, 1), at byte 20 of the
    // decoded values.
    squish::Decompress(rgba, level + ((y / 4) * (side / 4) + x / 4) * 16, squish::kDxt3);
    const uint8_t* t = rgba + 4 * ((y % 4) * 4 + x % 4);
    return {t[0], t[1], t[2], t[3]};
}

// The same of lo-res piece m (piece order).
std::array<uint8_t, 4> PieceTexel(const uint8_t* level, uint32_t lv, uint32_t m, uint32_t x, uint32_t y) {
    uint8_t rgba[64];
    // Lo-res pieces are not laid out as plain rows of one image, so the block's offset comes from
    // TrnTilePieceBlock, with x and y counted inside the piece.
    squish::Decompress(rgba, level + TrnTilePieceBlock(lv, m, x / 4, y / 4), squish::kDxt3);
    const uint8_t* t = rgba + 4 * ((y % 4) * 4 + x % 4);
    return {t[0], t[1], t[2], t[3]};
}

TEST(TrnTileFile, PlainImageIsRewrittenOnceAndReadAsATileFile) {
    LogCapture log;
    for (const char16_t* type : {u"dds", u"attx"}) {
        // With 1 level the loader has to make the rest of the chain itself; with 9 it is given all
        // of it. Both must end up as a full chain.
        for (uint32_t levels : {1u, 9u}) {
            std::vector<uint8_t> plain = PlainImage(256, levels, 7, type);
            Record rec;
            TArray<uint8_t> rewritten;
            ASSERT_EQ(TrnTileTextureLoadBytes(rec.r, plain.data(), (uint32_t)plain.size(), &rewritten), 1u);
            ASSERT_GT(rewritten.Count(), 12u);
            EXPECT_TRUE(LogCapture::Has("1:Bloating terrain texture: 'tile.dds'"));
            const uint8_t* end = rewritten.Ptr() + rewritten.Count();
            // Read from the end backwards, as the trailer is the only part with a fixed place.
            uint32_t offset = ByteLoadU32(end - 12);
            EXPECT_EQ(ByteLoadU32(end - 8), 0u);
            EXPECT_EQ(ByteLoadU32(end - 4), TRN_TILE_FILE_TAG);
            EXPECT_EQ(RiffGetType(rewritten.Count() - 12 - offset, rewritten.Ptr() + offset), TRN_TILE_RIFF_TYPE);
            // The hi-res part is an "attx" image of the full chain whose
            // level 0 is the plain image's.
            uint8_t** bits = nullptr;
            uint32_t format = 0, decodedLevels = 0;
            Coord2u dims = {};
            ASSERT_TRUE(GrImageDecode(offset, rewritten.Ptr(), &bits, nullptr, &format, &dims, &decodedLevels));
            EXPECT_EQ(ByteLoadU32(rewritten.Ptr()), 0x58545441u);
            EXPECT_EQ(format, (uint32_t)GR_FMT_DXT3);
            EXPECT_EQ(decodedLevels, HTILE_LEVELS);
            // What "attx" makes of the plain image's level 0.
            uint8_t** plainBits = nullptr;
            ASSERT_TRUE(GrImageDecode((uint32_t)plain.size(), plain.data(), &plainBits, nullptr, &format, &dims,
                                      &decodedLevels));
            // Level 0 of the plain image is written as "attx" and decoded again, because that form
            // need not keep the colour of clear blocks. Comparing with the plain image directly
            // would ask for more than the form promises.
            TArray<uint8_t> attx;
            ASSERT_TRUE(GrImageWriteMemory(&attx, u"attx", plainBits, nullptr, GR_FMT_DXT3, &dims, 1));
            GrImageFree(plainBits);
            ASSERT_TRUE(GrImageDecode(attx.Count(), attx.Ptr(), &plainBits, nullptr, &format, &dims, &decodedLevels));
            EXPECT_TRUE(SameWhereVisible(bits[0], plainBits[0], TileLevelBytes(256, 0))) << levels;
            EXPECT_TRUE(SameWhereVisible(rec.r->hiRes[0], plainBits[0], TileLevelBytes(256, 0))) << levels;
            // The colour sample comes from the smallest level, 8, which is a single block.
            EXPECT_EQ(rec.r->colour, TrnTileBlockColour(bits[8]));
            GrImageFree(bits);
            GrImageFree(plainBits);

            // The builder's form of the same image is the rewrite.
            TArray<uint8_t> built;
            // The builder and the loader have to agree byte for byte, so a file built ahead of
            // time is the same as one rewritten at first load.
            ASSERT_EQ(TrnTileBuildFile((uint32_t)plain.size(), plain.data(), &built), 1u);
            ASSERT_EQ(built.Count(), rewritten.Count());
            EXPECT_EQ(0, std::memcmp(built.Ptr(), rewritten.Ptr(), built.Count()));
            EXPECT_EQ(TrnTileBuildFile(12, "not an image", &built), 0u);

            // Read again: a tile file, not rewritten, the same record.
            Record again;
            TArray<uint8_t> second;
            // Drops the line about the rewriting, so the check below sees only what the second
            // load logs. It also leaves the next round of the loops a log without this round's
            // line.
            s_logged.clear();
            ASSERT_EQ(TrnTileTextureLoadBytes(again.r, rewritten.Ptr(), rewritten.Count(), &second), 1u);
            EXPECT_EQ(second.Count(), 0u);
            EXPECT_TRUE(s_logged.empty());
            EXPECT_EQ(again.r->colour, rec.r->colour);
            for (uint32_t lv = 0; lv < TILE_LEVELS; ++lv)
                EXPECT_EQ(0, std::memcmp(again.r->loRes[lv], rec.r->loRes[lv], TileLevelBytes(128, lv)));
            for (uint32_t lv = 0; lv < HTILE_LEVELS; ++lv)
                EXPECT_EQ(0, std::memcmp(again.r->hiRes[lv], rec.r->hiRes[lv], TileLevelBytes(256, lv)));
        }
    }
}

// Lo-res piece m at level L shows the hi-res level 2 + L quadrant of its
// pattern, turned by 180 degrees where the pattern says so.
TEST(TrnTileFile, LoResPiecesAreTheHiResQuadrants) {
    std::vector<uint8_t> plain = PlainImage(256, 9, 21);
    Record rec;
    TArray<uint8_t> rewritten;
    ASSERT_EQ(TrnTileTextureLoadBytes(rec.r, plain.data(), (uint32_t)plain.size(), &rewritten), 1u);
    uint8_t** hi = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    // The expected texels come from the image as given, not from the rewritten one, so a fault
    // made in the rewriting can't hide on both sides.
    ASSERT_TRUE(GrImageDecode((uint32_t)plain.size(), plain.data(), &hi, nullptr, &format, &dims, &levels));
    for (uint32_t m = 0; m < TILE_PIECES; ++m) {
        // A piece has up to two patterns. Pieces with only one are straight copies and can be
        // compared exactly; the others are blends and are looked at further down.
        uint16_t first = g_trnTileMaskPatterns[m][0];
        if (g_trnTileMaskPatterns[m][1] != TILE_PATTERN_NONE)
            continue;
        // The low two bits name the quadrant: bit 0 is its column and bit 1 its row.
        uint32_t p = first & 3;
        bool turned = first & TILE_PATTERN_TURNED;
        // Turned pieces come from the turned level 2 alone; its smaller
        // levels are regenerated, so only level 0 is exact there.
        for (uint32_t lv = 0; lv < (turned ? 1u : TILE_LEVELS); ++lv) {
            // Hi-res level 2 is 64 wide, so a quadrant is 32. Both halve with each lo-res level.
            uint32_t side = 64 >> lv, q = 32 >> lv;
            for (uint32_t y = 0; y < q; ++y) {
                for (uint32_t x = 0; x < q; ++x) {
                    // A half turn mirrors both axes. In quadrant 1 at level 0, texel (0, 0) of a
                    // turned piece is (31, 31) of the quadrant, which is (63, 31) of the level.
                    uint32_t sx = turned ? q - 1 - x : x, sy = turned ? q - 1 - y : y;
                    auto want = Texel(hi[2 + lv], side, q * (p & 1) + sx, q * (p >> 1) + sy);
                    auto got = PieceTexel(rec.r->loRes[lv], lv, m, x, y);
                    ASSERT_EQ(got, want) << "piece " << m << " level " << lv << " (" << x << ", " << y << ")";
                }
            }
        }
    }
    // A two-pattern piece: where the second pattern is opaque it shows
    // alone, where it is clear the first shows.
    uint32_t opaque = 0, clear = 0;
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            auto second = Texel(hi[2], 64, 32 + x, y);  // mask 14: patterns 0 then 1
            auto first = Texel(hi[2], 64, x, y);
            auto got = PieceTexel(rec.r->loRes[0], 0, 14, x, y);
            // PlainImage makes each block wholly opaque or wholly clear, so texels fall into one
            // of these two cases. Colours may differ by up to 12, since a blended piece is not a
            // copy of either source block.
            if (second[3] == 255) {
                ++opaque;
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(got[c], second[c], 12) << x << "," << y;
            } else if (second[3] == 0) {
                ++clear;
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(got[c], first[c], 12) << x << "," << y;
            }
        }
    }
    // Guards against the loop having passed without comparing a single texel.
    EXPECT_GT(opaque + clear, 0u);
    GrImageFree(hi);
}

TEST(TrnTileFile, ColourSampleOfTheSmallestLevel) {
    // A block's two end colours, the index of its first texel and the 16-bit colour expected for
    // it. Index 2 lies a third of the way from c0 to c1, index 3 two thirds.
    struct Case {
        uint16_t c0, c1;
        uint8_t index;
        uint16_t want;
    };
    const Case cases[] = {
        {0xF800, 0x001F, 0, 0xF800},
        {0xF800, 0x001F, 1, 0x001F},
        // 8-bit red 170, blue 85: (170 - 5 + 4) / 8 = 21, (85 - 2 + 4) / 8 = 10.
        {0xF800, 0x001F, 2, 21 << 11 | 10},
        {0xF800, 0x001F, 3, 10 << 11 | 21},
        // Green 63 and 0: 8-bit 170 and 85 -> (170 - 2 + 2) / 4 = 42, 21.
        {0x07E0, 0x0000, 2, 42 << 5},
        {0x07E0, 0x0000, 3, 21 << 5},
        {0xFFFF, 0xFFFF, 3, 0xFFFF},
    };
    for (const Case& c : cases) {
        uint8_t block[16] = {};
        // The colour half of a DXT3 block begins at byte 8: two 16-bit colours, then the indices
        // from byte 12. The alpha stays 0 in all cases and must not affect the sample.
        ByteStoreU16(block + 8, c.c0);
        ByteStoreU16(block + 10, c.c1);
        // The lowest two bits of byte 12 belong to the first texel; the other texels keep index 0.
        // Only a sample of that first texel gives the expected colours.
        block[12] = c.index;
        EXPECT_EQ(TrnTileBlockColour(block), c.want) << c.c0 << " " << c.c1 << " " << (int)c.index;
    }
}

TEST(TrnTileFile, RefusedFilesGiveTheSolidWhiteTile) {
    LogCapture log;
    std::vector<uint8_t> hi = PlainImage(256, 9, 3, u"attx");
    std::vector<uint8_t> lo = PlainImage(128, 4, 4);
    // Low byte first, so this reads as 0x1234, which is checked at the end.
    std::vector<uint8_t> colour = {0x34, 0x12};
    std::vector<uint8_t> good = TileFile(hi, lo, colour);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t result;
    };
    std::vector<uint8_t> notZero = PlainImage(256, 9, 5);
    // The three files here are complete plain images with a trailer behind them that fails one
    // condition each. The bytes after the image don't keep it from being read as a plain one.
    std::vector<uint8_t> t = Trailer(0, 1, TRN_TILE_FILE_TAG);
    notZero.insert(notZero.end(), t.begin(), t.end());
    std::vector<uint8_t> noRoom = PlainImage(256, 9, 5);
    // Leaves only 2 bytes between the container's start and the trailer.
    t = Trailer((uint32_t)noRoom.size() - 2, 0, TRN_TILE_FILE_TAG);
    noRoom.insert(noRoom.end(), t.begin(), t.end());
    std::vector<uint8_t> farOut = PlainImage(256, 9, 5);
    // Close enough to the top of 32 bits that adding 16 wraps round to 0, so a bounds check done
    // by a plain sum could let it through.
    t = Trailer(0xFFFFFFF0u, 0, TRN_TILE_FILE_TAG);
    farOut.insert(farOut.end(), t.begin(), t.end());
    const Case cases[] = {
        {"a tile file", good, 1},
        // Not tile files: read as plain images and rewritten.
        {"trailer word before the tag not 0", notZero, 1},
        {"container would not fit before the trailer", noRoom, 1},
        {"container offset past the end", farOut, 1},
        // Refused: solid white.
        {"empty", {}, 0},
        {"plain image 128 x 128", PlainImage(128, 8, 6), 0},
        {"plain image in DXT1", PlainImage(256, 9, 6, u"dds", GR_FMT_DXT1), 0},
        {"not an image", std::vector<uint8_t>(5000, 0x41), 0},
        {"colour chunk of 3 bytes", TileFile(hi, lo, {1, 2, 3}), 0},
        {"lo-res 64 x 64", TileFile(hi, PlainImage(64, 4, 8), colour), 0},
        {"lo-res of 2 levels", TileFile(hi, PlainImage(128, 2, 8), colour), 0},
        {"lo-res not an image", TileFile(hi, std::vector<uint8_t>(100, 7), colour), 0},
        {"hi-res 128 x 128", TileFile(PlainImage(128, 8, 9, u"attx"), lo, colour), 0},
        {"hi-res not an image", TileFile(std::vector<uint8_t>(64, 1), lo, colour), 0},
    };
    // Each case starts with a fresh record, so nothing from an earlier load can pass for the
    // result of this one.
    for (const Case& c : cases) {
        Record rec;
        TArray<uint8_t> rewritten;
        uint32_t got = TrnTileTextureLoadBytes(rec.r, c.bytes.data(), (uint32_t)c.bytes.size(), &rewritten);
        EXPECT_EQ(got, c.result) << c.name;
        // Holds in both directions: a refused file leaves a complete white tile rather than an
        // empty record, and an accepted one must not look like it.
        EXPECT_EQ(IsSolidWhite(*rec.r), c.result == 0) << c.name;
        if (!c.result) {
            EXPECT_EQ(rewritten.Count(), 0u) << c.name;
        }
    }
    Record rec;
    TArray<uint8_t> rewritten;
    ASSERT_EQ(TrnTileTextureLoadBytes(rec.r, good.data(), (uint32_t)good.size(), &rewritten), 1u);
    EXPECT_EQ(rec.r->colour, 0x1234);
    // The record holds a good tile at this point. A load without a file has to replace that with
    // the white tile, not keep the old content.
    EXPECT_EQ(TrnTileTextureLoad(rec.r, nullptr, false), 0u);
    EXPECT_TRUE(IsSolidWhite(*rec.r));
}

class TrnTileDisk : public testing::Test {
protected:
    // The process id keeps test runs at the same time from sharing, and removing, one folder.
    std::string folder = testing::TempDir() + "trn_tiles-" + std::to_string(getpid());
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // Writes the file past the file layer and returns its path in 16-bit units. The path is
    // widened character by character, which is right for ASCII only.
    std::u16string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = folder + "/" + name;
        // The stream is a temporary, so it is flushed and closed by the end of this statement and
        // the file is complete before the test opens it.
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return std::u16string(path.begin(), path.end());
    }
};

// Through the tile list (which opens the files), as the import does.
TEST_F(TrnTileDisk, AFileIsRewrittenOnceThenReadAsItIs) {
    std::vector<uint8_t> plain = PlainImage(256, 9, 12);
    std::u16string path = Put("grass.dds", plain);
    std::string narrow(path.begin(), path.end());
    // Each round has a new tile set, so the tile is loaded from the file again and not found in
    // the list. The log capture is new too: only round 0 may show the line, and the later rounds
    // depend on starting without it.
    for (int round = 0; round < 3; ++round) {
        TrnTileSet set;
        TrnTileSetInit(&set);
        LogCapture log;
        const char16_t* names[] = {path.c_str()};
        TrnTileSetLoadList(&set, 1, names);
        // 0xFFFF is the white tile's colour, so anything else means the file was loaded and not
        // replaced.
        EXPECT_NE(set.colours[0], 0xFFFF);
        EXPECT_EQ(LogCapture::Count("1:Bloating terrain texture: '" + narrow + "'"), round == 0 ? 1 : 0) << round;
        TrnTileTexturesDestroy(&set);
    }
    // Once the file layer has let the file go (its writes done), the disk
    // holds the tile file alone: the plain image was longer, and nothing of
    // it is left after the trailer.
    for (uint32_t spin = 0;; ++spin) {
        ASSERT_LT(spin, 100000000u) << "the file stays open";
        // The lock is taken anew on each pass and dropped at its end, which lets the file layer
        // finish its writes in between. The limit on passes turns a file that is never let go into
        // a failure instead of a hang.
        FileLayerScope lock;
        if (!IoObjectFind(path.c_str()))
            break;
    }
    // Reads the disk without the file layer first; the same file is then opened through the layer,
    // and both have to show the same length.
    std::ifstream in(narrow, std::ios::binary);
    std::vector<uint8_t> disk((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(disk.size(), 12u);
    EXPECT_LT(disk.size(), plain.size());
    EXPECT_EQ(ByteLoadU32(disk.data() + disk.size() - 4), TRN_TILE_FILE_TAG);
    int error = 0;
    HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    uint32_t bytes = 0;
    const uint8_t* now = (const uint8_t*)FileLock(file, &bytes);
    ASSERT_EQ(bytes, disk.size());
    EXPECT_LT(bytes, plain.size());
    EXPECT_EQ(ByteLoadU32(now), 0x58545441u);
    EXPECT_EQ(ByteLoadU32(now + bytes - 4), TRN_TILE_FILE_TAG);
    Record rec;
    TArray<uint8_t> rewritten;
    // An empty second output is how the loader says the bytes were already a tile file.
    EXPECT_EQ(TrnTileTextureLoadBytes(rec.r, now, bytes, &rewritten), 1u);
    EXPECT_EQ(rewritten.Count(), 0u);
    // The locked bytes are used up to here, so they are given back before the handle is closed.
    FileUnlock(file, now);
    HandleClose(file);
}

// A file that could be opened for reading only (a read-only install or
// archive) is read from the rewritten content in memory and left as it is.
TEST_F(TrnTileDisk, AReadOnlyFileIsReadWithoutRewriting) {
    std::vector<uint8_t> plain = PlainImage(256, 9, 12);
    std::u16string path = Put("rock.dds", plain);
    int error = 0;
    HFile file = FileOpen(path.c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file);
    // Given an open file, it returns a record that the test owns and frees. The file handle stays
    // the test's own as well and is closed right after.
    TrnTileTexture* record = TrnTileTextureCreate(path.c_str(), file, false);
    HandleClose(file);
    EXPECT_NE(record->colour, 0xFFFF);
    EXPECT_FALSE(IsSolidWhite(*record));
    TrnTileTextureFree(record);
    for (uint32_t spin = 0;; ++spin) {
        ASSERT_LT(spin, 100000000u) << "the file stays open";
        FileLayerScope lock;
        if (!IoObjectFind(path.c_str()))
            break;
    }
    std::string narrow(path.begin(), path.end());
    std::ifstream in(narrow, std::ios::binary);
    std::vector<uint8_t> disk((std::istreambuf_iterator<char>(in)), {});
    // The whole content is compared and not just its length, so a rewrite of the same size would
    // show too.
    EXPECT_EQ(disk, plain);
}

TEST_F(TrnTileDisk, TileListsAndTheirAtlas) {
    std::u16string grass = Put("grass.dds", PlainImage(256, 9, 1));
    std::u16string rock = Put("rock.dds", PlainImage(256, 9, 2));
    std::u16string small = Put("small.dds", PlainImage(64, 7, 3));
    std::u16string upper(grass);
    // Only ASCII letters change, and in the whole path, folder included. The result is never
    // opened as a name of its own if case is disregarded.
    for (char16_t& c : upper)
        c = (c >= u'a' && c <= u'z') ? (char16_t)(c - 32) : c;
    // The last 9 characters are "grass.dds"; the folder before them stays, so only the file itself
    // doesn't exist.
    std::u16string missing = std::u16string(grass.begin(), grass.end() - 9) + u"none.dds";
    TrnTileSet set;
    TrnTileSetInit(&set);

    LogCapture log;
    const char16_t* names[] = {grass.c_str(), rock.c_str(), upper.c_str(), small.c_str(), missing.c_str()};
    TrnTileSetLoadList(&set, 5, names);
    ASSERT_EQ(set.list.Count(), 5u);
    // Names compare without regard to case: one record, two slots.
    EXPECT_EQ(set.list[0], set.list[2]);
    EXPECT_NE(set.list[0], set.list[1]);
    EXPECT_EQ(set.colours.Count(), 5u);
    // Slot 3 is an image of the wrong size and slot 4 a file that isn't there. Both still take a
    // place in the list, so the indices of the other tiles don't shift.
    EXPECT_EQ(set.colours[3], 0xFFFF);
    EXPECT_EQ(set.colours[4], 0xFFFF);
    EXPECT_NE(set.colours[0], 0xFFFF);
    std::string smallName(small.begin(), small.end()), missingName(missing.begin(), missing.end());
    EXPECT_TRUE(LogCapture::Has("2:Terrain texture '" + smallName + "' failed to load. Solid texture substituted."));
    EXPECT_TRUE(LogCapture::Has("2:Terrain texture '" + missingName + "' failed to load. Solid texture substituted."));
    // Six slots for 5 tiles and the clear one: 8 (4 x 2).
    EXPECT_EQ(set.atlas.m_tileDims.x, 4u);
    EXPECT_EQ(set.atlas.m_tileDims.y, 2u);
    // Column 2 of row 1 is slot 2 + 1 * 4 = 6, the one after the last tile.
    EXPECT_EQ(set.atlas.m_advTilePos.x, 2u);
    EXPECT_EQ(set.atlas.m_advTilePos.y, 1u);
    // The clear tile has slot 0, so tile i sits in slot i + 1. Tile 1 is in slot 2, column 2 of 4,
    // which gives 0.5; tile 4 is in slot 5, column 1 of row 1, which gives 0.25 and 0.5.
    EXPECT_FLOAT_EQ(set.list[1]->slotU, 0.5f);
    EXPECT_FLOAT_EQ(set.list[4]->slotU, 0.25f);
    EXPECT_FLOAT_EQ(set.list[4]->slotV, 0.5f);
    // The middle of slot 0: half of a slot's width 1/4 and of its height 1/2.
    EXPECT_FLOAT_EQ(set.atlas.clearCentre.x, 0.125f);
    EXPECT_FLOAT_EQ(set.atlas.clearCentre.y, 0.25f);
    // 4 x 2 slots of 256 texels make an atlas of 1024 x 512. A quadrant is 128 texels and its
    // window 111, which leaves 8.5 on either side; quadrant 3 therefore begins at 128 + 8.5 =
    // 136.5 in both directions.
    EXPECT_FLOAT_EQ(set.atlas.windowSize.x, 111.0f / 1024.0f);
    EXPECT_FLOAT_EQ(set.atlas.quadrantOrigin[3].x, 136.5f / 1024.0f);
    EXPECT_FLOAT_EQ(set.atlas.quadrantOrigin[3].y, 136.5f / 512.0f);

    // A later list reuses the records it names; 3 tiles take 4 slots (2 x 2).
    TrnTileTexture* grassRecord = set.list[0];
    const char16_t* next[] = {rock.c_str(), grass.c_str(), rock.c_str()};
    TrnTileSetLoadList(&set, 3, next);
    EXPECT_EQ(set.list[1], grassRecord);
    EXPECT_EQ(set.atlas.m_tileDims.x, 2u);
    EXPECT_EQ(set.atlas.m_tileDims.y, 2u);
    // Grass is now tile 1 in slot 2, which is column 0 of row 1 in an atlas 2 wide. The record
    // stays but its place has to be worked out again.
    EXPECT_FLOAT_EQ(set.list[1]->slotU, 0.0f);
    EXPECT_FLOAT_EQ(set.list[1]->slotV, 0.5f);
    EXPECT_TRUE(grassRecord->hiResTexture);

    // An empty list: the solid white tile alone.
    TrnTileSetLoadList(&set, 0, nullptr);
    ASSERT_EQ(set.list.Count(), 1u);
    EXPECT_EQ(std::u16string(set.list[0]->name.Ptr()), u"SolidWhite");
    EXPECT_EQ(set.colours[0], 0xFFFF);
    // One tile and the clear slot make 2 x 1.
    EXPECT_EQ(set.atlas.m_tileDims.x, 2u);
    EXPECT_EQ(set.atlas.m_tileDims.y, 1u);
    TrnTileTexturesDestroy(&set);
}

TEST(TrnTileSetDeathTest, MoreThanTheAtlasHolds) {
    TrnTileSet set;
    TrnTileSetInit(&set);
    // 64 is one more than allowed. The names are never loaded, as the count is checked first.
    std::vector<const char16_t*> names(64, u"x.dds");
    // Each death statement runs in a child process, so the set here stays as initialised and still
    // has to be destroyed at the end.
    EXPECT_DEATH(TrnTileSetLoadList(&set, 64, names.data()), "count <= MAP_TILE_MAX_COUNT");
    EXPECT_DEATH(TrnAtlasReset(&set, 64), "n <= MAP_TILE_MAX_COUNT");
    TrnTileTexturesDestroy(&set);
}

TEST(TrnTileNames, TheImportRefusesMoreTilesThanTheAtlasHolds) {
    TrnTestTerrain t;
    // The heights only need to make a terrain that imports; the same data serves all four runs, so
    // just the names and flags decide the outcome.
    t.Fill([](uint32_t c, uint32_t r) { return -1.0f * c + 2.0f * r; });
    std::vector<uint8_t> data = TrnJoin(TrnBloatedRecords(t));
    for (uint32_t count : {63u, 64u}) {
        for (uint32_t flags : {0u, TRN_LOAD_SHINY_TEXTURE}) {
            std::u16string deps;
            // With the shiny flag the list carries one more name, which isn't counted as a tile.
            // The names are each closed by a zero and the list by another one. They repeat after
            // 26, and repeated names still count.
            uint32_t names = count + (flags ? 1 : 0);
            for (uint32_t i = 0; i < names; ++i)
                deps += u"t" + std::u16string(1, (char16_t)(u'A' + i % 26)) + std::u16string(1, u'\0');
            deps += u'\0';
            EXPECT_EQ(TrnTileNameCount(deps.c_str(), flags != 0), count);
            LogCapture log;
            TerrainInstance* terrain = TrnImport(t.Rect(), flags, (uint32_t)data.size(), data.data(), deps.c_str(),
                                                 TrnNoProgress());
            // 63 tiles are imported with or without the flag, and 64 give no terrain. A wrong
            // count of the extra name would show at 63 with the flag set.
            EXPECT_EQ(terrain != nullptr, count == 63) << count << " " << flags;
            EXPECT_EQ(LogCapture::Has("2:Terrain: more than 63 tile textures."), count == 64);
            if (terrain)
                TrnDestroy(terrain);
        }
    }
}

}  // namespace
