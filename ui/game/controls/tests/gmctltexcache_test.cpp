/*
 * Tests the texture cache for skill icons on fake graphics: reference counts, order of use,
 * trimming, format conversion, and the shared icon cache built on top. A record is created by a
 * preload or a reference, stays when its count falls to 0, and is freed by a trim or with its
 * cache. A cache must have no references left when it is destroyed, so the tests release what they
 * took before it goes out of scope. The fixture compares the number of live textures before and
 * after, which catches leaks.
 */
#include "ui/game/controls/gmctltexcache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/gr/grtex.h"
#include "tests/support/testlog.h"
#include "ui/game/controls/gmctlskimage.h"

namespace gmctltexcache_test {
namespace {

using Controls::SkillImage;
using Controls::TextureCache;
using Controls::TextureRecord;

// Icon files 1000.. exist as 64 x 64 art.
constexpr uint32_t FIRST_FILE = 1000;

// Gives a file its dimensions in the fake graphics layer, which is what makes it exist as art for
// these tests.
void MakeFile(uint32_t fileId, Coord2u dims = {64, 64}) {
    char16_t name[3];
    FileIdToName(fileId, name);
    GrFakeSetFileDims(name, dims);
}

// Lists the file ids from least to most recently used, the order in which a trim looks for records
// to free.
std::vector<uint32_t> Order(const TextureCache& cache) {
    std::vector<uint32_t> ids;
    for (const TextureRecord* r = cache.LeastRecent(); r; r = cache.MoreRecent(r))
        ids.push_back(r->fileId);
    return ids;
}

// A missing record gives ~0u, which keeps it apart from an idle record with a count of 0.
uint32_t RefCount(const TextureCache& cache, uint32_t fileId) {
    const TextureRecord* r = cache.Find(fileId);
    return r ? r->m_referenceCount : ~0u;
}

class TextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t i = 0; i < 200; ++i)
            MakeFile(FIRST_FILE + i);
        // Taken as a baseline, so textures that were alive before the test do not count as leaks.
        m_liveAtStart = GrFakeLiveTextures();
    }
    void TearDown() override {
        // Some tests end with the shared icon cache still referenced. Releasing it here until the
        // count is 0 destroys it, so the leak check is fair and the next test starts without a
        // cache.
        while (SkillImage::s_iconTextureCacheReferenceCount)
            SkillImageCacheRelease();
        EXPECT_EQ(GrFakeLiveTextures(), m_liveAtStart) << "a texture outlived its cache";
    }
    uint32_t m_liveAtStart = 0;
};

TEST_F(TextureCacheTest, TrimFreesOnlyIdleTexturesLeastRecentFirst) {
    struct Case {
        const char* name;
        uint32_t records, referenced, limit;
        uint32_t countAfter;
        uint32_t firstKept;  // least recent record left
    };
    // Records are loaded in file order; the referenced ones are the first.
    const Case cases[] = {
        {"40 of 130 referenced: the 30 oldest idle go", 130, 40, 100, 100, FIRST_FILE},
        {"110 records all referenced: nothing to free", 110, 110, 100, 110, FIRST_FILE},
        {"110 of 130 referenced: the cache stays above its limit", 130, 110, 100, 110, FIRST_FILE},
        {"at the limit: untouched", 100, 0, 100, 100, FIRST_FILE},
        {"none referenced: the oldest go", 105, 0, 100, 100, FIRST_FILE + 5},
        {"limit 0 frees every idle one", 20, 3, 0, 3, FIRST_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // A fresh cache for each case, destroyed at the end of the inner block, so no record
            // or order carries over.
            TextureCache cache;
            for (uint32_t i = 0; i < c.records; ++i) {
                if (i < c.referenced)
                    cache.AddRef(FIRST_FILE + i, nullptr);
                else
                    cache.Preload(FIRST_FILE + i);
            }
            // Counted just before the trim; each record dropped must take exactly one texture with
            // it, 30 in the first case.
            const uint32_t live = GrFakeLiveTextures();
            cache.Trim(c.limit);
            EXPECT_EQ(cache.Count(), c.countAfter);
            EXPECT_EQ(GrFakeLiveTextures(), live - (c.records - c.countAfter));
            std::vector<uint32_t> order = Order(cache);
            ASSERT_EQ(order.size(), c.countAfter);
            EXPECT_EQ(order.front(), c.firstKept);
            for (uint32_t i = 0; i < c.referenced; ++i)
                EXPECT_EQ(RefCount(cache, FIRST_FILE + i), 1u);
            // The idle ones kept are the most recent.
            if (c.countAfter > c.referenced) {
                // The slot after the referenced records holds the oldest idle one kept. In the
                // first case that is 1000 + 130 - (100 - 40) = 1070.
                EXPECT_EQ(order[c.referenced], FIRST_FILE + c.records - (c.countAfter - c.referenced));
            }
            // Destroying a cache that still has references is fatal, so they are given back before
            // the block ends.
            for (uint32_t i = 0; i < c.referenced; ++i)
                cache.Release(FIRST_FILE + i);
        }
    }
}

