// The character summary codec: the stored versions, their conversions and
// the records it must refuse, checked against the peers' codec in Python.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "mission/cli/msclisummary.h"
#include "tests/support/testcommand.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A stored record of a version: 37-byte header and 4- or 5-byte items.
Bytes Record(uint16_t version, uint32_t count, uint32_t word0 = 0x00300000, uint32_t bits = 0, bool v3 = false) {
    // Version 3 is at least 37 bytes even where its items end sooner.
    Bytes b(v3 ? std::max(37u, 33 + 4 * count) : 37 + (version == 6 ? 5 : 4) * count, 0);
    // The first twelve bytes are laid out alike in each version: version at 0, value16 at 2,
    // value32 at 4 and word0 at 8.
    ByteStoreU16(b.data(), version);
    ByteStoreU16(b.data() + 2, 0x1234);
    ByteStoreU32(b.data() + 4, 0x6e657762);
    ByteStoreU32(b.data() + 8, word0);
    // The 16 id bytes start at 12, or at 16 in version 3, where an extra word comes before them.
    // Their rising values show a shifted read: id[0] must load as 0xa3a2a1a0.
    for (uint32_t i = 0; i < 16; ++i)
        b[(v3 ? 16 : 12) + i] = (uint8_t)(0xa0 + i);
    if (!v3)
        ByteStoreU32(b.data() + 28, bits);
    else
        ByteStoreU32(b.data() + 12, 0xdeadbeef);  // the word later versions drop
    // The count is at offset 32 in each version. Version 3 items follow it directly at 33; the
    // others start at 37, with bytes 33 to 36 left zero.
    b[32] = (uint8_t)count;
    const uint32_t itemBytes = version == 6 ? 5 : 4;
    const uint32_t items = v3 ? 33 : 37;
    for (uint32_t i = 0; i < count; ++i) {
        // Item i has id 100 + i, value 7 * i and, in version 6 only, extra i + 1. Item 1 is
        // therefore 101, 7 and 2.
        ByteStoreU16(b.data() + items + itemBytes * i, (uint16_t)(100 + i));
        ByteStoreU16(b.data() + items + itemBytes * i + 2, (uint16_t)(7 * i));
        if (itemBytes == 5)
            b[items + itemBytes * i + 4] = (uint8_t)(i + 1);
    }
    return b;
}

bool Unpack(const Bytes& b, CharSummary* s, bool* converted) {
    return MissionCliUnpackCharSummary((uint32_t)b.size(), b.data(), s, converted);
}

TEST(CharSummary, PackedRecordsReadBackWithEveryField) {
    // Zeroed as a whole because it is compared by memcmp. The small bit fields below get their
    // largest values (15, 31, 15), so one that spills into or overlaps its neighbour shows up.
    CharSummary in = {};
    in.word0 = 0x4a312345;
    in.nibble = 15;
    in.id[0] = 1;
    in.id[3] = 0xffffffff;
    in.fiveBit = 31;
    in.value16 = 0xffff;
    in.value32 = 0x6e657762;
    in.bitA = 1;
    in.fourBit = 15;
    in.bitB = 1;
    // The count only grows, so item slots past it are still zero in the input. The decoder must
    // zero them too, or the memcmp fails.
    for (uint32_t count = 0; count <= CHAR_SUMMARY_MAX_ITEMS; ++count) {
        in.count = count;
        for (uint32_t i = 0; i < count; ++i) {
            in.itemIds[i] = 0xffff - i;
            in.itemValues[i] = i * 1000;
            in.itemExtras[i] = 0xff - i;
        }
        TArray<uint8_t> bytes;
        bytes.Add(0xee);  // appended after what the buffer holds
        MissionCliPackCharSummary(in, &bytes);
        // One byte already in the buffer, the 37-byte header and 5 bytes an item: 63 bytes at five
        // items.
        ASSERT_EQ(bytes.Count(), 1 + 37 + 5 * count);
        EXPECT_EQ(bytes[0], 0xee);
        EXPECT_EQ(ByteLoadU16(bytes.Ptr() + 1), 6);
        CharSummary out;
        // Starts as true so that the false expected below must have been written by the decoder.
        bool converted = true;
        ASSERT_TRUE(MissionCliUnpackCharSummary(bytes.Count() - 1, bytes.Ptr() + 1, &out, &converted));
        EXPECT_FALSE(converted);
        EXPECT_EQ(0, std::memcmp(&in, &out, sizeof(in))) << count;
    }
    // The character screens' names write and read the same bytes.
    TArray<uint8_t> packed, encoded;
    MissionCliPackCharSummary(in, &packed);
    MissionCliSummaryEncode(in, &encoded);
    ASSERT_EQ(Bytes(encoded.Ptr(), encoded.Ptr() + encoded.Count()), Bytes(packed.Ptr(), packed.Ptr() + packed.Count()));
    CharSummary out;
    ASSERT_TRUE(MissionCliSummaryDecode(encoded.Count(), encoded.Ptr(), &out, nullptr));
    EXPECT_EQ(0, std::memcmp(&in, &out, sizeof(in)));
    // One byte less cuts into the last item, since the loop left the summary with its full count.
    EXPECT_FALSE(MissionCliSummaryDecode(encoded.Count() - 1, encoded.Ptr(), &out, nullptr));
}

