/*
 * Checks the agent view's sequence fallbacks, stance keys, angle wrapping, cylinder picking and
 * logging, mostly by tables of inputs and expected results. The plain tests call functions that
 * need no setup. The coded-log tests need the fixture's archive, property context and language
 * files, because their text is looked up by string id. Log lines are read back from s_logged as
 * "severity:text" while a LogCapture is alive, and coded lines are compared only after Settle has
 * run the text updates.
 */
#include "agentview/avseq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agentview/tests/avtestarchive.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/text/textapi.h"
#include "tests/support/testlog.h"

namespace {

// Attempt 0 gives the hash back unchanged, even one with no fallbacks such as 0x12345678. Later
// attempts walk that hash's own alternatives, and AV_SEQ_NONE marks the end: 0x33E46F23 has one,
// so attempt 2 finds none.
TEST(AvSeq, FallbacksByAttempt) {
    struct Case {
        uint32_t hash, attempt, expected;
    } cases[] = {
        {0x33E46F23, 0, 0x33E46F23}, {0x33E46F23, 1, 0x3712868A}, {0x33E46F23, 2, AV_SEQ_NONE},
        {0x12345678, 0, 0x12345678}, {0x12345678, 1, AV_SEQ_NONE}, {0x12345678, 2, AV_SEQ_NONE},
        {0x337C96C1, 1, 0x3712868A}, {0x365BE353, 2, 0x337428C9},  {0x33E47BF0, 1, AV_SEQ_NONE},
        {0x34D2901F, 2, 0x3712868A}, {0x372F7CCE, 1, 0x370D243F},  {0xFFFFFFFF, 1, AV_SEQ_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvSeqGetFallback(c.hash, c.attempt), c.expected) << std::hex << c.hash << " " << c.attempt;
}

// SEQ_FALLBACKS itself is still a valid attempt, since attempt 0 is the hash itself; one more is
// the first value that trips the assertion.
TEST(AvSeqDeathTest, AttemptBeyondTheFallbacks) {
    EXPECT_DEATH(AvSeqGetFallback(0x33E46F23, SEQ_FALLBACKS + 1), "attempt <= SEQ_FALLBACKS");
}

TEST(AvSeq, ModelFallbacksCoverEveryStanceOfTheRowsThatHaveOne) {
    const auto& list = AvSeqModelFallbacks();
    ASSERT_EQ(list.size(), 296u);
    std::set<uint32_t> keys;
    for (const AvSeqModelFallback& f : list) {
        EXPECT_EQ(f.fallback, 0x9F04883Fu);
        keys.insert(f.key);
    }
    // The set drops duplicates, so a repeated key would leave it smaller than the list.
    EXPECT_EQ(keys.size(), 296u) << "one entry per key";
    // The key is written out by hand, with 19 as the index of 'u', so that the list is checked
    // independently of AvSeqKey. The product passes 32 bits and wraps, giving 0x80318B6A.
    EXPECT_TRUE(keys.count(0x337C96C1u * 23 + 19 - 0x20000000u)) << "row 0 in stance u";
    EXPECT_FALSE(keys.count(AvSeqKey(0x33E46F23, 'u'))) << "row 43 has none";
}

// A key is hash * 23 + letter index, so indices must be distinct and below 23, or two stances of
// one row would share a key.
TEST(AvSeq, StanceLettersIndexApartBelow23) {
    std::set<uint32_t> seen;
    for (uint32_t s = 0; s < AV_STANCES; ++s) {
        uint32_t l = AvSeqLetterIndex(AvSeqStanceLetter(s));
        EXPECT_LT(l, 23u);
        seen.insert(l);
        // A stance comes first in its own search order.
        EXPECT_EQ(AvSeqStanceOrder(s)[0], s);
    }
    EXPECT_EQ(seen.size(), (size_t)AV_STANCES);
    EXPECT_EQ(AvSeqLetterIndex('u'), 19u);
    EXPECT_EQ(AvSeqLetterIndex('a'), 0u);
    EXPECT_EQ(AvSeqLetterIndex('k'), 9u);
    // 0xFFFFFFFF * 23 wraps to -23, so the key is 0xE0000000 - 23 = 0xDFFFFFE9.
    EXPECT_EQ(AvSeqKey(0xFFFFFFFF, 'a'), 0xFFFFFFFFu * 23u - 0x20000000u) << "wraps in 32 bits";
}

// At most one full turn is added or taken off, so 5 pi becomes 3 pi and is still out of range.
// Only inputs within 3 pi of zero end up between -pi and pi.
TEST(AvSeq, WrapAngleOnce) {
    constexpr float pi = std::numbers::pi_v<float>;
    struct Case {
        float in, out;
    } cases[] = {{0, 0}, {pi, pi}, {-pi, -pi}, {pi + 0.5f, -pi + 0.5f}, {-pi - 0.5f, pi - 0.5f}, {5 * pi, 3 * pi}};
    for (const Case& c : cases) {
        float a = c.in;
        AvWrapAngle(&a);
        EXPECT_NEAR(a, c.out, 1e-5f) << c.in;
    }
}

// The cylinder has radius 2 and runs from z 0 to 10. Distances count in multiples of the
// direction, which need not have unit length: from (0, 20, 14) along (1, 0, -0.5) the side is met
// at x 8, z 10, and the result is 8, not the length 8.94.
TEST(AvSeq, CylinderRays) {
    const float centre[2] = {10, 20};
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float origin[3], direction[3], nearestIn;
        uint32_t hit;
        float nearestOut;
    } cases[] = {
        {"level ray through the side", {0, 20, 5}, {1, 0, 0}, inf, 1, 8},
        {"misses beside", {0, 30, 5}, {1, 0, 0}, inf, 0, inf},
        {"passes above", {0, 20, 15}, {1, 0, 0}, inf, 0, inf},
        {"passes below", {0, 20, -1}, {1, 0, 0}, inf, 0, inf},
        {"something nearer already", {0, 20, 5}, {1, 0, 0}, 3, 0, 3},
        {"dives through the top", {0, 20, 14}, {1, 0, -0.5f}, inf, 1, 8},
        // Crossing the side above the top: the ray meets the solid where it
        // passes the top, at x 10, not at the side's x 8.
        {"steep through the top", {0, 20, 20}, {1, 0, -1}, inf, 1, 10},
        {"steep through the top, nearer known", {0, 20, 20}, {1, 0, -1}, 9, 0, 9},
        {"rising through the bottom", {0, 20, -10}, {1, 0, 1}, inf, 1, 10},
        {"level ray, cylinder behind", {20, 20, 5}, {1, 0, 0}, inf, 0, inf},
        {"level ray from inside", {10, 20, 5}, {1, 0, 0}, inf, 1, 0},
        // Upright rays have no side crossing; they hit by their distance to
        // the axis.
        {"straight down onto the top", {11, 20, 30}, {0, 0, -1}, inf, 1, 20},
        {"straight down beside", {13, 20, 30}, {0, 0, -1}, inf, 0, inf},
        {"straight up from inside", {10, 20, 5}, {0, 0, 1}, inf, 1, 0},
        {"straight up from below, nearer known", {10, 20, -10}, {0, 0, 1}, 5, 0, 5},
        {"straight down, cylinder behind", {10, 20, -10}, {0, 0, -1}, inf, 0, inf},
    };
    for (const Case& c : cases) {
        // Nearest goes in as the best distance so far, infinity for none, and changes only on a
        // closer hit; a miss must leave it as it was.
        float nearest = c.nearestIn;
        EXPECT_EQ(AvIntersectCylinder(centre, 2, 0, 10, c.origin, c.direction, &nearest), c.hit) << c.what;
        EXPECT_FLOAT_EQ(nearest, c.nearestOut) << c.what;
    }
}

TEST(AvSeq, LogCutsAt256Characters) {
    LogCapture log;
    AvLog(2, u"view %u: %s", 7u, u"gone");
    std::u16string longText(400, u'x');
    AvLog(1, u"%s", longText.c_str());
    ASSERT_EQ(s_logged.size(), 2u);
    EXPECT_EQ(s_logged[0], "2:view 7: gone");
    // The limit of 256 includes the terminator, so 255 characters remain; the severity prefix is
    // not counted.
    EXPECT_EQ(s_logged[1], "1:" + std::string(255, 'x'));
}

}  // namespace

