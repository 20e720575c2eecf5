/*
 * Checks the table of fix-up rules and the lookups over it. A rule ties the hash of a tag to a
 * language, a type and a position, and a lookup returns the first row that fits. Rows with the
 * same hash differ in language or position, so their order decides which one is found. The tests
 * go from the hash constants and the sort order to the rows of each hash, the exact list and
 * single lookups. A rule that is added or moved therefore changes the list, the row indices and
 * possibly the count of hashes.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "base/rtl/str.h"
#include "engine/text/textapi.h"
#include "engine/text/textfixuprule.h"

namespace {

// Every named tag's hash is the hash of its name.
TEST(TextFixupRule, HashesAreTheHashesOfTheNames) {
    // Tags that carry text are hashed only up to the opening quote, so [f:"actress"] is found
    // through f:" whatever the word is. The two gender overrides are not in this list.
    const std::pair<const char16_t*, uint32_t> names[] = {
        {u"m", FIXUP_HASH_M},           {u"proper", FIXUP_HASH_PROPER}, {u"u", FIXUP_HASH_U},
        {u"e", FIXUP_HASH_E},           {u"과와", FIXUP_HASH_KO_GWA_WA}, {u"einem", FIXUP_HASH_EINEM},
        {u"pn", FIXUP_HASH_PN},         {u"pf", FIXUP_HASH_PF},         {u"den", FIXUP_HASH_DEN},
        {u"an", FIXUP_HASH_AN},         {u"nosep", FIXUP_HASH_NOSEP},   {u"s", FIXUP_HASH_S},
        {u"_", FIXUP_HASH_UNDERSCORE},  {u"f", FIXUP_HASH_F},           {u"rbracket", FIXUP_HASH_RBRACKET},
        {u"은는", FIXUP_HASH_KO_EUN_NEUN}, {u"en", FIXUP_HASH_EN},       {u"un", FIXUP_HASH_UN},
        {u"plur", FIXUP_HASH_PLUR},     {u"a", FIXUP_HASH_A},           {u"eines", FIXUP_HASH_EINES},
        {u"el", FIXUP_HASH_EL},         {u"lbracket", FIXUP_HASH_LBRACKET}, {u"hi", FIXUP_HASH_HI},
        {u"i", FIXUP_HASH_I},           {u"으로로", FIXUP_HASH_KO_EURO_RO}, {u"er", FIXUP_HASH_ER},
        {u"sep", FIXUP_HASH_SEP},       {u"der", FIXUP_HASH_DER},       {u"f:\"", FIXUP_HASH_FEMININE_TEXT},
        {u"des", FIXUP_HASH_DES},       {u"einen", FIXUP_HASH_EINEN},   {u"null", FIXUP_HASH_NULL},
        {u"n", FIXUP_HASH_N},           {u"sing", FIXUP_HASH_SING},     {u"le", FIXUP_HASH_LE},
        {u"p", FIXUP_HASH_P},           {u"es", FIXUP_HASH_ES},         {u"ein", FIXUP_HASH_EIN},
        {u"the", FIXUP_HASH_THE},       {u"al", FIXUP_HASH_AL},         {u"pm", FIXUP_HASH_PM},
        {u"dem", FIXUP_HASH_DEM},       {u"이가", FIXUP_HASH_KO_I_GA},    {u"il", FIXUP_HASH_IL},
        {u"\"", FIXUP_HASH_PLURAL_TEXT}, {u"b", FIXUP_HASH_B},          {u"을를", FIXUP_HASH_KO_EUL_REUL},
        {u"pl:\"", FIXUP_HASH_PLURAL_TEXT_PL}, {u"x", FIXUP_HASH_X},   {u"SEP", FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR},
    };
    // A failure shows the first character of the name as a number, 109 for m.
    for (const auto& [name, hash] : names)
        EXPECT_EQ(StrHashI(name), hash) << (int)name[0];
}

TEST(TextFixupRule, TableIsSortedByHash) {
    // Equal neighbours are allowed, since one hash may have rows for several languages.
    for (uint32_t n = 1; n < TEXT_FIXUP_RULES; ++n)
        EXPECT_LE(s_textFixupRules[n - 1].fixup, s_textFixupRules[n].fixup) << n;
}

// The rows by name, as the fix-up pass describes them: (language, type,
// position) of each hash.
TEST(TextFixupRule, RowsMatchTheirDescription) {
    using Row = std::tuple<uint32_t, uint32_t, uint32_t>;
    // A multiset keeps a row that was entered twice, so a duplicate fails the comparison. The
    // order of rows within a hash is not seen here; TableIsTheListedRules checks it.
    std::map<uint32_t, std::multiset<Row>> rows;
    for (const TextFixupRule& rule : s_textFixupRules)
        rows[rule.fixup].insert({rule.language, rule.type, rule.position});
    const uint32_t ANY = FIXUP_LANGUAGE_ANY;
    // Demands a single row, so a second one for some other language fails too.
    auto only = [](uint32_t language, uint32_t type, uint32_t position) {
        return std::multiset<Row>{{language, type, position}};
    };
    for (uint32_t hash : {FIXUP_HASH_SEP, FIXUP_HASH_LBRACKET, FIXUP_HASH_RBRACKET, FIXUP_HASH_NULL})
        EXPECT_EQ(rows[hash], only(ANY, FIXUP_TYPE_ESCAPE, FIXUP_POSITION_ANYWHERE)) << hash;
    EXPECT_EQ(rows[FIXUP_HASH_B], only(ANY, FIXUP_TYPE_BREAK, FIXUP_POSITION_ANYWHERE));
    EXPECT_EQ(rows[FIXUP_HASH_FEMININE_TEXT], only(ANY, FIXUP_TYPE_GENDER, FIXUP_POSITION_AFTER_WORD));
    for (uint32_t hash : {FIXUP_HASH_PLURAL_TEXT, FIXUP_HASH_PLURAL_TEXT_PL})
        EXPECT_EQ(rows[hash], only(ANY, FIXUP_TYPE_PLURAL, FIXUP_POSITION_AFTER_WORD)) << hash;
    for (uint32_t hash : {FIXUP_HASH_M, FIXUP_HASH_F, FIXUP_HASH_P, FIXUP_HASH_PM, FIXUP_HASH_PF, FIXUP_HASH_PN,
                          FIXUP_HASH_U, FIXUP_HASH_PROPER, FIXUP_HASH_NOSEP, FIXUP_HASH_OVERRIDE_MASCULINE,
                          FIXUP_HASH_OVERRIDE_FEMININE})
        EXPECT_EQ(rows[hash], only(ANY, FIXUP_TYPE_MARKER, FIXUP_POSITION_NOT_AFTER_WORD)) << hash;
    // One hash with two types: a marker before a word in any language, and a plural ending after a
    // word in German. The position tells them apart.
    EXPECT_EQ(rows[FIXUP_HASH_N], (std::multiset<Row>{{ANY, FIXUP_TYPE_MARKER, FIXUP_POSITION_NOT_AFTER_WORD},
                                                      {LANGUAGE_GERMAN, FIXUP_TYPE_PLURAL, FIXUP_POSITION_AFTER_WORD}}));
    // These may directly follow a digit, as in "2[plur]", so they cannot be held to the position
    // of the other markers.
    for (uint32_t hash : {FIXUP_HASH_PLUR, FIXUP_HASH_SING})
        EXPECT_EQ(rows[hash], only(ANY, FIXUP_TYPE_MARKER, FIXUP_POSITION_ANYWHERE)) << hash;
    // Expects one row per listed language and no row for any language, so the ending does not
    // exist in a language left out of the list.
    auto plural = [](std::initializer_list<uint32_t> languages) {
        std::multiset<Row> set;
        for (uint32_t language : languages)
            set.insert({language, FIXUP_TYPE_PLURAL, FIXUP_POSITION_AFTER_WORD});
        return set;
    };
    EXPECT_EQ(rows[FIXUP_HASH_S], plural({LANGUAGE_ENGLISH, LANGUAGE_FRENCH, LANGUAGE_GERMAN, LANGUAGE_SPANISH}));
    EXPECT_EQ(rows[FIXUP_HASH_E], plural({LANGUAGE_GERMAN, LANGUAGE_ITALIAN}));
    for (uint32_t hash : {FIXUP_HASH_EN, FIXUP_HASH_ER})
        EXPECT_EQ(rows[hash], plural({LANGUAGE_GERMAN})) << hash;
    EXPECT_EQ(rows[FIXUP_HASH_ES], plural({LANGUAGE_SPANISH}));
    for (uint32_t hash : {FIXUP_HASH_AL, FIXUP_HASH_X})
        EXPECT_EQ(rows[hash], plural({LANGUAGE_FRENCH})) << hash;
    for (uint32_t hash : {FIXUP_HASH_A, FIXUP_HASH_I, FIXUP_HASH_HI, FIXUP_HASH_UNDERSCORE})
        EXPECT_EQ(rows[hash], plural({LANGUAGE_ITALIAN})) << hash;
    auto article = [](std::initializer_list<uint32_t> languages) {
        std::multiset<Row> set;
        for (uint32_t language : languages)
            set.insert({language, FIXUP_TYPE_ARTICLE, FIXUP_POSITION_ANYWHERE});
        return set;
    };
    for (uint32_t hash : {FIXUP_HASH_THE, FIXUP_HASH_AN})
        EXPECT_EQ(rows[hash], article({LANGUAGE_ENGLISH})) << hash;
    // The tag is shared, but each language has its own row because the forms differ: the feminine
    // is "une" in French and "una" in Spanish.
    EXPECT_EQ(rows[FIXUP_HASH_UN], article({LANGUAGE_FRENCH, LANGUAGE_ITALIAN, LANGUAGE_SPANISH}));
    EXPECT_EQ(rows[FIXUP_HASH_LE], article({LANGUAGE_FRENCH}));
    EXPECT_EQ(rows[FIXUP_HASH_IL], article({LANGUAGE_ITALIAN}));
    EXPECT_EQ(rows[FIXUP_HASH_EL], article({LANGUAGE_SPANISH}));
    for (uint32_t hash : {FIXUP_HASH_DER, FIXUP_HASH_DEN, FIXUP_HASH_DES, FIXUP_HASH_DEM, FIXUP_HASH_EIN,
                          FIXUP_HASH_EINEN, FIXUP_HASH_EINEM, FIXUP_HASH_EINES})
        EXPECT_EQ(rows[hash], article({LANGUAGE_GERMAN})) << hash;
    for (uint32_t hash : {FIXUP_HASH_KO_I_GA, FIXUP_HASH_KO_EUN_NEUN, FIXUP_HASH_KO_EUL_REUL, FIXUP_HASH_KO_GWA_WA,
                          FIXUP_HASH_KO_EURO_RO})
        EXPECT_EQ(rows[hash], only(LANGUAGE_KOREAN, FIXUP_TYPE_PARTICLE, FIXUP_POSITION_ANYWHERE)) << hash;
    // Indexing the map with a missing hash adds it, so this counts the hashes named above as well
    // as those in the table. With every named hash already matched to its rows, 52 means that the
    // table holds no hash the checks left out. The 59 rows have 7 repeats.
    EXPECT_EQ(rows.size(), 52u);
}

TEST(TextFixupRule, FindTakesTheFirstFittingRule) {
    // 866511554 is the hash of s. Its rows come in the order Spanish, English, French, German, so
    // two are passed over before one fits.
    const TextFixupRule* rule = TextFixupRuleFind(866511554, LANGUAGE_FRENCH, FIXUP_POSITION_AFTER_WORD);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->language, (uint32_t)LANGUAGE_FRENCH);
    EXPECT_EQ(rule->type, (uint32_t)FIXUP_TYPE_PLURAL);
    // There is neither a Korean row nor one for any language.
    EXPECT_FALSE(TextFixupRuleFind(866511554, LANGUAGE_KOREAN, FIXUP_POSITION_AFTER_WORD));
    // The German plural row of n comes first but fits only after a word, so the search must go on
    // to the marker row behind it.
    rule = TextFixupRuleFind(2612514483, LANGUAGE_GERMAN, FIXUP_POSITION_NOT_AFTER_WORD);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->language, FIXUP_LANGUAGE_ANY);
    EXPECT_EQ(rule->type, (uint32_t)FIXUP_TYPE_MARKER);
    // One above the last hash in the table. The next two lookups use the largest and the smallest
    // hash, so the search has to end properly on both sides.
    EXPECT_FALSE(TextFixupRuleFind(4167578317u, LANGUAGE_FRENCH, FIXUP_POSITION_AFTER_WORD));
    EXPECT_FALSE(TextFixupRuleFind(0xffffffff, FIXUP_LANGUAGE_ANY, FIXUP_POSITION_ANYWHERE));
    EXPECT_FALSE(TextFixupRuleFind(0, FIXUP_LANGUAGE_ANY, FIXUP_POSITION_ANYWHERE));
    // Either side may say any language or anywhere.
    EXPECT_EQ(TextFixupFind(FIXUP_HASH_S, FIXUP_LANGUAGE_ANY, FIXUP_POSITION_ANYWHERE), &s_textFixupRules[13]);
    EXPECT_EQ(TextFixupFind(FIXUP_HASH_SEP, LANGUAGE_JAPANESE, FIXUP_POSITION_AFTER_WORD)->fixup, FIXUP_HASH_SEP);
    // With the position left open, row order decides: the German plural row stands before the
    // marker. French does not fit that row and gets the marker.
    EXPECT_EQ(TextFixupFind(FIXUP_HASH_N, LANGUAGE_GERMAN, FIXUP_POSITION_ANYWHERE)->type, (uint32_t)FIXUP_TYPE_PLURAL);
    EXPECT_EQ(TextFixupFind(FIXUP_HASH_N, LANGUAGE_FRENCH, FIXUP_POSITION_ANYWHERE)->type, (uint32_t)FIXUP_TYPE_MARKER);
}

// The whole table in order, as the fix-up rules are listed: (language,
// type, hash, position).
TEST(TextFixupRule, TableIsTheListedRules) {
    // Languages are 0 English, 1 Korean, 2 French, 3 German, 4 Italian, 5 Spanish and 18 any.
    // Types are 0 break, 1 escape, 2 gender, 3 plural, 4 marker, 5 article and 6 particle.
    // Position 0 is after a word, 1 not after a word, 2 anywhere. If the table grows and this list
    // does not, the last entry is all zero and fails.
    const uint32_t listed[TEXT_FIXUP_RULES][4] = {
        {18, 4, 74965018u, 1}, {18, 4, 193050466u, 1}, {18, 4, 207286252u, 1}, {18, 4, 249582594u, 1},
        {4, 3, 249582642u, 0}, {3, 3, 249582642u, 0}, {1, 6, 256045730u, 2}, {3, 5, 380853237u, 2},
        {18, 4, 469753480u, 1}, {18, 4, 631346411u, 1}, {3, 5, 737787230u, 2}, {0, 5, 756582372u, 2},
        {18, 4, 797829054u, 1}, {5, 3, 866511554u, 0}, {0, 3, 866511554u, 0}, {2, 3, 866511554u, 0},
        {3, 3, 866511554u, 0}, {4, 3, 936022371u, 0}, {18, 4, 1103992978u, 1}, {18, 1, 1174086064u, 2},
        {1, 6, 1189525309u, 2}, {3, 3, 1201176624u, 0}, {5, 5, 1201176704u, 2}, {2, 5, 1201176704u, 2},
        {4, 5, 1201176704u, 2}, {18, 4, 1221997496u, 2}, {4, 3, 1526871743u, 0}, {3, 5, 1588564053u, 2},
        {5, 5, 1725821766u, 2}, {18, 1, 1775630098u, 2}, {4, 3, 1846361893u, 0}, {4, 3, 1863163165u, 0},
        {1, 6, 1933144769u, 2}, {3, 3, 2001996044u, 0}, {18, 1, 2016226546u, 2}, {3, 5, 2049259410u, 2},
        {18, 4, 2116279466u, 1}, {18, 2, 2181008818u, 0}, {3, 5, 2181798029u, 2}, {3, 5, 2258728354u, 2},
        {18, 1, 2486806338u, 2}, {3, 3, 2612514483u, 0}, {18, 4, 2612514483u, 1}, {18, 4, 2672008909u, 2},
        {2, 5, 2679094220u, 2}, {18, 4, 2684214105u, 1}, {5, 3, 2942741603u, 0}, {3, 5, 3012626176u, 2},
        {0, 5, 3227984926u, 2}, {2, 3, 3487412850u, 0}, {18, 4, 3537047912u, 1}, {3, 5, 3689932589u, 2},
        {1, 6, 3848065850u, 2}, {4, 5, 3890052522u, 2}, {18, 3, 3900393415u, 0}, {18, 0, 3900393447u, 2},
        {1, 6, 4070312078u, 2}, {18, 3, 4079463698u, 0}, {2, 3, 4167578316u, 0},
    };
    for (uint32_t n = 0; n < TEXT_FIXUP_RULES; ++n) {
        // The n in a failure is the row index that FindAnswers uses.
        const TextFixupRule& rule = s_textFixupRules[n];
        EXPECT_EQ(rule.language, listed[n][0]) << n;
        EXPECT_EQ(rule.type, listed[n][1]) << n;
        EXPECT_EQ(rule.fixup, listed[n][2]) << n;
        EXPECT_EQ(rule.position, listed[n][3]) << n;
    }
}

// Lookups by hash, language and position.
TEST(TextFixupRule, FindAnswers) {
    // For 2612514483 in German at position 1, row 41 is passed over because its position is 0, and
    // row 42 fits through language 18 and position 1. For 1201176704 in Italian, rows 22 and 23
    // have the wrong language and row 24 fits.
    const struct {
        uint32_t hash, language, position;
        int rule;  // index into the table, -1 for none
    } cases[] = {
        {866511554u, 2, 0, 15},   // the French row among four of that hash
        {866511554u, 1, 0, -1},   // no Korean row
        {866511554u, 2, 1, -1},   // only after a word
        {2612514483u, 3, 1, 42},  // (3, 3, .., 0) does not fit the position
        {2612514483u, 3, 0, 41},
        {1201176704u, 4, 0, 24},  // position 2 fits either
        {1201176704u, 0, 1, -1},
        {3900393447u, 9, 1, 55},  // any language, anywhere
        {74965018u, 5, 1, 0},     // the first rule
        {74965018u, 5, 0, -1},
        {4167578316u, 2, 0, 58},  // the last rule
        {4167578317u, 2, 0, -1},  // above the last
        {0u, 18, 2, -1},
        {256045730u, 1, 0, 6},
    };
    for (const auto& c : cases) {
        const TextFixupRule* rule = TextFixupRuleFind(c.hash, c.language, c.position);
        // Compares addresses, which pins the exact row among those with the same hash.
        EXPECT_EQ(rule, c.rule < 0 ? nullptr : &s_textFixupRules[c.rule]) << c.hash << " " << c.language;
    }
}

}  // namespace
