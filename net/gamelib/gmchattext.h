// The scripts a territory may use in chat.
#pragma once

#include <cstdint>

// Failure bits of GmChatTextSanitize.
constexpr uint32_t GM_CHAT_TEXT_CUT = 0x1;             // did not fit
constexpr uint32_t GM_CHAT_TEXT_INVALID_CHAR = 0x2;    // outside every script, or a control character
constexpr uint32_t GM_CHAT_TEXT_FORBIDDEN_CHAR = 0x8;  // a script the territory does not allow

constexpr int GM_CHAT_TEXT_OK = 0;
constexpr int GM_CHAT_TEXT_FAILED = 138;

// Copies src to dst with every character the territory may not use written
// as '#'; 138 when any failure bit is set, else 0.
int GmChatTextSanitize(char16_t* dst, const char16_t* src, unsigned maxDstChars, int territory, bool unrestricted,
                       uint32_t* failureFlags);
