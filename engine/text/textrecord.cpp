/*
 * Turns one string record into null-terminated UTF-16 text. The record's header gives its total
 * size, a base character and the bits per code; the body is decrypted with RC4 when a key is
 * given, then copied as plain code units or unpacked code by code. Both work buffers belong to the
 * text context, so the returned pointer refers to storage that the next decode in that context
 * overwrites.
 */
#include "base/crypt/cptapi.h"
#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "engine/text/textint.h"

namespace {

// Codes 1 to 31 of packed texts: the digits and letters of the placeholders,
// the brackets of fix-ups and markup, and common punctuation.
constexpr char16_t s_codeChars[32] = {
    0,    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u's', u't',  u'r', u'n', u'u', u'm', u'(', u')',
    u'[', u']', u'<', u'>', u'%', u'#', u'/', u':', u'-', u'\'', u'"', u' ', u',', u'.', u'!', u'\n',
};

}  // namespace

const char16_t* TextDecodeRecord(const uint8_t* record, uint64_t key) {
    TextContext* context = TextContextGet();
    uint32_t bytes = ByteLoadU16(record);
    ASSERTMSG(bytes >= STRING_HEADER_BYTES, "data->bytes >= sizeof(StringHeader)");
    uint32_t base = ByteLoadU16(record + 2);
    uint32_t bits = record[4];
    ASSERT(bits >= 1 && bits <= STRING_BITS_MAX);
    uint32_t n = bytes - STRING_HEADER_BYTES;
    const uint8_t* packed = record + STRING_HEADER_BYTES;

    TArray<uint8_t>& data = context->recordBytes;
    if (key) {
        uint8_t material[8];
        ByteStoreU64(material, key);
        CryptKeyFold(CRYPT_ALGORITHM_RC4, sizeof(material), material, &data);
        HCryptKey cipher = CryptKeyCreate(CRYPT_ALGORITHM_RC4, data.Count(), data.Ptr());
        CryptKeyProcess(cipher, &data, n, packed);
        HandleClose(cipher);
    } else {
        data.Assign(packed, n);
    }

    TArray<char16_t>& text = context->decodedChars;
    if (!base && bits == 16 && !(n & 1)) {
        text.SetCount(n / 2 + 1);
        for (uint32_t i = 0; i < n / 2; ++i)
            text.Ptr()[i] = (char16_t)ByteLoadU16(data.Ptr() + 2 * i);
        text.Ptr()[n / 2] = 0;
        return text.Ptr();
    }

    // One code more than fits whole: 3 bytes of 5-bit codes give 24 / 5 + 1 = 5, the last filled
    // up with zero bits.
    uint32_t codes = n * 8 / bits + 1;
    uint32_t mask = (1u << bits) - 1;
    text.SetCount(codes + 1);
    char16_t* out = text.Ptr();
    const uint8_t* in = data.Ptr();
    uint32_t accumulator = 0;
    uint32_t held = 0;
    uint32_t next = 0;
    uint32_t written = 0;
    for (uint32_t i = 0; i < codes; ++i) {
        // Past the last byte held still grows, so zero bits follow the data and read as the ending
        // code 0.
        for (; held <= 24; held += 8) {
            if (next < n)
                accumulator |= (uint32_t)in[next++] << held;
        }
        uint32_t code = accumulator & mask;
        accumulator >>= bits;
        held -= bits;
        if (!code)
            break;
        // Code 32 is the base itself: with base 0x41, code 34 gives 0x43.
        out[written++] = code < 32 ? s_codeChars[code] : (char16_t)(base + code - 32);
    }
    out[written] = 0;
    text.SetCount(written + 1);
    return text.Ptr();
}
