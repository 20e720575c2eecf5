// The diagnostic log: a message with a severity goes to every installed sink.
#pragma once

#include <cstdarg>

constexpr int LOG_NUM_LOGTYPES = 4;
constexpr unsigned LOG_MAX_CHARS = 1024;

enum LogSeverity : int {
    LOG_NOTE = 0,
    LOG_WARNING = 1,
    LOG_ERROR = 2,
};

using LogSink = void (*)(int severity, const char16_t* text);

void LogMsg(int severity, const char* format, ...);
void LogMsgW(int severity, const char16_t* format, ...);
void LogMsgV(int severity, const char16_t* format, va_list* argListPtr);

// Installs a sink in the first empty entry of the sink table; false when full.
bool LogSinkInstall(LogSink sink);
void LogSinkRemove(LogSink sink);
