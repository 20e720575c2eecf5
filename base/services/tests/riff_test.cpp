/*
 * Builds container blocks byte by byte and compares them with what the library reads and saves. A
 * block is five header bytes, four of signature and one of type, then chunks made of a
 * little-endian id, a little-endian size and unpadded data. One group of helpers produces the
 * expected bytes without the library, another wraps its lock, save and write calls, and the tests
 * combine the two. Outside the death tests, a handle that opens is closed once its locks are
 * released, because closing with a read lock held is fatal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "tests/support/testtext.h"
#include "tests/support/testlog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Shifts the low byte out first, so the result is little-endian on any host: 0x20 becomes 20 00 00
// 00.
void PutU32(Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back((uint8_t)(v >> (8 * i)));
}

Bytes Header(uint8_t type) {
    return {'f', 'f', 'v', 'k', type};
}

// Empty data still produces the eight bytes of id and size, which is how a zero byte chunk gets
// into a block.
void PutChunk(Bytes* out, uint32_t id, const std::string& data) {
    PutU32(out, id);
    PutU32(out, (uint32_t)data.size());
    out->insert(out->end(), data.begin(), data.end());
}

std::string Chunk(HRiff riff, uint32_t id) {
    // A non-zero start value shows that a failed lock sets the size to 0 instead of leaving it
    // alone.
    uint32_t size = 12345;
    const void* data = RiffChunkLock(riff, id, &size);
    if (!data) {
        EXPECT_EQ(size, 0u);
        return "<none>";
    }
    // The text is copied while the lock is held, so the result does not depend on the chunk's
    // memory later.
    std::string text((const char*)data, size);
    RiffChunkUnlock(riff, id);
    return text;
}

Bytes Save(HRiff riff) {
    TArray<uint8_t> array;
    RiffSave(riff, &array);
    return Bytes(array.begin(), array.end());
}

// The buffer must start empty even when the chunk already has data, so a write replaces and does
// not extend. ASSERT_EQ returns from the function it stands in, which therefore has to return
// void; if it fails, the write stays open and the calling test goes on.
void Write(HRiff riff, uint32_t id, const std::string& data) {
    TArray<uint8_t>* buffer = RiffChunkWriteBegin(riff, id);
    ASSERT_EQ(buffer->Count(), 0u);
    buffer->Append((const uint8_t*)data.data(), (uint32_t)data.size());
    RiffChunkWriteEnd(riff, id);
}

TEST(Riff, GetTypeChecksSizeSignatureAndType) {
    // Types 1 and 8 pass while 0 and 9 fail, which pins both ends of the range. The four-byte
    // block has a full signature but no type byte, and the last two have a wrong letter case and a
    // reversed signature.
    const struct {
        Bytes block;
        uint8_t type;
    } cases[] = {
        {Header(1), 1},
        {Header(8), 8},
        {Header(0), RIFF_TYPE_INVALID},
        {Header(9), RIFF_TYPE_INVALID},
        {Header(0xFF), RIFF_TYPE_INVALID},
        {{'f', 'f', 'v', 'k'}, RIFF_TYPE_INVALID},
        {{'f', 'f', 'v', 'K', 1}, RIFF_TYPE_INVALID},
        {{'k', 'v', 'f', 'f', 1}, RIFF_TYPE_INVALID},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RiffGetType((uint32_t)c.block.size(), c.block.data()), c.type) << (int)c.block.back();
    // The signature is the little-endian reading of the bytes.
    Bytes block;
    PutU32(&block, RIFF_SIGNATURE);
    block.push_back(4);
    EXPECT_EQ(RiffGetType(5, block.data()), 4);
}

TEST(Riff, HeaderOnlyBlockIsEmptyAndSavesItself) {
    Bytes block = Header(3);
    HRiff riff = RiffOpenMemory(0, (uint32_t)block.size(), block.data());
    ASSERT_TRUE(riff);
    EXPECT_EQ(Chunk(riff, 1), "<none>");
    EXPECT_EQ(Save(riff), block);
    HandleClose(riff);
}

TEST(Riff, CreatedContainerSavesByteExactAndReadsBack) {
    HRiff riff = RiffCreate(5);
    Write(riff, 0x20, "abc");
    Write(riff, 0x10, "");  // empty chunks are not written
    // The four bytes of this id all differ, so a wrong byte order would show in the saved block.
    Write(riff, 0xA1B2C3D4, "hello world");
    Bytes expected = Header(5);
    PutChunk(&expected, 0x20, "abc");
    PutChunk(&expected, 0xA1B2C3D4, "hello world");
    Bytes saved = Save(riff);
    EXPECT_EQ(saved, expected);
    HandleClose(riff);

    // The same block has to read and save alike whether the library copies it or works on the
    // caller's memory. In the second case the saved bytes must outlive the handle, as they do
    // here.
    for (uint32_t flags : {0u, RIFF_OPEN_IN_PLACE}) {
        HRiff copy = RiffOpenMemory(flags, (uint32_t)saved.size(), saved.data());
        ASSERT_TRUE(copy);
        EXPECT_EQ(Chunk(copy, 0x20), "abc");
        EXPECT_EQ(Chunk(copy, 0xA1B2C3D4), "hello world");
        EXPECT_EQ(Chunk(copy, 0x10), "<none>");
        EXPECT_EQ(Save(copy), expected);
        HandleClose(copy);
    }
}

TEST(Riff, OpenCopiesUnlessInPlace) {
    Bytes block = Header(1);
    PutChunk(&block, 7, "data");
    HRiff copied = RiffOpenMemory(0, (uint32_t)block.size(), block.data());
    HRiff inPlace = RiffOpenMemory(RIFF_OPEN_IN_PLACE, (uint32_t)block.size(), block.data());
    uint32_t size;
    // The data of the first chunk starts at 5 header bytes + 4 of id + 4 of size = 13, and an
    // in-place lock returns that very address in the caller's block.
    EXPECT_EQ(RiffChunkLock(inPlace, 7, &size), block.data() + 13);
    RiffChunkUnlock(inPlace, 7);
    // Changing the block after both opens tells the two modes apart: only the in-place handle sees
    // the new byte.
    block[13] = 'D';
    EXPECT_EQ(Chunk(copied, 7), "data");
    EXPECT_EQ(Chunk(inPlace, 7), "Data");
    HandleClose(copied);
    HandleClose(inPlace);
}

TEST(Riff, ChunksThatDoNotFitEndTheParse) {
    // The last declared size is checked against what remains, including
    // sizes that would wrap a 32-bit offset.
    for (uint32_t badSize : {6u, 0xFFFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFF3u}) {
        // The bad chunk's data would start at 5 + 11 + 8 = 24 with five bytes left, so a size of 6
        // is one too many. The huge sizes wrap: 24 + 0xFFFFFFF8 gives 16 in 32 bits, which lies
        // inside the 29-byte block and would pass a plain end check.
        Bytes block = Header(2);
        PutChunk(&block, 1, "one");
        PutU32(&block, 2);
        PutU32(&block, badSize);
        block.insert(block.end(), {'x', 'y', 'z', 'w', 'v'});
        HRiff riff = RiffOpenMemory(0, (uint32_t)block.size(), block.data());
        ASSERT_TRUE(riff);
        EXPECT_EQ(Chunk(riff, 1), "one") << badSize;
        // The chunk is dropped whole and not shortened to the bytes that remain, while the chunk
        // before it survives.
        EXPECT_EQ(Chunk(riff, 2), "<none>") << badSize;
        Bytes expected = Header(2);
        PutChunk(&expected, 1, "one");
        EXPECT_EQ(Save(riff), expected);
        HandleClose(riff);
    }
    // Trailing bytes shorter than a chunk header are ignored.
    Bytes block = Header(2);
    PutChunk(&block, 1, "one");
    // Seven bytes are one short of the eight that an id and a size take.
    block.insert(block.end(), {1, 2, 3, 4, 5, 6, 7});
    HRiff riff = RiffOpenMemory(0, (uint32_t)block.size(), block.data());
    EXPECT_EQ(Chunk(riff, 1), "one");
    EXPECT_EQ(Save(riff).size(), 5u + 8 + 3);
    HandleClose(riff);
}

TEST(Riff, ZeroByteChunkIsLoggedAndDropped) {
    // The capture has to exist before the open, because the message is logged during parsing.
    LogCapture log;
    Bytes block = Header(1);
    PutChunk(&block, 1, "a");
    PutChunk(&block, 42, "");
    // A chunk after the empty one shows that parsing goes on here, unlike after a size that does
    // not fit.
    PutChunk(&block, 3, "c");
    HRiff riff = RiffOpenMemory(0, (uint32_t)block.size(), block.data());
    ASSERT_EQ(s_logged.size(), 1u);
    EXPECT_EQ(s_logged[0], "1:Riff: Discarding zero byte chunk 42");
    EXPECT_EQ(Chunk(riff, 42), "<none>");
    EXPECT_EQ(Chunk(riff, 3), "c");
    Bytes expected = Header(1);
    PutChunk(&expected, 1, "a");
    PutChunk(&expected, 3, "c");
    EXPECT_EQ(Save(riff), expected);
    HandleClose(riff);
}

TEST(Riff, RepeatedIdKeepsTheLaterDataAndStillSaves) {
    Bytes block = Header(1);
    PutChunk(&block, 9, "first");
    PutChunk(&block, 4, "x");
    PutChunk(&block, 9, "second!");
    HRiff riff = RiffOpenMemory(0, (uint32_t)block.size(), block.data());
    EXPECT_EQ(Chunk(riff, 9), "second!");
    Bytes expected = Header(1);
    // The later data takes the place of the first occurrence, so id 9 stays ahead of id 4 and is
    // saved once.
    PutChunk(&expected, 9, "second!");
    PutChunk(&expected, 4, "x");
    EXPECT_EQ(Save(riff), expected);
    HandleClose(riff);
}

TEST(Riff, BadHeaderIsRefused) {
    LogCapture log;
    const Bytes blocks[] = {{'f', 'f', 'v', 'k'}, {'F', 'F', 'V', 'K', 1, 0, 0, 0}, Header(9), Header(0)};
    for (const Bytes& block : blocks)
        EXPECT_FALSE(RiffOpenMemory(0, (uint32_t)block.size(), block.data()));
    // Four refused blocks give four messages in total. Nothing needs closing, as each open
    // returned a null handle.
    EXPECT_EQ(s_logged.size(), 4u);
}

TEST(Riff, RewriteKeepsChunkOrderAndSize) {
    Bytes block = Header(6);
    PutChunk(&block, 1, "aaaa");
    PutChunk(&block, 2, "bb");
    PutChunk(&block, 3, "c");
    HRiff riff = RiffOpenMemory(RIFF_CREATE_WRITE, (uint32_t)block.size(), block.data());
    // Chunk 2 grows from two bytes to nine between its neighbours and must keep its place; the new
    // chunk 4 goes last.
    Write(riff, 2, "rewritten");
    Write(riff, 3, "");  // emptied chunks leave the file
    Write(riff, 4, "new");
    Bytes expected = Header(6);
    PutChunk(&expected, 1, "aaaa");
    PutChunk(&expected, 2, "rewritten");
    PutChunk(&expected, 4, "new");
    EXPECT_EQ(Save(riff), expected);
    // A second rewrite reuses the write buffer.
    Write(riff, 2, "z");
    // One character after nine checks that nothing of the longer text is left behind.
    EXPECT_EQ(Chunk(riff, 2), "z");
    HandleClose(riff);
}

TEST(Riff, AppendModeAddsChunks) {
    Bytes block = Header(2);
    PutChunk(&block, 1, "old");
    HRiff riff = RiffOpenMemory(RIFF_CREATE_APPEND, (uint32_t)block.size(), block.data());
    Write(riff, 2, "added");
    Bytes expected = block;
    PutChunk(&expected, 2, "added");
    EXPECT_EQ(Save(riff), expected);
    // Save appends to what the array holds.
    TArray<uint8_t> array;
    // The marker byte must stay at index 0, with the container's signature starting right after
    // it.
    array.Add(0xEE);
    RiffSave(riff, &array);
    ASSERT_EQ(array.Count(), expected.size() + 1);
    EXPECT_EQ(array[0], 0xEE);
    EXPECT_EQ(array[1], 'f');
    HandleClose(riff);
}

// EXPECT_DEATH runs its statement in a child process and matches the text against the child's
// error output, so handles left open there do not reach this process.
TEST(RiffDeathTest, MisuseIsFatal) {
    Bytes block = Header(2);
    PutChunk(&block, 1, "old");
    const uint32_t size = (uint32_t)block.size();
    EXPECT_DEATH(RiffGetType(5, nullptr), "data");
    EXPECT_DEATH(RiffOpenMemory(0, 0, block.data()), "size");
    EXPECT_DEATH(RiffCreate(0), "type");
    EXPECT_DEATH(RiffCreate(9), "type");
    EXPECT_DEATH(RiffChunkWriteBegin(RiffOpenMemory(0, size, block.data()), 2), "RIFF_CREATE_WRITE");
    // Append mode takes new ids only; chunk 1 is already in the block.
    EXPECT_DEATH(RiffChunkWriteBegin(RiffOpenMemory(RIFF_CREATE_APPEND, size, block.data()), 1), "append");
    EXPECT_DEATH(RiffChunkUnlock(RiffOpenMemory(0, size, block.data()), 1), "readLock");
    // Id 5 is not in the block, so the lookup fails before any lock count matters, unlike chunk 1
    // above, which exists but was never locked.
    EXPECT_DEATH(RiffChunkUnlock(RiffOpenMemory(0, size, block.data()), 5), "chunk");
    EXPECT_DEATH(
        {
            HRiff riff = RiffCreate(1);
            RiffChunkWriteBegin(riff, 1);
            uint32_t n;
            RiffChunkLock(riff, 1, &n);
        },
        "WRITE_LOCK");
    // Reading and writing one chunk exclude each other in both orders: the case above locks during
    // a write, this one writes during a lock.
    EXPECT_DEATH(
        {
            HRiff riff = RiffOpenMemory(RIFF_CREATE_WRITE, size, block.data());
            uint32_t n;
            RiffChunkLock(riff, 1, &n);
            RiffChunkWriteBegin(riff, 1);
        },
        "readLock");
    EXPECT_DEATH(
        {
            HRiff riff = RiffOpenMemory(0, size, block.data());
            uint32_t n;
            RiffChunkLock(riff, 1, &n);
            HandleClose(riff);
        },
        "readLock");
    EXPECT_DEATH(RiffChunkWriteEnd(RiffCreate(1), 3), "chunk");
}

}  // namespace
