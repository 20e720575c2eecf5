/*
 * Copies chat text while replacing characters that a territory's script and ideograph tables rule
 * out, and collects the reasons as failure bits. The copy is finished even when a character fails.
 */
#include "net/gamelib/gmchattext.h"

#include <initializer_list>

#include "base/rtl/rtlassert.h"
#include "base/rtl/unicode.h"

namespace {

constexpr int RANGE_CONTROL = 0;
constexpr int RANGE_IDEOGRAPH = 11;

constexpr unsigned CHAT_TERRITORIES = 8;

// One bit for each range number: Ranges({1, 2}) is 0x6.
constexpr uint32_t Ranges(std::initializer_list<int> list) {
    uint32_t bits = 0;
    for (int r : list)
        bits |= 1u << r;
    return bits;
}

// Allowed script ranges and the ideograph sets a territory's players may use.
constexpr uint32_t s_chatScripts[CHAT_TERRITORIES] = {
    Ranges({1, 2, 3, 4}),
    Ranges({1, 2, 4, 5, 6, 10, 11, 12, 13, 14, 16}),
    Ranges({1, 2, 3, 4}),
    Ranges({1, 2, 4, 5, 6, 9, 11, 13, 14, 16}),
    Ranges({1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 14, 15, 16}),
    Ranges({1, 2, 4, 6, 11, 13, 14, 16}),
    Ranges({1, 2, 4, 6, 11, 13, 14, 16}),
    0xffffffff,
};
// Ideographs are judged by these flags alone; the bit for range 11 in s_chatScripts is not
// consulted for them.
constexpr uint8_t s_chatCjkFlags[CHAT_TERRITORIES] = {0, 0x03, 0, 0x10, 0x0c, 0xc0, 0xc0, 0xff};

}  // namespace

int GmChatTextSanitize(char16_t* dst, const char16_t* src, unsigned maxDstChars, int territory, bool unrestricted,
                       uint32_t* failureFlags) {
    ASSERT(dst);
    ASSERT(maxDstChars);
    ASSERT(src);
    ASSERT(failureFlags);
    // An unknown territory uses the first row.
    const unsigned index = territory >= 0 && (unsigned)territory < CHAT_TERRITORIES ? (unsigned)territory : 0;
    const uint32_t scripts = unrestricted ? 0xffffffff : s_chatScripts[index];
    const uint8_t cjk = unrestricted ? 0xff : s_chatCjkFlags[index];

    uint32_t failure = 0;
    char16_t last = 0;
    int lastRange = -1;
    bool ended = false;
    for (unsigned i = 0; i < maxDstChars; ++i) {
        const char16_t ch = src[i];
        dst[i] = ch;
        if (!ch) {
            ended = true;
            break;
        }
        // Runs of one character are common (laughter, lines of dashes).
        if (ch != last) {
            last = ch;
            lastRange = UnicodeGetScriptRange(ch);
        }
        if (lastRange < 0 || lastRange == RANGE_CONTROL) {
            dst[i] = '#';
            failure |= GM_CHAT_TEXT_INVALID_CHAR;
        } else if (lastRange == RANGE_IDEOGRAPH ? !(CjkCharGetFlags(ch) & cjk) : !(scripts & (1u << lastRange))) {
            dst[i] = '#';
            failure |= GM_CHAT_TEXT_FORBIDDEN_CHAR;
        }
    }
    if (!ended) {
        // The terminator replaces the last copied character: with room for 4, "abc" fits and
        // "abcd" becomes "abc" with the cut bit.
        dst[maxDstChars - 1] = 0;
        failure |= GM_CHAT_TEXT_CUT;
    }
    *failureFlags = failure;
    return failure ? GM_CHAT_TEXT_FAILED : GM_CHAT_TEXT_OK;
}
