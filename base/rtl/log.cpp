/*
 * Formats messages into a stack buffer, makes them printable and passes them to the sinks in table
 * order. One such sink copies messages into a shared list, where each log queue is itself an
 * entry, a marker whose position tells how far its reader has come. The first queue installs that
 * sink and the last one destroyed removes it. The log lock guards the message list, the repeat
 * list and the counts, and messages are freed once they lie before every marker or the list grows
 * past its cap.
 */
#include "base/rtl/log.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "base/os/oslock.h"
#include "base/os/osstr.h"
#include "base/rtl/list.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"

namespace {

constexpr int LOG_SINKS = 4;
// One above the highest severity that CheckArgs lets through, so no message can pass for a marker.
constexpr int SEVERITY_MARKER = 4;
constexpr unsigned REPEAT_WINDOW_MS = 10000;

// A message, or a queue's marker (severity 4): the log queue object itself.
struct LogEntry {
    TLink link;
    int severity;
    bool delivered;
    char16_t text[1];
};

struct RepeatEntry {
    TLink link;
    const char* file;
    int line;
    uint32_t time;
    char16_t text[1];
};

// Deliver reads the entries without the log lock, hence the atomics; changes to the table are made
// under it.
std::atomic<LogSink> s_sinks[LOG_SINKS];
CritSect s_logLock;
// Never destroyed: threads may still log while the process exits.
auto& s_messages = *new TListDeclare<LogEntry, &LogEntry::link>;
auto& s_repeats = *new TListDeclare<RepeatEntry, &RepeatEntry::link>;
unsigned s_queueCount;
// Counts messages only, not markers, so each FreeEntry of a message needs a matching decrement.
unsigned s_heldCount;

// Whatever a message formatted (a name from a file or a server), its line
// shows only what a line can show.
void Deliver(int severity, char16_t* text) {
    StrMakePrintable(text);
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

// The link's destructor takes the entry out of the list, so the caller must hold the log lock when
// the entry is linked.
void FreeEntry(LogEntry* entry) {
    entry->~LogEntry();
    MemFree(entry);
}

// A message that a reader was just handed stays until its next call.
bool HeldByReader(LogEntry* message) {
    for (LogEntry* e = s_messages.Prev(message); e && e->severity == SEVERITY_MARKER; e = s_messages.Prev(e))
        if (e->delivered)
            return true;
    return false;
}

// Under the log lock: a queue that never reads (the start-up one) must not
// let the list grow without end.
void TrimOldest() {
    // With 16385 messages held, the oldest one that no reader is holding goes and the count is
    // back at 16384. Markers stay in place, so a slow reader simply goes on with the oldest
    // message left after its marker.
    for (LogEntry* e = s_messages.Head(); e && s_heldCount > LOG_MAX_HELD; ) {
        LogEntry* next = s_messages.Next(e);
        if (e->severity != SEVERITY_MARKER && !HeldByReader(e)) {
            FreeEntry(e);
            --s_heldCount;
        }
        e = next;
    }
}

void QueueSink(int severity, const char16_t* text) {
    unsigned chars = StrLen(text) + 1;
    auto* entry = static_cast<LogEntry*>(
        MemAlloc(sizeof(LogEntry) + chars * sizeof(char16_t), 0, "base\\rtl\\log", 104));
    // Linking a node unlinks it first, which reads its link, so the raw memory needs a constructed
    // link beforehand.
    new (&entry->link) TLink;
    entry->severity = severity;
    entry->delivered = false;
    MemCopy(entry->text, text, chars * sizeof(char16_t));
    CritSectScope scope(&s_logLock);
    s_messages.LinkTail(entry);
    ++s_heldCount;
    TrimOldest();
}

// Under the log lock: deletes messages from the head up to the first marker.
void ReleaseUnneeded() {
    // What lies before the first marker has been passed by every reader. With no marker left, the
    // whole list is emptied.
    while (LogEntry* e = s_messages.Head()) {
        if (e->severity == SEVERITY_MARKER)
            break;
        FreeEntry(e);
        --s_heldCount;
    }
}

void LogOnceText(const char* file, int line, char16_t* text) {
    {
        CritSectScope scope(&s_logLock);
        uint32_t now = TimeGet();
        while (RepeatEntry* e = s_repeats.Head()) {
            // Entries are appended in time order, so the first recent one ends the purge. The
            // unsigned difference survives a wrap of the clock: from 0xFFFFFF00 to 0x00000100 it
            // is 512.
            if (now - e->time < REPEAT_WINDOW_MS)
                break;
            e->~RepeatEntry();
            MemFree(e);
        }
        for (RepeatEntry* e = s_repeats.Head(); e; e = s_repeats.Next(e)) {
            // The file is compared by address, not by its characters. A repeat does not renew the
            // entry's time, so the window runs from the message that was delivered.
            if (e->file == file && e->line == line && !StrCmp(e->text, text))
                return;
        }
        unsigned chars = StrLen(text) + 1;
        auto* entry = static_cast<RepeatEntry*>(
            MemAlloc(sizeof(RepeatEntry) + chars * sizeof(char16_t), 0, "base\\rtl\\log", 177));
        new (&entry->link) TLink;
        entry->file = file;
        entry->line = line;
        entry->time = now;
        MemCopy(entry->text, text, chars * sizeof(char16_t));
        s_repeats.LinkTail(entry);
    }
    // Runs after the lock is released. The text was recorded before this call because Deliver
    // rewrites it in place, and later repeats are compared in their raw form.
    Deliver(LOG_WARNING, text);
}

}  // namespace

namespace {

// Narrow messages are formatted narrow, then widened.
void FormatNarrow(char16_t* text, const char* format, va_list args) {
    char narrow[LOG_MAX_CHARS];
    StrPrintfVA(narrow, LOG_MAX_CHARS, format, args);
    OsStrToWide(text, narrow, LOG_MAX_CHARS);
}

}  // namespace

void LogMsg(int severity, const char* format, ...) {
    CheckArgs(severity, format);
    char16_t text[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    FormatNarrow(text, format, args);
    va_end(args);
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

// The caller should treat its argument list as used up afterwards, and still has to end it with
// va_end.
void LogMsgV(int severity, const char16_t* format, va_list* argListPtr) {
    CheckArgs(severity, format);
    ASSERT(argListPtr);
    char16_t text[LOG_MAX_CHARS];
    StrPrintfV(text, LOG_MAX_CHARS, format, *argListPtr);
    Deliver(severity, text);
}

void LogMsgOnce(int severity, const char* file, int line, const char* format, ...) {
    CheckArgs(severity, format);
    char16_t text[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    FormatNarrow(text, format, args);
    va_end(args);
    LogOnceText(file, line, text);
}

void LogMsgOnceW(int severity, const char* file, int line, const char16_t* format, ...) {
    CheckArgs(severity, format);
    char16_t text[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, LOG_MAX_CHARS, format, args);
    va_end(args);
    LogOnceText(file, line, text);
}

// Does not look for duplicates: a sink installed twice is called twice per message, and
// LogSinkRemove clears both entries.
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

// By default the marker goes to the tail and the queue sees only later messages;
// LOG_QUEUE_FROM_HEAD also gives it those still held.
LogQueue* LogQueueCreate(unsigned flags) {
    auto* marker = static_cast<LogEntry*>(MemAlloc(sizeof(LogEntry), MEM_FLAG_ZERO, "base\\rtl\\log", 364));
    new (&marker->link) TLink;
    marker->severity = SEVERITY_MARKER;
    CritSectScope scope(&s_logLock);
    if (flags & LOG_QUEUE_FROM_HEAD)
        s_messages.LinkHead(marker);
    else
        s_messages.LinkTail(marker);
    // LogSinkInstall takes the log lock again, which relies on the lock being recursive.
    if (!s_queueCount++)
        LogSinkInstall(QueueSink);
    return reinterpret_cast<LogQueue*>(marker);
}

// The marker stays before the message last returned, with delivered set, and the next call steps
// over that message. For marker, A, B the first call returns A; the second moves the marker before
// B, frees A if no other marker precedes it, and returns B; the third moves the marker to the tail
// and returns null.
const char16_t* LogQueueNext(LogQueue* logQ, int* severity) {
    ASSERT(logQ);
    auto* marker = reinterpret_cast<LogEntry*>(logQ);
    CritSectScope scope(&s_logLock);
    LogEntry* message = s_messages.Next(marker);
    while (message && message->severity == SEVERITY_MARKER)
        message = s_messages.Next(message);
    if (message && marker->delivered) {
        marker->delivered = false;
        message = s_messages.Next(message);
        while (message && message->severity == SEVERITY_MARKER)
            message = s_messages.Next(message);
    }
    s_messages.Unlink(marker);
    // A null message means the reader has caught up; linking before null puts the marker at the
    // tail, ahead of whatever arrives next.
    s_messages.Link(marker, LIST_LINK_BEFORE, message);
    ReleaseUnneeded();
    if (message) {
        marker->delivered = true;
        if (severity)
            *severity = message->severity;
        return message->text;
    }
    marker->delivered = false;
    if (severity)
        *severity = SEVERITY_MARKER;
    return nullptr;
}

void LogQueueDestroy(LogQueue* logQ) {
    ASSERT(logQ);
    if (!logQ)
        return;
    auto* marker = reinterpret_cast<LogEntry*>(logQ);
    CritSectScope scope(&s_logLock);
    FreeEntry(marker);
    ReleaseUnneeded();
    if (!--s_queueCount) {
        LogSinkRemove(QueueSink);
        // Without a reader nothing needs the messages any more.
        while (LogEntry* e = s_messages.Head()) {
            FreeEntry(e);
            --s_heldCount;
        }
    }
}

bool LogVisitHeld(void (*visit)(int severity, const char16_t* text, void* param), void* param) {
    // A thread that crashed inside the log holds the lock already (it is
    // recursive); another holder gets a second to let go.
    bool locked = false;
    for (int i = 0; i < 100 && !(locked = s_logLock.m_mutex.try_lock()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!locked)
        return false;
    // The callback runs under the lock and must not log: a new message would join the list being
    // walked, and trimming could free the entry in hand. Markers are not moved, so the queues
    // still deliver these messages.
    for (LogEntry* e = s_messages.Head(); e; e = s_messages.Next(e)) {
        if (e->severity != SEVERITY_MARKER)
            visit(e->severity, e->text, param);
    }
    s_logLock.m_mutex.unlock();
    return true;
}
