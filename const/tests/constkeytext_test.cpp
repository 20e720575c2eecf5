/*
 * Checks the text shown for a key against coded texts built directly from the key tables. The
 * fixture sets up a property context and an input API whose layout is known, so the tests can work
 * out which keys show a character and which a name. Command keys take a second path, where a
 * number and a group fill in the text. Keys outside the tables must end the process.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/os/osinput.h"
#include "base/rtl/prop.h"
#include "const/constdataint.h"
#include "const/constkey.h"
#include "engine/text/textapi.h"
#include "tests/support/testinput.h"

namespace {

// Comparing copies compares characters, not addresses. Null and an empty text count as equal here.
std::u16string Coded(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// A layout where scan codes 0x30 and 0x31 give a blank and a delete
// character, the others below 0x60 (the keypad's among them) letters, and
// the rest nothing.
char16_t TestScanCodeToChar(uint32_t scan) {
    // Must come before the letter range, as 0x30 and 0x31 also lie below 0x60.
    if (scan == 0x30)
        return u' ';
    if (scan == 0x31)
        return 127;
    if (scan < 0x60)
        return (char16_t)(u'a' + scan % 26);
    return 0;
}

class ConstKeyText : public testing::Test {
protected:
    void SetUp() override {
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        // Works on a copy, so replacing the one hook leaves the shared API as it was.
        m_api = s_testQuietInputApi;
        m_api.scanCodeToChar = TestScanCodeToChar;
        OsInputApiSet(&m_api);
    }
    void TearDown() override {
        OsInputApiSet(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    PropContext* m_property = nullptr;
    PlatInputApi m_api;
};

TEST_F(ConstKeyText, PrintableKeysShowTheirCharacterOthersTheirName) {
    uint32_t printable = 0, named = 0, keypadWithCharacter = 0;
    for (uint32_t key = 0; key < KEYS; ++key) {
        const uint32_t scan = OsInputScanCodeFromKey(key);
        // A key without a scan code must not reach the layout, which would answer 'a' for 0.
        const char16_t c = scan ? TestScanCodeToChar(scan) : 0;
        // Keys 91 to 106 show their name even when the layout gives them a letter.
        const bool shows = c > 32 && c != 127 && (key < 91 || key > 106);
        const std::u16string got = Coded(ConstKeyGetText(key));
        if (shows) {
            const char16_t text[2] = {c, 0};
            EXPECT_EQ(got, Coded(TextMakeCodedV(8, 7, text, 0))) << key;
            ++printable;
        } else {
            EXPECT_EQ(got, Coded(TextMakeCoded(s_keyTextRows[key]))) << key;
            ++named;
            keypadWithCharacter += key >= 91 && key <= 106 && c > 32 && c != 127;
        }
    }
    // The layout gave every rule something to decide.
    EXPECT_GT(printable, 0u);
    EXPECT_GT(named, 0u);
    EXPECT_GT(keypadWithCharacter, 0u);
}

TEST_F(ConstKeyText, WithoutALayoutEveryKeyShowsItsName) {
    OsInputApiSet(nullptr);
    for (uint32_t key = 0; key < KEYS; ++key)
        EXPECT_EQ(Coded(ConstKeyGetText(key)), Coded(TextMakeCoded(s_keyTextRows[key]))) << key;
}

TEST_F(ConstKeyText, CommandKeysCarryTheirNumberAndGroup) {
    // Rows sit at the edges of each numbered run. From 229, eight keys make a group: 244 is 15
    // keys on, so number 8 of group 2. From 262 the groups go on at 4.
    const struct {
        uint32_t key;
        int number;  // -1: none
        int group;   // 0: none
    } cases[] = {
        {128, -1, 0}, {129, 1, 0},  {132, 4, 0},  {133, -1, 0}, {150, 1, 0},  {157, 8, 0},  {164, 1, 0},
        {171, 8, 0},  {180, 1, 0},  {181, 2, 0},  {182, -1, 0}, {198, 9, 0},  {201, 12, 0}, {228, -1, 0},
        {229, 1, 1},  {236, 8, 1},  {237, 1, 2},  {244, 8, 2},  {245, 1, 3},  {252, 8, 3},  {253, -1, 0},
        {262, 1, 4},  {269, 8, 4},  {270, 1, 5},  {277, 8, 5},  {278, 1, 6},  {285, 8, 6},  {286, 1, 7},
        {293, 8, 7},  {294, -1, 0}, {297, -1, 0},
    };
    for (const auto& c : cases) {
        // The table starts at CONST_KEY_FIRST, so smaller keys have no row.
        const uint32_t id = s_keyInfoRows[c.key - CONST_KEY_FIRST];
        std::u16string want;
        if (c.number < 0)
            want = Coded(TextMakeCoded(id));
        else if (!c.group)
            want = Coded(TextMakeCodedV(id, 1, c.number, 0));
        else
            want = Coded(TextMakeCodedV(id, 1, c.number, 2, c.group, 0));
        EXPECT_EQ(Coded(ConstKeyGetCommandText(c.key)), want) << c.key;
        EXPECT_EQ(Coded(ConstKeyGetText(c.key)), want) << c.key;
    }
}

TEST_F(ConstKeyText, KeysOutsideTheTablesAreFatal) {
    EXPECT_DEATH(ConstKeyGetText(KEYS), "key < KEYS");
    // The key just below the command keys fails the check on KEYS here, but the lower command
    // bound in ConstKeyGetCommandText.
    EXPECT_DEATH(ConstKeyGetText(CONST_KEY_FIRST - 1), "key < KEYS");
    EXPECT_DEATH(ConstKeyGetText(CONST_KEY_TERM), "CONST_KEY_TERM");
    EXPECT_DEATH(ConstKeyGetCommandText(CONST_KEY_FIRST - 1), "CONST_KEY_FIRST");
    EXPECT_DEATH(ConstKeyGetCommandText(CONST_KEY_TERM), "CONST_KEY_TERM");
}

}  // namespace
