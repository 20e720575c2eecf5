#include "ui/uiicon.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "engine/frame/tests/frametest.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "tests/support/testlog.h"

namespace uiicon_test {
namespace {

std::u16string Art(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return name;
}

// A cache whose textures are made in memory, counting each making.
class CountingCache final : public UiIconCache {
public:
    explicit CountingCache(uint32_t capacity) : UiIconCache(capacity) {}
    std::vector<uint32_t> made;

protected:
    HGrTexture Create(uint32_t key) override {
        made.push_back(key);
        const Coord2u dims = {4, 4};
        return GrTextureCreateEmpty(0, &dims, 1, 0);
    }
};

TEST(UiIconCacheTest, TheLeastRecentIconMakesRoom) {
    struct Case {
        const char* name;
        std::vector<uint32_t> asks;
        std::vector<uint32_t> held, gone;
        size_t made;
    };
    std::vector<uint32_t> first54;
    for (uint32_t id = 1; id <= 54; ++id)
        first54.push_back(id);
    auto then = [&](std::vector<uint32_t> more) {
        std::vector<uint32_t> all = first54;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        {"a 55th evicts the first", then({55}), {2, 54, 55}, {1}, 55},
        {"the first again reloads and evicts the second", then({55, 1}), {1, 3, 55}, {2}, 56},
        {"a re-ask makes an icon the most recent", then({1, 55}), {1, 3, 55}, {2}, 55},
        {"hits make nothing", then({54, 53, 54}), {1, 54}, {}, 54},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingCache cache(54);
        for (uint32_t id : c.asks)
            EXPECT_TRUE(cache.Get(id));
        EXPECT_EQ(cache.Count(), 54u);
        for (uint32_t id : c.held)
            EXPECT_TRUE(cache.Holds(id)) << id;
        for (uint32_t id : c.gone)
            EXPECT_FALSE(cache.Holds(id)) << id;
        EXPECT_EQ(cache.made.size(), c.made);
    }
}

TEST(UiIconCacheTest, FreedAndEmptiedCachesAdmitTheirWholeCapacityAgain) {
    const uint32_t live = GrFakeLiveTextures();
    {
        CountingCache cache(3);
        cache.Free(9);  // not held: nothing
        for (uint32_t id : {1u, 2u, 3u})
            cache.Get(id);
        cache.Free(2);
        EXPECT_EQ(cache.Count(), 2u);
        cache.Get(4);
        EXPECT_TRUE(cache.Holds(1)) << "a freed slot is taken before anything is evicted";
        cache.Empty();
        EXPECT_EQ(cache.Count(), 0u);
        EXPECT_EQ(GrFakeLiveTextures(), live);
        for (uint32_t id : {5u, 6u, 7u})
            cache.Get(id);
        EXPECT_TRUE(cache.Holds(5));
        EXPECT_EQ(cache.Count(), 3u);
    }
    EXPECT_EQ(GrFakeLiveTextures(), live) << "the cache closes what it held";
}

// A PvP cache whose icons are made in memory, recording each (index, colour).
class CountingPvpCache final : public UiIconPvpCache {
public:
    std::vector<std::pair<uint32_t, uint32_t>> made;

protected:
    HGrTexture Create2(uint32_t index, uint32_t colour) override {
        made.push_back({index, colour});
        const Coord2u dims = {4, 4};
        return GrTextureCreateEmpty(0, &dims, 1, 0);
    }
};

// Keys are index x 340 + colour; a colour of 340 or more would take the
// next index's key, so that icon is made for its caller and not kept.
TEST(UiIconCacheTest, PvpIconsKeepEachIndexAndColourApart) {
    const uint32_t live = GrFakeLiveTextures();
    {
        CountingPvpCache cache;
        using Pair = std::pair<uint32_t, uint32_t>;
        HGrTexture a = cache.Get2(2, 5);
        ASSERT_TRUE(a);
        EXPECT_TRUE(cache.Holds(685));
        HGrTexture b = cache.Get2(2, 0);
        EXPECT_TRUE(cache.Holds(680));
        HGrTexture c = cache.Get2(1, 340);  // would be 680, index 2's
        ASSERT_TRUE(c);
        EXPECT_NE(c, b);
        HGrTexture d = cache.Get2(2, 5);  // a hit: the same texture again
        EXPECT_EQ(cache.made, (std::vector<Pair>{{2, 5}, {2, 0}, {1, 340}}));
        EXPECT_EQ(cache.Count(), 2u);
        EXPECT_EQ(cache.Get2(UI_ICON_PVP_ITEMS, 0), nullptr) << "an index past the table";
        EXPECT_EQ(cache.made.size(), 3u);
        for (HGrTexture t : {a, b, c, d})
            HandleClose(t);
        EXPECT_EQ(GrFakeLiveTextures(), live + 2) << "the callers' references are theirs; the cache keeps two";
    }
    EXPECT_EQ(GrFakeLiveTextures(), live);
}

// A PvP cache that records what it asks of the composites.
class LookingPvpCache final : public UiIconPvpCache {
public:
    struct Look {
        uint32_t file, flags, dye, tint;
        bool operator==(const Look&) const = default;
    };
    std::vector<Look> looks;

protected:
    HGrTexture Load(uint32_t fileId, uint32_t itemFlags, uint16_t dye, uint8_t tint) override {
        looks.push_back({fileId, itemFlags, dye, tint});
        const Coord2u dims = {4, 4};
        return GrTextureCreateEmpty(0, &dims, 1, 0);
    }
};

// A PvP item's icon is its row's art in the caller's colour, tinted by the
// row's tint word (3); the row's chapter (word 5) is no look of it.
TEST(UiIconCacheTest, PvpIconsWearTheirRowsArt) {
    std::vector<uint32_t> indexes;
    for (uint32_t index = 1; index < UI_ICON_PVP_ITEMS && indexes.size() < 4; ++index) {
        const uint32_t* row = ConstItemPvpGetItem(index);
        if ((uint8_t)row[3] != (uint8_t)row[5])
            indexes.push_back(index);
    }
    ASSERT_FALSE(indexes.empty()) << "the table has rows whose tint is not their chapter";
    LookingPvpCache cache;
    std::vector<LookingPvpCache::Look> expected;
    uint32_t colour = 0;
    for (uint32_t index : indexes) {
        SCOPED_TRACE(index);
        const uint32_t* row = ConstItemPvpGetItem(index);
        colour += 7;
        HGrTexture texture = cache.Get2(index, colour);
        ASSERT_TRUE(texture);
        HandleClose(texture);
        expected.push_back({row[0], row[6] | 0x20000000, colour, (uint8_t)row[3]});
    }
    EXPECT_EQ(cache.looks, expected);
}

class UiIconTest : public FrameTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        GrFakeSetFileDims(Art(UI_ICON_OVERLAY_ART).c_str(), {256, 128});
        GrFakeSetFileDims(Art(UI_ICON_LOCKED_ART).c_str(), {64, 64});
        for (uint32_t skill : {plain, elite})
            GrFakeSetFileDims(Art(UiSkillGetIconFileId(skill)).c_str(), {64, 64});
        UiIconInitSkillOverlays();
        m_list = UiIconCreateImageList(4, 1);
        ASSERT_TRUE(m_list);
    }
    void TearDown() override {
        HandleCloseSafe(m_list);
        UiIconShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        FrameTest::TearDown();
    }
    // The writes into image 0 (at the page's origin) of each layer.
    std::vector<std::string> Writes(uint32_t layer) {
        Coord2f dims, pos;
        HGrMaterial material = FrameImageListGetImage(m_list, 0, &dims, &pos);
        if (!material)
            return {};
        const GrFakeMaterial* m = GrFakeMaterialOf(material);
        std::vector<std::string> out;
        // The icon layer's pages are DXT1, the overlays' ARGB; a page not
        // yet written is not in the material.
        for (const GrFakeTexture* page : m->layers)
            if (page->format == (layer == 0 ? (uint32_t)GR_FMT_DXT1 : (uint32_t)GR_FMT_ARGB_8888))
                out = page->writes;
        HandleClose(material);
        return out;
    }
    static uint32_t FindSkill(bool wantElite) {
        for (uint32_t s = 1; s < SKILLS; ++s)
            if (((ConstSkillGetData(s)[SKILL_WORD_FLAGS] & 4) != 0) == wantElite && UiSkillGetIconFileId(s))
                return s;
        return 0;
    }
    HFrameImageList m_list = nullptr;
    const uint32_t plain = FindSkill(false), elite = FindSkill(true);
};

