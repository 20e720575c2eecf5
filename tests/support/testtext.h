// Helpers for tests that show 16-bit text in failure messages.
#pragma once

#include <string>

// ASCII as is, anything else as '?': enough to read a failing case.
inline std::string Narrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s)
        out.push_back(*s < 0x80 ? (char)*s : '?');
    return out;
}
