#include "base/os/exe/errdump/ederror.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/os/exe/exeheap.h"

// Writes the assertion's place to standard error and ends the process. The
// full crash report (log file, minidump, mailer) builds on this path.
void AssertFail(const char* expression, const char* file, int line) {
    if (!file)
        file = __FILE__;
    char text[1024];
    int n = snprintf(text, sizeof(text), "Assertion: %s\n%s(%d)\n", expression ? expression : "", file, line);
    if (n < 0)
        n = 0;
    if ((size_t)n >= sizeof(text))
        n = sizeof(text) - 1;
    fflush(stdout);
    fflush(stderr);
    ssize_t written = write(STDERR_FILENO, text, (size_t)n);
    (void)written;
    MemDisableLeakReport();
    _exit(1);
}
