// Coded strings as a server sends them: the gate (TextValidateCoded and
// TextRewriteCoded), then, for a string that passes, the decoder's passes
// with made-up templates down to the fixed-up text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/str.h"
#include "engine/text/fuzz/textfuzz.h"

namespace {

const char16_t* PlayerName(uint32_t value) {
    switch (value % 3) {
    case 0:
        return nullptr;
    case 1:
        return TextMakeCodedV(value & 0xFFFF, 7, u"Name", 0);
    default:
        return u"\x0104";
    }
}

const char16_t* const s_templates[] = {
    u"%num1% [an] %str1%[s] %str2%", u"[the] %str3% %num2%[plur] x[\"xs\"]", u"%%%str1%%", u"<b>%num6%</b>[b]",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextFuzzEnter();
    std::vector<char16_t> words;
    for (size_t i = 0; i + 1 < size; i += 2)
        words.push_back((char16_t)ByteLoadU16(data + i));
    words.push_back(0);

    bool valid = TextValidateCoded(words.data());
    const char16_t* rewritten = TextRewriteCoded(words.data(), 13, 15, PlayerName);
    CHECK(TextValidateCoded(rewritten));
    if (!valid) {
        CHECK(rewritten[0] == WORD_VALUE_BASE && !rewritten[1]);
        TextBuffersRelease();
        return 0;
    }

    // The decoder's passes, each id taking a template by its value.
    TArray<char16_t> buffer[2];
    buffer[0].Assign(rewritten, StrLen(rewritten) + 1);
    uint32_t current = 0;
    TArray<uint32_t> ids;
    CParser::CollectIds(buffer[0].Ptr(), buffer[0].Term(), &ids);
    CHECK(ids.Count());
    for (uint32_t pass = 0; pass < 64 && ids.Count(); ++pass) {
        uint32_t id = ids.Pop();
        CParser::FindKey(buffer[current].Ptr(), buffer[current].Term(), id);
        TArray<char16_t>& dest = buffer[current ^ 1];
        dest.Clear();
        CParser::Substitute(buffer[current].Ptr(), buffer[current].Term(), id, s_templates[id % 4], &dest, &ids);
        CHECK(CParser::Validate(dest.Ptr(), dest.Term(), false) == dest.Term());
        current ^= 1;
    }
    if (!ids.Count()) {
        TArray<char16_t> fixed;
        CFixup::Run(&fixed, buffer[current].Ptr(), LANGUAGE_GERMAN, 1);
        CHECK(fixed.Count() && !fixed.Top());
    }
    TextBuffersRelease();
    return 0;
}
