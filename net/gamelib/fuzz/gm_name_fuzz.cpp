// Names and e-mail addresses through the validators and filters. Byte 0
// picks the kind (name, guild, tag, normaliser, e-mail, lowering e-mail),
// byte 1 the mode or the options and the destination size; the rest is the
// UTF-16LE text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/gamelib/gmname.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const unsigned kind = data[0] % 6;
    const unsigned mode = data[1] % NAME_MODES;
    const unsigned dstChars = 2 + (data[1] >> 3) % 40;
    std::vector<char16_t> src((size - 2) / 2 + 1);
    for (size_t i = 0; i + 1 < src.size(); ++i)
        src[i] = (char16_t)(data[2 + 2 * i] | data[3 + 2 * i] << 8);
    src.back() = 0;

    std::vector<char16_t> dst(dstChars, 0xffff);
    uint32_t failed = 0;
    unsigned vacant = 0;
    int result = 0;
    switch (kind) {
        case 0:
            GmNameValidateCharacter(dst.data(), src.data(), dstChars, mode, &failed, &vacant);
            break;
        case 1:
            GmNameValidateGuild(dst.data(), src.data(), dstChars, mode, &failed, &vacant);
            break;
        case 2:
            GmNameValidateTag(dst.data(), src.data(), dstChars, mode, &failed, &vacant);
            break;
        case 3:
            result = GmNameNormalize(src.data());
            if (result != GM_NAME_OK && result != GM_NAME_TOO_SHORT)
                __builtin_trap();
            return 0;
        case 4:
            result = GmNameFilterEmail(dst.data(), src.data(), dstChars, data[1] & 6);
            break;
        default:
            result = GmNameFilterEmailA(dst.data(), src.data(), dstChars, data[1] & 6);
            break;
    }
    if (kind <= 2 && ((failed & ~0x7fu) || vacant > 31))
        __builtin_trap();
    if (kind >= 4 && result != GM_NAME_OK && result != GM_NAME_TOO_SHORT && result != GM_NAME_INVALID_CHAR &&
        result != GM_NAME_TOO_LONG)
        __builtin_trap();
    // The copy always ends inside the destination.
    bool ended = false;
    for (char16_t c : dst)
        ended = ended || c == 0;
    if (!ended)
        __builtin_trap();
    return 0;
}
