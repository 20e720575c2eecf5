#include "base/os/install/ininstall.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/os/oscmd.h"
#include "base/os/osicon.h"
#include "base/os/osreg.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/os/oswindow.h"
#include "base/rtl/mem.h"
#include "base/os/install/tests/install_texts.h"
#include "platform/registry/registry.h"
#include "platform/window/api/platwindowapi.h"

namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::u16string Wide(const std::string& s) {
    char16_t buf[MAX_PATH];
    OsPathFromNative(s.c_str(), buf, MAX_PATH);
    return buf;
}

std::string ProbeBytes() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    exe[n > 0 ? n : 0] = 0;
    std::string dir = exe;
    return ReadFile(dir.substr(0, dir.rfind('/')) + "/ospatch_probe");
}

std::vector<std::u16string> s_messages;

void RecordMessage(const char16_t* text, const char16_t* caption) {
    s_messages.push_back(std::u16string(caption) + u": " + text);
}

std::u16string ReadString(RegKey root, const char16_t* key, const char16_t* value) {
    char16_t buf[MAX_PATH] = {};
    RegKey k = RegKeyOpen(root, key, KEY_READ);
    RegValueReadString(k, value, MAX_PATH, buf);
    RegKeyClose(k);
    return buf;
}

bool KeyExists(RegKey root, const char16_t* key) {
    RegKey k = RegKeyOpen(root, key, KEY_READ);
    RegKeyClose(k);
    return k != nullptr;
}

constexpr const char16_t* FOLDER_KEY = u"Software\\Kelvasti\\Tarnhollow";
constexpr const char16_t* UNINSTALL_KEY = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarnhollow";

int InstallAsSetup(const std::string& image, const std::u16string& target, const std::string& marker) {
    const char* argv[] = {"setup", "--plain", marker.c_str()};
    OsSetCommandLine(3, argv);
    return InstallRun(image.data(), (unsigned)image.size(), target.c_str(), false) ? 0 : 1;
}

// A home, XDG folders and both registry hives in a temporary tree.
class Install : public testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        InitOnce();
        char tmpl[] = "/tmp/tqinst.XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_root = tmpl;
        for (const char* dir : {"/home", "/home/Desktop", "/config", "/data", "/shared", "/machine", "/games"})
            mkdir((m_root + dir).c_str(), 0777);
        Set("HOME", "/home");
        Set("XDG_CONFIG_HOME", "/config");
        Set("XDG_DATA_HOME", "/data");
        Set("XDG_DATA_DIRS", "/shared:/usr/share");
        unsetenv("XDG_DESKTOP_DIR");
        RegistrySetHiveFile(REGISTRY_HIVE_USER, nullptr);  // follows XDG_CONFIG_HOME
        MachineHive();
        m_target = m_root + "/games/Tarnhollow/tarnhollow";
        std::ofstream(m_root + "/games/other") << "x";  // a folder that holds more stays
        s_messages.clear();
        InstallSetMessageProc(RecordMessage);
        // The tree's folder for every user's programs, here and in the
        // programs the tests start.
        InstallSetSharedProgramFolder((m_root + "/games").c_str());
        Set("TQ_TEST_SHARED_PROGRAMS", "/games");
    }
    void TearDown() override {
        InstallSetSharedProgramFolder(nullptr);
        unsetenv("TQ_TEST_SHARED_PROGRAMS");
        InstallSetMessageProc(nullptr);
        RegistrySetHiveFile(REGISTRY_HIVE_USER, nullptr);
        RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, nullptr);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_EQ(system(("rm -rf " + m_root).c_str()), 0);
    }
    void Set(const char* name, const char* relative) { setenv(name, (m_root + relative).c_str(), 1); }
    // The test program's own view of the machine hive, apart from the one
    // the installation writes.
    void MachineHive() { RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, (m_root + "/machine/machine.reg").c_str()); }
    // The installed program's machine hive cannot be written where a folder
    // takes its name.
    void BlockInstalledMachineHive() {
        mkdir((m_root + "/games/Tarnhollow").c_str(), 0777);
        mkdir((m_root + "/games/Tarnhollow/machine.reg").c_str(), 0777);
    }
    void UserHive(bool writable) {
        if (writable) {
            RegistrySetHiveFile(REGISTRY_HIVE_USER, nullptr);
            return;
        }
        std::ofstream(m_root + "/blocker") << "x";
        RegistrySetHiveFile(REGISTRY_HIVE_USER, (m_root + "/blocker/user.reg").c_str());
    }
    // Runs the installation in a child, which ends as an installer does; the
    // installed program notes its start in the marker.
    void RunInstall(const std::string& image) {
        std::u16string target = Wide(m_target);
        std::string marker = m_root + "/marker";
        EXPECT_EXIT(exit(InstallAsSetup(image, target, marker)), testing::ExitedWithCode(0), "");
        std::string text;
        for (int i = 0; i < 1000 && text.empty(); ++i) {
            std::this_thread::sleep_for(10ms);
            text = ReadFile(marker);
        }
        EXPECT_EQ(text, m_target + " --plain " + marker + "\n");
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(Exists(m_target + ".tmp"));
    }
    // Runs the installed program; what it noted.
    std::string RunInstalled(const std::string& args) {
        std::string records = m_root + "/records";
        unlink(records.c_str());
        EXPECT_EQ(system(("'" + m_target + "' " + args).c_str()), 0) << args;
        return ReadFile(records);
    }
    std::vector<std::string> Entries(const std::string& folder) {
        std::vector<std::string> out;
        for (const char* name : {"TARNHOLLOW.desktop", "Tarnhollow Web Site.desktop",
                                 "Tarnhollow Support Web Site.desktop"})
            if (Exists(m_root + folder + "/" + name))
                out.push_back(name);
        return out;
    }

    std::string m_root;
    std::string m_target;
};

