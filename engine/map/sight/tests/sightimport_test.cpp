/*
 * Feeds whole, damaged and converted chunks to the importer and checks what comes back. Chunk
 * bytes come from the generated case folder through the fixture, except for the few stripped
 * prefixes spelled out here. A refused chunk yields a null instance, and for the damaged files the
 * logged reason is checked as well, gathered by a log sink into a buffer the tests share. Broken
 * call preconditions are a separate matter: they must end the process, so they run as death tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/map/sight/sightint.h"
#include "engine/map/sight/tests/sightfixture.h"

namespace {

TEST(SightImport, TheWritersChunksLoadWithEveryPlacement) {
    const struct {
        const char* name;
        uint32_t placements;
    } cases[] = {{"good.bin", 7}, {"edges.bin", 9}, {"random1.bin", 80}, {"random2.bin", 80}, {"random3.bin", 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SightPtr sight = SightImportCase(c.name);
        ASSERT_TRUE(sight);
        EXPECT_EQ(SightGetPlacementCount(sight.get()), c.placements);
        EXPECT_EQ(sight->stamps.Count(), c.placements);
        EXPECT_EQ(sight->states.Count(), c.placements);
        // A fresh import starts with every placement in state 0, whatever its key.
        for (uint32_t i = 0; i < c.placements; ++i)
            EXPECT_EQ(SightGetPlacementState(sight.get(), i), 0u);
    }
}

TEST(SightImport, EveryTruncationIsRefused) {
    for (const char* name : {"good.bin", "edges.bin"}) {
        const std::vector<uint8_t> bytes = SightCase(name);
        // A case file that cannot be read arrives as an empty vector; the loop below would then
        // run zero times and pass without testing anything.
        ASSERT_GT(bytes.size(), 100u) << name;
        for (size_t n = 0; n < bytes.size(); ++n) {
            // A copy of exactly n bytes, so ASan sees any read past them.
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + n);
            // At n = 0 this passes null with length 0, which meets the importer's precondition, so
            // the result must be a null instance and not an abort.
            SightInstance* sight = SightImport(SIGHT_TEST_RECT, SIGHT_TEST_RECT, (uint32_t)n,
                                               n ? part.data() : nullptr);
            EXPECT_EQ(sight, nullptr) << name << " cut to " << n;
            // Matters when the expectation fails: EXPECT lets the loop go on, so an instance that
            // was wrongly made is released here.
            SightDestroy(sight);
        }
    }
}

std::u16string s_log;

// The newline keeps a searched phrase from matching across the end of one message and the start of
// the next.
void Collect(int, const char16_t* text) {
    s_log += text;
    s_log += u"\n";
}

TEST(SightImport, InconsistentChunksAreRefusedAndSayWhy) {
    const struct {
        const char* name;
        const char16_t* why;
    } cases[] = {
        {"magic", u"cannot be read"},
        {"version", u"cannot be read"},
        {"no-end", u"cannot be read"},
        {"end-tag", u"cannot be read"},
        {"tags-swapped", u"cannot be read"},
        {"placements57", u"no multiple of 56"},
        {"tree-short", u"runs past the tree block"},
        {"child-self", u"not a node of its own after it"},
        {"child-backward", u"not a node of its own after it"},
        {"child-past-end", u"not a node of its own after it"},
        {"child-shared", u"not a node of its own after it"},
        {"node-count", u"lists more placements"},
        {"placement-index", u"lists a placement beyond"},
        {"model-offset", u"refers to a model outside"},
        {"model-count", u"refers to a model outside"},
        {"solid-offset", u"refers to a model outside"},
        {"plane-count", u"refers to a model outside"},
        {"plane-none", u"refers to a model outside"},
    };
    ASSERT_TRUE(LogSinkInstall(Collect));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = SightCase(std::string("bad-") + c.name + ".bin");
        ASSERT_FALSE(bytes.empty());
        // Several rows expect the same phrase: without this, "model-count" could pass on the text
        // "model-offset" left behind.
        s_log.clear();
        EXPECT_FALSE(SightImportBytes(bytes));
        EXPECT_NE(s_log.find(c.why), std::u16string::npos);
    }
    LogSinkRemove(Collect);
}

TEST(SightImport, TheRectanglesAreKeptWithTheData) {
    // All eight numbers differ, so swapped rectangles would show: m_rect1.x0 would be 5 and
    // m_rect2.y1 would be 4.
    const MathRect a = {1, 2, 3, 4}, b = {5, 6, 7, 8};
    const std::vector<uint8_t> bytes = SightCase("good.bin");
    SightPtr sight(SightImport(a, b, (uint32_t)bytes.size(), bytes.data()));
    ASSERT_TRUE(sight);
    EXPECT_EQ(sight->data->m_rect1.x0, 1.0f);
    EXPECT_EQ(sight->data->m_rect2.y1, 8.0f);
}

TEST(SightImport, TheBloatOfAStrippedChunkLoadsAndBlocksNothing) {
    const std::vector<uint8_t> stripped = {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0};
    TArray<uint8_t> out;
    ASSERT_EQ(SightBloat(nullptr, 0, (uint32_t)stripped.size(), stripped.data(), nullptr, nullptr, &out),
              1u);
    SightPtr sight = SightImportBytes(std::vector<uint8_t>(out.begin(), out.end()));
    ASSERT_TRUE(sight);
    EXPECT_EQ(SightGetPlacementCount(sight.get()), 0u);
    // Starts at 0.5 to prove the query writes it: an imported structure without placements reports
    // 1, while one that has no tree leaves the value alone.
    float fraction = 0.5f;
    EXPECT_EQ(SightQueryLine(sight.get(), {0, 0, 0}, {100, 100, 0}, 0, &fraction, 5), 0u);
    EXPECT_EQ(fraction, 1.0f);
    // Another kind, another version or a short prefix end the conversion.
    const std::vector<uint8_t> refused[] = {
        {0x54, 0x48, 0x47, 0x54, 2, 0, 0, 0}, {0x54, 0x48, 0x47, 0x53, 3, 0, 0, 0}, {0x54, 0x48, 0x47, 0x53}, {}};
    for (const auto& bytes : refused) {
        TArray<uint8_t> none;
        EXPECT_EQ(SightBloat(nullptr, 0, (uint32_t)bytes.size(), bytes.empty() ? nullptr : bytes.data(), nullptr,
                             nullptr, &none),
                  0u);
    }
}

TEST(SightImportDeathTest, CallersMustHandInWhatTheySay) {
    // The threadsafe style runs the test binary anew for each death check instead of continuing in
    // a bare fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(SightImport(SIGHT_TEST_RECT, SIGHT_TEST_RECT, 4, nullptr), "bloatData \\|\\| !bloatDataLength");
    // The buffer is null here too, so the expected message also fixes the order: the input is
    // checked before the buffer.
    EXPECT_DEATH(SightBloat(nullptr, 0, 4, nullptr, nullptr, nullptr, nullptr),
                 "stripData \\|\\| !stripDataLength");
    const uint8_t byte = 0;
    // One readable byte gets past the input check. It is also too short a prefix, so the buffer
    // must be checked before the conversion can return 0.
    EXPECT_DEATH(SightBloat(nullptr, 0, 1, &byte, nullptr, nullptr, nullptr), "buffer");
    float f = 1;
    EXPECT_DEATH(SightQueryLine(nullptr, {0, 0, 0}, {1, 1, 1}, 0, &f, 0), "sight");
    EXPECT_DEATH(SightSetPlacementState(nullptr, 1, 1), "sight");
}

}  // namespace
