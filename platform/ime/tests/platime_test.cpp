// SDL's text events as the window messages of an input method: editing
// events become a composition's start, updates and end, text committed while
// composing its result, other text plain characters; the language of the
// input method follows the locale.
#include "platform/ime/platime.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Written out again because platime.cpp keeps its own ids in an unnamed namespace.
constexpr uint32_t CHAR = 0x0102, START = 0x010D, END = 0x010E, COMPOSITION = 0x010F;

// The composition state is static and outlives a test, so it is cleared both before and after each
// one.
class PlatImeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_EVENTS));
        PlatImeReset();
    }
    void TearDown() override {
        PlatImeReset();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
    // "message:wParam:lParam" of each message of the event.
    static std::vector<std::string> Translate(uint32_t type, const char* utf8, int cursor = 0) {
        // The zeroed event supplies the terminator: strncpy copies at most one byte less than the
        // field and adds none when the text fills it.
        SDL_Event e{};
        e.type = type;
        if (type == SDL_TEXTEDITING) {
            std::strncpy(e.edit.text, utf8, sizeof(e.edit.text) - 1);
            e.edit.start = cursor;
        } else {
            std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
        }
        // Eight messages are the limit here, so plain text in these tests must stay within eight
        // UTF-16 units.
        PlatWndMsg out[8];
        unsigned n = PlatImeTranslateEvent(&e, nullptr, out, 8);
        std::vector<std::string> lines;
        for (unsigned i = 0; i < n; ++i)
            lines.push_back(std::to_string(out[i].message) + ":" + std::to_string(out[i].wParam) + ":" +
                            std::to_string(out[i].lParam));
        return lines;
    }
    static std::u16string String(uint32_t kind) {
        // Larger than the 255 units the services keep, so nothing is cut on this side.
        char16_t text[300];
        uint32_t n = PlatImeGetApi()->compositionString(kind, text, 300);
        return std::u16string(text, n);
    }
};

// 136 is 0x88, the string flag 0x8 with the cursor flag 0x80; 2048 is 0x800, the result flag.
const std::string kStart = std::to_string(START) + ":0:0", kEnd = std::to_string(END) + ":0:0",
                  kComposition = std::to_string(COMPOSITION) + ":0:136",  // the string and the cursor
    kResult = std::to_string(COMPOSITION) + ":0:2048";

// The steps run on one shared state, so their order is part of the test: the second sends no start
// message because the first has already opened the composition.
TEST_F(PlatImeTest, EditingEventsComposeAndTextCommitsTheResult) {
    const PlatImeApi* api = PlatImeGetApi();
    api->enable(true);
    struct Step {
        const char* name;
        uint32_t type;
        const char* utf8;
        int cursor;  // in characters
        std::vector<std::string> messages;
        std::u16string composition;
        uint32_t cursorUnits;
    } steps[] = {
        {"the first editing event starts", SDL_TEXTEDITING, "\xE3\x81\x8B", 1, {kStart, kComposition}, u"\u304b", 1},
        {"a character outside the first plane counts two units", SDL_TEXTEDITING,
         "\xF0\xA0\x80\x8B\xE3\x81\x8B", 1, {kComposition}, u"\U0002000B\u304b", 2},
        {"the cursor after both", SDL_TEXTEDITING, "\xF0\xA0\x80\x8B\xE3\x81\x8B", 2, {kComposition},
         u"\U0002000B\u304b", 3},
        {"an empty editing event ends it", SDL_TEXTEDITING, "", 0, {kComposition, kEnd}, u"", 0},
        {"an empty editing event without a composition", SDL_TEXTEDITING, "", 0, {}, u"", 0},
        {"a new composition", SDL_TEXTEDITING, "\xE3\x81\x8B\xE3\x82\x93", 2, {kStart, kComposition},
         u"\u304b\u3093", 2},
    };
    // Translate comes first because it changes the state that the two checks after it read.
    // U+2000B takes two UTF-16 units, so a cursor of 1 character reads back as 2 and a cursor of 2
    // as 3.
    for (const Step& s : steps) {
        EXPECT_EQ(s.messages, Translate(s.type, s.utf8, s.cursor)) << s.name;
        EXPECT_EQ(s.composition, String(PLAT_IME_COMPOSITION)) << s.name;
        EXPECT_EQ(s.cursorUnits, api->compositionCursor()) << s.name;
    }
    // Text while composing is the result; afterwards text is characters.
    EXPECT_EQ((std::vector<std::string>{kResult, kEnd}), Translate(SDL_TEXTINPUT, "\xE6\xBC\xA2"));
    // The result stays readable after the end message, while the composition is already empty.
    EXPECT_EQ(u"\u6f22", String(PLAT_IME_RESULT));
    EXPECT_EQ(u"", String(PLAT_IME_COMPOSITION));
    // The commit closed the composition, so the same kind of event now gives one character message
    // per unit: 97 for 'a' and 98 for 'b'.
    EXPECT_EQ((std::vector<std::string>{std::to_string(CHAR) + ":97:1", std::to_string(CHAR) + ":98:1"}),
              Translate(SDL_TEXTINPUT, "ab"));
}