// Installed by a setup program in another folder (this test program), each
// program with the machine hive it finds itself: the installed copy finds its
// records, keeps its territory and chapters, and removes itself.
TEST_F(Install, MachineWideInstallAndUninstall) {
    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, nullptr);
    char setupHive[1024];
    RegistryGetHiveFile(REGISTRY_HIVE_MACHINE, setupHive, sizeof(setupHive));
    std::string setupRecords = ReadFile(setupHive);
    std::string image = ProbeBytes();
    ASSERT_FALSE(image.empty());
    RunInstall(image);
    EXPECT_TRUE(ReadFile(m_target) == image);
    EXPECT_EQ(ReadFile(setupHive), setupRecords);  // nothing beside the setup program

    EXPECT_EQ(RunInstalled("--records " + m_root + "/records 4 3"), "path=" + m_target + " territory=0 then 4\n");

    // The registry values, in the installed program's machine hive only.
    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, (m_root + "/games/Tarnhollow/machine.reg").c_str());
    std::u16string target = Wide(m_target);
    EXPECT_EQ(ReadString(REG_ROOT_LOCAL_MACHINE, FOLDER_KEY, u"Path"), target);
    EXPECT_FALSE(ReadString(REG_ROOT_LOCAL_MACHINE, FOLDER_KEY, u"Src").empty());
    EXPECT_EQ(ReadString(REG_ROOT_LOCAL_MACHINE, FOLDER_KEY, u"Chapter 3"), u"1");
    EXPECT_EQ(ReadString(REG_ROOT_LOCAL_MACHINE, UNINSTALL_KEY, u"DisplayName"), u"TARNHOLLOW");
    EXPECT_EQ(ReadString(REG_ROOT_LOCAL_MACHINE, UNINSTALL_KEY, u"UninstallString"),
              u"\"" + target + u"\" -uninstall");
    EXPECT_FALSE(KeyExists(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti"));
    EXPECT_FALSE(KeyExists(REG_ROOT_CURRENT_USER, UNINSTALL_KEY));

    // Menu entries for all users; the desktop, which no user shares, gets
    // the user's own.
    EXPECT_EQ(Entries("/shared/applications/TARNHOLLOW").size(), 3u);
    EXPECT_TRUE(Entries("/data/applications/TARNHOLLOW").empty());
    EXPECT_EQ(Entries("/home/Desktop"), std::vector<std::string>{"TARNHOLLOW.desktop"});
    std::string entry = ReadFile(m_root + "/shared/applications/TARNHOLLOW/TARNHOLLOW.desktop");
    EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"" + m_target + "\"\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nStartupWMClass=tarnhollow\n"), std::string::npos) << entry;
    std::string link = ReadFile(m_root + "/shared/applications/TARNHOLLOW/Tarnhollow Web Site.desktop");
    EXPECT_NE(link.find("Type=Link\nName=Tarnhollow Web Site\nURL=http://www.tarnhollow.example/\n"),
              std::string::npos);

    // What the program made beside itself goes with it.
    std::ofstream(m_root + "/games/Tarnhollow/tarnhollow.dat") << "x";
    std::ofstream(m_root + "/games/Tarnhollow/Kelvasti.log") << "x";
    RunInstalled("--uninstall " + m_root + "/records");
    EXPECT_FALSE(Exists(m_root + "/games/Tarnhollow"));
    EXPECT_TRUE(Exists(m_root + "/games"));
    EXPECT_TRUE(Entries("/shared/applications/TARNHOLLOW").empty());
    EXPECT_TRUE(Exists(m_root + "/shared/applications/TARNHOLLOW"));  // kept
    EXPECT_TRUE(Entries("/home/Desktop").empty());
    EXPECT_FALSE(KeyExists(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti"));
}

uint32_t BigEndian32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | (uint8_t)bytes[at + i];
    return v;
}

