/*
 * Exercises a table that recognises a fixed list of UTF-16 tokens regardless of letter case. One
 * lookup matches a token at the start of a text and moves the caller's position past it, another
 * demands the whole text, and a third maps an id back to its token. When several tokens fit a
 * prefix, the one given first wins and not the longest. A linear scan over random tables serves as
 * the reference for the first two.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/rtl/str.h"
#include "base/services/tokentable.h"

namespace {

TEST(TokenTable, MatchesAPrefixAndAdvances) {
    const TokenTablePair pairs[] = {{u"ab", 1}, {u"abc", 2}, {u"Select", 3}, {u"FROM", 4}};
    TokenTable table;
    TokenTableInit(&table, 4, pairs);
    // The hash length equals that of the shortest token, "ab", and a mask of 7 means eight slots
    // for the four tokens.
    EXPECT_EQ(table.m_hashLength, 2u);
    EXPECT_EQ(table.m_slotMask, 7u);

    struct Case {
        const char16_t* text;
        bool found;
        int32_t id;
        unsigned advance;
    } cases[] = {
        {u"abcd", true, 1, 2},  // "ab" was given first
        {u"ABx", true, 1, 2},
        {u"select *", true, 3, 6},
        {u"from", true, 4, 4},
        {u"fro", false, -1, 0},
        {u"a", false, -1, 0},  // shorter than the shortest token
        {u"", false, -1, 0},
        {u"xab", false, -1, 0},
    };
    for (const Case& c : cases) {
        const char16_t* pos = c.text;
        // The start value 99 shows that a miss writes -1 to the id; the position must then stay
        // where it was.
        int32_t id = 99;
        EXPECT_EQ(TokenTableMatch(&table, &pos, &id), c.found);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ((unsigned)(pos - c.text), c.advance);
    }

    // The same two tokens in the other order: now "abc" wins on "abcd" and leaves "d" unread.
    const TokenTablePair reversed[] = {{u"abc", 2}, {u"ab", 1}};
    TokenTable other;
    TokenTableInit(&other, 2, reversed);
    const char16_t* pos = u"abcd";
    int32_t id;
    ASSERT_TRUE(TokenTableMatch(&other, &pos, &id));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(StrCmp(pos, u"d"), 0);
}

TEST(TokenTable, FindsWholeTextsAndIds) {
    // An id may be negative, so callers should tell a miss by the return value and not by the sign
    // of the id.
    const TokenTablePair pairs[] = {{u"ab", 10}, {u"abc", 20}, {u"xyz", -5}};
    TokenTable table;
    TokenTableInit(&table, 3, pairs);
    int32_t id;
    EXPECT_TRUE(TokenTableFind(&table, u"AB", &id));
    EXPECT_EQ(id, 10);
    EXPECT_TRUE(TokenTableFind(&table, u"aBc", &id));
    EXPECT_EQ(id, 20);
    // "abcd" starts with the token "abc", which is enough for a match but not for a find.
    EXPECT_FALSE(TokenTableFind(&table, u"abcd", &id));
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(TokenTableFind(&table, u"a", &id));
    // This compares addresses, not text: the table hands back the caller's own pointer, so the
    // token strings must live as long as the table is used.
    EXPECT_EQ(TokenTableGetToken(&table, 20), pairs[1].m_token);
    EXPECT_EQ(TokenTableGetToken(&table, -5), pairs[2].m_token);
    EXPECT_EQ(TokenTableGetToken(&table, 30), nullptr);
}

// Against a plain scan: the first token, in the order given, that starts the
// text case-insensitively.
TEST(TokenTable, RandomTablesAgreeWithAScan) {
    // The fixed seed makes each run produce the same tables and texts.
    std::mt19937 rng(17);
    // Three letters in either case keep the alphabet small, so repeated tokens, shared prefixes
    // and hits are frequent.
    auto word = [&](int length) {
        std::u16string s;
        for (int i = 0; i < length; ++i)
            s += (char16_t)((rng() % 2 ? u'a' : u'A') + rng() % 3);
        return s;
    };
    for (int round = 0; round < 50; ++round) {
        std::vector<std::u16string> tokens;
        int count = 1 + (int)(rng() % 20);
        for (int i = 0; i < count; ++i)
            tokens.push_back(word(2 + (int)(rng() % 3)));
        std::vector<TokenTablePair> pairs;
        // The pairs point into the strings of tokens, so they are taken only after that vector has
        // stopped growing; a reallocation could move the characters.
        for (int i = 0; i < count; ++i)
            pairs.push_back({tokens[i].c_str(), i});
        TokenTable table;
        TokenTableInit(&table, (uint32_t)count, pairs.data());
        for (int q = 0; q < 200; ++q) {
            // Lengths 0 to 5 against tokens of 2 to 4 cover empty texts, texts that are too short
            // and texts with a rest.
            std::u16string text = word((int)(rng() % 6));
            int32_t expected = -1;
            // The scan stops at its first hit, so the lowest index is expected even if a later
            // token is longer.
            for (int i = 0; i < count && expected < 0; ++i)
                if (text.size() >= tokens[i].size() &&
                    !StrCmpI(text.c_str(), tokens[i].c_str(), (unsigned)tokens[i].size()))
                    expected = i;
            const char16_t* pos = text.c_str();
            int32_t id;
            ASSERT_EQ(TokenTableMatch(&table, &pos, &id), expected >= 0);
            ASSERT_EQ(id, expected);
            if (expected >= 0) {
                ASSERT_EQ(pos - text.c_str(), (ptrdiff_t)tokens[expected].size());
            }

            // Tokens that differ only in case count as equal here, and again the first one given
            // is expected.
            int32_t whole = -1;
            for (int i = 0; i < count && whole < 0; ++i)
                if (!StrCmpI(text.c_str(), tokens[i].c_str()))
                    whole = i;
            ASSERT_EQ(TokenTableFind(&table, text.c_str(), &id), whole >= 0);
            ASSERT_EQ(id, whole);
        }
    }
}

TEST(TokenTableDeathTest, EmptyTablesAndTokensAreFatal) {
    // The empty second token brings the shortest length down to 0, which the check on m_hashLength
    // rejects.
    const TokenTablePair pairs[] = {{u"ab", 1}, {u"", 2}};
    TokenTable table;
    EXPECT_DEATH(TokenTableInit(&table, 0, pairs), "count");
    EXPECT_DEATH(TokenTableInit(&table, 2, pairs), "m_hashLength");
}

}  // namespace
