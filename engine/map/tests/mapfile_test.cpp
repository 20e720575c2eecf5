// The Header chunk and the Dependencies lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/map/mapfile.h"
#include "tests/support/testlog.h"

namespace {

// Checks the two small formats that accompany map data: the fixed header and the lists of file
// names. Test bytes are assembled here, with each UTF-16 unit stored low byte first behind a
// 5-byte start of signature and version. The tables pair input with the return value and the
// expected log text, where null means that nothing may be logged. The write functions are checked
// by reading their output back.
std::vector<uint8_t> Deps(uint32_t signature, uint8_t version, const std::u16string& units) {
    std::vector<uint8_t> out(5);
    ByteStoreU32(out.data(), signature);
    out[4] = version;
    for (char16_t c : units) {
        out.push_back((uint8_t)c);
        out.push_back((uint8_t)(c >> 8));
    }
    return out;
}

// Ptr() may be null for an array without elements, and a string must not be built from null even
// with a length of 0. Passing the count keeps the terminators between names.
std::u16string Names(const TArray<char16_t>& names) {
    return std::u16string(names.Ptr() ? names.Ptr() : u"", names.Count());
}

TEST(MapHeader, ImportTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        uint32_t result;
        const char* log;
    };
    // extra adds zero bytes behind the 8 the header needs, which the import has to ignore.
    auto header = [](uint32_t magic, uint32_t version, size_t extra) {
        std::vector<uint8_t> out(8 + extra);
        ByteStoreU32(out.data(), magic);
        ByteStoreU32(out.data() + 4, version);
        return out;
    };
    const Case cases[] = {
        {"valid", header(MAP_HEADER_MAGIC, 3, 0), 1, nullptr},
        {"longer", header(MAP_HEADER_MAGIC, 3, 4), 1, nullptr},
        {"short", std::vector<uint8_t>(7), 0, nullptr},
        {"magic", header(0x12345678, 3, 0), 0, nullptr},
        {"version", header(MAP_HEADER_MAGIC, 2, 0), 0, "2:Map incorrect header version (found 2, expected 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(MapHeaderImport((uint32_t)c.data.size(), c.data.data()), c.result);
        if (c.log) {
            EXPECT_TRUE(LogCapture::Has(c.log));
        } else {
            // A short chunk or a wrong magic fails without a log line; only the version has a
            // message of its own.
            EXPECT_TRUE(s_logged.empty());
        }
    }
    TArray<uint8_t> out;
    MapHeaderExport(&out);
    EXPECT_EQ(out.Count(), 8u);
    EXPECT_EQ(MapHeaderImport(out.Count(), out.Ptr()), 1u);
}

TEST(MapPath, ReadTable) {
    // 259 characters is the longest name accepted, and one more is refused.
    const std::u16string n259(259, u'a');
    const std::u16string n260(260, u'b');
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        uint32_t result;
        // A last name without a terminator is dropped, so ab, zero, cd yields only ab and its
        // zero.
        std::u16string names;  // as appended, terminators included
        const char* log;
    };
    const Case cases[] = {
        {"two names", Deps(MAP_PATH_SIGNATURE, 1, std::u16string(u"ab\0c\0", 5)), 1,
         std::u16string(u"ab\0c\0", 5), nullptr},
        {"old signature", Deps(MAP_PATH_SIGNATURE_OLD, 1, std::u16string(u"x\0", 2)), 1, std::u16string(u"x\0", 2),
         nullptr},
        {"last name unterminated", Deps(MAP_PATH_SIGNATURE, 1, std::u16string(u"ab\0cd", 5)), 1,
         std::u16string(u"ab\0", 3), nullptr},
        {"odd byte after", [] {
             // Ten bytes: 5 in front, 4 for the name and its terminator, and one left over that
             // cannot form a unit.
             auto d = Deps(MAP_PATH_SIGNATURE, 1, std::u16string(u"q\0", 2));
             d.push_back(7);
             return d;
         }(),
         1, std::u16string(u"q\0", 2), nullptr},
        {"no names", Deps(MAP_PATH_SIGNATURE, 1, u""), 1, u"", nullptr},
        {"259 characters", Deps(MAP_PATH_SIGNATURE, 1, n259 + u'\0'), 1, n259 + u'\0', nullptr},
        {"260 characters", Deps(MAP_PATH_SIGNATURE, 1, std::u16string(u"ok\0", 3) + n260 + u'\0'), 0, u"",
         "2:MapPath: Invalid filename '"},
        {"empty name", Deps(MAP_PATH_SIGNATURE, 1, std::u16string(u"ok\0\0", 4)), 0, u"",
         "2:MapPath: Invalid filename ''"},
        {"size", std::vector<uint8_t>(4), 0, u"", "2:MapPath: Invalid size"},
        {"signature", Deps(0x11223344, 1, u""), 0, u"", "2:MapPath: Invalid signature (expected 29939830, found 11223344)"},
        {"version", Deps(MAP_PATH_SIGNATURE, 2, u""), 0, u"", "2:MapPath: Invalid version (found 2, expected 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        TArray<char16_t> names;
        // MapPath appends, so the array starts with an entry that must survive. On failure the
        // names read before the bad one are taken out again: ok followed by 260 characters leaves
        // only z.
        names.Add(u'z');
        names.Add(0);
        EXPECT_EQ(MapPath((uint32_t)c.data.size(), c.data.data(), &names), c.result);
        EXPECT_EQ(Names(names), std::u16string(u"z\0", 2) + c.names);
        if (c.log) {
            ASSERT_EQ(s_logged.size(), 1u);
            // Tests for a prefix, because the full message goes on with the refused name.
            EXPECT_EQ(s_logged[0].rfind(c.log, 0), 0u) << s_logged[0];
        } else {
            EXPECT_TRUE(s_logged.empty());
        }
    }
}

TEST(MapPath, WriteReadsBack) {
    // Two names of 6 and 11 units with their terminators, then an empty name that ends the list.
    const std::u16string list(u"first\0second.dat\0\0", 18);
    TArray<uint8_t> out;
    MapPathWrite(list.data(), (uint32_t)list.size(), &out);
    // The closing empty name is not written: 5 + 2 * 17 = 39 bytes. Read back, it would be refused
    // as an invalid name.
    EXPECT_EQ(out.Count(), 5u + 2u * 17u);
    EXPECT_EQ(ByteLoadU32(out.Ptr()), MAP_PATH_SIGNATURE);
    TArray<char16_t> names;
    ASSERT_EQ(MapPath(out.Count(), out.Ptr(), &names), 1u);
    EXPECT_EQ(Names(names), list.substr(0, 17));
}

TEST(MapPath, CheckName) {
    uint32_t n = 0;
    // The length is reported even when the name is refused.
    EXPECT_FALSE(MapPathCheckName(u"", &n));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(MapPathCheckName(std::u16string(259, u'a').c_str(), &n));
    EXPECT_EQ(n, 259u);
    EXPECT_FALSE(MapPathCheckName(std::u16string(300, u'a').c_str(), &n));
}

TEST(MapPathDeathTest, WritingAnInvalidNameIsTheProgramsFault) {
    // The second zero ends the list. Reading such a name is a logged failure, but writing one
    // stops the program.
    const std::u16string list = std::u16string(260, u'a') + u'\0' + u'\0';
    TArray<uint8_t> out;
    EXPECT_DEATH(MapPathWrite(list.data(), (uint32_t)list.size(), &out), "pathValid");
}

}  // namespace
