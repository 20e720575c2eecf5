/*
 * Proposes an install folder, lets the user pick another, and tests a candidate by really creating
 * it, writing a file in it and removing what was made. A test runs ExistingAncestor,
 * InstallPrepareFolder and RemoveCreated in that order, because the ancestor must be noted before
 * anything is created. The choice goes first to an external chooser program and falls back to
 * FolderDialog; both ways end in InstallValidateFolder, which tells the user itself why a folder
 * is refused. Paths are held as UTF-16 in MAX_PATH buffers and converted to native strings for
 * system calls and dialog texts.
 */
#include "base/os/install/infolder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/install/ininstall.h"
#include "base/os/install/instring.h"
#include "base/os/osreg.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/os/oswindow.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "platform/window/api/platwindowapi.h"

namespace {

// Given for an empty path. The other failures carry errno values, among which 3 would mean ESRCH,
// so InstallValidateFolder swaps this code before it asks for a system text.
constexpr uint32_t ERROR_INVALID_FOLDER = 3;
// Four bytes for each UTF-16 unit, more than the three that UTF-8 needs at most.
constexpr unsigned NATIVE_BYTES = MAX_PATH * 4;

// Cuts the last name off in place: PathFindFileName points into dest, so a zero there ends the
// string. "/opt/Game/app" becomes "/opt/Game", while "/app" keeps its single slash and gives "/".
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
    // With only /opt present, "/opt/games/Foo" shrinks to "/opt/games/" and then to "/opt/", so
    // the result can end in a slash. Slashes are stripped before each cut, or the last name would
    // be empty and the path would stop shrinking.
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

// Compares resolved paths without their trailing slashes, so that "/opt/" from ExistingAncestor
// matches "/opt". A path that can't be resolved equals nothing.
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
    // For "/opt/games/Foo" with the ancestor "/opt/", Foo goes first, then games, and the walk
    // ends at /opt. If the folder was there before the test, it is its own ancestor and nothing is
    // removed.
    while (folder[0] && !SameFolder(folder, ancestor)) {
        // The first folder that is absent or can't be removed ends the walk; its parents stay.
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

// Returns 0 or an error code. On success path receives the resolved form; on failure it is left
// alone. A non-empty created tells the caller which folder to clean up, even after an error. Both
// callers here clamp chars to MAX_PATH, the size of their created buffers.
uint32_t InstallPrepareFolder(unsigned chars, char16_t* path, char16_t* created) {
    if (chars && !path[0]) {
        created[0] = 0;
        return ERROR_INVALID_FOLDER;
    }
    if (!PathFromString(created, path, chars ? chars : MAX_PATH)) {
        created[0] = 0;
        return errno ? (uint32_t)errno : (uint32_t)ENAMETOOLONG;
    }
    // Missing parents are made as well, which is why cleaning up has to walk several levels.
    uint32_t result = PathCreateDirectory(created, PATH_CREATE_ALL | PATH_CREATE_SYSTEM_ERROR);
    if (result)
        return result;
    char16_t testFile[MAX_PATH];
    OsPathJoin(testFile, MAX_PATH, created, u"_temp$.dat");
    char native[NATIVE_BYTES];
    if (!OsPathToNative(testFile, native, sizeof(native)))
        return ENAMETOOLONG;
    // An existing folder may still refuse writing, so a real file is made. O_EXCL keeps an
    // existing file of that name from being opened and then deleted; it makes the test fail
    // instead.
    int fd = open(native, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return (uint32_t)errno;
    // Deleted when closed.
    unlink(native);
    close(fd);
    StrCopy(path, created, chars);
    return 0;
}

// Tests the game's subfolder, not the given folder itself, since the subfolder is what would be
// created. Everything the test made is removed again, whatever the result.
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
    // Counts in decimal megabytes, rounded down: 3,600,000,000 bytes give 3600 and pass, while
    // 3,599,999,999 give 3599 and fail. On success dest is left untouched, so callers empty it
    // beforehand.
    uint64_t freeMb = freeBytes / 1000000;
    if (freeMb >= INSTALL_REQUIRED_MB)
        return true;
    char16_t format[1024];
    IInStrGetW(INSTALL_STR_NO_SPACE, 1024, format);
    StrPrintf(dest, chars, format, INSTALL_REQUIRED_MB, (unsigned)(freeMb > 0xFFFFFFFFu ? 0xFFFFFFFFu : freeMb));
    return false;
}

// Works on a copy, so path keeps the caller's spelling even when the test resolves it. True means
// no message was produced; otherwise the message has already been shown when this returns.
bool InstallValidateFolder(void*, unsigned chars, char16_t* path) {
    char16_t scratch[MAX_PATH];
    StrCopy(scratch, path, MAX_PATH);
    char16_t ancestor[MAX_PATH];
    ExistingAncestor(scratch, ancestor, MAX_PATH);
    char16_t created[MAX_PATH];
    uint32_t error = InstallPrepareFolder(chars < MAX_PATH ? chars : MAX_PATH, scratch, created);

    char16_t message[2048];
    // Stays empty unless a step below fails, and emptiness is the sign of success at the end.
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
        // The %S takes the narrowed reason, the %s the wide caption.
        StrPrintf(message, 2048, u"%s %S (%u)", caption, narrowReason, error);
    } else {
        // Asked while the tested folder still exists, because RemoveCreated may delete it right
        // after. InstallPrepareFolder has put the resolved path into scratch.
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

// Takes the first source that answers: the path from InstallGetPath, the folder of the running
// program, two system folders, a registry value, and last the root. The first two are taken
// without a test; the system and registry folders must pass InstallTestFolder.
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
    // StrCmp gives 0 for equal names, so the condition below holds when the program is none of the
    // setup programs; its own folder is then the proposal.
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
    // The last resort is not tested, so the result is always filled in.
    OsPathJoin(directory, chars, u"\\", gameName);
}

namespace {

constexpr int ID_LOCATION_LABEL = 101;
constexpr int ID_FOLDERS_LABEL = 102;
constexpr int ID_PATH = 103;
constexpr int ID_OK = 1;
constexpr int ID_CANCEL = 2;
constexpr int ID_UP = 200;
constexpr int ID_FOLDER_FIRST = 201;
constexpr int FOLDER_ROWS = 8;
// Follows the row buttons: with 8 rows they take 201 to 208 and this is 209. Run relies on the
// rows filling the range from ID_FOLDER_FIRST up to this one without gaps.
constexpr int ID_MORE = ID_FOLDER_FIRST + FOLDER_ROWS;
constexpr int CHOOSER_CANCELLED = 0;
constexpr int CHOOSER_CHOSEN = 1;
constexpr int CHOOSER_NONE = -1;

std::string s_chooserProgram = "zenity";

// Empty when the path can't be converted.
std::string NativeOf(const char16_t* path) {
    char native[NATIVE_BYTES];
    if (!OsPathToNative(path, native, sizeof(native)))
        return std::string();
    return native;
}

// The chosen folder proposes itself joined with the game name, as choosing
// a folder in the list does; one already named so is taken as it is.
void Proposed(const std::string& folder, char16_t* dest, unsigned chars) {
    char16_t wide[MAX_PATH];
    OsPathFromNative(folder.c_str(), wide, MAX_PATH);
    const char16_t* gameName = IInStrGetLocalizedGameName();
    if (!StrCmp(PathFindFileName(wide), gameName))
        StrCopy(dest, wide, chars);
    else
        OsPathJoin(dest, chars, wide, gameName);
}

// "/a/b" gives "/a", and both "/a" and "/" give "/". Expects no trailing slash, which Browse
// ensures for m_folder.
std::string ParentOf(const std::string& folder) {
    size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return folder.substr(0, slash);
}

// Drops the ampersands that mark keyboard shortcuts in dialog texts, as a window title passed to
// another program would show them.
std::string Plain(unsigned index) {
    std::string text;
    for (const char* p = IInStrGet(index); *p; ++p)
        if (*p != '&')
            text += *p;
    return text;
}

// The desktop's own folder chooser, where one is installed: chosen, given
// up, or none to be had (the dialog of our own then asks).
int ChooseWithDesktop(const char16_t* initial, char16_t* dest) {
    std::string start;
    char16_t ancestor[MAX_PATH];
    ExistingAncestor(initial, ancestor, MAX_PATH);
    start = NativeOf(ancestor);
    if (start.empty())
        start = "/";
    // The trailing slash makes the chooser open this folder instead of preselecting its name in
    // the parent.
    if (start.back() != '/')
        start += '/';
    const std::string title = "--title=" + Plain(INSTALL_STR_SELECT_FOLDER);
    const std::string filename = "--filename=" + start;
    // The arguments go to the program directly, with no shell between, so spaces and quotes in
    // them need no escaping. They point into the strings above, which must live until the spawn.
    const char* argv[] = {s_chooserProgram.c_str(), "--file-selection", "--directory", title.c_str(), filename.c_str(),
                          nullptr};
    int out[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy made on descriptor 1
    // loses that flag and becomes its output.
    if (pipe2(out, O_CLOEXEC))
        return CHOOSER_NONE;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, s_chooserProgram.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end must go, or the read loop would never see the end of the output.
    close(out[1]);
    // Where a missing program is not reported here, the child exits with 127, which the status
    // check below also turns into CHOOSER_NONE.
    if (spawned) {
        close(out[0]);
        return CHOOSER_NONE;
    }
    std::string chosen;
    char buffer[512];
    for (;;) {
        // Reads to the end before waiting for the child, which could otherwise block on a full
        // pipe and never exit.
        ssize_t n = read(out[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        chosen.append(buffer, (size_t)n);
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status))
        return CHOOSER_NONE;
    // 1: the user gave up; anything else but 0: the chooser could not ask.
    if (WEXITSTATUS(status) == 1)
        return CHOOSER_CANCELLED;
    // The program ends its answer with a line break, which is not part of the path.
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r'))
        chosen.pop_back();
    if (WEXITSTATUS(status) != 0 || chosen.empty() || chosen[0] != '/')
        return CHOOSER_NONE;
    Proposed(chosen, dest, MAX_PATH);
    return CHOOSER_CHOSEN;
}

// The dialog of our own: the path to edit, and the folders to pick it from
// as a list of buttons, the parent first.
class FolderDialog {
public:
    FolderDialog(const PlatWindowApi* api, const char16_t* initial) : m_api(api) {
        StrCopy(m_initial, initial, MAX_PATH);
    }

    // Creates the dialog, handles its events and destroys it, so m_dialog is valid only during
    // this call. False means cancelled, closed, or no dialog could be made; path is then
    // unchanged.
    bool Run(unsigned chars, char16_t* path) {
        // Folder rows lie 13 units apart, row r at 60 + 13 * r, so the last is at 151 and ID_MORE
        // follows at 164. A change of FOLDER_ROWS needs matching entries here, a new place for
        // ID_MORE and a new dialog height.
        static const PlatDialogControl s_controls[] = {
            {ID_LOCATION_LABEL, PLAT_CONTROL_STATIC, 6, 6, 244, 8},
            {ID_PATH, PLAT_CONTROL_EDIT, 6, 17, 244, 14},
            {ID_FOLDERS_LABEL, PLAT_CONTROL_STATIC, 6, 36, 244, 8},
            {ID_UP, PLAT_CONTROL_BUTTON, 6, 47, 244, 12},
            {ID_FOLDER_FIRST + 0, PLAT_CONTROL_BUTTON, 6, 60, 244, 12},
            {ID_FOLDER_FIRST + 1, PLAT_CONTROL_BUTTON, 6, 73, 244, 12},
            {ID_FOLDER_FIRST + 2, PLAT_CONTROL_BUTTON, 6, 86, 244, 12},
            {ID_FOLDER_FIRST + 3, PLAT_CONTROL_BUTTON, 6, 99, 244, 12},
            {ID_FOLDER_FIRST + 4, PLAT_CONTROL_BUTTON, 6, 112, 244, 12},
            {ID_FOLDER_FIRST + 5, PLAT_CONTROL_BUTTON, 6, 125, 244, 12},
            {ID_FOLDER_FIRST + 6, PLAT_CONTROL_BUTTON, 6, 138, 244, 12},
            {ID_FOLDER_FIRST + 7, PLAT_CONTROL_BUTTON, 6, 151, 244, 12},
            {ID_MORE, PLAT_CONTROL_BUTTON, 6, 164, 244, 12},
            {ID_OK, PLAT_CONTROL_DEFAULT_BUTTON, 257, 4, 50, 14},
            {ID_CANCEL, PLAT_CONTROL_BUTTON, 257, 22, 50, 14},
        };
        m_dialog = m_api->dialogCreate(IInStrGet(INSTALL_STR_SELECT_FOLDER), 313, 178, s_controls,
                                       (unsigned)(sizeof(s_controls) / sizeof(s_controls[0])));
        if (!m_dialog)
            return false;
        // An optional entry of the window interface, hence the test.
        if (m_api->dialogOwnDeviceWindow)
            m_api->dialogOwnDeviceWindow(m_dialog);
        m_api->dialogSetText(m_dialog, ID_LOCATION_LABEL, IInStrGet(INSTALL_STR_LOCATION));
        m_api->dialogSetText(m_dialog, ID_FOLDERS_LABEL, IInStrGet(INSTALL_STR_FOLDERS));
        m_api->dialogSetText(m_dialog, ID_OK, IInStrGet(INSTALL_STR_OK));
        m_api->dialogSetText(m_dialog, ID_CANCEL, IInStrGet(INSTALL_STR_CANCEL));
        m_api->dialogSetText(m_dialog, ID_UP, "..");
        m_api->dialogSetText(m_dialog, ID_MORE, "...");
        m_api->dialogSetText(m_dialog, ID_PATH, NativeOf(m_initial).c_str());
        m_api->dialogSetLimit(m_dialog, ID_PATH, MAX_PATH - 1);
        char16_t ancestor[MAX_PATH];
        ExistingAncestor(m_initial, ancestor, MAX_PATH);
        // The list starts at the nearest existing folder, but the edit keeps the initial path
        // because nothing is proposed.
        Browse(ancestor[0] ? NativeOf(ancestor) : std::string("/"), false);
        m_api->dialogSetFocus(m_dialog, ID_PATH);

        bool chosen = false;
        PlatDialogEvent e;
        while (m_api->dialogNextEvent(m_dialog, &e, -1)) {
            if (e.type == PLAT_DIALOG_CLOSE || (e.type == PLAT_DIALOG_COMMAND && e.id == ID_CANCEL))
                break;
            if (e.type != PLAT_DIALOG_COMMAND)
                continue;
            // A refused path leaves the loop running: ID_OK matches none of the tests below.
            if (e.id == ID_OK && Accept(chars, path)) {
                chosen = true;
                break;
            }
            // ID_MORE pages round: with 20 names the first row shows index 0, 8, 16 and then 0
            // again. A row button counts only if a name stands behind it. The new path is built as
            // a separate string before Browse changes m_folder and m_names.
            if (e.id == ID_UP)
                Browse(ParentOf(m_folder), true);
            else if (e.id == ID_MORE)
                ShowPage(m_first + FOLDER_ROWS < m_names.size() ? m_first + FOLDER_ROWS : 0);
            else if (e.id >= ID_FOLDER_FIRST && e.id < ID_MORE && m_first + (e.id - ID_FOLDER_FIRST) < m_names.size())
                Browse((m_folder == "/" ? "" : m_folder) + "/" + m_names[m_first + (e.id - ID_FOLDER_FIRST)], true);
        }
        m_api->dialogDestroy(m_dialog);
        return chosen;
    }

private:
    // The folders within, as the list shows them: neither hidden ones nor
    // files, sorted by name.
    void Browse(const std::string& folder, bool propose) {
        m_folder = folder;
        // Without trailing slashes, except for the root itself, m_folder can be joined and cut by
        // simple rules: "/opt/" becomes "/opt".
        while (m_folder.size() > 1 && m_folder.back() == '/')
            m_folder.pop_back();
        m_names.clear();
        // A folder that can't be opened shows an empty list, and the user can still go up.
        if (DIR* dir = opendir(m_folder.c_str())) {
            while (dirent* entry = readdir(dir)) {
                // Also skips "." and "..".
                if (entry->d_name[0] == '.')
                    continue;
                struct stat st;
                std::string full = (m_folder == "/" ? "" : m_folder) + "/" + entry->d_name;
                // stat follows links, so a link to a folder is listed and a dangling one is not.
                if (stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    m_names.push_back(entry->d_name);
            }
            closedir(dir);
        }
        // Sorts by byte value, so "Zeta" comes before "alpha".
        std::sort(m_names.begin(), m_names.end());
        // Overwrites whatever the user typed in the edit.
        if (propose) {
            char16_t proposed[MAX_PATH];
            Proposed(m_folder, proposed, MAX_PATH);
            m_api->dialogSetText(m_dialog, ID_PATH, NativeOf(proposed).c_str());
        }
        m_api->dialogEnableControl(m_dialog, ID_UP, m_folder != "/");
        ShowPage(0);
    }

    // Fills the rows from index first on; rows past the last name are blanked and hidden.
    void ShowPage(size_t first) {
        m_first = first;
        for (int row = 0; row < FOLDER_ROWS; ++row) {
            const size_t index = first + (size_t)row;
            const bool shown = index < m_names.size();
            std::string label;
            // The list's names are no keyboard marks.
            for (char c : shown ? m_names[index] : std::string()) {
                // Doubled, an ampersand shows as itself: "R&D" is set as "R&&D".
                if (c == '&')
                    label += '&';
                label += c;
            }
            m_api->dialogSetText(m_dialog, ID_FOLDER_FIRST + row, label.c_str());
            m_api->dialogShowControl(m_dialog, ID_FOLDER_FIRST + row, shown);
        }
        m_api->dialogShowControl(m_dialog, ID_MORE, m_names.size() > FOLDER_ROWS);
    }

    // The edit's path, when it names a usable folder (the check tells why
    // not, and the dialog stays).
    bool Accept(unsigned chars, char16_t* path) {
        char text[NATIVE_BYTES];
        m_api->dialogGetText(m_dialog, ID_PATH, text, sizeof(text));
        std::string edit;
        for (const char* p = text; *p; ++p)
            if (*p != '\r' && *p != '\n')
                edit += *p;
        // Zeroed so that an empty edit reaches the check as an empty path and gets its message.
        char16_t chosen[MAX_PATH] = {};
        if (!edit.empty())
            OsPathFromNative(edit.c_str(), chosen, MAX_PATH);
        if (!InstallValidateFolder(nullptr, MAX_PATH, chosen))
            return false;
        StrCopy(path, chosen, chars);
        return true;
    }

    const PlatWindowApi* m_api;
    PlatDialog* m_dialog = nullptr;
    char16_t m_initial[MAX_PATH];
    // The folder on show, absolute and in native form.
    std::string m_folder;
    // Bare names of the subfolders, to be joined with m_folder.
    std::vector<std::string> m_names;
    // Index in m_names of the top row, a multiple of FOLDER_ROWS.
    size_t m_first = 0;
};

}  // namespace

// The name is copied, so the caller's string need not outlive the call.
void InstallSetFolderChooser(const char* program) {
    s_chooserProgram = program ? program : "zenity";
}

bool InstallChooseFolder(unsigned chars, char16_t* path) {
    // Only a screen can ask; nobody is asked on a terminal.
    const PlatWindowApi* api = OsWindowApiGet();
    if (!api || !api->windowAvailable())
        return false;
    char16_t current[MAX_PATH];
    StrCopy(current, path, MAX_PATH);
    // A refused choice becomes the next starting point, and the chooser is run again. CHOOSER_NONE
    // leaves the loop for our own dialog, which also starts from the latest refused choice.
    for (;;) {
        char16_t chosen[MAX_PATH];
        const int desktop = ChooseWithDesktop(current, chosen);
        if (desktop == CHOOSER_CANCELLED)
            return false;
        if (desktop == CHOOSER_NONE)
            break;
        if (InstallValidateFolder(nullptr, MAX_PATH, chosen)) {
            StrCopy(path, chosen, chars);
            return true;
        }
        StrCopy(current, chosen, MAX_PATH);
    }
    return FolderDialog(api, current).Run(chars, path);
}