TEST_F(TextureCacheTest, OnlyHandingOutATextureMakesItMostRecent) {
    // Each touch acts on the oldest of three records; moves tells whether that should send it to
    // the most recent end.
    struct Case {
        const char* name;
        void (*touch)(TextureCache&, uint32_t);
        bool moves;
    };
    const Case cases[] = {
        {"AddRef with an output", [](TextureCache& c, uint32_t id) {
             HGrTexture t = nullptr;
             c.AddRef(id, &t);
             EXPECT_TRUE(t);
             // The handle handed out is the caller's own and has to be closed separately; closing
             // it does not give back the reference in the cache.
             HandleClose(t);
         }, true},
        {"GetTexture", [](TextureCache& c, uint32_t id) {
             HGrTexture t = nullptr;
             c.GetTexture(id, &t);
             EXPECT_TRUE(t);
             HandleClose(t);
         }, true},
        {"AddRef without an output", [](TextureCache& c, uint32_t id) { c.AddRef(id, nullptr); }, false},
        {"Preload of a cached file", [](TextureCache& c, uint32_t id) { c.Preload(id); }, false},
        {"Release", [](TextureCache& c, uint32_t id) { c.Release(id); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureCache cache;
        // All three files hold a reference beforehand, because GetTexture and Release are fatal on
        // an idle record. No output is asked for, so the order stays as loaded.
        for (uint32_t i = 0; i < 3; ++i)
            cache.AddRef(FIRST_FILE + i, nullptr);
        c.touch(cache, FIRST_FILE);
        if (c.moves)
            EXPECT_EQ(Order(cache), (std::vector<uint32_t>{FIRST_FILE + 1, FIRST_FILE + 2, FIRST_FILE}));
        else
            EXPECT_EQ(Order(cache), (std::vector<uint32_t>{FIRST_FILE, FIRST_FILE + 1, FIRST_FILE + 2}));
        EXPECT_EQ(cache.Count(), 3u) << "a lookup loaded the file again";
        // The touch may have left file 1000 with 0, 1 or 2 references, so it is released until
        // none is left; the other two always have one.
        while (RefCount(cache, FIRST_FILE))
            cache.Release(FIRST_FILE);
        cache.Release(FIRST_FILE + 1);
        cache.Release(FIRST_FILE + 2);
    }
}

TEST_F(TextureCacheTest, ATextureIsSharedAndOutlivesItsLastReference) {
    TextureCache cache;
    HGrTexture a = nullptr, b = nullptr;
    cache.AddRef(FIRST_FILE, &a);
    cache.AddRef(FIRST_FILE, &b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(GrFakeTextureOf(a), GrFakeTextureOf(b)) << "one texture per file";
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_EQ(RefCount(cache, FIRST_FILE), 2u);
    // Closing both handles leaves the count at 2, so two releases are still needed to make the
    // record idle.
    HandleClose(a);
    HandleClose(b);
    cache.Release(FIRST_FILE);
    cache.Release(FIRST_FILE);
    ASSERT_TRUE(cache.Find(FIRST_FILE)) << "released to 0, kept until a trim";
    EXPECT_TRUE(cache.Find(FIRST_FILE)->texture);
    // A limit of 0 frees every idle record, and this one has just become idle.
    cache.Trim(0);
    EXPECT_FALSE(cache.Find(FIRST_FILE));
    EXPECT_EQ(cache.Count(), 0u);
}

TEST_F(TextureCacheTest, AConversionStoresEveryLaterIconInItsFormatAndSize) {
    TextureCache cache;
    // Loaded before the conversion is set, so it has to keep its format: a conversion does not
    // reach back to cached icons.
    cache.Preload(FIRST_FILE);
    const uint32_t format = GR_FMT_DXT1;
    const Coord2u dims = {64, 64};
    // Replaces the 64 x 64 from SetUp with larger art, so a result of 64 x 64 can come from the
    // conversion alone.
    MakeFile(FIRST_FILE + 1, {128, 128});
    cache.SetConversion(&format, &dims);
    cache.Preload(FIRST_FILE + 1);
    // Passing null for both turns the conversion off, and the next icon is stored unconverted
    // again.
    cache.SetConversion(nullptr, nullptr);
    cache.Preload(FIRST_FILE + 2);

    const GrFakeTexture* before = GrFakeTextureOf(cache.Find(FIRST_FILE)->texture);
    const GrFakeTexture* converted = GrFakeTextureOf(cache.Find(FIRST_FILE + 1)->texture);
    const GrFakeTexture* after = GrFakeTextureOf(cache.Find(FIRST_FILE + 2)->texture);
    EXPECT_EQ(before->format, (uint32_t)GR_FMT_ARGB_8888);
    EXPECT_EQ(converted->format, (uint32_t)GR_FMT_DXT1);
    // The graphics core refuses a level count without the flag that forces it.
    EXPECT_TRUE(!converted->levels || (converted->flags & GR_TEXTURE_FORCE_MIP_LEVELS)) << converted->levels;
    EXPECT_EQ(converted->dims.x, 64u);
    EXPECT_EQ(converted->dims.y, 64u);
    // The converted texture is filled by a single copy that starts at its origin.
    ASSERT_EQ(converted->writes.size(), 1u);
    EXPECT_EQ(converted->writes[0].rfind("copy 0,0", 0), 0u) << converted->writes[0];
    EXPECT_EQ(after->format, (uint32_t)GR_FMT_ARGB_8888);
    EXPECT_EQ(cache.Count(), 3u);
}

TEST_F(TextureCacheTest, AFileNotYetArrivedIsCachedWithoutATexture) {
    TextureCache cache;
    // Starts as a bogus non-null handle, so the check below proves that AddRef wrote null to it.
    // It must not be closed.
    HGrTexture t = reinterpret_cast<HGrTexture>(1);
    cache.AddRef(99, &t);
    EXPECT_FALSE(t);
    EXPECT_EQ(cache.Count(), 1u);
    // The record holds a reference even without a texture, and the cache could not be destroyed
    // with it outstanding.
    cache.Release(99);
}

TEST_F(TextureCacheTest, TheIconCacheLivesWhileReferenced) {
    EXPECT_FALSE(SkillImage::s_iconTextureCache);
    SkillImageCacheAddRef();
    TextureCache* cache = SkillImage::s_iconTextureCache;
    ASSERT_TRUE(cache);
    SkillImageCacheAddRef();
    EXPECT_EQ(SkillImage::s_iconTextureCache, cache) << "a second reference shares the cache";

    // An empty list is accepted with or without a pointer, and the id behind the pointer is not
    // loaded when the count is 0.
    const uint32_t none = 0;
    SkillImageCachePreload(0, nullptr);
    SkillImageCachePreload(0, &none);
    EXPECT_EQ(cache->Count(), 0u);

    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 120; ++i)
        ids.push_back(FIRST_FILE + i);
    SkillImageCachePreload((uint32_t)ids.size(), ids.data());
    EXPECT_EQ(cache->Count(), 120u);
    SkillImageCacheTrim();
    EXPECT_EQ(cache->Count(), SKILL_IMAGE_CACHE_TRIM_LIMIT);
    // A server announcing ever new icons fills the cache to its bound only.
    ids.clear();
    // These ids start at 2000, beyond the files made in SetUp, so they have no art here. Their
    // records still count towards the bound.
    for (uint32_t i = 0; i < SKILL_IMAGE_CACHE_PRELOAD_LIMIT + 50; ++i)
        ids.push_back(FIRST_FILE + 1000 + i);
    SkillImageCachePreload((uint32_t)ids.size(), ids.data());
    EXPECT_EQ(cache->Count(), SKILL_IMAGE_CACHE_PRELOAD_LIMIT);
    // The trim dropped the 20 oldest of 120, leaving 1020 first. It is still first after the
    // flood, so a full cache turns new icons away and does not push out old ones.
    EXPECT_EQ(cache->LeastRecent()->fileId, FIRST_FILE + 20);

    // Two references were taken, so the first release keeps the cache and the second destroys it
    // along with its idle records.
    SkillImageCacheRelease();
    EXPECT_EQ(SkillImage::s_iconTextureCache, cache);
    SkillImageCacheRelease();
    EXPECT_FALSE(SkillImage::s_iconTextureCache);
    EXPECT_EQ(SkillImage::s_iconTextureCacheReferenceCount, 0u);
}

// The announced icons come off the wire: a missing list or an id that
// names no file is skipped, never loaded, and an announcement full of them
// says so in one log line.
TEST_F(TextureCacheTest, AnnouncedIconsWithoutAFileAreDropped) {
    LogCapture log;
    SkillImageCacheAddRef();
    // Two good ids around three bad ones: 0, the first id past the largest that can be named, and
    // the largest 32-bit value. The log gives the number dropped and the first of them, here 0.
    const uint32_t ids[] = {FIRST_FILE, 0, FILE_ID_MAX_NAMED + 1, 0xFFFFFFFF, FIRST_FILE + 1};
    SkillImageCachePreload(5, ids);
    EXPECT_EQ(SkillImage::s_iconTextureCache->Count(), 2u);
    EXPECT_FALSE(SkillImage::s_iconTextureCache->Find(0));
    EXPECT_EQ(s_logged, (std::vector<std::string>{"1:Skill icons: 3 announced icons name no file (the first 0)"}));
    // A count of 5 with no list loads nothing and adds a log line of its own, the second so far.
    SkillImageCachePreload(5, nullptr);
    EXPECT_EQ(SkillImage::s_iconTextureCache->Count(), 2u);
    EXPECT_EQ(s_logged.size(), 2u);
    const std::vector<uint32_t> flood(10000, 0xFFFFFFFF);
    SkillImageCachePreload((uint32_t)flood.size(), flood.data());
    EXPECT_EQ(s_logged.size(), 3u) << "a flood of bad ids, one line";
    EXPECT_EQ(SkillImage::s_iconTextureCache->Count(), 2u);
}

TEST_F(TextureCacheTest, MisuseIsFatal) {
    // Each case runs in a child process through EXPECT_DEATH, so the damage stays there and the
    // parent never gets an icon cache. The message is a pattern searched for in the error output,
    // here the text of the failed condition.
    struct Case {
        const char* name;
        void (*run)();
        const char* message;
    };
    // Asking for a texture needs a live reference, not just a cached record, so a file that was
    // only preloaded fails on the count. In the case destroyed while in use, it is the end of the
    // lambda that destroys the cache and sets off the check.
    const Case cases[] = {
        {"a texture of an unknown file", [] {
             TextureCache c;
             HGrTexture t;
             c.GetTexture(FIRST_FILE, &t);
         }, "record"},
        {"a texture of an idle file", [] {
             TextureCache c;
             c.Preload(FIRST_FILE);
             HGrTexture t;
             c.GetTexture(FIRST_FILE, &t);
         }, "record->m_referenceCount"},
        {"a release below 0", [] {
             TextureCache c;
             c.AddRef(FIRST_FILE, nullptr);
             c.Release(FIRST_FILE);
             c.Release(FIRST_FILE);
         }, "record->m_referenceCount"},
        {"a release of an unknown file", [] {
             TextureCache c;
             c.Release(FIRST_FILE);
         }, "record"},
        {"a cache destroyed while in use", [] {
             TextureCache c;
             c.AddRef(FIRST_FILE, nullptr);
         }, "!record->m_referenceCount"},
        {"the icon cache released once too often", [] { SkillImageCacheRelease(); },
         "s_iconTextureCacheReferenceCount"},
        {"a preload without the icon cache", [] { SkillImageCachePreload(0, nullptr); }, "s_iconTextureCache"},
        {"a trim without the icon cache", [] { SkillImageCacheTrim(); }, "s_iconTextureCache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.run(), c.message);
    }
}

}  // namespace
}  // namespace gmctltexcache_test
