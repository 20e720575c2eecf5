#include "base/os/osreg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"

namespace {

class OsReg : public testing::Test {
protected:
    void SetUp() override {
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
    RegValueReadString(key, u"Text", 5, buf);
    EXPECT_EQ(buf[0], 0);

    uint32_t n = 7;
    EXPECT_TRUE(RegValueReadDword(key, u"Number", &n));
    EXPECT_EQ(n, 42u);
    n = 7;
    EXPECT_FALSE(RegValueReadDword(key, u"Missing", &n));
    EXPECT_EQ(n, 0u);
    n = 7;
    EXPECT_FALSE(RegValueReadDword(key, u"Text", &n));
    EXPECT_EQ(n, 0u);
    n = 7;
    EXPECT_FALSE(RegValueReadDword(nullptr, u"Number", &n));
    EXPECT_EQ(n, 7u);

    // A key opened for reading does not write.
    RegValueWriteDword(key, u"Number", 1);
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

TEST_F(OsReg, ProgramStringPrefersTheMachineHive) {
    char16_t buf[32] = u"junk";
    RegReadProgramString(u"Tool", u"Dir", buf, 32);
    EXPECT_EQ(buf[0], 0);
    RegKey user = RegKeyCreate(REG_ROOT_CURRENT_USER, u"Software\\Tool", KEY_ALL_ACCESS);
    RegValueWriteString(user, u"Dir", u"user");
    RegKeyClose(user);
    RegReadProgramString(u"Tool", u"Dir", buf, 32);
    EXPECT_EQ(std::u16string(buf), u"user");
    RegKey machine = RegKeyCreate(REG_ROOT_LOCAL_MACHINE, u"Software\\Tool", KEY_ALL_ACCESS);
    RegValueWriteString(machine, u"Dir", u"machine");
    RegKeyClose(machine);
    RegReadProgramString(u"Tool", u"Dir", buf, 32);
    EXPECT_EQ(std::u16string(buf), u"machine");
}

TEST(OsRegDeath, MissingArgumentsAreFatal) {
    char16_t buf[4];
    EXPECT_DEATH(RegKeyOpen(nullptr, u"x", KEY_READ), "key");
    EXPECT_DEATH(RegKeyCreate(REG_ROOT_CURRENT_USER, nullptr, KEY_READ), "keyName");
    EXPECT_DEATH(RegKeyDelete(REG_ROOT_CURRENT_USER, nullptr), "keyName");
    EXPECT_DEATH(RegValueReadString(nullptr, u"v", 4, nullptr), "string");
    EXPECT_DEATH(RegValueReadString(nullptr, u"v", 0, buf), "chars");
    EXPECT_DEATH(RegValueReadDword(nullptr, u"v", nullptr), "result");
    EXPECT_DEATH(RegValueWriteString(nullptr, nullptr, u"s"), "value");
    EXPECT_DEATH(RegReadProgramString(u"p", nullptr, buf, 4), "valueName");
}

}  // namespace