// Overlay n sits at ((n % 4) x 56, (n / 4) x 56) of the 256 x 128 art: the
// copy's source rectangle tells which one was taken, its blend how.
std::string Overlay(uint32_t n, bool blend) {
    const uint32_t x = (n % 4) * 56, y = (n / 4) * 56;
    return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(x + 56) + "," +
           std::to_string(y + 56) + " m0 b" + (blend ? "1" : "0");
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(UiIconTest, ASkillImageIsItsIconUnderItsOverlays) {
    ASSERT_TRUE(plain && elite);
    struct Case {
        const char* name;
        uint32_t skill, flags;
        bool icon;                        // layer 0 holds the icon's middle
        std::vector<std::string> layer1;  // the overlays, in order
    };
    const Case cases[] = {
        {"no skill: the empty slot", 0, 0, false, {Overlay(1, false)}},
        {"a skill in its frame", plain, 0, true, {Overlay(0, false)}},
        {"an elite skill", elite, 0, true, {Overlay(0, false), Overlay(2, true)}},
        {"both marks, 4 first", plain, UI_ICON_MARK_3 | UI_ICON_MARK_4, true,
         {Overlay(0, false), Overlay(4, true), Overlay(3, true)}},
        {"locked", plain, UI_ICON_LOCKED, false, {Overlay(0, false)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandleCloseSafe(m_list);
        m_list = UiIconCreateImageList(4, 1);
        UiIconSetSkill(m_list, 0, c.skill, c.flags);
        const std::vector<std::string> layer0 = Writes(0), layer1 = Writes(1);
        ASSERT_EQ(layer1.size(), c.layer1.size());
        for (size_t i = 0; i < layer1.size(); ++i)
            EXPECT_TRUE(EndsWith(layer1[i], c.layer1[i])) << layer1[i];
        if (c.icon) {
            ASSERT_EQ(layer0.size(), 1u);
            EXPECT_TRUE(EndsWith(layer0[0], "4,4,60,60 m0 b0")) << layer0[0];
        } else if (c.flags & UI_ICON_LOCKED) {
            ASSERT_EQ(layer0.size(), 1u);
            EXPECT_TRUE(EndsWith(layer0[0], "0,0,56,56 m0 b0")) << layer0[0];
        } else {
            EXPECT_TRUE(layer0.empty()) << "the empty slot leaves the icon layer alone";
        }
    }
    EXPECT_LE(UiIconSkillCache().Count(), UI_ICON_SKILL_CACHE);
    EXPECT_TRUE(UiIconSkillCache().Holds(plain));
}

// A skill id that came off the wire and names no row draws the frame over
// nothing instead of stopping the program.
TEST_F(UiIconTest, ASkillPastTheTableDrawsOnlyItsFrame) {
    UiIconSetSkill(m_list, 0, SKILLS, 0);
    UiIconSetSkill(m_list, 0, 0xFFFFFFFF, 0);
    EXPECT_TRUE(Writes(0).empty());
    EXPECT_EQ(Writes(1).size(), 2u);
    EXPECT_FALSE(UiIconSkillCache().Holds(SKILLS));
}

TEST_F(UiIconTest, ShutdownEmptiesTheSkillIcons) {
    UiIconSetSkill(m_list, 0, plain, 0);
    EXPECT_GT(UiIconSkillCache().Count(), 0u);
    UiIconShutdown();
    EXPECT_EQ(UiIconSkillCache().Count(), 0u);
    UiIconInitSkillOverlays();
}

TEST_F(UiIconTest, MisuseIsFatal) {
    EXPECT_DEATH(UiIconInitSkillOverlays(), "!s_overlaysSkills");
    EXPECT_DEATH(UiIconSkillCache().Get(0), "id");
    EXPECT_DEATH(UiIconSetFile(m_list, 0, u""), "filename && filename\\[0\\]");
    EXPECT_DEATH(CountingCache(0), "maxCount");
    EXPECT_DEATH(UiIconGetItemTexture(0), "itemId");
    EXPECT_DEATH(UiIconGetPvpItemTexture(0, 340), "pvpIndex");
    EXPECT_DEATH(UiIconGetUnlockTexture(0), "unlockIndex");
}

std::vector<uintptr_t> s_refreshed;
int32_t RefreshListenerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == UI_ICON_UI_ITEM_REFRESH)
        s_refreshed.push_back(first);
    return FrameDefProc(hdr, first, second);
}

// A refresh tells the frames even of an item whose icon was not cached; an
// unlock past its table has no icon rather than a read past the table.
TEST_F(UiIconTest, RefreshTellsTheFramesAndFreeingTheUncachedDoesNothing) {
    s_refreshed.clear();
    const FrameId listener = FrameCreate(0, 0, 3, RefreshListenerProc, nullptr, nullptr);
    FrameRegisterMsg(listener, UI_ICON_UI_ITEM_REFRESH);
    UiIconFreeCached(77);
    EXPECT_EQ(UiIconItemCache().Count(), 0u);
    EXPECT_TRUE(s_refreshed.empty());
    UiIconRefreshItem(77);
    EXPECT_EQ(s_refreshed, std::vector<uintptr_t>{77});
    EXPECT_EQ(UiIconGetUnlockTexture(UI_ICON_UNLOCKS), nullptr);
    EXPECT_EQ(UiIconGetPvpItemTexture(UI_ICON_PVP_ITEMS, 0), nullptr);
    EXPECT_EQ(UiIconUnlockCache().Count(), 0u);
    FrameDestroy(listener);
}

// Indexes past the tables come from the server: asked for every frame, they
// still log one line.
TEST_F(UiIconTest, IndexesPastTheTablesLogOnce) {
    LogCapture log;
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(UiIconGetPvpItemTexture(UI_ICON_PVP_ITEMS + 5, 1), nullptr);
        EXPECT_EQ(UiIconGetUnlockTexture(UI_ICON_UNLOCKS + 5), nullptr);
    }
    size_t pvp = 0, unlock = 0;
    for (const std::string& line : s_logged) {
        pvp += line.find("no PvP item 345") != std::string::npos;
        unlock += line.find("no unlock 395") != std::string::npos;
    }
    EXPECT_EQ(pvp, 1u);
    EXPECT_EQ(unlock, 1u);
}

}  // namespace
}  // namespace uiicon_test
