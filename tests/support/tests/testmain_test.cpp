// The shared test main keeps what tests write inside the build's test home
// and leaves nothing behind in the temporary folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool Inside(const char* variable, const std::string& folder) {
    const char* value = getenv(variable);
    return value && std::string(value).rfind(folder, 0) == 0;
}

// Runs this program again, a program of its own as ctest starts it, with
// one variable set, on the disabled cases the filter names.
struct Child {
    pid_t pid;
    int status;
};
Child RunSelf(const char* variable, const std::string& value, const char* filter) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filterArg = std::string("--gtest_filter=") + filter;
    pid_t pid = fork();
    if (!pid) {
        unsetenv("TQ_TEST_HOME_SET");
        setenv("TQ_TESTMAIN_CHILD", "1", 1);
        setenv(variable, value.c_str(), 1);
        execl(self.c_str(), self.c_str(), "--gtest_also_run_disabled_tests", filterArg.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {pid, status};
}

TEST(TestMain, PerUserAndMachineWideFoldersAreTheBuildsOwn) {
    std::string home = TQ_TEST_HOME;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_RUNTIME_DIR", "TMPDIR"})
        EXPECT_TRUE(Inside(variable, home)) << variable;
    EXPECT_EQ(std::filesystem::temp_directory_path().string().rfind(home + "/tmp/run-", 0), 0u)
        << std::filesystem::temp_directory_path();
}

// Run only as the child of the test below: its set-up makes a file in the
// temporary folder, and the death test's child runs that set-up again and
// dies before the tear-down.
class MadeInSetUp : public testing::Test {
protected:
    void SetUp() override {
        m_path = std::filesystem::temp_directory_path() / ("made-" + std::to_string(getpid()));
        std::ofstream(m_path) << "x";
        if (const char* report = getenv("TQ_TESTMAIN_REPORT"))
            std::ofstream(report, std::ios::app) << m_path.string() << "\n";
    }
    void TearDown() override { std::filesystem::remove(m_path); }
    std::filesystem::path m_path;
};

TEST_F(MadeInSetUp, DISABLED_DiesBeforeItsTearDown) {
    if (!getenv("TQ_TESTMAIN_REPORT"))
        GTEST_SKIP() << "the child of TestMain.ADeathTestLeavesNoFileBehind";
    EXPECT_DEATH(abort(), "");
}

TEST(TestMain, ADeathTestLeavesNoFileBehind) {
    std::string report = std::filesystem::temp_directory_path() / "report.txt";
    Child child = RunSelf("TQ_TESTMAIN_REPORT", report, "MadeInSetUp.DISABLED_DiesBeforeItsTearDown");
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    std::ifstream in(report);
    std::vector<std::string> made;
    for (std::string line; std::getline(in, line);)
        made.push_back(line);
    // The test's own set-up and its death-test child's.
    ASSERT_EQ(made.size(), 2u);
    for (const std::string& path : made)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

// Run only as the child of the test below: a case that spends CPU, and a
// death test, whose child must not write a record of its own.
TEST(TestMainCostChild, DISABLED_SpendsAQuarterSecond) {
    if (!getenv("TQ_TESTMAIN_CHILD"))
        GTEST_SKIP() << "the child of TestMain.EachCaseCostIsRecordedOnceAProcess";
    // A quarter of a second of this process's CPU, however loaded the machine.
    std::clock_t until = std::clock() + CLOCKS_PER_SEC / 4;
    volatile unsigned spin = 0;
    while (std::clock() < until)
        spin = spin + 1;
}

// Right after the costly one: its record is its own case's, not the sum so far.
TEST(TestMainCostChild, DISABLED_IsCheap) {
    if (!getenv("TQ_TESTMAIN_CHILD"))
        GTEST_SKIP() << "the child of TestMain.EachCaseCostIsRecordedOnceAProcess";
}

TEST(TestMainCostChild, DISABLED_Dies) {
    if (!getenv("TQ_TESTMAIN_CHILD"))
        GTEST_SKIP() << "the child of TestMain.EachCaseCostIsRecordedOnceAProcess";
    EXPECT_DEATH(abort(), "");
}

TEST(TestMain, EachCaseCostIsRecordedOnceAProcess) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "costs";
    std::filesystem::create_directories(folder);
    Child child = RunSelf("TQ_TEST_COSTS", folder.string(), "TestMainCostChild.*");
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    std::vector<std::filesystem::path> records;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        records.push_back(entry.path());
    ASSERT_EQ(records.size(), 1u);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(records[0].filename().string(), program + "." + std::to_string(child.pid) + ".costs");
    std::ifstream in(records[0]);
    std::vector<std::string> names;
    for (std::string name, wall, cpu; std::getline(in, name, '\t') && std::getline(in, wall, '\t') &&
                                      std::getline(in, cpu);) {
        names.push_back(name);
        if (name == "TestMainCostChild.DISABLED_SpendsAQuarterSecond") {
            EXPECT_GE(std::stod(cpu), 0.24) << cpu;
            EXPECT_GE(std::stod(wall), 0.24) << wall;
        }
        if (name == "TestMainCostChild.DISABLED_IsCheap") {
            EXPECT_LT(std::stod(cpu), 0.2) << cpu;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"TestMainCostChild.DISABLED_SpendsAQuarterSecond",
                                               "TestMainCostChild.DISABLED_IsCheap",
                                               "TestMainCostChild.DISABLED_Dies"}));
}

}  // namespace
