// Player composites: assembly from the appearance word, items and costumes
// in the equipment slots, appearance and emblem changes, the update list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "composite/composite.h"
#include "composite/compositechoice.h"
#include "composite/compositeconst.h"
#include "composite/compositelayout.h"
#include "composite/compositeobj.h"
#include "composite/compositeobjint.h"
#include "composite/compositeteam.h"
#include "composite/data/compositecache.h"
#include "composite/data/compositecacheint.h"
#include "composite/data/compositedata.h"
#include "const/constgame.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/model.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlog.h"

namespace {

// Composite ids of the test data.
enum : uint32_t {
    SKELETON = 1,
    BODY_FIRST = 2,  // types 3, 5, 6, 4: components 3, 4, 5, 6
    FACE = 6,
    FACE_OTHER = 7,
    HAIR = 8,
    EMBLEM = 10,
    CHEST = 11,    // type 15, component 3
    HELM = 12,     // type 17, component 2
    GLOVES = 13,   // type 19, component 1
    FOREIGN = 14,  // another profession's
    DEV_ITEM = 15,
    NO_PART = 16,  // type 1: no component
    OVERLAY = 17,  // type 16, component 4, on top of the body
    HAIR_LATE = 18,  // the second hairstyle, its texture not yet downloaded
    BODY_COSTUME = 2801,
    HEAD_COSTUME = 2784,
    RECORDS = 3700,
};

constexpr uint32_t GEOMETRY = 0x21;  // files 0 and 5
constexpr uint32_t LATE_TEXTURE = 200000;  // HAIR_LATE's armour texture (file 1)
constexpr uint32_t EMBLEM_TEXTURE = 200002;  // EMBLEM's

struct Rec {
    uint32_t type, profession, flags;
    uint32_t texture = 0;  // file 1, when set
};

class CompositePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileSetArchiveApi(&s_api);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        GrTransformStacksInit();
        m_prof = Profession();
        ASSERT_NE(m_prof, 0u);
        Load();
        s_items.clear();
        CompositeSetItemSource(&Item);
    }
    void TearDown() override {
        CompositeShutdown();
        EXPECT_EQ(CompositeLiveCount(), 0u);
        CompositeSetItemSource(nullptr);
        CompositeDataClear();
        EXPECT_EQ(ModelLiveInstanceCount(), 0u);
        ModelShutdown();
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
    }
    // A profession whose hair and skin colours exist for race 0, both sexes.
    static uint32_t Profession() {
        for (uint32_t p = 1; p < 11; ++p) {
            uint32_t n[4] = {};
            for (uint32_t sex = 0; sex < 2; ++sex) {
                ConstColorHairGetChoices(0, p, sex, &n[2 * sex]);
                ConstColorSkinGetChoices(0, p, sex, &n[2 * sex + 1]);
            }
            if (n[0] && n[1] && n[2] && n[3])
                return p;
        }
        return 0;
    }

    std::map<uint32_t, Rec> Records() const {
        const uint32_t p = m_prof;
        return {
            {SKELETON, {1, p, 0}},      {BODY_FIRST, {3, p, 0}},    {BODY_FIRST + 1, {5, p, 0}},
            {BODY_FIRST + 2, {6, p, 0}}, {BODY_FIRST + 3, {4, p, 0}}, {FACE, {11, p, 0}},
            {FACE_OTHER, {10, p, 0}},   {HAIR, {13, p, 0}},         {HAIR + 1, {12, p, 0}},
            {EMBLEM, {9, p, 0, EMBLEM_TEXTURE}},        {CHEST, {15, p, 0}},        {HELM, {17, p, 0}},
            {GLOVES, {19, p, 0}},       {FOREIGN, {15, p % 10 + 1, 0}}, {DEV_ITEM, {15, p, 0x20000}},
            {NO_PART, {1, p, 0}},       {OVERLAY, {16, p, 0x4000}}, {BODY_COSTUME, {19, p, 0}},
            {HEAD_COSTUME, {17, p, 0}}, {HAIR_LATE, {13, p, 0, LATE_TEXTURE}},
        };
    }
    // One race; lists for the test profession; sex 0's faces and hairstyles
    // only, so a sex 1 appearance is substituted.
    void Load(bool faces = true) {
        std::vector<uint8_t> b{1};
        auto u16 = [&](uint32_t v) {
            b.push_back((uint8_t)v);
            b.push_back((uint8_t)(v >> 8));
        };
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b.push_back((uint8_t)(v >> (8 * i)));
        };
        const std::map<uint32_t, std::vector<uint32_t>> lists = {
            {1, {SKELETON}},       {3, {BODY_FIRST}}, {5, {BODY_FIRST + 1}},  {6, {BODY_FIRST + 2}},
            {4, {BODY_FIRST + 3}}, {11, {FACE}},      {13, {HAIR, HAIR_LATE}}, {9, {EMBLEM}}};
        for (uint32_t p = 0; p < 11; ++p) {
            for (uint32_t t = 0; t < 20; ++t) {
                const auto at = lists.find(t);
                const bool here = p == m_prof && at != lists.end() && (faces || t != 11);
                u16(here ? (uint32_t)at->second.size() : 0);
                for (uint32_t id : here ? at->second : std::vector<uint32_t>{})
                    u16(id);
            }
        }
        const std::map<uint32_t, Rec> records = Records();
        for (uint32_t id = 0; id < RECORDS; ++id) {
            const auto r = records.find(id);
            if (r == records.end()) {
                u32(0);
                continue;
            }
            const uint32_t texture = r->second.texture ? 0x2 : 0;
            u32(GEOMETRY | texture | r->second.flags | (r->second.profession << 18) | (r->second.type << 22));
            u32(Geometry(id, 0));
            if (texture)
                u32(r->second.texture);
            u32(Geometry(id, 1));
        }
        ASSERT_TRUE(CompositeDataParse(b.data(), b.size()));
    }
    static uint32_t Geometry(uint32_t id, uint32_t sex) { return 100000 + 2 * id + sex; }
    uint32_t Word(uint32_t sex = 0, uint32_t height = 0) const {
        return sex | (m_prof << 20) | (height << 1);
    }
    static bool Item(uint32_t item, CompositeItemData* data) {
        const auto it = s_items.find(item);
        if (it == s_items.end())
            return false;
        *data = it->second;
        return true;
    }
    // An item showing a composite id.
    static uint32_t AddItem(uint32_t compositeId, uint16_t dye = 0) {
        const uint32_t item = 500 + (uint32_t)s_items.size();
        s_items[item] = {compositeId, 0, 0, dye, 0, COMPOSITE_ITEM_FLAG_COMPOSITE};
        return item;
    }
    // A texture file in the archive.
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
    CICompositePlayer* Create(uint32_t word, HCompositePlayer* handle) {
        const float at[3] = {0, 0, 0};
        *handle = CompositePlayerCreate(0, 0, word, at, nullptr, nullptr);
        return static_cast<CICompositePlayer*>(CompositeFromHandle(*handle));
    }

    uint32_t m_prof = 0;
    HArchive m_archive = nullptr;
    static inline const FileArchiveApi s_api = TestArchiveApi();
    static inline std::map<uint32_t, CompositeItemData> s_items;
};

