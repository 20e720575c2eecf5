#include "base/os/ospatch.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/os/oscmd.h"
#include "base/os/ospath.h"
#include "base/os/ostime.h"
#include "base/rtl/log.h"

namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The patching program, built beside the installation tests.
std::string ProbePath() {
    return TQ_OSPATCH_PROBE;
}

std::u16string Wide(const std::string& s) {
    char16_t buf[MAX_PATH];
    OsPathFromNative(s.c_str(), buf, MAX_PATH);
    return buf;
}

class OsPatchFlow : public testing::Test {
protected:
    void SetUp() override {
        // Children of death tests are forked and share this test's folder.
        GTEST_FLAG_SET(death_test_style, "fast");
        char tmpl[] = "/tmp/tqpatch.XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_dir = tmpl;
        m_prog = m_dir + "/prog";
        m_marker = m_dir + "/marker";
        std::string probe = ReadFile(ProbePath());
        ASSERT_FALSE(probe.empty());
        std::ofstream(m_prog, std::ios::binary) << probe;
        chmod(m_prog.c_str(), 0755);
        // The new program: the same code with different bytes.
        m_image = probe + "NEW-IMAGE-TRAILER";
        std::ofstream(m_dir + "/new.bin", std::ios::binary) << m_image;
    }
    void TearDown() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_EQ(system(("rm -rf " + m_dir).c_str()), 0);
    }

    int Run(const std::string& args) { return system((m_prog + " " + args).c_str()); }
    // Waits, bounded, for the marker to hold this many lines.
    // Each run is a new process; a loaded machine may take many seconds.
    std::string WaitMarker(size_t lines) {
        std::string text;
        for (int i = 0; i < 6000; ++i) {
            text = ReadFile(m_marker);
            if ((size_t)std::count(text.begin(), text.end(), '\n') >= lines)
                break;
            std::this_thread::sleep_for(10ms);
        }
        return text;
    }
    std::string Listing() {
        std::string out;
        for (const char* name : {".tmp", ".000", ".001", ".002"})
            if (Exists(m_prog + name))
                out += name;
        return out;
    }

    std::string m_dir, m_prog, m_marker, m_image;
};

