// Child processes: exit codes and signals, reads to the pipes' end, a kill,
// a program that does not exist, reads stopped; temporary files by prefix.
#include "base/os/osprocess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "base/os/ospath.h"

namespace {

// Blocks until the stream ends. A result of 0 and an error both stop the loop, so callers cannot
// tell them apart. The small buffer makes longer output arrive in pieces, and the count is needed
// because the bytes carry no terminator.
std::string ReadAll(OsProcess* process, unsigned stream) {
    std::string text;
    char buffer[64];
    int got;
    while ((got = OsProcessRead(process, stream, buffer, sizeof(buffer))) > 0)
        text.append(buffer, (size_t)got);
    return text;
}

// A child ended by a signal reports 128 plus the signal number, so SIGTERM, 15, gives 143.
TEST(OsProcess, ExitCodesOutputAndErrors) {
    struct Case {
        std::vector<const char*> argv;
        int exitCode;
        std::string out, err;
    };
    const Case cases[] = {
        {{"/usr/bin/python3", "-c", "print('hi')"}, 0, "hi\n", ""},
        {{"/usr/bin/python3", "-c", "import sys; sys.stderr.write('e'); sys.exit(7)"}, 7, "", "e"},
        {{"/usr/bin/python3", "-c", "import os, signal; os.kill(os.getpid(), signal.SIGTERM)"}, 128 + 15, "", ""},
        // Standard input is the null device: a reader of it ends at once.
        {{"/usr/bin/python3", "-c", "import sys; print(len(sys.stdin.read()))"}, 0, "0\n", ""},
        // Found on the search path.
        {{"python3", "-c", "print(1)"}, 0, "1\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = c.argv;
        // The argument list is ended by a null pointer, added to a copy because the table is
        // const.
        argv.push_back(nullptr);
        // Starts at a value other than 0, so the check below proves that a successful start writes
        // it.
        uint32_t error = 99;
        OsProcess* process = OsProcessStart(argv.data(), &error);
        ASSERT_NE(process, nullptr) << c.argv.back();
        EXPECT_EQ(error, 0u);
        // Reading one stream to its end before the other works only because these children write
        // little: one that filled the error pipe meanwhile would block, and so would this read.
        EXPECT_EQ(ReadAll(process, OS_PROCESS_STDOUT), c.out) << c.argv.back();
        EXPECT_EQ(ReadAll(process, OS_PROCESS_STDERR), c.err) << c.argv.back();
        int code = -5;
        // A false result means the child has not ended within the wait, so the loop simply asks
        // again.
        while (!OsProcessWait(process, 1000, &code)) {
        }
        EXPECT_EQ(code, c.exitCode) << c.argv.back();
        OsProcessClose(process);
    }
}

TEST(OsProcess, AMissingProgramAndAKill) {
    const char* missing[] = {"tq-no-such-program", nullptr};
    uint32_t error = 0;
    // The missing program is reported by the start itself, not by a child that runs and exits with
    // an error code.
    EXPECT_EQ(OsProcessStart(missing, &error), nullptr);
    EXPECT_EQ(error, (uint32_t)ENOENT);

    const char* forever[] = {"/usr/bin/python3", "-c", "import time; print('up', flush=True); time.sleep(1000)",
                             nullptr};
    OsProcess* process = OsProcessStart(forever, &error);
    ASSERT_NE(process, nullptr);
    char buffer[8];
    std::string up;
    // Waits for the child's first output, which proves that it is running. A read may return fewer
    // bytes than asked for, and no more than the missing ones are requested.
    while (up.size() < 3) {
        int got = OsProcessRead(process, OS_PROCESS_STDOUT, buffer, 3 - (unsigned)up.size());
        ASSERT_GT(got, 0);
        up.append(buffer, (size_t)got);
    }
    EXPECT_EQ(up, "up\n");
    int code = 0;
    // A wait of 0 only asks for the state; false shows the child is still alive before the kill.
    EXPECT_FALSE(OsProcessWait(process, 0, &code));
    OsProcessKill(process);
    // The child's death closes its end of the pipe, so this read ends with nothing more to
    // deliver.
    EXPECT_EQ(ReadAll(process, OS_PROCESS_STDOUT), "");
    while (!OsProcessWait(process, 1000, &code)) {
    }
    // 9 is SIGKILL, so the code is 137.
    EXPECT_EQ(code, 128 + 9);
    OsProcessClose(process);
}

TEST(OsProcess, StoppedReadsEndWhileThePipesStayOpen) {
    // A child that writes nothing and never ends: a blocked read and every
    // later one end at the stop; the child is still there to be killed.
    const char* forever[] = {"/usr/bin/python3", "-c", "import time; time.sleep(1000)", nullptr};
    uint32_t error = 0;
    OsProcess* process = OsProcessStart(forever, &error);
    ASSERT_NE(process, nullptr);
    int got = 1;
    // The thread writes got by reference; the join below must come before got is read.
    std::thread reader([&] {
        char buffer[8];
        got = OsProcessRead(process, OS_PROCESS_STDOUT, buffer, sizeof(buffer));
    });
    // May run before or after the thread enters its read; both orders must give -1, so no delay is
    // needed here.
    OsProcessStopReads(process);
    reader.join();
    EXPECT_EQ(got, -1);
    char buffer[8];
    // The stop covers both streams, including one that nobody was reading at the time.
    EXPECT_EQ(OsProcessRead(process, OS_PROCESS_STDERR, buffer, sizeof(buffer)), -1);
    int code = 0;
    EXPECT_FALSE(OsProcessWait(process, 0, &code));
    OsProcessClose(process);
}

TEST(OsProcess, TemporaryFilesAreNewAndNamedByThePrefix) {
    char16_t folder[260];
    PathGetTempDir(folder, 260);
    char16_t first[260], second[260];
    ASSERT_TRUE(OsTempFileCreate(folder, u"TQT", first, 260));
    // The same folder and prefix twice: the second call must avoid the file the first one left on
    // disk.
    ASSERT_TRUE(OsTempFileCreate(folder, u"TQT", second, 260));
    char a[1024], b[1024];
    ASSERT_TRUE(OsPathToNative(first, a, sizeof(a)));
    ASSERT_TRUE(OsPathToNative(second, b, sizeof(b)));
    EXPECT_NE(std::string(a), std::string(b));
    for (const char* path : {a, b}) {
        std::filesystem::path p(path);
        EXPECT_EQ(p.filename().string().rfind("TQT", 0), 0u) << path;
        EXPECT_TRUE(std::filesystem::is_regular_file(p)) << path;
        EXPECT_EQ(std::filesystem::file_size(p), 0u);
        std::filesystem::remove(p);
    }
    // A missing folder is an error; it is not created.
    EXPECT_FALSE(OsTempFileCreate(u"\\no-such-folder-here\\", u"TQT", first, 260));

    // No room for the whole name: refused, and nothing is left behind.
    const std::filesystem::path scratch = std::filesystem::path(a).parent_path() / "tqtemp-room";
    // Clears what an interrupted run may have left, which would spoil the check for an empty
    // folder.
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directory(scratch);
    char16_t small[260];
    OsPathFromNative(scratch.c_str(), small, 260);
    // Beyond the folder this leaves room for a separator, "TQT", one more character and the
    // terminator.
    const unsigned room = (unsigned)std::char_traits<char16_t>::length(small) + 6;
    EXPECT_FALSE(OsTempFileCreate(small, u"TQT", first, room));
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
    std::filesystem::remove_all(scratch);
}

}  // namespace