// Data in which no race, sex or profession has its parts: every player is
// the model library's placeholder, logged, and later changes leave it so.
TEST_F(CompositePlayerTest, DataWithoutAnyAssetsGivesAPlaceholder) {
    CompositeDataClear();
    Load(false);
    LogCapture log;
    HModel model = nullptr;
    float scale = 0;
    const float at[3] = {0, 0, 0};
    HCompositePlayer h = CompositePlayerCreate(0, 0, Word(1, 8), at, &model, &scale);
    ASSERT_TRUE(h);
    ASSERT_TRUE(model);
    EXPECT_GT(scale, 0.0f);
    EXPECT_TRUE(LogCapture::Has("2:Composite: Failed to find any composite assets [race 0, sex 1, profession " +
                                std::to_string(m_prof) + "]"));
    auto* p = static_cast<CICompositePlayer*>(CompositeFromHandle(h));
    EXPECT_TRUE(p->m_placeholder);
    EXPECT_FALSE(ModelIsLoaded(model));
    CompositeSetItem(h, CHEST, 0, 0);
    CompositeSetSlotItem((HComposite)h, 3, AddItem(CHEST), 0);
    CompositeSetSlotItem((HComposite)h, 7, AddItem(BODY_COSTUME), 0);
    const CompositeTabard tabard = {1, 1, 1, 1, 1, 1, 1};
    CompositeSetTabard((HComposite)h, &tabard, 1);
    EXPECT_FALSE(CompositeSetAppearance(h, Word(1, 9), &scale));
    CompositeUpdate();
    for (uint32_t k = 0; k < COMPOSITE_PART_COMPONENTS; ++k) {
        EXPECT_EQ(p->m_componentBase[k].m_id, 0u) << k;
        EXPECT_EQ(p->m_componentItem[k].m_id, 0u) << k;
    }
    HandleClose(model);
    HandleClose(h);
}

