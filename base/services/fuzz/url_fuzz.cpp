// User text through URL encoding and the search address: the result never
// passes its buffer, is always terminated, and decodes back to a prefix of
// the text (the whole of it when the buffer is large enough).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/services/url.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

std::string Decode(const char* encoded) {
    std::string out;
    for (const char* p = encoded; *p;) {
        if (*p == '+') {
            out += ' ';
            ++p;
        } else if (*p == '%') {
            CHECK(p[1] && p[2]);
            out += (char)std::stoi(std::string(p + 1, 2), nullptr, 16);
            p += 3;
        } else {
            CHECK((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
                  strchr("-._~", *p));
            out += *p++;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    std::string text((const char*)data + 1, size - 1);
    text = text.c_str();  // up to the first zero
    unsigned full = UrlEncodeLength(text.c_str());
    for (unsigned chars : {1u, 2u, 3u, 4u, (unsigned)data[0] + 1, full}) {
        std::vector<char> buffer(chars + 8, 'Z');
        UrlEncode(buffer.data(), text.c_str(), chars);
        size_t used = strlen(buffer.data());
        CHECK(used < chars);
        for (size_t i = chars; i < buffer.size(); ++i)
            CHECK(buffer[i] == 'Z');
        std::string decoded = Decode(buffer.data());
        CHECK(text.compare(0, decoded.size(), decoded) == 0);
        if (chars == full)
            CHECK(decoded == text);
    }

    // As 16-bit text typed into the search box.
    std::vector<char16_t> wide(size / 2 + 1, 0);
    memcpy(wide.data(), data, size / 2 * 2);
    if (wide[0]) {
        for (unsigned chars : {1u, 16u, 300u, 2048u}) {
            std::vector<char> buffer(chars + 8, 'Z');
            UrlBuildSearch(wide.data(), chars, buffer.data());
            CHECK(strlen(buffer.data()) < chars);
            for (size_t i = chars; i < buffer.size(); ++i)
                CHECK(buffer[i] == 'Z');
        }
    }
    return 0;
}
