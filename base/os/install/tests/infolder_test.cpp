/*
 * Tests how an installation folder is proposed, checked, created and chosen. The
 * InstallFolderChoice tests work in a temporary tree that also holds both registry hives, and
 * collect the installer's messages in s_messages. InstallChooseWindow adds a window table whose
 * callbacks work on a ScriptedDialog: when the code under test asks for an event, the next step
 * looks at the dialog's state, may change it, and returns the event. Results that depend on the
 * disk's free space are compared with EnoughSpace, so that a small disk does not fail them.
 */
#include "base/os/install/infolder.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/os/install/ininstall.h"
#include "base/os/osreg.h"
#include "base/os/ospath.h"
#include "base/os/oswindow.h"
#include "platform/window/api/platwindowapi.h"
#include "base/os/install/tests/install_texts.h"
#include "platform/registry/registry.h"

namespace {

std::vector<std::u16string> s_messages;

// The message hook is a plain function pointer without a context argument, so the messages go to a
// global. Caption and text are joined as "caption|text" so that one comparison checks both.
void RecordMessage(const char16_t* text, const char16_t* caption) {
    s_messages.push_back(std::u16string(caption) + u"|" + text);
}

std::u16string Wide(const std::string& s) {
    char16_t buf[MAX_PATH];
    OsPathFromNative(s.c_str(), buf, MAX_PATH);
    return buf;
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Copies without a bound: dest needs room for s.size() + 1 characters.
void StrCopyInto(char16_t* dest, const std::u16string& s) {
    std::copy(s.begin(), s.end(), dest);
    dest[s.size()] = 0;
}

// Uses the same limit as InstallCheckFreeSpace, 3600000000 bytes, so a test can tell whether a
// usable folder will be accepted on this machine.
bool EnoughSpace(const std::string& path) {
    return OsGetDiskFreeSpace(Wide(path).c_str()) >= 3600000000ull;
}

class InstallFolderChoice : public testing::Test {
protected:
    void SetUp() override {
        InitOnce();
        // mkdtemp writes the unique name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/tqfolder.XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_root = tmpl;
        // A regular file: paths below it cannot be created, which gives the tests a failure
        // (ENOTDIR) that holds for root too.
        std::ofstream(m_root + "/file") << "x";
        // With both hives in the new tree, no installation is recorded at the start of a test and
        // the machine's real records stay out of it.
        RegistrySetHiveFile(REGISTRY_HIVE_USER, (m_root + "/user.reg").c_str());
        RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, (m_root + "/machine.reg").c_str());
        s_messages.clear();
        InstallSetMessageProc(RecordMessage);
    }
    void TearDown() override {
        InstallSetMessageProc(nullptr);
        RegistrySetHiveFile(REGISTRY_HIVE_USER, nullptr);
        RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, nullptr);
        ASSERT_EQ(system(("rm -rf " + m_root).c_str()), 0);
    }
    std::string m_root;
};

TEST_F(InstallFolderChoice, PrepareCreatesAndNormalises) {
    char16_t path[MAX_PATH] = u"";
    // The junk shows that the list of created folders is emptied even when an empty path is
    // refused with 3.
    char16_t created[MAX_PATH] = u"junk";
    EXPECT_EQ(InstallPrepareFolder(MAX_PATH, path, created), 3u);
    EXPECT_EQ(created[0], 0);

    std::u16string given = Wide(m_root + "/a/./b//c/");
    std::u16string normal = Wide(m_root + "/a/b/c");
    StrCopyInto(path, given);
    EXPECT_EQ(InstallPrepareFolder(MAX_PATH, path, created), 0u);
    EXPECT_TRUE(Exists(m_root + "/a/b/c"));
    EXPECT_FALSE(Exists(m_root + "/a/b/c/_temp$.dat"));
    std::u16string result = path;
    // The prepared path may end in separators; they are dropped here, so the test accepts it with
    // or without them.
    while (!result.empty() && result.back() == '\\')
        result.pop_back();
    EXPECT_EQ(result, normal);

    StrCopyInto(path, Wide(m_root + "/file/sub"));
    EXPECT_EQ(InstallPrepareFolder(MAX_PATH, path, created), (uint32_t)ENOTDIR);
}