TEST_F(CompositePlayerTest, AssembledFromTheAppearance) {
    HCompositePlayer h = nullptr;
    HModel model = nullptr;
    float scale = 0;
    const float at[3] = {0, 0, 0};
    h = CompositePlayerCreate(0, 0, Word(0, 8), at, &model, &scale);
    ASSERT_TRUE(h);
    ASSERT_TRUE(model);
    auto* p = static_cast<CICompositePlayer*>(CompositeFromHandle(h));
    EXPECT_EQ(p->m_profession, m_prof);
    EXPECT_EQ(p->m_race, 0u);
    EXPECT_EQ(p->m_sex, 0u);
    EXPECT_EQ(p->m_componentBase[0].m_id, (uint32_t)FACE);
    EXPECT_EQ(p->m_componentBase[2].m_id, (uint32_t)HAIR);
    const uint32_t body[4] = {BODY_FIRST, BODY_FIRST + 1, BODY_FIRST + 2, BODY_FIRST + 3};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(p->m_componentBase[3 + i].m_id, body[i]) << i;
    EXPECT_EQ(p->m_componentBase[7].m_id, 0u);
    EXPECT_EQ(p->m_componentBase[1].m_id, 0u);
    // Skin, armour and emblem blit textures, and without a map the
    // stand-alone environment cube texture.
    for (uint32_t b : {0u, 1u, 2u, 4u}) {
        HGrTexture t = nullptr;
        ModelGetTexture(model, b, &t, nullptr);
        EXPECT_TRUE(t) << "blit " << b;
        HandleCloseSafe(t);
    }
    // Height slot 8 is the lowest of the range.
    EXPECT_FLOAT_EQ(scale, CompositePlayerScale(m_prof, 0, 8));
    EXPECT_TRUE(p->m_scheduled);

    // The first update builds the geometry and leaves the update list.
    CompositeUpdate();
    EXPECT_FALSE(p->m_scheduled);
    EXPECT_EQ(p->m_dirtyGeometry, 0u);
    EXPECT_EQ(p->m_dirtyTexture, 0u);
    for (uint32_t k = 0; k < COMPOSITE_PART_COMPONENTS; ++k)
        EXPECT_EQ(p->m_componentClassIndex[k], COMPOSITE_NO_CLASS) << k;

    // An item's geometry replaces the base part's, an overlay goes on top.
    s_items.clear();
    CompositeSetSlotItem((HComposite)h, 2, AddItem(CHEST), 0);
    CompositeSetSlotItem((HComposite)h, 3, AddItem(OVERLAY), 0);
    EXPECT_EQ(p->m_componentItem[3].m_id, (uint32_t)CHEST);
    EXPECT_EQ(p->m_componentItem[4].m_id, (uint32_t)OVERLAY);
    EXPECT_TRUE(p->m_scheduled);
    CompositeUpdate();
    EXPECT_NE(p->m_componentClassIndex[3], COMPOSITE_NO_CLASS);
    EXPECT_NE(p->m_componentClassIndex[4], COMPOSITE_NO_CLASS);
    EXPECT_EQ(CompositeGetSlotItemClassFlags((HComposite)h, 2), p->m_geomClassFlags[p->m_componentClassIndex[3]]);

    uint32_t summary[COMPOSITE_SUMMARY_WORDS];
    ASSERT_TRUE(CompositeGetSummary((HComposite)h, summary));
    EXPECT_EQ(summary[0], Word(0, 8));
    EXPECT_EQ(summary[1], 2u);
    // Slots in the order 4, 2, 6, 3, 5.
    EXPECT_EQ(summary[2], (uint32_t)CHEST);
    EXPECT_EQ(summary[3], (uint32_t)OVERLAY);

    HandleClose(model);
    HandleClose(h);
    EXPECT_EQ(CompositeLiveCount(), 0u);
    // No composite and no controlled player: false and zeros.
    std::memset(summary, 0xAB, sizeof(summary));
    EXPECT_FALSE(CompositeGetSummary(nullptr, summary));
    for (uint32_t w : summary)
        EXPECT_EQ(w, 0u);
}

// Appearance words come from the server: every word builds a composite of
// the data's race, sex and profession; what is substituted is logged.
TEST_F(CompositePlayerTest, HostileAppearanceWordsAreSubstituted) {
    const uint32_t words[] = {0xFFFFFFFFu, 0xC0000000u, 0x00F00000u, Word(1), Word(0) | 0x3F07FC00u, 0};
    for (uint32_t word : words) {
        LogCapture log;
        HCompositePlayer h = nullptr;
        CICompositePlayer* p = Create(word, &h);
        EXPECT_EQ(p->m_race, 0u) << std::hex << word;
        EXPECT_EQ(p->m_sex, 0u) << std::hex << word;
        EXPECT_EQ(p->m_profession, m_prof) << std::hex << word;
        EXPECT_EQ(p->m_componentBase[0].m_id, (uint32_t)FACE);
        const bool own = (word & 1) == 0 && ((word >> 20) & 0xF) == m_prof && (word >> 30) == 0;
        EXPECT_EQ(LogCapture::Has("1:Composite: Substituting [race 0, sex 0, profession " + std::to_string(m_prof) +
                                  "]"),
                  !own)
            << std::hex << word;
        CompositeUpdate();
        HandleClose(h);
    }
}

