#include "base/os/install/ininstall.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "base/os/install/inicon.h"
#include "base/os/osreg.h"
#include "base/os/ospatch.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/os/ostime.h"
#include "base/os/oswindow.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/product.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "platform/window/api/platwindowapi.h"

namespace {

constexpr unsigned NATIVE_BYTES = MAX_PATH * 4;
constexpr const char16_t* KELVASTI_KEY = u"Software\\Kelvasti\\";
constexpr const char16_t* UNINSTALL_KEY = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

char16_t s_registryFolder[MAX_PATH];
uint8_t s_productGuid[16];

// On the terminal, and in a box where there is a screen: a start from a
// desktop entry has no terminal to read.
void DefaultMessage(const char16_t* text, const char16_t* caption) {
    char narrowText[2048];
    char narrowCaption[MAX_PATH];
    OsStrToNarrow(narrowText, text, sizeof(narrowText));
    OsStrToNarrow(narrowCaption, caption, sizeof(narrowCaption));
    fprintf(stderr, "%s: %s\n", narrowCaption, narrowText);
    const PlatWindowApi* api = OsWindowApiGet();
    if (api && api->windowAvailable && api->messageBox && api->windowAvailable())
        api->messageBox(narrowCaption, narrowText);
}

InstallMessageProc s_messageProc = DefaultMessage;

bool Native(const char16_t* path, char* native) {
    return OsPathToNative(path, native, NATIVE_BYTES);
}

bool SamePath(const char16_t* a, const char16_t* b) {
    return !StrCmpI(a, b);
}

void ReplaceExtension(char16_t* path, unsigned chars, const char16_t* ext) {
    char16_t* dot = const_cast<char16_t*>(PathFindExtension(path));
    *dot = 0;
    StrCat(path, ext, chars);
}

// The program's icon file: beside it, its name with ".png".
void IconPathOf(const char16_t* program, char16_t icon[MAX_PATH]) {
    StrCopy(icon, program, MAX_PATH);
    ReplaceExtension(icon, MAX_PATH, u".png");
}

void FolderOf(const char16_t* path, char16_t* dest, unsigned chars) {
    StrCopy(dest, path, chars);
    char16_t* name = const_cast<char16_t*>(PathFindFileName(dest));
    *name = 0;
    unsigned n = StrLen(dest);
    if (n > 1 && PathIsSlash(dest[n - 1]))
        dest[n - 1] = 0;
}

bool SkippedBy(uint32_t kind, uint32_t flags) {
    return ((kind & INSTALL_FLAG_MACHINE) && (flags & INSTALL_FLAG_USER)) ||
           ((kind & INSTALL_FLAG_USER) && (flags & INSTALL_FLAG_MACHINE));
}

RegKey RootOf(uint32_t flags) {
    return (flags & INSTALL_FLAG_MACHINE) ? REG_ROOT_LOCAL_MACHINE : REG_ROOT_CURRENT_USER;
}

// ------------------------------------------------------------ desktop entries

// A string value of a desktop entry.
std::string EntryValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// One argument of an Exec key: quoted, with the characters that are special
// inside quotes escaped, and field codes kept from expanding.
std::string ExecArgument(const std::string& arg) {
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return EntryValue(quoted);
}

std::string Utf8(const char16_t* text) {
    std::string out(OsStrNarrowBytes(text) + 1, '\0');
    out.resize(OsStrToNarrow(out.data(), text, (unsigned)out.size()));
    return out;
}

bool WriteDesktopEntry(const char16_t* path, const std::string& contents) {
    char native[NATIVE_BYTES];
    if (!Native(path, native))
        return false;
    int fd = open(native, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0755);
    if (fd < 0)
        return false;
    bool ok = write(fd, contents.data(), contents.size()) == (ssize_t)contents.size();
    ok = close(fd) == 0 && ok;
    // Desktops start only entries marked executable.
    ok = ok && chmod(native, OsFileModeFor(true)) == 0;
    if (!ok)
        unlink(native);
    return ok;
}

// ------------------------------------------------------------ actions

class InstallFolder : public InstallAction {
public:
    InstallFolder(uint32_t flags, const char16_t* path) : InstallAction(flags) { StrCopy(m_path, path, MAX_PATH); }
    bool Apply() override { return PathCreateDirectory(m_path, PATH_CREATE_ALL) == 0; }
    void Remove() override { PathRemoveDirectory(m_path, PATH_REMOVE_PARENTS); }

protected:
    char16_t m_path[MAX_PATH];
};

class InstallFolderKeep : public InstallFolder {
public:
    using InstallFolder::InstallFolder;
    void Remove() override {}
};

// A desktop entry file named after its entry; undone by deleting it.
class InstallDesktopFile : public InstallAction {
public:
    InstallDesktopFile(uint32_t flags, const char16_t* folder, const char16_t* name) : InstallAction(flags) {
        StrPrintf(m_path, MAX_PATH, u"%s\\%s.desktop", folder, name);
        StrCopy(m_name, name, MAX_PATH);
        StrCopy(m_folder, folder, MAX_PATH);
    }
    void Remove() override {
        if (m_path[0])
            PathDeleteFile(m_path);
    }

protected:
    // A failed write leaves nothing for Remove to delete. The user's entry
    // that stands in for a shared one may come without its folder (the
    // shared folder was there, only the entry could not be made): the folder
    // is made then, and kept like the others.
    bool Write(const std::string& text) {
        if (WriteDesktopEntry(m_path, text))
            return true;
        if (!PathIsDirectory(m_folder) && PathCreateDirectory(m_folder, PATH_CREATE_ALL) == 0 &&
            WriteDesktopEntry(m_path, text))
            return true;
        m_path[0] = 0;
        return false;
    }

