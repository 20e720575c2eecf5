#include "main/mainlog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/os/osstr.h"
#include "base/rtl/log.h"

namespace {

constexpr unsigned LINE_BYTES = 4096;

std::mutex s_lock;
FILE* s_file;

void Sink(int severity, const char16_t* text) {
    static const char* const s_kinds[] = {"note", "warning", "error"};
    char line[LINE_BYTES];
    OsStrToNarrow(line, text, sizeof(line));
    std::lock_guard<std::mutex> lock(s_lock);
    // Written at once: the file is read while the program runs, and a
    // crash must not take the last lines with it.
    fprintf(s_file, "%s: %s\n", severity >= 0 && severity < 3 ? s_kinds[severity] : "other", line);
    fflush(s_file);
}

}  // namespace

void MainLogOpen() {
    const char* path = getenv("TQ_LOG");
    if (!path || !path[0])
        return;
    s_file = fopen(path, "a");
    if (!s_file) {
        perror(path);
        return;
    }
    LogSinkInstall(Sink);
}