TEST_F(CompositePlayerTest, ItemsAreCheckedBeforeUse) {
    HCompositePlayer h = nullptr;
    CICompositePlayer* p = Create(Word(), &h);
    CompositeUpdate();
    const std::string prof = std::to_string(m_prof);
    struct Case {
        uint32_t id;
        std::string logged;
    } cases[] = {
        {FOREIGN, "2:Composite item 14 is not compatible with character profession " + prof},
        {DEV_ITEM, "2:Composite::ValidateComposite(): Composite item 15 marked with DEV flag used in LIVE build"},
        {NO_PART, "2:CICompositePlayer::SetItem(): Undefined component for composite item 16."},
        {RECORDS + 5, "2:Composite item 3705 is not in the composite data"},
        {0xFFFF, "2:Composite item 65535 is not in the composite data"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        s_items.clear();
        CompositeSetSlotItem((HComposite)h, 2, AddItem(c.id), 0);
        EXPECT_TRUE(LogCapture::Has(c.logged)) << c.logged << " / " << (s_logged.empty() ? "" : s_logged[0]);
        for (uint32_t k = 0; k < COMPOSITE_PART_COMPONENTS; ++k)
            EXPECT_EQ(p->m_componentItem[k].m_id, 0u) << c.id;
        CompositeSetSlotItem((HComposite)h, 2, 0, 0);
        CompositeUpdate();
    }
    HandleClose(h);
}

TEST_F(CompositePlayerTest, SameItemTwiceDoesNothing) {
    HCompositePlayer h = nullptr;
    CICompositePlayer* p = Create(Word(), &h);
    const uint32_t item = AddItem(CHEST);
    CompositeSetSlotItem((HComposite)h, 2, item, 0);
    CompositeUpdate();
    ASSERT_FALSE(p->m_scheduled);
    CompositeSetSlotItem((HComposite)h, 2, item, 0);
    EXPECT_FALSE(p->m_scheduled);
    // A new dye only applies the slot again.
    CompositeSetSlotItem((HComposite)h, 2, item, 0x1234);
    EXPECT_TRUE(p->m_scheduled);
    EXPECT_EQ(p->m_dirtyGeometry, 0u);
    EXPECT_EQ(p->m_dirtyTexture & (1u << 3), 1u << 3);
    CompositeUpdate();
    // The item re-read from its source goes into every slot holding it.
    s_items[item].dye = 0x4321;
    CompositeRefreshItem(item);
    EXPECT_EQ(p->m_slotItemData[2].dye, 0x4321);
    EXPECT_TRUE(p->m_scheduled);
    // The item client's name of the call does the same.
    CompositeUpdate();
    s_items[item].dye = 0x5678;
    CompositeItemChanged(item);
    EXPECT_EQ(p->m_slotItemData[2].dye, 0x5678);
    EXPECT_TRUE(p->m_scheduled);
    HandleClose(h);
}

// An item whose dye is taken off (or another item in the same component
// without one) is painted in its own colours again.
TEST_F(CompositePlayerTest, DyeTakenOffAnItem) {
    HCompositePlayer h = nullptr;
    CICompositePlayer* p = Create(Word(), &h);
    const CICompositeComponent& chest = p->m_componentItem[3];
    CompositeSetItem(h, CHEST, 0x1234, 1);
    ASSERT_TRUE(chest.m_armorColor && chest.m_skinColor);
    CompositeUpdate();
    CompositeSetItem(h, CHEST, 0, 1);
    EXPECT_FALSE(chest.m_armorColor);
    EXPECT_FALSE(chest.m_skinColor);
    EXPECT_TRUE(p->m_dirtyTexture & (1u << 3));
    CompositeUpdate();

    // Through the slot: the item's dye changes to none on the server.
    CompositeClearItems(h);
    const uint32_t item = AddItem(CHEST, 0x1234);
    s_items[item].flags |= COMPOSITE_ITEM_FLAG_DYE_MIX;
    CompositeSetSlotItem((HComposite)h, 2, item, 0);
    ASSERT_TRUE(chest.m_armorColor);
    CompositeUpdate();
    s_items[item].dye = 0;
    CompositeRefreshItem(item);
    EXPECT_FALSE(chest.m_armorColor);
    EXPECT_FALSE(chest.m_skinColor);
    HandleClose(h);
}

// A part that an appearance change brings in with a texture still being
// downloaded is polled until the file arrives, as at creation.
TEST_F(CompositePlayerTest, ChangedPartsWaitForTheirFiles) {
    // Only the low-resolution twins so far.
    Put(LATE_TEXTURE + 1);
    Put(EMBLEM_TEXTURE + 1);
    HCompositePlayer h = nullptr;
    CICompositePlayer* p = Create(Word(), &h);
    CompositeUpdate();
    ASSERT_EQ(p->m_componentBase[2].m_id, (uint32_t)HAIR);
    ASSERT_FALSE(p->m_scheduled);
    ASSERT_TRUE(CompositeSetAppearance(h, Word() | (1u << 24), nullptr));
    ASSERT_EQ(p->m_componentBase[2].m_id, (uint32_t)HAIR_LATE);
    EXPECT_EQ(p->m_pendingTextures, 1u << 2);
    CompositeUpdate();
    EXPECT_TRUE(p->m_scheduled);
    Put(LATE_TEXTURE);
    CompositeUpdate();
    EXPECT_EQ(p->m_pendingTextures, 0u);
    EXPECT_FALSE(p->m_scheduled);
    EXPECT_EQ(p->m_componentBase[2].m_flags & COMPOSITE_COMP_PENDING, 0u);

    // The emblem likewise.
    CompositeSetTeamColor((HComposite)h, 1);
    ASSERT_EQ(p->m_componentBase[7].m_id, (uint32_t)EMBLEM);
    EXPECT_EQ(p->m_pendingTextures, 1u << 7);
    CompositeUpdate();
    EXPECT_TRUE(p->m_scheduled);
    Put(EMBLEM_TEXTURE);
    CompositeUpdate();
    EXPECT_EQ(p->m_pendingTextures, 0u);
    EXPECT_FALSE(p->m_scheduled);
    HandleClose(h);
}

// The body costume hides components 0..2 while it is worn, whatever the
// head costume does; the head costume hides component 0.
TEST_F(CompositePlayerTest, CostumeMasks) {
    HCompositePlayer h = nullptr;
    CICompositePlayer* p = Create(Word(), &h);
    auto shown = [&] { return std::make_pair(p->m_showBase & 7u, p->m_showItem & 7u); };
    const uint32_t body = AddItem(BODY_COSTUME), head = AddItem(HEAD_COSTUME);
    struct Step {
        uint32_t slot, item;
        uint32_t base, items;
    } steps[] = {
        {7, body, 0, 0}, {8, head, 0, 0}, {8, 0, 0, 0}, {8, head, 0, 0},
        {7, 0, 6, 6},    {8, 0, 7, 7},    {8, head, 6, 6}, {8, 0, 7, 7},
    };
    for (const Step& s : steps) {
        CompositeSetSlotItem((HComposite)h, s.slot, s.item, 0);
        EXPECT_EQ(shown(), std::make_pair(s.base, s.items)) << "slot " << s.slot << " item " << s.item;
        CompositeUpdate();
    }
    // The visibility call sets and clears bits of both masks.
    CompositeSetVisibility((HComposite)h, 0, 0x30, 0x100, 0x40);
    EXPECT_EQ(p->m_showBase & 0x30u, 0u);
    EXPECT_EQ(p->m_showItem & 0x40u, 0u);
    EXPECT_EQ(p->m_dirtyGeometry & 0x70u, 0x70u);
    CompositeSetPartMasks((HComposite)h, 0x30, 0, 0x40, 0);
    EXPECT_EQ(p->m_showBase & 0x30u, 0x30u);
    HandleClose(h);
}

TEST_F(CompositePlayerTest, AppearanceChanges) {
    HCompositePlayer h = nullptr;
    CICompositePlayer* p = Create(Word(0, 0), &h);
    CompositeUpdate();
    float scale = 0;
    // Another sex, race or profession needs a new composite.
    for (uint32_t other : {Word(1, 0), Word(0, 0) | (1u << 30), Word(0, 0) ^ (1u << 20)}) {
        EXPECT_FALSE(CompositeSetAppearance(h, other, &scale));
        EXPECT_EQ(p->m_appearance, Word(0, 0));
        EXPECT_FALSE(p->m_scheduled);
    }
    EXPECT_TRUE(CompositeSetAppearance(h, Word(0, 0), &scale));
    EXPECT_FALSE(p->m_scheduled);
    EXPECT_TRUE(CompositeSetAppearance(h, Word(0, 8), &scale));
    EXPECT_FLOAT_EQ(scale, CompositePlayerScale(m_prof, 0, 8));
    EXPECT_EQ(p->m_appearance, Word(0, 8));
    // A new skin colour paints everything again.
    EXPECT_TRUE(CompositeSetAppearance(h, Word(0, 8) | (3u << 5), &scale));
    EXPECT_EQ(p->m_dirtyTexture, COMPOSITE_ALL_BITS);
    EXPECT_EQ(p->m_dirtyGeometry, 0u);
    EXPECT_TRUE(p->m_scheduled);
    CompositeUpdate();
    HandleClose(h);
}

// The appearance's skin colour shades the face and the four body parts, its
// hair colour the face's and the hairstyle's armour texture: at creation and
// when either changes. The choices only shade their parts a little, so a
// picture of the character cannot tell one record from the other.
TEST_F(CompositePlayerTest, SkinAndHairColoursReachTheirParts) {
    // values[0] the skin's five values, values[1] the hair's.
    const auto colours = [](uint32_t word, float values[2][5]) {
        CompositeChoice choice;
        ASSERT_TRUE(CompositeChoose(0, CompositeAppearanceUnpack(word), &choice));
        CompositeUnpackColorRecord(CompositeColorChoiceRecord(1, choice.skinColor), values[0]);
        CompositeUnpackColorRecord(CompositeColorChoiceRecord(0, choice.hairColor), values[1]);
    };
    const auto expect = [](const CICompositeColor* color, const float* values, const char* what) {
        ASSERT_TRUE(color) << what;
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(color->m_value[i], values[i]) << what << " value " << i;
    };
    const auto check = [&](CICompositePlayer* p, uint32_t word) {
        SCOPED_TRACE(testing::Message() << "appearance " << std::hex << word);
        float values[2][5] = {};
        ASSERT_NO_FATAL_FAILURE(colours(word, values));
        const float* skin = values[0];
        const float* hair = values[1];
        ASSERT_FALSE(std::equal(skin, skin + 5, hair)) << "the two records must differ to be told apart";
        for (uint32_t k : {0u, 3u, 4u, 5u, 6u})
            expect(p->m_componentBase[k].m_skinColor, skin, k == 0 ? "face skin" : "body part skin");
        expect(p->m_componentBase[0].m_armorColor, hair, "face hair");
        expect(p->m_componentBase[2].m_armorColor, hair, "hairstyle");
    };
    const uint32_t hairCount = [&] {
        uint32_t n = 0;
        ConstColorHairGetChoices(0, m_prof, 0, &n);
        return n;
    }();
    const uint32_t skinCount = [&] {
        uint32_t n = 0;
        ConstColorSkinGetChoices(0, m_prof, 0, &n);
        return n;
    }();
    ASSERT_GT(hairCount, 1u);
    ASSERT_GT(skinCount, 1u);
    const auto with = [&](uint32_t skin, uint32_t hair) { return Word(0, 0) | (skin << 5) | (hair << 10); };

    HCompositePlayer h = nullptr;
    CICompositePlayer* p = Create(with(1, 0), &h);
    ASSERT_TRUE(p);
    check(p, with(1, 0));
    float scale = 0;
    // Another hair colour, then another skin colour.
    ASSERT_TRUE(CompositeSetAppearance(h, with(1, 1), &scale));
    check(p, with(1, 1));
    ASSERT_TRUE(CompositeSetAppearance(h, with(0, 1), &scale));
    check(p, with(0, 1));
    CompositeUpdate();
    HandleClose(h);
}

// Team colours and tabards come from the server: values the tables do not
// hold are logged and their layer left out.
TEST_F(CompositePlayerTest, EmblemsFromServerValues) {
    HCompositePlayer h = nullptr;
    CICompositePlayer* p = Create(Word(), &h);
    CompositeUpdate();
    // The model keeps its blit textures through the first geometry build.
    for (uint32_t b = 0; b < 3; ++b) {
        HGrTexture t = nullptr;
        ModelGetTexture(p->m_model, b, &t, nullptr);
        EXPECT_TRUE(t) << "blit " << b;
        HandleCloseSafe(t);
    }
    {
        LogCapture log;
        CompositeSetTeamColor((HComposite)h, 2);
        EXPECT_FALSE(LogCapture::Has("2:Composite: emblem texture not found in model for profession " +
                                     std::to_string(m_prof)));
    }
    EXPECT_EQ(p->m_componentBase[7].m_id, (uint32_t)EMBLEM);
    EXPECT_EQ(p->m_dirtyTexture & 0x80u, 0x80u);
    CompositeUpdate();
    const CompositeTabard tabards[] = {
        {0, 0, 0, 0, 0, 0, 14},
        {999, 999, 999, 1u << 31, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {17, 3, 5, 1, 1, 1, 13},
    };
    for (const CompositeTabard& t : tabards) {
        CompositeSetTabard((HComposite)h, &t, 0);
        CompositeSetTabard((HComposite)h, &t, 99);
        CompositeUpdate();
    }
    CompositeClearEmblem((HComposite)h);
    EXPECT_EQ(p->m_componentBase[7].m_id, 0u);
    CompositeUpdate();
    HandleClose(h);
}

// The controlled player stands in for a null handle and holds a reference.
TEST_F(CompositePlayerTest, ControlledPlayer) {
    HCompositePlayer h = nullptr;
    CICompositePlayer* p = Create(Word(), &h);
    CompositeSetControlledPlayer(h);
    HandleClose(h);
    EXPECT_EQ(CompositeLiveCount(), 1u);
    CompositeSetItem(nullptr, HELM, 0, 0);
    EXPECT_EQ(p->m_componentItem[2].m_id, (uint32_t)HELM);
    uint32_t summary[COMPOSITE_SUMMARY_WORDS];
    EXPECT_TRUE(CompositeGetSummary(nullptr, summary));
    CompositeClearItems(nullptr);
    EXPECT_EQ(p->m_componentItem[2].m_id, 0u);
    CompositeUpdate();
    CompositeSetControlledPlayer(nullptr);
    EXPECT_EQ(CompositeLiveCount(), 0u);
}

TEST_F(CompositePlayerTest, LookupsAndManifests) {
    EXPECT_EQ(CompositeGetType(0), 20u);
    EXPECT_EQ(CompositeGetType(RECORDS), 20u);
    EXPECT_EQ(CompositeGetType(HELM), 17u);
    EXPECT_TRUE(CompositeIsItem(HELM));
    EXPECT_FALSE(CompositeIsItem(FACE));
    EXPECT_FALSE(CompositeIsItem(0));
    EXPECT_TRUE(CompositeMatchesClass(HELM, m_prof, 17));
    EXPECT_FALSE(CompositeMatchesClass(HELM, m_prof, 16));
    LogCapture log;
    const uint32_t ids[] = {HELM, FACE, DEV_ITEM, 0, RECORDS + 9};
    TArray<uint32_t> files;
    CompositeGetManifest(5, ids, &files);
    ASSERT_EQ(files.Count(), 4u);
    EXPECT_EQ(files[0], Geometry(HELM, 0));
    EXPECT_EQ(files[2], Geometry(FACE, 0));
    EXPECT_TRUE(LogCapture::Has("1:Non-item composite 6 requested for manifest"));
    // The base files: every composite that is not an item, none of the items.
    TArray<uint32_t> base;
    CompositeAddBaseFiles(&base);
    std::vector<uint32_t> expected;
    for (const auto& [id, rec] : Records()) {
        if (rec.type >= 14)
            continue;
        expected.push_back(Geometry(id, 0));
        if (rec.texture)
            expected.push_back(rec.texture);
        expected.push_back(Geometry(id, 1));
    }
    EXPECT_EQ(std::vector<uint32_t>(base.Ptr(), base.Ptr() + base.Count()), expected);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), Geometry(FACE, 0)), 1);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), Geometry(HELM, 0)), 0);
    EXPECT_EQ(CompositeGetItemGeometry(HELM), Geometry(HELM, 0));
    EXPECT_EQ(CompositeGetItemGeometry(FACE), 0u);
    EXPECT_TRUE(LogCapture::Has("2:CICompositePlayer::GetCompositeGeometry(): Composite id 6 is not an item."));
}

