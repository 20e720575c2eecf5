/*
 * Formats the message into a 256-byte stack buffer and passes it to AssertFail without a source
 * place.
 */
#include "base/os/exe/exefatal.h"

#include <cstdarg>

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

void ExeFatal(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    StrPrintfVA(text, sizeof(text), format, args);
    va_end(args);
    AssertFail(text, nullptr, 0);
}
