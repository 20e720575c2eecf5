/*
 * Two switches reduce Win32 codes and errno values to the result codes 0, 2, 3, 4 and 5. Zero
 * stays 0, and a value without a case is logged and answered as 3.
 */
#include "base/os/exe/exeerror.h"

#include <errno.h>

#include "base/rtl/log.h"

unsigned IoErrorFromWin32(uint32_t win32Error) {
    switch (win32Error) {
        case 0:
            return 0;
        case 2:
            return 2;
        case 3:
        case 53:
        case 67:
        case 123:
        case 1231:
        case 1232:
        case 1351:
            return 3;
        case 5:
        case 80:
        case 183:
            return 4;
        case 32:
            return 5;
        default:
            LogMsg(LOG_WARNING, "Unexpected Win32 error [%#x]", win32Error);
            return 3;
    }
}

// ENOTDIR and an unlisted value both give 3, so only the log tells them apart.
unsigned IoErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case ENOENT:
            return 2;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case ENETUNREACH:
        case EHOSTUNREACH:
            return 3;
        case EACCES:
        case EPERM:
        case EEXIST:
        case EROFS:
            return 4;
        // Linux gives EAGAIN the same value, so it lands here too; a separate case for it would
        // not compile.
        case EWOULDBLOCK:
        case ETXTBSY:
        case EBUSY:
            return 5;
        default:
            LogMsg(LOG_WARNING, "Unexpected system error [%#x]", (unsigned)error);
            return 3;
    }
}