TEST_F(CompositePlayerTest, ItemModelsOnTheirOwn) {
    const float at[3] = {0, 0, 0};
    s_items[800] = {HELM, 17, 0, 0, 0, 0};  // not a composite item
    EXPECT_EQ(CompositeCreateItemModel(800, at), nullptr);
    struct Case {
        uint32_t id;
        std::string logged;
    } cases[] = {
        {FACE, "2:CICompositePlayer::CreateItemModel(): Composite id 6 is not an item."},
        {RECORDS + 1, "2:CICompositePlayer::CreateItemModel(): Composite id 3701 is not an item."},
        {HELM, ""},
    };
    for (const Case& c : cases) {
        LogCapture log;
        HModel m = CompositeCreateItemModel(AddItem(c.id), at);
        ASSERT_TRUE(m) << c.id;
        if (c.logged.empty()) {
            EXPECT_FALSE(LogCapture::Has("2:Composite: Failed to find skeleton for composite item 12"));
        } else {
            EXPECT_TRUE(LogCapture::Has(c.logged)) << c.logged;
        }
        HandleClose(m);
    }
}

TEST_F(CompositePlayerTest, MonsterComposites) {
    const float at[3] = {0, 0, 0};
    HModel model = nullptr;
    float scale = 0;
    HComposite h = CompositeCreate(4242, 0, at, &model, &scale);
    ASSERT_TRUE(model);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    // A monster's slot items feed its links; type 32 feeds links 0 and 1.
    s_items[900] = {777, 32, 0, 0, 0, 0};
    CompositeSetSlotItem(h, 0, 900, 0);
    CICompositeBase* c = CompositeFromHandle(h);
    EXPECT_EQ(c->m_linkSlot[0], 0u);
    EXPECT_EQ(c->m_linkSlot[1], 0u);
    EXPECT_EQ(c->m_linkInvalid, 3u);
    CompositeUpdate();
    EXPECT_EQ(c->m_linkInvalid, 0u);
    CompositeSetSlotItem(h, 0, 0, 0);
    EXPECT_EQ(c->m_linkSlot[0], COMPOSITE_SLOT_NONE);
    CompositeUpdate();
    HandleClose(model);
    HandleClose(h);
}