TEST(CharSummary, OldVersionsConvert) {
    CharSummary s;
    bool converted;
    // Version 6 with no items is exactly the header.
    Bytes empty = Record(6, 0, 0x1, 0x7fff);
    ASSERT_EQ(empty.size(), 37u);
    ASSERT_TRUE(Unpack(empty, &s, &converted));
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.nibble, 15u);
    EXPECT_EQ(s.bitB, 1u);
    EXPECT_FALSE(converted);

    // Version 3: profession 8 in bits 20-23 takes chapter 2; the dropped
    // word and the missing bit field leave nothing behind.
    ASSERT_TRUE(Unpack(Record(3, 2, 0x00800000, 0, true), &s, &converted));
    EXPECT_TRUE(converted);
    EXPECT_EQ(s.nibble, 2u);
    EXPECT_EQ(s.bitB, 1u);
    // Version 3 has no bit word, so these fields must be 0, while the conversion sets nibble and
    // bitB itself.
    EXPECT_EQ(s.fiveBit | s.bitA | s.fourBit, 0u);
    EXPECT_EQ(s.word0, 0x00800000u);
    EXPECT_EQ(s.value16, 0x1234u);
    EXPECT_EQ(s.value32, 0x6e657762u);
    EXPECT_EQ(s.id[0], 0xa3a2a1a0u);
    EXPECT_EQ(s.count, 2u);
    EXPECT_EQ(s.itemIds[1], 101u);
    EXPECT_EQ(s.itemValues[1], 7u);
    EXPECT_EQ(s.itemExtras[1], 0u);
    // Here bits 20-23 hold 3, which gives 1. With no items the record is still 37 bytes, by the
    // padding in Record.
    ASSERT_TRUE(Unpack(Record(3, 0, 0x00300000, 0, true), &s, &converted));
    EXPECT_EQ(s.nibble, 1u);

    // Version 5: items gain an extra of 0; bit B is kept as stored.
    ASSERT_TRUE(Unpack(Record(5, 5, 0, 3 | 7 << 4 | 1 << 9 | 9 << 10), &s, &converted));
    // Items without an extra byte do not count as a conversion; only the version 3 records here
    // report one.
    EXPECT_FALSE(converted);
    EXPECT_EQ(s.count, 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(s.itemExtras[i], 0u);
    EXPECT_EQ(s.itemIds[4], 104u);
    // The bit word holds nibble in bits 0-3, fiveBit in 4-8, bitA in 9, fourBit in 10-13 and bitB
    // in 14. The shifts in the call above follow this layout.
    EXPECT_EQ(s.nibble, 3u);
    EXPECT_EQ(s.fiveBit, 7u);
    EXPECT_EQ(s.bitA, 1u);
    EXPECT_EQ(s.fourBit, 9u);
    EXPECT_EQ(s.bitB, 0u);

    // Version 4 had no bit B yet: it is set, and bits past 13 are dropped.
    ASSERT_TRUE(Unpack(Record(4, 1, 0, 0xffff8000u | 5), &s, &converted));
    // The stored word 0xffff8005 has bit 14 clear, so this 1 can come only from the conversion.
    EXPECT_EQ(s.bitB, 1u);
    EXPECT_EQ(s.nibble, 5u);
}

TEST(CharSummary, RecordsThatDoNotHoldTheirItemsAreRefused) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Shortens the record but leaves its count, so the last bytes that the count calls for are
    // gone.
    auto cut = [](Bytes b, size_t less) {
        b.resize(b.size() - less);
        return b;
    };
    // Changes only the count byte, so the record claims more items than its bytes hold.
    auto counted = [](Bytes b, uint8_t count) {
        b[32] = count;
        return b;
    };
    // The version 3 minimum is tested apart from its items: with no items they end at 33, yet 36
    // bytes must be refused. With five items the record is 53 bytes, and 52 are refused.
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {6}},
        {"version 7", Record(7, 0)},
        {"version 2", Record(2, 0)},
        {"version 0", Record(0, 0)},
        {"short header", cut(Record(6, 0), 1)},
        {"v6 count 6", counted(Record(6, 5), 6)},
        {"v6 count 255", counted(Record(6, 5), 255)},
        {"v6 short items", cut(Record(6, 3), 1)},
        {"v5 count 6", counted(Record(5, 5), 6)},
        {"v5 short items", cut(Record(5, 2), 1)},
        {"v4 count 9", counted(Record(4, 5), 9)},
        {"v4 short items", cut(Record(4, 4), 3)},
        {"v3 count 6", counted(Record(3, 5, 0, 0, true), 6)},
        {"v3 short items", cut(Record(3, 5, 0, 0, true), 1)},
        {"v3 under 37 bytes", cut(Record(3, 0, 0, 0, true), 1)},
        {"v3 short header", Bytes{3, 0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        CharSummary s;
        // Filled with a pattern, and converted set to true, so that a refusal has to clear both
        // and not just leave them alone.
        std::memset(&s, 0x5a, sizeof(s));
        bool converted = true;
        EXPECT_FALSE(Unpack(c.bytes, &s, &converted)) << c.what;
        EXPECT_FALSE(converted) << c.what;
        CharSummary zero = {};
        EXPECT_EQ(0, std::memcmp(&s, &zero, sizeof(s))) << c.what;
    }
    // Bytes past a whole record are not part of it.
    Bytes longer = Record(6, 1);
    longer.resize(longer.size() + 20, 0xff);
    CharSummary s;
    // The converted flag is optional: null is passed here.
    EXPECT_TRUE(Unpack(longer, &s, nullptr));
    EXPECT_EQ(s.count, 1u);
}

