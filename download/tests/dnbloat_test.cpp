/*
 * Feeds small made-up downloads to DnBloat and checks what a conversion leaves behind: the failure
 * flag, the output bytes and the log, or for maps stream 1 of an archive file. The helpers build
 * the input, from a bare signature with filler up to textures and tiles coded by the image writer.
 * A call without a state pointer runs the conversion to its end; with one, the call is repeated
 * until the state is 0 again. The fixture clears the captured log in SetUp, and loops that need a
 * fresh log for each case call SetUp again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "download/dnbloat.h"
#include "download/tests/dntest.h"
#include "engine/gr/grimage.h"
#include "engine/gr/img/imgatex.h"
#include "engine/gr/img/imgfmt.h"
#include "base/rtl/handle.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/map/terrain/trntiletex.h"
#include "engine/map/tests/maptestfile.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlogsink.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The filler is i * 13 + 1 cut to a byte (1, 14, 27 and so on), so equal arguments give equal
// bytes. With rest 0 the result is the head alone, which is how the tests reach lengths of exactly
// three or four bytes.
Bytes Make(const std::string& head, uint32_t rest) {
    Bytes out(head.begin(), head.end());
    for (uint32_t i = 0; i < rest; ++i)
        out.push_back((uint8_t)(i * 13 + 1));
    return out;
}

// The type is the fifth byte, right after the four-byte signature. What follows is filler and no
// real chunks, so the result can select a kind but holds no usable content.
Bytes Riff(uint8_t type) {
    return Make(std::string("ffvk") + (char)type, 20);
}

// A texture as the world sends it: level 0 only, of varied blocks.
Bytes Texture(uint32_t format, Coord2u dims) {
    uint8_t** bits = GrImageAlloc(format, &dims, 1, nullptr);
    // Sides round up to whole 4 x 4 blocks, of 8 bytes in DXT1 and 16 in the other formats used
    // here. A 64 x 16 DXT1 texture has 16 * 4 blocks, so 512 bytes are filled.
    uint32_t bytes = ((dims.x + 3) / 4) * ((dims.y + 3) / 4) * (format == GR_FMT_DXT1 ? 8 : 16);
    // i * 37 alone would repeat after 256 bytes; the slowly growing i >> 5 makes later blocks
    // differ from earlier ones.
    for (uint32_t i = 0; i < bytes; ++i)
        bits[0][i] = (uint8_t)(i * 37 + (i >> 5));
    TArray<uint8_t> file;
    EXPECT_TRUE(GrImageWriteMemory(&file, u"atex", bits, nullptr, format, &dims, 1));
    GrImageFree(bits);
    return Bytes(file.Ptr(), file.Term());
}

// A 256 x 256 DXT3 tile of the full chain as the world sends it, in the
// form its own writer keeps (written, read back and written again).
Bytes Tile() {
    Coord2u dims = {256, 256};
    uint8_t** bits = GrImageAlloc(GR_FMT_DXT3, &dims, 9, nullptr);
    // Nine levels take the side from 256 down to 1. The last three (4, 2 and 1) each round up to
    // one block of 16 bytes, while level 0 has 64 * 64 blocks.
    for (uint32_t lv = 0, side = 256; lv < 9; ++lv, side /= 2) {
        uint32_t blocks = (side + 3) / 4;
        for (uint32_t i = 0; i < blocks * blocks * 16; ++i)
            bits[lv][i] = (uint8_t)(i * 29 + lv + (i >> 6));
    }
    TArray<uint8_t> file;
    EXPECT_TRUE(GrImageWriteMemory(&file, u"attx", bits, nullptr, GR_FMT_DXT3, &dims, 9));
    GrImageFree(bits);
    // The converter test expects these bytes unchanged at the front of its output, so they must be
    // what the writer gives for levels it has decoded, not for the raw pattern above.
    uint8_t** read = nullptr;
    uint32_t format = 0, levels = 0;
    EXPECT_TRUE(GrImageDecode(file.Count(), file.Ptr(), &read, nullptr, &format, &dims, &levels));
    EXPECT_EQ(levels, 9u);
    file.Clear();
    EXPECT_TRUE(GrImageWriteMemory(&file, u"attx", read, nullptr, GR_FMT_DXT3, &dims, 9));
    GrImageFree(read);
    return Bytes(file.Ptr(), file.Term());
}

// Answers 0 for bytes the detector does not accept, so an empty or failed output shows up as a
// wrong level count.
uint32_t LevelsOf(const TArray<uint8_t>& file) {
    uint32_t format, levels = 0;
    Coord2u dims;
    return ImgAtexDetect(file.Ptr(), file.Count(), &format, &dims, &levels) ? levels : 0;
}

struct DnBloatTest : testing::Test {
    void SetUp() override {
        LogCaptureAllClear();
    }
};

// Four bytes are the least that can name a kind: "ATE" has none, while "ATTX" with nothing after
// it is already a terrain tile. A container needs its fifth byte too, so the signature alone is
// invalid rather than of no kind. Only the map kind carries flags.
TEST_F(DnBloatTest, TheKindFollowsTheFirstBytes) {
    struct Case {
        const char* name;
        Bytes data;
        uint32_t kind;
        uint32_t flags;
    };
    const Case cases[] = {
        {"empty", {}, DNBLOAT_KIND_NONE, 0},
        {"three bytes", Make("ATE", 0), DNBLOAT_KIND_NONE, 0},
        {"plain", Make("DATA", 10), DNBLOAT_KIND_NONE, 0},
        {"image", Make("ATEX", 10), DNBLOAT_KIND_IMAGE, 0},
        {"terrain tile", Make("ATTX", 0), DNBLOAT_KIND_TERRAIN, 0},
        {"server map", Riff(1), DNBLOAT_KIND_SERVER_MAP, 0},
        {"model", Riff(2), DNBLOAT_KIND_MODEL, 0},
        {"map", Riff(3), DNBLOAT_KIND_MAP, DNBLOAT_FLAG_CLIENT_CONTEXT | DNBLOAT_FLAG_DEFER_INCREMENTAL},
        {"container type 4", Riff(4), DNBLOAT_KIND_INVALID, 0},
        {"second model", Riff(5), DNBLOAT_KIND_MODEL_B, 0},
        {"container type 8", Riff(8), DNBLOAT_KIND_PLAIN, 0},
        {"container type 9", Riff(9), DNBLOAT_KIND_INVALID, 0},
        {"container type 0", Riff(0), DNBLOAT_KIND_INVALID, 0},
        {"signature alone", Make("ffvk", 0), DNBLOAT_KIND_INVALID, 0},
    };
    for (const Case& c : cases) {
        uint32_t kind = DnBloatGetKind((uint32_t)c.data.size(), c.data.data());
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(DnBloatGetFlags(kind), c.flags) << c.name;
    }
}

// A kind that needs no conversion succeeds with empty output, and a refused one fails with empty
// output. The good tile is the one case that produces bytes, so it alone goes on to the checks at
// the end of the loop.
TEST_F(DnBloatTest, EachKindGoesToItsConverterAndRefusedKindsFail) {
    struct Case {
        const char* name;
        Bytes data;
        uint32_t failed;
        size_t output;  // bytes the conversion produced
        bool tile;  // a tile file the terrain reads without rewriting it
    };
    Bytes plain = Make("DATA", 10), tile = Tile();
    const Case cases[] = {
        {"plain", plain, 0, 0, false},
        {"terrain tile", tile, 0, 0, true},
        {"terrain tile the builder cannot read", Make("ATTX", 4), 0, 0, false},
        {"container type 8", Riff(8), 0, 0, false},
        {"server map", Riff(1), 1, 0, false},
        {"unknown container", Riff(6), 1, 0, false},
        {"image that does not decode", Make("ATEX", 30), 1, 0, false},
    };
    for (const Case& c : cases) {
        SetUp();
        TArray<uint8_t> output;
        // Neither 0 nor 1, so the check below also proves that DnBloat sets the flag.
        uint32_t failed = 7;
        DnBloat(0x4e21, (uint32_t)c.data.size(), c.data.data(), &failed, &output, nullptr);
        EXPECT_EQ(failed, c.failed) << c.name;
        if (!c.tile) {
            EXPECT_EQ(output.Count(), c.output) << c.name;
            continue;
        }
        // The tile's own bytes ahead, then its lo-res pieces and colour.
        ASSERT_GT(output.Count(), c.data.size()) << c.name;
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), output.Ptr())) << c.name;
        EXPECT_EQ(LogCaptureAllContaining("Bloating mismatch"), 0) << c.name;
        TrnTileTexture* record = new TrnTileTexture();
        TArray<uint8_t> rewritten;
        // An empty rewritten buffer means that the loader took the converted file as it stands;
        // both texture sizes must then be present in the record.
        EXPECT_EQ(TrnTileTextureLoadBytes(record, output.Ptr(), output.Count(), &rewritten), 1u) << c.name;
        EXPECT_EQ(rewritten.Count(), 0u) << c.name;
        EXPECT_TRUE(record->loRes && record->hiRes) << c.name;
        TrnTileTextureFree(record);
    }
}

// A map is stored as received; its conversion goes into stream 1 of its
// archive file, where the client loads it.
class DnBloatMapTest : public DnBloatTest {
protected:
    // Static, so the address given to FileSetArchiveApi stays valid from one test to the next.
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    HArchive archive = nullptr;

    // The memory API has to be in place before the open, which goes through it. DnBloat is given
    // no archive handle, so the one opened here is made the default, and the tests read the
    // results back through it.
    void SetUp() override {
        DnBloatTest::SetUp();
        FileSetArchiveApi(&s_memoryApi);
        archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(archive);
        ArchiveSetDefault(archive);
        DnBloatSetMapProc(MapBloatFile);
    }
    // The map conversion and the archive API are set for the whole program and would reach later
    // tests if left in place. The archive is closed while the API that opened it is still set.
    void TearDown() override {
        DnBloatSetMapProc(nullptr);
        HandleClose(archive);
        FileSetArchiveApi(nullptr);
    }
};

// The input is the map in its stripped stage, and the expected stream 1 is byte for byte the same
// test map in its bloated stage. Loading the result as a client map shows that it is usable as
// well as equal.
TEST_F(DnBloatMapTest, AStoredMapBecomesTheClientsCopyAndABrokenOneFails) {
    const Bytes stored = MapTestClient(MAP_STAGE_STRIP).Bytes();
    TArray<uint8_t> output;
    uint32_t failed = 7;
    DnBloat(0x4e23, (uint32_t)stored.size(), stored.data(), &failed, &output, nullptr);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(output.Count(), 0u);  // the archive keeps the stored map as received
    Bytes bloated;
    ASSERT_TRUE(TestArchiveRead(archive, 0x4e23, 1, &bloated));
    EXPECT_EQ(bloated, MapTestClient(MAP_STAGE_BLOAT).Bytes());
    MapInstance* map = MapDataLoad(MAP_TYPE_CLIENT, u"bmap", (uint32_t)bloated.size(), bloated.data(), nullptr);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->params.x1 - map->params.x0, 6144.0f);
    MapDataFree(map);

    // A container of the map's type that holds no map.
    const Bytes broken = Riff(3);
    // failed still holds 0 from the good map, so the 1 must come from this call. Nothing may be
    // left in stream 1 of the new id either.
    DnBloat(0x4e24, (uint32_t)broken.size(), broken.data(), &failed, &output, nullptr);
    EXPECT_EQ(failed, 1u);
    EXPECT_FALSE(TestArchiveRead(archive, 0x4e24, 1, &bloated));
    EXPECT_EQ(LoggedContaining("Bloating mismatch"), 0);
}

// Without a conversion procedure even a good map fails the download, with one log line, and no
// stream 1 is written.
TEST_F(DnBloatMapTest, WithoutTheMapsConversionAMapIsRefused) {
    DnBloatSetMapProc(nullptr);
    const Bytes stored = MapTestClient(MAP_STAGE_STRIP).Bytes();
    TArray<uint8_t> output;
    uint32_t failed = 0;
    DnBloat(0x4e25, (uint32_t)stored.size(), stored.data(), &failed, &output, nullptr);
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(LoggedContaining("no map conversion"), 1);
    Bytes bloated;
    EXPECT_FALSE(TestArchiveRead(archive, 0x4e25, 1, &bloated));
}

TEST_F(DnBloatTest, ATileTheBuilderRefusesIsStoredAsReceived) {
    // A 128 x 128 tile is no tile the terrain draws.
    Bytes tile = Make("ATTX", 20);
    // The signature is enough to select the terrain kind, but the filler after it gives the
    // builder nothing to work with. That counts as no failure, unlike an image that does not
    // decode.
    TArray<uint8_t> output;
    uint32_t failed = 7;
    DnBloat(0x4e22, (uint32_t)tile.size(), tile.data(), &failed, &output, nullptr);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(output.Count(), 0u);  // the archive stores the received bytes
    EXPECT_EQ(LogCaptureAllContaining("Bloating mismatch"), 0);
}

TEST_F(DnBloatTest, ATextureIsExpandedToItsFullChainWithItsOwnBytesAhead) {
    struct Case {
        uint32_t format;
        Coord2u dims;
        uint32_t levels;
    };
    // The chain halves both sides until the larger one is 1: 64 x 16 gives 64, 32, 16, 8, 4, 2, 1,
    // so 7 levels, and 4 x 32 follows its height and gives 6.
    const Case cases[] = {{GR_FMT_DXT1, {64, 16}, 7}, {GR_FMT_DXT5, {8, 8}, 4}, {GR_FMT_DXT3, {4, 32}, 6}};
    for (const Case& c : cases) {
        Bytes data = Texture(c.format, c.dims);
        TArray<uint8_t> output;
        uint32_t failed = 7;
        DnBloat(0x4e21, (uint32_t)data.size(), data.data(), &failed, &output, nullptr);
        EXPECT_EQ(failed, 0u) << c.format;
        EXPECT_EQ(LevelsOf(output), c.levels) << c.format;
        ASSERT_GT(output.Count(), data.size()) << c.format;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), output.Ptr())) << c.format;
    }
    EXPECT_EQ(LoggedContaining("Bloating mismatch"), 0);

    // A level stored raw that the encoder would code otherwise: the result
    // does not begin with the download, which is noticed, and still stored.
    Bytes raw = Make("ATEX", 0);
    // A 12-byte header and one level of 16 bytes. The length stored at offset 12 counts its own
    // four bytes, so the level ends with the file at 28.
    raw.resize(12 + 16);
    ByteStoreU32(raw.data() + 4, 0x31545844);  // "DXT1"
    ByteStoreU16(raw.data() + 8, 4);
    ByteStoreU16(raw.data() + 10, 4);
    ByteStoreU32(raw.data() + 12, 16);
    // Both 16-bit end colours of the single DXT1 block are 0x001F; the bytes not set here stay 0
    // from the resize.
    ByteStoreU32(raw.data() + 20, 0x001F001F);
    TArray<uint8_t> output;
    uint32_t failed = 7;
    DnBloat(0x4e22, (uint32_t)raw.size(), raw.data(), &failed, &output, nullptr);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(LevelsOf(output), 3u);
    EXPECT_EQ(LoggedContaining("Bloating mismatch 0x4e22 type 1"), 1);
}

// A state other than 0 after a call means that work remains, and failed must stay 0 until then. A
// 4 x 4 image has levels of 4, 2 and 1, so two are scaled: 1 + 1 + 2 + 2 + 1 makes seven calls.
// Broken data ends in the first call, with the failure set.
TEST_F(DnBloatTest, AFailureCountsOnlyOnceTheStepwiseConversionHasFinished) {
    struct Case {
        const char* name;
        Bytes data;
        bool succeed;
        uint32_t steps;
    };
    const Case cases[] = {
        // Decode, conversion, two levels scaled and two converted back, encode.
        {"image in seven steps", Texture(GR_FMT_DXT5, {4, 4}), true, 7},
        {"failing image at once", Make("ATEX", 30), false, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        TArray<uint8_t> output;
        uint32_t state = 0;
        uint32_t calls = 0;
        uint32_t failed = 0;
        // Each round passes the same data, output and state, which starts at 0. The limit of 10
        // calls turns a conversion that never finishes into a failed step count instead of an
        // endless loop.
        do {
            DnBloat(0x4e21, (uint32_t)c.data.size(), c.data.data(), &failed, &output, &state);
            ++calls;
            if (state) {
                EXPECT_EQ(failed, 0u) << c.name << " in step " << calls;
            }
        } while (state && calls < 10);
        EXPECT_EQ(calls, c.steps) << c.name;
        EXPECT_EQ(failed, c.succeed ? 0u : 1u) << c.name;
    }
}

}  // namespace