TEST_F(InstallFolderChoice, ValidateReportsAndCleansUp) {
    char16_t path[MAX_PATH] = u"";
    EXPECT_FALSE(InstallValidateFolder(nullptr, MAX_PATH, path));
    ASSERT_EQ(s_messages.size(), 1u);
    // Code 3 is shown with the text of a missing file, although the errno value 3 has another
    // meaning; the ENOTDIR below keeps its own number, 20, and text.
    EXPECT_EQ(s_messages[0], u"Invalid folder name|Invalid folder name No such file or directory (3)");

    StrCopyInto(path, Wide(m_root + "/file/sub"));
    EXPECT_FALSE(InstallValidateFolder(nullptr, MAX_PATH, path));
    ASSERT_EQ(s_messages.size(), 2u);
    EXPECT_EQ(s_messages[1], u"Invalid folder name|Error: unable to create folder. Not a directory (20)");

    // Folders made for the check go again; one that was there stays, even empty.
    mkdir((m_root + "/empty").c_str(), 0777);
    // Both "new" and "deeper" are missing, so the check has to create two levels and remove both,
    // but stop at "empty", which was there before.
    StrCopyInto(path, Wide(m_root + "/empty/new/deeper"));
    // Only the answer depends on the free space; the folders must be gone whether the check passes
    // or not.
    EXPECT_EQ(InstallValidateFolder(nullptr, MAX_PATH, path), EnoughSpace(m_root));
    EXPECT_FALSE(Exists(m_root + "/empty/new"));
    EXPECT_TRUE(Exists(m_root + "/empty"));
    EXPECT_EQ(std::u16string(path), Wide(m_root + "/empty/new/deeper"));  // the caller's text is untouched
}

TEST(InstallFreeSpace, RequirementInDecimalMegabytes) {
    InitOnce();
    struct {
        // The limit is tested from both sides. 3599999999 bytes is one short and is shown as 3599
        // MB, since the division by 1000000 rounds down. 1 << 50 has 32 zero low bits, so a size
        // cut to 32 bits would read as 0 and be refused.
        uint64_t bytes;
        bool ok;
        const char16_t* available;
    } cases[] = {
        {3599999999ull, false, u"Available: 3599 MB"},
        {3600000000ull, true, nullptr},
        {0, false, u"Available: 0 MB"},
        {1ull << 50, true, nullptr},
    };
    for (const auto& c : cases) {
        char16_t message[2048] = u"";
        EXPECT_EQ(InstallCheckFreeSpace(c.bytes, 2048, message), c.ok) << c.bytes;
        if (!c.ok) {
            std::u16string m = message;
            EXPECT_NE(m.find(u"Required:  3600 MB\n"), std::u16string::npos);
            EXPECT_NE(m.find(c.available), std::u16string::npos);
        }
    }
}

TEST_F(InstallFolderChoice, TestFolderLeavesNothing) {
    EXPECT_FALSE(InstallTestFolder(MAX_PATH, u""));
    EXPECT_TRUE(InstallTestFolder(MAX_PATH, Wide(m_root + "/x/y").c_str()));
    EXPECT_FALSE(Exists(m_root + "/x"));
    EXPECT_FALSE(InstallTestFolder(MAX_PATH, Wide(m_root + "/file").c_str()));
}

