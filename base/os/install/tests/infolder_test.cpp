#include "base/os/install/infolder.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/os/install/ininstall.h"
#include "base/os/osreg.h"
#include "base/os/ospath.h"
#include "base/os/install/tests/install_texts.h"
#include "platform/registry/registry.h"

namespace {

std::vector<std::u16string> s_messages;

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

void StrCopyInto(char16_t* dest, const std::u16string& s) {
    std::copy(s.begin(), s.end(), dest);
    dest[s.size()] = 0;
}

bool EnoughSpace(const std::string& path) {
    return OsGetDiskFreeSpace(Wide(path).c_str()) >= 3600000000ull;
}

class InstallFolderChoice : public testing::Test {
protected:
    void SetUp() override {
        InitOnce();
        char tmpl[] = "/tmp/tqfolder.XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_root = tmpl;
        std::ofstream(m_root + "/file") << "x";
        RegistrySetHiveFile(REGISTRY_HIVE_USER, (m_root + "/user.reg").c_str());
        RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, (m_root + "/machine.reg").c_str());
        s_messages.clear();
        InstallSetMessageProc(RecordMessage);
    }
    void TearDown() override {
        InstallSetMessageProc(nullptr);
        InstallSetPromptStreams(nullptr, nullptr);
        RegistrySetHiveFile(REGISTRY_HIVE_USER, nullptr);
        RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, nullptr);
        ASSERT_EQ(system(("rm -rf " + m_root).c_str()), 0);
    }
    std::string m_root;
};

TEST_F(InstallFolderChoice, PrepareCreatesAndNormalises) {
    char16_t path[MAX_PATH] = u"";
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
    EXPECT_EQ(s_messages[0], u"Invalid folder name|Invalid folder name No such file or directory (3)");

    StrCopyInto(path, Wide(m_root + "/file/sub"));
    EXPECT_FALSE(InstallValidateFolder(nullptr, MAX_PATH, path));
    ASSERT_EQ(s_messages.size(), 2u);
    EXPECT_EQ(s_messages[1], u"Invalid folder name|Error: unable to create folder. Not a directory (20)");

    // Folders made for the check go again; one that was there stays, even empty.
    mkdir((m_root + "/empty").c_str(), 0777);
    StrCopyInto(path, Wide(m_root + "/empty/new/deeper"));
    EXPECT_EQ(InstallValidateFolder(nullptr, MAX_PATH, path), EnoughSpace(m_root));
    EXPECT_FALSE(Exists(m_root + "/empty/new"));
    EXPECT_TRUE(Exists(m_root + "/empty"));
    EXPECT_EQ(std::u16string(path), Wide(m_root + "/empty/new/deeper"));  // the caller's text is untouched
}

TEST(InstallFreeSpace, RequirementInDecimalMegabytes) {
    InitOnce();
    struct {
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
    InstallGetDefaultFolder(MAX_PATH, folder);
    char16_t self[MAX_PATH];
    PathGetProgramFile(self, MAX_PATH);
    std::u16string selfFolder = self;
    selfFolder = selfFolder.substr(0, selfFolder.rfind('\\'));
    EXPECT_EQ(std::u16string(folder), selfFolder);
    // An installation's folder comes first.
    RegKey key = RegKeyCreate(REG_ROOT_LOCAL_MACHINE, u"Software\\Kelvasti\\Tarnhollow", KEY_ALL_ACCESS);
    RegValueWriteString(key, u"Path", Wide(m_root + "/games/Tarnhollow/tarnhollow").c_str());
    RegKeyClose(key);
    InstallGetDefaultFolder(MAX_PATH, folder);
    EXPECT_EQ(std::u16string(folder), Wide(m_root + "/games/Tarnhollow"));
}

TEST_F(InstallFolderChoice, PromptUntilValidOrGivenUp) {
    std::string good = m_root + "/chosen";
    std::string input = "\n" + m_root + "/file/bad\n" + good + "\n";
    FILE* in = fmemopen(input.data(), input.size(), "r");
    char* shown = nullptr;
    size_t shownSize = 0;
    FILE* out = open_memstream(&shown, &shownSize);
    InstallSetPromptStreams(in, out);
    char16_t path[MAX_PATH];
    StrCopyInto(path, Wide(m_root + "/file/initial"));
    bool chosen = InstallChooseFolder(MAX_PATH, path);
    fclose(in);
    fclose(out);
    std::string text = shown;
    free(shown);
    EXPECT_EQ(text.rfind("Select installation folder\nLocation [" + m_root + "/file/initial]", 0), 0u) << text;
    ASSERT_GE(s_messages.size(), 2u);  // the initial path, then the bad one
    if (EnoughSpace(m_root)) {
        EXPECT_TRUE(chosen);
        EXPECT_EQ(std::u16string(path), Wide(good));
        EXPECT_EQ(s_messages.size(), 2u);
    }
    // End of input gives up.
    in = fmemopen((void*)"x", 0, "r");
    out = open_memstream(&shown, &shownSize);
    InstallSetPromptStreams(in, out);
    EXPECT_FALSE(InstallChooseFolder(MAX_PATH, path));
    fclose(in);
    fclose(out);
    free(shown);
}

TEST(InstallFolderDeath, GameNameMustBeSet) {
    char16_t folder[MAX_PATH];
    EXPECT_DEATH(InstallGetDefaultFolder(MAX_PATH, folder), "IInStrGetLocalizedGameName");
}

}  // namespace