// A dyed link whose model file holds no armour texture is named in the log
// by its file id, the words around it kept apart.
TEST_F(CompositePlayerTest, ADyedLinkWithoutAnArmourTextureIsNamed) {
    const float at[3] = {0, 0, 0};
    HModel model = nullptr;
    float scale = 0;
    HComposite h = CompositeCreate(4242, 0, at, &model, &scale);
    ASSERT_TRUE(model);
    Put(0xf7731);  // a picture, no model: it defines no armour texture
    s_items[901] = {0xf7731, 32, 0, 0x4321, 0, 0};
    LogCapture log;
    CompositeSetSlotItem(h, 0, 901, 0);
    CompositeUpdate();
    EXPECT_TRUE(LogCapture::Has("2:Linked item specifies a custom color but uses a model file f7731 that does not "
                                "define an armor texture."));
    CompositeSetSlotItem(h, 0, 0, 0);
    CompositeUpdate();
    HandleClose(model);
    HandleClose(h);
}

// Non-player characters: the class's skin is hue-shifted once and shared,
// the variation word scales, geometry entries past seven are cut.
struct Npc {
    uint32_t variation, modelFile, skinFile, flags, geometry;
};
std::map<uint32_t, Npc> s_npcs;  // by agent; the class is the agent's id / 10

