#include "base/os/ospatch.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/os/oscmd.h"
#include "base/os/ospath.h"
#include "base/os/osquitsignal.h"
#include "base/os/osstr.h"
#include "base/os/ostime.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"

extern char** environ;

namespace {

constexpr unsigned NATIVE_BYTES = MAX_PATH * 4;
constexpr unsigned COMMAND_CHARS = 520;
constexpr unsigned WRITE_BLOCK = 65536;

int s_mutex = -1;  // the lock file, held while patching

bool Native(const char16_t* path, char* native) {
    return OsPathToNative(path, native, NATIVE_BYTES);
}

// Another process holds the file, or it is a running program.
bool IsSharingViolation(int error) {
    return error == ETXTBSY || error == EWOULDBLOCK;
}

// ".tmp" and ".000" to ".999" mark a temporary image.
bool IsImageExtension(const char16_t* ext) {
    if (!StrCmpI(ext, u".tmp"))
        return true;
    return ext[0] == '.' && ext[1] >= '0' && ext[1] <= '9' && ext[2] >= '0' && ext[2] <= '9' && ext[3] >= '0' &&
           ext[3] <= '9' && !ext[4];
}

// The real program's name for a temporary image: the image's extension removed.
void RealName(const char16_t* path, char16_t* dest, unsigned chars) {
    StrCopy(dest, path, chars);
    char16_t* ext = const_cast<char16_t*>(PathFindExtension(dest));
    if (IsImageExtension(ext))
        *ext = 0;
}

// Splits a command line as the program's own command-line builder quotes it.
// The arguments of a command line by the command-line parser's own token
// rules, which the process line is built for.
std::vector<std::string> SplitCommandLine(const char16_t* line) {
    std::vector<std::string> args;
    for (;;) {
        TArray<char16_t> token;
        if (!StrGetTokenArray(&line, &token, u" \"\t\r\n\x1A"))
            return args;
        std::vector<char> narrow(OsStrNarrowBytes(token.Ptr()) + 1);
        OsStrToNarrow(narrow.data(), token.Ptr(), (unsigned)narrow.size());
        args.emplace_back(narrow.data());
    }
}

bool WriteAll(int fd, const uint8_t* bytes, unsigned size) {
    unsigned done = 0;
    while (done < size) {
        unsigned block = size - done < WRITE_BLOCK ? size - done : WRITE_BLOCK;
        ssize_t n = write(fd, bytes + done, block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != (ssize_t)block) {
            LogMsg(LOG_ERROR, "OsPatch: write failed [%u]", (unsigned)errno);
            return false;
        }
        done += block;
    }
    return true;
}

bool ReadWholeFile(const char16_t* path, std::vector<uint8_t>* data) {
    int fd = OsPatchOpen(path, false, 0);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok) {
        data->resize((size_t)st.st_size);
        size_t done = 0;
        while (done < data->size()) {
            ssize_t n = read(fd, data->data() + done, data->size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += (size_t)n;
        }
        ok = done == data->size();
    }
    close(fd);
    return ok;
}

}  // namespace

void OsPatchImageName(const char16_t* path, int index, char16_t* dest, unsigned chars) {
    StrCopy(dest, path, chars);
    char16_t* ext = const_cast<char16_t*>(PathFindExtension(dest));
    *ext = 0;
    char16_t suffix[8];
    if (index < 0)
        StrCopy(suffix, u".tmp", 8);
    else
        StrPrintf(suffix, 8, u".%03u", (unsigned)index);
    StrCat(dest, suffix, chars);
}

bool OsPatchLock() {
    if (s_mutex >= 0)
        return true;
    // One lock per user: the runtime folder is the user's own; in the shared
    // temporary folder the name carries the user id, so that another user's
    // lock file never stands in the way.
    char16_t path[MAX_PATH];
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) {
        char16_t dir[MAX_PATH];
        OsPathFromNative(runtime, dir, MAX_PATH);
        StrPrintf(path, MAX_PATH, u"%s\\KV-Mutex-OsPatch", dir);
    } else {
        char16_t dir[MAX_PATH];
        PathGetTempDir(dir, MAX_PATH);
        StrPrintf(path, MAX_PATH, u"%sKV-Mutex-OsPatch-%u", dir, (unsigned)geteuid());
    }
    char native[NATIVE_BYTES];
    // Kept from started programs: each takes the lock for itself.
    if (Native(path, native))
        s_mutex = open(native, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    else
        errno = ENAMETOOLONG;
    if (s_mutex < 0) {
        char narrow[NATIVE_BYTES];
        OsStrToNarrow(narrow, path, sizeof(narrow));
        LogMsg(LOG_ERROR, "OsPatch: unable to open the lock %s [%u]", narrow, (unsigned)errno);
        return false;
    }
    // The system releases the lock of a holder that ended without releasing it.
    while (flock(s_mutex, LOCK_EX) != 0 && errno == EINTR) {
    }
    return true;
}