// The entries name an icon file beside the program: a PNG (its chunks'
// checks and its pixels read with zlib) of the program's icon, readable by
// all and writable by its user only.
TEST_F(Install, TheEntriesNameTheIconBesideTheProgram) {
    const mode_t old = umask(0);
    RunInstall(ProbeBytes());
    umask(old);
    const std::string icon = m_root + "/games/Tarnhollow/tarnhollow.png";
    for (const std::string& folder : {std::string("/shared/applications/TARNHOLLOW"), std::string("/home/Desktop")}) {
        std::string entry = ReadFile(m_root + folder + "/TARNHOLLOW.desktop");
        EXPECT_NE(entry.find("\nIcon=" + icon + "\n"), std::string::npos) << entry;
    }
    struct stat st;
    ASSERT_EQ(stat(icon.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    const std::string png = ReadFile(icon);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    std::string idat, header;
    std::vector<std::string> types;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = BigEndian32(png, at);
        ASSERT_LE(at + 12 + length, png.size());
        const std::string type = png.substr(at + 4, 4);
        const std::string data = png.substr(at + 8, length);
        const uLong crc = crc32(crc32(0, nullptr, 0), (const Bytef*)png.data() + at + 4, 4 + length);
        EXPECT_EQ(BigEndian32(png, at + 8 + length), (uint32_t)crc) << type;
        types.push_back(type);
        if (type == "IHDR")
            header = data;
        if (type == "IDAT")
            idat += data;
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(BigEndian32(header, 0), OS_ICON_SIZE);
    EXPECT_EQ(BigEndian32(header, 4), OS_ICON_SIZE);
    EXPECT_EQ(header.substr(8), std::string("\x08\x06\x00\x00\x00", 5));
    std::vector<uint8_t> rows(OS_ICON_SIZE * (OS_ICON_SIZE * 4 + 1) + 1);
    uLongf size = rows.size();
    ASSERT_EQ(uncompress(rows.data(), &size, (const Bytef*)idat.data(), idat.size()), Z_OK);
    ASSERT_EQ(size, rows.size() - 1);
    uint8_t pixels[OS_ICON_BYTES];
    OsGetAppIcon(pixels);
    unsigned opaque = 0, clear = 0;
    for (unsigned row = 0; row < OS_ICON_SIZE; ++row) {
        const uint8_t* line = rows.data() + row * (OS_ICON_SIZE * 4 + 1);
        EXPECT_EQ(line[0], 0u);
        EXPECT_EQ(memcmp(line + 1, pixels + row * OS_ICON_SIZE * 4, OS_ICON_SIZE * 4), 0) << row;
        for (unsigned col = 0; col < OS_ICON_SIZE; ++col) {
            opaque += line[1 + col * 4 + 3] == 255;
            clear += line[1 + col * 4 + 3] == 0;
        }
    }
    // A picture on a clear ground, not an empty or a filled square.
    EXPECT_GT(opaque, OS_ICON_SIZE * OS_ICON_SIZE / 2);
    EXPECT_GT(clear, OS_ICON_SIZE * 4);

    // It goes with the program.
    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, (m_root + "/games/Tarnhollow/machine.reg").c_str());
    InstallUninstall();
    EXPECT_FALSE(Exists(icon));
}

// A program put anywhere but where programs for every user go gets the
// user's own entries and records only, though the shared folders could be
// written (as root's can): nobody asked for more.
TEST_F(Install, OnlyAProgramForEveryoneGetsTheSharedEntries) {
    m_target = m_root + "/home/game/tarnhollow";
    RunInstall(ProbeBytes());
    EXPECT_FALSE(Exists(m_root + "/shared/applications/TARNHOLLOW"));
    EXPECT_EQ(Entries("/data/applications/TARNHOLLOW").size(), 3u);
    EXPECT_EQ(Entries("/home/Desktop"), std::vector<std::string>{"TARNHOLLOW.desktop"});
    EXPECT_EQ(ReadString(REG_ROOT_CURRENT_USER, FOLDER_KEY, u"Path"), Wide(m_target));
    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, (m_root + "/home/game/machine.reg").c_str());
    EXPECT_FALSE(KeyExists(REG_ROOT_LOCAL_MACHINE, FOLDER_KEY));
}