TEST_F(CompositePlayerTest, MonstersShareTheirClassSkin) {
    static const CompositeCharacterSource source = {
        [](uint32_t agent) { return s_npcs[agent].variation; },
        [](uint32_t definition, uint32_t* model, uint32_t* skin) {
            *model = s_npcs[definition * 10].modelFile;
            *skin = s_npcs[definition * 10].skinFile;
            return true;
        },
        [](uint32_t agent) { return s_npcs[agent].flags; },
        [](uint32_t agent, uint32_t* index, uint32_t* file) {
            if (*index >= s_npcs[agent].geometry)
                return false;
            *file = 7000 + (*index)++;
            return true;
        },
        [] { return false; },
    };
    CompositeSetCharacterSource(&source);
    s_npcs = {
        {10, {0x96000A05, 4000, 4001, 0, 0}},  // class 1: hue 5, saturation 10, scale 150 %
        {11, {0x96000A05, 4000, 4001, 0, 0}},
        {20, {0x00000003, 4010, 0, 0, 0}},      // class 2: a hue shift and no skin
        {30, {0, 4020, 0, 0x4, 9}},             // class 3: nine geometry entries
        {31, {0, 4020, 0, 0x8000, 0}},          // class 3 with data flag bit 15
    };
    const float at[3] = {0, 0, 0};
    struct Case {
        uint32_t agent;
        float scale;
        uint32_t skins;
        std::string logged;
        uint32_t outpostVariable = 0;  // the model's animation variable 0xD0997AE3
    } cases[] = {
        {10, 1.5f, 1, ""},
        {11, 1.5f, 1, ""},
        {20, 1.0f, 1, "2:Monster class 2 specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  FileId=faa."},
        {30, 1.0f, 1, "1:CharCliCharacterEnumCompositeData() returned more than 7 composite ids and the model geometry "
                      "was truncated."},
        {31, 1.0f, 1, "", 1},
    };
    std::vector<HComposite> made;
    HGrTexture first = nullptr;
    for (const Case& c : cases) {
        LogCapture log;
        HModel model = nullptr;
        float scale = 0;
        made.push_back(CompositeCreateForAgent(c.agent, c.agent / 10, at, &model, &scale));
        EXPECT_FLOAT_EQ(scale, c.scale) << c.agent;
        EXPECT_EQ(ICompositeSkinCacheCount(), c.skins) << c.agent;
        EXPECT_EQ(ModelGetAnimFlag(model, 0xD0997AE3), c.outpostVariable) << c.agent;
        if (!c.logged.empty()) {
            EXPECT_TRUE(LogCapture::Has(c.logged)) << c.agent << ": " << (s_logged.empty() ? "" : s_logged[0]);
        }
        // The model the character was given, by its class's file.
        char note[96];
        snprintf(note, sizeof note, "0:Composite: character %u of class %08x has model %u", c.agent, c.agent / 10,
                 s_npcs[c.agent / 10 * 10].modelFile);
        EXPECT_EQ(LogCapture::Count(note), 1) << note;
        HGrTexture skin = nullptr;
        ModelGetTexture(model, 0, &skin, nullptr);
        if (c.agent / 10 == 1) {
            // The second of the class takes the first one's skin.
            ASSERT_TRUE(skin);
            if (!first)
                first = (HGrTexture)HandleDuplicate(skin);
            EXPECT_EQ(IGrTextureFromHandle(skin)->m_data, IGrTextureFromHandle(first)->m_data);
        }
        HandleCloseSafe(skin);
        HandleClose(model);
    }
    HandleClose(first);
    for (HComposite h : made)
        HandleClose(h);
    // The last composite gone, both caches are empty.
    EXPECT_EQ(ICompositeSkinCacheCount(), 0u);
    CompositeSetCharacterSource(nullptr);
}

