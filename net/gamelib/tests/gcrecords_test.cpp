// The records the network layer reads from the archive and the server:
// the remembered auth address, the machine id and the server data file.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/compress/cmpapi.h"
#include "base/rtl/byteio.h"
#include "net/gamelib/gcint.h"
#include "tests/support/testlog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A literal that does not parse fails the calling test but still returns, so further failures may
// follow from the same bad text.
NetAddress Address(const char16_t* text) {
    NetAddress address;
    EXPECT_TRUE(ExeAddrParse(&address, text, GC_DEFAULT_PORT));
    return address;
}

Bytes AddressRecord(const NetAddress& address, uint32_t time) {
    Bytes record(GC_AUTH_ADDRESS_RECORD_BYTES);
    GcAuthAddressFormat(&address, time, record.data());
    return record;
}

TEST(GcAddressRecord, LayoutIsTheSocketAddressThenTheTime) {
    const Bytes record = AddressRecord(Address(u"127.0.0.1:6112"), 0x01020304);
    // Family 2 is stored low byte first, while port 6112 (0x17E0) keeps network order as 0x17,
    // 0xE0. Zeros pad the address to 24 bytes, and the time follows with its low byte first, for
    // 28 bytes in total.
    Bytes expected = {2, 0, 0x17, 0xE0, 127, 0, 0, 1};
    expected.resize(24);
    expected.insert(expected.end(), {4, 3, 2, 1});
    EXPECT_EQ(record, expected);
}

TEST(GcAddressRecord, AgeDecidesAndOtherSizesChangeNothing) {
    const uint32_t now = 0x60000000;
    const NetAddress stored = Address(u"10.1.2.3:7000");
    const NetAddress before = Address(u"192.168.0.1:80");
    struct Case {
        const char* what;
        int64_t age;  // now - stored time
        int32_t sizeDelta;
        GcAddressRecord result;
    };
    // The limit is exclusive: 43199 seconds is still fresh, 43200 is not. A time ahead of now
    // counts as expired too, so a clock that was set back does not keep an address alive. The
    // delta of -28 cuts the record down to nothing.
    const Case cases[] = {
        {"just stored", 0, 0, GC_ADDRESS_RECORD_FRESH},
        {"one second short of 12 hours", 43199, 0, GC_ADDRESS_RECORD_FRESH},
        {"12 hours", 43200, 0, GC_ADDRESS_RECORD_EXPIRED},
        {"a week", 604800, 0, GC_ADDRESS_RECORD_EXPIRED},
        {"a second in the future", -1, 0, GC_ADDRESS_RECORD_EXPIRED},
        {"a byte short", 0, -1, GC_ADDRESS_RECORD_IGNORED},
        {"a byte over", 0, 1, GC_ADDRESS_RECORD_IGNORED},
        {"empty", 0, -28, GC_ADDRESS_RECORD_IGNORED},
    };
    for (const Case& c : cases) {
        // An age of -1 stores 0x60000001, one second after now.
        Bytes record = AddressRecord(stored, (uint32_t)(now - c.age));
        // A negative delta converts to a huge unsigned value, and the sum wraps back to the
        // intended size: 28 with -1 gives 27.
        record.resize(record.size() + c.sizeDelta);
        NetAddress address = before;
        EXPECT_EQ(GcAuthAddressParse(record.data(), (uint32_t)record.size(), now, &address), c.result) << c.what;
        const NetAddress zero{};
        // The three results treat the output differently: fresh replaces it with the stored
        // address, expired clears it to zero, and ignored leaves what the caller had.
        const NetAddress& expected =
            c.result == GC_ADDRESS_RECORD_FRESH ? stored : c.result == GC_ADDRESS_RECORD_EXPIRED ? zero : before;
        // Compares raw bytes, so the whole structure counts and not just the address and port.
        EXPECT_EQ(memcmp(&address, &expected, sizeof(address)), 0) << c.what;
    }
    NetAddress address = before;
    // A null record is ignored even when the size passed with it is the right one.
    EXPECT_EQ(GcAuthAddressParse(nullptr, 28, now, &address), GC_ADDRESS_RECORD_IGNORED);
}

// Filling the id with one repeated byte lets a test recognise it by looking at guid[0] alone.
Bytes MachineRecord(uint8_t fill, uint32_t count, uint32_t hash) {
    uint8_t guid[GC_MACHINE_ID_BYTES];
    memset(guid, fill, sizeof(guid));
    Bytes record(GC_MACHINE_RECORD_BYTES);
    GcMachineGuidFormat(guid, count, hash, record.data());
    return record;
}

