#include <gtest/gtest.h>

#include <stdlib.h>

#include "tests/support/testcosts.h"

#include <cstdlib>
#include <filesystem>
#include <string>

// ThreadSanitizer reads this at start-up. The SDL and Mesa libraries are not
// built for it: their own threads synchronise in ways it cannot see.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libSDL2\n"
           "race:swrast_dri.so\n"
           "race:libgallium\n"
           "race:libGLX_mesa.so\n";
}

// LeakSanitizer reads this at start-up. Where a display is set, SDL opens
// the desktop's message bus, whose library keeps a buffer until the process
// ends; that is not ours to free. A test program with more to suppress
// defines its own list.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

// CTest may run a program's cases a group at a time, as GoogleTest's shards
// (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX). Once this process has chosen its
// cases, a run of this program that a test starts chooses its own.
class TestMainShardsChosen : public testing::EmptyTestEventListener {
    void OnTestIterationStart(const testing::UnitTest&, int) override {
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Crash reports of death tests, the registry stand-in and other per-user
    // files go to a folder of the build, not to the user's own folders. The
    // marker keeps re-executed death-test children on what their parent set.
    std::string ownTemp;
    if (!getenv("TQ_TEST_HOME_SET")) {
        std::string home = TQ_TEST_HOME;
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        // The machine-wide folders too: a test run as root writes none of
        // the machine's own.
        setenv("XDG_DATA_DIRS", (home + "/share").c_str(), 1);
        std::filesystem::create_directories(home + "/run");
        std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        // Temporary files of one build stay apart from another build's
        // running the same tests beside it.
        std::filesystem::create_directories(home + "/tmp");
        setenv("TEST_TMPDIR", (home + "/tmp/").c_str(), 1);
        // This program's own temporary folder, removed when it ends: a
        // death test's child runs the fixture's set-up and dies before its
        // tear-down, leaving what the set-up made in it.
        std::string pattern = home + "/tmp/run-XXXXXX";
        if (mkdtemp(pattern.data())) {
            ownTemp = pattern;
            setenv("TMPDIR", ownTemp.c_str(), 1);
        }
        setenv("TQ_TEST_HOME_SET", "1", 1);
    }
    // Death tests fork; the thread-safe style re-executes the binary so that
    // threads started by earlier tests cannot deadlock the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TestMainShardsChosen);
    TestCostsInstall();
    int result = RUN_ALL_TESTS();
    // A forked death-test child never returns here.
    TestCostsWrite(argv[0]);
    if (!ownTemp.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(ownTemp, ignored);
    }
    return result;
}
