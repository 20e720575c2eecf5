// String files as the archive delivers them: the record walk, the decoding
// of every record with and without a key, and each template that the decoder
// would take filled in and fixed up, as the file's strings are used.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/str.h"
#include "engine/text/fuzz/textfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextFuzzEnter();
    if (size < 9 || size > 0xFFFFFF)
        return 0;
    // The key a server would send and the language, then the file.
    uint64_t key = ByteLoadU64(data);
    LanguageId language = data[8] % 6;
    const uint8_t* file = data + 9;
    uint32_t bytes = (uint32_t)(size - 9);

    const char16_t* coded = TextMakeCodedV(1, 1, 1234, 2, 1, 7, u"a\\b[c]", 10, u"\x0003q\x0001", 0);
    const char16_t* codedTerm = coded + StrLen(coded) + 1;
    uint32_t stored = 0;
    uint32_t valid = TextStringFileWalk(file, bytes, 1024, [&](uint32_t n, const uint8_t* record) {
        CHECK(n == stored);
        ++stored;
        uint32_t recordBytes = ByteLoadU16(record);
        CHECK(recordBytes >= STRING_HEADER_BYTES && record + recordBytes <= file + bytes);
        for (uint64_t k : {key, (uint64_t)0}) {
            const char16_t* text = TextDecodeRecord(record, k);
            uint32_t length = StrLen(text);
            CHECK(length <= (recordBytes - STRING_HEADER_BYTES) * 8 + 1);
            bool usable = true;
            for (uint32_t i = 0; i < length; ++i)
                usable &= text[i] >= STRING_CHAR_FIRST;
            if (!usable)
                continue;
            TArray<char16_t> filled;
            TArray<uint32_t> next;
            CHECK(CParser::Substitute(coded, codedTerm, 1, text, &filled, &next) == codedTerm);
            CHECK(CParser::Validate(filled.Ptr(), filled.Term(), false) == filled.Term());
            CHECK(!next.Count());
            TArray<char16_t> fixed;
            CFixup::Run(&fixed, filled.Ptr(), language, (uint32_t)(k & 1));
            CHECK(fixed.Count() && !fixed.Top());
        }
    });
    CHECK(valid == stored);
    TextBuffersRelease();
    return 0;
}
