#include <cstdarg>

#include "agentview/avseq.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/text/textapi.h"

namespace {

constexpr uint32_t kCodedLogText = 1864;

// The severity travels as the request's own word, so a decode that never
// finishes leaves nothing behind.
void LogDecoded(void* param, const char16_t* text) {
    LogMsgW((int)(intptr_t)param, u"%s", text);
}

}  // namespace

void AvLog(int severity, const char16_t* format, ...) {
    char16_t text[256];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, 256, format, args);
    va_end(args);
    LogMsgW(severity, u"%s", text);
}

void AvLogCoded(int severity, const char16_t* coded, const char16_t* format, ...) {
    char16_t text[256];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, 256, format, args);
    va_end(args);
    // Formatted values may carry names and texts from the servers; words
    // below the first character would end the literal early.
    for (char16_t* c = text; *c; ++c)
        if (*c < STRING_CHAR_FIRST)
            *c = u'?';
    if (!coded || !TextValidateCoded(coded)) {
        LogMsgW(severity, u"(no text) %s", text);
        return;
    }
    const char16_t* message =
        TextMakeCodedV(kCodedLogText, TEXT_PARAM_CODED1, coded, TEXT_PARAM_STR1 + 1, text, TEXT_PARAM_END);
    TextDecode(message, LogDecoded, (void*)(intptr_t)severity);
}