namespace {

// String files arrive in the memory archive as soon as they are asked for.
void StoreStrings(uint32_t fileId) {
    std::ifstream in(std::string(AV_STRINGS_DIR) + "/strings" + std::to_string(fileId) + ".bin", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A missing fixture file also reads as empty. The assertion leaves only this function, so the
    // test goes on without the strings and its own checks fail too.
    ASSERT_FALSE(bytes.empty()) << fileId;
    HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, bytes.data(), (uint32_t)bytes.size());
    HandleClose(file);
}

class AvLogCodedTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_archive = AvTestOpenArchive();
        ASSERT_TRUE(m_archive);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        // Eight strings to a file: 1864 and 1865 are the first two of file 233.
        TextSetDownloadFunc(StoreStrings, 8);
        // String 1865 is entry 1 of file 233 (233 * 8 + 1), so the list needs 234 names. All of
        // them point to the language's one file, whichever index is asked for.
        for (auto [language, fileId] : {std::pair<LanguageId, uint32_t>{LANGUAGE_ENGLISH, 6101}, {LANGUAGE_FRENCH, 6102}}) {
            // Each name has its own allocation, so its address holds when m_names grows, and it
            // lives as long as the fixture.
            char16_t* name = m_names.emplace_back(std::make_unique<char16_t[]>(3)).get();
            FileIdToName(fileId, name);
            std::vector<const char16_t*> names(234, name);
            TextSetLanguageFiles(language, (uint32_t)names.size(), names.data());
        }
    }
    void TearDown() override {
        // The context is detached before it is destroyed, so the current one is never a dangling
        // pointer.
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        AvTestCloseArchive(m_archive);
    }
    // Runs a fixed number of text updates so that pending coded lines can be decoded and logged. A
    // line that never arrives fails the comparison instead of hanging the test.
    static void Settle() {
        for (int n = 0; n < 20; ++n)
            TextUpdate(100);
    }
    HArchive m_archive = nullptr;
    PropContext* m_context = nullptr;
    std::vector<std::unique_ptr<char16_t[]>> m_names;
};

