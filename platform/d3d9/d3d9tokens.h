// Reading shader token words: every read bound by the words held, parameter
// tokens told from instruction tokens, and the reason of the first refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A register's type from a parameter token (its two split fields).
inline uint32_t D3d9TokenRegisterType(uint32_t token) {
    return (token >> 28 & 7) | (token >> 8 & 0x18);
}

class D3d9TokenCursor {
protected:
    D3d9TokenCursor(const uint32_t* tokens, size_t available, std::string* why)
        : m_tokens(tokens), m_available(available), m_why(why) {}

    bool Fail(const char* format, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
        if (m_why) {
            char text[160];
            snprintf(text, sizeof(text), format, a, b, c);
            *m_why = text;
        }
        return false;
    }
    bool Take(uint32_t* token) {
        if (m_at >= m_available)
            return Fail("no end token within %u tokens", (uint32_t)m_available);
        *token = m_tokens[m_at++];
        return true;
    }
    bool Param(uint32_t* token) {
        if (!Take(token))
            return false;
        if (!(*token & 0x80000000u))
            return Fail("token %u is not a parameter (0x%08x)", m_at - 1, *token);
        return true;
    }

    const uint32_t* m_tokens;
    size_t m_available;
    std::string* m_why;
    uint32_t m_at = 0;
};
