// The decoded summary: the short forms, the codec's records, what does not
// decode, and the round trip through Encode; the peers' codec is the oracle.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "tests/support/testcommand.h"
#include "ui/char/uichsummary.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(UiCharSummaryTest, ShortFormsAndFailures) {
    UiCharSummary s;
    // Starts as true so that the check after Decode proves the flag was written, not merely left
    // alone.
    bool converted = true;
    // The first four bytes are the appearance, low byte first: 21 43 30 00 reads as 0x00304321.
    // Bits 20 to 23 then give profession 3 and bit 0 gives sex 1. The trailing 9s must show up in
    // no field checked below.
    const uint8_t eight[8] = {0x21, 0x43, 0x30, 0x00, 9, 9, 9, 9};
    ASSERT_TRUE(s.Decode(8, eight, &converted));
    EXPECT_FALSE(converted);
    EXPECT_EQ(s.appearance, 0x00304321u);
    EXPECT_EQ(s.GetPrimaryProfession(), 3u);
    EXPECT_EQ(s.GetSex(), 1u);
    EXPECT_EQ(s.campaign, 1u);
    EXPECT_EQ(s.items.Count(), 0u);
    EXPECT_EQ(s.map, 0u);
    EXPECT_FALSE(s.HasInstance());

    // A single zero byte is the other short form. The null third argument also checks that a
    // caller may leave out the converted flag.
    const uint8_t zero = 0;
    UiCharSummary one;
    ASSERT_TRUE(one.Decode(1, &zero, nullptr));
    EXPECT_EQ(one.appearance, 0u);

    // A full record, then bytes that do not decode reset it to an unknown
    // character.
    UiCharSummary full;
    full.appearance = 0x00812345;
    full.campaign = 2;
    // One non-zero byte anywhere in the id is enough for HasInstance, so only byte 3 is set.
    full.instanceId[3] = 7;
    full.items.Add({0xfffe, 3, 1});
    full.level = 20;
    full.map = 12;
    full.pvp = 1;
    full.secondaryProfession = 4;
    full.statsFlag = 1;
    TArray<uint8_t> bytes;
    full.Encode(&bytes);
    UiCharSummary back;
    ASSERT_TRUE(back.Decode(bytes.Count(), bytes.Ptr(), &converted));
    EXPECT_EQ(back.appearance, full.appearance);
    EXPECT_EQ(back.campaign, 2u);
    EXPECT_TRUE(back.HasInstance());
    uint32_t id, dye, flags;
    EXPECT_TRUE(back.GetItem(0, &id, &dye, &flags));
    EXPECT_EQ(id, 0xfffeu);
    EXPECT_EQ(dye, 3u);
    EXPECT_EQ(flags, 1u);
    // Index 1 is past the single item. GetItem must return false and also clear all three outputs,
    // which still hold 0xfffe, 3 and 1 from the call before; the OR below is zero only if each of
    // them is.
    EXPECT_FALSE(back.GetItem(1, &id, &dye, &flags));
    EXPECT_EQ(id | dye | flags, 0u);
    EXPECT_EQ(back.level, 20u);
    EXPECT_EQ(back.map, 12u);
    EXPECT_EQ(back.pvp, 1u);
    EXPECT_EQ(back.secondaryProfession, 4u);
    EXPECT_EQ(back.statsFlag, 1u);

    struct Bad {
        const char* what;
        Bytes bytes;
    };
    Bytes longer(bytes.Ptr(), bytes.Ptr() + bytes.Count());
    longer.resize(65, 0);  // a whole record, but longer than an account record holds
    const Bad bad[] = {{"empty", {}}, {"one non-zero byte", {1}}, {"version 7", {7, 0}}, {"over 64 bytes", longer}};
    for (const Bad& b : bad) {
        // Each case starts from a copy of the full record, not from a fresh object. The zeros
        // expected below therefore show that a failed Decode clears old values, and campaign must
        // come back as 1 although the copy held 2.
        UiCharSummary s2 = back;
        EXPECT_FALSE(s2.Decode((uint32_t)b.bytes.size(), b.bytes.data(), &converted)) << b.what;
        EXPECT_EQ(s2.appearance, 0u) << b.what;
        EXPECT_EQ(s2.campaign, 1u) << b.what;
        EXPECT_EQ(s2.level | s2.map | s2.statsFlag, 0u) << b.what;
        EXPECT_EQ(s2.tag, UI_CHAR_SUMMARY_TAG) << b.what;
        EXPECT_FALSE(s2.HasInstance()) << b.what;
    }
}

