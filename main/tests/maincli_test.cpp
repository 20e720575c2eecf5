#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

std::string Slurp(int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;)
        text.append(buf, (size_t)n);
    close(fd);
    return text;
}

// Runs the program with these arguments (argv, not a shell line).
Outcome RunProgram(const std::vector<std::string>& args) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (!pid) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv = {const_cast<char*>(TQ_MAIN_PROGRAM)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TQ_MAIN_PROGRAM, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Outcome run;
    run.out = Slurp(out[0]);  // small outputs: the pipes never fill
    run.err = Slurp(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TEST(MainCommandLine, BadLinesExitWithStatusTwoAndTheMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"-port=99999999999"}, "Argument port invalid value: 99999999999"},
        {{"-fps=-1"}, "Argument fps invalid value: -1"},
        {{"-bogus"}, "Invalid argument: bogus"},
        {{""}, "Too many arguments: \"\" (empty)"},
        {{"@//x"}, "Invalid file: //x"},
        {{"-email", "say \"hi\""}, "Invalid argument: say \"hi\""},
    };
    for (const Case& c : cases) {
        Outcome run = RunProgram(c.args);
        EXPECT_EQ(run.status, 2) << c.message << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(MainCommandLine, GoodLineRuns) {
    Outcome run = RunProgram({"-windowed", "-port", "6112", "-fps=60"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(" build "), std::string::npos);
}

}  // namespace
