// Components: flags from the record, part textures from the cache and their
// stand-ins refreshed when files arrive; the layout's boxes and sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "composite/compositecomponent.h"
#include "composite/compositelayout.h"
#include "composite/data/compositecache.h"
#include "composite/data/compositedata.h"
#include "engine/gr/grimage.h"
#include "tests/support/testarchive.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Word(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b->push_back((uint8_t)(v >> (8 * i)));
}

// One race with no lists, and the records after record 0.
Bytes DataFile(const std::vector<std::vector<uint32_t>>& records) {
    // The braces make one byte of value 1, the race count. The resize then adds 11 * 20 empty
    // lists, each a 16-bit count of zero, 440 bytes in all.
    Bytes b{1};
    b.resize(1 + 2 * 11 * 20, 0);
    Word(&b, 0);
    // Ids follow from position: the first entry becomes record 1. The words are written as given,
    // so each entry must hold as many words as its flags announce.
    for (const auto& words : records) {
        for (uint32_t w : words)
            Word(&b, w);
    }
    return b;
}

// The record's type sits above the flag bits in the same first word.
constexpr uint32_t TYPE_SHIFT = 22;

class CompositeComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The archive API has to be installed before the archive is opened through it. Set is
        // given no archive, so the files reach it through the default one.
        FileSetArchiveApi(&s_api);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        // 1: a body part, sex 0 geometry and textures 0..3, sex 1 geometry
        //    and armour only.
        // 2: an item with an armour mask for sex 0, the skin-colour flag,
        //    overlay.
        // 3: an item without masks.
        const Bytes file = DataFile({
            {0x1F | 0x60 | (2u << TYPE_SHIFT), 100, 110, 120, 130, 140, 200, 210},
            {0x7 | 0x800 | 0x4000 | (15u << TYPE_SHIFT), 300, 310, 320},
            {0x3 | (16u << TYPE_SHIFT), 400, 410},
        });
        // The words follow the set flag bits upward. In record 1, bits 0x01 to 0x10 take 100 to
        // 140, and bits 0x20 and 0x40 take 200 and 210 for sex 1. In record 2, bits 0x800 and
        // 0x4000 add no word.
        ASSERT_TRUE(CompositeDataParse(file.data(), file.size()));
        m_comp.Init();
    }
    void TearDown() override {
        // Undoes SetUp from the user down: the component drops its textures before the cache is
        // flushed, and the archive is closed while its API is still installed.
        m_comp.Clear();
        CompositeCacheFlush();
        CompositeDataClear();
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
    }
    // Stores an 8x8 image with one level under the id. The pixels are not filled in, since these
    // tests look at whether a texture is there and not at its content. A failed ASSERT leaves this
    // helper but does not end the calling test.
    void Put(uint32_t fileId) {
        const Coord2u dims = {8, 8};
        uint8_t** bits = GrImageAlloc(GR_FMT_ARGB_8888, &dims, 1, nullptr);
        TArray<uint8_t> file;
        ASSERT_TRUE(GrImageWriteMemory(&file, u"dds", bits, nullptr, GR_FMT_ARGB_8888, &dims, 1));
        GrImageFree(bits);
        HFile f = FileOpenArchive(m_archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(f);
        FileWrite(f, file.Ptr(), file.Count());
        HandleClose(f);
    }

    CICompositeComponent m_comp;
    HArchive m_archive = nullptr;
    static inline const FileArchiveApi s_api = TestArchiveApi();
};

