/*
 * Checks the language rules with expected ids written as plain numbers, so a renumbered constant
 * shows up as a failure. The fallback test steers the user's language through LC_ALL, while the
 * picker test calls LangEnumFill directly and so does not depend on the machine's locale.
 */
#include "lang/langapi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lang/langint.h"

namespace {

// The user's locale as the operating-system layer reads it, for one test.
class UserLocale {
public:
    explicit UserLocale(const char* locale) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        // m_had tells a variable that was unset from one that was empty.
        if (const char* old = getenv("LC_ALL"))
            m_old = old, m_had = true;
        setenv("LC_ALL", locale, 1);
    }
    ~UserLocale() {
        if (m_had)
            setenv("LC_ALL", m_old.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    std::string m_old;
    bool m_had = false;
};

TEST(LangApi, ValidLanguagesAreTheShownOnes) {
    for (LanguageId id = 0; id < 40; ++id)
        EXPECT_EQ(LangIsValid(id), id <= 5 || id == 7) << id;
    // The largest id shows that the comparison is unsigned: as a signed -1 it would pass as below
    // Spanish.
    EXPECT_FALSE(LangIsValid(0xFFFFFFFF));
}

TEST(LangApi, FromOsFallsBackToTheUsersLanguageThenEnglish) {
    struct Case {
        const char* locale;
        LanguageId asked;
        LanguageId expected;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", 6, 3},   // traditional Chinese is not shown: the user's German
        {"ja_JP.UTF-8", 6, 0},   // Japanese is not shown either: English
        {"zh_CN.UTF-8", 9, 7},   // simplified Chinese is shown
        {"fr_FR.UTF-8", 4, 4},   // a valid language stays
        {"es_ES.UTF-8", 17, 5},
        {"C", 11, 0},
        {"it_IT.UTF-8", 0xFFFFFFFF, 4},
    };
    for (const Case& c : cases) {
        // Lives for one round, so LC_ALL is restored before the next case. The cases rely on the
        // user's language being read afresh at each call.
        UserLocale locale(c.locale);
        EXPECT_EQ(LangFromOs(c.asked), c.expected) << c.locale << " " << c.asked;
    }
}

std::vector<LanguageId> Enum() {
    std::vector<LanguageId> order;
    for (uint32_t i = 0; i < LangGetCount(); ++i)
        order.push_back(LangGetEnum(i));
    return order;
}

// The table is shared by the whole program and is not restored: after this test it stays in the
// English order.
TEST(LangApi, PickerOrderStartsWithTheUsersLanguage) {
    EXPECT_EQ(LangGetCount(), 12u);
    LangEnumFill(LANGUAGE_SPANISH);
    EXPECT_EQ(Enum(), (std::vector<LanguageId>{5, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 17}));
    LangEnumFill(LANGUAGE_FURTHER);
    EXPECT_EQ(Enum(), (std::vector<LanguageId>{17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // A language no picker lists puts English first, each language once.
    LangEnumFill(13);
    EXPECT_EQ(Enum(), (std::vector<LanguageId>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}));
    LangEnumFill(LANGUAGE_ENGLISH);
    EXPECT_EQ(Enum(), (std::vector<LanguageId>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}));
}

TEST(LangApi, NameTextIds) {
    struct Case {
        LanguageId id;
        uint32_t name;
        uint32_t alt;
    };
    // The cases sit at the ends of the runs: names run up to 7 (2570) and alternative names up to
    // 9 (57805). 11, 16 and 18 lie beside listed ids and have no name.
    const Case cases[] = {
        {0, 2563, 57796},   {1, 2564, 57797},   {5, 2568, 57801},  {6, 2569, 57802},
        {7, 2570, 57803},   {8, 57795, 57804},  {9, 44179, 57805}, {10, 58781, 58782},
        {11, 100298, 100298}, {16, 100298, 100298}, {17, 2572, 57806}, {18, 100298, 100298},
        {0xFFFFFFFF, 100298, 100298},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LangGetNameTextId(c.id), c.name) << c.id;
        EXPECT_EQ(LangGetAltNameTextId(c.id), c.alt) << c.id;
    }
}

// 12 is the first index past the end. The pattern is a regular expression, so the parentheses of
// the assertion's text are escaped.
TEST(LangApiDeathTest, PickerIndexBeyondTheListIsFatal) {
    EXPECT_DEATH(LangGetEnum(12), "index < arrsize\\(s_langEnumLUT\\)");
}

}  // namespace
