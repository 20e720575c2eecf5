// The fix-up pass over decoded text: any characters a template and its
// parameters can put together, in any language and gender.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/text/fuzz/textfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextFuzzEnter();
    if (size < 1)
        return 0;
    LanguageId language = data[0] % LANGUAGES;
    uint32_t gender = data[0] >> 7;
    std::vector<char16_t> text;
    for (size_t i = 1; i + 1 < size; i += 2) {
        char16_t c = (char16_t)ByteLoadU16(data + i);
        // Stored characters below STRING_CHAR_FIRST never reach the pass.
        if (c < STRING_CHAR_FIRST && c != TERM_INTERMEDIATE && c != CONCAT_LITERAL)
            c = (char16_t)(c + STRING_CHAR_FIRST);
        text.push_back(c);
    }
    text.push_back(0);
    CHECK(TextFuzzShowable(text.data()));
    TArray<char16_t> dest;
    dest.Add(u'>');
    CFixup::Run(&dest, text.data(), language, gender);
    CHECK(dest.Count() >= 2 && dest[0] == u'>' && !dest.Top());
    // What is written is never longer than the fix-ups' own texts allow.
    CHECK(dest.Count() <= 2 + text.size() * 8);
    for (uint32_t i = 1; i + 1 < dest.Count(); ++i)
        CHECK(dest[i] >= STRING_CHAR_FIRST);
    CHECK(!TextContextGet()->m_spanArray.Count());
    return 0;
}
