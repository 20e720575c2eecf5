#include "tests/support/testdisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

extern char** environ;

namespace {

pid_t s_xvfb;
// The process that started the server: a forked child that exits runs the
// same exit handlers and must not take the server from its parent.
pid_t s_xvfbOwner;

// Once windows have been drawn, the display driver's threads are torn down
// under the leak check at exit and its thread walk crashes (a sanitizer fault,
// not a leak): a process that asked for a display skips that check.
std::atomic<bool> s_displayUsed;

void StopXvfb() {
    if (s_xvfb > 0 && getpid() == s_xvfbOwner) {
        kill(s_xvfb, SIGTERM);
        waitpid(s_xvfb, nullptr, 0);
        s_xvfb = 0;
    }
}

}  // namespace

extern "C" int __lsan_is_turned_off() {
    return s_displayUsed.load() ? 1 : 0;
}

// The display given, or a private Xvfb for this process.
bool EnsureDisplay() {
    s_displayUsed = true;
    const char* display = getenv("DISPLAY");
    if (display && *display)
        return true;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Nothing of the test's output streams: a server left behind by a test
    // that aborted would hold the runner's pipe open, and it would wait.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&s_xvfb, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        s_xvfb = 0;
        return false;
    }
    s_xvfbOwner = getpid();
    atexit(StopXvfb);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}
