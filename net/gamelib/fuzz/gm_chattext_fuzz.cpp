// Chat text through the sanitizer. Byte 0 picks the territory (-2 to 9) and
// the unrestricted flag, byte 1 the destination size; the rest is the
// UTF-16LE text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/gamelib/gmchattext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int territory = (int)(data[0] % 12) - 2;
    const bool unrestricted = (data[0] & 0x80) != 0;
    const unsigned dstChars = 1 + data[1];
    std::vector<char16_t> src((size - 2) / 2 + 1);
    for (size_t i = 0; i + 1 < src.size(); ++i)
        src[i] = (char16_t)(data[2 + 2 * i] | data[3 + 2 * i] << 8);
    src.back() = 0;
    std::vector<char16_t> dst(dstChars, 0xffff);
    uint32_t failure = 0;
    const int result = GmChatTextSanitize(dst.data(), src.data(), dstChars, territory, unrestricted, &failure);
    if ((failure & ~0xbu) || (result != 0) != (failure != 0))
        __builtin_trap();
    unsigned end = 0;
    while (end < dstChars && dst[end])
        ++end;
    if (end == dstChars)
        __builtin_trap();
    // Whatever remains is allowed ('#' is in every territory's scripts):
    // a second pass changes nothing.
    std::vector<char16_t> again(dstChars);
    uint32_t second = 0;
    GmChatTextSanitize(again.data(), dst.data(), dstChars, territory, unrestricted, &second);
    if (second)
        __builtin_trap();
    for (unsigned i = 0; i <= end; ++i) {
        if (again[i] != dst[i])
            __builtin_trap();
    }
    return 0;
}
