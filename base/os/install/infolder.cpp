#include "base/os/install/infolder.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/os/install/ininstall.h"
#include "base/os/install/instring.h"
#include "base/os/osreg.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

constexpr uint32_t ERROR_INVALID_FOLDER = 3;
constexpr unsigned NATIVE_BYTES = MAX_PATH * 4;

FILE* s_promptIn;
FILE* s_promptOut;

void FolderOf(const char16_t* path, char16_t* dest, unsigned chars) {
    StrCopy(dest, path, chars);
    *const_cast<char16_t*>(PathFindFileName(dest)) = 0;
    unsigned n = StrLen(dest);
    if (n > 1 && PathIsSlash(dest[n - 1]))
        dest[n - 1] = 0;
}

// The deepest folder of the path that exists now; what a check creates below
// it is removed again, and nothing above it.
void ExistingAncestor(const char16_t* path, char16_t* dest, unsigned chars) {
    if (!PathFromString(dest, path, chars)) {
        dest[0] = 0;
        return;
    }
    while (dest[0] && !PathIsDirectory(dest)) {
        unsigned n = StrLen(dest);
        while (n && PathIsSlash(dest[n - 1]))
            dest[--n] = 0;
        char16_t* name = const_cast<char16_t*>(PathFindFileName(dest));
        if (name == dest)
            break;
        *name = 0;
    }
}

bool SameFolder(const char16_t* a, const char16_t* b) {
    char16_t x[MAX_PATH], y[MAX_PATH];
    if (!PathFromString(x, a, MAX_PATH) || !PathFromString(y, b, MAX_PATH))
        return false;
    for (char16_t* s : {x, y}) {
        unsigned n = StrLen(s);
        while (n > 1 && PathIsSlash(s[n - 1]))
            s[--n] = 0;
    }
    return !StrCmp(x, y);
}

// Removes the folders from the path up to, not including, the ancestor.
void RemoveCreated(const char16_t* created, const char16_t* ancestor) {
    char16_t folder[MAX_PATH];
    StrCopy(folder, created, MAX_PATH);
    while (folder[0] && !SameFolder(folder, ancestor)) {
        if (!PathIsDirectory(folder) || !PathRemoveDirectory(folder, 0))
            return;
        unsigned n = StrLen(folder);
        while (n && PathIsSlash(folder[n - 1]))
            folder[--n] = 0;
        char16_t* name = const_cast<char16_t*>(PathFindFileName(folder));
        if (name == folder)
            return;
        *name = 0;
    }
}

}  // namespace

void InstallSetPromptStreams(FILE* in, FILE* out) {
    s_promptIn = in;
    s_promptOut = out;
}

