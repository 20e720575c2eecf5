// The input-method layer's rules as plain functions, its records read back
// by a Python struct reader written from their layouts, and the hook and
// translation over a scripted input method.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/ime/imecore.h"
#include "base/os/ime/imeinput.h"
#include "base/os/osinput.h"
#include "base/rtl/mem.h"
#include "platform/ime/api/platimeapi.h"

namespace {

// Checks the input-method rules first as plain functions on hand-made values, then the whole layer
// over a scripted service table. Records are compared as text: Read dumps a block to a file, runs
// an external reader on it and returns its line, with fields separated by bars. The layer tests
// set up s_script, queue window messages and drain them with Records, which also drives
// translation and so the layer's language and mirror. Draining at the right moment is therefore
// part of each scenario.
std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            // Three bytes carry 4, 6 and 6 bits: U+4E2D becomes E4 B8 AD.
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The block as the Python reader sees it.
std::string Read(const char* kind, const void* block) {
    // Tests run side by side: a file of this process's own.
    std::string path = testing::TempDir() + "imerecord" + std::to_string(getpid()) + ".bin";
    FILE* f = fopen(path.c_str(), "wb");
    // The size comes from the allocator, so `block` must be the start of a block it handed out,
    // not a pointer into one or a local.
    fwrite(block, 1, MemSize(block), f);
    fclose(f);
    std::string command = std::string(TQ_PYTHON) + " " + TQ_IME_READER + " " + kind + " " + path;
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    // A read of 0 ends the loop, so output longer than the buffer is gathered in pieces.
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.append(buffer, n);
    // Waits for the reader to exit, so the file is removed after it was read. A failing reader
    // shows its output in the message.
    EXPECT_EQ(0, pclose(pipe)) << out;
    remove(path.c_str());
    // Drops the newline the reader prints, so that expected strings can be written without it.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Leaves out the terminating zero that the mirror counts. It relies on that zero being there: a
// count of 0 would wrap around.
std::u16string Text(const ImeComposition& m) {
    return std::u16string(m.text.Ptr(), m.text.Count() - 1);
}

TEST(ImeMirror, AResultReplacesTheSelectionOrderedAndClamped) {
    struct Case {
        const char16_t* text;
        uint32_t caret, start, end;
        const char16_t* result;
        const char16_t* expected;
        uint32_t at;  // start and end afterwards
    } cases[] = {
        {u"hello world", 3, 6, 11, u"there", u"hello there", 11},
        {u"hello world", 0, 11, 6, u"X", u"hello X", 7},           // unordered
        {u"abc", 0, 2, 90, u"XY", u"abXY", 4},                      // past the text
        {u"abc", 0, 1, 1, u"", u"abc", 1},
        {u"", 0, 0, 0, u"\u4e2d\u6587", u"\u4e2d\u6587", 2},
        {u"abcdef", 5, 1, 5, u"Q", u"aQf", 2},
    };
    // The reversed pair 11, 6 is ordered to 6..11, so "hello " plus X ends at 7. The range 2..90
    // on "abc" is clamped to 2..3, so two new characters end at 4.
    for (const Case& c : cases) {
        ImeComposition m;
        ImeMirrorInit(&m);
        // The field's text counts its zero, hence the + 1; the result below is counted without
        // one.
        ImeMirrorSetText(&m, c.text, (uint32_t)std::char_traits<char16_t>::length(c.text) + 1);
        ImeMirrorSetSelection(&m, c.caret, c.start, c.end);
        // Set by hand so that the check for 0 further down proves the result ended the
        // composition.
        m.composing = 1;
        ImeMirrorResult(&m, c.result, (uint32_t)std::char_traits<char16_t>::length(c.result));
        EXPECT_EQ(std::u16string(c.expected), Text(m)) << Utf8(c.text);
        EXPECT_EQ(c.at, m.start);
        EXPECT_EQ(c.at, m.end);
        EXPECT_EQ(0u, m.composing);
        // The caret 5 in "abcdef" must not outlive the cut to "aQf", where 3 is the last valid
        // position.
        EXPECT_LE(m.caret, m.text.Count() - 1);
    }
}

TEST(ImeMirror, AThreeClauseJapaneseCompositionReadsBackFromItsRecord) {
    ImeComposition m;
    ImeMirrorInit(&m);
    // Seven characters and the zero make 8; the composition goes in at 6, ahead of the exclamation
    // mark.
    ImeMirrorSetText(&m, u"Name: !", 8);
    ImeMirrorSetSelection(&m, 6, 6, 6);
    const char16_t comp[] = u"\u304d\u3087\u3046\u306f\u3044\u3044";  // six characters
    ImeMirrorComposition(&m, comp, 6, 99, false);  // the cursor clamped to the composition
    // The caret is start plus the clamped cursor: 6 + 6.
    EXPECT_EQ(12u, m.caret);
    // One attribute for each character. 9 is outside the known values, so its clause must come
    // back as 6.
    const uint8_t attributes[6] = {1, 1, 2, 2, 9, 9};
    // Four offsets bound three clauses; the last one is the end.
    const uint32_t offsets[4] = {0, 2, 4, 6};
    EXPECT_EQ(3u, ImeMirrorBuildClauses(&m, attributes, 6, offsets, 4, 6, m.start));
    void* block = ImeCompositionRecord(&m);
    // The fields are start, end, caret, composing, korean and clause count, then the text and the
    // clauses. Clause positions count from the field's beginning, so 0..2 in the composition reads
    // as 6-8.
    EXPECT_EQ("6|12|12|1|0|3|Name: " + Utf8(comp) + "!|6-8:1|8-10:2|10-12:6", Read("composition", block));
    MemFree(block);
    // A last offset without a successor runs to the end with attribute 0;
    // the walk ends when the attributes do.
    EXPECT_EQ(2u, ImeMirrorBuildClauses(&m, attributes, 6, offsets, 2, 6, 0));
    // With offsets 0 and 2 the second clause has no successor and runs to the length, 6.
    EXPECT_EQ((ImeClause{2, 6, 0}.end), m.clauses[1].end);
    EXPECT_EQ(0u, m.clauses[1].attribute);
    // Three attributes cover the clauses starting at 0 and 2; the one at 4 lies past them, so two
    // remain.
    EXPECT_EQ(2u, ImeMirrorBuildClauses(&m, attributes, 3, offsets, 4, 6, 0));
    // The end of the composition.
    ImeMirrorEndComposition(&m);
    block = ImeCompositionRecord(&m);
    // Ending keeps the composed text in the field: end stays 12 and start moves up to it, while
    // the other fields go to 0.
    EXPECT_EQ("12|12|0|0|0|0|Name: " + Utf8(comp) + "!", Read("composition", block));
    MemFree(block);
}

TEST(ImeCandidates, BothPageRules) {
    // The input method's own page; Japanese takes the page of the selection.
    struct Own {
        uint32_t total, size, start, selection;
        bool japanese;
        ImeCandidatePage page;
    } own[] = {
        {20, 9, 0, 12, true, {9, 9, 9}},  {20, 9, 0, 12, false, {0, 9, 9}}, {25, 12, 0, 3, false, {0, 10, 10}},
        {21, 9, 18, 19, true, {18, 3, 9}}, {5, 9, 0, 0, true, {0, 5, 9}},
    };
    // Selection 12 with pages of 9 lies on the page starting at 9 for Japanese, while other
    // languages keep the given start 0. A size of 12 is cut to 10, and a last page holds what is
    // left: 21 - 18 = 3.
    for (const Own& c : own) {
        ImeCandidatePage p = ImeCandidatePageOwn(c.total, c.size, c.start, c.selection, c.japanese);
        EXPECT_EQ(c.page.first, p.first) << c.total << "/" << c.selection;
        EXPECT_EQ(c.page.count, p.count);
        EXPECT_EQ(c.page.pageSize, p.pageSize);
    }
    // Packed pages of at most 9 characters.
    struct Packed {
        std::vector<uint32_t> lengths;
        uint32_t selection;
        uint32_t first, count;
    } packed[] = {
        {{4, 3, 3}, 0, 0, 2}, {{4, 3, 3}, 2, 2, 1}, {{9, 1}, 0, 0, 1}, {{12, 1}, 0, 0, 1},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 10, 9, 2},
    };
    // Lengths 4 and 3 make 7, and another 3 would make 10, so the third string opens a page at 2.
    // A first string of 12 still gets a page of its own. Eleven strings of length 1 split into 9
    // and 2.
    for (const Packed& c : packed) {
        ImeCandidatePage p = ImeCandidatePagePacked(c.lengths.data(), (uint32_t)c.lengths.size(), c.selection);
        EXPECT_EQ(c.first, p.first) << c.lengths.size() << "/" << c.selection;
        EXPECT_EQ(c.count, p.count);
    }
}

TEST(ImeCandidates, TheRecordCutsItsStrings) {
    const char16_t* strings[] = {u"one", u"two words", u"\u4e2d\u6587", u"tab\there"};
    // The strings passed are those of the page alone: strings[0] is candidate 4 of 30.
    ImeCandidatePage page = {4, 4, 9};
    void* block = ImeCandidateRecord(1, 30, 0, 5, page, strings);
    // The fields are list style, total, first label, selection, first candidate, page size and
    // count. The space and the tab both end a string, while the Chinese one passes whole.
    EXPECT_EQ("1|30|0|5|4|9|4|one|two|" + Utf8(u"\u4e2d\u6587") + "|tab", Read("candidate", block));
    MemFree(block);
    // An empty page needs no string array; the page size is still carried.
    block = ImeCandidateRecord(0, 0, 1, -1, {0, 0, 9}, nullptr);
    EXPECT_EQ("0|0|1|-1|0|9|0", Read("candidate", block));
    MemFree(block);
    block = ImeReadingRecord(1, u"\u3105\u3106", 2, -1);
    // Horizontal flag, count and error position, then the characters joined together.
    EXPECT_EQ("1|2|-1|" + Utf8(u"\u3105\u3106"), Read("reading", block));
    MemFree(block);
}

TEST(ImeKeys, TheProcessedKeyTable) {
    struct Case {
        bool ctrl, shift;
        uint32_t vk;
        bool eaten;
    } cases[] = {
        {true, false, 0x79, true},   // Ctrl+F10
        {true, true, 0x79, true},    // Ctrl+Shift+F10
        {true, false, 0x59, true},   // Ctrl+Y
        {false, true, 0x76, true},   // Shift+F7
        {true, false, 0x76, true},   // Ctrl+F7
        {false, false, 0x5D, true},  // Apps
        {false, false, 0x71, true},  // F2
        {true, false, 0x41, false},  // Ctrl+A
        {false, false, 0x79, false}, // F10 alone
        {true, true, 0x59, false},   // Ctrl+Shift+Y
        {false, false, 0x75, false}, // F6 without Shift
        {true, false, 0x08, true},   // Ctrl+Backspace
    };
    // The key here is the real one behind the processed code. Modifiers matter both ways: Ctrl+Y
    // is eaten and Ctrl+Shift+Y is not, while F10 needs Control.
    for (const Case& c : cases)
        EXPECT_EQ(c.eaten, ImeIsProcessedKey(c.ctrl, c.shift, c.vk)) << c.ctrl << c.shift << " " << c.vk;
}

// The single key reported as held; 0 stands for none. It is a global because the filter takes a
// plain function pointer, which can carry no state.
uint32_t s_held;
bool Held(uint32_t vk) {
    return vk == s_held;
}

TEST(ImeChinese, TheSimplifiedChineseCharacterFilter) {
    ImeChsCharState base{};
    // A state the filter accepts: a simplified-Chinese input-method layout with device id 5, an
    // open context and native conversion. The cases depart from it, so a rejection points at what
    // the case changed.
    base.layout = 0xE0050804;
    base.variant = 5;
    base.keyDown = Held;
    base.context = true;
    base.open = true;
    base.conversion = 1;
    struct Case {
        const char* name;
        char16_t c;
        uint32_t held;
        // Null leaves the accepted state as it is. The lambdas capture nothing, so they convert to
        // this pointer type.
        void (*change)(ImeChsCharState*);
        bool queued;
    } cases[] = {
        {"a digit from the main keyboard", u'7', 0, nullptr, true},
        {"a digit from the numeric pad", u'7', 0x67, nullptr, false},
        {"a star from the numeric pad", u'*', 0x6A, nullptr, false},
        {"a star from the main keyboard", u'*', 0, nullptr, true},
        {"Shift held", u'a', 0, [](ImeChsCharState* s) { s->shift = true; }, false},
        {"an identified method", u'a', 0, [](ImeChsCharState* s) { s->identified = true; }, false},
        {"variant 33", u'a', 0, [](ImeChsCharState* s) { s->variant = 33; }, false},
        {"no IME layout", u'a', 0, [](ImeChsCharState* s) { s->layout = 0x08040804; }, false},
        {"conversion mode 0x500", u'a', 0, [](ImeChsCharState* s) { s->conversion = 0x500; }, false},
        {"closed", u'a', 0, [](ImeChsCharState* s) { s->open = false; }, false},
        {"no context", u'a', 0, [](ImeChsCharState* s) { s->context = false; }, false},
        {"variant 4 with Caps Lock, context closed", u'a', 0,
         [](ImeChsCharState* s) {
             // Caps Lock with this variant lets the character through even though the context is
             // closed, which blocks variant 5.
             s->variant = 4;
             s->capsLock = true;
             s->open = false;
         },
         true},
        {"variant 4: a numeric-pad digit counts", u'7', 0x67, [](ImeChsCharState* s) { s->variant = 4; }, true},
    };
    for (const Case& c : cases) {
        // A fresh copy, so one case's change cannot reach the next.
        ImeChsCharState s = base;
        if (c.change)
            c.change(&s);
        // Must be set before the filter runs, which asks Held about the numeric pad: 0x67 is its 7
        // and 0x6A its star.
        s_held = c.held;
        EXPECT_EQ(c.queued, ImeChsCharFilter(c.c, s)) << c.name;
    }
}

TEST(ImeLayouts, LanguagesListStylesLabelsAndOpenValues) {
    struct Case {
        uint32_t layout;
        bool identified;
        ImeLayoutLang expected;
    } cases[] = {
        {0xE0010412, false, {IME_LANG_KOR, 0, 1}}, {0xE0060404, false, {IME_LANG_CHT, 1, 0}},
        {0xE0010404, false, {IME_LANG_CHT, 1, 1}}, {0xE0010804, false, {IME_LANG_CHS, 1, 1}},
        {0xE0010804, true, {IME_LANG_CHS, 0, 1}},  {0x0C040C04, false, {IME_LANG_NONE, 1, 1}},
        {0xE0010411, false, {IME_LANG_JPN, 1, 1}}, {0x04090409, false, {IME_LANG_NONE, -1, 1}},
    };
    // The low word picks the language and the high word the details: 0xE0060404 labels from 0,
    // 0xE0010404 from 1. A plain English layout gives -1, which leaves the list style unchanged.
    for (const Case& c : cases) {
        ImeLayoutLang l = ImeLangFromLayout(c.layout, c.identified);
        EXPECT_EQ(c.expected.lang, l.lang) << std::hex << c.layout;
        EXPECT_EQ(c.expected.listStyle, l.listStyle) << std::hex << c.layout;
        EXPECT_EQ(c.expected.firstLabel, l.firstLabel) << std::hex << c.layout;
    }
    // Open, but without the native bit, Korean reports closed; Japanese below reports open with
    // the same conversion value.
    EXPECT_EQ(0u, ImeOpenValue(IME_LANG_KOR, true, 0, 0));  // alphanumeric mode
    EXPECT_EQ(1u, ImeOpenValue(IME_LANG_KOR, true, 1, 0));
    EXPECT_EQ(1u, ImeOpenValue(IME_LANG_JPN, true, 0, 0));
    // Device id 3 gives sub-mode 3, which sits in the high word above the open bit.
    EXPECT_EQ(1u + (3u << 16), ImeOpenValue(IME_LANG_CHT, true, 1, ImeSubMode(IME_LANG_CHT, 0xE0030404, 0)));
    EXPECT_EQ(11u, ImeSubMode(IME_LANG_CHT, 0xE0200404, 0));
    EXPECT_EQ(7u, ImeSubMode(IME_LANG_CHS, 0, 33));
    EXPECT_EQ(4u, ImeSubMode(IME_LANG_CHS, 0, 16));
    // An unlisted variant falls back to sub-mode 0.
    EXPECT_EQ(0u, ImeSubMode(IME_LANG_CHS, 0, 99));
    // Five characters decide, in either case, so the rest of the name does not matter. The passed
    // 1 is replaced, while the unknown name below returns its 7.
    EXPECT_EQ(34u, ImeVariantFromFileName("UNISPIM6.IME", 1));
    EXPECT_EQ(16u, ImeVariantFromFileName("WinAbc.ime", 1));
    EXPECT_EQ(7u, ImeVariantFromFileName("other.ime", 7));
}

// The layer over a scripted input method.
struct Script {
    std::u16string composition, result;
    uint32_t cursor = 0;
    // A Japanese layout, which is why the records of these tests report language 4 unless a test
    // changes it.
    uint32_t layout = 0x04110411;
    bool context = true;
    uint32_t open = 1, conversion = 1;
    std::vector<std::u16string> candidates;
    bool enabled = false;
    int resets = 0;
};
// Global because the service table holds plain function pointers, so its lambdas cannot capture a
// script.
Script s_script;

// The null entries are deliberate input too: the layer has to cope with a table that lacks
// services.
const PlatImeApi s_fakeApi = {
    .enable = [](bool on) { s_script.enabled = on; },
    .reset = [] { ++s_script.resets; },
    .setTextRect = nullptr,
    .keyboardLayout = [] { return s_script.layout; },
    .inputContext =
        [](uint32_t* open, uint32_t* conversion) {
            *open = s_script.open;
            *conversion = s_script.conversion;
            return s_script.context;
        },
    .compositionString =
        [](uint32_t kind, char16_t* out, uint32_t max) {
            const std::u16string& s = kind == PLAT_IME_RESULT ? s_script.result : s_script.composition;
            // Cuts to the room offered and returns the count without writing a zero, so the layer
            // has to go by the count.
            uint32_t n = (uint32_t)s.size() < max ? (uint32_t)s.size() : max;
            std::memcpy(out, s.data(), n * 2);
            return n;
        },
    .compositionCursor = [] { return s_script.cursor; },
    .candidates =
        [](PlatImeCandidates* out) {
            // Static because the layer reads the pointers after this call returns. They point into
            // s_script, so its candidates must stay unchanged until the record is built.
            static std::vector<const char16_t*> ptrs;
            ptrs.clear();
            for (const std::u16string& s : s_script.candidates)
                ptrs.push_back(s.c_str());
            // No candidates means no list, and the layer then builds no record.
            if (ptrs.empty())
                return false;
            *out = {(uint32_t)ptrs.size(), 12, 0, 9, ptrs.data()};
            return true;
        },
    .keyIsDown = nullptr,
};

class ImeLayerTest : public testing::Test {
protected:
    // A made-up handle with no window behind it; ImeShutdown compares it with the attached one.
    PlatWindow* window = reinterpret_cast<PlatWindow*>(0x1000);
    void SetUp() override {
        // The script is reset first and the table set before the attach, because attaching already
        // calls the script's enable with false.
        s_script = Script{};
        OsInputReset();
        ImeApiSet(&s_fakeApi);
        ImeInitialize();
        ImeAttachWindow(window);
    }
    void TearDown() override {
        // Shut down while the table is still set, since shutdown switches the input method off
        // through it.
        ImeShutdown(window);
        ImeApiSet(nullptr);
        OsInputReset();
    }
    // Every record queued so far, their blocks read back.
    std::vector<std::string> Records() {
        std::vector<std::string> out;
        OsInputRecord r;
        // Draining has effects beyond the list: translating a context change sets the layer's
        // language, and translating an end message resets the mirror's caret and flags.
        while (OsInputNext(&r)) {
            std::string line = std::to_string(r.type);
            if (r.type == OS_INPUT_IME_COMPOSITION)
                line += ":" + Read("composition", r.data);
            else if (r.type == OS_INPUT_IME_CANDIDATE_OPEN || r.type == OS_INPUT_IME_CANDIDATE_CHANGE)
                line += ":" + Read("candidate", r.data);
            else if (r.type == OS_INPUT_IME_READING)
                line += ":" + Read("reading", r.data);
            else if (r.type == OS_INPUT_IME_STATE)
                line += ":" + std::to_string(r.a) + "," + std::to_string(r.b);
            else if (r.type == OS_INPUT_CHAR || r.type == OS_INPUT_IME_CHAR)
                line += ":" + std::to_string(r.a);
            // The record's consumer owns the block, so it is freed here, after Read has used it.
            MemFree(r.data);
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(ImeLayerTest, CompositionsAndResultsBecomeRecordsOfTheMirror) {
    // Switching on also queues a context change, which is the 8:1,4 record ahead of the
    // composition.
    ImeCommand(IME_COMMAND_ON, 0, 0);
    EXPECT_TRUE(s_script.enabled);
    ImeSetText(u"ab", 3);
    ImeSetSelection(1, 2, 1);  // unordered: "b" is selected
    s_script.composition = u"\u3042\u3044";
    s_script.cursor = 1;
    EXPECT_EQ(1, OsInputQueueAdd(window, IME_MSG_STARTCOMPOSITION, 0, 0));
    EXPECT_EQ(1, OsInputQueueAdd(window, IME_MSG_COMPOSITION, 0, IME_GCS_COMPSTR | IME_GCS_CURSORPOS));
    // Drained before the result arrives, because a composition record shows the mirror at
    // translation and would otherwise hold the later text.
    std::vector<std::string> first = Records();
    s_script.result = u"\u611b";
    // The character replaces the composition at 1..3, so start and end both become 2.
    OsInputQueueAdd(window, IME_MSG_COMPOSITION, 0, IME_GCS_RESULTSTR);
    OsInputQueueAdd(window, IME_MSG_ENDCOMPOSITION, 0, 0);
    std::vector<std::string> second = Records();
    const std::string a = Utf8(u"\u3042\u3044"), love = Utf8(u"\u611b");
    // The command's context change first: Japanese, open.
    EXPECT_EQ((std::vector<std::string>{"8:1,4", "12:1|3|2|1|0|0|a" + a}), first);
    // The result leaves the caret at 2, and the end message then sets it to 0; that is the one
    // difference between the two records.
    EXPECT_EQ((std::vector<std::string>{"12:2|2|2|0|0|0|a" + love, "12:2|2|0|0|0|0|a" + love}), second);
    ImeCommand(IME_COMMAND_CANCEL, 0, 0);
    ImeCommand(IME_COMMAND_COMPLETE, 0, 0);
    // Nothing is being composed any more, yet both commands still reach the input method.
    EXPECT_EQ(2, s_script.resets);
}

// Switching the input method, cancelling and completing drop the input
// method's composition without an editing event: the game hears it end.
TEST_F(ImeLayerTest, CommandsThatDropACompositionEndItForTheGame) {
    const std::string a = Utf8(u"\u3042\u3044");
    const struct {
        uint32_t command;
        // For off and on, the emptied composition and its end come before the state record; cancel
        // and complete change no context and so report no state.
        std::vector<std::string> dropped;  // after the composition
        std::vector<std::string> idle;     // the same command again
    } cases[] = {
        {IME_COMMAND_OFF, {"12:1|1|1|1|0|0|a", "12:1|1|0|0|0|0|a", "8:1,4"}, {"8:1,4"}},
        {IME_COMMAND_ON, {"12:1|1|1|1|0|0|a", "12:1|1|0|0|0|0|a", "8:1,4"}, {"8:1,4"}},
        {IME_COMMAND_CANCEL, {"12:1|1|1|1|0|0|a", "12:1|1|0|0|0|0|a"}, {}},
        {IME_COMMAND_COMPLETE, {"12:1|1|1|1|0|0|a", "12:1|1|0|0|0|0|a"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Each command starts from a new layer and script, so a composition left by the previous
        // case cannot leak in.
        TearDown();
        SetUp();
        ImeCommand(IME_COMMAND_ON, 0, 0);
        ImeSetText(u"ab", 3);
        ImeSetSelection(1, 1, 2);
        s_script.composition = u"\u3042\u3044";
        s_script.cursor = 1;
        OsInputQueueAdd(window, IME_MSG_STARTCOMPOSITION, 0, 0);
        OsInputQueueAdd(window, IME_MSG_COMPOSITION, 0, IME_GCS_COMPSTR | IME_GCS_CURSORPOS);
        // The selected "b" gives way to two characters at 1..3, with the caret at 1 + 1 = 2.
        EXPECT_EQ((std::vector<std::string>{"8:1,4", "12:1|3|2|1|0|0|a" + a}), Records());
        s_script.composition.clear();  // the input method dropped it
        ImeCommand(c.command, 0, 0);
        // The first record is the emptied composition, still flagged as composing with its caret
        // at 1; the second has both at 0.
        EXPECT_EQ(c.dropped, Records());
        ImeCommand(c.command, 0, 0);
        // Translating the end message cleared composing, so a repeated command finds nothing to
        // drop.
        EXPECT_EQ(c.idle, Records());
    }
}

TEST_F(ImeLayerTest, StateRecordsFollowTheLayoutAndTheContext) {
    struct Case {
        uint32_t layout;
        bool context;
        uint32_t open, conversion;
        std::string record;
    } cases[] = {
        {0x04120412, true, 1, 1, "8:1,1"},  {0x04120412, true, 1, 0, "8:0,1"},  // Korean alphanumeric
        {0x04090409, true, 1, 1, "8:1,0"},  {0x04090409, false, 1, 1, "8:0,0"},
        {0x04040404, true, 1, 1, "8:1,2"},  {0x04110411, true, 0, 1, "8:0,4"},
    };
    for (const Case& c : cases) {
        s_script.layout = c.layout;
        s_script.context = c.context;
        s_script.open = c.open;
        s_script.conversion = c.conversion;
        // An activated context makes the layer ask the service for the layout, so the script's
        // change is seen without a language message.
        OsInputQueueAdd(window, IME_MSG_SETCONTEXT, 1, 0);
        OsInputQueueAdd(window, IME_MSG_SETCONTEXT, 0, 0);  // no record
        // One record is expected for the two messages. Without a context both the open value and
        // the language read 0, although the script still says open.
        EXPECT_EQ(std::vector<std::string>{c.record}, Records()) << std::hex << c.layout;
    }
}

TEST_F(ImeLayerTest, CandidateListsAndTraditionalChineseReadings) {
    for (int i = 0; i < 20; ++i)
        s_script.candidates.push_back(u"c" + std::u16string(1, (char16_t)(u'a' + i)));
    // The language is known once the context change is translated.
    OsInputQueueAdd(window, IME_MSG_SETCONTEXT, 1, 0);
    // This drain is needed: the page rule depends on the language, which is unknown until
    // translation.
    EXPECT_EQ((std::vector<std::string>{"8:1,4"}), Records());
    EXPECT_EQ(1, OsInputQueueAdd(window, IME_MSG_NOTIFY, IME_IMN_OPENCANDIDATE, 1));
    // Bit 1 alone names another list, so the hook attaches no payload and no record follows.
    EXPECT_EQ(0, OsInputQueueAdd(window, IME_MSG_NOTIFY, IME_IMN_OPENCANDIDATE, 2));  // not the first list
    EXPECT_EQ(1, OsInputQueueAdd(window, IME_MSG_NOTIFY, IME_IMN_CLOSECANDIDATE, 1));
    // Selection 12 with pages of 9 shows candidates 9 to 17, and index 9 is "cj". Closing carries
    // no block, just its type.
    EXPECT_EQ((std::vector<std::string>{"5:1|20|1|12|9|9|9|cj|ck|cl|cm|cn|co|cp|cq|cr", "6"}), Records());
    // Traditional Chinese: the composition is the reading.
    s_script.layout = 0x04040404;
    OsInputQueueAdd(window, IME_MSG_SETCONTEXT, 1, 0);
    // The records are thrown away; the call is there so that the language becomes traditional
    // Chinese before the composition is hooked.
    Records();
    s_script.composition = u"\u3105\u3106";
    OsInputQueueAdd(window, IME_MSG_COMPOSITION, 0, IME_GCS_COMPSTR);
    // The hook queues the reading ahead of the composition message. The second record is empty
    // because the reading did not go into the mirror.
    EXPECT_EQ((std::vector<std::string>{"9:1|2|-1|" + Utf8(u"\u3105\u3106"), "12:0|0|0|0|0|0|"}), Records());
}

using ImeLayerDeathTest = ImeLayerTest;

TEST_F(ImeLayerDeathTest, ACommandOutsideTheSevenIsFatal) {
    // 7 is one past the last command. The statement dies in a child process, so the fixture here
    // still tears down normally.
    EXPECT_DEATH(ImeCommand(7, 0, 0), "No valid case for switch variable 'command'");
}

}  // namespace
