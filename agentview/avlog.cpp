#include <cstdarg>

#include "agentview/avseq.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

void AvLog(int severity, const char16_t* format, ...) {
    char16_t text[256];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, 256, format, args);
    va_end(args);
    LogMsgW(severity, u"%s", text);
}