TEST(GcMachineRecord, StoredIdServesItsComputerOrAfterTwoRegenerations) {
    const uint32_t hash = 0xC0FFEE11;
    struct Case {
        const char* what;
        uint32_t storedCount;
        uint32_t storedHash;
        int32_t sizeDelta;
        bool use;
        uint32_t count;
    };
    // A matching hash is enough by itself. With a foreign hash the count decides: 3 is accepted,
    // while 2 and a wrapped 0 are not. The count is handed back even when the id is refused, but a
    // record of the wrong size gives 0.
    const Case cases[] = {
        {"same computer", 1, hash, 0, true, 1},
        {"another computer, count 2", 2, hash + 1, 0, false, 2},
        {"another computer, count 3", 3, hash + 1, 0, true, 3},
        {"another computer, count wrapped to 0", 0, hash + 1, 0, false, 0},
        {"short record", 1, hash, -1, false, 0},
        {"long record", 1, hash, 4, false, 0},
    };
    for (const Case& c : cases) {
        Bytes record = MachineRecord(0xA5, c.storedCount, c.storedHash);
        record.resize(record.size() + c.sizeDelta);
        uint8_t guid[GC_MACHINE_ID_BYTES] = {};
        // Starting from 99, which no case expects, shows that the parser writes the count on
        // refusal as well.
        uint32_t count = 99;
        EXPECT_EQ(GcMachineGuidParse(record.data(), (uint32_t)record.size(), hash, guid, &count), c.use) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(guid[0], c.use ? 0xA5 : 0) << c.what;
    }
    // Layout: the id, the count, the hash.
    const Bytes record = MachineRecord(7, 0x01020304, 0x0A0B0C0D);
    // The first 16 bytes are the id; both numbers after it are stored low byte first.
    EXPECT_EQ(Bytes(record.begin() + 16, record.end()), (Bytes{4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A}));
}

// ------------------------------------------------------------ server data file

Bytes Text(size_t bytes) {
    // Each byte depends on its position alone, so equal sizes give equal content and a case can
    // call this again for its expected value. The repeated line also makes the text compress well.
    Bytes text;
    const std::string line = "[Server] value=17 name=Kestrel limit=4096\r\n";
    while (text.size() < bytes)
        text.push_back((uint8_t)line[text.size() % line.size()]);
    return text;
}

// Takes the checksum straight from zlib as an independent reference. Empty content gives 0.
uint32_t Crc(const Bytes& bytes) {
    return (uint32_t)crc32(0, bytes.data(), (uInt)bytes.size());
}

// The wire form: u32 size, u32 CRC, the compressed (or raw) content.
Bytes Wire(const Bytes& content, bool compress = true, uint32_t crc = 0, bool ownCrc = true) {
    // The size field holds the length of the unpacked content, also when the bytes behind it are
    // compressed.
    Bytes out(8);
    ByteStoreU32(out.data(), (uint32_t)content.size());
    ByteStoreU32(out.data() + 4, ownCrc ? Crc(content) : crc);
    if (compress) {
        Bytes packed(content.size());
        uint32_t packedBytes = 0;
        CmpCompress(packed.data(), &packedBytes, content.data(), (uint32_t)content.size(), nullptr, 0, 0);
        // The header has no flag for compression. Raw content is exactly as long as the size field
        // says, so a packed form that did not shrink could not be told from it by length.
        EXPECT_LT(packedBytes, content.size());
        packed.resize(packedBytes);
        out.insert(out.end(), packed.begin(), packed.end());
    } else {
        out.insert(out.end(), content.begin(), content.end());
    }
    return out;
}

struct Feed {
    GcServerDataResult result;
    Bytes file;
    uint32_t crc = 0;
};

// The wire bytes in pieces of `piece` bytes, then the empty piece.
Feed FeedFile(GcServerData* data, const Bytes& wire, size_t piece) {
    // Errors are not reported while data arrives: each non-empty piece must answer that more is
    // expected, even in a malformed file. The verdict comes with the empty piece. A raw file of
    // 20000 bytes makes 20008 on the wire, which is four pieces of 4096 and one of 3624.
    Feed feed{};
    TArray<uint8_t> file;
    for (size_t pos = 0; pos < wire.size(); pos += piece) {
        const uint32_t n = (uint32_t)std::min(piece, wire.size() - pos);
        EXPECT_EQ(GcServerDataPiece(data, wire.data() + pos, n, &file, &feed.crc), GC_SERVER_DATA_MORE);
    }
    feed.result = GcServerDataPiece(data, nullptr, 0, &file, &feed.crc);
    feed.file.assign(file.begin(), file.end());
    return feed;
}

