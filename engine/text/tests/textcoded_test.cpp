/*
 * Checks coded strings, the word sequences that carry a string id, an optional key and tagged
 * parameters. Some tests build them with the make, append, concatenate and template calls and
 * compare the words; others write words by hand and give them to the validators. TextValidateCoded
 * answers malformed data with false, while the building calls die on it after dumping it to the
 * log. Results live in buffers of the text context until TextBuffersRelease, so pointers from
 * several calls may be compared before it.
 */
#include <cstdio>
#include <random>

#include "engine/text/tests/texttest.h"
#include "tests/support/testlog.h"

namespace {

using TextCoded = TextContextTest;

// Writes what the log gets to stderr, where a death test can see it.
void StderrSink(int, const char16_t* text) {
    fprintf(stderr, "%s\n", Utf8(text).c_str());
}

// Numbers are written in base 0x7f00, highest digit first: a digit has 0x0100 added, and those
// before the last also carry 0x8000. So 32511 fits one word, 0x7fff, and 100298 is 3 * 32512 +
// 2762, giving 0x8103 and 0x0bca.
TEST_F(TextCoded, NumbersAndParametersGiveTheirWords) {
    // The zero that ends the argument list counts only where a tag is due: in 15, 32512, 6, 0, 0
    // the first zero is the value of tag 6 and the second ends the list.
    struct Case {
        const char* name;
        const char16_t* coded;
        Words words;
    } cases[] = {
        {"id 0", TextMakeCoded(0), {0x0100}},
        {"largest one-word id", TextMakeCoded(32511), {0x7fff}},
        {"smallest two-word id", TextMakeCoded(32512), {0x8101, 0x0100}},
        {"string count", TextMakeCoded(100298), {0x8103, 0x0bca}},
        {"largest id", TextMakeCoded(0xffffffff), {0x8104, 0x8908, 0x08ff}},
        {"number parameter", TextMakeCodedV(1892, 1, 40000, 0), {0x0864, 0x0101, 0x8101, 0x1e40}},
        {"escaped literal", TextMakeCodedV(1645, 7, u"A[b]", 0),
         {0x076d, 0x0107, 'A', '\\', '[', 'b', '\\', ']', 0x0001}},
        {"backslash", TextMakeCodedV(9, 8, u"a\\b", 0), {0x0109, 0x0108, 'a', '\\', '\\', 'b', 0x0001}},
        {"empty literal", TextMakeCodedV(9, 9, u"", 0), {0x0109, 0x0109, 0x0001}},
        {"list starting with tag 0", TextMakeCodedV(300, 0, 1, 5), {0x022c}},
        {"nested", TextMakeCodedV(9, 10, TextMakeCoded(7), 0), {0x0109, 0x010a, 0x0107, 0x0001}},
        {"player and last numeric tags", TextMakeCodedV(1, 15, 32512, 6, 0, 0),
         {0x0101, 0x010f, 0x8101, 0x0100, 0x0106, 0x0100}},
        {"nested literal segments", TextMakeCodedV(2, 12, u"\x0003x\x0001", 0),
         {0x0102, 0x010c, 0x0003, 'x', 0x0001, 0x0001}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(W(c.coded)), Hex(c.words)) << c.name;
}

TEST_F(TextCoded, NumbersReadBackAsWritten) {
    std::mt19937 random(7);
    std::vector<uint32_t> values = {0, 1, 255, 256, 32511, 32512, 32513, 0x7f00u * 0x7f00u - 1, 0x7f00u * 0x7f00u,
                                    0xfffffffe, 0xffffffff};
    // Shifting by 0 to 31 bits spreads the values over one, two and three words; unshifted, about
    // three in four would take three.
    for (int n = 0; n < 2000; ++n)
        values.push_back(random() >> (random() % 32));
    for (uint32_t value : values) {
        const char16_t* coded = TextMakeCodedV(5, 1, value, 0);
        // Skips the word of id 5 and the tag word. ParseNumber moves data past the number, so it
        // must end on the terminator.
        const char16_t* data = coded + 2;
        EXPECT_EQ(CParser::ParseNumber(&data), value);
        EXPECT_EQ(*data, 0);
        TextBuffersRelease();
    }
    // 64-bit keys read back the same way.
    for (uint64_t key : {0ull, 5ull, 32511ull, 32512ull, 0x123456789abcdefull, ~0ull}) {
        Words words = Terminated(KeyedCoded(3, key));
        EXPECT_EQ(CParser::FindKey(words.data(), words.data() + words.size(), 3), key);
        EXPECT_TRUE(TextValidateCoded(words.data())) << key;
    }
}

TEST_F(TextCoded, AppendingAndConcatenatingJoinSegments) {
    TArray<char16_t> made;
    TArray<char16_t> appended;
    TextMakeCodedInArrayV(&made, 40, 1, 3, 0);
    // Appending to an empty array or string writes no joining word, as 0x0002 is valid only after
    // another string.
    TextAppendCodedInArrayV(&appended, 40, 1, 3, 0);
    EXPECT_EQ(W(made.Ptr()), W(appended.Ptr()));

    EXPECT_EQ(W(TextAppendCoded(u"", 77)), W(TextMakeCoded(77)));
    EXPECT_EQ(W(TextConcatCoded(u"", TextMakeCoded(77))), W(TextMakeCoded(77)));

    const char16_t* first = TextMakeCodedV(40, 1, 3, 0);
    Words joined = {0x0128, 0x0101, 0x0103, 0x0002, 0x014d};
    EXPECT_EQ(Hex(W(TextAppendCoded(first, 77))), Hex(joined));
    EXPECT_EQ(Hex(W(TextConcatCoded(first, TextMakeCoded(77)))), Hex(joined));
    EXPECT_EQ(Hex(W(TextAppendCodedInArray(&made, 77))), Hex(joined));
    EXPECT_EQ(Hex(W(TextAppendCodedV(first, 77, 7, u"z", 0))), Hex(joined + Words{0x0107, 'z', 0x0001}));
    // The added string already holds a join and is copied whole, so the result is one flat chain
    // of 40, 5 and 6.
    TextConcatCodedInArray(&appended, TextAppendCoded(TextMakeCoded(5), 6));
    EXPECT_EQ(Hex(W(appended.Ptr())), Hex({0x0128, 0x0101, 0x0103, 0x0002, 0x0105, 0x0002, 0x0106}));
    // Replacing starts over.
    EXPECT_EQ(Hex(W(TextMakeCodedInArray(&appended, 8))), Hex({0x0108}));
}

TEST_F(TextCoded, TemplateTakesIdAndKeyButNotTheParameters) {
    // The prefix has tag 1 with value 5 behind its key, and copying must stop between the two. In
    // the second call the id itself takes two words, which must stay together.
    Words prefix = KeyedCoded(1000, 99999) + Words{0x0101, 0x0105};
    Words expected = KeyedCoded(1000, 99999) + Words{0x0107, 'n', 0x0001};
    EXPECT_EQ(Hex(W(TextMakeCodedTemplateV(Terminated(prefix).data(), 7, u"n", 0))), Hex(expected));
    EXPECT_EQ(Hex(W(TextMakeCodedTemplateV(TextMakeCodedV(32512, 2, 1, 0), 0))), Hex({0x8101, 0x0100}));
}

TEST_F(TextCoded, SecuredIdsAreWrittenAsIdZero) {
    // One bit per id, 32 to a word: bit 5 of word 0 marks id 5, and bit 1 of word 1 marks 32 + 1 =
    // 33.
    static const uint32_t s_security[2] = {1u << 5, 1u << 1};
    TextSetStringCount(64, s_security);
    TextSetStringCount(64, s_security);
    LogCapture log;
    EXPECT_EQ(Hex(W(TextMakeCoded(5))), Hex({0x0100}));
    EXPECT_EQ(Hex(W(TextMakeCoded(33))), Hex({0x0100}));
    EXPECT_EQ(Hex(W(TextMakeCoded(6))), Hex({0x0106}));
    EXPECT_EQ(Hex(W(TextMakeCoded(64))), Hex({0x0140}));  // beyond the count
    EXPECT_EQ(LogCapture::Count("2:Text: Encoding encrypted string (5). Check this string's security field."), 1);
    // One line each for ids 5 and 33; ids 6 and 64 log nothing.
    EXPECT_EQ(s_logged.size(), 2u);
    EXPECT_DEATH(TextSetStringCount(65, s_security), "strCount == count");
}

TEST_F(TextCoded, TolerantChecksAnswerWithoutDying) {
    struct Case {
        const char* name;
        Words words;
        bool valid;
    } cases[] = {
        {"id alone", {0x0100}, true},
        {"key", {0x0100, 0x8100, 0x0105}, true},
        {"every parameter kind", {0x0120, 0x0101, 0x0105, 0x0107, 'a', 0x0001, 0x010a, 0x0105, 0x0001, 0x010d, 0x0100},
         true},
        {"literal segments", {0x0100, 0x0003, 'a', 0x000a, 0x0001, 0x0003, 0x0001, 0x0002, 0x0101}, true},
        {"empty nested", {0x0100, 0x010b, 0x0001}, true},
        {"first word below a value", {0x00ff}, false},
        {"literal first", {0x0003, 'a', 0x0001}, false},
        {"continuation alone", {0x8000, 0x0100}, false},
        {"number cut", {0x8101}, false},
        {"tag 16", {0x0100, 0x0110, 0x0100}, false},
        {"word 4", {0x0100, 0x0004}, false},
        {"numeric tag without number", {0x0100, 0x0101}, false},
        {"literal unterminated", {0x0100, 0x0107, 'a'}, false},
        {"tab in a literal", {0x0100, 0x0107, 0x0009, 0x0001}, false},
        {"nested not ended", {0x0100, 0x010a, 0x0101}, false},
        {"nested with a literal first", {0x0100, 0x010a, 0x0003, 'a', 0x0001, 0x0001}, true},
        {"end of nested at the top", {0x0100, 0x0001}, false},
        {"joined to nothing", {0x0100, 0x0002}, false},
        {"literal segment unterminated", {0x0100, 0x0003, 'a'}, false},
        {"key cut", {0x0100, 0x8100}, false},
    };
    for (const Case& c : cases) {
        Words words = Terminated(c.words);
        EXPECT_EQ(TextValidateCoded(words.data()), c.valid) << c.name;
        // Inside the decoder a string may open with a literal segment.
        const char16_t* term = words.data() + words.size();
        // Only "literal first" differs: TextValidateCoded wants an id in front, but Validate takes
        // the words and returns term, one past the terminator.
        bool structure = c.valid || words[0] == CONCAT_LITERAL;
        EXPECT_EQ(CParser::Validate(words.data(), term, false) == term, structure) << c.name;
    }
    EXPECT_FALSE(TextValidateCoded(nullptr));
    // No terminator within the range.
    const char16_t lone[] = {0x0100};
    EXPECT_EQ(CParser::Validate(lone, lone + 1, false), nullptr);
    const char16_t whole[] = {0x0100, 0x0000};
    EXPECT_EQ(CParser::Validate(whole, whole + 2, true), whole + 2);
}

TEST_F(TextCoded, NestingIsBounded) {
    // Depth 2 gives 0100, 010a 0100, 010a 0100, 0001 0001: the strings open one inside another and
    // close together at the end.
    auto nested = [](uint32_t depth) {
        Words words = {0x0100};
        for (uint32_t n = 0; n < depth; ++n)
            words += Words{0x010a, 0x0100};
        words += Words(depth, 0x0001);
        return Terminated(words);
    };
    // The outer string is a level too, so TEXT_NESTING_MAX - 1 strings inside it just reach the
    // limit.
    EXPECT_TRUE(TextValidateCoded(nested(TEXT_NESTING_MAX - 1).data()));
    EXPECT_FALSE(TextValidateCoded(nested(TEXT_NESTING_MAX).data()));
    // A server string nested far deeper is refused, not walked.
    EXPECT_FALSE(TextValidateCoded(nested(100000).data()));
}

TEST_F(TextCoded, StrictFaultsDumpTheDataFirst) {
    const char16_t bad[] = {0x0100, 0x0004, 0x0000};
    // A death test runs its statement in a child process, so the sink is installed inside it and
    // the parent's log stays as it was. The dump shows the bad argument alone, not the joined
    // result.
    EXPECT_DEATH(
        {
            LogSinkInstall(StderrSink);
            TextConcatCoded(TextMakeCoded(1), bad);
        },
        "Text parser data string:\n0100 0004 0000 \n\n.*Assertion: IsParam\\(data\\)");
    // Here the dump is the string being built: the nested words are already copied in and closed
    // with 0x0001 when the check runs.
    EXPECT_DEATH(
        {
            LogSinkInstall(StderrSink);
            TextMakeCodedV(1, 10, bad, 0);
        },
        "Text parser data string:\n0101 010a 0100 0004 0001 0000 \n\n.*Assertion: IsParam\\(data\\)");
    // Nine words take two lines.
    TArray<char16_t> array;
    // An id, three pairs of tag and number, a join and a second id, with no terminator: the reader
    // reaches term after the last id.
    const char16_t longBad[] = {0x0101, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101, 0x0002, 0x0101};
    array.Assign(longBad, 9);
    EXPECT_DEATH(
        {
            LogSinkInstall(StderrSink);
            TextAppendCodedInArray(&array, 3);
        },
        "0101 0101 0101 0101 0101 0101 0101 0002 \n0101 \n\n.*Assertion: data < term");
}

TEST_F(TextCoded, WrongArgumentsAreFatal) {
    EXPECT_DEATH(TextMakeCodedV(1, 7, (const char16_t*)nullptr, 0), "Assertion: string");
    // An empty second string is fatal, although an empty first one is taken as nothing to join to.
    EXPECT_DEATH(TextConcatCoded(TextMakeCoded(1), u""), "Assertion: codedString\\[0\\]");
    EXPECT_DEATH(TextMakeCodedV(1, 16, 0, 0), "tag < TEXT_PARAM_TAGS");
    const char16_t badPrefix[] = {0x00ff, 0x0000};
    EXPECT_DEATH(TextMakeCodedTemplateV(badPrefix, 0), "WORD_VALUE_BASE");
}

TEST_F(TextCoded, ReleaseKeepsSixteenFreeBuffers) {
    std::vector<const char16_t*> made;
    for (uint32_t n = 0; n < 20; ++n)
        made.push_back(TextMakeCoded(n));
    // Every result keeps its own buffer until the release.
    for (uint32_t n = 0; n < 20; ++n)
        EXPECT_EQ(W(made[n]), W(TextMakeCoded(n)));
    // The 20 kept results plus the 20 made for comparing with them.
    EXPECT_EQ(Context()->m_bufferCount, 40u);
    TextBuffersRelease();
    EXPECT_EQ(Context()->m_bufferCount, 0u);
    // Only 16 of the 40 buffers go to the free list, and the pointers in made must not be read
    // from here on.
    EXPECT_EQ(Context()->m_freeCount, 16u);
    uint32_t listed = 0;
    for (TextBuffer* b = Context()->m_buffersFree.Head(); b; b = Context()->m_buffersFree.Next(b))
        ++listed;
    EXPECT_EQ(listed, 16u);
    EXPECT_TRUE(Context()->m_buffersInUse.IsEmpty());
    // Buffers are reused from the free list.
    TextBuffer* head = Context()->m_buffersFree.Head();
    // The list's head is noted before this call takes it off; the equal address then proves the
    // reuse.
    const char16_t* again = TextMakeCoded(3);
    EXPECT_EQ(again, head->m_words.Ptr());
    EXPECT_EQ(Context()->m_freeCount, 15u);
    TextBuffersRelease();
    EXPECT_EQ(Context()->m_freeCount, 16u);
}

}  // namespace
