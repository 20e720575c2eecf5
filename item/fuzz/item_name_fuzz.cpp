// Item data as a server sends it through the name composer: a base name, the
// item's numbers and its modifier words. Whatever they hold, the composer
// stops nothing and every text it gives is a valid coded text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "engine/text/textapi.h"
#include "item/itemname.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

constexpr uint32_t FUZZ_BASE_TEXT = 5000;

bool Empty(const char16_t* text) {
    return text && !text[0];
}

}  // namespace

// Input: u8 form (bit 0: a made-up base name instead of the one given),
// u16 name units and the name, the quantity, type, value, display flags,
// item flags, values C and D, the word count, then the words.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PropContext* s_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(s_context);

    ByteReader reader(data, size);
    const uint8_t form = reader.U8();
    const uint16_t nameUnits = reader.U16();
    std::vector<char16_t> name(nameUnits + 1u, 0);
    reader.Utf16(name.data(), nameUnits);
    uint32_t fields[7];
    for (uint32_t& field : fields)
        field = reader.U32();
    const uint32_t count = reader.U32();
    if (!reader.Ok() || count > reader.Remaining() / 4)
        return 0;
    std::vector<uint32_t> words(count);
    for (uint32_t& word : words)
        word = reader.U32();

    const char16_t* base = (form & 1) ? TextMakeCoded(FUZZ_BASE_TEXT) : name.data();
    ItemNameTexts out;
    const bool ok = ItemNameCompose(base, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                                    fields[6], count, words.data(), &out);
    if (ok) {
        CHECK(out.name && out.name[0] && TextValidateCoded(out.name));
        CHECK(out.single && out.single[0] && TextValidateCoded(out.single));
        CHECK(Empty(out.desc) || TextValidateCoded(out.desc));
    } else {
        CHECK(!(form & 1));
        CHECK(Empty(out.name) && Empty(out.single) && Empty(out.desc));
    }
    TextBuffersRelease();
    return 0;
}