// A class the character client names no model file for (or knows no
// classes at all) gets no model: nothing is opened under an empty name.
TEST_F(CompositePlayerTest, AMonsterClassWithoutAModelFileHasNone) {
    static const CompositeCharacterSource noFiles = {
        nullptr,
        [](uint32_t, uint32_t* model, uint32_t* skin) {
            *model = 0;
            *skin = 0;
            return true;
        },
        nullptr, nullptr, nullptr,
    };
    const float at[3] = {0, 0, 0};
    for (const CompositeCharacterSource* source : {(const CompositeCharacterSource*)nullptr, &noFiles}) {
        SCOPED_TRACE(source ? "class without files" : "no class source");
        CompositeSetCharacterSource(source);
        LogCapture log;
        HModel model = (HModel)1;
        float scale = 0;
        HComposite h = CompositeCreateForAgent(5, 0x20000065, at, &model, &scale);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(model, nullptr);
        EXPECT_EQ(scale, 1.0f);
        EXPECT_TRUE(s_logged.empty()) << (s_logged.empty() ? "" : s_logged[0]);
        HandleClose(h);
    }
    CompositeSetCharacterSource(nullptr);
}

// The server's class files beyond the ids an archive name carries: the
// model is refused, the skin left out, nothing is opened under no name.
TEST_F(CompositePlayerTest, AMonsterClassNamingFilesNoNameCarries) {
    struct Case {
        uint32_t model, skin;
        bool hasModel;
        std::string logged;
    } cases[] = {
        {0xFFFFFFFF, 0, false, "2:Composite: class 00000007 names model file 0xffffffff, which no file can be"},
        {0xFE010001, 4001, false, "2:Composite: class 00000007 names model file 0xfe010001, which no file can be"},
        {4000, 0xFE010001, true, "2:Composite: class 00000007 names skin file 0xfe010001, which no file can be"},
        {4000, 0xFFFFFFFF, true, "2:Composite: class 00000007 names skin file 0xffffffff, which no file can be"},
    };
    static Case current;
    static const CompositeCharacterSource source = {
        [](uint32_t) { return 0x01u; },  // a hue shift: the skin is looked for
        [](uint32_t, uint32_t* model, uint32_t* skin) {
            *model = current.model;
            *skin = current.skin;
            return true;
        },
        nullptr, nullptr, nullptr,
    };
    CompositeSetCharacterSource(&source);
    const float at[3] = {0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        current = c;
        LogCapture log;
        HModel model = nullptr;
        HComposite h = CompositeCreateForAgent(70, 7, at, &model, nullptr);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(model != nullptr, c.hasModel);
        EXPECT_TRUE(LogCapture::Has(c.logged)) << (s_logged.empty() ? "" : s_logged[0]);
        EXPECT_FALSE(LogCapture::Has("2:Texture '' file not found"));
        EXPECT_EQ(ICompositeSkinCacheCount(), 0u) << "no skin of an unnamed file is kept";
        HandleCloseSafe(model);
        HandleClose(h);
    }
    CompositeSetCharacterSource(nullptr);
}

TEST(CompositePlayerDeathTest, ProgramErrors) {
    EXPECT_DEATH(CompositeSetSlotItem(nullptr, 0, 0, 0), "composite");
    EXPECT_DEATH(CompositeRefreshItem(0), "item");
}

}  // namespace
