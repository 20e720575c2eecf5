// Captures what the log writes while a test runs, as "severity:text" lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "tests/support/testtext.h"

inline std::vector<std::string> s_logged;

inline void CaptureLog(int severity, const char16_t* text) {
    s_logged.push_back(std::to_string(severity) + ":" + Narrow(text));
}

// Installs the capture for its lifetime, starting from an empty list.
struct LogCapture {
    LogCapture() {
        s_logged.clear();
        EXPECT_TRUE(LogSinkInstall(CaptureLog));
    }
    ~LogCapture() { LogSinkRemove(CaptureLog); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static int Count(const std::string& line) {
        int n = 0;
        for (const std::string& logged : s_logged)
            n += logged == line;
        return n;
    }
    static bool Has(const std::string& line) { return Count(line) > 0; }
};