uint32_t InstallPrepareFolder(unsigned chars, char16_t* path, char16_t* created) {
    if (chars && !path[0]) {
        created[0] = 0;
        return ERROR_INVALID_FOLDER;
    }
    if (!PathFromString(created, path, chars ? chars : MAX_PATH)) {
        created[0] = 0;
        return errno ? (uint32_t)errno : (uint32_t)ENAMETOOLONG;
    }
    uint32_t result = PathCreateDirectory(created, PATH_CREATE_ALL | PATH_CREATE_SYSTEM_ERROR);
    if (result)
        return result;
    char16_t testFile[MAX_PATH];
    OsPathJoin(testFile, MAX_PATH, created, u"_temp$.dat");
    char native[NATIVE_BYTES];
    if (!OsPathToNative(testFile, native, sizeof(native)))
        return ENAMETOOLONG;
    int fd = open(native, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return (uint32_t)errno;
    // Deleted when closed.
    unlink(native);
    close(fd);
    StrCopy(path, created, chars);
    return 0;
}

bool InstallTestFolder(unsigned chars, const char16_t* folder) {
    if (!folder[0])
        return false;
    char16_t path[MAX_PATH];
    OsPathJoin(path, MAX_PATH, folder, IInStrGetLocalizedGameName());
    char16_t ancestor[MAX_PATH];
    ExistingAncestor(path, ancestor, MAX_PATH);
    char16_t created[MAX_PATH];
    uint32_t error = InstallPrepareFolder(chars < MAX_PATH ? chars : MAX_PATH, path, created);
    if (created[0])
        RemoveCreated(created, ancestor);
    return error == 0;
}

bool InstallCheckFreeSpace(uint64_t freeBytes, unsigned chars, char16_t* dest) {
    uint64_t freeMb = freeBytes / 1000000;
    if (freeMb >= INSTALL_REQUIRED_MB)
        return true;
    char16_t format[1024];
    IInStrGetW(INSTALL_STR_NO_SPACE, 1024, format);
    StrPrintf(dest, chars, format, INSTALL_REQUIRED_MB, (unsigned)(freeMb > 0xFFFFFFFFu ? 0xFFFFFFFFu : freeMb));
    return false;
}

bool InstallValidateFolder(void*, unsigned chars, char16_t* path) {
    char16_t scratch[MAX_PATH];
    StrCopy(scratch, path, MAX_PATH);
    char16_t ancestor[MAX_PATH];
    ExistingAncestor(scratch, ancestor, MAX_PATH);
    char16_t created[MAX_PATH];
    uint32_t error = InstallPrepareFolder(chars < MAX_PATH ? chars : MAX_PATH, scratch, created);

    char16_t message[2048];
    message[0] = 0;
    if (error) {
        char16_t reason[256];
        // The system has no text of its own for an invalid name.
        OsFormatError(error == ERROR_INVALID_FOLDER ? ENOENT : error, 256, reason);
        char narrowReason[768];
        OsStrToNarrow(narrowReason, reason, sizeof(narrowReason));
        char16_t caption[MAX_PATH];
        IInStrGetW(error == ERROR_INVALID_FOLDER ? INSTALL_STR_INVALID_FOLDER : INSTALL_STR_CREATE_FAILED, MAX_PATH,
                   caption);
        StrPrintf(message, 2048, u"%s %S (%u)", caption, narrowReason, error);
    } else {
        InstallCheckFreeSpace(OsGetDiskFreeSpace(scratch), 2048, message);
    }
    if (created[0])
        RemoveCreated(created, ancestor);
    if (!message[0])
        return true;
    char16_t caption[MAX_PATH];
    InstallMessage(message, IInStrGetW(INSTALL_STR_INVALID_FOLDER, MAX_PATH, caption));
    return false;
}

void InstallGetDefaultFolder(unsigned chars, char16_t* directory) {
    ASSERT(chars);
    ASSERT(directory);
    ASSERT(*IInStrGetLocalizedGameName());
    const char16_t* gameName = IInStrGetLocalizedGameName();
    char16_t path[MAX_PATH];
    if (InstallGetPath(MAX_PATH, path) && path[0]) {
        FolderOf(path, directory, chars);
        return;
    }
    char16_t self[MAX_PATH];
    PathGetProgramFile(self, MAX_PATH);
    const char16_t* name = PathFindFileName(self);
    // The setup programs, with or without the extension they carry elsewhere.
    if (StrCmp(name, u"TqSetup.exe") && StrCmp(name, u"TqSetupFull.exe") && StrCmp(name, u"TqSetup") &&
        StrCmp(name, u"TqSetupFull")) {
        FolderOf(self, directory, chars);
        return;
    }
    for (uint32_t csidl : {CSIDL_PROGRAM_FILES, CSIDL_PERSONAL}) {
        char16_t folder[MAX_PATH];
        if (InstallGetFolderPath(csidl, MAX_PATH, folder) && InstallTestFolder(MAX_PATH, folder)) {
            OsPathJoin(directory, chars, folder, gameName);
            return;
        }
    }
    if (RegKey key = RegKeyOpen(REG_ROOT_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion", KEY_READ)) {
        char16_t folder[MAX_PATH];
        RegValueReadString(key, u"ProgramFilesDir", MAX_PATH, folder);
        RegKeyClose(key);
        if (InstallTestFolder(MAX_PATH, folder)) {
            OsPathJoin(directory, chars, folder, gameName);
            return;
        }
    }
    OsPathJoin(directory, chars, u"\\", gameName);
}

bool InstallChooseFolder(unsigned chars, char16_t* path) {
    FILE* in = s_promptIn ? s_promptIn : stdin;
    FILE* out = s_promptOut ? s_promptOut : stdout;
    char16_t current[MAX_PATH];
    StrCopy(current, path, MAX_PATH);
    // Labels lose their keyboard-mnemonic marks on the terminal.
    auto plain = [](unsigned index, char* dest, size_t bytes) {
        const char* text = IInStrGet(index);
        size_t n = 0;
        for (; *text && n + 1 < bytes; ++text)
            if (*text != '&')
                dest[n++] = *text;
        dest[n] = 0;
    };
    char title[256], label[256], ok[64], cancel[64];
    plain(INSTALL_STR_SELECT_FOLDER, title, sizeof(title));
    plain(INSTALL_STR_LOCATION, label, sizeof(label));
    plain(INSTALL_STR_OK, ok, sizeof(ok));
    plain(INSTALL_STR_CANCEL, cancel, sizeof(cancel));
    fprintf(out, "%s\n", title);
    for (;;) {
        char shown[NATIVE_BYTES];
        OsPathToNative(current, shown, sizeof(shown));
        fprintf(out, "%s [%s] (%s: Enter, %s: end of input): ", label, shown, ok, cancel);
        fflush(out);
        char line[NATIVE_BYTES];
        if (!fgets(line, sizeof(line), in))
            return false;
        size_t n = strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        char16_t edit[MAX_PATH];
        if (n)
            OsPathFromNative(line, edit, MAX_PATH);
        else
            StrCopy(edit, current, MAX_PATH);
        if (InstallValidateFolder(nullptr, MAX_PATH, edit)) {
            StrCopy(path, edit, chars);
            return true;
        }
        StrCopy(current, edit, MAX_PATH);
    }
}
