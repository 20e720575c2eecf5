#include "main/mainlog.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/os/ostime.h"
#include "base/rtl/log.h"
#include "base/rtl/product.h"

namespace {

constexpr unsigned LINE_BYTES = 4096;
// Lines kept until the file is open; a start that logs more before knowing
// its folder keeps the first ones.
constexpr size_t HELD_LINES = 512;
// A log grown past this is moved aside at the next start.
constexpr long KEEP_BYTES = 4L * 1024 * 1024;
constexpr const char* FILE_NAME = "Tq.log";

// Never destroyed: threads may still log while the process exits.
std::mutex& s_lock = *new std::mutex;
FILE* s_file;
bool s_gaveUp;
std::string& s_path = *new std::string;
std::vector<std::string>& s_held = *new std::vector<std::string>;

void WriteLine(const std::string& line) {
    fputs(line.c_str(), s_file);
    // Written at once: the file is read while the program runs, and a
    // crash must not take the last lines with it.
    fflush(s_file);
}

void Sink(int severity, const char16_t* text) {
    static const char* const s_kinds[] = {"note", "warning", "error"};
    char narrow[LINE_BYTES];
    OsStrToNarrow(narrow, text, sizeof(narrow));
    std::string line = std::string(severity >= 0 && severity < 3 ? s_kinds[severity] : "other") + ": " + narrow + "\n";
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_file)
        WriteLine(line);
    else if (!s_gaveUp && s_held.size() < HELD_LINES)
        s_held.push_back(line);
}

// Under the lock.
void OpenFile(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (!error && size > (uintmax_t)KEEP_BYTES)
        std::filesystem::rename(path, path + ".old", error);
    // Its user's only: the lines name the account, its servers and folders.
    s_file = OsFileOpenOwnAppend(path.c_str());
    if (!s_file) {
        perror(path.c_str());
        s_gaveUp = true;
        s_held.clear();
        return;
    }
    s_path = path;
    char product[64];
    OsStrToNarrow(product, ProductGetName(), sizeof(product));
    time_t now = time(nullptr);
    tm local;
    char when[64] = "";
    if (localtime_r(&now, &local))
        strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &local);
    char start[160];
    snprintf(start, sizeof(start), "--- %s build %u started %s ---\n", product, (unsigned)ProductGetBuild(), when);
    WriteLine(start);
    for (const std::string& line : s_held)
        WriteLine(line);
    s_held.clear();
}

}  // namespace

void MainLogOpen() {
    LogSinkInstall(Sink);
    const char* path = getenv("TQ_LOG");
    if (path && path[0]) {
        std::lock_guard<std::mutex> lock(s_lock);
        OpenFile(path);
    }
}

void MainLogUseFolder(const char16_t* folder) {
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_file || s_gaveUp)
        return;
    char native[MAX_PATH * 4];
    if (!OsPathToNative(folder, native, sizeof(native))) {
        s_gaveUp = true;
        s_held.clear();
        return;
    }
    OpenFile(std::string(native) + "/" + FILE_NAME);
}

void MainLogTellWhere() {
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_path.empty())
        return;
    char product[64];
    OsStrToNarrow(product, ProductGetName(), sizeof(product));
    fprintf(stderr, "%s: the log is in %s\n", product, s_path.c_str());
}