TEST_F(CompositeComponentTest, FlagsAndTexturesFollowTheRecord) {
    for (uint32_t f : {110u, 111u, 120u, 121u, 130u, 131u, 140u, 141u, 210u, 211u, 310u, 311u, 320u, 321u, 410u, 411u})
        Put(f);
    // The rows run on one component without a Clear between them, so they also show that Set drops
    // what the row before left: the second expects three empty textures where the first filled
    // four.
    struct Case {
        uint32_t id, sex, resolution;
        uint32_t flags, geometry;
        bool textures[4];
        bool overlay;
    } cases[] = {
        // Body parts always take both colours.
        {1, 0, 0, COMPOSITE_COMP_ARMOR_COLOR | COMPOSITE_COMP_SKIN_COLOR, 100, {true, true, true, true}, false},
        {1, 1, 0, COMPOSITE_COMP_ARMOR_COLOR | COMPOSITE_COMP_SKIN_COLOR, 200, {true, false, false, false}, false},
        {1, 0, 1, COMPOSITE_COMP_ARMOR_COLOR | COMPOSITE_COMP_SKIN_COLOR | COMPOSITE_COMP_HALF, 100,
         {true, true, true, true}, false},
        // An item: the armour colour only with its mask; the skin colour by
        // the record's flag.
        {2, 0, 0, COMPOSITE_COMP_ARMOR_COLOR | COMPOSITE_COMP_SKIN_COLOR | COMPOSITE_COMP_OVERLAY, 300,
         {true, true, false, false}, true},
        {2, 1, 0, COMPOSITE_COMP_SKIN_COLOR | COMPOSITE_COMP_OVERLAY, 0, {false, false, false, false}, true},
        {3, 0, 0, 0, 400, {true, false, false, false}, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, as overlay does below, so a call that
        // wrote nothing would fail.
        bool pending = true;
        m_comp.Set(c.id, c.sex, c.resolution, &pending);
        EXPECT_FALSE(pending) << c.id;
        EXPECT_EQ(m_comp.m_flags, c.flags) << c.id << " sex " << c.sex;
        bool overlay = !c.overlay;
        EXPECT_EQ(m_comp.GetGeometry(&overlay), c.geometry) << c.id;
        EXPECT_EQ(overlay, c.overlay) << c.id;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(m_comp.m_texture[i] != nullptr, c.textures[i]) << c.id << " texture " << i;
        EXPECT_FALSE(m_comp.RefreshTextures());
    }
    m_comp.Clear();
    EXPECT_EQ(m_comp.m_id, 0u);
    for (HGrTexture t : m_comp.m_texture)
        EXPECT_FALSE(t);
}

// Stand-ins mark the component pending until their files arrive.
TEST_F(CompositeComponentTest, PendingUntilTheFilesArrive) {
    // Only the twins of the armour and its mask are there.
    Put(111);
    Put(121);
    Put(130);
    Put(140);
    bool pending = false;
    m_comp.Set(1, 0, 0, &pending);
    EXPECT_TRUE(pending);
    // Bit i of the pending field belongs to texture i. Files 110 and 120 are missing and have only
    // their twins, which sets bits 0 and 1, or 3; 130 and 140 are present themselves.
    EXPECT_EQ(m_comp.m_flags & COMPOSITE_COMP_PENDING, 3u << COMPOSITE_COMP_PENDING_SHIFT);
    EXPECT_TRUE(m_comp.RefreshTextures());
    Put(110);
    EXPECT_TRUE(m_comp.RefreshTextures());
    EXPECT_EQ(m_comp.m_flags & COMPOSITE_COMP_PENDING, 2u << COMPOSITE_COMP_PENDING_SHIFT);
    Put(120);
    EXPECT_FALSE(m_comp.RefreshTextures());
    EXPECT_EQ(m_comp.m_flags & COMPOSITE_COMP_PENDING, 0u);
    for (HGrTexture t : m_comp.m_texture)
        EXPECT_TRUE(t);
}

TEST_F(CompositeComponentTest, ColorsAreReplaced) {
    const float values[5] = {0.1f, 0.9f, 1.5f, 0.8f, 1.0f};
    m_comp.SetColors(values);
    ASSERT_TRUE(m_comp.m_armorColor && m_comp.m_skinColor);
    // The two colours must be separate objects; with a shared one, the SetArmorColor call below
    // would change the skin colour too.
    EXPECT_NE(m_comp.m_armorColor, m_comp.m_skinColor);
    EXPECT_FLOAT_EQ(m_comp.m_skinColor->m_value[2], 1.5f);
    const uint8_t record[5] = {10, 20, 30, 40, 50};
    m_comp.SetArmorColor(record);
    float unpacked[5];
    CompositeUnpackColorRecord(record, unpacked);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(m_comp.m_armorColor->m_value[i], unpacked[i]);
    EXPECT_FLOAT_EQ(m_comp.m_skinColor->m_value[2], 1.5f);
}

TEST(CompositeLayout, MaskTexturesArePowersOfTwo) {
    // Each side is rounded up to a power of two, and the width is then raised to at least the
    // height: 40x100 becomes 64x128 and then 128x128. The height is not raised to the width, so
    // 100x40 stays at 128x64.
    struct Case {
        uint32_t w, h, x, y;
    } cases[] = {{100, 40, 128, 64}, {40, 100, 128, 128}, {64, 64, 64, 64}, {1, 1, 1, 1}, {3, 5, 8, 8}};
    for (const Case& c : cases) {
        Coord2u d = CompositeMaskTextureDims(c.w, c.h);
        EXPECT_EQ(d.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(d.y, c.y) << c.w << "x" << c.h;
    }
}

TEST(CompositeLayout, BoxesScaleWithTheResolution) {
    // The box is the union of the rectangles: the smallest left and top, 10 and 40, come from
    // different ones, as do the largest right and bottom, 128 and 257.
    const std::vector<CompositeBox> rects = {{64, 40, 128, 100}, {10, 200, 30, 257}};
    CompositeBox box;
    ASSERT_TRUE(CompositeGetComponentBox(rects, COMPOSITE_BLIT_ARMOR, 0, &box));
    EXPECT_EQ(box.left, 10u);
    EXPECT_EQ(box.top, 40u);
    EXPECT_EQ(box.right, 128u);
    EXPECT_EQ(box.bottom, 257u);
    ASSERT_TRUE(CompositeGetComponentBox(rects, COMPOSITE_BLIT_ARMOR, 1, &box));
    EXPECT_EQ(box.left, 5u);
    // Half resolution rounds down: 257 / 2 gives 128.
    EXPECT_EQ(box.bottom, 128u);
    EXPECT_FALSE(CompositeGetComponentBox({}, COMPOSITE_BLIT_ARMOR, 0, &box));
    // On failure the box is zeroed and does not keep the values of the call before.
    EXPECT_EQ(box.right, 0u);
    const Coord2u full = CompositeBlitDims(COMPOSITE_BLIT_SKIN, 0), half = CompositeBlitDims(COMPOSITE_BLIT_SKIN, 1);
    EXPECT_EQ(half.x * 2, full.x);
    EXPECT_EQ(half.y * 2, full.y);
    // Out-of-range appearance values give no rectangles rather than a stop.
    std::vector<CompositeBox> none = {{1, 1, 2, 2}};
    // Professions end at 10 and sexes at 1, so 11 and 2 are the first values outside. The list
    // starts with an entry to show that the call empties it.
    CompositeGetRects(11, 0, 0, 0, &none);
    EXPECT_TRUE(none.empty());
    CompositeGetRects(0, 2, 0, 0, &none);
    EXPECT_TRUE(none.empty());
}

using CompositeComponentDeathTest = CompositeComponentTest;

TEST_F(CompositeComponentDeathTest, EmptyComponentHasNoGeometry) {
    // SetUp only initialises the component, so its id is still 0 and the assertion on m_id stops
    // the call.
    EXPECT_DEATH(m_comp.GetGeometry(nullptr), "m_id");
    // Record 0 and the three of SetUp make four items with ids 0 to 3, so 4 is the first id past
    // the end.
    EXPECT_DEATH(m_comp.Set(4, 0, 0, nullptr), "id < s_items.size");
}

}  // namespace

namespace {

// Every component's box, blit steps and masked-texture size at both
// resolutions equal the model written apart (compositelayoutref.py).
TEST(CompositeLayout, EqualsTheModel) {
    const std::string out = ::testing::TempDir() + "compositelayout.txt";
    // The quotes keep paths with spaces together as single arguments: the source directory to read
    // and the file to write.
    const std::string command = std::string(TQ_NUMPY_PYTHON) + " '" + TQ_SOURCE_DIR +
                                "/composite/tests/compositelayoutref.py' '" + TQ_SOURCE_DIR + "' '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out);
    std::vector<std::string> want;
    for (std::string line; std::getline(in, line);)
        want.push_back(line);
    // Removed as soon as it is read, so a mismatch below does not leave it behind.
    std::remove(out.c_str());
    std::vector<std::string> got;
    // The lines are compared by index, so this nesting, with the resolution innermost, must match
    // the order in which the script writes.
    for (uint32_t prof = 0; prof < 11; ++prof) {
        for (uint32_t sex = 0; sex < 2; ++sex) {
            for (uint32_t blit = 0; blit < 6; ++blit) {
                for (uint32_t comp = 0; comp < COMPOSITE_PART_COMPONENTS; ++comp) {
                    for (uint32_t res = 0; res < 2; ++res) {
                        std::vector<CompositeBlitStep> steps;
                        CompositeBox box;
                        // A combination without blit steps gives no line here, and the script has
                        // to leave it out as well or the counts differ.
                        if (!CompositeGetBlitSteps(prof, sex, blit, comp, res, &steps, &box))
                            continue;
                        const Coord2u mask = CompositeMaskTextureDims(box.right - box.left, box.bottom - box.top);
                        std::ostringstream line;
                        // The text has to equal the script's character for character: the five
                        // indices, the box, the mask size, then six numbers per step.
                        line << prof << " " << sex << " " << blit << " " << comp << " " << res << " box " << box.left
                             << " " << box.top << " " << box.right << " " << box.bottom << " mask " << mask.x << " "
                             << mask.y;
                        for (const CompositeBlitStep& s : steps)
                            line << " step " << s.dest.x << " " << s.dest.y << " " << s.source.x0 << " "
                                 << s.source.y0 << " " << s.source.x1 << " " << s.source.y1;
                        got.push_back(line.str());
                    }
                }
            }
        }
    }
    // Stops two empty lists from passing as equal.
    ASSERT_FALSE(want.empty());
    // Must hold before the loop, which uses got's size to index want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]);
}

}  // namespace
