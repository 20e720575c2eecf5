// Text from files and the network through the conversions: UTF-8 both ways,
// tokens and numbers. Besides memory faults, checks that results stay within
// their buffers and that the encoder and its size agree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/strconv.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // As UTF-8 bytes, cut at the first zero.
    std::vector<char> bytes(data, data + size);
    bytes.push_back(0);
    for (unsigned chars : {0u, 1u, 2u, 3u, 7u, 4096u}) {
        std::vector<char16_t> wide(chars + 1, 0x5A5A);
        unsigned n = Utf8Decode(chars ? wide.data() : nullptr, bytes.data(), chars);
        CHECK(chars ? n < chars && wide[n] == 0 : n == 0);
        CHECK(wide[chars] == 0x5A5A);
    }

    // As 16-bit text.
    std::vector<char16_t> text(size / 2 + 1, 0);
    memcpy(text.data(), data, size / 2 * 2);
    unsigned need = Utf8Bytes(text.data());
    std::vector<char> narrow(need + 1, 'x');
    CHECK(Utf8Encode(narrow.data(), text.data(), need) == need - 1);
    CHECK(narrow[need - 1] == 0 && narrow[need] == 'x');
    std::vector<char16_t> back(need + 1);
    Utf8Decode(back.data(), narrow.data(), need + 1);

    const char16_t* pos = text.data();
    char16_t token[8];
    for (int i = 0; i < 64 && StrGetToken(&pos, token, 8, u" \"\t,"); ++i)
        CHECK(token[7] == 0 || memchr(token, 0, sizeof(token)));
    pos = text.data();
    TArray<char16_t> whole;
    StrGetTokenArray(&pos, &whole, u" \"");
    CHECK(whole.Count() && whole[whole.Count() - 1] == 0);

    const char16_t* end;
    StrToInt(text.data(), &end, 0);
    CHECK(end >= text.data() && end <= text.data() + text.size());
    StrToUnsigned(text.data(), &end, 16);
    StrToFloat(text.data(), &end);
    CHECK(end >= text.data() && end <= text.data() + text.size());
    StrToIntA(bytes.data(), nullptr, 10);
    return 0;
}
