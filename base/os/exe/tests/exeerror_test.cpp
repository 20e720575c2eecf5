/*
 * Runs tables of Windows error codes and errno values through the two mappings to I/O result
 * numbers. A log capture shows that just the codes marked as logged leave a line.
 */
#include "base/os/exe/exeerror.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/testlog.h"

namespace {

// A code that is not expected still gets a result, 3, but with a log line; 53 gives the same 3
// silently.
TEST(ExeError, WindowsCodesFollowTheTable) {
    const struct {
        uint32_t win32;
        unsigned result;
        bool logged;
    } cases[] = {{0, 0, false}, {2, 2, false},   {3, 3, false},   {53, 3, false}, {1351, 3, false},
                 {5, 4, false}, {80, 4, false},  {183, 4, false}, {32, 5, false}, {87, 3, true}};
    LogCapture capture;
    for (const auto& c : cases) {
        // Cleared for each case, so the size counts this code's lines alone. The last case leaves
        // its line for the check below.
        s_logged.clear();
        EXPECT_EQ(IoErrorFromWin32(c.win32), c.result) << c.win32;
        EXPECT_EQ(s_logged.size(), c.logged ? 1u : 0u) << c.win32;
    }
    // The log shows the code in hexadecimal: 87 is 0x57.
    EXPECT_EQ(s_logged.at(0), "1:Unexpected Win32 error [0x57]");
}

TEST(ExeError, SystemErrorNumbersFollowTheTable) {
    const struct {
        int err;
        unsigned result;
        bool logged;
    } cases[] = {{0, 0, false},           {ENOENT, 2, false},  {ENOTDIR, 3, false}, {ENAMETOOLONG, 3, false},
                 {EACCES, 4, false},      {EPERM, 4, false},   {EEXIST, 4, false},  {EROFS, 4, false},
                 {EWOULDBLOCK, 5, false}, {ETXTBSY, 5, false}, {EINVAL, 3, true}};
    LogCapture capture;
    for (const auto& c : cases) {
        s_logged.clear();
        EXPECT_EQ(IoErrorFromErrno(c.err), c.result) << c.err;
        EXPECT_EQ(s_logged.size(), c.logged ? 1u : 0u) << c.err;
    }
    // EINVAL is 22 on Linux, hence 0x16.
    EXPECT_EQ(s_logged.at(0), "1:Unexpected system error [0x16]");
}

}  // namespace
