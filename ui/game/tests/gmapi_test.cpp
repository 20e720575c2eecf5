#include "ui/game/gmapi.h"

#include <gtest/gtest.h>

#include <string>

namespace gmapitest {
namespace {

TEST(GmApiTest, ReadTimeGrowsWithLength) {
    EXPECT_FLOAT_EQ(GmApiGetTextReadTime(u""), 1.0f);
    EXPECT_FLOAT_EQ(GmApiGetTextReadTime(std::u16string(40, u'a').c_str()), 4.0f);
    EXPECT_FLOAT_EQ(GmApiGetTextReadTime(u"\u00e9t\u00e9"), 1.225f);
    std::string saved = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_DEATH(GmApiGetTextReadTime(nullptr), "text");
    GTEST_FLAG_SET(death_test_style, saved);
}

TEST(GmApiTest, ItemTypeTexts) {
    struct Case {
        uint32_t type, flags, expected;
    };
    const Case cases[] = {
        {2, 0, 100298},           {2, 0x100000, 8636},     {2, 0x110000, 8624},  {2, 0x10000, 8624},
        {0, 0, 8629},             {19, 0, 8629},           {7, 0x10000, 53717},  {13, 0x100000, 8629},
        {36, 0x100000, 39540},    {32, 0x10000, 21694},    {12, 0x10000, 100298}, {12, 0x110000, 39659},
        {22, 0x100000, 39660},    {24, 0x100000, 39661},   {24, 0, 100298},      {3, 0x110000, 100298},
        {3, 0x4000000, 39906},    {2, 0x4110000, 39906},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmApiGetItemTypeText(c.type, c.flags), c.expected) << c.type << " " << std::hex << c.flags;
}

// The skill list's preferences store another value than they show for the
// sort methods; each mapping reads back what it stored.
TEST(GmApiTest, PrefMappingsRoundTrip) {
    auto stored = [](uint32_t pref, uint32_t value) {
        const GmApiPrefDefault* table = nullptr;
        uint32_t count = 0;
        GmApiGetPrefDefaults(pref, &table, &count);
        for (uint32_t i = 0; i < count; ++i)
            if (table[i].clientValue == value)
                return table[i].storedValue;
        return 0xFFFFFFFFu;
    };
    auto value = [](uint32_t pref, uint32_t storedValue) {
        const GmApiPrefDefault* table = nullptr;
        uint32_t count = 0;
        GmApiGetPrefDefaults(pref, &table, &count);
        for (uint32_t i = 0; i < count; ++i)
            if (table[i].storedValue == storedValue)
                return table[i].clientValue;
        return 0xFFFFFFFFu;
    };
    EXPECT_EQ(stored(17, 3), 7u);
    EXPECT_EQ(value(17, 7), 3u);
    EXPECT_EQ(stored(17, 4), 3u);
    for (uint32_t pref : {16u, 17u, 18u}) {
        const GmApiPrefDefault* table = nullptr;
        uint32_t count = 0;
        GmApiGetPrefDefaults(pref, &table, &count);
        ASSERT_NE(table, nullptr);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(value(pref, stored(pref, table[i].clientValue)), table[i].clientValue) << pref;
    }
    const GmApiPrefDefault* table = reinterpret_cast<const GmApiPrefDefault*>(1);
    uint32_t count = 5;
    GmApiGetPrefDefaults(19, &table, &count);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace gmapitest