// The system's folders for every user's programs, folder by folder.
TEST(InstallShared, TheSystemsProgramFolders) {
    InstallSetSharedProgramFolder(nullptr);
    struct {
        const char* path;
        bool everyone;
    } cases[] = {
        {"/opt/Tarnhollow/Tq", true},
        {"/usr/local/games/Tarnhollow/Tq", true},
        {"/usr/games/Tq", true},
        {"/optical/Tarnhollow/Tq", false},
        {"/opt", false},
        {"/tmp/fresh/Tq", false},
        {"/root/Tarnhollow/Tq", false},
        {"/home/player/opt/Tq", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallIsForEveryone(Wide(c.path).c_str()), c.everyone) << c.path;
}

// Where the menu folder for all users cannot be written, a machine-wide
// installation gives the user the entries.
TEST_F(Install, MachineWideInstallFallsBackOnTheUsersEntries) {
    mkdir((m_root + "/shared/applications").c_str(), 0777);
    std::ofstream(m_root + "/shared/applications/TARNHOLLOW") << "x";
    RunInstall(ProbeBytes());
    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, (m_root + "/games/Tarnhollow/machine.reg").c_str());
    EXPECT_EQ(ReadString(REG_ROOT_LOCAL_MACHINE, FOLDER_KEY, u"Path"), Wide(m_target));
    EXPECT_EQ(Entries("/data/applications/TARNHOLLOW").size(), 3u);
    EXPECT_EQ(Entries("/home/Desktop"), std::vector<std::string>{"TARNHOLLOW.desktop"});

    InstallUninstall();
    EXPECT_FALSE(Exists(m_root + "/games/Tarnhollow"));
    EXPECT_TRUE(Entries("/data/applications/TARNHOLLOW").empty());
    EXPECT_TRUE(Entries("/home/Desktop").empty());
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_EQ(s_messages[0], u"TARNHOLLOW: Uninstall Successful");
    char16_t path[MAX_PATH];
    EXPECT_FALSE(InstallGetPath(MAX_PATH, path));
}