static void OsPatchUnlock() {
    if (s_mutex < 0)
        return;
    int result = flock(s_mutex, LOCK_UN);
    ASSERT(result == 0);
    close(s_mutex);
    s_mutex = -1;
}

// The arguments as a log may show them: an account's password never
// reaches a log or a crash report.
static std::string ShownCommand(const std::vector<std::string>& args) {
    std::string shown;
    OsCmdShowState show = OS_CMD_SHOW_PLAIN;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            shown += ' ';
        // The program's own path is no option.
        shown += i ? OsCmdShownArgument(args[i].c_str(), &show) : args[i];
    }
    return shown;
}

bool OsPatchRun(const char16_t* path, bool addImage) {
    // The arguments: this process's command line without the program name.
    const char16_t* line = OsGetCommandLine();
    const char16_t* rest = line;
    if (line[0] == '"') {
        const char16_t* closing = StrChr(line + 1, '"');
        rest = closing ? closing + 1 : u"";
    }
    const char16_t* blank = StrChr(rest, ' ');
    const char16_t* args = blank ? blank : u"";
    char16_t command[COMMAND_CHARS];
    StrPrintf(command, COMMAND_CHARS, u"\"%s\"%s%s", path, args, addImage ? u" -image" : u"");

    std::vector<std::string> argStrings = SplitCommandLine(command);
    char native[NATIVE_BYTES];
    if (!Native(path, native) || argStrings.empty()) {
        LogMsg(LOG_ERROR, "posix_spawn(%s) failed [%u]", ShownCommand(argStrings).c_str(), (unsigned)ENAMETOOLONG);
        return false;
    }
    argStrings[0] = native;
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    int error = posix_spawnattr_init(&attributes);
    pid_t pid;
    if (!error) {
        OsQuitSignalsChildStart(&attributes);
        error = posix_spawn(&pid, native, nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
    }
    if (error) {
        LogMsg(LOG_ERROR, "posix_spawn(%s) failed [%u]", ShownCommand(argStrings).c_str(), (unsigned)error);
        return false;
    }
    return true;
}

int OsPatchOpen(const char16_t* path, bool write, unsigned waitMs) {
    char native[NATIVE_BYTES];
    if (!Native(path, native))
        return -1;
    bool movedAside = false;
    for (;;) {
        int fd = write ? open(native, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0755)
                       : open(native, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        int error = errno;
        if (fd >= 0) {
            // Not shared for writing; shared among readers.
            if (flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
                return fd;
            error = errno;
            close(fd);
        }
        if (!movedAside && access(native, F_OK) == 0) {
            movedAside = true;
            for (int i = 0; i < 100; ++i) {
                char16_t aside[MAX_PATH];
                char asideNative[NATIVE_BYTES];
                OsPatchImageName(path, i, aside, MAX_PATH);
                if (!Native(aside, asideNative))
                    break;
                unlink(asideNative);
                if (rename(native, asideNative) == 0)
                    break;
            }
            continue;
        }
        movedAside = true;
        if (!IsSharingViolation(error) || !waitMs)
            return -1;
        unsigned sleepMs = waitMs < 50 ? waitMs : 50;
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        waitMs -= sleepMs;
    }
}

bool OsPatch(const char16_t* path, const void* bytes, unsigned size, unsigned waitMs) {
    char native[NATIVE_BYTES];
    if (!Native(path, native))
        return false;
    struct stat st;
    if (stat(native, &st) == 0 && S_ISREG(st.st_mode))
        chmod(native, (st.st_mode | S_IWUSR) & 07777);

    // The new image is written beside the target and renamed over it, so a
    // running copy keeps its own file and nobody sees half an executable.
    char16_t partPath[MAX_PATH];
    if (StrPrintf(partPath, MAX_PATH, u"%s.%u.part", path, (unsigned)getpid()) < 0)
        return false;
    char partNative[NATIVE_BYTES];
    if (!Native(partPath, partNative))
        return false;
    unlink(partNative);
    int fd = OsPatchOpen(partPath, true, waitMs);
    if (fd < 0)
        return false;
    bool ok = ftruncate(fd, 0) == 0 && WriteAll(fd, (const uint8_t*)bytes, size);
    ok = fsync(fd) == 0 && ok;
    if (close(fd) != 0) {
        LogMsg(LOG_ERROR, "OsPatch: close failed [%u]", (unsigned)errno);
        ok = false;
    }
    ok = ok && chmod(partNative, OsFileModeFor(true)) == 0;
    for (;;) {
        if (!ok)
            break;
        if (rename(partNative, native) == 0)
            return true;
        if (!IsSharingViolation(errno) || !waitMs) {
            LogMsg(LOG_ERROR, "OsPatch: rename failed [%u]", (unsigned)errno);
            break;
        }
        unsigned sleepMs = waitMs < 50 ? waitMs : 50;
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        waitMs -= sleepMs;
    }
    unlink(partNative);
    return false;
}

bool OsPatchInstall(const void* bytes, unsigned size, const char16_t* target, bool addImage) {
    // Without the lock (logged) the patch still goes ahead: the lock only
    // keeps this user's patching processes apart.
    OsPatchLock();
    char16_t path[MAX_PATH];
    if (target && PathIsFile(target))
        StrCopy(path, target, MAX_PATH);
    else
        PathGetProgramFile(path, MAX_PATH);

    // A folder that cannot hold or start programs is the user's to mend:
    // it is told, not a crash.
    char narrow[NATIVE_BYTES];
    if (size) {
        char16_t base[MAX_PATH];
        StrCopy(base, path, MAX_PATH);
        for (int i = -1;; ++i) {
            OsPatchImageName(base, i, path, MAX_PATH);
            if (OsPatch(path, bytes, size, 0))
                break;
            char native[NATIVE_BYTES];
            if (!Native(path, native) || access(native, F_OK) != 0 || i == 999) {
                if (!Native(path, narrow))
                    OsStrToNarrow(narrow, path, sizeof(narrow));
                LogMsg(LOG_ERROR, "Unable to write patch file '%s'", narrow);
                OsPatchUnlock();
                return false;
            }
        }
    }
    if (!OsPatchRun(path, addImage)) {
        if (!Native(path, narrow))
            OsStrToNarrow(narrow, path, sizeof(narrow));
        LogMsg(LOG_ERROR, "Unable to execute patch file '%s'", narrow);
        OsPatchUnlock();
        return false;
    }
    // The lock stays held until this process ends.
    return true;
}

unsigned OsPatchStartup() {
    // Without the lock (logged) the step is left out and the program goes on.
    if (!OsPatchLock())
        return 1;
    char16_t self[MAX_PATH];
    PathGetProgramFile(self, MAX_PATH);
    if (IsImageExtension(PathFindExtension(self))) {
        // A temporary image: copy itself over the real program and start it.
        char16_t real[MAX_PATH];
        RealName(self, real, MAX_PATH);
        std::vector<uint8_t> data;
        if (ReadWholeFile(self, &data) && OsPatch(real, data.data(), (unsigned)data.size(), 2000) &&
            OsPatchRun(real, false))
            return 0;  // the lock goes with this process
    } else {
        // The real program: remove what the last patch left.
        char16_t name[MAX_PATH];
        char native[NATIVE_BYTES];
        OsPatchImageName(self, -1, name, MAX_PATH);
        if (Native(name, native))
            unlink(native);
        for (int i = 0; i < 100; ++i) {
            OsPatchImageName(self, i, name, MAX_PATH);
            if (!Native(name, native) || unlink(native) != 0)
                break;
        }
    }
    OsPatchUnlock();
    return 1;
}

uint64_t OsTimeFromDayMinute(uint32_t dayMinute) {
    uint64_t days = dayMinute & 0xFFFF;
    uint64_t minutes = dayMinute >> 16;
    return days * 864000000000ull + minutes * 600000000ull + 94354848000000000ull;
}