TEST_F(OsPatchFlow, NewImageEndsUpRunningWithNothingLeft) {
    ASSERT_EQ(Run("--install " + m_marker + " " + m_dir + "/new.bin " + m_prog), 0);
    std::string text = WaitMarker(2);
    // The old program ran, then the new one under the real name with the same
    // arguments; the temporary image ended without going on.
    std::string args = " --install " + m_marker + " " + m_dir + "/new.bin " + m_prog + "\n";
    EXPECT_EQ(text, m_prog + " old" + args + m_prog + " new" + args);
    EXPECT_TRUE(ReadFile(m_prog) == m_image);
    struct stat st;
    ASSERT_EQ(stat(m_prog.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // The new program removed the temporary image when it started.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Listing(), "");
}

TEST_F(OsPatchFlow, ABlockedTmpNameMovesOnToTheNext) {
    // A ".tmp" that cannot be replaced (here a folder with content).
    ASSERT_EQ(mkdir((m_prog + ".tmp").c_str(), 0777), 0);
    std::ofstream(m_prog + ".tmp/keep") << "x";
    ASSERT_EQ(Run("--install " + m_marker + " " + m_dir + "/new.bin " + m_prog), 0);
    std::string text = WaitMarker(2);
    EXPECT_NE(text.find(m_prog + " new"), std::string::npos) << text;
    EXPECT_TRUE(ReadFile(m_prog) == m_image);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Listing(), ".tmp");  // only the folder the test made
}

TEST_F(OsPatchFlow, CleanUpStopsAtTheFirstMissingName) {
    for (const char* name : {".tmp", ".000", ".002"})
        std::ofstream(m_prog + name) << "old";
    ASSERT_EQ(Run("--plain " + m_marker), 0);
    EXPECT_EQ(WaitMarker(1), m_prog + " --plain " + m_marker + "\n");
    EXPECT_EQ(Listing(), ".002");
}

void InstallWithoutBytes(const char16_t* target) {
    const char* argv[] = {"/some/where/tarnhollow", "-a", "b c", "dir with\\", ""};
    OsSetCommandLine(5, argv);
    OsPatchInstall(nullptr, 0, target, true);
}

TEST_F(OsPatchFlow, WithoutBytesOnlyStartsTheTarget) {
    std::string script = m_dir + "/installed";
    // One line per argument: each must arrive as it was given.
    std::ofstream(script) << "#!/bin/sh\nprintf '[%s]\\n' \"$0\" \"$@\" > " << m_marker << "\n";
    chmod(script.c_str(), 0755);
    std::u16string target = Wide(script);
    // The lock stays with the installing process, so it runs in a child.
    EXPECT_EXIT(
        {
            InstallWithoutBytes(target.c_str());
            exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(WaitMarker(6), "[" + script + "]\n[-a]\n[b c]\n[dir with\\]\n[]\n[-image]\n");
}

std::vector<std::string> s_logged;

void KeepLine(int, const char16_t* text) {
    std::string line;
    for (const char16_t* p = text; *p; ++p)
        line += (char)*p;
    s_logged.push_back(line);
}

// A new program that cannot be written or started is the user's to mend:
// a failure the caller shows, logged without the account's password.
TEST_F(OsPatchFlow, PatchFilesThatCannotBeWrittenOrStartedFailLoggedWithoutThePassword) {
    std::u16string target = Wide(m_prog);
    const char* argv[] = {"/some/where/Tq", "-email", "a@b.test", "-password", "hunter2x", "/password=hunter3y",
                          "-PASSWORD:hunter4z", "-password", "-hunter5w", "-windowed"};
    OsSetCommandLine(10, argv);
    s_logged.clear();
    ASSERT_TRUE(LogSinkInstall(KeepLine));
    // A patch that is no program cannot be started.
    EXPECT_FALSE(OsPatchInstall("abc", 3, target.c_str(), false));
    // Every one of the 1,001 names is taken by a folder that cannot be replaced.
    for (int i = -1; i < 1000; ++i) {
        char16_t name[MAX_PATH];
        OsPatchImageName(target.c_str(), i, name, MAX_PATH);
        char native[MAX_PATH * 4];
        OsPathToNative(name, native, sizeof(native));
        unlink(native);
        ASSERT_EQ(mkdir(native, 0777), 0);
        std::ofstream(std::string(native) + "/keep") << "x";
    }
    EXPECT_FALSE(OsPatchInstall("abc", 3, target.c_str(), false));
    LogSinkRemove(KeepLine);
    const char* noArgs[] = {"tq"};
    OsSetCommandLine(1, noArgs);
    std::string all;
    for (const std::string& line : s_logged)
        all += line + "\n";
    EXPECT_NE(all.find("Unable to execute patch file '" + m_prog + ".tmp'"), std::string::npos) << all;
    EXPECT_NE(all.find("Unable to write patch file '" + m_prog + ".999'"), std::string::npos) << all;
    // The command that failed, with the password's values blanked.
    EXPECT_NE(all.find("posix_spawn(" + m_prog + ".tmp -email a@b.test -password * /password=* -PASSWORD:* -password * -windowed)"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("hunter"), std::string::npos) << all;
    EXPECT_EQ(all.find("CreateProcess"), std::string::npos) << all;
}

unsigned ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What the program writes (the archive, the new program) may be read by
// everyone and changed by its user only, whatever mode it was made with,
// and no more than the user's umask lets through.
TEST_F(OsPatchFlow, FilesAreWritableByTheirUserOnlyUnderTheUmask) {
    struct Case {
        mode_t umask;
        unsigned data, program;
    } cases[] = {{0, 0644, 0755}, {022, 0644, 0755}, {027, 0640, 0750}, {077, 0600, 0700}};
    for (const Case& c : cases) {
        mode_t old = umask(c.umask);
        std::string data = m_dir + "/data", program = m_dir + "/program";
        unlink(data.c_str());
        ASSERT_EQ(close(open(data.c_str(), O_CREAT | O_WRONLY, 0666)), 0);
        chmod(data.c_str(), 0666);
        OsSetFileOpenSecurity(Wide(data).c_str());
        EXPECT_EQ(ModeOf(data), c.data) << std::oct << c.umask;
        // The new program, written over an old one that anyone could change.
        std::ofstream(program) << "old";
        chmod(program.c_str(), 0777);
        EXPECT_TRUE(OsPatch(Wide(program).c_str(), "new", 3, 0));
        EXPECT_EQ(ModeOf(program), c.program) << std::oct << c.umask;
        OsSetFileOpenSecurity(Wide(program).c_str());
        EXPECT_EQ(ModeOf(program), c.program) << std::oct << c.umask;
        EXPECT_EQ(OsFileModeFor(false), c.data);
        umask(old);
    }
}

// A fresh folder that every user may write to, as the temporary folder.
std::string SharedFolder() {
    char tmpl[] = "/tmp/tqlock.XXXXXX";
    if (!mkdtemp(tmpl))
        return "";
    chmod(tmpl, 01777);
    return tmpl;
}

TEST(OsPatchLockTest, LockThatCannotBeOpenedIsLoggedNotFatal) {
    std::string dir = SharedFolder();
    ASSERT_FALSE(dir.empty());
    // A folder where the lock file belongs: nobody can open it as a file.
    ASSERT_EQ(mkdir((dir + "/KV-Mutex-OsPatch").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir + "/KV-Mutex-OsPatch-" + std::to_string(geteuid())).c_str(), 0777), 0);
    setenv("TMPDIR", dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    EXPECT_FALSE(OsPatchLock());
    EXPECT_EQ(OsPatchStartup(), 1u);  // the program goes on
    unsetenv("TMPDIR");
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// One user's lock file in the shared temporary folder must not keep another
// user from starting the program.
TEST(OsPatchLockTest, EachUserTakesALockOfItsOwn) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to act as a second user";
    std::string dir = SharedFolder();
    ASSERT_FALSE(dir.empty());
    setenv("TMPDIR", dir.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(OsPatchStartup(), 1u);  // takes and releases this user's lock
    // Forked without a new start, so the child uses the same folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            _exit(OsPatchLock() ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct stat st;
    ASSERT_EQ(stat((dir + "/KV-Mutex-OsPatch-65534").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unsetenv("TMPDIR");
    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// A thread begun while the quit signals were held at the start keeps them
// blocked; the program it starts must still answer them (a shell that
// clears its mask would hide the fault).
TEST(OsPatch, TheStartedProgramAnswersTheQuitSignals) {
    char tmpl[] = "/tmp/tqpatchmask.XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string dir = tmpl, prog = dir + "/prog", out = dir + "/mask";
    std::ofstream(prog) << "#!/bin/bash\ngrep SigBlk /proc/self/status > " << out << ".part; mv " << out
                        << ".part " << out << "\n";
    ASSERT_EQ(chmod(prog.c_str(), 0755), 0);
    bool started = false;
    std::thread held([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        started = OsPatchRun(Wide(prog).c_str(), false);
    });
    held.join();
    ASSERT_TRUE(started);
    std::string text;
    for (int i = 0; i < 6000 && text.empty(); ++i) {
        text = ReadFile(out);
        if (text.empty())
            std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(text.rfind("SigBlk:", 0), 0u) << text;
    unsigned long long blocked = strtoull(text.c_str() + 7, nullptr, 16);
    EXPECT_FALSE(blocked & (1ull << (SIGINT - 1))) << text;
    EXPECT_FALSE(blocked & (1ull << (SIGTERM - 1))) << text;
    ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

TEST(OsPatch, ImageNames) {
    struct {
        const char16_t* path;
        int index;
        const char16_t* expected;
    } cases[] = {
        {u"\\opt\\game\\tarnhollow", -1, u"\\opt\\game\\tarnhollow.tmp"},
        {u"\\opt\\game\\Tarnhollow.exe", -1, u"\\opt\\game\\Tarnhollow.tmp"},
        {u"\\opt\\game\\Tarnhollow.exe", 0, u"\\opt\\game\\Tarnhollow.000"},
        {u"\\opt\\game\\Tarnhollow.exe", 999, u"\\opt\\game\\Tarnhollow.999"},
        {u"\\opt\\game.d\\tarnhollow", 7, u"\\opt\\game.d\\tarnhollow.007"},
    };
    for (const auto& c : cases) {
        char16_t buf[MAX_PATH];
        OsPatchImageName(c.path, c.index, buf, MAX_PATH);
        EXPECT_EQ(std::u16string(buf), std::u16string(c.expected));
    }
}

TEST(OsPatch, TimeFromDayMinute) {
    EXPECT_EQ(OsTimeFromDayMinute(0), 94354848000000000ull);  // 1900-01-01 00:00
    EXPECT_EQ(OsTimeFromDayMinute(0x10000), 94354848000000000ull + 600000000ull);
    EXPECT_EQ(OsTimeFromDayMinute(1), 94354848000000000ull + 864000000000ull);
    // 109,207 days after 1601 is 1900-01-01.
    EXPECT_EQ(94354848000000000ull, 109207ull * 864000000000ull);
    EXPECT_EQ(OsTimeFromDayMinute(0xFFFFFFFF), 94354848000000000ull + 65535ull * 864000000000ull +
                                                   65535ull * 600000000ull);
}

}  // namespace