// The menu folder for all users is there, but the entry cannot be made in it:
// the user's entry is made, with its folder.
TEST_F(Install, UsersEntryStandsInForOneThatCannotBeMadeInTheSharedFolder) {
    mkdir((m_root + "/shared/applications").c_str(), 0777);
    mkdir((m_root + "/shared/applications/TARNHOLLOW").c_str(), 0777);
    mkdir((m_root + "/shared/applications/TARNHOLLOW/TARNHOLLOW.desktop").c_str(), 0777);
    RunInstall(ProbeBytes());
    EXPECT_EQ(Entries("/data/applications/TARNHOLLOW"), std::vector<std::string>{"TARNHOLLOW.desktop"});
    EXPECT_EQ(Entries("/shared/applications/TARNHOLLOW").size(), 3u);  // the folder in the way, the links

    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, (m_root + "/games/Tarnhollow/machine.reg").c_str());
    InstallUninstall();
    EXPECT_TRUE(Entries("/data/applications/TARNHOLLOW").empty());
}

TEST_F(Install, WithoutTheMachineHiveTheUserGetsIt) {
    BlockInstalledMachineHive();
    RunInstall(ProbeBytes());
    std::u16string target = Wide(m_target);
    EXPECT_EQ(ReadString(REG_ROOT_CURRENT_USER, FOLDER_KEY, u"Path"), target);
    EXPECT_EQ(ReadString(REG_ROOT_CURRENT_USER, UNINSTALL_KEY, u"DisplayName"), u"TARNHOLLOW");
    EXPECT_EQ(Entries("/data/applications/TARNHOLLOW").size(), 3u);
    EXPECT_EQ(Entries("/home/Desktop"), std::vector<std::string>{"TARNHOLLOW.desktop"});
    EXPECT_TRUE(Entries("/shared/applications/TARNHOLLOW").empty());
    EXPECT_FALSE(Exists(m_root + "/shared/applications/TARNHOLLOW"));

    // The installed program finds it too.
    EXPECT_EQ(RunInstalled("--records " + m_root + "/records 4 3"), "path=" + m_target + " territory=0 then 4\n");
    EXPECT_EQ(ReadString(REG_ROOT_CURRENT_USER, FOLDER_KEY, u"Chapter 3"), u"1");
    EXPECT_EQ(InstallGetTerritory(), 4);

    InstallUninstall();
    EXPECT_FALSE(Exists(m_target));
    EXPECT_FALSE(KeyExists(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti"));
    EXPECT_FALSE(KeyExists(REG_ROOT_CURRENT_USER, UNINSTALL_KEY));
    EXPECT_TRUE(Entries("/data/applications/TARNHOLLOW").empty());
    EXPECT_TRUE(Entries("/home/Desktop").empty());
    EXPECT_TRUE(Exists(m_root + "/home/Desktop"));
    EXPECT_EQ(InstallGetTerritory(), -1);
}

TEST_F(Install, InstallingOverTheRunningProgram) {
    // The setup program is the program itself: the new image goes beside it
    // as ".tmp" and replaces it through the patch flow. The machine hive is
    // the one beside the program.
    std::string dir = m_root + "/games/Tarnhollow";
    mkdir(dir.c_str(), 0777);
    std::string image = ProbeBytes();
    std::ofstream(m_target, std::ios::binary) << image;
    chmod(m_target.c_str(), 0755);
    std::string newImage = image + "NEW-IMAGE-TRAILER";
    std::ofstream(m_root + "/new.bin", std::ios::binary) << newImage;
    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, nullptr);
    std::string marker = m_root + "/marker";
    ASSERT_EQ(system((m_target + " --setup " + marker + " " + m_root + "/new.bin").c_str()), 0);
    std::string text;
    for (int i = 0; i < 1000 && std::count(text.begin(), text.end(), '\n') < 2; ++i) {
        std::this_thread::sleep_for(10ms);
        text = ReadFile(marker);
    }
    std::string args = " --setup " + marker + " " + m_root + "/new.bin\n";
    EXPECT_EQ(text, m_target + " old" + args + m_target + " new" + args);
    EXPECT_TRUE(ReadFile(m_target) == newImage);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(Exists(m_target + ".tmp"));
    // Recorded machine-wide, in the hive beside the installed program.
    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, (dir + "/machine.reg").c_str());
    EXPECT_EQ(ReadString(REG_ROOT_LOCAL_MACHINE, FOLDER_KEY, u"Path"), Wide(m_target));
    EXPECT_EQ(ReadString(REG_ROOT_LOCAL_MACHINE, FOLDER_KEY, u"Src"), Wide(m_target));
    EXPECT_FALSE(KeyExists(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti"));
}

TEST_F(Install, NoHiveWritableRollsBack) {
    BlockInstalledMachineHive();
    UserHive(false);
    std::string image = "program";
    std::u16string target = Wide(m_target);
    EXPECT_FALSE(InstallRun(image.data(), (unsigned)image.size(), target.c_str(), false));
    EXPECT_FALSE(Exists(m_target));
    EXPECT_TRUE(Exists(m_root + "/games/Tarnhollow/machine.reg"));  // the block, and nothing more
    EXPECT_FALSE(Exists(m_root + "/games/Tarnhollow/machine.reg.lock"));
}

// A reinstallation that fails at the program file (its disk is full) leaves
// the records of the installation already there.
TEST_F(Install, FailedReinstallKeepsTheEarlierRecords) {
    std::string hive = m_root + "/games/Tarnhollow/machine.reg";
    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, hive.c_str());
    RegKey key = RegKeyCreate(REG_ROOT_LOCAL_MACHINE, FOLDER_KEY, KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    RegValueWriteDword(key, u"Territory", 4);
    RegValueWriteString(key, u"Chapter 3", u"1");
    RegKeyClose(key);
    std::string image(64 * 1024, 'x');
    std::u16string target = Wide(m_target);
    auto diskFull = [] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    EXPECT_EXIT((diskFull(), exit(InstallAsSetup(image, target, m_root + "/marker"))), testing::ExitedWithCode(1),
                "");
    ASSERT_TRUE(Exists(hive));
    uint32_t territory = 0;
    key = RegKeyOpen(REG_ROOT_LOCAL_MACHINE, FOLDER_KEY, KEY_READ);
    EXPECT_TRUE(RegValueReadDword(key, u"Territory", &territory));
    RegKeyClose(key);
    EXPECT_EQ(territory, 4u);
    EXPECT_EQ(ReadString(REG_ROOT_LOCAL_MACHINE, FOLDER_KEY, u"Chapter 3"), u"1");
}

// An action that always fails and must not.
class Refused : public InstallAction {
public:
    Refused() : InstallAction(0) {}
    bool Apply() override { return false; }
    void Remove() override {}
};

TEST_F(Install, ARequiredStepThatFailsUndoesEverything) {
    std::string image = "program";
    std::u16string target = Wide(m_target);
    InstallActionList list;
    InstallBuildActions(&list, target.c_str(), target.c_str(), image.data(), (unsigned)image.size());
    list.Add(new (MEMALLOC(sizeof(Refused), 0)) Refused());
    uint32_t kind = 0;
    int stop = InstallApplyActions(&list, &kind);
    EXPECT_EQ(stop, (int)list.Count() - 1);
    EXPECT_EQ(kind, INSTALL_FLAG_MACHINE);
    // Everything was there before the failure...
    EXPECT_TRUE(Exists(m_target));
    EXPECT_EQ(ReadString(REG_ROOT_LOCAL_MACHINE, UNINSTALL_KEY, u"DisplayName"), u"TARNHOLLOW");
    EXPECT_EQ(Entries("/shared/applications/TARNHOLLOW").size(), 3u);
    InstallRemoveActions(&list, stop, kind);
    EXPECT_EQ(list.Count(), 0u);
    // ...and nothing after it, but the folders that are kept.
    EXPECT_FALSE(Exists(m_root + "/games/Tarnhollow"));
    EXPECT_FALSE(KeyExists(REG_ROOT_LOCAL_MACHINE, u"Software\\Kelvasti"));
    EXPECT_FALSE(KeyExists(REG_ROOT_LOCAL_MACHINE, UNINSTALL_KEY));
    EXPECT_TRUE(Entries("/shared/applications/TARNHOLLOW").empty());
    EXPECT_TRUE(Exists(m_root + "/shared/applications/TARNHOLLOW"));
}

// Records what the engine did with each action.
class Scripted : public InstallAction {
public:
    Scripted(uint32_t flags, bool ok, int id, std::string* log) : InstallAction(flags), m_ok(ok), m_id(id), m_log(log) {}
    bool Apply() override {
        *m_log += "a" + std::to_string(m_id);
        return m_ok;
    }
    void Remove() override { *m_log += "r" + std::to_string(m_id); }
    bool m_ok;
    int m_id;
    std::string* m_log;
};

TEST(InstallEngine, KindsAndStops) {
    struct Step {
        uint32_t flags;
        bool ok;
    };
    struct Case {
        std::vector<Step> steps;
        int stop;
        uint32_t kind;
        const char* log;  // applies, then removals
    } cases[] = {
        // Everything works: machine-wide, the user's items skipped.
        {{{0, true}, {1, true}, {2, true}, {5, true}, {6, true}}, -1, 1, "a0a1a3"},
        // The first machine item fails: per user from then on.
        {{{0, true}, {1, false}, {2, true}, {1, true}, {2, true}}, -1, 2, "a0a1a2a4"},
        // A per-user failure first chooses machine-wide.
        {{{2, false}, {1, true}, {2, true}}, -1, 1, "a0a1"},
        // Optional failures pass.
        {{{0, true}, {1, true}, {5, false}, {1, true}}, -1, 1, "a0a1a2a3"},
        // A required failure after the choice stops and undoes back to the start.
        {{{0, true}, {1, true}, {2, true}, {1, false}, {1, true}}, 3, 1, "a0a1a3r3r1r0"},
        // A failed item of no kind stops at once.
        {{{0, true}, {0, false}, {1, true}}, 1, 0, "a0a1r1r0"},
        // An optional item of a kind, failing first, still chooses the other kind.
        {{{5, false}, {1, true}, {2, true}}, -1, 2, "a0a2"},
    };
    for (size_t c = 0; c < sizeof(cases) / sizeof(cases[0]); ++c) {
        std::string log;
        InstallActionList list;
        for (size_t i = 0; i < cases[c].steps.size(); ++i)
            list.Add(new (MEMALLOC(sizeof(Scripted), 0))
                         Scripted(cases[c].steps[i].flags, cases[c].steps[i].ok, (int)i, &log));
        uint32_t kind = 0;
        int stop = InstallApplyActions(&list, &kind);
        EXPECT_EQ(stop, cases[c].stop) << "case " << c;
        EXPECT_EQ(kind, cases[c].kind) << "case " << c;
        InstallRemoveActions(&list, stop, kind);
        EXPECT_EQ(log, cases[c].log) << "case " << c;
    }
}

TEST_F(Install, TerritoryAndChapterWithoutInstallation) {
    EXPECT_EQ(InstallGetTerritory(), -1);
    InstallSetChapter(3);
    InstallSetTerritory(2);
    EXPECT_FALSE(KeyExists(REG_ROOT_CURRENT_USER, FOLDER_KEY));
    EXPECT_FALSE(KeyExists(REG_ROOT_LOCAL_MACHINE, FOLDER_KEY));
    // The machine hive answers when the user's has no key.
    RegKey key = RegKeyCreate(REG_ROOT_LOCAL_MACHINE, FOLDER_KEY, KEY_ALL_ACCESS);
    RegValueWriteDword(key, u"Territory", 9);
    RegValueWriteString(key, u"CD", u"\\media\\cdrom");
    RegKeyClose(key);
    EXPECT_EQ(InstallGetTerritory(), 9);
    char16_t cd[MAX_PATH];
    InstallGetCD(cd, MAX_PATH);
    EXPECT_EQ(std::u16string(cd), u"\\media\\cdrom");
    // The user's key without the value answers 0 and the machine's value.
    key = RegKeyCreate(REG_ROOT_CURRENT_USER, FOLDER_KEY, KEY_ALL_ACCESS);
    RegKeyClose(key);
    EXPECT_EQ(InstallGetTerritory(), 9);
}

TEST_F(Install, WritableFolderCountsAsRights) {
    EXPECT_EQ(InstallCheckAdmin(), 1u);  // the test program's own folder
    RegKey key = RegKeyCreate(REG_ROOT_CURRENT_USER, FOLDER_KEY, KEY_ALL_ACCESS);
    RegValueWriteString(key, u"Path", Wide(m_root + "/missing/tarnhollow").c_str());
    RegKeyClose(key);
    EXPECT_EQ(InstallCheckAdmin(), 0u);
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_EQ(s_messages[0], u"TARNHOLLOW: Error: unable to create folder.");
}

// A program folder that is there but read-only (a read-only mount, which
// holds for root too): the message names the folder and why, on the
// terminal and, with a screen, in a box.
TEST_F(Install, AReadOnlyFolderIsNamedOnTheTerminalAndInABox) {
    const std::string folder = m_root + "/ro";
    mkdir(folder.c_str(), 0755);
    RegKey key = RegKeyCreate(REG_ROOT_CURRENT_USER, FOLDER_KEY, KEY_ALL_ACCESS);
    RegValueWriteString(key, u"Path", Wide(folder + "/tarnhollow").c_str());
    RegKeyClose(key);
    const std::string boxes = m_root + "/boxes", err = m_root + "/stderr";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (!pid) {
        // A read-only mount of its own, in a mount namespace of its own.
        if (unshare(CLONE_NEWNS) || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
            mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=16k"))
            _exit(77);
        static std::string s_boxes;
        s_boxes = boxes;
        static PlatWindowApi api = {};
        api.windowAvailable = [] { return true; };
        api.messageBox = [](const char* caption, const char* text) {
            std::ofstream(s_boxes, std::ios::app) << caption << "|" << text << "\n";
        };
        OsWindowApiSet(&api);
        InstallSetMessageProc(nullptr);
        if (!freopen(err.c_str(), "w", stderr))
            _exit(3);
        const unsigned rights = InstallCheckAdmin();
        fflush(stderr);
        _exit(rights == 0 ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mounts here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string expected = "The program's folder " + folder + " cannot be written (Read-only file system)";
    const std::string box = ReadFile(boxes);
    EXPECT_EQ(box.rfind("TARNHOLLOW|" + expected, 0), 0u) << box;
    EXPECT_NE(ReadFile(err).find("TARNHOLLOW: " + expected), std::string::npos) << ReadFile(err);
}

TEST_F(Install, UserDataFolderAndSpecialFolders) {
    char16_t path[MAX_PATH];
    ASSERT_TRUE(InstallGetUserDataPath(path, MAX_PATH));
    EXPECT_EQ(std::u16string(PathFindFileName(path)), u"TARNHOLLOW");
    EXPECT_TRUE(InstallGetFolderPath(CSIDL_PROGRAMS | CSIDL_FLAG_CREATE, MAX_PATH, path));
    EXPECT_EQ(std::u16string(path), Wide(m_root + "/data/applications"));
    EXPECT_FALSE(InstallGetFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, MAX_PATH, path));
    EXPECT_TRUE(InstallGetFolderPath(CSIDL_DESKTOPDIRECTORY, MAX_PATH, path));
    EXPECT_EQ(std::u16string(path), Wide(m_root + "/home/Desktop"));
    EXPECT_FALSE(InstallGetFolderPath(CSIDL_COMMON_PROGRAMS, MAX_PATH, path));  // not made without the flag
}

TEST(InstallDeath, ProgrammingErrors) {
    EXPECT_DEATH(
        {
            InitOnce();
            InstallInit(s_texts, nullptr);
        },
        "!s_registryFolder\\[0\\]");
    EXPECT_DEATH(IInStrGet(INSTALL_STRINGS), "index < arrsize\\(s_installStrings\\)");
}

}  // namespace