TEST_F(InstallFolderChoice, DefaultFolder) {
    // Not a setup program: its own folder.
    char16_t folder[MAX_PATH];
    // Both hives are still empty here, so no recorded path can take precedence over the program's
    // own folder.
    InstallGetDefaultFolder(MAX_PATH, folder);
    char16_t self[MAX_PATH];
    PathGetProgramFile(self, MAX_PATH);
    std::u16string selfFolder = self;
    selfFolder = selfFolder.substr(0, selfFolder.rfind('\\'));
    EXPECT_EQ(std::u16string(folder), selfFolder);
    // An installation's folder comes first.
    RegKey key = RegKeyCreate(REG_ROOT_LOCAL_MACHINE, u"Software\\Kelvasti\\Tarnhollow", KEY_ALL_ACCESS);
    // "Path" records the program file, not its folder: the last component is cut off, and
    // ".../games/Tarnhollow/tarnhollow" gives ".../games/Tarnhollow". The folder itself does not
    // exist in this test.
    RegValueWriteString(key, u"Path", Wide(m_root + "/games/Tarnhollow/tarnhollow").c_str());
    RegKeyClose(key);
    InstallGetDefaultFolder(MAX_PATH, folder);
    EXPECT_EQ(std::u16string(folder), Wide(m_root + "/games/Tarnhollow"));
}

// A scripted window table: the folder dialog's texts and what each step of
// the user does.
struct ScriptedDialog {
    std::map<int, std::string> texts;
    std::map<int, bool> shown;
    std::map<int, bool> enabled;
    // A step runs when the dialog asks for an event, so it sees the result of the event before it;
    // what it writes to texts acts as the user's typing.
    std::vector<std::function<PlatDialogEvent()>> steps;
    size_t next = 0;
    int created = 0;
    std::vector<std::string> boxes;
};
// The callbacks below capture nothing, so they reach the current test's script through this
// pointer. It must be set before a dialog is created.
ScriptedDialog* s_script;

PlatWindowApi ScriptedApi() {
    PlatWindowApi api = {};
    api.windowAvailable = [] { return true; };
    api.dialogCreate = [](const char*, int, int, const PlatDialogControl*, unsigned) {
        ++s_script->created;
        // The script's address serves as the dialog handle; the callbacks ignore the handle and
        // never use it as a PlatDialog.
        return (PlatDialog*)s_script;
    };
    api.dialogDestroy = [](PlatDialog*) {};
    api.dialogSetText = [](PlatDialog*, int id, const char* text) { s_script->texts[id] = text; };
    api.dialogGetText = [](PlatDialog*, int id, char* dest, size_t bytes) {
        // The copy is cut to the buffer, but the length returned is that of the whole text.
        snprintf(dest, bytes, "%s", s_script->texts[id].c_str());
        return s_script->texts[id].size();
    };
    api.dialogShowControl = [](PlatDialog*, int id, bool show) { s_script->shown[id] = show; };
    api.dialogEnableControl = [](PlatDialog*, int id, bool enable) { s_script->enabled[id] = enable; };
    api.dialogSetLimit = [](PlatDialog*, int, unsigned) {};
    api.dialogSetFocus = [](PlatDialog*, int) {};
    api.dialogNextEvent = [](PlatDialog*, PlatDialogEvent* event, int) {
        if (s_script->next >= s_script->steps.size())
            return false;
        *event = s_script->steps[s_script->next++]();
        return true;
    };
    api.messageBox = [](const char* caption, const char* text) {
        s_script->boxes.push_back(std::string(caption) + "|" + text);
    };
    return api;
}

PlatDialogEvent Command(int id) {
    return {PLAT_DIALOG_COMMAND, id};
}

// The folder buttons shown, in order.
std::vector<std::string> ListedFolders(const ScriptedDialog& d) {
    std::vector<std::string> names;
    // A button that was hidden keeps its old text, so the shown state decides whether it counts.
    // With eight buttons, at most eight names are returned.
    for (int id = 201; id <= 208; ++id) {
        auto shown = d.shown.find(id);
        if (shown != d.shown.end() && shown->second)
            names.push_back(d.texts.at(id));
    }
    return names;
}

