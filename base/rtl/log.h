// The diagnostic log: a message with a severity goes to every installed sink.
// The queue sink keeps messages in one process-wide list from which log
// queues read them in order.
#pragma once

#include <cstdarg>

constexpr int LOG_NUM_LOGTYPES = 4;
constexpr unsigned LOG_MAX_CHARS = 1024;
// Messages the list holds at most; the oldest unread ones go first.
constexpr unsigned LOG_MAX_HELD = 16384;

enum LogSeverity : int {
    LOG_NOTE = 0,
    LOG_WARNING = 1,
    LOG_ERROR = 2,
};

using LogSink = void (*)(int severity, const char16_t* text);

void LogMsg(int severity, const char* format, ...);
void LogMsgW(int severity, const char16_t* format, ...);
void LogMsgV(int severity, const char16_t* format, va_list* argListPtr);
// Drops a message that repeats the same text from the same source line
// within 10 seconds; delivered with severity 1.
void LogMsgOnce(int severity, const char* file, int line, const char* format, ...);
void LogMsgOnceW(int severity, const char* file, int line, const char16_t* format, ...);

// Installs a sink in the first empty entry of the sink table; false when full.
bool LogSinkInstall(LogSink sink);
void LogSinkRemove(LogSink sink);

struct LogQueue;
constexpr unsigned LOG_QUEUE_FROM_HEAD = 1;
LogQueue* LogQueueCreate(unsigned flags);
// The next message (valid until the next call on this queue), or null with
// severity 4 when the queue has caught up.
const char16_t* LogQueueNext(LogQueue* logQ, int* severity);
void LogQueueDestroy(LogQueue* logQ);

// Visits every message the list holds, oldest first, without taking memory:
// the crash report reads them when the heap may be gone. False, without a
// visit, when the list stays locked by another thread for a second.
bool LogVisitHeld(void (*visit)(int severity, const char16_t* text, void* param), void* param);
