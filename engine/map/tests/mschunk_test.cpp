// Tagged sub-records: headers in each stage, lengths that overrun the chunk,
// and the writer's lengths filled in afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/mapdata.h"
#include "engine/map/mschunk.h"

namespace {

// Checks reading, walking and writing of tagged records against hand-written bytes. In the Raw and
// Bloated stages a record's header is a tag byte and a four-byte little-endian length; in Stripped
// it is the tag byte alone. A table covers single reads, a three-record list covers walking, and a
// written record is read back to tie the writer to the reader. The last test pins the asserts on
// misuse.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back((uint8_t)v);
    return out;
}

// One read and its expected outcome. A failed read can still move the cursor: a wrong tag or an
// overrunning length consumes the header, while a header cut short consumes nothing.
struct ReadCase {
    const char* name;
    uint32_t stage;
    std::vector<uint8_t> data;
    uint32_t tag;
    uint32_t result;
    size_t cursorAfter;   // bytes consumed
    uint32_t length;      // when asked (not in Stripped)
};

TEST(MsChunk, ReadTable) {
    const ReadCase cases[] = {
        {"stripped match", MAP_STAGE_STRIP, Bytes({7, 1, 2}), 7, 1, 1, 0},
        {"stripped other tag moves on", MAP_STAGE_STRIP, Bytes({8, 1}), 7, 0, 1, 0},
        {"stripped empty", MAP_STAGE_STRIP, {}, 7, 0, 0, 0},
        {"bloated fits", MAP_STAGE_BLOAT, Bytes({7, 2, 0, 0, 0, 0xa, 0xb}), 7, 1, 5, 2},
        {"bloated zero length", MAP_STAGE_BLOAT, Bytes({7, 0, 0, 0, 0}), 7, 1, 5, 0},
        {"bloated overruns", MAP_STAGE_BLOAT, Bytes({7, 3, 0, 0, 0, 0xa, 0xb}), 7, 0, 5, 3},
        {"bloated huge length", MAP_STAGE_BLOAT, Bytes({7, 0xff, 0xff, 0xff, 0xff}), 7, 0, 5, 0xffffffffu},
        {"raw other tag", MAP_STAGE_RAW, Bytes({9, 0, 0, 0, 0}), 7, 0, 5, 0},
        {"header cut short", MAP_STAGE_RAW, Bytes({7, 0, 0, 0}), 7, 0, 0, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* begin = c.data.data();
        const uint8_t* cursor = begin;
        uint32_t length = 0;
        uint32_t result = MsChunkRead(c.stage, &cursor, begin + c.data.size(), c.tag,
                                      c.stage == MAP_STAGE_STRIP ? nullptr : &length);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ((size_t)(cursor - begin), c.cursorAfter);
        // Where no header was read the length is left unchecked. The overrun cases do check it:
        // the stored 3 is handed back although only two bytes follow.
        if (c.stage != MAP_STAGE_STRIP && c.cursorAfter) {
            EXPECT_EQ(length, c.length);
        }
    }
}

TEST(MsChunk, ReadAnyAndSkipWalkARecordList) {
    // Three records: tag 1 with two payload bytes (offsets 0 to 6), tag 2 with none (7 to 11), and
    // tag 3 claiming one byte that is not there (12 to 16).
    std::vector<uint8_t> data = Bytes({1, 2, 0, 0, 0, 9, 9, 2, 0, 0, 0, 0, 3, 1, 0, 0, 0});
    const uint8_t* cursor = data.data();
    const uint8_t* end = cursor + data.size();
    uint32_t tag = 0, length = 0;
    ASSERT_EQ(MsChunkReadAny(MAP_STAGE_BLOAT, &cursor, end, &tag, &length), 1u);
    EXPECT_EQ(tag, 1u);
    EXPECT_EQ(length, 2u);
    // ReadAny leaves the cursor at the payload, so the caller steps over it; Skip passes header
    // and payload together.
    cursor += length;
    EXPECT_EQ(MsChunkSkip(MAP_STAGE_BLOAT, &cursor, end), 1u);
    EXPECT_EQ(cursor - data.data(), 12);
    // The last record's length runs one past the end: the cursor stops there.
    EXPECT_EQ(MsChunkSkip(MAP_STAGE_BLOAT, &cursor, end), 0u);
    EXPECT_EQ(cursor, end);
    EXPECT_EQ(MsChunkSkip(MAP_STAGE_BLOAT, &cursor, end), 0u);
}

TEST(MsChunk, WriteFinishReadsBack) {
    for (uint32_t stage : {MAP_STAGE_RAW, MAP_STAGE_BLOAT}) {
        TArray<uint8_t> buffer;
        // A byte already in the buffer shows that offset counts from the buffer's start: the tag
        // lands at 1 and the length at 2.
        buffer.Add(0xee);
        uint32_t offset = 0;
        MsChunkWrite(stage, 42, 0, &offset, &buffer);
        EXPECT_EQ(offset, 2u);
        const uint8_t payload[3] = {5, 6, 7};
        buffer.Append(payload, 3);
        // The length was written as 0 and is filled in here, once the three payload bytes have
        // been appended.
        MsChunkFinish(stage, offset, &buffer);
        const uint8_t* cursor = buffer.Ptr() + 1;
        uint32_t length = 0;
        ASSERT_EQ(MsChunkRead(stage, &cursor, buffer.Term(), 42, &length), 1u);
        EXPECT_EQ(length, 3u);
        EXPECT_EQ(cursor[2], 7);
    }
    TArray<uint8_t> stripped;
    // The length 99 is dropped, and with no length to fill in later the offset may be null.
    MsChunkWrite(MAP_STAGE_STRIP, 42, 99, nullptr, &stripped);
    ASSERT_EQ(stripped.Count(), 1u);
    EXPECT_EQ(stripped[0], 42);
}

TEST(MsChunkDeathTest, StrippedHasNoLengths) {
    std::vector<uint8_t> data = Bytes({7, 0, 0, 0, 0});
    const uint8_t* cursor = data.data();
    uint32_t length;
    EXPECT_DEATH(MsChunkRead(MAP_STAGE_STRIP, &cursor, cursor + 5, 7, &length), "bytes == NULL");
    EXPECT_DEATH(MsChunkSkip(MAP_STAGE_STRIP, &cursor, cursor + 5), "stage != MAP_STAGE_STRIP");
    TArray<uint8_t> buffer;
    // A tag is stored in one byte, so 255 is the largest.
    EXPECT_DEATH(MsChunkWrite(MAP_STAGE_BLOAT, 256, 0, nullptr, &buffer), "tag < 256");
}

}  // namespace
