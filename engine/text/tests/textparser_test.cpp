/*
 * Checks the parser's passes over coded strings and the rewriting of player parameters against
 * word arrays written by hand. The helpers at the top append the terminator, run one CParser call
 * and hand back standard containers. A substitution pass turns the segments of one id into literal
 * text and names the ids that became ready, so one pass's output can feed the next. Many cases
 * hold pointers into the temporary text buffers, so they need the fixture's context and must not
 * release the buffers before comparing.
 */
#include <vector>

#include "engine/text/tests/texttest.h"

namespace {

using TextParser = TextContextTest;

std::vector<uint32_t> Collect(const Words& words) {
    Words terminated = Terminated(words);
    TArray<uint32_t> ids;
    CParser::CollectIds(terminated.data(), terminated.data() + terminated.size(), &ids);
    return std::vector<uint32_t>(ids.begin(), ids.end());
}

uint64_t Key(const Words& words, uint32_t id) {
    Words terminated = Terminated(words);
    return CParser::FindKey(terminated.data(), terminated.data() + terminated.size(), id);
}

struct Pass {
    Words output;  // terminator included
    std::vector<uint32_t> next;
};

Pass Substitute(const Words& words, uint32_t id, const char16_t* templateText) {
    Words terminated = Terminated(words);
    TArray<char16_t> output;
    TArray<uint32_t> next;
    // The range ends behind the terminator, so a pass that returns term has read the whole string.
    const char16_t* term = terminated.data() + terminated.size();
    EXPECT_EQ(CParser::Substitute(terminated.data(), term, id, templateText, &output, &next), term);
    // Every pass leaves a valid string.
    EXPECT_EQ(CParser::Validate(output.Ptr(), output.Term(), false), output.Term()) << Hex(W(output.Ptr()));
    return {Words(output.Ptr(), output.Count()), std::vector<uint32_t>(next.begin(), next.end())};
}

// The text of a one-segment string after its template is filled in.
std::u16string Filled(const char16_t* coded, const char16_t* templateText) {
    const char16_t* data = coded;
    // ParseNumber moves data past the id while coded stays at the start, so the pass still gets
    // the whole string.
    uint32_t id = CParser::ParseNumber(&data);
    Pass pass = Substitute(W(coded), id, templateText);
    EXPECT_EQ(pass.output.front(), CONCAT_LITERAL);
    EXPECT_EQ(pass.output.substr(pass.output.size() - 2), (Words{TERM_INTERMEDIATE, TERM_FINAL}));
    // Drops the leading CONCAT_LITERAL and the two closing words: of 8 words, the 5 from index 1
    // on remain.
    return pass.output.substr(1, pass.output.size() - 3);
}

TEST_F(TextParser, KeysBelongToTheLastSegmentOfTheirId) {
    // The 0x8100 behind the id is a zero digit with WORD_BIT_MORE set, which announces a key;
    // 0x0105 adds the last digit, so the key is 0 x 0x7F00 + 5.
    EXPECT_EQ(Key({0x0107, 0x8100, 0x0105}, 7), 5u);
    EXPECT_EQ(Key({0x0107, 0x0101, 0x8100, 0x0100}, 7), 0u);  // a number parameter, not a key
    EXPECT_EQ(Key({0x0107}, 7), 0u);
    EXPECT_EQ(Key({0x0107, 0x8100, 0x0105}, 8), 0u);
    // The later of two segments decides, also when it is nested.
    Words two = {0x0107, 0x8100, 0x0105, 0x0002, 0x0109, 0x010a, 0x0107, 0x8100, 0x0106, 0x0001};
    // The first 7 has key 5, but the 7 inside parameter 10 of segment 9 comes later and has key 6.
    EXPECT_EQ(Key(two, 7), 6u);
    Words nestedFirst = {0x0109, 0x010a, 0x0107, 0x8100, 0x0106, 0x0001, 0x0002, 0x0107};
    // The last 7 carries no key, so the answer is 0 and not the 6 of the nested one before it.
    EXPECT_EQ(Key(nestedFirst, 7), 0u);
    EXPECT_EQ(Key(KeyedCoded(0x20000, 0xfedcba9876543210ull), 0x20000), 0xfedcba9876543210ull);
}

// A segment is ready when none of its nested parameters still holds a coded segment. In the deep
// case 1 holds 2 and 4, and 2 holds 3, so just 3 and 4 are listed. An id appears once for each
// ready segment, hence 7 twice.
TEST_F(TextParser, CollectsReadySegmentsInDocumentOrder) {
    struct Case {
        const char* name;
        Words words;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"one", {0x0105}, {5}},
        {"outer and nested of one id", {0x0107, 0x0002, 0x0109, 0x010a, 0x0107, 0x0001}, {7, 7}},
        {"literal nested is ready", {0x0109, 0x010a, 0x0003, 'a', 0x0001, 0x0001}, {9}},
        {"literal segments skipped", {0x0103, 0x0003, 'x', 0x0001, 0x0002, 0x0104}, {3, 4}},
        {"deep", {0x0101, 0x010a, 0x0102, 0x010b, 0x0103, 0x0001, 0x0001, 0x010c, 0x0104, 0x0001}, {3, 4}},
        {"numbers and texts do not nest", {0x0101, 0x0101, 0x0105, 0x0107, 'q', 0x0001}, {1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Collect(c.words), c.ids) << c.name;
}

TEST_F(TextParser, SubstitutionMakesOuterSegmentsReady) {
    // Two segments of 7, the second nested in a parameter of 9.
    Words words = {0x0107, 0x0002, 0x0109, 0x010a, 0x0107, 0x0001};
    Pass first = Substitute(words, 7, u"seven");
    Words seven = {0x0003, 's', 'e', 'v', 'e', 'n', 0x0001};
    // Both segments of 7 are filled in one pass; the 0x0001 after the second text closes parameter
    // 10 of segment 9.
    EXPECT_EQ(Hex(first.output), Hex(seven + Words{0x0002, 0x0109, 0x010a} + seven + Words{0x0001, 0x0000}));
    EXPECT_EQ(first.next, std::vector<uint32_t>{9});

    // Substitute appends a terminator itself, so the one from the first pass is cut off.
    Words afterFirst = first.output.substr(0, first.output.size() - 1);
    Pass second = Substitute(afterFirst, 9, u"nine %str1%!");
    Words nine = {0x0003, 'n', 'i', 'n', 'e', ' ', 's', 'e', 'v', 'e', 'n', '!', 0x0001};
    // The 0x0003 of the new text takes the place of the 0x0002 that stood before segment 9.
    EXPECT_EQ(Hex(second.output), Hex(seven + nine + Words{0x0000}));
    EXPECT_TRUE(second.next.empty());

    // A segment waiting for two nested strings becomes ready only with both.
    Words both = {0x0109, 0x010a, 0x0101, 0x0001, 0x010b, 0x0102, 0x0001};
    // Parameter 11 still holds the coded segment 2, so 9 is not reported yet.
    EXPECT_TRUE(Substitute(both, 1, u"one").next.empty());
    Words half = Substitute(both, 1, u"one").output;
    Pass rest = Substitute(half.substr(0, half.size() - 1), 2, u"two");
    EXPECT_EQ(rest.next, std::vector<uint32_t>{9});
    // Segments of other ids pass unchanged; keys stay with their segment.
    Words keyed = KeyedCoded(4, 77) + Words{0x0101, 0x0103};
    EXPECT_EQ(Hex(Substitute(keyed, 5, u"x").output), Hex(Terminated(keyed)));
    // The key words 0x8100 0x014d are passed over, so %num1% finds the 3 behind them.
    EXPECT_EQ(Hex(Substitute(keyed, 4, u"%num1%").output),
              Hex({0x0003, '3', '[', 'p', 'l', 'u', 'r', ']', 0x0001, 0x0000}));
}

// In these cases numbers get [sep] between groups of three digits and end in [sing] for 1 and
// [plur] otherwise, zero included. An unknown or missing placeholder becomes nothing, and one
// without a closing sign swallows the rest of the template. When tags 7 and 10 could both fill
// %str1%, the one that comes first in the coded string wins.
TEST_F(TextParser, TemplatesTakeTheirParameters) {
    struct Case {
        const char* name;
        const char16_t* coded;
        const char16_t* templateText;
        std::u16string text;
    } cases[] = {
        {"number", TextMakeCodedV(1, 1, 1500, 0), u"You have %num1% gold.", u"You have 1[sep]500[plur] gold."},
        {"one", TextMakeCodedV(1, 1, 1, 0), u"You have %num1% gold.", u"You have 1[sing] gold."},
        {"millions", TextMakeCodedV(1, 1, 1234567, 0), u"%num1%", u"1[sep]234[sep]567[plur]"},
        {"zero", TextMakeCodedV(1, 1, 0, 0), u"%num1%", u"0[plur]"},
        {"largest", TextMakeCodedV(1, 1, 0xffffffff, 0), u"%num1%", u"4[sep]294[sep]967[sep]295[plur]"},
        {"hundreds", TextMakeCodedV(1, 1, 999, 0), u"%num1%", u"999[plur]"},
        {"percent sign", TextMakeCoded(1), u"100%% sure", u"100% sure"},
        {"unknown name", TextMakeCoded(1), u"%nope% x", u" x"},
        {"no closing sign", TextMakeCoded(1), u"50% off", u"50"},
        {"any case", TextMakeCodedV(1, 1, 7, 0), u"%NUM1%/%Num1%", u"7[plur]/7[plur]"},
        {"missing parameter", TextMakeCodedV(1, 1, 7, 0), u"[%num2%]", u"[]"},
        {"later tags", TextMakeCodedV(1, 6, 2, 9, u"z", 0), u"%str3% %num6%", u"z 2[plur]"},
        {"literal kept escaped", TextMakeCodedV(1, 7, u"a[b]", 0), u"<%str1%>", u"<a\\[b\\]>"},
        {"first fitting parameter", TextMakeCodedV(1, 10, u"\x0003two\x0001", 7, u"one", 0), u"%str1%", u"two"},
        {"nested literal", TextMakeCodedV(1, 10, u"\x0003x\x0001\x0003y\x0001", 0), u"(%str1%)", u"(xy)"},
        {"five letters only", TextMakeCodedV(1, 1, 3, 0), u"%num1x%", u""},
        {"template ends in a sign", TextMakeCoded(1), u"ab%", u"ab"},
        {"short tail", TextMakeCodedV(1, 1, 3, 0), u"%num", u""},
        {"placeholder twice", TextMakeCodedV(1, 8, u"q", 0), u"%str2%%str2%", u"qq"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(Filled(c.coded, c.templateText)), Utf8(c.text)) << c.name;
}

// The rewrite callback with its three outcomes: a coded string for 77, an invalid string for 78
// and none for other values.
const char16_t* PlayerName(uint32_t value) {
    if (value == 77)
        return TextMakeCodedV(500, 7, u"Aria", 0);
    if (value == 78)
        return u"\x0004";  // not a coded string
    return nullptr;
}

TEST_F(TextParser, RewriteReplacesPlayerParameters) {
    // Tag 14 is the second of the range 13 to 15, so the name lands in the second nested tag: 10 +
    // (14 - 13) = 11, stored as 0x010b.
    const char16_t* named = TextRewriteCoded(TextMakeCodedV(1, 14, 77, 1, 5, 0), 13, 15, PlayerName);
    EXPECT_EQ(Hex(W(named)), Hex({0x0101, 0x010b, 0x01f4 + 0x0100, 0x0107, 'A', 'r', 'i', 'a', 0x0001, 0x0001, 0x0101,
                                  0x0105}));
    const char16_t* unknown = TextRewriteCoded(TextMakeCodedV(1, 14, 76, 0), 13, 15, PlayerName);
    // Without a name the same offset picks a literal tag, 7 + 1 = 8, closed at once by its 0x0001.
    EXPECT_EQ(Hex(W(unknown)), Hex({0x0101, 0x0108, 0x0001}));
    // Nested strings are rewritten too; other tags and literal texts stay.
    const char16_t* inner = TextMakeCodedV(2, 13, 77, 0);
    const char16_t* outer = TextAppendCodedV(TextMakeCodedV(3, 10, inner, 7, u"x", 0), 4, 15, 76, 0);
    EXPECT_EQ(Hex(W(TextRewriteCoded(outer, 13, 15, PlayerName))),
              Hex({0x0103, 0x010a, 0x0102, 0x010a, 0x01f4 + 0x0100, 0x0107, 'A', 'r', 'i', 'a', 0x0001, 0x0001,
                   0x0001, 0x0107, 'x', 0x0001, 0x0002, 0x0104, 0x0109, 0x0001}));
    // Outside the range nothing changes.
    const char16_t* numbers = TextMakeCodedV(1, 1, 77, 0);
    EXPECT_EQ(W(TextRewriteCoded(numbers, 13, 15, PlayerName)), W(numbers));
    // With the range 1 to 1, tag 1 has offset 0 and becomes nested tag 10.
    EXPECT_EQ(Hex(W(TextRewriteCoded(numbers, 1, 1, PlayerName))),
              Hex({0x0101, 0x010a, 0x01f4 + 0x0100, 0x0107, 'A', 'r', 'i', 'a', 0x0001, 0x0001}));
}

TEST_F(TextParser, RewriteRefusesWhatIsNotACodedString) {
    // Strings as servers may send them: the id 0 string comes back instead.
    const Words refused[] = {
        {},
        {0x00ff},
        {0x0100, 0x010e},
        {0x0100, 0x010a, 0x0100},
        {0x0100, 0x0107, 0x0005, 0x0001},
        {0x0100, 0x8000},
        {0x0100, 0x0001},
    };
    for (const Words& words : refused) {
        Words terminated = Terminated(words);
        EXPECT_EQ(Hex(W(TextRewriteCoded(terminated.data(), 13, 15, PlayerName))), Hex({0x0100})) << Hex(words);
    }
    EXPECT_EQ(Hex(W(TextRewriteCoded(nullptr, 13, 15, PlayerName))), Hex({0x0100}));
    // A replacement that breaks the string is refused the same way.
    EXPECT_EQ(Hex(W(TextRewriteCoded(TextMakeCodedV(1, 13, 78, 0), 13, 15, PlayerName))), Hex({0x0100}));
}

}  // namespace
