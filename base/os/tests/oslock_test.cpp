#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/os/oslock.h"

namespace {

// Answers raise requests, counting them, and polls the lock on a thread of its
// own while it lives.
class RaisePoller {
public:
    RaisePoller() {
        s_raised = 0;
        InstanceLockSetRaise([] {
            ++s_raised;
            return true;
        });
        m_thread = std::thread([this] {
            while (!m_stop) {
                InstanceLockPoll();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~RaisePoller() {
        m_stop = true;
        m_thread.join();
        InstanceLockSetRaise(nullptr);
    }
    static int Raised() { return s_raised.load(); }

private:
    static inline std::atomic<int> s_raised{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Environment variables set for one test, the old values put back after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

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
    {
        RaisePoller poller;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ChildAcquire(title, 60000), 10);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(RaisePoller::Raised(), 1);
    }
    InstanceLockRelease();
}

// A holder without a window (no screen, or its windows closed) still
// answers: the second copy ends at once, as when a window was raised.
TEST(InstanceLock, AHolderWithoutAWindowAnswersThatItRuns) {
    std::string title = UniqueTitle("nowindow");
    bool timedOut = true;
    ASSERT_EQ(InstanceLockAcquireWait(title.c_str(), &timedOut, 0), 0u);
    std::atomic<bool> stop{false};
    std::thread poller([&stop] {
        while (!stop) {
            InstanceLockPoll();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    for (bool withRaise : {false, true}) {
        // A window layer that finds no window, or none at all.
        InstanceLockSetRaise(withRaise ? +[] { return false; } : nullptr);
        EXPECT_EQ(ChildAcquire(title, 20000), 10) << withRaise;
    }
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
    // Without a runtime folder the name is the plain one built below.
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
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

// Another user on the machine: a child process that runs as "nobody".
constexpr uid_t OTHER_USER = 65534;

// Without a runtime folder, another user who creates the lock file in the
// shared temporary folder first, holds it and answers on the socket's name
// does not keep the program from starting; nor does one who made its folder.
TEST(InstanceLock, AnotherUsersFileAndSocketDoNotStandInTheWay) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    char shared[] = "/tmp/tq-shared-XXXXXX";
    ASSERT_NE(mkdtemp(shared), nullptr);
    ASSERT_EQ(chmod(shared, 01777), 0);
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv temp("TMPDIR", shared);
    char home[] = "/tmp/tq-home-XXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    ScopedEnv homeEnv("HOME", home);
    ScopedEnv cacheEnv("XDG_CACHE_HOME", nullptr);
    std::string title = UniqueTitle("squat");
    std::string name = "KV-Mutex-Window-" + title + "-" + std::to_string(getuid());
    const std::string own = std::string(shared) + "/KV-Mutex-" + std::to_string(geteuid());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t other = fork();
    if (other == 0) {
        if (setgid(OTHER_USER) != 0 || setuid(OTHER_USER) != 0)
            _exit(2);
        int file = open((std::string(shared) + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT, 0644);
        if (file < 0 || flock(file, LOCK_EX) != 0)
            _exit(3);
        // The folder a copy of this user's would make, made first.
        if (mkdir(own.c_str(), 0777) != 0)
            _exit(4);
        int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path + 1, name.data(), name.size());
        socklen_t len = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (bind(listener, (sockaddr*)&addr, len) != 0 || listen(listener, 8) != 0)
            _exit(5);
        (void)!write(ready[1], "r", 1);
        for (;;) {
            int asker = accept(listener, nullptr, nullptr);
            if (asker >= 0) {
                (void)!write(asker, "1", 1);
                close(asker);
            }
        }
    }
    // Ends the other user's process however the test ends.
    struct Ender {
        pid_t pid;
        ~Ender() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } ender{other};
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // The squatted folder is passed over for one in the user's cache folder;
    // once it is gone, a private one of the user's is taken.
    const std::string cached = std::string(home) + "/.cache/KV-Mutex-" + std::to_string(geteuid());
    EXPECT_EQ(ChildAcquire(title, 500), 0);
    EXPECT_TRUE(std::filesystem::exists(cached + "/" + name + ".lock"));
    struct stat st{};
    ASSERT_EQ(stat(cached.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::remove_all(own);
    EXPECT_EQ(ChildAcquire(title, 500), 0);
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_TRUE(std::filesystem::exists(own + "/" + name + ".lock"));
    close(ready[0]);
    close(ready[1]);
    std::filesystem::remove_all(shared);
    std::filesystem::remove_all(home);
}

// The holder's socket has a name every user can reach: another user's
// request raises nothing and hears nothing.
TEST(InstanceLock, HolderIgnoresAnotherUsersRequest) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // Without a runtime folder the name is the plain one built below.
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    std::string title = UniqueTitle("foreign");
    bool timedOut = true;
    ASSERT_EQ(InstanceLockAcquireWait(title.c_str(), &timedOut, 0), 0u);
    {
        RaisePoller poller;
        std::string name = "KV-Mutex-Window-" + title + "-" + std::to_string(getuid());
        pid_t other = fork();
        if (other == 0) {
            alarm(20);
            if (setgid(OTHER_USER) != 0 || setuid(OTHER_USER) != 0)
                _exit(2);
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            memcpy(addr.sun_path + 1, name.data(), name.size());
            socklen_t len = (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (connect(fd, (sockaddr*)&addr, len) != 0)
                _exit(3);
            char answer = 0;
            _exit(read(fd, &answer, 1) == 1 ? answer : 0);
        }
        int status = 0;
        waitpid(other, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "answered '" << (char)WEXITSTATUS(status) << "'";
        EXPECT_EQ(RaisePoller::Raised(), 0);
        // The user's own copy is still heard.
        EXPECT_EQ(ChildAcquire(title, 60000), 10);
        EXPECT_EQ(RaisePoller::Raised(), 1);
    }
    InstanceLockRelease();
}

// Copies in sessions with runtime folders of their own hold locks of their
// own: one session's holder answers its own session's copies, never
// another's, and is not kept from listening by the other session's.
TEST(InstanceLock, EachRuntimeFolderHasAHolderOfItsOwn) {
    std::string title = UniqueTitle("sessions");
    std::string other = std::string(getenv("TEST_TMPDIR") ? getenv("TEST_TMPDIR") : "/tmp/") + "lock-other-" +
                        std::to_string(getpid());
    std::filesystem::create_directories(other);
    std::filesystem::permissions(other, std::filesystem::perms::owner_all);
    bool timedOut = true;
    ASSERT_EQ(InstanceLockAcquireWait(title.c_str(), &timedOut, 0), 0u);
    {
        RaisePoller poller;
        int ready[2], done[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(done), 0);
        pid_t holder = fork();
        if (holder == 0) {
            alarm(30);
            setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
            bool childTimedOut = false;
            unsigned held = InstanceLockAcquireWait(title.c_str(), &childTimedOut, 0);
            (void)!write(ready[1], held == 0 ? "0" : "1", 1);
            // Holds on without answering, until told.
            char c;
            (void)!read(done[0], &c, 1);
            _exit(0);
        }
        char held = 0;
        ASSERT_EQ(read(ready[0], &held, 1), 1);
        EXPECT_EQ(held, '0');
        {
            ScopedEnv runtime("XDG_RUNTIME_DIR", other.c_str());
            // The other session's holder does not answer: its copy times out.
            EXPECT_EQ(ChildAcquire(title, 500), 11);
        }
        EXPECT_EQ(RaisePoller::Raised(), 0) << "a copy of another session raised this one";
        (void)!write(done[1], "x", 1);
        waitpid(holder, nullptr, 0);
        // This session's copy still reaches this holder.
        EXPECT_EQ(ChildAcquire(title, 60000), 10);
        EXPECT_EQ(RaisePoller::Raised(), 1);
        for (int fd : {ready[0], ready[1], done[0], done[1]})
            close(fd);
    }
    InstanceLockRelease();
    std::filesystem::remove_all(other);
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
