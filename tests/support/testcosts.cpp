#include "tests/support/testcosts.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double TestCostsCpuSeconds() {
    double seconds = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage used{};
        if (getrusage(who, &used) == 0)
            seconds += used.ru_utime.tv_sec + used.ru_utime.tv_usec / 1e6 + used.ru_stime.tv_sec +
                       used.ru_stime.tv_usec / 1e6;
    }
    return seconds;
}

struct TestCostsCase {
    std::string name;
    double wall;
    double cpu;
};

class TestCostsListener : public testing::EmptyTestEventListener {
public:
    std::vector<TestCostsCase> m_cases;

private:
    void OnTestStart(const testing::TestInfo&) override {
        m_start = std::chrono::steady_clock::now();
        m_cpu = TestCostsCpuSeconds();
    }
    void OnTestEnd(const testing::TestInfo& info) override {
        std::chrono::duration<double> wall = std::chrono::steady_clock::now() - m_start;
        m_cases.push_back({std::string(info.test_suite_name()) + "." + info.name(), wall.count(),
                           TestCostsCpuSeconds() - m_cpu});
    }
    std::chrono::steady_clock::time_point m_start;
    double m_cpu = 0;
};

// Owned by GoogleTest's listener list once appended.
TestCostsListener* s_testCosts;
std::string s_testCostsFolder;

}  // namespace

void TestCostsInstall() {
    const char* folder = getenv("TQ_TEST_COSTS");
    if (!folder || !*folder)
        return;
    s_testCostsFolder = folder;
    // A program a case starts (this one again, say) is that case's cost,
    // counted where the case reaps it: it writes no record of its own.
    unsetenv("TQ_TEST_COSTS");
    s_testCosts = new TestCostsListener;
    testing::UnitTest::GetInstance()->listeners().Append(s_testCosts);
}

void TestCostsWrite(const char* argv0) {
    if (!s_testCosts)
        return;
    std::string program = argv0;
    program = program.substr(program.rfind('/') + 1);
    std::string path = s_testCostsFolder + "/" + program + "." + std::to_string(getpid()) + ".costs";
    // Appended: a later process given the same pid keeps the earlier's cases.
    FILE* out = fopen(path.c_str(), "a");
    if (!out) {
        fprintf(stderr, "test costs: cannot write %s\n", path.c_str());
        return;
    }
    for (const TestCostsCase& c : s_testCosts->m_cases)
        fprintf(out, "%s\t%.3f\t%.3f\n", c.name.c_str(), c.wall, c.cpu);
    fclose(out);
}
