// The filter against a Python model written from the rules
// (constfilterchat_model.py), over the words of the generated table.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "net/const/constfilterchat.h"
#include "net/const/constfilterchatint.h"

namespace {

// Takes the text by value because the filter writes in place; the caller's string stays as the
// input to compare with.
std::u16string Filtered(std::u16string text, unsigned level) {
    ConstFilterChatText(text.data(), level);
    return text;
}

// Walks the table: each word with its actions.
void ForEachWord(const std::function<void(const std::u16string&, const FilterRec&)>& visit) {
    // A std::function, so that the lambda can call itself. The walk is depth first and visits each
    // record it reaches, including prefixes whose actions are all FILTER_ACTION_NONE.
    std::function<void(unsigned, unsigned, std::u16string)> walk = [&](unsigned first, unsigned count,
                                                                       std::u16string prefix) {
        for (unsigned i = first; i < first + count; ++i) {
            const std::u16string word = prefix + (char16_t)s_filterRecs[i].ch;
            visit(word, s_filterRecs[i]);
            walk(s_filterRecs[i].firstChild, s_filterRecs[i].childCount, word);
        }
    };
    walk(0, FILTER_ROOT_CHILDREN, u"");
}

// A Latin word whose action at the level is the wanted one.
std::u16string LatinWord(unsigned level, uint8_t action) {
    std::u16string found;
    ForEachWord([&](const std::u16string& word, const FilterRec& rec) {
        // Keeps the first hit, though the walk runs on to the end. The result is empty when no
        // word fits, so callers check it before use.
        if (found.empty() && word[0] >= 'a' && word[0] <= 'z' && rec.level[level - 1] == action)
            found = word;
    });
    return found;
}

TEST(ConstFilterChat, TableHasItsShape) {
    unsigned records = 0, deepest = 0;
    unsigned actions[FILTER_LEVELS] = {};
    std::vector<unsigned> parents(FILTER_RECORDS, 0);
    ForEachWord([&](const std::u16string& word, const FilterRec& rec) {
        ++records;
        deepest = std::max(deepest, (unsigned)word.size());
        for (unsigned l = 0; l < FILTER_LEVELS; ++l)
            actions[l] += rec.level[l] != FILTER_ACTION_NONE;
        // A record without children must end a word at the third level, or its branch could never
        // censor anything there.
        if (!rec.childCount)
            EXPECT_NE(rec.level[2], FILTER_ACTION_NONE) << "a leaf without a word";
        // FindChild searches siblings by halving, so a pair out of order would make words
        // unreachable.
        for (unsigned i = rec.firstChild; rec.childCount && i + 1 < rec.firstChild + rec.childCount; ++i)
            EXPECT_LT(s_filterRecs[i].ch, s_filterRecs[i + 1].ch);
        for (unsigned i = rec.firstChild; i < rec.firstChild + rec.childCount; ++i)
            parents[i]++;
    });
    EXPECT_EQ(records, FILTER_RECORDS);
    EXPECT_EQ(FILTER_RECORDS, 2139u);
    EXPECT_EQ(FILTER_ROOT_CHILDREN, 172u);
    // The filter's number of match slots rests on this depth: a deeper word would need a larger
    // FILTER_MAX_WORD_CHARS.
    EXPECT_EQ(deepest, 16u);
    EXPECT_EQ(actions[0], 598u);
    EXPECT_EQ(actions[1], 681u);
    EXPECT_EQ(actions[2], 681u);
    // Exactly one parent for each record past the root range shows that the child ranges neither
    // overlap nor leave gaps.
    for (unsigned i = FILTER_ROOT_CHILDREN; i < FILTER_RECORDS; ++i)
        EXPECT_EQ(parents[i], 1u) << i;
}

TEST(ConstFilterChat, FoldedFormsAndBlanks) {
    const std::u16string whole = LatinWord(2, FILTER_ACTION_WHOLE_WORD);
    const std::u16string anywhere = LatinWord(2, FILTER_ACTION_ANYWHERE);
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(anywhere.empty());
    const std::u16string dashes(whole.size(), u'-');

    // Fullwidth capitals fold to the word.
    std::u16string wide;
    // Turns a small letter into its fullwidth capital: 'a' is 0x61, less 0x20 is 0x41, plus 0xFEE0
    // is 0xFF21.
    for (char16_t c : whole)
        wide += (char16_t)(c - 0x20 + 0xFEE0);
    EXPECT_EQ(Filtered(u"say " + wide + u" now", 2), u"say " + dashes + u" now");
    // Brackets fold to blanks, so they bound a whole word as spaces do, and they stay in the text.
    EXPECT_EQ(Filtered(u"(" + whole + u")", 2), u"(" + dashes + u")");
    // A whole word only as a whole word.
    EXPECT_EQ(Filtered(u"x" + whole, 2), u"x" + whole);
    EXPECT_EQ(Filtered(whole + u"x", 2), whole + u"x");

    // Anywhere: letter by letter across blanks, the blanks stay.
    std::u16string spaced, spacedOut;
    // Builds a blank after every letter, so a two-letter word "ab" would become "a b " and is
    // expected back as "- - ".
    for (char16_t c : anywhere) {
        spaced += std::u16string(1, c) + u" ";
        spacedOut += u"- ";
    }
    EXPECT_EQ(Filtered(spaced, 2), spacedOut);
    EXPECT_EQ(Filtered(u"zz" + anywhere + u"zz", 2), u"zz" + std::u16string(anywhere.size(), u'-') + u"zz");

    // Levels other than 1 to 3 leave the text alone.
    for (unsigned level : {0u, 4u, 99u})
        EXPECT_EQ(Filtered(whole, level), whole);
    // With no characters, the filter's loop sees just the terminating zero.
    EXPECT_EQ(Filtered(u"", 3), u"");
}

TEST(ConstFilterChat, FoldingOfKanaAndMarks) {
    EXPECT_EQ(ConstFilterFoldChar(0x30A2), 0x3042);  // katakana a
    EXPECT_EQ(ConstFilterFoldChar(0xFF71), 0x3042);  // halfwidth katakana a
    EXPECT_EQ(ConstFilterFoldChar(0xFF66), 0x3092);  // halfwidth wo
    EXPECT_EQ(ConstFilterFoldChar(0xFF9D), 0x3093);  // halfwidth n
    EXPECT_EQ(ConstFilterFoldChar(0xFF70), 0x30FC);  // the long-vowel mark keeps its meaning
    EXPECT_EQ(ConstFilterFoldChar(0xFF9E), 0x309B);
    EXPECT_EQ(ConstFilterFoldChar(0xFF9F), 0x309C);
    EXPECT_EQ(ConstFilterFoldChar(0x30FC), 0x30FC);
    EXPECT_EQ(ConstFilterFoldChar(0xFF21), u'a');
    EXPECT_EQ(ConstFilterFoldChar(0xFF01), u' ');
    EXPECT_EQ(ConstFilterFoldChar(0x3001), u' ');
    EXPECT_EQ(ConstFilterFoldChar(0x00A0), u' ');
    // The first unit past the Latin-1 range that folds to a blank; it comes back unchanged.
    EXPECT_EQ(ConstFilterFoldChar(0x00C0), 0x00C0);
    // Control characters below 0x20 are not blanks to the filter, so a tab does not separate
    // words.
    EXPECT_EQ(ConstFilterFoldChar(u'\t'), u'\t');
}

// Reads units as hexadecimal numbers joined by dots: "3042.20" gives U+3042 and a space. A lone
// "-" stands for the empty text, which fscanf's %s could not read as a field.
std::u16string FilterUnits(const std::string& hex) {
    std::u16string out;
    if (hex == "-")
        return out;
    std::stringstream in(hex);
    std::string unit;
    while (std::getline(in, unit, '.'))
        out += (char16_t)std::stoul(unit, nullptr, 16);
    return out;
}

TEST(ConstFilterChat, MatchesTheModelOnRandomTexts) {
    FILE* pipe = popen("/usr/bin/python3 " TQ_CHAT_FILTER_MODEL " " TQ_CHAT_FILTER_JSON " 151 4000", "r");
    ASSERT_TRUE(pipe);
    unsigned level, cases = 0, censored = 0;
    // Static, to keep 128 KB off the stack. The width 65535 in the scan format leaves room for the
    // terminating zero, so both must change together.
    static char src[65536], dst[65536];
    while (fscanf(pipe, "%u %65535s %65535s", &level, src, dst) == 3) {
        const std::u16string text = FilterUnits(src);
        const std::u16string expected = FilterUnits(dst);
        EXPECT_EQ(Filtered(text, level), expected) << "level " << level << " text " << src;
        censored += text != expected;
        ++cases;
    }
    // The scan loop also stops on a malformed or missing line, so the exit status and the exact
    // count are what show that the model ran to its end.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(cases, 4000u);
    // Guards against a run in which hardly any text contains a censored word and agreement would
    // mean little.
    EXPECT_GT(censored, 1000u);
}

TEST(ConstFilterChat, LongTextsAreFilteredWhole) {
    const std::u16string whole = LatinWord(1, FILTER_ACTION_WHOLE_WORD);
    ASSERT_FALSE(whole.empty());
    std::u16string text(200000, u'x');
    // The word begins at index 200001, after 200,000 letters and one blank, so a length limit in
    // the filter would leave it uncensored.
    text += u" " + whole;
    const std::u16string out = Filtered(text, 1);
    EXPECT_EQ(out.substr(200001), std::u16string(whole.size(), u'-'));
}

TEST(ConstFilterChatDeathTest, NullTextIsFatal) {
    // The statement runs in a child process, whose error output must contain "text", the
    // expression of the failed assertion.
    EXPECT_DEATH(ConstFilterChatText(nullptr, 1), "text");
}

}  // namespace
