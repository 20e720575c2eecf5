/*
 * Keeps log lines in one list under a mutex, since the sink may be called from several threads.
 * Installing does not empty the list; only LogCaptureAllClear does.
 */
#include "tests/support/testlogsink.h"

#include <mutex>

#include "base/rtl/log.h"

namespace {

std::mutex s_lock;
std::vector<std::string> s_lines;

void Capture(int severity, const char16_t* text) {
    std::string line = std::to_string(severity) + ":";
    // Code units from 0x80 up become '?', so a surrogate pair gives two.
    for (const char16_t* p = text; *p; ++p)
        line.push_back(*p < 0x80 ? (char)*p : '?');
    std::lock_guard<std::mutex> guard(s_lock);
    s_lines.push_back(line);
}

}  // namespace

bool LogCaptureAllInstall() {
    return LogSinkInstall(Capture);
}

void LogCaptureAllRemove() {
    LogSinkRemove(Capture);
}

void LogCaptureAllClear() {
    std::lock_guard<std::mutex> guard(s_lock);
    s_lines.clear();
}

std::vector<std::string> LogCaptureAllLines() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_lines;
}

int LogCaptureAllCount(const std::string& line) {
    int n = 0;
    // Walks a copy, so the mutex is not held while comparing.
    for (const std::string& logged : LogCaptureAllLines())
        n += logged == line;
    return n;
}

// Counts lines, not occurrences: a line holding the text twice adds one.
int LogCaptureAllContaining(const std::string& text) {
    int n = 0;
    for (const std::string& logged : LogCaptureAllLines())
        n += logged.find(text) != std::string::npos;
    return n;
}
