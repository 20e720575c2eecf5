// Child processes and the files they hold, for tests that run the program or
// a whole start in a child.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// Waits until nobody holds the file's lock: an archive is closed on the file
// threads after its handle is gone, and the next program to open it must not
// meet that lock.
inline void TestWaitUnlocked(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            close(fd);
        if (free)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << path << " stays locked";
}

// The child's wait status. A child that outlives the limit never would end:
// it is killed and the test fails, naming it.
inline int TestWaitChild(pid_t pid, std::chrono::milliseconds limit, const char* what) {
    int status = 0;
    auto until = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << what << " did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

// Runs a test's body in a child of its own: for what only a fresh process
// shows (the first start of a process-wide layer, counters from zero, a
// shut-down that is final), so the test program's other tests neither meet
// it nor are met by it. The child's failures are shown by the parent.
template <class Body>
void TestInFreshProcess(Body body) {
    EXPECT_EXIT(
        {
            body();
            fflush(nullptr);
            _exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}
