// Counts typed into the item split dialog and amounts typed into the gold
// edit: any units (the boxes filter keys, but pasted or composed text
// reaches the parsers too). What must hold: no crash; for texts of the ASCII
// range the count is what the C library's strtoul reads with base 0; the
// amount is what strtoull reads in base 10 from the leading digits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/rtl/byteio.h"
#include "ui/game/gmgold.h"
#include "ui/game/gmitemsplit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    std::string narrow;
    bool ascii = true;
    for (size_t i = 0; i + 1 < size && text.size() < 64; i += 2) {
        const char16_t c = ByteLoadU16(data + i);
        if (!c)
            break;
        text += c;
        ascii = ascii && c < 0x80;
        narrow += (char)c;
    }
    const uint64_t count = GmItemSplitParseCount(text.c_str());
    if (ascii && count != std::strtoul(narrow.c_str(), nullptr, 0))
        abort();
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9')
        ++digits;
    const uint64_t amount = GmGoldParseDecimal(text.c_str());
    const uint64_t expected = digits ? std::strtoull(narrow.substr(0, digits).c_str(), nullptr, 10) : 0;
    if (amount != expected)
        abort();
    return 0;
}
