/*
 * Keeps the application's name, flags and user data folder in process-wide variables, and reads or
 * changes the x87 precision bits. The data folder is settled once, by the first non-empty path set
 * or the first request for it, so a program wanting its own folder must set it before anything
 * asks.
 */
#include <atomic>

#include "base/os/ospath.h"
#include "base/os/oswindow.h"
#include "base/rtl/product.h"
#include "base/rtl/str.h"

namespace {

constexpr unsigned APP_NAME_CHARS = 256;

char16_t s_appName[APP_NAME_CHARS] = u"The application";
std::atomic<uint32_t> s_appFlags{0};
// Needed because s_appName starts with a default text and can't itself show whether a name was
// set; a null name counts as one.
std::atomic<bool> s_appNamed{false};
char16_t s_userDataPath[MAX_PATH];

}  // namespace

void OsSetAppName(const char16_t* name, uint32_t flags) {
    StrCopy(s_appName, name ? name : u"", APP_NAME_CHARS);
    s_appFlags = flags;
    s_appNamed = true;
}

bool OsHasAppName() {
    return s_appNamed;
}

const char16_t* OsGetAppName() {
    return s_appName;
}

uint32_t OsGetAppFlags() {
    return s_appFlags;
}

void OsSetUserDataPath(const char16_t* path) {
    if (s_userDataPath[0] || !path || !path[0])
        return;
    StrCopy(s_userDataPath, path, MAX_PATH);
    PathCreateDirectory(s_userDataPath, PATH_CREATE_ALL);
}

// Without a path set, the program keeps its data in the user's data folder
// under its own name (the folder beside the program is seldom writable here).
void OsGetUserDataPath(char16_t* dest, unsigned chars) {
    if (!s_userDataPath[0]) {
        char16_t path[MAX_PATH];
        if (GetPersonalDir(path, MAX_PATH)) {
            StrCat(path, u"\\", MAX_PATH);
            StrCat(path, ProductGetName(), MAX_PATH);
        } else {
            PathGetProgramFile(path, MAX_PATH);
            *const_cast<char16_t*>(PathFindFileName(path)) = 0;
        }
        // Also creates the folder, so a mere request can touch the disk.
        OsSetUserDataPath(path);
    }
    StrCopy(dest, s_userDataPath, chars);
}

unsigned OsFpuGetPrecision() {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw & 0x300u;
}

unsigned OsFpuSetPrecision(unsigned bits) {
    uint16_t cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    unsigned previous = cw & 0x300u;
    // Keeps bits 8 and 9 only: 0x27F gives 0x200, 53-bit precision, and the exception masks stay
    // unchanged.
    bits &= 0x300u;
    if (bits != previous) {
        cw = (uint16_t)((cw & ~0x300u) | bits);
        __asm__ volatile("fldcw %0" : : "m"(cw));
    }
    return previous;
}
