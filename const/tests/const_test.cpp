/*
 * Checks the embedded texts, the file manifests and the program file id against fixed expected
 * values. The text tests set LC_ALL through a scoped helper and then look texts up by id, so they
 * depend on the process environment and must not run beside other threads that read it. The death
 * tests match the assertion's own wording, so a reworded assertion fails them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "const/constapi.h"

namespace {

// The user's locale for the texts' language, restored afterwards.
class Locale {
public:
    // The old value is copied into a string because the pointer from getenv may stop being valid
    // once setenv runs.
    explicit Locale(const char* name) {
        const char* old = getenv("LC_ALL");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("LC_ALL", name, 1);
    }
    ~Locale() {
        // A variable that was unset is removed again rather than set to an empty string, which is
        // a different state.
        if (m_had)
            setenv("LC_ALL", m_old.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    bool m_had = false;
    std::string m_old;
};

// The slot equals the language only where the code page covers that language; any other pair falls
// back to slot 0. Language 7 gets slot 7 with code page 4, but slot 0 with code page 3.
TEST(ConstTextEmb, TheSlotNeedsTheCodePageAndTheLanguageToAgree) {
    struct Case {
        uint32_t codePage, language, slot;
    } cases[] = {
        {1, 0, 0},  {1, 2, 2},  {1, 3, 3}, {1, 4, 4}, {1, 5, 5},  {1, 1, 0},  {1, 6, 0},   // Western
        {2, 1, 1},  {2, 0, 0},  {2, 5, 0},                                              // Korean
        {3, 6, 6},  {3, 7, 0},  {4, 7, 7}, {4, 6, 0}, {5, 8, 8},  {6, 9, 9},  {7, 10, 10},  // Asian, central, Cyrillic
        {7, 9, 0},  {0, 2, 0},  {0, 0, 0}, {8, 11, 0}, {6, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstTextEmbSlot(c.codePage, c.language), c.slot) << c.codePage << " " << c.language;
}

TEST(ConstTextEmb, TextsFollowTheUsersLocale) {
    struct Case {
        const char* locale;
        uint32_t id;
        const char* text;
    } cases[] = {
        {"en_US.UTF-8", 27, "Tarnhollow"},
        {"en_US.UTF-8", 13, "OK"},
        {"C", 14, "Connecting to Kelvasti"},
        {"ko_KR.UTF-8", 13, "확인"},
        {"de_DE.UTF-8", 34, "Abbrechen"},
        {"fr_FR.UTF-8", 53, "Oui"},
        {"es_ES.UTF-8", 13, "Aceptar"},
        {"it_IT.UTF-8", 54, "No"},
        // Languages without a text of their own show the English one.
        {"ko_KR.UTF-8", 27, "Tarnhollow"},
        {"ja_JP.UTF-8", 13, "OK"},
        {"zh_TW.UTF-8", 7, "Repairing data archive..."},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the former locale is back before the next one is set.
        Locale locale(c.locale);
        EXPECT_STREQ(ConstTextEmbGet(c.id), c.text) << c.locale << " " << c.id;
    }
}

// Covers the whole id range, since the other languages fall back to the English text.
TEST(ConstTextEmb, EveryIdHasAnEnglishText) {
    Locale locale("en_US.UTF-8");
    for (uint32_t id = 0; id < TEXTEMBS; ++id) {
        ASSERT_NE(ConstTextEmbGet(id), nullptr) << id;
        EXPECT_GT(strlen(ConstTextEmbGet(id)), 0u) << id;
    }
    EXPECT_STREQ(ConstTextEmbGet(25), "Please insert disc %u.");
    EXPECT_STREQ(ConstTextEmbGet(71), "&View results");
}

TEST(ConstTextEmbDeathTest, AnIdPastTheTableIsFatal) {
    EXPECT_DEATH(ConstTextEmbGet(TEXTEMBS), "textEmb < TEXTEMBS");
}

TEST(ConstManifest, EachKindHasItsCountOfDistinctAscendingIds) {
    const uint32_t counts[] = {4711, 3659, 109};
    std::set<uint32_t> all;
    uint32_t total = 0;
    for (uint32_t kind = 0; kind < 3; ++kind) {
        uint32_t count = 0;
        const uint32_t* ids = ConstManifestGetFiles(kind, &count);
        ASSERT_EQ(count, counts[kind]);
        for (uint32_t i = 0; i < count; ++i) {
            // No id is zero, and strict ascent within a kind also rules out duplicates there.
            ASSERT_NE(ids[i], 0u);
            if (i) {
                ASSERT_LT(ids[i - 1], ids[i]) << kind << " at " << i;
            }
            all.insert(ids[i]);
        }
        // The sum equals the size of the set only if no id occurs in two kinds.
        total += count;
    }
    // No base id is in two manifests.
    EXPECT_EQ(all.size(), total);
    // The test file server's first content files are all in the start-up
    // manifest, in one run (art the program opens at start may come before).
    uint32_t count = 0;
    const uint32_t* startup = ConstManifestGetFiles(CONST_MANIFEST_STARTUP, &count);
    const uint32_t* first = std::find(startup, startup + count, 10001u);
    // This also catches a missing 10001: find then returns the end, and 64 past it fails here
    // before the loop reads anything.
    ASSERT_LE(first + 64, startup + count);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(first[i], 10001u + i);
}

TEST(ConstManifestDeathTest, AnUnknownKindIsFatal) {
    uint32_t count = 0;
    // Kinds 0 to 2 exist, so 3 is the first one refused.
    EXPECT_DEATH(ConstManifestGetFiles(3, &count), "No valid case for switch variable 'manifest'");
}

TEST(ConstProgram, TheBuildsProgramFileId) {
    EXPECT_EQ(ConstGetProgramFileId(), 381293u);
}

}  // namespace