// Two lowercase digits per byte, high half first, so 0x2f becomes "2f". An empty record gives an
// empty line, which keeps input and output lines in step.
std::string Hex(const Bytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t v : b)
        out += {digits[v >> 4], digits[v & 15]};
    return out;
}

// Random records of every stored version decode as the peers' codec reads
// them: appearance word0, campaign the nibble, level the five bits...
TEST(UiCharSummaryTest, AgreesWithThePeersCodec) {
    // The fixed seed makes every run produce the same 400 records, so a failure can be repeated.
    std::mt19937 random(132);
    std::vector<Bytes> records;
    for (int n = 0; n < 400; ++n) {
        // Versions run from 3 to 6, and the item count below from 0 to 5.
        const uint16_t version = (uint16_t)(3 + random() % 4);
        const uint32_t count = random() % 6;
        // The size is 37 bytes plus the items, which take 5 bytes each in version 6 and 4 in the
        // others: three items make 52 bytes in version 6 and 49 in version 4.
        Bytes b(37 + (version == 6 ? 5 : 4) * count);
        for (uint8_t& v : b)
            v = (uint8_t)random();
        // The version and the count at offset 32 go in after the random fill, which would
        // otherwise overwrite them and leave the size not matching the header.
        ByteStoreU16(b.data(), version);
        b[32] = (uint8_t)count;
        // Cut short, but not to the short forms (8 bytes, one zero byte).
        if (n % 7 == 0) {
            // The remainder is always below the current size, so at least one byte is lost and the
            // record may end up empty. Lengths 1 and 8 grow by a zero byte to 2 and 9.
            b.resize(random() % b.size());
            if (b.size() == 8 || b.size() == 1)
                b.resize(b.size() + 1);
        }
        records.push_back(b);
    }
    // This has to be a writable array, because mkstemp replaces the X characters in place with the
    // name it chose.
    char path[] = "/tmp/tq-uisummaryXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    for (const Bytes& b : records)
        fprintf(file, "%s\n", Hex(b).c_str());
    // Closing flushes the records to disk before the command reads them, and also closes fd, which
    // the stream took over at fdopen.
    fclose(file);
    std::string out;
    const bool ran = TestCommandOutput(std::string("cd " TQ_PEERS " && " TQ_PYTHON " -m tqpeer.charsummary < ") + path,
                                       &out);
    // Removed before the result is checked, so a command that fails leaves no file behind.
    std::remove(path);
    ASSERT_TRUE(ran);
    std::istringstream lines(out);
    std::string line;
    uint32_t decoded = 0;
    for (const Bytes& b : records) {
        // The codec must print exactly one line per record, in the same order; nothing else ties
        // an answer to its record.
        ASSERT_TRUE(std::getline(lines, line));
        UiCharSummary s;
        bool converted;
        const bool ok = s.Decode((uint32_t)b.size(), b.data(), &converted);
        if (line == "fail") {
            EXPECT_FALSE(ok) << Hex(b);
            continue;
        }
        ASSERT_TRUE(ok) << Hex(b);
        ++decoded;
        std::istringstream words(line);
        // A line holds 29 numbers at fixed places: 0 appearance, 1 campaign, 2 to 5 the instance
        // id as four words, 6 the item count, 7 to 11 ids, 12 to 16 dyes, 17 to 21 flags, 22 to 27
        // the single fields and 28 converted. The item groups keep five places whatever the count.
        std::vector<uint32_t> w(29);
        for (uint32_t& v : w)
            words >> v;
        EXPECT_EQ(s.appearance, w[0]);
        EXPECT_EQ(s.campaign, w[1]);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(ByteLoadU32(s.instanceId + 4 * i), w[2 + i]);
        // An ASSERT, since a wrong count would make the loop compare unused places or skip items.
        ASSERT_EQ(s.items.Count(), w[6]);
        for (uint32_t i = 0; i < s.items.Count(); ++i) {
            EXPECT_EQ(s.items[i].compositeId, w[7 + i]);
            EXPECT_EQ(s.items[i].dye, w[12 + i]);
            EXPECT_EQ(s.items[i].flags, w[17 + i]);
        }
        EXPECT_EQ(s.level, w[22]);
        EXPECT_EQ(s.map, w[23]);
        EXPECT_EQ(s.tag, w[24]);
        EXPECT_EQ(s.pvp, w[25]);
        EXPECT_EQ(s.secondaryProfession, w[26]);
        EXPECT_EQ(s.statsFlag, w[27]);
        EXPECT_EQ(converted ? 1u : 0u, w[28]);
    }
    // Two codecs that refused everything would agree on every line, so more than half of the
    // records have to decode.
    EXPECT_GT(decoded, 200u);
}

}  // namespace