class InstallChooseWindow : public InstallFolderChoice {
protected:
    void SetUp() override {
        // The base comes first because the chooser's path below needs m_root.
        InstallFolderChoice::SetUp();
        s_script = &m_script;
        m_api = ScriptedApi();
        OsWindowApiSet(&m_api);
        // No desktop chooser unless a test gives one.
        InstallSetFolderChooser((m_root + "/no-chooser").c_str());
    }
    void TearDown() override {
        InstallSetFolderChooser(nullptr);
        OsWindowApiSet(nullptr);
        s_script = nullptr;
        InstallFolderChoice::TearDown();
    }
    ScriptedDialog m_script;
    PlatWindowApi m_api;
};

// The dialog of our own: the proposed path in the edit, the folders to pick
// from (no hidden ones, no files, sorted), a picked folder proposing itself
// with the game name, the parent, and OK that holds out for a usable folder.
TEST_F(InstallChooseWindow, TheDialogListsFoldersAndTakesAUsableOne) {
    // "/b" is made before "/a", so the expected order a, b does not simply follow creation. "/a"
    // has to precede "/a/inner", as mkdir makes one level only.
    for (const char* folder : {"/b", "/a", "/.hidden", "/a/inner"})
        ASSERT_EQ(mkdir((m_root + folder).c_str(), 0777), 0);
    std::vector<std::string> firstList, innerList;
    std::string afterPick, afterUp;
    m_script.steps = {
        [&] {
            // "new" does not exist, so the list shows the folders of the closest existing parent,
            // m_root, while the edit keeps the proposed path.
            firstList = ListedFolders(m_script);
            EXPECT_EQ(m_script.texts[103], m_root + "/new/TARNHOLLOW");
            return Command(201);
        },
        [&] {
            afterPick = m_script.texts[103];
            innerList = ListedFolders(m_script);
            // 200 is the parent button: from "/a" the dialog returns to m_root and proposes m_root
            // + "/TARNHOLLOW".
            return Command(200);
        },
        [&] {
            afterUp = m_script.texts[103];
            m_script.texts[103] = m_root + "/file/bad";
            return Command(1);
        },
        [&] {
            // The line break at the end must be trimmed, as the chosen path is expected without
            // it.
            m_script.texts[103] = m_root + "/chosen\r\n";
            return Command(1);
        },
        [&] { return PlatDialogEvent{PLAT_DIALOG_CLOSE, 0}; },
    };
    char16_t path[MAX_PATH];
    StrCopyInto(path, Wide(m_root + "/new/TARNHOLLOW"));
    const bool chosen = InstallChooseFolder(MAX_PATH, path);
    EXPECT_EQ(m_script.created, 1);
    EXPECT_EQ(m_script.texts[1], "OK");
    EXPECT_EQ(m_script.texts[101], "&Location");
    EXPECT_EQ(firstList, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(afterPick, m_root + "/a/TARNHOLLOW");
    EXPECT_EQ(innerList, (std::vector<std::string>{"inner"}));
    EXPECT_EQ(afterUp, m_root + "/TARNHOLLOW");
    ASSERT_GE(s_messages.size(), 1u);  // the bad folder, and the dialog stayed
    EXPECT_NE(s_messages[0].find(u"Not a directory"), std::u16string::npos);
    if (EnoughSpace(m_root)) {
        EXPECT_TRUE(chosen);
        EXPECT_EQ(std::u16string(path), Wide(m_root + "/chosen"));
        // The second OK was the fourth step; the close that follows it in the script is needed
        // only where too little free space keeps the dialog open.
        EXPECT_EQ(m_script.next, 4u);
    }

    // Cancel and the window's close give up, the path as it was.
    for (PlatDialogEvent end : {Command(2), PlatDialogEvent{PLAT_DIALOG_CLOSE, 0}}) {
        // The index still stands behind the steps of the previous run; without the reset the
        // dialog would get no event.
        m_script.next = 0;
        m_script.steps = {[end] { return end; }};
        StrCopyInto(path, Wide(m_root + "/kept"));
        EXPECT_FALSE(InstallChooseFolder(MAX_PATH, path));
        EXPECT_EQ(std::u16string(path), Wide(m_root + "/kept"));
    }
}

// The desktop's chooser where there is one: what it chose (with the game
// name), given up, or nothing to ask with, when the dialog asks instead.
TEST_F(InstallChooseWindow, TheDesktopChooserAsksFirst) {
    const std::string chooser = m_root + "/chooser";
    // A shell script plays the chooser: it notes its arguments, prints the prepared answer and
    // exits with the prepared status. The temporary stream is closed at the end of the statement,
    // before the script is run.
    std::ofstream(chooser) << "#!/bin/sh\necho \"$@\" > " << m_root << "/args\ncat " << m_root
                           << "/answer\nexit $(cat " << m_root << "/status)\n";
    chmod(chooser.c_str(), 0755);
    InstallSetFolderChooser(chooser.c_str());
    ASSERT_EQ(mkdir((m_root + "/games").c_str(), 0777), 0);
    // The game name is added to "/games" but not doubled when the answer already ends in it.
    // Status 1 means the user gave up, so no dialog follows; status 255 means the chooser could
    // not ask, so the dialog opens once. In both of these the path stays as it was.
    struct Case {
        std::string answer;
        int status;
        bool chosen;
        std::string path;
        int dialogs;
    } cases[] = {
        {m_root + "/games\n", 0, true, m_root + "/games/TARNHOLLOW", 0},
        {m_root + "/games/TARNHOLLOW\n", 0, true, m_root + "/games/TARNHOLLOW", 0},
        {"", 1, false, m_root + "/start/TARNHOLLOW", 0},
        {"", 255, false, m_root + "/start/TARNHOLLOW", 1},
    };
    for (const Case& c : cases) {
        std::ofstream(m_root + "/answer") << c.answer;
        std::ofstream(m_root + "/status") << c.status;
        m_script.created = 0;
        m_script.next = 0;
        // Used only after status 255, where it cancels the dialog that opens instead.
        m_script.steps = {[] { return Command(2); }};
        char16_t path[MAX_PATH];
        StrCopyInto(path, Wide(m_root + "/start/TARNHOLLOW"));
        const bool chosen = InstallChooseFolder(MAX_PATH, path);
        EXPECT_EQ(m_script.created, c.dialogs) << c.status;
        std::ifstream args(m_root + "/args");
        std::string line;
        std::getline(args, line);
        // The proposed "/start/TARNHOLLOW" does not exist, so the chooser is started in m_root,
        // with a slash at the end. The title shows no quotes because echo joins the arguments with
        // spaces.
        EXPECT_EQ(line, "--file-selection --directory --title=Select installation folder --filename=" + m_root + "/");
        if (c.chosen && !EnoughSpace(m_root))
            continue;
        EXPECT_EQ(chosen, c.chosen) << c.status;
        EXPECT_EQ(std::u16string(path), Wide(c.path)) << c.status;
    }
}

// Without a screen nobody is asked, on a terminal neither.
TEST_F(InstallFolderChoice, NoScreenAsksNobody) {
    OsWindowApiSet(nullptr);
    char16_t path[MAX_PATH];
    StrCopyInto(path, Wide(m_root + "/x"));
    EXPECT_FALSE(InstallChooseFolder(MAX_PATH, path));
    EXPECT_EQ(std::u16string(path), Wide(m_root + "/x"));
}

// InitOnce must not have run in the process that is to die: the assertion fires only while the
// game name is unset.
TEST(InstallFolderDeath, GameNameMustBeSet) {
    char16_t folder[MAX_PATH];
    EXPECT_DEATH(InstallGetDefaultFolder(MAX_PATH, folder), "IInStrGetLocalizedGameName");
}

}  // namespace