TEST_F(AvLogCodedTest, DecodesTheCodedTextBesideTheFormattedOneInTheCurrentLanguage) {
    LogCapture log;
    struct Case {
        LanguageId language;
        int severity;
        const char16_t* format;
        uint32_t value;
        const char* logged;
    } cases[] = {
        {LANGUAGE_ENGLISH, 2, u"agent %u", 7, "2:Agent view: sequence missing (agent 7)"},
        {LANGUAGE_FRENCH, 1, u"agent %u", 8, "1:Vue des agents : sequence absente (agent 8)"},
        // Brackets are the text module's markup: they arrive as written.
        {LANGUAGE_ENGLISH, 3, u"[%u] \\", 9, "3:Agent view: sequence missing ([9] \\)"},
    };
    for (const Case& c : cases) {
        s_logged.clear();
        TextSetLanguage(c.language);
        AvLogCoded(c.severity, TextMakeCoded(1865), c.format, c.value);
        Settle();
        // Comparing the whole list also proves that each call logs exactly one line.
        EXPECT_EQ(s_logged, (std::vector<std::string>{c.logged})) << c.logged;
        TextBuffersRelease();
    }
}

TEST_F(AvLogCodedTest, UnsafeWordsAndBadCodedTextsNeverStopTheProgram) {
    LogCapture log;
    TextSetLanguage(LANGUAGE_ENGLISH);
    // A name from the server with words that end literals and strings.
    const char16_t name[] = {u'a', 1, u'b', 2, 3, u'c', 0};
    AvLogCoded(2, TextMakeCoded(1865), u"%s", name);
    Settle();
    // Each of the values 1, 2 and 3 becomes one question mark, so the length of the name is kept.
    EXPECT_EQ(s_logged, (std::vector<std::string>{"2:Agent view: sequence missing (a?b??c)"}));
    s_logged.clear();
    const char16_t broken[] = {0x0101, 0x0105, 0};  // a parameter tag with no string id before it
    AvLogCoded(2, broken, u"agent %u", 4u);
    AvLogCoded(1, nullptr, u"agent %u", 5u);
    std::u16string longText(400, u'x');
    AvLogCoded(0, TextMakeCoded(1865), u"%s", longText.c_str());
    Settle();
    // A malformed or null coded text still logs its formatted part, after "(no text)" and without
    // brackets. The cut to 255 characters applies to the formatted part alone, so the closing
    // bracket survives. The lines must also come in the order of the calls.
    EXPECT_EQ(s_logged, (std::vector<std::string>{"2:(no text) agent 4", "1:(no text) agent 5",
                                                  "0:Agent view: sequence missing (" + std::string(255, 'x') + ")"}));
    TextBuffersRelease();
}

}  // namespace
