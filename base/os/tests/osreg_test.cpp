/*
 * Drives the registry calls against two hive files in a fresh temporary directory. The fixture
 * points the user and the machine hive there before a test and resets both afterwards, so values
 * written by one test do not reach the next. The tests write through one key handle and mostly
 * read back through another, and they preset buffers and numbers, so that a call that leaves its
 * output alone can be told from one that clears it. The argument checks run without the fixture,
 * in child processes that they end.
 */
#include "base/os/osreg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/registry/registry.h"
#include "tests/support/testlog.h"

namespace {

class OsReg : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the name has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/tqosreg.XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_dir = tmpl;
        RegistrySetHiveFile(REGISTRY_HIVE_USER, (m_dir + "/user.reg").c_str());
        RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, (m_dir + "/machine.reg").c_str());
    }
    void TearDown() override {
        RegistrySetHiveFile(REGISTRY_HIVE_USER, nullptr);
        RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, nullptr);
        ASSERT_EQ(system(("rm -rf " + m_dir).c_str()), 0);
    }
    std::string m_dir;
};

TEST_F(OsReg, ReadsKeepToTheirType) {
    RegKey key = RegKeyCreate(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti", KEY_ALL_ACCESS);
    ASSERT_TRUE(key);
    RegValueWriteString(key, u"Text", u"hello");
    RegValueWriteDword(key, u"Number", 42);
    RegKeyClose(key);

    key = RegKeyOpen(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti", KEY_READ);
    ASSERT_TRUE(key);
    char16_t buf[16] = u"junk";
    RegValueReadString(key, u"Text", 16, buf);
    EXPECT_EQ(std::u16string(buf), u"hello");
    // A number read as a string, and a string that does not fit, are empty.
    buf[0] = 'x';
    RegValueReadString(key, u"Number", 16, buf);
    EXPECT_EQ(buf[0], 0);
    buf[0] = 'x';
    // "hello" takes 6 units with its terminator, so a count of 5 is one short. The result is an
    // empty string, not a cut "hell".
    RegValueReadString(key, u"Text", 5, buf);
    EXPECT_EQ(buf[0], 0);

    uint32_t n = 7;
    EXPECT_TRUE(RegValueReadDword(key, u"Number", &n));
    EXPECT_EQ(n, 42u);
    // A missing value and one of the wrong type both set the result to 0, so the preset 7 has to
    // be gone after them.
    n = 7;
    EXPECT_FALSE(RegValueReadDword(key, u"Missing", &n));
    EXPECT_EQ(n, 0u);
    n = 7;
    EXPECT_FALSE(RegValueReadDword(key, u"Text", &n));
    EXPECT_EQ(n, 0u);
    n = 7;
    // Without a key the call returns before it touches the result, and the 7 stays.
    EXPECT_FALSE(RegValueReadDword(nullptr, u"Number", &n));
    EXPECT_EQ(n, 7u);

    // A key opened for reading does not write.
    RegValueWriteDword(key, u"Number", 1);
    // Neither refused call returns anything to test; the value read back below, still 42, is the
    // evidence.
    RegValueDelete(key, u"Number");
    EXPECT_TRUE(RegValueReadDword(key, u"Number", &n));
    EXPECT_EQ(n, 42u);
    RegKeyClose(key);
    RegKeyClose(nullptr);
}

TEST_F(OsReg, KeysAndHives) {
    EXPECT_FALSE(RegKeyOpen(REG_ROOT_LOCAL_MACHINE, u"Software", KEY_READ));
    RegKey parent = RegKeyCreate(REG_ROOT_LOCAL_MACHINE, u"Software", KEY_ALL_ACCESS);
    ASSERT_TRUE(parent);
    RegKey child = RegKeyCreate(parent, u"Kelvasti\\Tarnhollow", KEY_ALL_ACCESS);
    ASSERT_TRUE(child);
    RegValueWriteString(child, u"Path", u"x");
    RegKeyClose(child);
    // The other hive does not see it.
    EXPECT_FALSE(RegKeyOpen(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti", KEY_READ));
    // A key that still has a subkey is refused, so the leaf has to go first and its parent after
    // it.
    EXPECT_EQ(RegKeyDelete(parent, u"Kelvasti"), REGISTRY_ACCESS_DENIED);
    EXPECT_EQ(RegKeyDelete(parent, u"Kelvasti\\Tarnhollow"), REGISTRY_OK);
    EXPECT_EQ(RegKeyDelete(parent, u"Kelvasti"), REGISTRY_OK);
    EXPECT_EQ(RegKeyDelete(nullptr, u"Kelvasti"), REGISTRY_OK);
    RegKeyClose(parent);
    // Closing a root does nothing.
    RegKeyClose(REG_ROOT_LOCAL_MACHINE);
    RegKey again = RegKeyOpen(REG_ROOT_LOCAL_MACHINE, u"Software", KEY_READ);
    EXPECT_TRUE(again != nullptr);
    RegKeyClose(again);
}

// A limit counted in UTF-8 bytes would fail here: the first text is 6 bytes long before its
// terminator, yet it has to fit in 6 units.
TEST_F(OsReg, StringsFitTheCallersBufferWholeOrNotAtAll) {
    // The stand-in holds UTF-8; the caller's count is in 16-bit units,
    // terminator included.
    const struct {
        const char16_t* text;
        unsigned chars;
        bool fits;
    } cases[] = {
        {u"h\u00e9llo", 6, true},
        {u"h\u00e9llo", 5, false},
        {u"\u4e2d\u6587", 3, true},        // 6 bytes of UTF-8 in 3 units
        {u"\u4e2d\u6587", 2, false},
        {u"\U0001F600\U0001F600", 5, true},  // surrogate pairs: 8 bytes in 5 units
        {u"\U0001F600\U0001F600", 4, false},
        {u"\U0001F600\U0001F600", 3, false},  // the limit falls inside a pair
    };
    RegKey key = RegKeyCreate(REG_ROOT_CURRENT_USER, u"Software\\Kelvasti", KEY_ALL_ACCESS);
    ASSERT_TRUE(key);
    for (const auto& c : cases) {
        RegValueWriteString(key, u"Text", c.text);
        // Eight units hold the longest text, 4 units and a terminator, or 6 in the first case; the
        // old content shows up if a read writes nothing.
        char16_t buf[8] = u"junk";
        RegValueReadString(key, u"Text", c.chars, buf);
        EXPECT_EQ(std::u16string(buf), c.fits ? std::u16string(c.text) : std::u16string()) << c.chars;
    }
    RegKeyClose(key);
}

TEST_F(OsReg, StandInReportsBecomeLogLines) {
    std::string file = m_dir + "/user.reg";
    // The last line is one the reader cannot use. The key before it has to open all the same, with
    // a single log line for the damage.
    std::ofstream(file) << "TQREG 1\nK Software\nQ junk\n";
    LogCapture capture;
    RegKey key = RegKeyOpen(REG_ROOT_CURRENT_USER, u"Software", KEY_READ);
    ASSERT_TRUE(key);
    RegKeyClose(key);
    EXPECT_EQ(LogCapture::Count("2:Registry: damaged lines skipped in " + file), 1);
    // A hive whose folder is a file cannot be written.
    std::string blocked = m_dir + "/user.reg/machine.reg";
    RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, blocked.c_str());
    EXPECT_EQ(RegKeyCreate(REG_ROOT_LOCAL_MACHINE, u"Software", KEY_ALL_ACCESS), nullptr);
    EXPECT_TRUE(LogCapture::Has("2:Registry: unable to write " + blocked + " [20]"));  // ENOTDIR
}

TEST_F(OsReg, ProgramStringPrefersTheMachineHive) {
    char16_t buf[32] = u"junk";
    // Neither hive has the value yet, so the buffer has to come back empty and not with its old
    // content.
    RegReadProgramString(u"Tool", u"Dir", buf, 32);
    EXPECT_EQ(buf[0], 0);
    RegKey user = RegKeyCreate(REG_ROOT_CURRENT_USER, u"Software\\Tool", KEY_ALL_ACCESS);
    RegValueWriteString(user, u"Dir", u"user");
    RegKeyClose(user);
    RegReadProgramString(u"Tool", u"Dir", buf, 32);
    EXPECT_EQ(std::u16string(buf), u"user");
    // The user's value stays in place, so the next read shows that the machine hive goes first and
    // not merely that it is the one left.
    RegKey machine = RegKeyCreate(REG_ROOT_LOCAL_MACHINE, u"Software\\Tool", KEY_ALL_ACCESS);
    RegValueWriteString(machine, u"Dir", u"machine");
    RegKeyClose(machine);
    RegReadProgramString(u"Tool", u"Dir", buf, 32);
    EXPECT_EQ(std::u16string(buf), u"machine");
}

// The second argument is a pattern looked for in the child's error output, so each call has to
// stop at the parameter named there.
TEST(OsRegDeath, MissingArgumentsAreFatal) {
    char16_t buf[4];
    EXPECT_DEATH(RegKeyOpen(nullptr, u"x", KEY_READ), "key");
    EXPECT_DEATH(RegKeyCreate(REG_ROOT_CURRENT_USER, nullptr, KEY_READ), "keyName");
    EXPECT_DEATH(RegKeyDelete(REG_ROOT_CURRENT_USER, nullptr), "keyName");
    EXPECT_DEATH(RegValueReadString(nullptr, u"v", 4, nullptr), "string");
    EXPECT_DEATH(RegValueReadString(nullptr, u"v", 0, buf), "chars");
    // A null key alone gives false, as the read tests show; that this call dies means the result
    // pointer is checked first.
    EXPECT_DEATH(RegValueReadDword(nullptr, u"v", nullptr), "result");
    EXPECT_DEATH(RegValueWriteString(nullptr, nullptr, u"s"), "value");
    EXPECT_DEATH(RegReadProgramString(u"p", nullptr, buf, 4), "valueName");
}

}  // namespace