// Off, the input method is left to itself: its editing events are ignored
// and its committed text arrives as plain characters; a composition in
// progress is dropped by turning it off and by cancelling.
TEST_F(PlatImeTest, OffOnlyCharactersArriveAndCommandsDropTheComposition) {
    const PlatImeApi* api = PlatImeGetApi();
    const std::string chr = std::to_string(CHAR) + ":" + std::to_string(0x6f22) + ":1";
    // Off as the layer attaches the window: text input runs, so characters
    // come.
    SDL_StopTextInput();
    // Text input was stopped just above, so enable(false) has to start it again for the next check
    // to hold.
    api->enable(false);
    EXPECT_TRUE(SDL_IsTextInputActive());
    EXPECT_EQ(std::vector<std::string>{}, Translate(SDL_TEXTEDITING, "\xE3\x81\x8B", 1));
    EXPECT_EQ(std::vector<std::string>{chr}, Translate(SDL_TEXTINPUT, "\xE6\xBC\xA2"));
    // The unary plus turns each lambda into a plain function pointer, which gives both elements of
    // the list the type of `drop`.
    for (void (*drop)() : {+[] { PlatImeGetApi()->enable(false); }, +[] { PlatImeGetApi()->reset(); }}) {
        // Needed on each round, since the first way of dropping leaves the input method off and no
        // editing event would then compose.
        api->enable(true);
        EXPECT_EQ((std::vector<std::string>{kStart, kComposition}), Translate(SDL_TEXTEDITING, "\xE3\x81\x8B", 1));
        drop();
        // Both ways stop text input to drop the composition and must leave it running, or no
        // characters would follow.
        EXPECT_TRUE(SDL_IsTextInputActive());
        EXPECT_EQ(u"", String(PLAT_IME_COMPOSITION));
        // What the input method commits afterwards is plain text.
        EXPECT_EQ(std::vector<std::string>{chr}, Translate(SDL_TEXTINPUT, "\xE6\xBC\xA2"));
    }
}

// Whether glibc's converter takes the bytes as UTF-8 whole.
bool IconvTakes(const std::string& bytes) {
    // Naming the byte order keeps the converter from putting a byte order mark in front of the
    // output.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    EXPECT_NE(cd, (iconv_t)-1);
    std::string in = bytes;
    char out[64];
    char* inPtr = in.data();
    char* outPtr = out;
    size_t inLeft = in.size(), outLeft = sizeof(out);
    // iconv returns -1 for an invalid sequence and for one cut short at the end of the input, so
    // both count as not taken.
    bool whole = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != (size_t)-1 && inLeft == 0;
    iconv_close(cd);
    return whole;
}

TEST(PlatImeUtf16, MalformedSequencesAreSkipped) {
    // The overlong rows include the largest value below each limit: E0 9F BF decodes to 0x7FF,
    // under the 0x800 of three bytes, and F0 8F BF BF to 0xFFFF, under the 0x10000 of four. F4 90
    // 80 80 is 0x110000, one past the last character.
    const struct {
        const char* what;
        std::string bytes;
        std::u16string units;  // of "<" bytes ">"
    } cases[] = {
        {"ascii", "a", u"a"},
        {"two bytes", "\xC3\xA9", u"\u00E9"},
        {"three bytes", "\xE6\xBC\xA2", u"\u6F22"},
        {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"last of the BMP", "\xEF\xBF\xBF", u"\uFFFF"},
        {"last of Unicode", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"overlong slash in two", "\xC0\xAF", u""},
        {"overlong NUL in two", "\xC0\x80", u""},
        {"overlong slash in three", "\xE0\x80\xAF", u""},
        {"overlong U+07FF in three", "\xE0\x9F\xBF", u""},
        {"overlong slash in four", "\xF0\x80\x80\xAF", u""},
        {"overlong U+FFFF in four", "\xF0\x8F\xBF\xBF", u""},
        {"high surrogate", "\xED\xA0\x80", u""},
        {"low surrogate", "\xED\xBF\xBF", u""},
        {"surrogate pair as two", "\xED\xA0\xBD\xED\xB8\x80", u""},
        {"beyond Unicode", "\xF4\x90\x80\x80", u""},
        {"cut short", "\xE6\xBC", u""},
    };
    for (const auto& c : cases) {
        // The brackets show that decoding resumes at the right byte: after the cut-short E6 BC,
        // the '>' must come through and not be swallowed as the missing third byte.
        const std::string text = "<" + c.bytes + ">";
        char16_t out[32] = {};
        unsigned n = PlatImeUtf16(text.c_str(), out, 32);
        EXPECT_EQ(std::u16string(u"<") + c.units + u">", std::u16string(out, n)) << c.what;
        // Checks the table itself against iconv: a row with no expected units must be one that
        // iconv refuses, and any other row one that it takes.
        EXPECT_EQ(!c.units.empty(), IconvTakes(c.bytes)) << c.what << ": the oracle differs";
    }
}

// zh_SG shows a Chinese region without a case of its own taking 0x0804, and the last three rows
// show other names, even an empty one, falling back to 0x0409.
TEST(PlatImeLocale, TheLayoutFollowsTheLocale) {
    const struct {
        const char* locale;
        uint32_t layout;
    } cases[] = {
        {"zh_TW.UTF-8", 0x04040404}, {"zh_HK.UTF-8", 0x04040404}, {"zh_CN.UTF-8", 0x08040804},
        {"zh_SG", 0x08040804},       {"ja_JP.UTF-8", 0x04110411}, {"ko_KR.UTF-8", 0x04120412},
        {"de_DE.UTF-8", 0x04090409}, {"C", 0x04090409},           {"", 0x04090409},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.layout, PlatImeLayoutOfLocale(c.locale)) << c.locale;
}

}  // namespace