// Two digits a byte, high half first. A record cut to nothing becomes an empty line, so the file
// keeps one line for each record.
std::string Hex(const Bytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t v : b) {
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

// Records of every version, whole and damaged, read by both codecs.
TEST(CharSummary, AgreesWithThePeersCodec) {
    // A fixed seed, so that a failing run can be repeated.
    std::mt19937 random(209);
    std::vector<Bytes> records;
    // Versions 2 and 7 lie just outside the readable 3 to 6, and count 6 is one too many. Six
    // variants of each pair make 6 * 7 * 6 = 252 records.
    for (uint16_t version = 2; version <= 7; ++version)
        for (uint32_t count = 0; count <= 6; ++count)
            for (int variant = 0; variant < 6; ++variant) {
                Bytes b = Record(version, count, random(), random(), version == 3);
                for (uint8_t& v : b)
                    if (random() % 4 == 0)
                        v = (uint8_t)random();
                // Version and count are put back after the random damage, so that many records
                // stay readable. Variant 5 takes a random count from 0 to 7. Variant 4 is cut
                // last, since these writes need at least 33 bytes.
                ByteStoreU16(b.data(), version);
                b[32] = (uint8_t)(variant == 5 ? random() % 8 : count);
                if (variant == 4)
                    b.resize(random() % (b.size() + 1));
                records.push_back(b);
            }
    // A writable array, because mkstemp puts the real name in place of the X's; the command and
    // the removal below use that name.
    char path[] = "/tmp/tq-summaryXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    for (const Bytes& b : records)
        fprintf(file, "%s\n", Hex(b).c_str());
    // Closing flushes the buffered lines, which must be in the file before the peer reads it as
    // its input.
    fclose(file);
    std::string out;
    const bool ran = TestCommandOutput(std::string("cd " TQ_PEERS " && " TQ_PYTHON " -m tqpeer.charsummary < ") + path,
                                       &out);
    // Removed before the assertion, which would leave the test early and the file behind.
    std::remove(path);
    ASSERT_TRUE(ran);
    std::istringstream lines(out);
    std::string line;
    uint32_t decoded = 0;
    for (const Bytes& b : records) {
        // The peer answers with one line a record, in the same order, so a missing line ends the
        // comparison.
        ASSERT_TRUE(std::getline(lines, line));
        CharSummary s;
        bool converted;
        const bool ok = Unpack(b, &s, &converted);
        if (line == "fail") {
            EXPECT_FALSE(ok) << Hex(b);
            continue;
        }
        ASSERT_TRUE(ok) << Hex(b);
        ++decoded;
        std::ostringstream mine;
        // Reads the summary as 28 consecutive 32-bit words from word0 on. The order of its fields
        // is thus part of the comparison: a field moved or added changes the line the peer must
        // match.
        const uint32_t* words = &s.word0;
        for (uint32_t i = 0; i < 28; ++i)
            mine << words[i] << ' ';
        mine << (converted ? 1 : 0);
        EXPECT_EQ(mine.str(), line) << Hex(b);
    }
    EXPECT_FALSE(std::getline(lines, line));
    // More than 63 of the 252 records must decode, so the test cannot pass on refusals alone.
    EXPECT_GT(decoded, records.size() / 4);
}

// Packing has no failure result to check here: a summary that does not fit the record ends the
// program, while bad stored bytes only make unpacking return false.
TEST(CharSummaryDeathTest, ProgramValuesOutOfRangeAreFatal) {
    CharSummary s = {};
    TArray<uint8_t> bytes;
    s.count = 6;
    EXPECT_DEATH(MissionCliPackCharSummary(s, &bytes), "count");
    // Back to a valid count, so that the item check is reached. The id 0x10000 is the first that
    // does not fit its 16 bits.
    s.count = 1;
    s.itemIds[0] = 0x10000;
    EXPECT_DEATH(MissionCliPackCharSummary(s, &bytes), "Character summary item invalid");
}

}  // namespace
