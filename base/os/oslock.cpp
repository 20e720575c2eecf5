// The single-instance lock is a lock file held with flock (released by the
// system when the holder ends, which a waiting copy sees as "abandoned"), and
// a local socket through which a second copy asks the holder to raise its
// window. Both are the user's own: the file lies in a folder no other user
// can write, and each end of the socket talks only to the same user.
#include "base/os/oslock.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/str.h"

void CritSectInit(CritSect*) {}
void CritSectDelete(CritSect*) {}
// A critical section is held for a short while: a thread that finds it taken
// tries again for a few microseconds before it sleeps, as a spin count does,
// which spares both threads the sleep and the wake-up.
constexpr unsigned CRIT_SECT_SPINS = 200;

void CritSectEnter(CritSect* cs) {
    for (unsigned spin = 0; spin < CRIT_SECT_SPINS; ++spin) {
        if (cs->m_mutex.try_lock())
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    cs->m_mutex.lock();
}
void CritSectLeave(CritSect* cs) {
    cs->m_mutex.unlock();
}

namespace {

constexpr unsigned INSTANCE_STEP_MS = 250;
constexpr unsigned INSTANCE_WAIT_MS = 60000;

int s_lockFile = -1;
int s_listenSocket = -1;
std::atomic<InstanceRaiseFunc> s_raise{nullptr};

// "KV-Mutex-Window-" and the title, cut to 255 characters; '/' cannot appear
// in a file name.
void MakeName(const char* title, char* name, unsigned size) {
    StrPrintfA(name, size, "KV-Mutex-Window-%s", title);
    for (char* p = name; *p; ++p) {
        if (*p == '/')
            *p = '_';
    }
}

// A folder of the user's, made if missing; refused when it is not the
// user's (one with wider rights is narrowed).
bool PrivateFolder(const char* dir) {
    if (mkdir(dir, 0700) != 0 && errno != EEXIST)
        return false;
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ours = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                (!(st.st_mode & 077) || fchmod(fd, 0700) == 0);
    close(fd);
    if (!ours)
        LogMsg(LOG_ERROR, "Instance lock: %s is not a folder of this user's", dir);
    return ours;
}

// The runtime folder is the user's own. Without one, a folder of the user's
// in the temporary folder, where another user could otherwise create the
// lock file first and hold it. Another user may make that folder first as
// well: then one in the user's cache folder, which no one else can take.
bool LockFolder(char* dir, unsigned size, bool* runtimeFolder) {
    const uid_t uid = geteuid();
    struct stat st;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    *runtimeFolder = false;
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
        !(st.st_mode & 022)) {
        StrPrintfA(dir, size, "%s", runtime);
        *runtimeFolder = true;
        return true;
    }
    const char* temp = getenv("TMPDIR");
    if (!temp || !*temp)
        temp = "/tmp";
    StrPrintfA(dir, size, "%s/KV-Mutex-%u", temp, (unsigned)uid);
    if (PrivateFolder(dir))
        return true;
    const char* cache = getenv("XDG_CACHE_HOME");
    const char* home = getenv("HOME");
    if (cache && cache[0] == '/') {
        StrPrintfA(dir, size, "%s", cache);
    } else if (home && home[0] == '/') {
        StrPrintfA(dir, size, "%s/.cache", home);
    } else {
        return false;
    }
    if (mkdir(dir, 0700) != 0 && errno != EEXIST)
        return false;
    StrPrintfA(dir + strlen(dir), size - (unsigned)strlen(dir), "/KV-Mutex-%u", (unsigned)uid);
    return PrivateFolder(dir);
}

// The lock file's path, and the name its holder answers under. Sessions
// with runtime folders of their own hold locks of their own, so each answers
// under a name of its own (the names share one space per machine): the
// name of the folder's lock, not another session's, and no failed listen.
bool LockFilePath(const char* name, char* path, unsigned size, char* socketName, unsigned socketSize) {
    char dir[400];
    bool runtimeFolder = false;
    if (!LockFolder(dir, sizeof(dir), &runtimeFolder))
        return false;
    StrPrintfA(path, size, "%s/%s-%u.lock", dir, name, (unsigned)getuid());
    if (runtimeFolder) {
        uint32_t hash = 2166136261u;  // FNV-1a
        for (const char* p = dir; *p; ++p)
            hash = (hash ^ (uint8_t)*p) * 16777619u;
        StrPrintfA(socketName, socketSize, "%s-%08x", name, hash);
    } else {
        StrPrintfA(socketName, socketSize, "%s", name);
    }
    return true;
}

// The user the other end of a local socket ran as.
bool PeerIsThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof(cred) && cred.uid == geteuid();
}

