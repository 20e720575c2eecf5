#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class RegistryStore : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tqreg.XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_dir = tmpl;
        m_file = m_dir + "/sub/user.reg";
        RegistrySetHiveFile(REGISTRY_HIVE_USER, m_file.c_str());
    }
    void TearDown() override {
        RegistrySetHiveFile(REGISTRY_HIVE_USER, nullptr);
        std::string cmd = "rm -rf " + m_dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string ReadFile() {
        std::ifstream in(m_file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_dir;
    std::string m_file;
};

TEST_F(RegistryStore, ValuesKeepTheirTypesAcrossReloads) {
    ASSERT_EQ(RegistryKeyCreate(REGISTRY_HIVE_USER, "Software\\Kelvasti\\Tarnhollow"), REGISTRY_OK);
    // Parents exist, names compare without regard to case.
    EXPECT_TRUE(RegistryKeyExists(REGISTRY_HIVE_USER, "software\\KELVASTI"));
    EXPECT_FALSE(RegistryKeyExists(REGISTRY_HIVE_USER, "Software\\Other"));
    // Text that needs escaping in the file: separators, tabs, percent signs,
    // line breaks and characters beyond ASCII.
    const char* text = "C:\\Games\\x\t100%\r\nT\u00e4rn \U0001F600";
    ASSERT_EQ(RegistryValueWriteString(REGISTRY_HIVE_USER, "Software\\Kelvasti\\Tarnhollow", "Path\tA", text),
              REGISTRY_OK);
    ASSERT_EQ(RegistryValueWriteDword(REGISTRY_HIVE_USER, "Software\\Kelvasti\\Tarnhollow", "Territory",
                                      0xFFFFFFFFu),
              REGISTRY_OK);

    char buf[64];
    uint32_t type = 0;
    ASSERT_EQ(RegistryValueReadString(REGISTRY_HIVE_USER, "SOFTWARE\\kelvasti\\tarnhollow", "path\ta", buf, 64,
                                      &type),
              REGISTRY_OK);
    EXPECT_EQ(type, REGISTRY_TYPE_SZ);
    EXPECT_STREQ(buf, text);
    uint32_t value = 0;
    ASSERT_EQ(RegistryValueReadDword(REGISTRY_HIVE_USER, "Software\\Kelvasti\\Tarnhollow", "Territory", &value,
                                     &type),
              REGISTRY_OK);
    EXPECT_EQ(type, REGISTRY_TYPE_DWORD);
    EXPECT_EQ(value, 0xFFFFFFFFu);

    // The file is one line per key and value, no stray temporary files.
    std::string file = ReadFile();
    EXPECT_EQ(file.rfind("TQREG 1\n", 0), 0u);
    EXPECT_NE(file.find("Path%09A\t"), std::string::npos);
    EXPECT_NE(file.find("100%25%0D%0A"), std::string::npos);
    std::string cmd = "ls " + m_dir + "/sub | grep -c tmp";
    EXPECT_NE(system(cmd.c_str()), 0);  // grep finds nothing
}

TEST_F(RegistryStore, ShortBufferAndMissingNames) {
    ASSERT_EQ(RegistryKeyCreate(REGISTRY_HIVE_USER, "K"), REGISTRY_OK);
    ASSERT_EQ(RegistryValueWriteString(REGISTRY_HIVE_USER, "K", "V", "abcd"), REGISTRY_OK);
    char buf[8];
    uint32_t type = 0;
    EXPECT_EQ(RegistryValueReadString(REGISTRY_HIVE_USER, "K", "V", buf, 4, &type), REGISTRY_MORE_DATA);
    EXPECT_EQ(RegistryValueReadString(REGISTRY_HIVE_USER, "K", "V", buf, 5, &type), REGISTRY_OK);
    EXPECT_EQ(RegistryValueReadString(REGISTRY_HIVE_USER, "K", "W", buf, 5, &type), REGISTRY_NOT_FOUND);
    EXPECT_EQ(RegistryValueWriteString(REGISTRY_HIVE_USER, "Missing", "V", "x"), REGISTRY_NOT_FOUND);
    EXPECT_EQ(RegistryValueDelete(REGISTRY_HIVE_USER, "K", "V"), REGISTRY_OK);
    EXPECT_EQ(RegistryValueDelete(REGISTRY_HIVE_USER, "K", "V"), REGISTRY_NOT_FOUND);
}

TEST_F(RegistryStore, KeyWithSubkeysStays) {
    ASSERT_EQ(RegistryKeyCreate(REGISTRY_HIVE_USER, "A\\B\\C"), REGISTRY_OK);
    EXPECT_EQ(RegistryKeyDelete(REGISTRY_HIVE_USER, "A\\B"), REGISTRY_ACCESS_DENIED);
    EXPECT_EQ(RegistryKeyDelete(REGISTRY_HIVE_USER, "A\\B\\C"), REGISTRY_OK);
    EXPECT_EQ(RegistryKeyDelete(REGISTRY_HIVE_USER, "A\\B"), REGISTRY_OK);
    EXPECT_EQ(RegistryKeyDelete(REGISTRY_HIVE_USER, "A\\B"), REGISTRY_NOT_FOUND);
    EXPECT_TRUE(RegistryKeyExists(REGISTRY_HIVE_USER, "A"));
    // A sibling whose name merely starts alike is not a subkey.
    ASSERT_EQ(RegistryKeyCreate(REGISTRY_HIVE_USER, "AB"), REGISTRY_OK);
    EXPECT_EQ(RegistryKeyDelete(REGISTRY_HIVE_USER, "A"), REGISTRY_OK);
}

TEST_F(RegistryStore, DamagedLinesAreSkipped) {
    mkdir((m_dir + "/sub").c_str(), 0777);
    {
        std::ofstream out(m_file);
        out << "TQREG 1\nS orphan\tx\nK Good\nD N\t12\nD Big\t99999999999\nD Neg\tx1\nS Bad%Z\tv\n"
               "S S\tok%2\nS T\tfine\nD Sign\t+5\nD Blank\t 5\nS Raw\x01\tv\nS Nul" << '\0' << "\tv\n"
            << "Q junk\nK Bad%00\nD After\t3\n";
    }
    uint32_t v = 0, type = 0;
    EXPECT_EQ(RegistryValueReadDword(REGISTRY_HIVE_USER, "Good", "N", &v, &type), REGISTRY_OK);
    EXPECT_EQ(v, 12u);
    EXPECT_EQ(RegistryValueReadDword(REGISTRY_HIVE_USER, "Good", "Big", &v, &type), REGISTRY_NOT_FOUND);
    EXPECT_EQ(RegistryValueReadDword(REGISTRY_HIVE_USER, "Good", "Neg", &v, &type), REGISTRY_NOT_FOUND);
    EXPECT_EQ(RegistryValueReadDword(REGISTRY_HIVE_USER, "Good", "After", &v, &type), REGISTRY_NOT_FOUND);
    char buf[16];
    EXPECT_EQ(RegistryValueReadString(REGISTRY_HIVE_USER, "Good", "S", buf, 16, &type), REGISTRY_NOT_FOUND);
    EXPECT_EQ(RegistryValueReadString(REGISTRY_HIVE_USER, "Good", "T", buf, 16, &type), REGISTRY_OK);
    // Only what the writer makes: plain digits, no raw control characters.
    for (const char* name : {"Sign", "Blank"})
        EXPECT_EQ(RegistryValueReadDword(REGISTRY_HIVE_USER, "Good", name, &v, &type), REGISTRY_NOT_FOUND) << name;
    EXPECT_EQ(RegistryValueReadString(REGISTRY_HIVE_USER, "Good", "Raw\x01", buf, 16, &type), REGISTRY_NOT_FOUND);
    EXPECT_EQ(RegistryValueReadString(REGISTRY_HIVE_USER, "Good", "Nul", buf, 16, &type), REGISTRY_NOT_FOUND);
    // The damage is reported once to whoever takes the report, here the test.
    int error = -1;
    EXPECT_EQ(RegistryTakeReport(REGISTRY_HIVE_USER, &error), REGISTRY_REPORT_DAMAGED);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(RegistryTakeReport(REGISTRY_HIVE_USER, &error), 0u);
    // A file of another kind is not read at all.
    {
        std::ofstream out(m_file);
        out << "something else\nK Good\n";
    }
    EXPECT_FALSE(RegistryKeyExists(REGISTRY_HIVE_USER, "Good"));
    EXPECT_EQ(RegistryTakeReport(REGISTRY_HIVE_USER, nullptr), REGISTRY_REPORT_REFUSED);
}

TEST_F(RegistryStore, CrLfLineEndsReadAsLf) {
    mkdir((m_dir + "/sub").c_str(), 0777);
    std::ofstream(m_file, std::ios::binary) << "TQREG 1\r\nK Game\r\nD N\t12\r\nS T\tword\r\n";
    uint32_t v = 0, type = 0;
    EXPECT_EQ(RegistryValueReadDword(REGISTRY_HIVE_USER, "Game", "N", &v, &type), REGISTRY_OK);
    EXPECT_EQ(v, 12u);
    char buf[16];
    ASSERT_EQ(RegistryValueReadString(REGISTRY_HIVE_USER, "Game", "T", buf, 16, &type), REGISTRY_OK);
    EXPECT_STREQ(buf, "word");
    EXPECT_EQ(RegistryTakeReport(REGISTRY_HIVE_USER, nullptr), 0u);
}

// A hive that could not be read whole is kept, byte for byte, under another
// name before a change writes the hive anew; what was readable stays.
TEST_F(RegistryStore, HiveNotReadWholeIsKeptAsideNotOverwritten) {
    struct Case {
        const char* text;
        uint32_t report;
        bool keepsGame;
    } cases[] = {
        {"TQREG 2\nK Game\nD N\t12\n", REGISTRY_REPORT_REFUSED, false},   // one header byte changed
        {"TQREG 1 \nK Game\nD N\t12\n", REGISTRY_REPORT_REFUSED, false},  // damaged first line
        {"TQREG 1\nK Game\nD N\t12\nQ junk\n", REGISTRY_REPORT_DAMAGED, true},
    };
    mkdir((m_dir + "/sub").c_str(), 0777);
    for (const Case& c : cases) {
        std::ofstream(m_file, std::ios::binary) << c.text;
        uint32_t v = 0, type = 0;
        ASSERT_EQ(RegistryKeyCreate(REGISTRY_HIVE_USER, "Other"), REGISTRY_OK) << c.text;
        ASSERT_EQ(RegistryValueWriteDword(REGISTRY_HIVE_USER, "Other", "M", 5), REGISTRY_OK);
        EXPECT_EQ(RegistryTakeReport(REGISTRY_HIVE_USER, nullptr), c.report | REGISTRY_REPORT_SET_ASIDE) << c.text;
        char aside[512];
        RegistryGetAsideFile(REGISTRY_HIVE_USER, aside, sizeof(aside));
        EXPECT_EQ(aside, m_file + ".bad");
        std::ifstream in(aside, std::ios::binary);
        std::stringstream kept;
        kept << in.rdbuf();
        EXPECT_EQ(kept.str(), c.text);
        EXPECT_EQ(RegistryValueReadDword(REGISTRY_HIVE_USER, "Other", "M", &v, &type), REGISTRY_OK);
        EXPECT_EQ(RegistryValueReadDword(REGISTRY_HIVE_USER, "Game", "N", &v, &type) == REGISTRY_OK, c.keepsGame);
        // The new hive reads whole: nothing more is set aside.
        ASSERT_EQ(RegistryValueWriteDword(REGISTRY_HIVE_USER, "Other", "M", 6), REGISTRY_OK);
        EXPECT_EQ(RegistryTakeReport(REGISTRY_HIVE_USER, nullptr), 0u);
        std::remove(aside);
    }
    // Every name taken: the change is refused and the hive stays as it was.
    std::ofstream(m_file, std::ios::binary) << cases[0].text;
    for (int i = 0; i < 10; ++i)
        std::ofstream(m_file + ".bad" + (i ? "." + std::to_string(i) : std::string())) << "x";
    EXPECT_EQ(RegistryKeyCreate(REGISTRY_HIVE_USER, "Other"), REGISTRY_ACCESS_DENIED);
    EXPECT_EQ(ReadFile(), cases[0].text);
    EXPECT_EQ(RegistryTakeReport(REGISTRY_HIVE_USER, nullptr), REGISTRY_REPORT_REFUSED | REGISTRY_REPORT_WRITE_FAILED);
    // A folder in the hive's place is left where it is.
    std::remove(m_file.c_str());
    ASSERT_EQ(mkdir(m_file.c_str(), 0777), 0);
    EXPECT_EQ(RegistryKeyCreate(REGISTRY_HIVE_USER, "Other"), REGISTRY_ACCESS_DENIED);
    struct stat st;
    EXPECT_TRUE(stat(m_file.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    int error = 0;
    EXPECT_EQ(RegistryTakeReport(REGISTRY_HIVE_USER, &error), REGISTRY_REPORT_REFUSED | REGISTRY_REPORT_WRITE_FAILED);
    EXPECT_EQ(error, EISDIR);
}

// A hive's place may hold anything: nothing there may hang or exhaust the
// program. Each runs in a child that an alarm ends should it hang.
TEST_F(RegistryStore, HostileHiveFilesAreRefused) {
    // Forked without a new start: the children use this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    mkdir((m_dir + "/sub").c_str(), 0777);
    std::string machine = m_dir + "/machine.reg";
    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, machine.c_str());
    // A FIFO nobody writes to.
    ASSERT_EQ(mkfifo(machine.c_str(), 0666), 0);
    EXPECT_EXIT(
        {
            alarm(10);
            bool exists = RegistryKeyExists(REGISTRY_HIVE_MACHINE, "Software");
            uint32_t report = RegistryTakeReport(REGISTRY_HIVE_MACHINE, nullptr);
            uint32_t created = RegistryKeyCreate(REGISTRY_HIVE_MACHINE, "Software");
            _exit(!exists && report == REGISTRY_REPORT_REFUSED && created == REGISTRY_OK ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    // What the child left: the hive it wrote and its lock file.
    unlink(machine.c_str());
    unlink((machine + ".lock").c_str());

    // A FIFO the reader may not write to in the lock's place: reading the
    // hive goes on without waiting for a writer (the superuser may write to
    // anything, so the child takes another user's place).
    ASSERT_EQ(mkfifo((machine + ".lock").c_str(), 0444), 0);
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            alarm(10);
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            _exit(!RegistryKeyExists(REGISTRY_HIVE_MACHINE, "Software") ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, nullptr);

    // Larger than 1 MiB, a hive in its first lines and then one endless line.
    {
        std::ofstream(m_file, std::ios::binary) << "TQREG 1\nK Big\nD N\t1\n";
        ASSERT_EQ(truncate(m_file.c_str(), (2 << 20)), 0);
    }
    EXPECT_EXIT(
        {
            alarm(10);
            _exit(!RegistryKeyExists(REGISTRY_HIVE_USER, "Big") &&
                          RegistryTakeReport(REGISTRY_HIVE_USER, nullptr) == REGISTRY_REPORT_REFUSED
                      ? 0
                      : 2);
        },
        testing::ExitedWithCode(0), "");

    // Within the size, a line longer than any value makes is skipped alone.
    std::ofstream(m_file, std::ios::binary)
        << "TQREG 1\nK Big\nS Long\t" << std::string(100000, 'x') << "\nD N\t1\n";
    uint32_t v = 0, type = 0;
    EXPECT_EQ(RegistryValueReadDword(REGISTRY_HIVE_USER, "Big", "N", &v, &type), REGISTRY_OK);
    char buf[16];
    EXPECT_EQ(RegistryValueReadString(REGISTRY_HIVE_USER, "Big", "Long", buf, 16, &type), REGISTRY_NOT_FOUND);
    EXPECT_EQ(RegistryTakeReport(REGISTRY_HIVE_USER, nullptr), REGISTRY_REPORT_DAMAGED);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

TEST_F(RegistryStore, UnwritablePlaceRefusesChanges) {
    // A folder that is a file cannot be created, whoever runs the test.
    std::string blocker = m_dir + "/file";
    std::ofstream(blocker) << "x";
    std::string file = blocker + "/machine.reg";
    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, file.c_str());
    EXPECT_EQ(RegistryKeyCreate(REGISTRY_HIVE_MACHINE, "Software"), REGISTRY_ACCESS_DENIED);
    EXPECT_FALSE(RegistryKeyExists(REGISTRY_HIVE_MACHINE, "Software"));
    int error = 0;
    EXPECT_EQ(RegistryTakeReport(REGISTRY_HIVE_MACHINE, &error), REGISTRY_REPORT_WRITE_FAILED);
    EXPECT_EQ(error, ENOTDIR);
    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, nullptr);
}

TEST(RegistryDefaults, UserHiveFollowsXdgConfig) {
    RegistrySetHiveFile(REGISTRY_HIVE_USER, nullptr);
    const char* old = getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/tmp/tq-xdg-test", 1);
    char file[512];
    RegistryGetHiveFile(REGISTRY_HIVE_USER, file, sizeof(file));
    EXPECT_STREQ(file, "/tmp/tq-xdg-test/Kelvasti/user.reg");
    RegistryGetHiveFile(REGISTRY_HIVE_MACHINE, file, sizeof(file));
    EXPECT_NE(std::string(file).find("/machine.reg"), std::string::npos);
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    RegistrySetHiveFile(REGISTRY_HIVE_USER, nullptr);
}

}  // namespace
