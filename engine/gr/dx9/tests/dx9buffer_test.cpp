// Buffers and their pieces: size classes, placement, locks, the frame end's
// retire, expiry and compaction, and the geoset and dynaset fills.
#include <algorithm>
#include <string>

#include "engine/gr/dx9/tests/dx9test.h"
#include "engine/gr/grperf.h"
#include "tests/support/testlog.h"

namespace {

// Fixture for the buffer and fill tests. Each test gets a fresh context on device 0, drives the
// allocator or the geoset and dynaset fills through it, and judges the result by the recorded
// Direct3D calls, the buffers' own counters and the bytes written. The base class is set up before
// the context is made and torn down after it is destroyed. Buffer numbers in the log follow the
// order of creation, so the order of allocations inside a test is part of what it expects.
class Dx9Buffer : public Dx9Test {
protected:
    DxContext* context = nullptr;
    void SetUp() override {
        Dx9Test::SetUp();
        context = CreateContextWithDevice(0);
    }
    void TearDown() override {
        DestroyContext(0);
        Dx9Test::TearDown();
    }
    static std::vector<std::string> Lines(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> list(prefixes.begin(), prefixes.end());
        return D3d9RecLogFiltered(list);
    }
    // The lines with buffer names stripped of their numbers.
    static std::vector<std::string> Unnamed(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> lines = Lines(prefixes);
        for (std::string& line : lines) {
            std::string out;
            for (size_t i = 0; i < line.size(); ++i) {
                out += line[i];
                bool name = line[i] == 'b' && i && (line[i - 1] == 'v' || line[i - 1] == 'i');
                while (name && i + 1 < line.size() && isdigit((unsigned char)line[i + 1]))
                    ++i;
            }
            line = out;
        }
        return lines;
    }
    // Gives the piece a vertex format as well, because DxBufferBindVertices asserts on a piece
    // whose fvf is zero. The format does not have to match the stride: these tests look at
    // placement and calls, not at vertex contents.
    DxBufferAlloc* Vertices(uint32_t stride, uint32_t count, bool dynamic = false) {
        DxBufferAlloc* alloc = DxBufferAllocate(context, DX_BUFFER_VERTEX, stride, count, dynamic);
        EXPECT_TRUE(alloc);
        if (alloc)
            alloc->fvf = D3DFVF_XYZ;
        return alloc;
    }
    void FrameEnds(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            DxBufferFrameEnd(context);
    }
    // Reads what was written through a lock from the recorder's copy of the buffer. The piece's
    // offset is added because several pieces share one buffer, and the piece must not be orphaned,
    // since its buffer pointer is followed.
    const uint8_t* Bytes(const DxBufferAlloc* alloc) {
        D3d9Buffer* buffer = alloc->buffer->vertexBuffer ? alloc->buffer->vertexBuffer : alloc->buffer->indexBuffer;
        return D3d9RecBufferBytes(buffer) + alloc->offset;
    }
};

// The rows run in order against one allocator, so where a piece lands depends on the rows before
// it. The first two straddle the limit: 174,761 bytes go to a shared buffer of 262,144, while 2 *
// 87,381 = 174,762 bytes get a buffer of exactly that size. The 87,000 bytes then fit behind the
// first piece, ending at 261,761. The later 360 bytes start at 261,764, the next multiple of 4,
// and end at 262,124, still inside vb1. Vertex and index pieces, and static and dynamic ones, do
// not share.
TEST_F(Dx9Buffer, SmallPiecesShareAClassBufferAndLargeOnesGetTheirOwn) {
    const struct {
        uint32_t kind, stride, count;
        bool dynamic;
        const char* created;  // null: placed in a buffer made before
    } cases[] = {
        {DX_BUFFER_VERTEX, 1, 174761, false, "CreateVertexBuffer(262144, 0x208, 0, DEFAULT) -> vb1"},
        {DX_BUFFER_VERTEX, 2, 87381, false, "CreateVertexBuffer(174762, 0x208, 0, DEFAULT) -> vb2"},
        {DX_BUFFER_VERTEX, 1, 87000, false, nullptr},
        {DX_BUFFER_VERTEX, 4, 100, true, "CreateVertexBuffer(262144, 0x208, 0, DEFAULT) -> vb3"},
        {DX_BUFFER_INDEX, 2, 100, false, "CreateIndexBuffer(262144, 0x208, 101, DEFAULT) -> ib1"},
        {DX_BUFFER_VERTEX, 4, 90, false, nullptr},
        {DX_BUFFER_INDEX, 2, 100, true, "CreateIndexBuffer(262144, 0x208, 101, DEFAULT) -> ib2"},
        {DX_BUFFER_INDEX, 2, 100000, false, "CreateIndexBuffer(200000, 0x208, 101, DEFAULT) -> ib3"},
    };
    for (const auto& c : cases) {
        D3d9RecClearLog();
        DxBufferAlloc* alloc = DxBufferAllocate(context, c.kind, c.stride, c.count, c.dynamic);
        ASSERT_TRUE(alloc);
        EXPECT_EQ(alloc->used, c.stride * c.count);
        EXPECT_EQ(alloc->buffer->dynamic, c.dynamic ? 1u : 0u);
        std::vector<std::string> made = Lines({"Create"});
        if (c.created)
            EXPECT_EQ(made, std::vector<std::string>{c.created}) << c.count;
        else
            EXPECT_TRUE(made.empty()) << c.count;
    }
    // Software vertex processing adds the usage bit 0x10, turning 0x208 into 0x218. The 800,000
    // byte piece is too large to share, so a creation call is certain to appear in the log.
    context->softwareVertexProcessing = 1;
    D3d9RecClearLog();
    DxBufferAllocate(context, DX_BUFFER_VERTEX, 4, 200000, false);
    EXPECT_EQ(Lines({"Create"}), std::vector<std::string>{"CreateVertexBuffer(800000, 0x218, 0, DEFAULT) -> vb4"});
    // The product is 2 to the power of 32, which is zero in 32 bits; a wrapped size would look
    // like a tiny piece that fits anywhere.
    EXPECT_FALSE(DxBufferAllocate(context, DX_BUFFER_VERTEX, 0x10000, 0x10000, false)) << "refused, not wrapped";
}

// Draws address a piece by its first vertex, so its offset must be a multiple of its stride. After
// 100 bytes the next multiple of 36 is 108: the second piece reserves 8 bytes of padding plus 36
// of data, which is 44, and the buffer's counts go to 144. Its first vertex is 108 / 36 = 3.
TEST_F(Dx9Buffer, APieceStartsOnAWholeVertexAndCountsItsPadding) {
    DxBufferAlloc* first = Vertices(4, 25);
    DxBufferAlloc* second = Vertices(36, 1);
    ASSERT_EQ(first->buffer, second->buffer);
    EXPECT_EQ(second->offset, 108u);
    EXPECT_EQ(second->reserved, 44u);
    EXPECT_EQ(second->buffer->handedOut, 144u);
    EXPECT_EQ(second->buffer->inUse, 144u);
    uint32_t firstVertex = 0, count = 0;
    DxBufferGetRange(second, &firstVertex, &count);
    EXPECT_EQ(firstVertex, 3u);
    EXPECT_EQ(count, 1u);
    // A piece that does not fit after the padding goes to a new buffer.
    DxBufferAlloc* big = Vertices(36, 4800);
    // 4,800 vertices of 36 bytes are 172,800 bytes. They start at 144, already a multiple of 36,
    // and end at 172,944, so they fit. The next 90,000 bytes would end at 262,944, past 262,144,
    // and open a new buffer at offset zero.
    EXPECT_EQ(big->buffer, first->buffer);
    DxBufferAlloc* over = Vertices(36, 2500);
    EXPECT_NE(over->buffer, first->buffer);
    EXPECT_EQ(over->offset, 0u);
}

// The flags are 0x2000 for discard, 0x1000 for no-overwrite and 0x800 for no system lock. The
// first lock of a dynamic buffer in a frame discards the old contents; a later one must not, or it
// would throw away pieces written earlier in the same frame. The static buffer is locked without
// discard even the first time, as its other pieces have to survive.
TEST_F(Dx9Buffer, LocksDiscardADynamicBufferOnceAFrame) {
    DxBufferAlloc* a = Vertices(4, 10, true);
    DxBufferAlloc* b = Vertices(4, 10, true);
    DxBufferAlloc* still = Vertices(4, 10, false);
    for (DxBufferAlloc* alloc : {a, b, still}) {
        ASSERT_TRUE(DxBufferLock(context, alloc));
        DxBufferUnlock(alloc);
    }
    // The frame end empties the dynamic buffer without a release of a or b, so c starts at offset
    // 0 again and its lock discards once more.
    DxBufferFrameEnd(context);
    DxBufferAlloc* c = Vertices(4, 10, true);
    ASSERT_TRUE(DxBufferLock(context, c));
    DxBufferUnlock(c);
    // With this flag the lock passes no flags at all, which is the 0x0 in the last expected line;
    // without it, d would lock with 0x1800 as b did.
    context->adapter.compatFlags |= COMPAT_LOCK_WITHOUT_FLAGS;
    DxBufferAlloc* d = Vertices(4, 10, true);
    ASSERT_TRUE(DxBufferLock(context, d));
    DxBufferUnlock(d);
    const std::vector<std::string> expected = {
        "Lock(vb1, 0, 40, 0x2800)",  "Lock(vb1, 40, 40, 0x1800)", "Lock(vb2, 0, 40, 0x1800)",
        "Lock(vb1, 0, 40, 0x2800)",  "Lock(vb1, 40, 40, 0x0)",
    };
    EXPECT_EQ(Lines({"Lock"}), expected);
}

// Both failures return null, but only the driver's internal error sets driverError, which later
// code can see on the context. An ordinary failed call leaves it at zero, so the caller may simply
// try again.
TEST_F(Dx9Buffer, AFailedLockGivesNothingAndADriverErrorMarksTheContext) {
    DxBufferAlloc* alloc = Vertices(4, 10);
    D3d9RecFail({"Lock", D3DERR_INVALIDCALL});
    EXPECT_FALSE(DxBufferLock(context, alloc));
    EXPECT_EQ(context->driverError, 0u);
    D3d9RecFail({"Lock", D3DERR_DRIVERINTERNALERROR});
    EXPECT_FALSE(DxBufferLock(context, alloc));
    EXPECT_EQ(context->driverError, 1u);
    EXPECT_DEATH(DxBufferLock(context, nullptr), "Assertion: alloc");
}

// Allocation tries the default pool, evicts managed resources, tries the default pool again and at
// last tries system memory. The times column says how many creations fail, so 1, 2 and 3 stop at
// successive steps of that ladder, and after the third failure the caller gets null. A driver
// error ends it at the first call, with no eviction and no second attempt.
TEST_F(Dx9Buffer, CreationEvictsThenFallsBackToSystemMemoryButNotAfterADriverError) {
    const struct {
        D3d9Result result;
        uint32_t times;
        std::vector<std::string> calls;
        bool made;
        uint32_t driverError;
    } cases[] = {
        {D3DERR_OUTOFVIDEOMEMORY, 1,
         {"CreateVertexBuffer(262144, 0x208, 0, DEFAULT) -> 0x8876017c", "EvictManagedResources()",
          "CreateVertexBuffer(262144, 0x208, 0, DEFAULT) -> vb"},
         true, 0},
        {D3DERR_OUTOFVIDEOMEMORY, 2,
         {"CreateVertexBuffer(262144, 0x208, 0, DEFAULT) -> 0x8876017c", "EvictManagedResources()",
          "CreateVertexBuffer(262144, 0x208, 0, DEFAULT) -> 0x8876017c",
          "CreateVertexBuffer(262144, 0x208, 0, SYSTEMMEM) -> vb"},
         true, 0},
        {D3DERR_OUTOFVIDEOMEMORY, 3,
         {"CreateVertexBuffer(262144, 0x208, 0, DEFAULT) -> 0x8876017c", "EvictManagedResources()",
          "CreateVertexBuffer(262144, 0x208, 0, DEFAULT) -> 0x8876017c",
          "CreateVertexBuffer(262144, 0x208, 0, SYSTEMMEM) -> 0x8876017c"},
         false, 0},
        {D3DERR_DRIVERINTERNALERROR, 1, {"CreateVertexBuffer(262144, 0x208, 0, DEFAULT) -> 0x88760827"}, false, 1},
    };
    for (const auto& c : cases) {
        // Drops the buffer an earlier row made; otherwise the 40 bytes would be placed in it and
        // no creation would be logged.
        DxBufferReleaseAll(context);
        context->driverError = 0;
        D3d9RecClearLog();
        D3d9RecFail({"CreateVertexBuffer", c.result, c.times});
        DxBufferAlloc* alloc = DxBufferAllocate(context, DX_BUFFER_VERTEX, 4, 10, false);
        EXPECT_EQ(alloc != nullptr, c.made);
        EXPECT_EQ(Unnamed({"Create", "Evict"}), c.calls);
        EXPECT_EQ(context->driverError, c.driverError);
    }
    // Running out of ordinary memory is treated differently from running out of video memory: when
    // all three attempts return E_OUTOFMEMORY the process stops instead of handing back null.
    D3d9RecFail({"CreateIndexBuffer", E_OUTOFMEMORY, 3});
    EXPECT_DEATH(DxBufferAllocate(context, DX_BUFFER_INDEX, 2, 10, false), "Out of memory");
}

// The dynamic buffer is vb1, the shared static one vb2, and the 200,000 byte piece has vb3 to
// itself. At the frame end the dedicated buffer is destroyed with its piece, while the shared one
// only drops its use from 120 to 40 bytes. Releasing merely queues a piece, so draws already set
// up in this frame can still use it.
TEST_F(Dx9Buffer, TheFrameEndFreesRetiredPiecesAndEmptiesDynamicBuffers) {
    DxBufferAlloc* dynamicPiece = Vertices(4, 10, true);
    DxBuffer* dynamicBuffer = dynamicPiece->buffer;
    DxBufferAlloc* kept = Vertices(4, 10);
    DxBufferAlloc* dropped = Vertices(4, 20);
    DxBuffer* shared = kept->buffer;
    DxBufferAlloc* dedicated = Vertices(4, 50000);
    DxBufferRelease(context, dropped);
    DxBufferRelease(context, dedicated);
    EXPECT_EQ(dropped->guardValue, BUFFER_GUARD_VALUE) << "usable until the frame ends";
    D3d9RecClearLog();
    DxBufferFrameEnd(context);
    EXPECT_EQ(Lines({"Release"}), std::vector<std::string>{"Release(vb3) = 0"});
    EXPECT_EQ(shared->inUse, 40u);
    EXPECT_EQ(shared->handedOut, 120u) << "a static buffer is not rewound";
    // The dynamic piece was never released; the frame end empties its buffer all the same. A
    // dynamic piece therefore must not be kept beyond the frame it was made in.
    EXPECT_EQ(dynamicBuffer->handedOut, 0u);
    EXPECT_EQ(dynamicBuffer->inUse, 0u);
    DxBufferAlloc* again = Vertices(4, 10, true);
    EXPECT_EQ(again->buffer, dynamicBuffer);
    EXPECT_EQ(again->offset, 0u);
    EXPECT_EQ(kept->buffer, shared);
}

// A shared static buffer is emptied when more than 196,608 of its 262,144 bytes have been handed
// out and fewer than 65,536 are still in use. The rows step over each limit: 136,608 + 60,000 is
// exactly 196,608 and stays, and with 200,000 handed out, 65,536 in use stays while 65,535 is
// compacted.
TEST_F(Dx9Buffer, AMostlyFreedStaticBufferIsCompactedAndItsPiecesOrphaned) {
    const struct {
        uint32_t dropped, kept;
        bool compacted;
    } cases[] = {
        {140000, 60000, true},
        {136608, 60000, false},  // handed out 196,608: not more than three quarters
        {134464, 65536, false},  // in use a quarter
        {134465, 65535, true},
    };
    for (const auto& c : cases) {
        DxBufferReleaseAll(context);
        DxBufferAlloc* dropped = Vertices(1, c.dropped);
        DxBufferAlloc* kept = Vertices(1, c.kept);
        DxBuffer* buffer = kept->buffer;
        ASSERT_EQ(dropped->buffer, buffer);
        DxBufferRelease(context, dropped);
        D3d9RecClearLog();
        DxBufferFrameEnd(context);
        if (c.compacted) {
            // The surviving piece is not moved. It stays allocated but loses its buffer, so
            // whoever holds it must check the pointer and build the contents again.
            EXPECT_FALSE(kept->buffer) << c.dropped;
            EXPECT_EQ(buffer->handedOut, 0u);
            EXPECT_EQ(buffer->inUse, 0u);
            // Offset 0 with size 0 locks the whole buffer, and the discard flag lets the driver
            // replace storage the device may still be reading.
            EXPECT_EQ(Unnamed({"Lock", "Unlock"}), (std::vector<std::string>{"Lock(vb, 0, 0, 0x2000)", "Unlock(vb)"}));
            // The room is handed out again from the front.
            EXPECT_EQ(Vertices(1, 10)->offset, 0u);
        } else {
            EXPECT_EQ(kept->buffer, buffer) << c.dropped;
            EXPECT_EQ(buffer->inUse, c.kept);
            EXPECT_TRUE(Lines({"Lock"}).empty());
        }
    }
}

// Expiry goes by the last use and not by the bytes in use: the buffer still holds a live piece
// when it is destroyed. Binding counts as a use and stamps the buffer with the current frame, here
// 100, so it goes at the first frame end where the difference exceeds 600.
TEST_F(Dx9Buffer, ABufferUnusedForMoreThan600FramesIsDestroyed) {
    DxBufferAlloc* alloc = Vertices(4, 10);
    FrameEnds(99);  // the counter is at 100
    DxBufferBindVertices(context, alloc);
    D3d9RecClearLog();
    FrameEnds(600);  // frame ends at 100 to 699: at most 599 frames since the use
    FrameEnds(1);    // at 700: 600, not more
    EXPECT_TRUE(Lines({"Release"}).empty());
    EXPECT_EQ(alloc->buffer->lastUseFrame, 100u);
    FrameEnds(1);  // at 701
    EXPECT_EQ(Lines({"Release"}), std::vector<std::string>{"Release(vb1) = 0"});
    EXPECT_FALSE(alloc->buffer) << "its pieces are orphaned";
}

// The stream offset is always 0 in these calls, because pieces are found by their first vertex.
// The stream therefore changes only with the buffer or the stride: b follows a without a call, c
// needs one for stride 32, and going back to a needs another for 16. The two index pieces share
// ib1 and cost one call.
TEST_F(Dx9Buffer, BindingSetsTheStreamAndIndicesOnlyWhenTheyChange) {
    DxBufferAlloc* a = Vertices(16, 4);
    DxBufferAlloc* b = Vertices(16, 4);
    DxBufferAlloc* c = Vertices(32, 4);
    DxBufferAlloc* i = DxBufferAllocate(context, DX_BUFFER_INDEX, 2, 6, false);
    DxBufferAlloc* j = DxBufferAllocate(context, DX_BUFFER_INDEX, 2, 6, false);
    D3d9RecClearLog();
    for (DxBufferAlloc* alloc : {a, b, c, a})
        DxBufferBindVertices(context, alloc);
    DxBufferBindIndices(context, i);
    DxBufferBindIndices(context, j);
    const std::vector<std::string> expected = {
        "SetStreamSource(0, vb1, 0, 16)",
        "SetStreamSource(0, vb1, 0, 32)",
        "SetStreamSource(0, vb1, 0, 16)",
        "SetIndices(ib1)",
    };
    EXPECT_EQ(Lines({"Set"}), expected);
    c->fvf = 0;
    EXPECT_DEATH(DxBufferBindVertices(context, c), "alloc->fvf");
}

TEST_F(Dx9Buffer, ReleasingEverythingForgetsTheBindingsButNotDuringABatch) {
    DxBufferAlloc* a = Vertices(16, 4);
    DxBufferBindVertices(context, a);
    D3d9RecClearLog();
    DxBufferReleaseAll(context);
    EXPECT_EQ(Lines({"Release"}), std::vector<std::string>{"Release(vb1) = 0"});
    // The cached binding has to be cleared with the buffers. If it stayed, a new buffer at the
    // same address could be taken for the one already bound, and its SetStreamSource would be
    // skipped.
    EXPECT_FALSE(context->drawState.vertexBuffer);
    EXPECT_FALSE(context->bufferAllocator);
    context->drawInBatch = 1;
    EXPECT_DEATH(DxBufferReleaseAll(context), "!context->drawInBatch");
    // The death check runs its statement in a child process, so the flag is still set here and
    // must be cleared before the fixture destroys the context.
    context->drawInBatch = 0;
}

// ---------------------------------------------------------------------------
// Geosets and dynasets

FakeGeoset Quad(uint32_t fvf = GR_FVF_POSITION | GR_FVF_NORMAL | 0x100) {
    FakeGeoset set;
    set.fvf = fvf;
    set.vertexCount = 4;
    set.vertices = FakeVertices(fvf, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    set.indices = {0, 1, 2, 0, 2, 3};
    set.span = 4;
    return set;
}

DxDrawItem Item(uint32_t geometry, uint32_t itemFlags = 0) {
    return DxDrawItem{3, 0, geometry, 9, itemFlags};
}

struct Fill {
    bool ok;
    uint32_t worldSpace, fvf, span;
    DxBufferAlloc* vertices;
    DxBufferAlloc* indices;
};

Fill GeosetFill(DxContext* context, uint32_t materialFlags, const DxDrawItem& item) {
    // Zeroed first, so an output that a failing fill leaves alone reads as null or zero.
    Fill fill = {};
    fill.ok = DxGeosetFill(context, materialFlags, &item, &fill.worldSpace, &fill.fvf, &fill.vertices, &fill.indices,
                           &fill.span);
    return fill;
}

// The first fill converts the vertices into static pieces and takes one hold on the geometry id.
// The second finds both pieces in the context's table and calls the core only to count vertices,
// so the counter goes from 4 to 8 while the hold list stays at one entry.
TEST_F(Dx9Buffer, AStaticGeosetIsBuiltOnceHeldOnceAndReused) {
    core.geosets[5] = Quad();
    Fill first = GeosetFill(context, 0, Item(5));
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.fvf, 0x112u);
    EXPECT_EQ(first.span, 4u);
    EXPECT_EQ(first.worldSpace, 0u);
    EXPECT_EQ(first.vertices->fvf, 0x112u);
    EXPECT_EQ(first.indices->fvf, 0u);
    EXPECT_EQ(first.vertices->buffer->dynamic, 0u);
    const uint8_t* bytes = Bytes(first.vertices);
    for (uint32_t v = 0; v < 4; ++v) {
        // The stride is 32 bytes: 12 for the position, 12 for the normal and 8 for one pair of
        // texture coordinates. That matches 0x112, which is 0x2, 0x10 and 0x100 together.
        for (uint32_t j = 0; j < 32; ++j)
            ASSERT_EQ(bytes[v * 32 + j], FakeConvertedByte(v, j)) << v << " " << j;
    }
    EXPECT_EQ(memcmp(Bytes(first.indices), core.geosets[5].indices.data(), 12), 0);
    EXPECT_EQ(core.held, (std::vector<std::array<uint32_t, 3>>{{0, GR_ID_GEOMETRY, 5}}));
    EXPECT_EQ(core.counters[GR_COUNTER_VERTICES_HARDWARE_TRANSFORM], 4u);

    core.calls.clear();
    Fill second = GeosetFill(context, 0, Item(5));
    EXPECT_EQ(second.vertices, first.vertices);
    EXPECT_EQ(second.indices, first.indices);
    EXPECT_EQ(second.span, 4u);
    EXPECT_EQ(core.calls, std::vector<std::string>{"perfAddCounter"});
    EXPECT_EQ(core.held.size(), 1u);
    EXPECT_EQ(core.counters[GR_COUNTER_VERTICES_HARDWARE_TRANSFORM], 8u);
}

// The quad takes 4 * 32 = 128 bytes, so with both fillers 200,128 bytes are handed out, more than
// three quarters. Once the fillers are freed only 128 are in use and the buffer is compacted. The
// indices live in another buffer with 12 bytes handed out, so they keep their place, and the next
// fill rebuilds and holds only the vertex half.
TEST_F(Dx9Buffer, OrphanedGeosetPiecesAreRebuiltAndReleasedOnes) {
    core.geosets[1] = Quad();
    Fill first = GeosetFill(context, 0, Item(1));
    ASSERT_TRUE(first.ok);
    // Fill the shared buffer past three quarters, free the filler: the frame
    // end compacts the buffer and orphans the geoset's vertices.
    DxBufferAlloc* fillerA = Vertices(1, 100000);
    DxBufferAlloc* fillerB = Vertices(1, 100000);
    ASSERT_EQ(fillerA->buffer, first.vertices->buffer);
    DxBufferRelease(context, fillerA);
    DxBufferRelease(context, fillerB);
    DxBufferFrameEnd(context);
    EXPECT_FALSE(first.vertices->buffer);
    EXPECT_TRUE(first.indices->buffer);
    core.calls.clear();
    Fill second = GeosetFill(context, 0, Item(1));
    ASSERT_TRUE(second.ok);
    EXPECT_NE(second.vertices, nullptr);
    EXPECT_TRUE(second.vertices->buffer);
    EXPECT_EQ(second.indices, first.indices) << "the indices were not orphaned";
    EXPECT_EQ(core.converts.size(), 2u);
    EXPECT_EQ(core.held.size(), 2u);

    // A release names the id: the pieces go at the next frame end.
    EXPECT_EQ(Run(0, {ReleaseRec(GR_ID_GEOMETRY, 1)}), DDI_RESULT_OK);
    EXPECT_FALSE(context->geosetVertices[1].vertex);
    EXPECT_FALSE(context->geosetIndices[1].index);
    // Fetched while the piece is still valid: the release has only retired it, and the frame end
    // below frees it.
    DxBuffer* indexBuffer = second.indices->buffer;
    EXPECT_EQ(indexBuffer->inUse, 12u);
    DxBufferFrameEnd(context);
    EXPECT_EQ(indexBuffer->inUse, 0u);
    // Releases of ids without entries, or beyond them, do nothing.
    EXPECT_EQ(Run(0, {ReleaseRec(GR_ID_GEOMETRY, 1), ReleaseRec(GR_ID_GEOMETRY, 4000)}), DDI_RESULT_OK);
}

// 0x80000 adds a normal unless the vertices carry a diffuse colour, 0x100000 adds one even then,
// and 0x200000 replaces normal, tangent and bitangent by the combined tangent frame. Without a
// flag the layout is kept as it is. Each row uses its own id, since a cached geoset would be
// reused with no conversion to look at.
TEST_F(Dx9Buffer, TheMaterialDecidesTheNormalsAndTheTangentFrame) {
    const uint32_t P = GR_FVF_POSITION, N = GR_FVF_NORMAL, D = GR_FVF_DIFFUSE, T = GR_FVF_TANGENT,
                   B = GR_FVF_BITANGENT, F = GR_FVF_TANGENT_FRAME, UV = 0x100;
    const struct {
        uint32_t layout, material, target;
    } cases[] = {
        {P | UV, 0x80000, P | N | UV},
        {P | D | UV, 0x80000, P | D | UV},
        {P | D | UV, 0x100000, P | N | D | UV},
        {P | N | T | B | UV, 0x200000, P | F | UV},
        {P | F | UV, 0x200000, P | F | UV},
        {P | N | UV, 0x200000, P | F | UV},
        {P | N | T | UV, 0, P | N | T | UV},
    };
    uint32_t id = 10;
    for (const auto& c : cases) {
        core.geosets[id] = Quad(c.layout);
        Fill fill = GeosetFill(context, c.material, Item(id));
        ASSERT_TRUE(fill.ok);
        EXPECT_EQ(core.converts.back().destFvf, c.target) << std::hex << c.layout << " " << c.material;
        EXPECT_EQ(core.converts.back().sourceFvf, c.layout);
        EXPECT_EQ(fill.fvf, DxFvfFromGr(c.target));
        ++id;
    }
}

// The capacity is (256 - 53) / 3 = 67 bones, so groups 0 to 66 fit and 67 is the first that does
// not. Past it, or when the compatibility flag asks for it, the vertices are transformed on the
// processor straight into world space. Those are valid for one pose only, so they go to a dynamic
// buffer and are not stored in the geoset table.
TEST_F(Dx9Buffer, SkinnedGeosetsPastTheBoneCapacityAreSkinnedOnTheProcessor) {
    ASSERT_EQ(context->boneCapacity, (256u - 53) / 3);
    const uint32_t skinned = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL;
    core.palette.resize(80);
    const struct {
        std::vector<uint32_t> groups;
        uint32_t compat;
        bool processor;
    } cases[] = {
        {{0, 1, 66, 2}, 0, false},
        {{0, 67, 1, 2}, 0, true},           // the largest group, not the last vertex's
        {{0, 1, 2, 0x4500 | 3}, 0, false},  // the low byte names the group
        {{0, 1, 2, 3}, COMPAT_SOFTWARE_SKINNING, true},
    };
    uint32_t id = 20;
    for (const auto& c : cases) {
        context->adapter.compatFlags = c.compat;
        FakeGeoset set = Quad(skinned);
        set.vertices = FakeVertices(skinned, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, c.groups);
        set.vertexCount = 4;
        set.span = 3;
        set.indices = {0, 1, 2};
        core.geosets[id] = set;
        core.counters.clear();
        Fill fill = GeosetFill(context, 0, Item(id));
        ASSERT_TRUE(fill.ok);
        const FakeConvert& convert = core.converts.back();
        if (c.processor) {
            EXPECT_EQ(convert.destFvf, GR_FVF_POSITION | GR_FVF_NORMAL);
            EXPECT_TRUE(convert.transforms);
            // The two paths convert different counts: the processor path stops at the span of 3,
            // while the cached path converts all 4 vertices, and each counter follows its own
            // path.
            EXPECT_EQ(convert.count, 3u) << "the span is converted";
            EXPECT_EQ(fill.worldSpace, 1u);
            EXPECT_EQ(fill.vertices->buffer->dynamic, 1u);
            EXPECT_FALSE(context->geosetVertices[id].vertex);
            EXPECT_EQ(core.counters[GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM], 3u);
        } else {
            EXPECT_EQ(convert.destFvf, skinned);
            EXPECT_FALSE(convert.transforms);
            EXPECT_EQ(convert.count, 4u);
            EXPECT_EQ(fill.fvf, 0x8016u);
            EXPECT_EQ(fill.worldSpace, 0u);
            EXPECT_EQ(context->geosetVertices[id].vertex, fill.vertices);
            EXPECT_EQ(core.counters[GR_COUNTER_VERTICES_HARDWARE_TRANSFORM], 4u);
        }
        ++id;
    }
}

// The order depends on the viewing planes, so sorted indices go to a dynamic buffer on each fill
// and are not cached, while the vertices are built once. The plane (0, 0, 1, 0) makes a vertex's
// distance equal to its z. The flags pick the triangle key: 0x20000 the smallest distance, 0x40000
// the sum, 0x80000 the largest. Larger keys are drawn first, and in these rows equal keys come out
// with the lower first index ahead.
TEST_F(Dx9Buffer, SortedTrianglesAreRebuiltEveryDrawBackToFront) {
    FakeGeoset set;
    set.fvf = GR_FVF_POSITION;
    set.vertexCount = 6;
    // Vertex keys are the z coordinates: 5, 1, 3, 3, 0, 9.
    set.vertices = FakeVertices(set.fvf, {{0, 0, 5}, {0, 0, 1}, {0, 0, 3}, {0, 0, 3}, {0, 0, 0}, {0, 0, 9}});
    set.indices = {0, 1, 4, 2, 3, 4, 1, 2, 4, 5, 4, 4};
    set.span = 6;
    core.geosets[7] = set;
    core.planes = {{0, 0, 1, 0}};
    const struct {
        uint32_t flag;
        std::vector<uint16_t> order;
    } cases[] = {
        // keys of the triangles: min 0, 0, 0, 0; sum 6, 6, 4, 9; max 5, 3, 3, 9
        {0x20000, {0, 1, 4, 1, 2, 4, 2, 3, 4, 5, 4, 4}},
        {0x40000, {5, 4, 4, 0, 1, 4, 2, 3, 4, 1, 2, 4}},
        {0x80000, {5, 4, 4, 0, 1, 4, 1, 2, 4, 2, 3, 4}},
    };
    DxBufferAlloc* firstVertices = nullptr;
    for (const auto& c : cases) {
        core.calls.clear();
        Fill fill = GeosetFill(context, 0, Item(7, c.flag));
        ASSERT_TRUE(fill.ok);
        if (!firstVertices)
            firstVertices = fill.vertices;
        EXPECT_EQ(fill.vertices, firstVertices) << "the vertices stay";
        EXPECT_EQ(fill.indices->buffer->dynamic, 1u);
        EXPECT_FALSE(context->geosetIndices[7].index);
        std::vector<uint16_t> order(12);
        memcpy(order.data(), Bytes(fill.indices), 24);
        EXPECT_EQ(order, c.order) << std::hex << c.flag;
        EXPECT_EQ(std::count(core.calls.begin(), core.calls.end(), "fvfComputePlaneDistances"), 1);
    }
    // Unsorted, the indices are kept as given.
    Fill plain = GeosetFill(context, 0, Item(7));
    EXPECT_EQ(memcmp(Bytes(plain.indices), set.indices.data(), 24), 0);
    EXPECT_EQ(context->geosetIndices[7].index, plain.indices);
}

// The checks run before anything is converted or held, so a rejected geoset leaves no trace but
// one log line. A seventh index leaves a partial triangle; with a span of 4 the largest allowed
// index is 3; a span of 5 exceeds the 4 vertices. A geoset without vertices is skipped silently,
// being empty and not faulty.
TEST_F(Dx9Buffer, AGeosetThatWouldReadPastItsVerticesIsSkippedAndLogged) {
    LogCapture log;
    const struct {
        const char* name;
        void (*change)(FakeGeoset*);
        const char* fault;
    } cases[] = {
        {"partial triangle", [](FakeGeoset* s) { s->indices.push_back(1); }, "a partial triangle"},
        {"index past the span", [](FakeGeoset* s) { s->indices[4] = 4; }, "an index past its span"},
        {"span past the vertices", [](FakeGeoset* s) { s->span = 5; }, "indices spanning more than its vertices"},
        {"index past a short span", [](FakeGeoset* s) { s->span = 3; }, "an index past its span"},
        {"no vertices", [](FakeGeoset* s) { s->vertexCount = 0; }, nullptr},
    };
    uint32_t id = 30;
    for (const auto& c : cases) {
        FakeGeoset set = Quad();
        c.change(&set);
        core.geosets[id] = set;
        s_logged.clear();
        core.held.clear();
        core.converts.clear();
        Fill fill = GeosetFill(context, 0, Item(id));
        EXPECT_FALSE(fill.ok) << c.name;
        EXPECT_FALSE(fill.vertices) << c.name;
        EXPECT_FALSE(fill.indices) << c.name;
        EXPECT_TRUE(core.held.empty()) << c.name;
        EXPECT_TRUE(core.converts.empty()) << c.name;
        if (c.fault) {
            ASSERT_EQ(s_logged.size(), 1u) << c.name;
            EXPECT_NE(s_logged[0].find(c.fault), std::string::npos) << s_logged[0];
            EXPECT_NE(s_logged[0].find("model 0x7a000003"), std::string::npos) << s_logged[0];
        } else {
            EXPECT_TRUE(s_logged.empty()) << c.name;
        }
        ++id;
    }
}

// The failure is used up by the first fill, and the second one succeeds. That works only because
// the failed fill stores no half-written piece in the table and takes no hold that a later release
// would have to match.
TEST_F(Dx9Buffer, AGeosetWhosePiecesCannotBeLockedDrawsNothingAndKeepsNothing) {
    core.geosets[2] = Quad();
    D3d9RecFail({"Lock", D3DERR_INVALIDCALL});
    Fill fill = GeosetFill(context, 0, Item(2));
    EXPECT_FALSE(fill.ok);
    EXPECT_FALSE(context->geosetVertices[2].vertex);
    EXPECT_TRUE(core.held.empty());
    Fill again = GeosetFill(context, 0, Item(2));
    EXPECT_TRUE(again.ok);
}

// The core is asked for the format and both counts first, since the pieces must be allocated and
// locked before it can write into them. Nothing is converted: the bytes arrive as the core gave
// them. The result is 0x142, made of 0x2 for the position, 0x40 for the diffuse colour and 0x100
// for one texture set.
TEST_F(Dx9Buffer, ADynasetIsWrittenByTheCoreIntoFreshPiecesEveryDraw) {
    FakeDynaset set;
    set.fvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | 0x100;
    set.vertexCount = 3;
    set.vertices = FakeVertices(set.fvf, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    set.indices = {2, 1, 0};
    set.transformed = 1;
    core.dynasets[4] = set;
    core.palette.resize(1);
    DxDrawItem item = Item(4);
    // The 7 is neither valid answer, so reading 1 afterwards shows that the fill wrote it from the
    // dynaset's transformed field.
    uint32_t worldSpace = 7, fvf = 0, count = 0;
    DxBufferAlloc* vertices = nullptr;
    DxBufferAlloc* indices = nullptr;
    ASSERT_TRUE(DxDynasetFill(context, &item, &worldSpace, &fvf, &vertices, &indices, &count));
    EXPECT_EQ(core.calls, (std::vector<std::string>{"dynamicGetVertexFvf", "dynamicGetVertexCount",
                                                    "dynamicGetIndexCount", "modelGetSkinPalette",
                                                    "dynamicFillBuffers"}));
    EXPECT_EQ(worldSpace, 1u);
    EXPECT_EQ(fvf, 0x142u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(vertices->fvf, 0x142u);
    EXPECT_EQ(vertices->buffer->dynamic, 1u);
    EXPECT_EQ(memcmp(Bytes(vertices), set.vertices.data(), set.vertices.size()), 0);
    EXPECT_EQ(memcmp(Bytes(indices), set.indices.data(), 6), 0);
    EXPECT_EQ(Lines({"Unlock"}), (std::vector<std::string>{"Unlock(ib1)", "Unlock(vb1)"}));

    // The pointers still hold the pieces of the previous fill, so the null checks prove that the
    // outputs are overwritten. No indices is a valid draw with a null index piece; no vertices
    // makes the fill fail.
    core.dynasets[4].indices.clear();
    ASSERT_TRUE(DxDynasetFill(context, &item, &worldSpace, &fvf, &vertices, &indices, &count));
    EXPECT_FALSE(indices);
    core.dynasets[4].vertexCount = 0;
    EXPECT_FALSE(DxDynasetFill(context, &item, &worldSpace, &fvf, &vertices, &indices, &count));
    EXPECT_FALSE(vertices);
}

}  // namespace
