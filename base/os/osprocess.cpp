/*
 * Runs a child process with its two output streams in pipes and creates temporary files.
 * OsProcessStart hands out an OsProcess that the other process calls share and OsProcessClose
 * frees. A reader sleeps in poll on its pipe and on a stop pipe together, so that
 * OsProcessStopReads can wake it from another thread. Wait, kill and close go through Reap, which
 * collects the exit status once and remembers it.
 */
#include "base/os/osprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/rtl/rtlassert.h"

extern char** environ;

struct OsProcess {
    pid_t pid;
    int out[2];   // read ends of standard output and error
    int stop[2];  // readable once the reads are stopped
    bool ended;
    int exitCode;
};

namespace {

// Entries become -1, so a second call closes nothing twice and OsProcessRead can tell a closed
// pipe.
void ClosePair(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0)
            close(fds[i]);
        fds[i] = -1;
    }
}

// Collects the process when it has ended; never blocks.
bool Reap(OsProcess* process) {
    // Once waitpid has collected the child, its number may go to another process, so it is not
    // asked for again.
    if (process->ended)
        return true;
    int status = 0;
    pid_t got;
    while ((got = waitpid(process->pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == 0)
        return false;
    // A failed waitpid counts as ended too, or OsProcessWait would poll on until its limit. A
    // child ended by SIGKILL (9) gives 128 + 9 = 137.
    process->ended = true;
    if (got < 0)
        process->exitCode = -1;
    else if (WIFEXITED(status))
        process->exitCode = WEXITSTATUS(status);
    else
        process->exitCode = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return true;
}

}  // namespace

OsProcess* OsProcessStart(const char* const* argv, uint32_t* error) {
    ASSERT(argv && argv[0]);
    ASSERT(error);
    *error = 0;
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int stop[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = (uint32_t)errno;
        ClosePair(out);
        ClosePair(err);
        ClosePair(stop);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The pipe ends are close-on-exec, but the copies that dup2 makes on 1 and 2 are not, so those
    // stay open in the child.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 stands for a group with the child's own number, which lets OsProcessKill signal it
    // as -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    // The child starts with default signal handling, whatever this process
    // installed or blocked.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int result = posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, a reader would not see the pipe's end even after the
    // child had gone.
    close(out[1]);
    close(err[1]);
    if (result != 0) {
        *error = (uint32_t)result;
        close(out[0]);
        close(err[0]);
        ClosePair(stop);
        return nullptr;
    }
    OsProcess* process = new (std::nothrow) OsProcess{pid, {out[0], err[0]}, {stop[0], stop[1]}, false, 0};
    ASSERT(process);
    return process;
}

int OsProcessRead(OsProcess* process, unsigned stream, void* buffer, unsigned bytes) {
    ASSERT(process);
    ASSERT(stream == OS_PROCESS_STDOUT || stream == OS_PROCESS_STDERR);
    int fd = process->out[stream - 1];
    if (fd < 0)
        return -1;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {process->stop[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Looked at before the data, so a stopped read gives -1 even with output waiting. A
        // hang-up of the output pipe goes on to read, which returns 0 once the pipe is empty.
        if (fds[1].revents)
            return -1;
        ssize_t n = read(fd, buffer, bytes);
        if (n >= 0)
            return (int)n;
        if (errno != EINTR)
            return -1;
    }
}

bool OsProcessWait(OsProcess* process, uint32_t timeoutMs, int* exitCode) {
    ASSERT(process);
    // Short steps: a child's end wakes nothing that could be waited for
    // together with a time limit.
    uint32_t waited = 0;
    while (!Reap(process)) {
        if (waited >= timeoutMs)
            return false;
        // Steps of 1 ms for the first 20, then of 5, the last one cut to the rest: a limit of 23
        // takes twenty steps of 1 and one of 3.
        uint32_t step = waited < 20 ? 1 : 5;
        if (step > timeoutMs - waited)
            step = timeoutMs - waited;
        timespec pause{0, (long)step * 1000000L};
        nanosleep(&pause, nullptr);
        waited += step;
    }
    if (exitCode)
        *exitCode = process->exitCode;
    return true;
}

void OsProcessStopReads(OsProcess* process) {
    ASSERT(process);
    // One byte stays unread: every read from now on sees it.
    if (write(process->stop[1], "x", 1) != 1) {
    }
}

void OsProcessKill(OsProcess* process) {
    ASSERT(process);
    // A collected child gets no signal, as its number may be another process's by now.
    if (Reap(process))
        return;
    // The group first: the child leads it; then the child, in case it left
    // the group.
    kill(-process->pid, SIGKILL);
    kill(process->pid, SIGKILL);
}

void OsProcessClose(OsProcess* process) {
    if (!process)
        return;
    ClosePair(process->out);
    ClosePair(process->stop);
    if (!Reap(process)) {
        OsProcessKill(process);
        int status;
        // This wait may block, but the child was just killed. If it was collected inside
        // OsProcessKill, waitpid fails with ECHILD and the loop ends.
        while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    delete process;
}

bool OsTempFileCreate(const char16_t* folder, const char16_t* prefix, char16_t* path, unsigned chars) {
    ASSERT(folder && prefix && path && chars);
    char name[4096];
    // The 64 bytes kept back hold what follows the folder: a slash, at most 31 bytes of prefix,
    // and six X with the terminator, 39 in all.
    if (!OsPathToNative(folder, name, sizeof(name) - 64))
        return false;
    unsigned used = (unsigned)strlen(name);
    if (used && name[used - 1] != '/')
        name[used++] = '/';
    used += OsStrToNarrow(name + used, prefix, 32);
    std::memcpy(name + used, "XXXXXX", 7);
    int fd = mkstemp(name);
    if (fd < 0)
        return false;
    close(fd);
    // A name cut to fit the caller's room would be another file.
    OsPathFromNative(name, path, chars);
    char back[sizeof(name)];
    if (!OsPathToNative(path, back, sizeof(back)) || strcmp(back, name) != 0) {
        unlink(name);
        path[0] = 0;
        return false;
    }
    return true;
}
