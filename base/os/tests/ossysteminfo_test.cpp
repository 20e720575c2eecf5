/*
 * Compares what the system calls report about the machine with the kernel's own files under /proc.
 * The information is first collected into a structure and then encoded into a byte record of fixed
 * layout, which the tests read by offset. Further tests cover the numbers derived from locale
 * names, the order in which the locale variables are consulted, and the limits that the memory
 * figures keep among themselves.
 */
#include "base/os/ossysteminfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Values of the first processor in the kernel's own description.
std::string CpuInfoField(const char* key) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The key is compared as a prefix, and the first matching line with a colon wins, which is
        // the first processor's. A key that begins another name has to bring its own ending, as
        // "model\t" does to keep clear of "model name".
        if (line.compare(0, strlen(key), key) == 0) {
            size_t colon = line.find(':');
            if (colon != std::string::npos)
                return line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    }
    return "";
}

unsigned CpuInfoCount() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    unsigned n = 0;
    while (std::getline(in, line))
        n += line.compare(0, 9, "processor") == 0;
    return n;
}

// The record stores its numbers with the low byte first: the bytes 0x5C 0x00 read as 92.
uint16_t U16(const uint8_t* p) {
    return (uint16_t)(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
    // The top byte is made unsigned before the shift, because 0x80 or more moved up by 24 bits
    // does not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

TEST(SystemInfoTest, RecordLayoutCarriesTheMachine) {
    // These texts are longer than their fields and the three numbers differ, so cutting and
    // packing can both be seen at the end of the record.
    OsSetSoundInfo("A sound device with a long name", "Description longer", 1, 2, 3);
    OsSystemInfo info;
    // A field that the call forgets to fill would keep this pattern and not pass as a zero.
    memset(&info, 0xAB, sizeof(info));
    OsGetSystemInfo(&info);
    // The extra byte is a guard: it changes if the encoder writes past the end of the record.
    uint8_t rec[OS_SYSTEM_INFO_BYTES + 1];
    rec[OS_SYSTEM_INFO_BYTES] = 0x5A;
    OsSystemInfoEncode(&info, rec);
    EXPECT_EQ(rec[OS_SYSTEM_INFO_BYTES], 0x5A);

    EXPECT_EQ(rec[0], 3);
    EXPECT_EQ(rec[1], 0);
    // The record carries its own length. The last field checked below starts at 88 and takes 4
    // bytes, which ends at 92.
    EXPECT_EQ(U16(rec + 2), 92);
    std::string vendor = CpuInfoField("vendor_id");
    ASSERT_EQ(vendor.size(), 12u);
    EXPECT_EQ(std::string((const char*)rec + 12, 12), vendor);
    // The field is one byte wide, so the count is compared modulo 256.
    EXPECT_EQ(rec[4], (uint8_t)CpuInfoCount());
    EXPECT_EQ(rec[5], 0);

    // Signature: base family, base model and stepping in the low 12 bits.
    unsigned family = (unsigned)std::stoul(CpuInfoField("cpu family"));
    unsigned model = (unsigned)std::stoul(CpuInfoField("model\t"));
    unsigned stepping = (unsigned)std::stoul(CpuInfoField("stepping"));
    // Family 6, model 158 and stepping 10 give 0x6EA: only the low four bits of the model, 0xE,
    // are kept. A family above 15 shows as 15.
    uint16_t sig = U16(rec + 10);
    EXPECT_EQ(sig >> 8, family >= 15 ? 15u : family);
    EXPECT_EQ((sig >> 4) & 0xF, model & 0xF);
    EXPECT_EQ(sig & 0xF, stepping);

    // The spaces at both ends let the first and last flag match as whole words, so that " sse " is
    // not found inside "sse2". The kernel's name for SSE3 is "pni".
    std::string flags = " " + CpuInfoField("flags") + " ";
    uint16_t features = U16(rec + 6);
    const struct {
        const char* flag;
        uint16_t bit;
    } table[] = {{" cmov ", OS_CPU_CMOV}, {" mmx ", OS_CPU_MMX}, {" sse ", OS_CPU_SSE}, {" sse2 ", OS_CPU_SSE2},
                 {" pni ", OS_CPU_SSE3}, {" tsc ", OS_CPU_TSC},  {" ht ", OS_CPU_HYPER_THREADING}};
    for (const auto& t : table)
        EXPECT_EQ((features & t.bit) != 0, flags.find(t.flag) != std::string::npos) << t.flag;
    if (vendor != "AuthenticAMD") {
        EXPECT_EQ(features & OS_CPU_3DNOW_EXT, 0);
    }
    // The clock at offset 8 is measured only where the processor has a time stamp counter;
    // elsewhere it has to be 0.
    if (features & OS_CPU_TSC) {
        EXPECT_GT(U16(rec + 8), 100);
    } else {
        EXPECT_EQ(U16(rec + 8), 0);
    }

    std::ifstream mem("/proc/meminfo");
    std::string key;
    uint64_t kb = 0;
    mem >> key >> kb;
    ASSERT_EQ(key, "MemTotal:");
    EXPECT_NEAR(U16(rec + 26), (double)((kb + 512) / 1024), 1.0);

    // The connection state is never probed: the record says so.
    uint32_t recFlags = U32(rec + 28);
    EXPECT_TRUE(recFlags & OS_INFO_FLAG_NO_INTERNET_STATE);
    EXPECT_FALSE(recFlags & OS_INFO_FLAG_MODEM);
    EXPECT_EQ(U16(rec + 46), 0);  // no DirectX level on this system
    EXPECT_EQ(U32(rec + 36), 0u);

    // The name field runs from 48 to 72, so 23 characters and a terminator fit. The description
    // has 16 bytes and keeps 15 characters.
    EXPECT_STREQ((const char*)rec + 48, "A sound device with a l");
    EXPECT_STREQ((const char*)rec + 72, "Description lon");
    // The last number sits in the low 4 bits, the first starts at bit 4 and the second at bit 16:
    // 3, 1 and 2 give 0x20013.
    EXPECT_EQ(U32(rec + 88), 3u | ((1u | (2u << 12)) << 4));
}

// The untimed record, a crash report's, is the timed one without the clock.
TEST(SystemInfoTest, TheUntimedRecordLacksOnlyTheClock) {
    OsSystemInfo timed, untimed;
    memset(&untimed, 0xAB, sizeof(untimed));
    OsGetSystemInfo(&timed);
    OsGetSystemInfoUntimed(&untimed);
    uint8_t a[OS_SYSTEM_INFO_BYTES], b[OS_SYSTEM_INFO_BYTES];
    OsSystemInfoEncode(&timed, a);
    OsSystemInfoEncode(&untimed, b);
    EXPECT_EQ(U16(b + 8), 0);
    if (timed.cpuFeatures & OS_CPU_TSC) {
        EXPECT_GT(U16(a + 8), 100);
    }
    // With the clock's two bytes cleared, the whole records have to match, so the untimed call may
    // leave no other field unset.
    a[8] = a[9] = 0;
    EXPECT_EQ(0, memcmp(a, b, sizeof(a)));
}

TEST(SystemInfoTest, LocaleQuestions) {
    // The three answers are independent of each other: "zh" without a region has no language of
    // its own here, 0, but still the code page answer 3 that "zh_TW" gets.
    const struct {
        const char* locale;
        unsigned language;
        unsigned codePage;
        int country;
    } cases[] = {
        {"en_US.UTF-8", 0, 1, 0},   {"fr_CA.UTF-8", 2, 1, 0}, {"ko_KR.UTF-8", 1, 2, 1}, {"zh_TW.UTF-8", 6, 3, -1},
        {"zh_HK", 6, 3, -1},        {"zh_MO", 6, 3, -1},      {"zh_CN.GB2312", 7, 4, -1}, {"zh_SG", 7, 4, -1},
        {"zh", 0, 3, -1},           {"ja_JP.UTF-8", 8, 5, -1}, {"pl_PL", 9, 6, -1},     {"ru_RU.KOI8-R", 10, 7, -1},
        {"de_DE@euro", 3, 1, -1},   {"it_IT", 4, 1, -1},      {"es_ES", 5, 1, -1},      {"ca_ES", 5, 1, -1},
        {"eu_ES", 5, 1, -1},        {"gl_ES", 5, 1, -1},      {"pt_BR.UTF-8", 0, 1, -1}, {"C", 0, 0, -1},
        {"", 0, 0, -1},             {"el_GR", 0, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OsLocaleLanguage(c.locale), c.language) << c.locale;
        EXPECT_EQ(OsLocaleCodePageLanguage(c.locale), c.codePage) << c.locale;
        EXPECT_EQ(OsLocaleCountryGroup(c.locale), c.country) << c.locale;
    }
    const struct {
        const char* locale;
        int country;
    } countries[] = {{"en_US.UTF-8", 1}, {"fr_CA", 2}, {"ko_KR.EUC-KR", 82}, {"en_GB", -1}, {"C", -1}, {"", -1},
                     {"en_USA", -1}, {"ko", -1}};
    // The region has to be exactly two letters, so "en_USA" and a bare "ko" both give -1.
    for (const auto& c : countries)
        EXPECT_EQ(OsLocaleUserCountry(c.locale), c.country) << c.locale;
    // The calls without an argument take the locale from the environment, and their answers have
    // to match the ko_KR rows above.
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    EXPECT_EQ(OsGetUserCountry(), 82);
    EXPECT_EQ(OsGetUserLanguage(), 1u);
    EXPECT_EQ(OsGetCodePageLanguage(), 2u);
    EXPECT_EQ(OsGetCountryGroup(), 1);
    unsetenv("LC_ALL");
}

TEST(SystemInfoTest, UserLocaleTakesTheFirstSetVariable) {
    const struct {
        const char* all;
        const char* time;
        const char* lang;
        const char* forTime;
        const char* forMessages;
    } cases[] = {
        {"de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8"},
        {"", "fr_FR.UTF-8", "it_IT.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8"},
        {nullptr, nullptr, "it_IT.UTF-8", "it_IT.UTF-8", "it_IT.UTF-8"},
        {nullptr, nullptr, nullptr, "C", "C"},
    };
    const char* names[] = {"LC_ALL", "LC_TIME", "LC_MESSAGES", "LANG"};
    // An empty variable and an absent one both save as "", so a separate flag remembers which it
    // was.
    std::string saved[4];
    bool had[4];
    for (int i = 0; i < 4; ++i) {
        const char* v = getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    // The table has no column for this variable. With it out of the way, the messages case falls
    // from LC_ALL straight to LANG.
    unsetenv("LC_MESSAGES");
    for (const auto& c : cases) {
        const char* values[] = {c.all, c.time, c.lang};
        const char* vars[] = {"LC_ALL", "LC_TIME", "LANG"};
        for (int i = 0; i < 3; ++i) {
            // A null entry removes the variable and an empty string sets it to nothing. The second
            // row shows that an empty LC_ALL is passed over like an absent one.
            if (values[i])
                setenv(vars[i], values[i], 1);
            else
                unsetenv(vars[i]);
        }
        EXPECT_STREQ(OsUserLocale("LC_TIME"), c.forTime);
        EXPECT_STREQ(OsUserLocale("LC_MESSAGES"), c.forMessages);
    }
    for (int i = 0; i < 4; ++i) {
        if (had[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

TEST(SystemInfoTest, MemoryStatusIsConsistent) {
    OsMemoryStatus st;
    OsGetMemoryStatus(&st);
    EXPECT_GT(st.totalPhysMb, 0u);
    EXPECT_LE(st.availPhysMb, st.totalPhysMb);
    EXPECT_LE(st.availPageFileMb, st.totalPageFileMb);
    EXPECT_LE(st.availVirtualMb, st.totalVirtualMb);
    EXPECT_LE(st.memoryLoad, 100u);
}

}  // namespace
