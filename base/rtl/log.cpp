#include "base/rtl/log.h"

#include <atomic>

#include "base/os/oslock.h"
#include "base/os/osstr.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

constexpr int LOG_SINKS = 4;

std::atomic<LogSink> s_sinks[LOG_SINKS];
CritSect s_logLock;

void Deliver(int severity, const char16_t* text) {
    for (auto& entry : s_sinks) {
        LogSink sink = entry.load();
        if (sink)
            sink(severity, text);
    }
}

void CheckArgs(int severity, const void* format) {
    ASSERT(format);
    ASSERT(severity >= 0 && severity < LOG_NUM_LOGTYPES);
}

}  // namespace

void LogMsg(int severity, const char* format, ...) {
    CheckArgs(severity, format);
    char narrow[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfVA(narrow, LOG_MAX_CHARS, format, args);
    va_end(args);
    char16_t text[LOG_MAX_CHARS];
    OsStrToWide(text, narrow, LOG_MAX_CHARS);
    Deliver(severity, text);
}

void LogMsgW(int severity, const char16_t* format, ...) {
    CheckArgs(severity, format);
    char16_t text[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, LOG_MAX_CHARS, format, args);
    va_end(args);
    Deliver(severity, text);
}

void LogMsgV(int severity, const char16_t* format, va_list* argListPtr) {
    CheckArgs(severity, format);
    ASSERT(argListPtr);
    char16_t text[LOG_MAX_CHARS];
    StrPrintfV(text, LOG_MAX_CHARS, format, *argListPtr);
    Deliver(severity, text);
}

bool LogSinkInstall(LogSink sink) {
    CritSectScope scope(&s_logLock);
    for (auto& entry : s_sinks) {
        if (!entry.load()) {
            entry.store(sink);
            return true;
        }
    }
    return false;
}

void LogSinkRemove(LogSink sink) {
    CritSectScope scope(&s_logLock);
    for (auto& entry : s_sinks) {
        if (entry.load() == sink)
            entry.store(nullptr);
    }
}