    char16_t m_path[MAX_PATH];
    char16_t m_name[MAX_PATH];
    char16_t m_folder[MAX_PATH];
};

// An application entry (a menu or desktop shortcut).
class InstallShortcut : public InstallDesktopFile {
public:
    InstallShortcut(uint32_t flags, const char16_t* folder, const char16_t* name, const char16_t* target,
                    const char16_t* arguments)
        : InstallDesktopFile(flags, folder, name) {
        StrCopy(m_target, target, MAX_PATH);
        StrCopy(m_arguments, arguments ? arguments : u"", MAX_PATH);
    }
    bool Apply() override {
        char native[NATIVE_BYTES];
        if (!Native(m_target, native)) {
            m_path[0] = 0;
            return false;
        }
        std::string exec = ExecArgument(native);
        if (m_arguments[0])
            exec += " " + EntryValue(Utf8(m_arguments));
        std::string text = "[Desktop Entry]\nType=Application\nName=" + EntryValue(Utf8(m_name)) +
                           "\nExec=" + exec + "\nTerminal=false\n";
        // The icon file beside the program (InstallIconFile).
        char16_t icon[MAX_PATH];
        IconPathOf(m_target, icon);
        char nativeIcon[NATIVE_BYTES];
        if (Native(icon, nativeIcon))
            text += "Icon=" + EntryValue(nativeIcon) + "\n";
        // The program's windows carry its file name as their class: the
        // desktop ties them to this entry.
        std::string program = Utf8(PathFindFileName(m_target));
        if (!program.empty())
            text += "StartupWMClass=" + EntryValue(program) + "\n";
        // Desktops watch their folders; nothing to tell them with
        // INSTALL_FLAG_NOTIFY.
        return Write(text);
    }

private:
    char16_t m_target[MAX_PATH];
    char16_t m_arguments[MAX_PATH];
};

// A web link entry.
class InstallWebLink : public InstallDesktopFile {
public:
    InstallWebLink(uint32_t flags, const char16_t* folder, const char16_t* name, const char* url)
        : InstallDesktopFile(flags, folder, name) {
        StrCopyA(m_url, url, MAX_PATH);
    }
    bool Apply() override {
        return Write("[Desktop Entry]\nType=Link\nName=" + EntryValue(Utf8(m_name)) + "\nURL=" +
                     EntryValue(m_url) + "\n");
    }

private:
    char m_url[MAX_PATH];
};

void DestroyAction(InstallAction* action);

// A machine-wide entry, or the user's own where that one cannot be made, so
// that whoever installed machine-wide finds the program in the menu and on
// the desktop. Either part may be missing.
class InstallEntryForUser : public InstallAction {
public:
    InstallEntryForUser(uint32_t flags, InstallAction* machine, InstallAction* user)
        : InstallAction(flags), m_machine(machine), m_user(user) {}
    ~InstallEntryForUser() override {
        for (InstallAction* part : {m_machine, m_user}) {
            if (part)
                DestroyAction(part);
        }
    }
    bool Apply() override {
        if (m_machine && m_machine->Apply())
            m_applied = m_machine;
        else if (m_user && m_user->Apply())
            m_applied = m_user;
        return m_applied != nullptr;
    }
    // Undoing an installation removes the part that was made; removing one
    // made earlier, both.
    void Remove() override {
        for (InstallAction* part : {m_machine, m_user}) {
            if (part && (!m_applied || m_applied == part))
                part->Remove();
        }
    }

private:
    InstallAction* m_machine;
    InstallAction* m_user;
    InstallAction* m_applied = nullptr;
};

class InstallRegValue : public InstallAction {
public:
    InstallRegValue(uint32_t flags, const char16_t* keyName, const char16_t* valueName) : InstallAction(flags) {
        StrCopy(m_keyName, keyName, MAX_PATH);
        StrCopy(m_valueName, valueName ? valueName : u"", MAX_PATH);
    }
    ~InstallRegValue() override { RegKeyClose(m_key); }
    bool Apply() override {
        m_key = RegKeyCreate(RootOf(m_flags), m_keyName, KEY_ALL_ACCESS);
        if (!m_key) {
            m_keyName[0] = 0;
            return false;
        }
        if (m_valueName[0])
            Write();
        return true;
    }
    void Remove() override {
        if (m_key && m_valueName[0])
            RegValueDelete(m_key, m_valueName);
        if (m_keyName[0])
            RegKeyDelete(RootOf(m_flags), m_keyName);
    }

protected:
    virtual void Write() = 0;
    char16_t m_keyName[MAX_PATH];
    char16_t m_valueName[MAX_PATH];
    RegKey m_key = nullptr;
};

class InstallRegString : public InstallRegValue {
public:
    InstallRegString(uint32_t flags, const char16_t* keyName, const char16_t* valueName, const char16_t* string)
        : InstallRegValue(flags, keyName, valueName) {
        StrCopy(m_string, string ? string : u"", MAX_PATH);
    }

private:
    void Write() override { RegValueWriteString(m_key, m_valueName, m_string); }
    char16_t m_string[MAX_PATH];
};

class InstallRegDword : public InstallRegValue {
public:
    InstallRegDword(uint32_t flags, const char16_t* keyName, const char16_t* valueName, uint32_t value)
        : InstallRegValue(flags, keyName, valueName), m_value(value) {}

private:
    void Write() override { RegValueWriteDword(m_key, m_valueName, m_value); }
    uint32_t m_value;
};

class InstallFileSweep : public InstallAction {
public:
    InstallFileSweep(uint32_t flags, const char16_t* pattern) : InstallAction(flags) {
        StrCopy(m_pattern, pattern, MAX_PATH);
    }
    bool Apply() override { return true; }
    void Remove() override {
        TArray<PathFindEntry> files;
        PathFindFiles(&files, m_pattern, PATH_FIND_FILES);
        for (const PathFindEntry& f : files)
            PathDeleteFile(f.m_path);
    }

private:
    char16_t m_pattern[MAX_PATH];
};

// The machine hive beside the program, which goes with the program's folder.
// An installation that is undone keeps the hive an earlier one left there,
// with its territory and chapter marks.
class InstallMachineHive : public InstallAction {
public:
    InstallMachineHive(uint32_t flags, const char16_t* program) : InstallAction(flags) {
        StrCopy(m_program, program, MAX_PATH);
    }
    bool Apply() override {
        m_keep = RegMachineHiveOfExists(m_program);
        return true;
    }
    void Remove() override {
        if (!m_keep)
            RegDeleteMachineHiveOf(m_program);
    }

private:
    char16_t m_program[MAX_PATH];
    bool m_keep = false;
};

// The icon that the desktop entries name; undone by deleting it.
class InstallIconFile : public InstallAction {
public:
    InstallIconFile(uint32_t flags, const char16_t* program) : InstallAction(flags) { IconPathOf(program, m_path); }
    bool Apply() override {
        if (InstallWriteIconFile(m_path))
            return true;
        m_path[0] = 0;
        return false;
    }
    void Remove() override {
        if (m_path[0])
            PathDeleteFile(m_path);
    }

private:
    char16_t m_path[MAX_PATH];
};

class InstallProgramImage : public InstallAction {
public:
    InstallProgramImage(uint32_t flags, const char16_t* path, const void* data, unsigned size)
        : InstallAction(flags), m_data(data), m_size(size) {
        StrCopy(m_path, path, MAX_PATH);
    }
    bool Apply() override {
        // Opening moves a program that is in use aside, as patching does.
        int fd = OsPatchOpen(m_path, true, 0);
        if (fd < 0) {
            m_path[0] = 0;
            return false;
        }
        const uint8_t* bytes = (const uint8_t*)m_data;
        unsigned done = 0;
        while (done < m_size) {
            ssize_t n = write(fd, bytes + done, m_size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += (unsigned)n;
        }
        bool ok = done == m_size && ftruncate(fd, m_size) == 0 && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        char native[NATIVE_BYTES];
        if (ok && Native(m_path, native))
            ok = chmod(native, OsFileModeFor(true)) == 0;
        return ok;
    }
    void Remove() override {
        // A running program can be deleted here, so no clean-up after the
        // process ends is needed.
        if (m_path[0])
            PathDeleteFile(m_path);
    }

private:
    char16_t m_path[MAX_PATH];
    const void* m_data;
    unsigned m_size;
};

void AddAction(InstallActionList* list, InstallAction* action) {
    list->Add(action);
}

template <class T, class... Args>
void Add(InstallActionList* list, Args... args) {
    AddAction(list, new (MEMALLOC(sizeof(T), 0)) T(args...));
}

void DestroyAction(InstallAction* action) {
    action->~InstallAction();
    MemFree(action);
}

std::string EnvFolder(const char* variable) {
    const char* value = getenv(variable);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string HomeFolder(const char* relative) {
    const char* home = getenv("HOME");
    if (!home || home[0] != '/')
        return std::string();
    return std::string(home) + relative;
}

// The folder and entries of one menu or desktop row; none when the system
// has no such folder.
void AddEntryActions(InstallActionList* list, uint32_t csidl, uint32_t flags, bool subfolder, bool webLinks,
                     const char16_t* target);

}  // namespace

// ------------------------------------------------------------ interface

InstallMessageProc InstallSetMessageProc(InstallMessageProc proc) {
    InstallMessageProc old = s_messageProc;
    s_messageProc = proc ? proc : DefaultMessage;
    return old;
}

void InstallMessage(const char16_t* text, const char16_t* caption) {
    s_messageProc(text, caption);
}

void InstallInit(const char* const texts[INSTALL_STRINGS], const uint8_t guid[16]) {
    ASSERT(!s_registryFolder[0]);
    IInStrSetStrings(texts);
    if (guid)
        memcpy(s_productGuid, guid, sizeof(s_productGuid));
    StrPrintf(s_registryFolder, MAX_PATH, u"%s%s", KELVASTI_KEY, ProductGetName());
}

namespace {

std::string s_sharedProgramFolder;

// The path's folders, one by one, from the root: "/opt/a/b" is within "/opt".
bool Within(const std::string& path, const std::string& folder) {
    if (folder.empty() || folder == "/")
        return false;
    return path.size() > folder.size() && !path.compare(0, folder.size(), folder) && path[folder.size()] == '/';
}

}  // namespace

void InstallSetSharedProgramFolder(const char* folder) {
    s_sharedProgramFolder = folder ? folder : "";
}

bool InstallIsForEveryone(const char16_t* target) {
    char16_t normal[MAX_PATH];
    char native[NATIVE_BYTES];
    if (!PathFromString(normal, target, MAX_PATH) || !Native(normal, native))
        return false;
    const std::string path = native;
    if (!s_sharedProgramFolder.empty())
        return Within(path, s_sharedProgramFolder);
    for (const char* folder : {"/opt", "/usr/local", "/usr"}) {
        if (Within(path, folder))
            return true;
    }
    return false;
}

bool InstallGetFolderPath(uint32_t csidl, unsigned chars, char16_t* dest) {
    dest[0] = 0;
    std::string folder;
    switch (csidl & ~CSIDL_FLAG_CREATE) {
        case CSIDL_PROGRAMS: {
            std::string data = EnvFolder("XDG_DATA_HOME");
            folder = data.empty() ? HomeFolder("/.local/share/applications") : data + "/applications";
            break;
        }
        case CSIDL_COMMON_PROGRAMS: {
            const char* dirs = getenv("XDG_DATA_DIRS");
            std::string first = dirs && dirs[0] ? std::string(dirs).substr(0, std::string(dirs).find(':')) : "";
            folder = (first.empty() || first[0] != '/' ? std::string("/usr/local/share") : first) + "/applications";
            break;
        }
        case CSIDL_DESKTOPDIRECTORY: {
            folder = EnvFolder("XDG_DESKTOP_DIR");
            if (folder.empty())
                folder = HomeFolder("/Desktop");
            break;
        }
        case CSIDL_PERSONAL:
            return GetPersonalDir(dest, chars) != 0;
        case CSIDL_PROGRAM_FILES:
            folder = "/opt";
            break;
        default:
            return false;  // no counterpart here (the all-users desktop among them)
    }
    if (folder.empty())
        return false;
    OsPathFromNative(folder.c_str(), dest, chars);
    if (csidl & CSIDL_FLAG_CREATE)
        PathCreateDirectory(dest, PATH_CREATE_ALL);
    if (!PathIsDirectory(dest)) {
        dest[0] = 0;
        return false;
    }
    return true;
}

void InstallBuildActions(InstallActionList* list, const char16_t* target, const char16_t* imagePath,
                         const void* data, unsigned size) {
    char16_t folder[MAX_PATH];
    FolderOf(target, folder, MAX_PATH);
    Add<InstallFolder>(list, 0u, (const char16_t*)folder);
    Add<InstallMachineHive>(list, 0u, target);
    Add<InstallProgramImage>(list, 0u, imagePath, data, size);
    // An entry without its icon still starts the program.
    Add<InstallIconFile>(list, INSTALL_FLAG_OPTIONAL, target);

    for (uint32_t flags : {INSTALL_FLAG_MACHINE, INSTALL_FLAG_USER})
        Add<InstallRegString>(list, flags, KELVASTI_KEY, (const char16_t*)nullptr, (const char16_t*)nullptr);
    for (uint32_t flags : {INSTALL_FLAG_MACHINE, INSTALL_FLAG_USER})
        Add<InstallRegString>(list, flags, (const char16_t*)s_registryFolder, u"Path", target);
    char16_t self[MAX_PATH];
    PathGetProgramFile(self, MAX_PATH);
    for (uint32_t flags : {INSTALL_FLAG_MACHINE, INSTALL_FLAG_USER})
        Add<InstallRegString>(list, flags, (const char16_t*)s_registryFolder, u"Src", (const char16_t*)self);

    // The menu and desktop entries; the Game Explorer and Media Center have
    // no counterpart here. A machine-wide installation falls back on the
    // user's entries where the shared ones cannot be made.
    struct Row {
        uint32_t machineCsidl;
        uint32_t userCsidl;
        uint32_t machineFlags;
        uint32_t userFlags;
        bool subfolder;
        bool webLinks;
    };
    const Row rows[] = {
        {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, 5, 6, true, true},
        {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY, 13, 14, false, false},
    };
    for (const Row& row : rows) {
        InstallActionList machine;
        InstallActionList fallback;
        AddEntryActions(&machine, row.machineCsidl, row.machineFlags, row.subfolder, row.webLinks, target);
        AddEntryActions(&fallback, row.userCsidl, row.userFlags, row.subfolder, row.webLinks, target);
        unsigned count = machine.Count() > fallback.Count() ? machine.Count() : fallback.Count();
        for (unsigned i = 0; i < count; ++i) {
            Add<InstallEntryForUser>(list, row.machineFlags, i < machine.Count() ? machine[i] : nullptr,
                                     i < fallback.Count() ? fallback[i] : nullptr);
        }
        AddEntryActions(list, row.userCsidl, row.userFlags, row.subfolder, row.webLinks, target);
    }

    const char16_t* gameName = IInStrGetLocalizedGameName();
    char16_t uninstallKey[MAX_PATH];
    StrPrintf(uninstallKey, MAX_PATH, u"%s%s", UNINSTALL_KEY, ProductGetName());
    char16_t uninstallString[MAX_PATH];
    StrPrintf(uninstallString, MAX_PATH, u"\"%s\" -uninstall", target);
    for (uint32_t flags : {INSTALL_FLAG_MACHINE, INSTALL_FLAG_USER})
        Add<InstallRegString>(list, flags, (const char16_t*)uninstallKey, (const char16_t*)nullptr,
                              (const char16_t*)nullptr);
    for (uint32_t flags : {INSTALL_FLAG_MACHINE, INSTALL_FLAG_USER})
        Add<InstallRegString>(list, flags, (const char16_t*)uninstallKey, u"DisplayName", gameName);
    for (uint32_t flags : {INSTALL_FLAG_MACHINE, INSTALL_FLAG_USER})
        Add<InstallRegString>(list, flags, (const char16_t*)uninstallKey, u"UninstallString",
                              (const char16_t*)uninstallString);

    if (!size) {
        char16_t pattern[MAX_PATH];
        StrCopy(pattern, target, MAX_PATH);
        ReplaceExtension(pattern, MAX_PATH, u".dat");
        Add<InstallFileSweep>(list, 0u, (const char16_t*)pattern);
        StrCopy(pattern, target, MAX_PATH);
        ReplaceExtension(pattern, MAX_PATH, u".tmp");
        Add<InstallFileSweep>(list, 0u, (const char16_t*)pattern);
        OsPathJoin(pattern, MAX_PATH, folder, u"*.log");
        Add<InstallFileSweep>(list, 0u, (const char16_t*)pattern);
    }
}

namespace {

void AddEntryActions(InstallActionList* list, uint32_t csidl, uint32_t flags, bool subfolder, bool webLinks,
                     const char16_t* target) {
    char16_t base[MAX_PATH];
    if (!InstallGetFolderPath(csidl | CSIDL_FLAG_CREATE, MAX_PATH, base))
        return;
    const char16_t* gameName = IInStrGetLocalizedGameName();
    char16_t folder[MAX_PATH];
    if (subfolder)
        OsPathJoin(folder, MAX_PATH, base, gameName);
    else
        StrCopy(folder, base, MAX_PATH);
    Add<InstallFolderKeep>(list, flags, (const char16_t*)folder);
    Add<InstallShortcut>(list, flags, (const char16_t*)folder, gameName, target, (const char16_t*)nullptr);
    if (!webLinks)
        return;
    char16_t name[MAX_PATH];
    IInStrGetW(INSTALL_STR_WEB_SITE_NAME, MAX_PATH, name);
    Add<InstallWebLink>(list, flags, (const char16_t*)folder, (const char16_t*)name, IInStrGet(INSTALL_STR_WEB_SITE));
    IInStrGetW(INSTALL_STR_SUPPORT_SITE_NAME, MAX_PATH, name);
    Add<InstallWebLink>(list, flags, (const char16_t*)folder, (const char16_t*)name,
                        IInStrGet(INSTALL_STR_SUPPORT_SITE));
}

}  // namespace

int InstallApplyActions(InstallActionList* list, uint32_t* kind) {
    for (unsigned i = 0; i < list->Count(); ++i) {
        InstallAction* action = (*list)[i];
        uint32_t flags = action->m_flags;
        if (SkippedBy(*kind, flags))
            continue;
        uint32_t bits = flags & (INSTALL_FLAG_MACHINE | INSTALL_FLAG_USER);
        if (action->Apply()) {
            *kind |= bits;
        } else if (!bits || *kind) {
            if (!(flags & INSTALL_FLAG_OPTIONAL))
                return (int)i;
        } else {
            // The first refused item of one kind chooses the other.
            *kind = (bits & INSTALL_FLAG_MACHINE) ? INSTALL_FLAG_USER : INSTALL_FLAG_MACHINE;
        }
    }
    return -1;
}

void InstallRemoveActions(InstallActionList* list, int start, uint32_t kind) {
    for (int i = start; i >= 0; --i) {
        InstallAction* action = (*list)[(unsigned)i];
        if (!SkippedBy(kind, action->m_flags))
            action->Remove();
    }
    for (InstallAction* action : *list)
        DestroyAction(action);
    list->Clear();
}

bool InstallRun(const void* data, unsigned size, const char16_t* target, bool addImage) {
    char16_t imagePath[MAX_PATH];
    char16_t self[MAX_PATH];
    PathGetProgramFile(self, MAX_PATH);
    StrCopy(imagePath, target, MAX_PATH);
    if (SamePath(self, target))
        ReplaceExtension(imagePath, MAX_PATH, u".tmp");

    // The records go where the installed program looks for them, not beside
    // this setup program.
    RegUseMachineHiveOf(target);
    InstallActionList list;
    InstallBuildActions(&list, target, imagePath, data, size);
    // Nobody asked for an installation for every user by putting the
    // program anywhere else; root may write the shared folders, but that
    // alone is no such choice.
    uint32_t kind = InstallIsForEveryone(target) ? 0 : INSTALL_FLAG_USER;
    LogMsg(LOG_NOTE, "Installation: %s", kind ? "menu entries and records for this user only"
                                              : "menu entries and records for every user");
    int stop = InstallApplyActions(&list, &kind);
    InstallRemoveActions(&list, stop, kind);
    if (stop >= 0)
        return false;
    // Installed, the new program could still not be started: the records
    // stay (a later start from the folder finds them).
    return OsPatchInstall(data, size, imagePath, addImage);
}

void InstallReadValue(unsigned chars, char16_t* dest, const char16_t* keyName, const char16_t* valueName,
                      uint32_t* where) {
    dest[0] = 0;
    *where = 0;
    RegKey key = RegKeyOpen(REG_ROOT_CURRENT_USER, keyName, KEY_READ);
    RegValueReadString(key, valueName, chars, dest);
    RegKeyClose(key);
    if (dest[0]) {
        *where = INSTALL_FLAG_USER;
        return;
    }
    key = RegKeyOpen(REG_ROOT_LOCAL_MACHINE, keyName, KEY_READ);
    RegValueReadString(key, valueName, chars, dest);
    RegKeyClose(key);
    if (dest[0])
        *where = INSTALL_FLAG_MACHINE;
}

bool InstallGetPath(unsigned chars, char16_t* dest) {
    ASSERT(s_registryFolder[0]);
    char16_t value[MAX_PATH];
    uint32_t where;
    InstallReadValue(MAX_PATH, value, s_registryFolder, u"Path", &where);
    if (!value[0]) {
        dest[0] = 0;
        return false;
    }
    return PathFromString(dest, value, chars);
}

void InstallGetCD(char16_t* dest, unsigned chars) {
    ASSERT(s_registryFolder[0]);
    uint32_t where;
    InstallReadValue(chars, dest, s_registryFolder, u"CD", &where);
}

bool InstallGetUserDataPath(char16_t* userDataPath, unsigned chars) {
    ASSERT(userDataPath);
    ASSERT(chars);
    char16_t documents[MAX_PATH];
    if (!GetPersonalDir(documents, MAX_PATH)) {
        userDataPath[0] = 0;
        return false;
    }
    OsPathJoin(userDataPath, chars, documents, IInStrGetLocalizedGameName());
    return true;
}

int32_t InstallGetTerritory() {
    ASSERT(s_registryFolder[0]);
    int32_t result = -1;
    uint32_t value = 0;
    if (RegKey key = RegKeyOpen(REG_ROOT_CURRENT_USER, s_registryFolder, KEY_READ)) {
        bool found = RegValueReadDword(key, u"Territory", &value);
        RegKeyClose(key);
        result = (int32_t)value;
        if (found)
            return result;
    }
    if (RegKey key = RegKeyOpen(REG_ROOT_LOCAL_MACHINE, s_registryFolder, KEY_READ)) {
        RegValueReadDword(key, u"Territory", &value);
        RegKeyClose(key);
        result = (int32_t)value;
    }
    return result;
}

namespace {

// The installed program's folder ("Path") and the hive that holds it; false
// when it is not installed.
bool InstalledPath(char16_t path[MAX_PATH], uint32_t* where) {
    ASSERT(s_registryFolder[0]);
    char16_t value[MAX_PATH];
    InstallReadValue(MAX_PATH, value, s_registryFolder, u"Path", where);
    return value[0] && PathFromString(path, value, MAX_PATH) && path[0];
}

// Applies one action in the hive that holds "Path", and destroys it.
template <class T, class... Args>
void ApplyWhereInstalled(Args... args) {
    char16_t path[MAX_PATH];
    uint32_t where;
    if (!InstalledPath(path, &where))
        return;
    T action(where, (const char16_t*)s_registryFolder, args...);
    action.Apply();
}

}  // namespace

void InstallSetTerritory(uint32_t territory) {
    ApplyWhereInstalled<InstallRegDword>(u"Territory", territory);
}

void InstallSetChapter(unsigned chapter) {
    char16_t name[64];
    StrPrintf(name, 64, u"%s %d", u"Chapter", (int)chapter);
    ApplyWhereInstalled<InstallRegString>((const char16_t*)name, u"1");
}

void InstallUninstall() {
    char16_t path[MAX_PATH];
    uint32_t where;
    if (!InstalledPath(path, &where))
        return;
    // The records first: the machine hive goes with the program's folder,
    // and nothing may make it again.
    RegKeyDelete(REG_ROOT_LOCAL_MACHINE, s_registryFolder);
    RegKeyDelete(REG_ROOT_CURRENT_USER, s_registryFolder);
    InstallActionList list;
    InstallBuildActions(&list, path, path, nullptr, 0);
    InstallRemoveActions(&list, (int)list.Count() - 1,
                         where == INSTALL_FLAG_USER ? INSTALL_FLAG_USER : INSTALL_FLAG_MACHINE);
    char16_t text[MAX_PATH];
    char16_t caption[MAX_PATH];
    InstallMessage(IInStrGetW(INSTALL_STR_UNINSTALLED, MAX_PATH, text),
                   IInStrGetW(INSTALL_STR_GAME_NAME, MAX_PATH, caption));
}

unsigned InstallCheckAdmin() {
    // Changing the installation needs only write access to its folder.
    char16_t program[MAX_PATH];
    if (!InstallGetPath(MAX_PATH, program) || !program[0])
        PathGetProgramFile(program, MAX_PATH);
    char16_t folder[MAX_PATH];
    FolderOf(program, folder, MAX_PATH);
    char native[NATIVE_BYTES] = {};
    if (Native(folder, native) && access(native, W_OK) == 0)
        return 1;
    const int error = native[0] ? errno : ENAMETOOLONG;
    char16_t text[2 * MAX_PATH + 256];
    char16_t caption[MAX_PATH];
    IInStrGetW(INSTALL_STR_CREATE_FAILED, MAX_PATH, text);
    // A folder that is there but cannot be written (read-only, another
    // user's): the files the program keeps beside itself cannot be made.
    if (error != ENOENT && error != ENOTDIR && native[0]) {
        char16_t reason[256];
        OsFormatError((uint32_t)error, 256, reason);
        StrPrintf(text, (unsigned)std::size(text),
                  u"The program's folder %S cannot be written (%s): its data archive and updates cannot be kept "
                  u"there. Move the program to a folder you may write to, or start it as a user who may write "
                  u"there.",
                  native, reason);
    }
    InstallMessage(text, IInStrGetW(INSTALL_STR_GAME_NAME, MAX_PATH, caption));
    return 0;
}
