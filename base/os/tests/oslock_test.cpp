#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/os/oslock.h"

namespace {

std::string UniqueTitle(const char* tag) {
    return std::string("TqTest-") + tag + "-" + std::to_string(getpid());
}

// Runs the acquisition in a child process; returns result * 10 + timedOut.
int ChildAcquire(const std::string& title, unsigned waitMs) {
    pid_t pid = fork();
    if (pid == 0) {
        bool timedOut = false;
        unsigned result = InstanceLockAcquireWait(title.c_str(), &timedOut, waitMs);
        _exit((int)(result * 10 + (timedOut ? 1 : 0)));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstanceLock, SecondCopyTimesOutWhenNoWindowAnswers) {
    std::string title = UniqueTitle("timeout");
    bool timedOut = true;
    ASSERT_EQ(InstanceLockAcquireWait(title.c_str(), &timedOut, 0), 0u);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(ChildAcquire(title, 500), 11);
    InstanceLockRelease();
}

TEST(InstanceLock, SecondCopyRaisesTheFirstAndStops) {
    std::string title = UniqueTitle("raise");
    bool timedOut = true;
    ASSERT_EQ(InstanceLockAcquireWait(title.c_str(), &timedOut, 0), 0u);
    static std::atomic<int> raised{0};
    InstanceLockSetRaise([] {
        ++raised;
        return true;
    });
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop) {
            InstanceLockPoll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ChildAcquire(title, 60000), 10);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(raised.load(), 1);
    stop = true;
    poller.join();
    InstanceLockSetRaise(nullptr);
    InstanceLockRelease();
}

// A copy that gave up waiting has closed its end before the holder answers;
// the holder goes on running.
TEST(InstanceLock, HolderSurvivesACopyThatGaveUp) {
    std::string title = UniqueTitle("gaveup");
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL);
            bool timedOut = false;
            if (InstanceLockAcquireWait(title.c_str(), &timedOut, 0) != 0)
                _exit(3);
            InstanceLockSetRaise([] { return true; });
            // Asks once, hears nothing within its step, and ends.
            if (ChildAcquire(title, 0) != 11)
                _exit(4);
            InstanceLockPoll();
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A holder that never answers, with room in its queue or with the queue
// full: the wait ends when the limit runs out, each step counted as the time
// it took.
TEST(InstanceLock, LimitHoldsWhenTheHolderNeverAnswers) {
    std::string title = UniqueTitle("silent");
    bool timedOut = true;
    ASSERT_EQ(InstanceLockAcquireWait(title.c_str(), &timedOut, 0), 0u);
    InstanceLockSetRaise([] { return true; });  // never polled
    constexpr unsigned WAIT_MS = 2000;
    auto timed = [&](const char* what) {
        auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            alarm(20);
            bool childTimedOut = false;
            unsigned result = InstanceLockAcquireWait(title.c_str(), &childTimedOut, WAIT_MS);
            _exit((int)(result * 10 + (childTimedOut ? 1 : 0)));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 11) << what << " status " << status;
        EXPECT_GE(ms.count(), WAIT_MS) << what;
        EXPECT_LT(ms.count(), WAIT_MS + 1000) << what;
    };
    timed("queue with room");
    // Fill the holder's queue with connections nobody accepts.
    std::string name = "KV-Mutex-Window-" + title + "-" + std::to_string(getuid());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path + 1, name.data(), name.size());
    socklen_t len = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    std::vector<int> fillers;
    for (int i = 0; i < 64; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
        if (connect(fd, (sockaddr*)&addr, len) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            break;
        }
    }
    ASSERT_LT(fillers.size(), 64u) << "the queue did not fill";
    timed("full queue");
    for (int fd : fillers)
        close(fd);
    InstanceLockSetRaise(nullptr);
    InstanceLockRelease();
}

TEST(InstanceLock, AbandonedLockIsTaken) {
    std::string title = UniqueTitle("abandon");
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t pid = fork();
    if (pid == 0) {
        bool timedOut = false;
        char c = InstanceLockAcquireWait(title.c_str(), &timedOut, 0) == 0 ? 'y' : 'n';
        (void)!write(fromChild[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        _exit(0);  // ends without releasing
    }
    char c = 0;
    ASSERT_EQ(read(fromChild[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)!write(toChild[1], "x", 1);
    });
    bool timedOut = true;
    EXPECT_EQ(InstanceLockAcquireWait(title.c_str(), &timedOut, 10000), 0u);
    EXPECT_FALSE(timedOut);
    ender.join();
    int status;
    waitpid(pid, &status, 0);
    InstanceLockRelease();
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
        close(fd);
}

TEST(CritSect, IsRecursiveAndExcludesOtherThreads) {
    CritSect cs;
    CritSectInit(&cs);
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            CritSectScope outer(&cs);
            CritSectScope inner(&cs);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    CritSectDelete(&cs);
}

}  // namespace
