#include "base/os/osshell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include <mutex>
#include <string>

extern char** environ;

namespace {

std::mutex s_lock;
std::string s_opener = "xdg-open";

}  // namespace

void OsShellOpen(const char* target) {
    if (!target || !target[0])
        return;
    std::string opener;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        opener = s_opener;
    }
    // The shell starts the opener in the background and ends at once, so the
    // opener is never left behind as a zombie of this process.
    const char* script = "\"$0\" \"$1\" </dev/null >/dev/null 2>&1 &";
    char* argv[] = {(char*)"/bin/sh", (char*)"-c", (char*)script, (char*)opener.c_str(), (char*)target, nullptr};
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0)
        return;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void OsShellSetOpener(const char* program) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_opener = program ? program : "xdg-open";
}