TEST(GcServerData, WellFormedFilesAreRebuiltWhateverThePieces) {
    LogCapture log;
    const Bytes content = Text(20000);
    struct Case {
        const char* what;
        Bytes wire;
        Bytes content;
        size_t piece;
    };
    // Pieces of one byte split the header as well as the content. The largest raw file fills 32776
    // bytes, header included. Empty content still has a header of 8 bytes and is therefore stored
    // as an empty file.
    const Case cases[] = {
        {"compressed, largest pieces", Wire(content), content, 4096},
        {"compressed, odd pieces", Wire(content), content, 777},
        {"compressed, byte by byte", Wire(Text(600)), Text(600), 1},
        {"stored raw", Wire(content, false), content, 4096},
        {"raw at the largest size", Wire(Text(32768), false), Text(32768), 4096},
        {"empty content", Wire({}, false), {}, 4096},
    };
    // Shared by all cases, so state left over from one file would spoil the next.
    GcServerData data;
    for (const Case& c : cases) {
        const Feed feed = FeedFile(&data, c.wire, c.piece);
        EXPECT_EQ(feed.result, GC_SERVER_DATA_STORE) << c.what;
        EXPECT_EQ(feed.file, c.content) << c.what;
        EXPECT_EQ(feed.crc, Crc(c.content)) << c.what;
    }
    EXPECT_TRUE(s_logged.empty());
}

TEST(GcServerData, MalformedFilesAreDroppedWithALogLine) {
    const Bytes content = Text(5000);
    // A stream of no known method.
    Bytes corrupt = Wire(content);
    // The header still announces 5000 bytes with the right CRC, but 16 bytes follow. Being shorter
    // than the size, they have to be taken as compressed.
    corrupt.resize(8 + 16);
    std::fill(corrupt.begin() + 8, corrupt.end(), 0xFF);
    Bytes longRest = Wire(Text(100), false);
    longRest.push_back(0);
    Bytes tooLarge = Wire(Text(100), false);
    // Just the announced size is changed, to one above the limit; the content stays at 100 bytes.
    ByteStoreU32(tooLarge.data(), 32769);
    struct Case {
        const char* what;
        Bytes wire;
        const char* logged;
    };
    // The last case sends 32777 bytes, one more than the largest file with its header.
    const Case cases[] = {
        {"truncated header", Bytes{1, 2, 3, 4, 5}, "server data file of 5 bytes dropped"},
        {"size above 32768", tooLarge, "server data file of 32769 bytes dropped"},
        {"rest longer than the size", longRest, "holds 101 bytes: dropped"},
        {"bad CRC", Wire(content, false, 0x12345678, false), "expected 12345678: dropped"},
        {"does not decompress", corrupt, "does not decompress"},
        {"more than the buffer holds", Text(8 + 32768 + 1), "beyond 32776 bytes dropped"},
    };
    GcServerData data;
    for (const Case& c : cases) {
        // A capture for each case keeps the count below free of lines from earlier files.
        LogCapture log;
        const Feed feed = FeedFile(&data, c.wire, 4096);
        EXPECT_EQ(feed.result, GC_SERVER_DATA_ENDED) << c.what;
        EXPECT_TRUE(feed.file.empty()) << c.what;
        int lines = 0;
        for (const std::string& line : s_logged)
            lines += line.find(c.logged) != std::string::npos;
        EXPECT_EQ(lines, 1) << c.what;
        // The next file is read afresh.
        const Feed next = FeedFile(&data, Wire(content), 4096);
        EXPECT_EQ(next.result, GC_SERVER_DATA_STORE) << c.what;
        EXPECT_EQ(next.file, content) << c.what;
    }
}

TEST(GcServerData, AnAnnouncedEmptyFileEndsWithoutAFile) {
    LogCapture log;
    GcServerData data;
    // With no bytes at all the loop in FeedFile is skipped and the closing piece arrives alone.
    // That ends quietly, unlike a header cut short, which is logged.
    const Feed feed = FeedFile(&data, {}, 4096);
    EXPECT_EQ(feed.result, GC_SERVER_DATA_ENDED);
    EXPECT_TRUE(s_logged.empty());
}

}  // namespace
