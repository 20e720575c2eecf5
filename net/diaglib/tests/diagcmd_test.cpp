// Commands and their output: whole lines from both streams, lines longer
// than the readers' buffer, a last line without its end, exit codes, a
// program that does not exist and a cancel that kills a child that would
// never end. The children are Python scripts written by the test.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/os/exe/exeevent.h"
#include "net/diaglib/diagint.h"

namespace {

class DiagCommand : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TEST_TMPDIR");
        m_folder = std::filesystem::path(tmp ? tmp : std::filesystem::temp_directory_path().string()) /
                   ("diagcmd-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // "/usr/bin/python3 <script>" for a script of the body.
    std::string Script(const std::string& name, const std::string& body) {
        std::string path = (m_folder / name).string();
        std::ofstream(path) << "import sys, os, time\n" << body;
        return "/usr/bin/python3 " + path;
    }

    std::filesystem::path m_folder;
};

TEST_F(DiagCommand, OutputArrivesInWholeLinesFromBothStreams) {
    struct Case {
        const char* name;
        const char* body;
        std::string expected;  // after the command's own line
    };
    const std::string longLine(20000, 'x');
    const Case cases[] = {
        {"lines", "print('one'); print('two')\n", "one\ntwo\n"},
        {"no last line end", "sys.stdout.write('a\\nb'); sys.stdout.flush()\n", "a\nb"},
        {"errors only", "sys.stderr.write('bad\\n')\n", "bad\n"},
        // Beyond the buffer: its first 8192 bytes as they are, then the rest.
        {"long line", "sys.stdout.write('x' * 20000 + '\\n')\n", longLine + "\n"},
        {"empty", "pass\n", ""},
        {"exit code", "print('out'); sys.exit(3)\n", "out\n'/usr/bin/python3 SCRIPT' exit code 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = Script("s.py", c.body);
        DiagText out;
        DiagRunCommand(line.c_str(), &out, nullptr);
        std::string expected = c.expected;
        size_t at = expected.find("/usr/bin/python3 SCRIPT");
        if (at != std::string::npos)
            expected.replace(at, 23, line);
        EXPECT_EQ(out.Take(), "*--> " + line + " <--*\n" + expected);
    }
}

TEST_F(DiagCommand, TwoStreamsInterleaveByLines) {
    // Each stream writes 200 lines in small pieces; no line is torn by the
    // other stream's.
    std::string line = Script("s.py",
                              "for i in range(200):\n"
                              "    for s in (sys.stdout, sys.stderr):\n"
                              "        s.write('line-%d-' % i); s.flush(); s.write('end\\n'); s.flush()\n");
    DiagText out;
    DiagRunCommand(line.c_str(), &out, nullptr);
    std::string text = out.Take();
    text = text.substr(text.find('\n') + 1);
    unsigned lines = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::string one = text.substr(start, end - start);
        EXPECT_EQ(one.rfind("line-", 0), 0u) << one;
        EXPECT_EQ(one.substr(one.size() - 4), "-end") << one;
        ++lines;
        start = end + 1;
    }
    EXPECT_EQ(lines, 400u);
}

TEST_F(DiagCommand, AMissingProgramIsAnExecFailure) {
    DiagText out;
    DiagRunCommand("tq-no-such-program --all", &out, nullptr);
    std::string text = out.Take();
    EXPECT_EQ(text.rfind("*--> tq-no-such-program --all <--*\nExec() failed 2\n", 0), 0u) << text;
}

TEST_F(DiagCommand, ACancelKillsAChildThatWouldNotEnd) {
    // Whatever part of it has run, the child and what it started (holding
    // the pipes too) go, and the readers see the pipes' end.
    std::string line = Script("s.py",
                              "os.spawnlp(os.P_NOWAIT, 'sleep', 'sleep', '1000')\n"
                              "print('started', flush=True)\n"
                              "time.sleep(1000)\n");
    ExeEvent* cancel = ExeEventCreate(true, true);
    DiagText out;
    DiagRunCommand(line.c_str(), &out, cancel);
    ExeEventClose(cancel);
    std::string text = out.Take();
    // No exit code: the process did not end by itself.
    EXPECT_EQ(text.find("exit code"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("*--> " + line + " <--*\n", 0), 0u) << text;
}

TEST_F(DiagCommand, ACancelEndsTheReadersOfPipesHeldOutsideTheGroup) {
    // The child starts something in a session of its own that keeps its
    // output pipe open: killing the child's group does not end the pipe.
    // Whether the child still runs (killed) or has ended by itself when the
    // cancel comes, the command returns.
    for (const char* end : {"time.sleep(1000)\n", "sys.exit(0)\n"}) {
        SCOPED_TRACE(end);
        std::string pidFile = (m_folder / "held.pid").string();
        std::string line = Script("s.py", "import subprocess\n"
                                          "p = subprocess.Popen(['sleep', '300'], start_new_session=True)\n"
                                          "open('" + pidFile + "', 'w').write(str(p.pid))\n"
                                          "print('started', flush=True)\n" +
                                              std::string(end));
        ExeEvent* cancel = ExeEventCreate(true, false);
        DiagText out;
        std::thread canceler([&] {
            while (out.Copy().find("started\n") == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ExeEventSet(cancel);
        });
        DiagRunCommand(line.c_str(), &out, cancel);
        canceler.join();
        ExeEventClose(cancel);
        std::ifstream pid(pidFile);
        int held = 0;
        pid >> held;
        ASSERT_GT(held, 1);
        kill(held, SIGKILL);
        EXPECT_NE(out.Take().find("started\n"), std::string::npos);
    }
}

TEST(DiagText, LogFileBytesAndTheAddressPage) {
    struct Case {
        std::string in, out;
    };
    const Case files[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb", "a\r\nb"},
        {std::string("x\0y\n", 4), "xy\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"", ""},
    };
    for (const Case& c : files)
        EXPECT_EQ(DiagLogFileBytes(c.in), c.out) << c.in;
    const Case pages[] = {
        {"HTTP/1.1 200 OK\r\n\r\n<html><body>10.1.2.3</body></html>", "10.1.2.3\n\n"},
        {"<body></body>", "\n\n"},
        {"<body>no end", "Invalid http response\n"},
        {"</body><body>", "Invalid http response\n"},
        {"", "Invalid http response\n"},
        {"<body>a</body><body>b</body>", "a\n\n"},
    };
    for (const Case& c : pages)
        EXPECT_EQ(DiagBodyText(c.in), c.out) << c.in;
}

TEST(DiagText, TraceCommandsFollowTheSystemClass) {
    struct Case {
        unsigned osClass;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {0, {"tracert -w 500"}},
        {1, {"tracert -w 500"}},
        {2, {"pathping -w 500 -q 3"}},
        {3, {"tracepath -n"}},
        {4, {}},
    };
    for (const Case& c : cases) {
        const char* commands[4];
        unsigned count = DiagTraceCommands(c.osClass, commands, 4);
        std::vector<std::string> got(commands, commands + count);
        EXPECT_EQ(got, c.commands) << c.osClass;
        EXPECT_EQ(commands[count], nullptr);
    }
}

}  // namespace