// Abstract socket address (no file to clean up), per user.
socklen_t SocketAddress(const char* name, sockaddr_un* addr) {
    memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    int n = snprintf(addr->sun_path + 1, sizeof(addr->sun_path) - 1, "%s-%u", name, (unsigned)getuid());
    if (n < 0)
        n = 0;
    if ((size_t)n > sizeof(addr->sun_path) - 2)
        n = (int)sizeof(addr->sun_path) - 2;
    return (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + (size_t)n);
}

void Listen(const char* name) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_un addr;
    socklen_t len = SocketAddress(name, &addr);
    if (bind(fd, (sockaddr*)&addr, len) != 0 || listen(fd, 4) != 0) {
        LogMsg(LOG_WARNING, "Instance socket failed %d", errno);
        close(fd);
        return;
    }
    s_listenSocket = fd;
}

uint64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

// Asks the running copy to raise its window, waiting at most until the
// deadline: true when it answered that it did, or that it runs without a
// window to raise. A holder whose queue is full
// or that never answers costs no more than the step.
bool AskRaise(const char* name, uint64_t deadline) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr;
    socklen_t len = SocketAddress(name, &addr);
    bool raised = false;
    // Another user's socket under the name answers nothing we believe.
    if (connect(fd, (sockaddr*)&addr, len) == 0 && PeerIsThisUser(fd)) {
        for (;;) {
            uint64_t now = NowMs();
            if (now >= deadline)
                break;
            pollfd p = {fd, POLLIN, 0};
            int ready = poll(&p, 1, (int)(deadline - now));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready > 0) {
                char answer = 0;
                raised = read(fd, &answer, 1) == 1 && (answer == '1' || answer == '2');
                if (raised && answer == '2')
                    LogMsg(LOG_NOTE, "Instance socket: the running copy has no window to raise");
            }
            break;
        }
    }
    close(fd);
    return raised;
}

void SleepUntil(uint64_t deadline) {
    for (uint64_t now = NowMs(); now < deadline; now = NowMs()) {
        uint64_t ms = deadline - now;
        timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
    }
}

}  // namespace

unsigned InstanceLockAcquire(const char* windowTitle, bool* timedOut) {
    return InstanceLockAcquireWait(windowTitle, timedOut, INSTANCE_WAIT_MS);
}

unsigned InstanceLockAcquireWait(const char* windowTitle, bool* timedOut, unsigned waitMs) {
    char name[256];
    MakeName(windowTitle, name, sizeof(name));
    char path[768];
    char socketName[280];
    if (timedOut)
        *timedOut = false;

    int fd = -1;
    if (LockFilePath(name, path, sizeof(path), socketName, sizeof(socketName)))
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        LogMsg(LOG_ERROR, "CreateMutexA() failed with GetLastError() %x", (unsigned)errno);
        if (timedOut)
            *timedOut = true;
        return 1;
    }
    // Steps of wall time: asking the holder is part of the step, not added
    // to it.
    uint64_t start = NowMs();
    for (uint64_t step = start;; step += INSTANCE_STEP_MS) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            s_lockFile = fd;
            Listen(socketName);
            return 0;
        }
        if (AskRaise(socketName, step + INSTANCE_STEP_MS)) {
            close(fd);
            return 1;
        }
        if (NowMs() - start >= waitMs)
            break;
        SleepUntil(step + INSTANCE_STEP_MS);
    }
    close(fd);
    if (timedOut)
        *timedOut = true;
    return 1;
}

void InstanceLockSetRaise(InstanceRaiseFunc raise) {
    s_raise = raise;
}

void InstanceLockPoll() {
    if (s_listenSocket < 0)
        return;
    // Asked every frame, and nearly always with nobody asking: a look is
    // cheaper than an accept, which makes and drops a socket to say so.
    pollfd waiting = {s_listenSocket, POLLIN, 0};
    if (poll(&waiting, 1, 0) <= 0)
        return;
    for (;;) {
        int client = accept4(s_listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        // The name is open to every user: only the same user's copy is heard.
        if (!PeerIsThisUser(client)) {
            LogMsg(LOG_WARNING, "Instance socket: another user's request ignored");
            close(client);
            continue;
        }
        InstanceRaiseFunc raise = s_raise.load();
        // Without a window the copy still answers that it runs: the asker
        // has nothing to wait for.
        char answer = (raise && raise()) ? '1' : '2';
        // The asker may have given up and gone: no SIGPIPE for that.
        ssize_t sent = send(client, &answer, 1, MSG_NOSIGNAL);
        (void)sent;
        close(client);
    }
}

void InstanceLockRelease() {
    if (s_listenSocket >= 0) {
        close(s_listenSocket);
        s_listenSocket = -1;
    }
    if (s_lockFile >= 0) {
        close(s_lockFile);
        s_lockFile = -1;
    }
}
