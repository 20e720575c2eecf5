// Texts of keys and command keys.
#include "base/os/osinput.h"
#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constkey.h"
#include "engine/text/textapi.h"

namespace {

// The keypad's keys, named even where the layout gives them a character.
constexpr uint32_t KEYPAD_FIRST = 91;
constexpr uint32_t KEYPAD_LAST = 106;

// Numbered command keys: the keys first..last carry the number key - base,
// and the group when it is not 0.
struct NumberedKeys {
    uint32_t first, last, base, group;
};

const NumberedKeys s_numbered[] = {
    {129, 132, 128, 0}, {150, 157, 149, 0}, {164, 171, 163, 0}, {180, 181, 179, 0}, {198, 201, 189, 0},
    {229, 236, 228, 1}, {237, 244, 236, 2}, {245, 252, 244, 3}, {262, 269, 261, 4}, {270, 277, 269, 5},
    {278, 285, 277, 6}, {286, 293, 285, 7},
};

bool IsPrintable(char16_t c) {
    return c > 32 && c != 127;
}

}  // namespace

const char16_t* ConstKeyGetCommandText(uint32_t key) {
    ASSERTMSG(key >= CONST_KEY_FIRST && key < CONST_KEY_TERM, "key >= CONST_KEY_FIRST && key < CONST_KEY_TERM");
    const uint32_t textId = s_keyInfoRows[key - CONST_KEY_FIRST];
    for (const NumberedKeys& keys : s_numbered) {
        if (key < keys.first || key > keys.last)
            continue;
        if (!keys.group)
            return TextMakeCodedV(textId, TEXT_PARAM_NUM1, key - keys.base, TEXT_PARAM_END);
        return TextMakeCodedV(textId, TEXT_PARAM_NUM1, key - keys.base, TEXT_PARAM_NUM1 + 1, keys.group,
                              TEXT_PARAM_END);
    }
    return TextMakeCoded(textId);
}

const char16_t* ConstKeyGetText(uint32_t key) {
    if (key >= CONST_KEY_FIRST)
        return ConstKeyGetCommandText(key);
    ASSERTMSG(key < KEYS, "key < KEYS");
    if (key < KEYPAD_FIRST || key > KEYPAD_LAST) {
        const char16_t c = OsKeyToChar(key);
        if (IsPrintable(c)) {
            const char16_t text[2] = {c, 0};
            return TextMakeCodedV(CONST_KEY_LITERAL_TEXT, TEXT_PARAM_STR1, text, TEXT_PARAM_END);
        }
    }
    return TextMakeCoded(s_keyTextRows[key]);
}
