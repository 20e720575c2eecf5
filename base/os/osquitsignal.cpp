#include "base/os/osquitsignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "base/rtl/log.h"

namespace {

int s_pipe[2] = {-1, -1};
void (*s_quit)();
// Held around each call of the procedure; set once it may not be called.
std::mutex s_callLock;
bool s_stopped;

void OnSignal(int) {
    int saved = errno;
    char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] ssize_t n = write(s_pipe[1], &byte, 1);
    errno = saved;
}

void Listen() {
    char byte;
    for (;;) {
        ssize_t n = read(s_pipe[0], &byte, 1);
        if (n == 1) {
            std::lock_guard<std::mutex> lock(s_callLock);
            if (!s_stopped)
                s_quit();
        } else if (n < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

sigset_t QuitSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Held signals that no procedure will take must end the process as they
// would have without the hold.
bool Unheld(bool installed) {
    sigset_t set = QuitSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return installed;
}

}  // namespace

void OsQuitSignalsHold() {
    sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool OsQuitSignalsInstall(void (*quit)()) {
    if (s_quit || !quit)
        return Unheld(false);
    if (pipe2(s_pipe, O_CLOEXEC) != 0) {
        LogMsg(LOG_ERROR, "Quit signals: no pipe (%d)", errno);
        return Unheld(false);
    }
    fcntl(s_pipe[1], F_SETFL, O_NONBLOCK);
    s_quit = quit;
    // Not a named thread: it never ends by itself, and the exit leaves it.
    std::thread(Listen).detach();
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) {
        LogMsg(LOG_ERROR, "Quit signals: not installed (%d)", errno);
        return Unheld(false);
    }
    // A closed terminal quits as well, unless the program was started to
    // outlive it (nohup).
    struct sigaction hangUp = {};
    if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &action, nullptr);
    // Threads started while the signals were held keep them blocked, so
    // they reach this thread.
    return Unheld(true);
}

void OsQuitSignalsChildStart(posix_spawnattr_t* attributes) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t quit = QuitSignals();
    posix_spawnattr_setsigmask(attributes, &none);
    posix_spawnattr_setsigdefault(attributes, &quit);
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

void OsQuitSignalsStop() {
    std::lock_guard<std::mutex> lock(s_callLock);
    s_stopped = true;
}
