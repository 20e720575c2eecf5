// Locations: the conversion of the Stripped records against the world
// writer's Bloated bytes, the import, and the chunks both refuse.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/map/locations/locations.h"
#include "engine/map/tests/maptestbytes.h"
#include "tests/support/testpython.h"

namespace {

using Bytes = std::vector<uint8_t>;

using Writer = MapTestBytes;

// A `second` other than 0 makes a header that both the conversion and the import must refuse.
Writer Header(uint32_t second = 0) {
    Writer w;
    w.U32(LOCATIONS_SIGNATURE).U32(second);
    return w;
}

// A file that cannot be opened reads as no bytes, which the caller has to check for.
Bytes Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Returns whatever was written, even when `ok` comes back 0 and the bytes are only part of a
// chunk.
Bytes Bloat(const Bytes& in, uint32_t* ok) {
    TArray<uint8_t> out;
    *ok = LocationsBloat((uint32_t)in.size(), in.data(), &out);
    return Bytes(out.Ptr(), out.Term());
}

TEST(Locations, BloatGivesTheWritersBytesAndImportReadsThem) {
    // The process id keeps test runs that share a temporary folder apart.
    std::string folder = testing::TempDir() + "locations-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::string command = std::string(TestPython()) + " '" + TQ_SOURCE_DIR +
                          "/tools/worldlib/mapobjwriter.py' locations '" + folder + "/s' '" + folder + "/b'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Bytes stripped = Slurp(folder + "/s"), bloated = Slurp(folder + "/b");
    std::filesystem::remove_all(folder);
    // Without this a writer that left its files empty would show up only as a failed conversion
    // below.
    ASSERT_FALSE(stripped.empty());

    uint32_t ok = 0;
    // The whole chunk is compared byte for byte, so tags, lengths and the order of fields count as
    // well as the values.
    EXPECT_EQ(Bloat(stripped, &ok), bloated);
    EXPECT_EQ(ok, 1u);

    Locations* locations = LocationsImport((uint32_t)bloated.size(), bloated.data());
    ASSERT_TRUE(locations);
    const TArray<Location>& zero = LocationsGet(locations, 0);
    ASSERT_EQ(zero.Count(), 2u);
    EXPECT_EQ(zero[0].x, 100.5f);
    EXPECT_EQ(zero[0].y, -200.25f);
    EXPECT_EQ(zero[0].angle, 1.5707964f);  // code 64: a quarter turn
    // Exact equality holds because the converter does the same float multiplication with the same
    // constant.
    EXPECT_EQ(zero[0].size, 300 * 0.99998474f);
    EXPECT_EQ(zero[1].angle, 0.0f);
    EXPECT_EQ(zero[1].size, 65535 * 0.99998474f);
    ASSERT_EQ(LocationsGet(locations, 1).Count(), 1u);
    // The largest angle code is about 6.2586, one step short of a full turn.
    EXPECT_EQ(LocationsGet(locations, 1)[0].angle, 255 * 0.024543693f);
    // Kind 2 is just past the last one and must give the shared empty list.
    EXPECT_EQ(LocationsGet(locations, 2).Count(), 0u);
    LocationsDestroy(locations);
}

TEST(Locations, EmptyListsAndTheEndTagAlone) {
    Bytes stripped = Header().U8(0).U16(0).U8(255).out;
    uint32_t ok = 0;
    Bytes bloated = Bloat(stripped, &ok);
    ASSERT_EQ(ok, 1u);
    // The record's length is 2, the count alone, and the end tag gains a length of 0, so 12 bytes
    // become 20.
    EXPECT_EQ(bloated, Header().U8(0).U32(2).U16(0).U8(255).U32(0).out);
    Locations* locations = LocationsImport((uint32_t)bloated.size(), bloated.data());
    ASSERT_TRUE(locations);
    EXPECT_EQ(LocationsGet(locations, 0).Count(), 0u);
    LocationsDestroy(locations);
}

TEST(Locations, BadChunksAreRefused) {
    // Each case holds the fault in both forms, written out by hand, since a refused conversion
    // gives nothing to import.
    struct Case {
        const char* name;
        Bytes stripped;
        Bytes bloated;
    };
    // In "records past the end" the count of 2 asks for 22 Stripped bytes where 11 follow, and for
    // 32 Bloated bytes where the record has 16 left. In "length past the end" the Bloated record
    // claims 100 bytes and has 2; its Stripped twin, having no lengths, fails on the unknown tag 7
    // instead.
    const Case cases[] = {
        {"no end tag", Header().U8(1).U16(0).out, Header().U8(1).U32(2).U16(0).out},
        {"nothing after the header", Header().out, Header().out},
        {"short header", Bytes{0xf8, 0x23, 0x09, 0x09}, Bytes{0xf8, 0x23, 0x09, 0x09}},
        {"bad signature", Writer().U32(0x090923f9).U32(0).U8(255).out,
         Writer().U32(0x090923f9).U32(0).U8(255).U32(0).out},
        {"second word not zero", Header(1).U8(255).out, Header(1).U8(255).U32(0).out},
        {"unknown tag", Header().U8(2).U16(0).U8(255).out, Header().U8(2).U32(2).U16(0).U8(255).U32(0).out},
        {"records past the end", Header().U8(0).U16(2).F32(1).F32(2).U8(3).U16(4).out,
         Header().U8(0).U32(18).U16(2).F32(1).F32(2).F32(3).F32(4).U8(255).U32(0).out},
        {"short count", Header().U8(0).U8(1).out, Header().U8(0).U32(1).U8(1).U8(255).U32(0).out},
        {"length past the end", Header().U8(0).U16(0).U8(7).out, Header().U8(0).U32(100).U16(0).out},
    };
    for (const Case& c : cases) {
        // Starts at 1 so that the 0 expected below has to come from the conversion.
        uint32_t ok = 1;
        Bloat(c.stripped, &ok);
        EXPECT_EQ(ok, 0u) << c.name;
        Locations* locations = LocationsImport((uint32_t)c.bloated.size(), c.bloated.data());
        EXPECT_EQ(locations, nullptr) << c.name;
        // EXPECT_EQ does not stop the test, so an object returned by mistake is still freed.
        if (locations)
            LocationsDestroy(locations);
    }
    // No data at all is refused like a bad chunk.
    EXPECT_EQ(LocationsImport(0, nullptr), nullptr);
}

TEST(LocationsDeathTest, DestroyingNothingIsFatal) {
    // The death test runs the call in a child process and looks for the assertion's message in its
    // error output.
    EXPECT_DEATH(LocationsDestroy(nullptr), "locations");
}

}  // namespace