namespace {

uint32_t MapFlags(uint32_t map) {
    return map == 9 ? UI_CHAR_MAP_NOT_KEPT : 0;  // map 9 is not kept as a location
}

TEST(UiCharSummaryTest, AssignReportsOnlyRealChanges) {
    // The arrays hold six entries, but base uses the first two; the case with six items reads the
    // rest.
    const uint32_t ids[6] = {11, 12, 13, 14, 15, 16}, dyes[6] = {1, 2, 3, 4, 5, 6}, flags[6] = {0, 0, 1, 0, 0, 1};
    const uint8_t guildHall[16] = {0, 0, 7};
    UiCharSummaryValues base;
    base.appearance = 0x00312345;
    base.campaign = 2;
    base.level = 20;
    base.secondaryProfession = 3;
    base.itemCount = 2;
    base.compositeIds = ids;
    base.dyes = dyes;
    base.flags = flags;
    base.updateLocation = true;
    base.map = 4;
    base.tag = 0x11;
    UiCharSummary s;
    ASSERT_TRUE(s.Assign(base, MapFlags));
    EXPECT_EQ(s.map, 4u);
    EXPECT_EQ(s.items.Count(), 2u);
    EXPECT_FALSE(s.Assign(base, MapFlags));  // the same again

    // After the change come the expected return value of Assign and then the map, tag, campaign
    // and item count the summary must hold afterwards.
    struct Case {
        const char* what;
        void (*change)(UiCharSummaryValues&);
        bool changed;
        uint32_t map, tag, campaign, items;
    };
    // In the dye case the flags array stands as the dyes, which turns the first two dyes from 1
    // and 2 into 0 and 0. Where false is expected, the old map and tag must survive as well.
    const Case cases[] = {
        {"tag only, location not asked for", [](UiCharSummaryValues& v) { v.updateLocation = false, v.tag = 0x22; },
         false, 4, 0x11, 2, 2},
        {"tag, location asked for", [](UiCharSummaryValues& v) { v.tag = 0x22; }, true, 4, 0x22, 2, 2},
        {"a map not kept is no change", [](UiCharSummaryValues& v) { v.map = 9; }, false, 4, 0x11, 2, 2},
        {"a map past the table", [](UiCharSummaryValues& v) { v.map = 900; }, true, 900, 0x11, 2, 2},
        {"an item's dye", [](UiCharSummaryValues& v) { v.dyes = v.flags; }, true, 4, 0x11, 2, 2},
        {"six items keep five", [](UiCharSummaryValues& v) { v.itemCount = 6; }, true, 4, 0x11, 2, 5},
        {"PvP of campaign 1 keeps 0", [](UiCharSummaryValues& v) { v.pvp = 1, v.campaign = 1; }, true, 4, 0x11, 0, 2},
        {"the level", [](UiCharSummaryValues& v) { v.level = 21; }, true, 4, 0x11, 2, 2},
    };
    for (const Case& c : cases) {
        // Each case gets its own summary filled from base, so no case sees what an earlier one
        // changed.
        UiCharSummary t;
        t.Assign(base, MapFlags);
        UiCharSummaryValues v = base;
        c.change(v);
        EXPECT_EQ(t.Assign(v, MapFlags), c.changed) << c.what;
        EXPECT_EQ(t.map, c.map) << c.what;
        EXPECT_EQ(t.tag, c.tag) << c.what;
        EXPECT_EQ(t.campaign, c.campaign) << c.what;
        EXPECT_EQ(t.items.Count(), c.items) << c.what;
        // Once taken, the same values are no change, the PvP campaign too.
        EXPECT_FALSE(t.Assign(v, MapFlags)) << c.what;
    }
    // An instance is part of the location.
    UiCharSummaryValues hall = base;
    // The summary s still holds base from the start of the test, so the instance id is the only
    // difference that can make Assign return true.
    hall.instanceId = guildHall;
    EXPECT_TRUE(s.Assign(hall, MapFlags));
    EXPECT_TRUE(s.HasInstance());
}

}  // namespace
