// The character sets of the name modes are checked against Python's own
// gb2312, big5, euc_jp and euc_kr codecs (gmname_codecs.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "net/gamelib/gmname.h"

namespace {

// vacant is the room left under the maximum length, in the units the length is counted in.
struct Validated {
    std::u16string dst;
    uint32_t failed;
    unsigned vacant;
};

// The presets expose outputs that were never written: 0xdead for the two numbers and question
// marks in the buffer. The last unit lies beyond the size passed on and is zero, so reading dst
// stops there even without a terminator. A kind that is neither character nor guild goes to the
// tag validator.
Validated ValidateName(unsigned kind, unsigned mode, const std::u16string& src, unsigned dstChars = NAME_CREATOR_DST_CHARS) {
    std::vector<char16_t> dst(dstChars + 2, u'?');
    dst.back() = 0;
    uint32_t failed = 0xdead;
    unsigned vacant = 0xdead;
    if (kind == NAME_CREATOR_TYPE_CHARACTER)
        GmNameValidateCharacter(dst.data(), src.c_str(), dstChars, mode, &failed, &vacant);
    else if (kind == NAME_CREATOR_TYPE_GUILD)
        GmNameValidateGuild(dst.data(), src.c_str(), dstChars, mode, &failed, &vacant);
    else
        GmNameValidateTag(dst.data(), src.c_str(), dstChars, mode, &failed, &vacant);
    return {std::u16string(dst.data()), failed, vacant};
}

constexpr unsigned KIND_CHAR = NAME_CREATOR_TYPE_CHARACTER;
constexpr unsigned KIND_GUILD = NAME_CREATOR_TYPE_GUILD;
constexpr unsigned KIND_TAG = NAME_CREATOR_TYPE_TAG;

// failed is compared as a whole, so a case also proves that no other rule was reported.
struct NameCase {
    unsigned kind;
    unsigned mode;
    std::u16string src;
    uint32_t failed;
    std::u16string dst;
};

TEST(GmName, ValidatorsMarkAndReportTheFailedRules) {
    // U+4E2D, U+6587 are GB 2312 hanzi; U+5C71 U+7530 level-1 kanji; U+3042
    // U+3044 hiragana, U+30FC the long-vowel mark, U+30FB the middle dot;
    // U+AC00.. Hangul syllables.
    const NameCase cases[] = {
        {KIND_CHAR, NAME_MODE_ENGLISH, u"John Smith", 0, u"John Smith"},
        {KIND_CHAR, NAME_MODE_ENGLISH, u"john smith", 0x10, u"#ohn #mith"},
        {KIND_CHAR, NAME_MODE_ENGLISH, u"John", 0x08, u"John"},
        {KIND_CHAR, NAME_MODE_ENGLISH, u"John  Smith", 0x10, u"John #Smith"},
        {KIND_CHAR, NAME_MODE_ENGLISH, u"Jo", 0x0a, u"Jo"},
        {KIND_CHAR, NAME_MODE_ENGLISH, u"", 0x0a, u""},
        {KIND_CHAR, NAME_MODE_ENGLISH, u"John ", 0x10, u"John#"},
        {KIND_CHAR, NAME_MODE_ENGLISH, u" John Smith", 0x10, u"#John Smith"},
        {KIND_CHAR, NAME_MODE_ENGLISH, u"John Smith2", 0x20, u"John Smith#"},
        {KIND_CHAR, NAME_MODE_ENGLISH, u"John Sm\u00e9th", 0x10, u"John Sm#th"},
        {KIND_CHAR, NAME_MODE_ENGLISH, u"Abcdefghi Jklmnopqrs", 0x01, u"Abcdefghi Jklmnopqr#"},
        {KIND_GUILD, NAME_MODE_ENGLISH, u"Abcdefghi Jklmnopqrs", 0, u"Abcdefghi Jklmnopqrs"},
        {KIND_TAG, NAME_MODE_ENGLISH, u"ABcd", 0, u"ABcd"},
        {KIND_TAG, NAME_MODE_ENGLISH, u"AB1", 0x20, u"AB#"},
        {KIND_TAG, NAME_MODE_ENGLISH, u"A B", 0x40, u"A#B"},
        {KIND_TAG, NAME_MODE_ENGLISH, u"ABCDE", 0x01, u"ABCD#"},
        {KIND_TAG, NAME_MODE_ENGLISH, u"A", 0x02, u"A"},
        {KIND_CHAR, NAME_MODE_CHS, u"\u4e2d\u6587", 0, u"\u4e2d\u6587"},
        {KIND_CHAR, NAME_MODE_CHS, u"\u4e2d", 0x02, u"\u4e2d"},
        {KIND_CHAR, NAME_MODE_CHS, u"Ab\u4e2d\u6587", 0, u"Ab\u4e2d\u6587"},
        {KIND_CHAR, NAME_MODE_CHS, u"Abcd", 0x04, u"Abcd"},
        {KIND_CHAR, NAME_MODE_CHS, u"\u4e2d\u6587 ", 0x40, u"\u4e2d\u6587#"},
        {KIND_CHAR, NAME_MODE_CHS, u"\u4e2d\u65871", 0x20, u"\u4e2d\u6587#"},
        {KIND_CHAR, NAME_MODE_CHS, u"", 0x06, u""},
        {KIND_TAG, NAME_MODE_CHS, u"\u4e2d\u6587", 0, u"\u4e2d\u6587"},
        {KIND_CHAR, NAME_MODE_JPN, u"\u3042\u3044\u3046", 0, u"\u3042\u3044\u3046"},
        {KIND_CHAR, NAME_MODE_JPN, u"\u30fc\u3042\u3044", 0x10, u"#\u3042\u3044"},
        {KIND_CHAR, NAME_MODE_JPN, u"\u3042\u30fc\u3044", 0, u"\u3042\u30fc\u3044"},
        {KIND_CHAR, NAME_MODE_JPN, u"\u5c71\u7530", 0, u"\u5c71\u7530"},
        {KIND_CHAR, NAME_MODE_JPN, u"\u5c71\u30fb\u7530", 0, u"\u5c71\u30fb\u7530"},
        {KIND_CHAR, NAME_MODE_JPN, u"\u5c71\u7530\u30fb", 0x10, u"\u5c71\u7530#"},
        {KIND_CHAR, NAME_MODE_JPN, u"Abcd", 0x04, u"Abcd"},
        {KIND_CHAR, NAME_MODE_KOREAN, u"123", 0x04, u"123"},
        {KIND_CHAR, NAME_MODE_KOREAN, u"\uac00\ub098\ub2e4", 0, u"\uac00\ub098\ub2e4"},
        {KIND_CHAR, NAME_MODE_KOREAN, u"\uac00 \ub098", 0, u"\uac00 \ub098"},
        {KIND_CHAR, NAME_MODE_KOREAN, u"\uac00\ub098 ", 0x10, u"\uac00\ub098#"},
        {KIND_CHAR, NAME_MODE_KOREAN, u"\uac00  \ub098", 0x10, u"\uac00 #\ub098"},
        {KIND_CHAR, NAME_MODE_KOREAN, u"Kim\uac00\ub098", 0, u"Kim\uac00\ub098"},
        {KIND_CHAR, NAME_MODE_KOREAN, u"", 0x06, u""},
        {KIND_TAG, NAME_MODE_KOREAN, u"\uac001", 0x20, u"\uac00#"},
    };
    // Flags add up: "Jo" gives 0x0a, which is 0x02 for being under three characters and 0x08 for
    // lacking a second word. The same 20-letter name fails as a character name, whose maximum is
    // 19, and passes as a guild name, whose maximum is 31. Failures of a whole-name rule, such as
    // 0x02, 0x04 and 0x08, leave the text as it was, while a bad character is replaced by '#'.
    for (const NameCase& c : cases) {
        const Validated v = ValidateName(c.kind, c.mode, c.src);
        EXPECT_EQ(v.failed, c.failed) << "kind " << c.kind << " mode " << c.mode << " case " << (&c - cases);
        EXPECT_EQ(v.dst, c.dst) << "kind " << c.kind << " mode " << c.mode << " case " << (&c - cases);
    }
}

// Eight hanzi at two each make 16, the maximum, so nothing is vacant.
TEST(GmName, DoubleCharactersCountTwiceAndTheOverflowIsMarked) {
    const std::u16string hanzi = u"\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587";
    Validated v = ValidateName(KIND_CHAR, NAME_MODE_CHS, hanzi);
    EXPECT_EQ(v.failed, 0u);
    EXPECT_EQ(v.vacant, 0u);
    // The ninth hanzi would bring the length to 18. It is replaced by a single '#' and not
    // dropped, so the user can see where the name became too long.
    v = ValidateName(KIND_CHAR, NAME_MODE_CHS, hanzi + u"\u4e2d");
    EXPECT_EQ(v.failed, 0x01u);
    EXPECT_EQ(v.dst, hanzi + u"#");
    // Two Latin letters first push the eighth hanzi out to 16.
    v = ValidateName(KIND_CHAR, NAME_MODE_CHS, u"Ab" + hanzi);
    EXPECT_EQ(v.failed, 0x01u);
    // The letters take 2 and seven hanzi 14, together 16; the eighth would reach 18 and is marked.
    EXPECT_EQ(v.dst, u"Ab\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d#");
    // Tags count every character once.
    v = ValidateName(KIND_TAG, NAME_MODE_CHS, u"\u4e2d\u6587\u4e2d\u6587");
    EXPECT_EQ(v.failed, 0u);
    // Four characters fill the tag maximum of 4; counted twice they would come to 8 and fail.
    EXPECT_EQ(v.vacant, 0u);
    v = ValidateName(KIND_CHAR, NAME_MODE_ENGLISH, u"John Smith");
    // The maximum of 19 less the ten characters of the name, the blank included.
    EXPECT_EQ(v.vacant, 9u);
}

// The 17 characters are within the guild maximum of 31, so 0x01 comes from the buffer alone: 8
// units hold seven and the terminator. The cut also removes the second word, which adds 0x08.
TEST(GmName, ASourceLongerThanTheDestinationIsCut) {
    const Validated v = ValidateName(KIND_GUILD, NAME_MODE_ENGLISH, u"Abcdefgh Ijklmnop", 8);
    EXPECT_EQ(v.failed, 0x09u);
    EXPECT_EQ(v.dst, u"Abcdefg");
    // Four syllables count 8, well within the limit, but a buffer of 3 units holds two of them and
    // the terminator. The buffer is measured in units, not in doubled lengths.
    const Validated k = ValidateName(KIND_CHAR, NAME_MODE_KOREAN, u"\uac00\uac00\uac00\uac00", 3);
    EXPECT_EQ(k.failed, 0x01u);
    EXPECT_EQ(k.dst, u"\uac00\uac00");
}

TEST(GmName, RulesLimitsAndModesFollowTheTables) {
    // The tables are indexed by mode. Their last row is for NAME_MODES itself, one past the last
    // mode, where these getters answer with zeros while the validators treat that value as fatal.
    const uint32_t rules[] = {0x77, 0x77, 0x3b, 0x77, 0x17, 0};
    const unsigned charLimits[][2] = {{4, 16}, {3, 16}, {3, 19}, {4, 16}, {3, 19}, {0, 0}};
    const unsigned guildLimits[][2] = {{4, 16}, {3, 16}, {3, 31}, {4, 16}, {3, 31}, {0, 0}};
    for (unsigned mode = 0; mode <= NAME_MODES; ++mode) {
        EXPECT_EQ(GmNameGetRules(mode), rules[mode]);
        // Tags have the same rules in each mode, even for NAME_MODES, where the name rules are 0.
        EXPECT_EQ(GmNameGetTagRules(mode), 0x73u);
        // The preset 99 is no limit in the tables, so an output that was not written is noticed.
        unsigned lo = 99, hi = 99;
        GmNameGetCharacterLimits(mode, &lo, &hi);
        EXPECT_EQ(lo, charLimits[mode][0]);
        EXPECT_EQ(hi, charLimits[mode][1]);
        GmNameGetGuildLimits(mode, &lo, &hi);
        EXPECT_EQ(lo, guildLimits[mode][0]);
        EXPECT_EQ(hi, guildLimits[mode][1]);
        GmNameGetTagLimits(mode, &lo, &hi);
        EXPECT_EQ(lo, mode < NAME_MODES ? 2u : 0u);
        EXPECT_EQ(hi, mode < NAME_MODES ? 4u : 0u);
    }
    // One row per territory from 0 to 6. The order within a row matters, since the lists are
    // compared element by element.
    const std::vector<unsigned> modes[] = {{2}, {4, 2}, {2}, {1, 2}, {3, 2}, {0, 2}, {0, 2}};
    const unsigned tagModes[] = {2, 4, 2, 1, 3, 0, 0};
    for (int territory = -2; territory <= 8; ++territory) {
        // The loop goes past both ends on purpose: -2, -1, 7 and 8 are expected to get the lists
        // of territory 0.
        const int t = territory >= 0 && territory <= 6 ? territory : 0;
        unsigned count = 0;
        const unsigned* list = GmNameGetModes(territory, &count);
        EXPECT_EQ(std::vector<unsigned>(list, list + count), modes[t]) << territory;
        list = GmNameGetTagModes(territory, &count);
        // This has to be an ASSERT, because the next line reads list[0]. The expected tag mode is
        // the first entry of the territory's mode list.
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(list[0], tagModes[t]) << territory;
    }
}

// Blanks at the ends vanish, and runs of blanks, tabs or line ends shrink to one blank. In each
// word the first letter is raised and the others lowered. An accented first letter stays as it is
// but still counts as the first, so the letters after it are lowered.
TEST(GmName, NormalizeCapitalisesWordsBetweenSingleBlanks) {
    const struct {
        std::u16string in;
        std::u16string out;
        // An empty name gives 27, and so does a single letter, though " x " is still rewritten to
        // "X".
        int result;
    } cases[] = {
        {u"  jOHN   smith ", u"John Smith", 0},
        {u" x ", u"X", 27},
        {u"\tab\ncd\r", u"Ab Cd", 0},
        {u"", u"", 27},
        {u"   ", u"", 27},
        {u"\u00e9LAN vital", u"\u00e9lan Vital", 0},
    };
    for (const auto& c : cases) {
        // The function rewrites its argument in place, so it works on a copy.
        std::u16string name = c.in;
        EXPECT_EQ(GmNameNormalize(name.data()), c.result);
        // The string object keeps its old length when the text gets shorter; going through c_str()
        // compares only up to the new terminator.
        EXPECT_EQ(std::u16string(name.c_str()), c.out);
    }
}

// Result 27 stands for an address that lacks a needed part, 28 for one with a replaced character,
// and 30 for one that doesn't fit. "a@b" lacks the domain's dot and gives 27 unless the option
// waives it. "a\b.c" also gives 27, although its backslash is replaced.
TEST(GmName, EmailFilterFollowsThePattern) {
    const struct {
        std::u16string in;
        uint32_t options;
        int result;
        std::u16string out;
    } cases[] = {
        {u"a@b.c", 0, 0, u"a@b.c"},
        {u"a@b", 0, 27, u"a@b"},
        {u"@b.c", 0, 27, u"@b.c"},
        {u"a@@b.c", 0, 28, u"a@#b.c"},
        {u"a@b.", 0, 28, u"a@b#"},
        {u"a.@b.c", 0, 28, u"a.#b.c"},
        {u"a@b..c", 0, 28, u"a@b.#c"},
        {u"A@b.c", 0, 28, u"#@b.c"},
        {u"a+b@c.d", 0, 0, u"a+b@c.d"},
        {u"a@b+c.d", 0, 28, u"a@b#c.d"},
        {u"a.b_c-d@e.f.g", 0, 0, u"a.b_c-d@e.f.g"},
        {u"a@b", NAME_EMAIL_NO_DOMAIN_DOT, 0, u"a@b"},
        {u"a\\b.c", 0, 27, u"a#b.c"},
        {u"a\\b.c", NAME_EMAIL_SEPARATORS, 0, u"a\\b.c"},
        {u"a;b@c.d", NAME_EMAIL_SEPARATORS, 0, u"a;b@c.d"},
        {u"a;b@c.d", 0, 28, u"a#b@c.d"},
        {u"a@b.\u00e9", 0, 28, u"a@b.#"},
        {u"", 0, 27, u""},
        {u"abcdef@g.h", 0, 30, u"abcd"},
    };
    for (const auto& c : cases) {
        char16_t dst[6] = {};
        std::vector<char16_t> big(40);
        // The expected result picks the buffer. Only the case for 30 runs with a size of 5, where
        // four characters and the terminator fit; 40 units are ample for the others.
        const bool small = c.result == 30;
        const int r = small ? GmNameFilterEmail(dst, c.in.c_str(), 5, c.options)
                            : GmNameFilterEmail(big.data(), c.in.c_str(), 40, c.options);
        EXPECT_EQ(r, c.result) << (&c - cases);
        EXPECT_EQ(std::u16string(small ? dst : big.data()), c.out) << (&c - cases);
    }
}

TEST(GmName, EmailFilterALowersFirstAndStillSeesAnOverlongSource) {
    std::vector<char16_t> dst(40);
    EXPECT_EQ(GmNameFilterEmailA(dst.data(), u"Ann.Lee@Example.ORG", 40, 0), 0);
    EXPECT_EQ(std::u16string(dst.data()), u"ann.lee@example.org");
    char16_t small[6];
    // Ten characters meet a size of 5. The result has to be 30 and not that of a complete but
    // shorter text, so the lowering step must not hide that the source was cut.
    EXPECT_EQ(GmNameFilterEmailA(small, u"Abcdef@g.h", 5, 0), 30);
    EXPECT_EQ(std::u16string(small), u"abcd");
    // Five characters and the terminator fill a size of 6 exactly, which is not yet too long.
    EXPECT_EQ(GmNameFilterEmailA(small, u"A@B.C", 6, 0), 0);
}

TEST(GmName, EmailCharacters) {
    // The range runs past ASCII and the accented Latin letters, so a character that merely
    // resembles an allowed one is tested too. Capitals are refused here, which is why
    // GmNameFilterEmailA lowers the text before it filters.
    for (char16_t c = 0; c < 0x300; ++c) {
        const bool base = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' ||
                          c == '@' || c == '_';
        EXPECT_EQ(GmNameValidateEmailChar(c, 0), base) << (int)c;
        EXPECT_EQ(GmNameValidateEmailChar(c, NAME_EMAIL_SEPARATORS), base || c == ';' || c == '\\') << (int)c;
    }
}

// Reads lines of a set name and a hex code point and groups them by name. If the pipe can't be
// opened the map is empty, and the caller's check of the number of sets stops the test.
std::map<std::string, std::vector<char16_t>> CodecSets() {
    std::map<std::string, std::vector<char16_t>> sets;
    FILE* pipe = popen("/usr/bin/python3 " TQ_GMNAME_CODECS, "r");
    if (!pipe)
        return sets;
    char name[16];
    unsigned cp = 0;
    while (fscanf(pipe, "%15s %x", name, &cp) == 2)
        sets[name].push_back((char16_t)cp);
    pclose(pipe);
    return sets;
}

TEST(GmName, ModesAcceptTheirCharacterSetsAndCountThemTwice) {
    const auto sets = CodecSets();
    // This stops the test before at() could throw for a set that is missing.
    ASSERT_EQ(sets.size(), 7u);
    // Builds a name from one character repeated and expects the same flags for each member of the
    // set. The repeat count has to bring the name within the mode's length limits, or a length
    // flag would join the result.
    auto check = [](const char* set, const std::vector<char16_t>& chars, unsigned mode, unsigned repeat,
                     uint32_t expected) {
        unsigned wrong = 0;
        for (char16_t c : chars) {
            const Validated v = ValidateName(KIND_CHAR, mode, std::u16string(repeat, c));
            // Every mismatch is counted, but only the first five are printed, so a wrong table
            // doesn't flood the log.
            if (v.failed != expected && wrong++ < 5)
                ADD_FAILURE() << set << " U+" << std::hex << (unsigned)c << " in mode " << std::dec << mode << ": 0x" << std::hex << v.failed;
        }
        EXPECT_EQ(wrong, 0u) << set << " in mode " << mode;
    };
    // Two characters at two each reach the minimum of 4. If they counted once the length would be
    // 2 and the flag 0x02 would appear, so this also tests the doubling.
    check("gb2312", sets.at("gb2312"), NAME_MODE_CHS, 2, 0);
    check("big5-1", sets.at("big5-1"), NAME_MODE_CHT, 2, 0);
    check("jis-1", sets.at("jis-1"), NAME_MODE_JPN, 2, 0);
    check("kana", sets.at("kana"), NAME_MODE_JPN, 2, 0);
    check("hangul", sets.at("hangul"), NAME_MODE_KOREAN, 3, 0);
    // Level-2 kanji and hanja are not the modes' own.
    check("jis-2", sets.at("jis-2"), NAME_MODE_JPN, 4, 0x14);
    // 0x14 is 0x10 for the characters refused and 0x04 because none of the mode's own is present.
    // The repeats keep the name long enough that 0x02 stays clear.
    check("hanja", sets.at("hanja"), NAME_MODE_KOREAN, 3, 0x14);
    // Hangul is nothing to the Chinese modes.
    check("hangul", sets.at("hangul"), NAME_MODE_CHS, 4, 0x14);

    // Random names: eight double characters fill the sixteen, a ninth is
    // one too many.
    std::mt19937 random(86);
    // The generator has a fixed seed, so a failing round comes back on the next run.
    const std::pair<const char*, unsigned> doubles[] = {
        {"gb2312", NAME_MODE_CHS}, {"big5-1", NAME_MODE_CHT}, {"jis-1", NAME_MODE_JPN}, {"kana", NAME_MODE_JPN}};
    for (const auto& [set, mode] : doubles) {
        const auto& chars = sets.at(set);
        for (int round = 0; round < 20; ++round) {
            std::u16string name;
            for (int i = 0; i < 8; ++i)
                name += chars[random() % chars.size()];
            // Eight times two is 16, the maximum; the added character makes 18 and must raise 0x01
            // and nothing else.
            EXPECT_EQ(ValidateName(KIND_CHAR, mode, name).failed, 0u) << set;
            EXPECT_EQ(ValidateName(KIND_CHAR, mode, name + chars[0]).failed, 0x01u) << set;
        }
    }
}

TEST(GmNameDeathTest, ProgrammingErrorsAreFatal) {
    char16_t dst[8];
    uint32_t failed;
    unsigned vacant;
    // NAME_MODES is one past the last valid mode, the smallest value that must be refused.
    EXPECT_DEATH(GmNameValidateCharacter(dst, u"Ab", 8, NAME_MODES, &failed, &vacant),
                 "nameMode < NAME_MODES");
    EXPECT_DEATH(GmNameValidateTag(dst, u"Ab", 8, 0, nullptr, &vacant), "failedRuleFlags");
    // The validators of a single language take the rules as an argument and insist on some of
    // them: 0x03 lacks flags the English one forces, and 0x04 lacks the maximum length that the
    // Korean one needs.
    EXPECT_DEATH(GmNameValidateEnglish(dst, u"Ab", 8, 1, 4, 0x03, 0, &failed, &vacant),
                 "NAME_RULE_FLAGS_ENGLISH_FORCE");
    EXPECT_DEATH(GmNameValidateKorean(dst, u"Ab", 8, 1, 4, 0x04, 0, &failed, &vacant),
                 "NAME_RULE_FLAG_MAXIMUM_CHARS");
    // A destination of one unit could hold only the terminator, so at least two are required.
    EXPECT_DEATH(GmNameValidateChs(dst, u"Ab", 1, 1, 4, 0x73, 0, &failed, &vacant), "1 < maxDstChars");
    EXPECT_DEATH(GmNameNormalize(nullptr), "name");
    EXPECT_DEATH(GmNameGetModes(0, nullptr), "nameModeCount");
    EXPECT_DEATH(GmNameFilterEmailA(dst, u"a", 0, 0), "cchMaxDst");
}

}  // namespace
