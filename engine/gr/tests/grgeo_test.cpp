// Geometry sets and dynamic sets: creation and its refusals of bad file
// data, copy on write of indices, clones, the merge helpers, the lock cycle
// of dynamic sets, and the geometry up-calls as the back end calls them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/rtl/mem.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/tests/grtest.h"
#include "tests/support/testlog.h"

namespace {

// Log lines on stderr, where a death test reads them.
struct LogToStderr {
    // Narrows each UTF-16 unit to one byte, which is enough for the ASCII messages the death tests
    // match.
    static void Sink(int, const char16_t* text) {
        for (; *text; ++text)
            fputc((char)*text, stderr);
    }
    // Create it inside the EXPECT_DEATH statement: that code runs in the child process, whose
    // stderr is what the pattern is matched against.
    LogToStderr() { LogSinkInstall(Sink); }
    ~LogToStderr() { LogSinkRemove(Sink); }
};

// Position, group word, one coordinate set: 24 bytes.
struct GroupedVertex {
    // The layout has to agree with format 0x0103: position at byte 0, group word at 12,
    // coordinates at 16.
    float p[3];
    uint32_t group;
    float uv[2];
};

// Vertex i sits at (i, 2i, -1), so a group's bound can be worked out by hand. Vertices 2 to 4 span
// x 2 to 4 and y 4 to 8, giving centre x 3 and y half-extent 2.
std::vector<GroupedVertex> Grouped(const std::vector<uint32_t>& groups) {
    std::vector<GroupedVertex> v;
    for (uint32_t i = 0; i < groups.size(); ++i)
        v.push_back({{(float)i, 2.0f * i, -1.0f}, groups[i], {0.5f, 0.25f * i}});
    return v;
}

class GrGeo : public GrTest {};

TEST_F(GrGeo, GroupedCreationKeepsGroupsAndTransformLists) {
    std::vector<GroupedVertex> v = Grouped({0, 0, 1, 1, 1, 2});
    const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
    // The counts split the transform list in order: group 0 takes {0}, group 1 {3, 4} and group 2
    // {2}. They use four of the five entries; the last one, 7, belongs to no group but is kept.
    const uint32_t counts[3] = {1, 2, 1};
    const uint32_t transforms[5] = {0, 3, 4, 2, 7};
    HGrGeoset geoset = GrGeosetCreateGrouped(6, 0x0103, v.data(), 6, indices, 3, counts, 5, transforms, 0);
    ASSERT_TRUE(geoset);
    CIGrGeoset* g = IGrGeosetFromHandle(geoset);
    EXPECT_EQ(g->m_type, (uint32_t)GR_ID_GEOMETRY);
    EXPECT_EQ(IGrGeosetGetGroupCount(g), 3u);
    EXPECT_EQ(IGrGeosetGetVertexCount(g), 6u);
    EXPECT_EQ(IGrGeosetGetIndexCount(g), 6u);
    // The transform count is the highest listed index plus one, here 7 + 1, not the length of the
    // list. The unused last entry counts too.
    EXPECT_EQ(IGrGeosetGetTransformCount(g), 8u);
    EXPECT_EQ(g->m_data->m_vertexStride, 24u);
    // These counts are derived from the vertices' group words; the caller never passes them.
    EXPECT_EQ(std::vector<uint32_t>(g->m_data->m_groupVertexCount.begin(), g->m_data->m_groupVertexCount.end()),
              (std::vector<uint32_t>{2, 3, 1}));
    const uint32_t *groupCounts, *transformIndex;
    IGrGeosetGetGroupTransforms(g, &groupCounts, &transformIndex);
    EXPECT_EQ(groupCounts[1], 2u);
    EXPECT_EQ(g->m_data->m_transformIndex.Count(), 5u);
    EXPECT_EQ(transformIndex[4], 7u);
    GrBound bounds[3];
    IGrGeosetGetGroupBounds(g, bounds);
    EXPECT_EQ(bounds[0].center.x, 0.5f);
    EXPECT_EQ(bounds[1].center.x, 3.0f);
    // Half of the y range 4 to 8: the extent is measured from the centre, not from side to side.
    EXPECT_EQ(bounds[1].m_boxExtent.y, 2.0f);
    EXPECT_EQ(bounds[2].center.y, 10.0f);
    // The data is a copy: the caller's arrays may change.
    v[0].p[0] = 99;
    float first;
    memcpy(&first, g->m_data->m_vertices.Ptr(), 4);
    EXPECT_EQ(first, 0.0f);
    HandleClose(geoset);
}

TEST_F(GrGeo, CreationDefaults) {
    // The last four fields are the expected results. groupTransforms1 is compared with the first
    // group's transform count, transformEntries with the length of the stored list, and
    // transformCount with the highest index plus one: {5, 1, 9} gives 3 entries and a count of 10.
    struct Case {
        const char* what;
        uint32_t vertexCount, groupCount;
        std::vector<uint32_t> transformCounts, transformIndex;
        uint32_t groups, groupTransforms1, transformEntries, transformCount;
    } cases[] = {
        {"no vertices", 0, 0, {}, {}, 1, 1, 1, 1},
        {"group count 0 as 1", 3, 0, {}, {}, 1, 1, 1, 1},
        {"no lists: one transform each, index 0", 3, 2, {}, {}, 2, 1, 2, 1},
        {"a longer index list is kept", 3, 2, {}, {5, 1, 9}, 2, 1, 3, 10},
        {"counts without indices", 3, 2, {1, 1}, {}, 2, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<GroupedVertex> v = Grouped(std::vector<uint32_t>(c.vertexCount, 0));
        if (c.vertexCount)
            v.back().group = c.groupCount > 1 ? 1 : 0;
        // Empty lists are passed as null, because null is what asks for the defaults.
        HGrGeoset geoset = GrGeosetCreateGrouped(
            c.vertexCount, 0x0103, v.data(), 0, nullptr, c.groupCount,
            c.transformCounts.empty() ? nullptr : c.transformCounts.data(), (uint32_t)c.transformIndex.size(),
            c.transformIndex.empty() ? nullptr : c.transformIndex.data(), 0);
        ASSERT_TRUE(geoset);
        CIGrGeoset* g = IGrGeosetFromHandle(geoset);
        EXPECT_EQ(g->m_data->m_groupVertexCount.Count(), c.groups);
        EXPECT_EQ(g->m_data->m_groupTransformCount[0], c.groupTransforms1);
        EXPECT_EQ(g->m_data->m_transformIndex.Count(), c.transformEntries);
        EXPECT_EQ(IGrGeosetGetTransformCount(g), c.transformCount);
        EXPECT_EQ(IGrGeosetGetVertexCount(g), c.vertexCount);
        HandleClose(geoset);
    }
    // The plain creator: one group of every vertex.
    float positions[3][3] = {};
    // The format has no group word here, so all three vertices fall into group 0.
    HGrGeoset plain = GrGeosetCreate(3, GR_FVF_POSITION, positions, 0, nullptr, 0);
    EXPECT_EQ(IGrGeosetFromHandle(plain)->m_data->m_groupVertexCount[0], 3u);
    HandleClose(plain);
}

// Model and map files supply geosets: data that would let the back end or
// picking read past the vertices, or past the transform lists, is refused
// with a log line, and blocks handed over are freed (the leak checker sees
// them otherwise).
TEST_F(GrGeo, BadFileDataIsRefused) {
    // Each row breaks one rule, and logged is the part of the message that names it. Groups,
    // indices and transforms are counted from 0 in the messages.
    struct Case {
        const char* what;
        std::vector<uint32_t> groups;
        std::vector<uint16_t> indices;
        uint32_t groupCount;
        std::vector<uint32_t> transformCounts, transformIndex;
        const char* logged;
    } cases[] = {
        {"partial triangle", {0, 0, 0}, {0, 1, 2, 0}, 1, {}, {}, "4 indices leave a partial triangle"},
        {"index past the vertices", {0, 0, 0}, {0, 1, 3}, 1, {}, {}, "index 2 is 3, beyond 3 vertices"},
        {"group past the count", {0, 1, 2}, {}, 2, {}, {}, "vertex 2 names group 2 of 2"},
        {"group word with high bits", {0, 0x101, 0}, {}, 2, {}, {}, "vertex 1 names group 257 of 2"},
        {"transform index of 1024", {0, 1, 1}, {}, 2, {}, {0, 1024}, "transform index 1 is 1024"},
        {"group without transforms", {0, 1, 1}, {}, 2, {1, 0}, {}, "group 1 has no transform"},
        {"group of five transforms", {0, 1, 1}, {}, 2, {1, 5}, {0, 1, 2, 3, 4, 5}, "group 1 has 5 transforms"},
        {"lists past the index list", {0, 1, 1}, {}, 2, {2, 2}, {0, 1, 2}, "groups name 4 transforms, 3 listed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        std::vector<GroupedVertex> v = Grouped(c.groups);
        // The TAKE flags hand both blocks over even when creation fails, so they must come from
        // MEMALLOC and must not be freed here.
        auto* vertices = (GroupedVertex*)MEMALLOC(v.size() * sizeof(GroupedVertex), 0);
        memcpy(vertices, v.data(), v.size() * sizeof(GroupedVertex));
        // The two spare bytes keep the size above zero for the cases without indices.
        auto* indices = (uint16_t*)MEMALLOC(c.indices.size() * 2 + 2, 0);
        MemCopy(indices, c.indices.data(), c.indices.size() * 2);
        HGrGeoset geoset = GrGeosetCreateGrouped(
            (uint32_t)v.size(), 0x0103, vertices, (uint32_t)c.indices.size(), indices, c.groupCount,
            c.transformCounts.empty() ? nullptr : c.transformCounts.data(), (uint32_t)c.transformIndex.size(),
            c.transformIndex.empty() ? nullptr : c.transformIndex.data(),
            GR_GEOSET_TAKE_INDICES | GR_GEOSET_TAKE_VERTICES);
        EXPECT_FALSE(geoset);
        // One refusal logs one line. This has to be an ASSERT, since the next line reads
        // s_logged[0].
        ASSERT_EQ(s_logged.size(), 1u);
        EXPECT_NE(s_logged[0].find(c.logged), std::string::npos) << s_logged[0];
    }
    // Formats the back end cannot draw, or that cannot hold the groups.
    const struct {
        // The coordinate set bits have to run upward from 0x100: 0x200 lacks the first set, and
        // 0x500 has 0x100 and 0x400 with 0x200 missing between them. The last two rows go past 256
        // groups, the most that the numbers 0 to 255 can name.
        uint32_t fvf, groupCount;
        const char* logged;
    } formats[] = {
        {GR_FVF_NORMAL, 0, "0x4 has no position"},
        {GR_FVF_POSITION | 0x80, 0, "has bits of no component"},
        {GR_FVF_POSITION | 0x10000, 0, "has bits of no component"},
        {GR_FVF_POSITION | 0x200, 0, "sets with gaps"},
        {GR_FVF_POSITION | 0x500, 0, "sets with gaps"},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT_FRAME, 0, "tangent frame beside"},
        {GR_FVF_POSITION | GR_FVF_BITANGENT | GR_FVF_TANGENT_FRAME, 0, "tangent frame beside"},
        {GR_FVF_POSITION, 2, "no group word for several groups (2 groups)"},
        {GR_FVF_POSITION | GR_FVF_GROUP, 257, "that many groups (257 groups)"},
        {GR_FVF_POSITION | GR_FVF_GROUP, 0xFFFFFFFF, "that many groups (4294967295 groups)"},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.fvf);
        LogCapture log;
        // Zeroed so that any group word reads as group 0, which leaves the format or the group
        // count as the reason for the refusal. The block is handed over and so not freed here.
        auto* taken = MEMALLOC(4 * 64, 0);
        memset(taken, 0, 4 * 64);
        EXPECT_FALSE(GrGeosetCreateGrouped(3, f.fvf, taken, 0, nullptr, f.groupCount, nullptr, 0, nullptr,
                                           GR_GEOSET_TAKE_VERTICES));
        ASSERT_EQ(s_logged.size(), 1u);
        EXPECT_NE(s_logged[0].find(f.logged), std::string::npos) << s_logged[0];
    }
    // The most groups the low byte can name.
    std::vector<GroupedVertex> last = Grouped({255, 255, 255});
    // Groups 0 to 254 have no vertices at all, so this also shows that empty groups are accepted.
    HGrGeoset most = GrGeosetCreateGrouped(3, 0x0103, last.data(), 0, nullptr, 256, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(most);
    EXPECT_EQ(IGrGeosetFromHandle(most)->m_data->m_groupVertexCount[255], 3u);
    HandleClose(most);
    // Every drawable format is kept.
    for (uint32_t fvf : {0x0101u, 0x0F05u, 0x0109u, 0x0103u, 0xFF7Fu & ~0x34u, 0x013Fu}) {
        // Three vertices of zeros suit any of these formats, because a zero group word names group
        // 0.
        std::vector<uint8_t> zeros(GrFvfGetStride(fvf) * 3);
        HGrGeoset kept = GrGeosetCreate(3, fvf, zeros.data(), 0, nullptr, 0);
        EXPECT_TRUE(kept) << fvf;
        HandleClose(kept);
    }
    // The object form refuses alike.
    const float positions[3][3] = {};
    // Index 5 is beyond the three vertices, the same fault that the handle form refuses above.
    const uint16_t bad[3] = {0, 1, 5};
    LogCapture log;
    EXPECT_FALSE(IGrGeosetCreate(3, GR_FVF_POSITION, positions, 3, bad, 0));
}

TEST_F(GrGeo, HandedOverArraysAreAdopted) {
    // Blocks to be handed over must come from MEMALLOC, because the geoset frees them when it
    // goes.
    auto* vertices = (float*)MEMALLOC(3 * 12, 0);
    auto* indices = (uint16_t*)MEMALLOC(3 * 2, 0);
    for (int i = 0; i < 9; ++i)
        vertices[i] = (float)i;
    indices[0] = 2, indices[1] = 1, indices[2] = 0;
    HGrGeoset geoset =
        GrGeosetCreate(3, GR_FVF_POSITION, vertices, 3, indices, GR_GEOSET_TAKE_INDICES | GR_GEOSET_TAKE_VERTICES);
    CIGrGeoset* g = IGrGeosetFromHandle(geoset);
    // Equal addresses prove that the arrays were taken over and not copied.
    EXPECT_EQ((void*)g->m_data->m_vertices.Ptr(), (void*)vertices);
    EXPECT_EQ(g->m_data->m_indices.Ptr(), indices);
    HandleClose(geoset);
}

TEST_F(GrGeo, WrongUseIsFatal) {
    // A dynamic set's handle carries the same key; the id type tells.
    HGrDynaset dynaset = GrDynasetCreate(0x0109, 0);
    // The cast gets past the compiler, so the check at run time has to catch it. The pattern wants
    // the log line with both type numbers and then the assertion's text; (.|\n)* spans the lines
    // between them.
    EXPECT_DEATH(
        {
            LogToStderr log;
            GrGeosetSetIndices((HGrGeoset)dynaset, 0, nullptr, 0, 0);
        },
        "Unexpected type on id object.  Expected 4, got 2(.|\n)*ptr->m_type == type");
    HandleClose(dynaset);
}

// Replacing indices builds a new block: a reader of the old block keeps it
// while it holds a reference, and every device holding the geoset forgets it.
TEST_F(GrGeo, NewIndicesAreACopyOnWrite) {
    HGrDevice device = Create();
    // Three groups of three: vertices 0 to 2, 3 to 5 and 6 to 8. The active vertex counts below
    // are chosen to end at or inside these groups.
    std::vector<GroupedVertex> v = Grouped({0, 0, 0, 1, 1, 1, 2, 2, 2});
    const uint16_t indices[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    HGrGeoset geoset = GrGeosetCreateGrouped(9, 0x0103, v.data(), 9, indices, 3, nullptr, 0, nullptr, 0);
    CIGrGeoset* g = IGrGeosetFromHandle(geoset);
    // Marks the geoset as held by the device; the release command checked further down goes to a
    // device that holds the id.
    Up(device)->idSetHeld(Id(device), GR_ID_GEOMETRY, g->m_id);
    CIGrGeosetData* old = g->m_data;
    // Without this reference the old block could be freed by the replacement, and the checks on it
    // below would read freed memory.
    old->AddRef();
    const uint16_t fewer[3] = {2, 1, 0};
    // Six active vertices end where group 2 starts: it still counts.
    GrGeosetSetIndices(geoset, 3, fewer, 6, 0);
    EXPECT_NE(g->m_data, old);
    EXPECT_EQ(old->m_indices.Count(), 9u);
    EXPECT_EQ(IGrGeosetGetIndexCount(g), 3u);
    EXPECT_EQ(IGrGeosetGetVertexCount(g), 6u);
    EXPECT_EQ(IGrGeosetGetGroupCount(g), 3u);
    old->Release();
    // Five active vertices end inside group 1, before group 2 starts at vertex 6, so groups 0 and
    // 1 remain.
    GrGeosetSetIndices(geoset, 3, fewer, 5, 0);
    EXPECT_EQ(IGrGeosetGetGroupCount(g), 2u);
    GrDeviceFlushCommands(device);
    std::vector<RecRecord> records = rec.Records();
    // Two index changes leave a single release command, as the device was marked as a holder just
    // once.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, (uint32_t)DDI_CMD_RELEASE_ID);
    EXPECT_EQ(records[0].Field("idType"), (uint64_t)GR_ID_GEOMETRY);
    EXPECT_EQ(records[0].Field("id"), g->m_id);
    // A model keeps one bound per group it was told of; the groups past the
    // active vertices get none (on the heap, so that a write past is seen).
    std::vector<GrBound> bounds(IGrGeosetGetGroupCount(g));
    IGrGeosetGetGroupBounds(g, bounds.data());
    // The centre 4 comes from x = 3, 4 and 5: the bound covers the whole of group 1 although
    // vertex 5 is not active. A bound over the active vertices alone would give 3.5.
    EXPECT_EQ(bounds[1].center.x, 4.0f);
    const uint16_t firstTwo[3] = {0, 1, 0};
    // Two active vertices leave group 0 alone. Its centre is still 1, from x = 0 to 2, with vertex
    // 2 inactive.
    GrGeosetSetIndices(geoset, 3, firstTwo, 2, 0);
    ASSERT_EQ(IGrGeosetGetGroupCount(g), 1u);
    bounds.assign(1, GrBound{});
    // Asks for room for exactly one bound, so that a second one written would land outside the
    // allocation.
    bounds.shrink_to_fit();
    IGrGeosetGetGroupBounds(g, bounds.data());
    EXPECT_EQ(bounds[0].center.x, 1.0f);
    // The active count may grow again, from 2 to 5, because lowering it does not drop any
    // vertices.
    GrGeosetSetIndices(geoset, 3, fewer, 5, 0);
    // Indices past the active vertices are refused; the geoset stays.
    LogCapture log;
    // Vertex 5 exists among the nine stored, but with five active the highest index allowed is 4.
    const uint16_t past[3] = {0, 1, 5};
    GrGeosetSetIndices(geoset, 3, past, 5, 0);
    EXPECT_EQ(IGrGeosetGetVertexCount(g), 5u);
    EXPECT_EQ(g->m_data->m_indices[0], 2u);
    // Refused for the active count itself: 10 is more than the nine vertices stored. This is the
    // second logged line.
    GrGeosetSetIndices(geoset, 0, nullptr, 10, 0);
    EXPECT_EQ(s_logged.size(), 2u);
    HandleClose(geoset);
    HandleClose(device);
}

TEST_F(GrGeo, ClonesShareNothingWithTheirSource) {
    std::vector<GroupedVertex> v = Grouped({0, 1, 1});
    const uint16_t indices[3] = {0, 1, 2};
    HGrGeoset source = GrGeosetCreateGrouped(3, 0x0103, v.data(), 3, indices, 2, nullptr, 0, nullptr, 0);
    const uint16_t reversed[3] = {2, 1, 0};
    GrGeosetSetIndices(source, 3, reversed, 2 + 1, 0);
    // The clone takes its indices from the caller and its vertices from the source.
    HGrGeoset clone = GrGeosetClone(source, 3, reversed, 0);
    ASSERT_TRUE(clone);
    CIGrGeoset *s = IGrGeosetFromHandle(source), *c = IGrGeosetFromHandle(clone);
    EXPECT_NE(c->m_id, s->m_id);
    EXPECT_NE(c->m_data, s->m_data);
    EXPECT_NE(c->m_data->m_vertices.Ptr(), s->m_data->m_vertices.Ptr());
    EXPECT_EQ(c->m_data->m_activeVertexCount, 3u);
    // The source goes first, so the comparisons below would read freed memory if the clone still
    // leaned on it.
    HandleClose(source);
    EXPECT_EQ(memcmp(c->m_data->m_vertices.Ptr(), v.data(), 3 * sizeof(GroupedVertex)), 0);
    EXPECT_EQ(c->m_data->m_indices[0], 2u);
    LogCapture log;
    // The clone has three vertices, so index 3 is one too far; a refused clone is a null handle.
    const uint16_t past[3] = {0, 1, 3};
    EXPECT_FALSE(GrGeosetClone(clone, 3, past, 0));
    HandleClose(clone);
}

TEST_F(GrGeo, MergeHelpersAppendMoveAndFill) {
    // A geoset of position and normal without sets, merged into position,
    // normal and two sets at vertex 1 and index 3.
    const float source[2][6] = {{1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 1, 0}};
    const uint16_t indices[3] = {0, 1, 1};
    CIGrGeoset* g = IGrGeosetCreate(2, 0x0005, source, 3, indices, 0);
    ASSERT_TRUE(g);
    // The destination vertex has 10 floats: position 0 to 2, normal 3 to 5, set 0 at 6 and 7, set
    // 1 at 8 and 9. The fill of -7 shows whether vertex 0, which lies before the offset, was
    // touched.
    std::vector<float> dest(3 * 10, -7.0f);
    std::vector<uint16_t> destIndices(6, 0xEEEE);
    // Both offsets are read and then advanced by what was appended, 1 + 2 vertices and 3 + 3
    // indices, so that the next geoset can follow on directly.
    uint32_t vertexOffset = 1, indexOffset = 3;
    // The translation is in the fourth column, so the point (1, 0, 0) moves to (11, 20, 30).
    GrMatrix world = {{{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}}, GR_MATRIX_ROTATION};
    GrMatrix texture = {{{1, 0, 0, 0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    IGrGeosetAppend(g, dest.data(), 0x0305, destIndices.data(), &vertexOffset, &indexOffset, &world, &texture);
    EXPECT_EQ(vertexOffset, 3u);
    EXPECT_EQ(indexOffset, 6u);
    // The source indices 0, 1, 1 are raised by the starting vertex offset 1 to become 1, 2, 2; the
    // first three entries keep their filler.
    EXPECT_EQ(destIndices, (std::vector<uint16_t>{0xEEEE, 0xEEEE, 0xEEEE, 1, 2, 2}));
    EXPECT_EQ(dest[0], -7.0f);
    EXPECT_EQ(dest[10], 11.0f);  // moved
    // The normal's z is not shifted by the translation of 30. Vertex 1 starts at float 10, so its
    // normal ends at 15.
    EXPECT_EQ(dest[15], 1.0f);   // normal
    EXPECT_EQ(dest[16], 0.5f);   // set 0 was zero, then translated
    EXPECT_EQ(dest[18], 0.0f);   // set 1 zero
    // The pointer is to the first merged vertex and 40 is the stride in bytes. Set 1 of the second
    // merged vertex is at floats 10 + 10 + 8 = 28 and 29.
    IGrGeosetFillTexCoords(g, &dest[10], 0x0305, 40, 3.0f, 4.0f, 1);
    EXPECT_EQ(dest[28], 3.0f);
    EXPECT_EQ(dest[29], 4.0f);
    IGrGeosetClearTexCoords(g, &dest[10], 0x0305, 40, 1);
    EXPECT_EQ(dest[28], 0.0f);
    // The destination format has two sets, 0 and 1, so set 2 is out of range.
    EXPECT_DEATH(IGrGeosetFillTexCoords(g, &dest[10], 0x0305, 40, 1, 1, 2), "texCoord < texCount");
    g->Release();
    // A geoset's own set is left alone.
    const float withSet[1][5] = {{0, 0, 0, 8, 9}};
    CIGrGeoset* own = IGrGeosetCreate(1, 0x0101, withSet, 0, nullptr, 0);
    float out[5] = {0, 0, 0, 8, 9};
    // The geoset brought set 0 itself, so the 1, 1 given here must not replace the 8, 9 already in
    // the destination.
    IGrGeosetFillTexCoords(own, out, 0x0101, 20, 1, 1, 0);
    EXPECT_EQ(out[3], 8.0f);
    own->Release();
}

TEST_F(GrGeo, GeometryUpCallsAnswerAndEvictOtherHolders) {
    HGrDevice a = Create(), b = Create();
    std::vector<GroupedVertex> v = Grouped({0, 0, 0});
    const uint16_t indices[3] = {2, 0, 1};
    HGrGeoset geoset = GrGeosetCreate(3, 0x0103, v.data(), 3, indices, 0);
    // Kept in a variable because the id is used again after the geoset is closed.
    uint32_t id = IGrGeosetFromHandle(geoset)->m_id;
    Up(a)->idSetHeld(Id(a), GR_ID_GEOMETRY, id);
    uint32_t count = 0, active = 0, fvf = 0;
    const uint16_t* indexData = nullptr;
    const void* vertexData = nullptr;
    Up(b)->geosetGetIndexData(id, &count, &indexData, &active);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(active, 3u);
    EXPECT_EQ(indexData[0], 2u);
    Up(b)->geosetGetVertexData(id, &count, &vertexData, &fvf);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(fvf, 0x0103u);
    EXPECT_EQ(memcmp(vertexData, v.data(), 3 * sizeof(GroupedVertex)), 0);
    // Device a held the geoset while b asked for its data, which queues a release for a. The flush
    // brings that command to the recorder; b's two requests cause one release between them.
    GrDeviceFlushCommands(a);
    ASSERT_EQ(rec.Records().size(), 1u);
    EXPECT_EQ(rec.Records()[0].type, (uint32_t)DDI_CMD_RELEASE_ID);
    rec.Clear();
    HandleClose(geoset);
    // A released geoset's id is dead to the up-calls.
    EXPECT_DEATH(Up(b)->geosetGetIndexData(id, &count, &indexData, &active), "Assertion");
    HandleClose(a);
    HandleClose(b);
}

// ---------------------------------------------------------------------------
// Dynamic sets

class GrDyn : public GrTest {};

TEST_F(GrDyn, ANewSetDrawsNothing) {
    HGrDevice device = Create();
    HGrDynaset dynaset = GrDynasetCreate(0x0109, 0);
    uint32_t id = IGrDynasetFromHandle(dynaset)->m_id;
    const DdiUpcalls* up = Up(device);
    EXPECT_EQ(up->dynamicGetVertexFvf(id), 0x0109u);
    EXPECT_EQ(up->dynamicGetVertexCount(id), 0u);
    EXPECT_EQ(up->dynamicGetIndexCount(id), 0u);
    CIGrDynaset* d = IGrDynasetFromHandle(dynaset);
    // A new set starts with an empty bound, one group and one transform, so it can be asked about
    // before its first lock.
    EXPECT_EQ(d->m_bounds.m_sphereRadius, 0.0f);
    EXPECT_EQ(d->m_groupCount, 1u);
    EXPECT_EQ(d->m_transformCount, 1u);
    HandleClose(dynaset);
    HandleClose(device);
}

TEST_F(GrDyn, LocksKeepWhatTheyCanAndBoundsRefuseTheFarAway) {
    HGrDynaset dynaset = GrDynasetCreate(0x0109, 0);
    CIGrDynaset* d = IGrDynasetFromHandle(dynaset);
    EXPECT_EQ(d->m_vertexStride, 24u);
    void* vertices = GrDynasetLockVertices(dynaset, 10);
    // m_vertices counts bytes, not vertices: 10 times the stride of 24.
    EXPECT_EQ(d->m_vertices.Count(), 240u);
    memset(vertices, 0x3F, 240);
    const Coord3f far = {-2e6f, 0, 0}, near = {-1, -2, -3}, high = {1, 2, 3};
    // An x of -2e6 is refused and the bound stays as it was, at radius 0. The lock is given up all
    // the same, or the next one would assert.
    GrDynasetUnlockVertices(dynaset, &far, &high);
    EXPECT_EQ(d->m_bounds.m_sphereRadius, 0.0f);
    GrDynasetLockVertices(dynaset, 10);
    GrDynasetUnlockVertices(dynaset, &near, &high);
    // The corners (-1, -2, -3) and (1, 2, 3) give half-extents of 1, 2 and 3.
    EXPECT_EQ(d->m_bounds.m_boxExtent.z, 3.0f);
    GrBound bounds[1];
    d->GetGroupBounds(bounds);
    EXPECT_EQ(bounds[0].m_boxExtent.y, 2.0f);
    uint16_t* indices = GrDynasetLockIndices(dynaset, 6);
    for (uint16_t i = 0; i < 6; ++i)
        indices[i] = i;
    GrDynasetUnlockIndices(dynaset);
    // Locking fewer indices keeps the leading ones, so the third is still 2 from the fill above.
    indices = GrDynasetLockIndices(dynaset, 3);
    EXPECT_EQ(indices[2], 2u);
    // Emptied even while locked.
    GrDynasetSetIndices(dynaset, 0, nullptr);
    EXPECT_EQ(d->m_index.Count(), 0u);
    // Setting the indices did not end the lock, so this unlock is still due; the one after it has
    // nothing left to release and asserts.
    GrDynasetUnlockIndices(dynaset);
    EXPECT_DEATH(GrDynasetUnlockIndices(dynaset), "m_indicesLocked");
    // This lock is taken outside the death test and so stays held. The attempt below runs in a
    // child process and leaves this process unchanged.
    GrDynasetLockIndices(dynaset, 3);
    EXPECT_DEATH(GrDynasetLockIndices(dynaset, 3), "!m_indicesLocked");
    EXPECT_DEATH(GrDynasetUnlockVertices(dynaset, &near, &high), "m_verticesLocked");
    GrDynasetLockVertices(dynaset, 1);
    EXPECT_DEATH(GrDynasetLockVertices(dynaset, 1), "!m_verticesLocked");
    // Both locks are still held at this point; closing the set does not need them released.
    HandleClose(dynaset);
    // A geoset's handle carries the same key; the id type tells.
    const float positions[1][3] = {};
    HGrGeoset geoset = GrGeosetCreate(1, GR_FVF_POSITION, positions, 0, nullptr, 0);
    // The reverse of the cast in WrongUseIsFatal: here 2 is expected and a geoset's 4 is found.
    EXPECT_DEATH(
        {
            LogToStderr log;
            GrDynasetLockIndices((HGrDynaset)geoset, 3);
        },
        "Unexpected type on id object.  Expected 2, got 4(.|\n)*ptr->m_type == type");
    HandleClose(geoset);
}

TEST_F(GrDyn, TheBackEndFillsWhatTheCountsPromised) {
    HGrDevice device = Create();
    HGrDynaset dynaset = GrDynasetCreate(0x0109, 0);
    uint32_t id = IGrDynasetFromHandle(dynaset)->m_id;
    auto* vertices = (uint8_t*)GrDynasetLockVertices(dynaset, 4);
    // Within these 96 bytes each value is different, so a copy that is shifted or cut short shows
    // up in the comparison.
    for (int i = 0; i < 96; ++i)
        vertices[i] = (uint8_t)i;
    const Coord3f lo = {0, 0, 0}, hi = {1, 1, 1};
    GrDynasetUnlockVertices(dynaset, &lo, &hi);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    GrDynasetSetIndices(dynaset, 6, indices);
    const DdiUpcalls* up = Up(device);
    uint32_t frustumId = GrFrustumGetCurrent()->m_id;
    // The back end sizes its buffers from these answers and hands the same format and counts back
    // to the fill.
    uint32_t fvf = up->dynamicGetVertexFvf(id), vertexCount = up->dynamicGetVertexCount(id),
             indexCount = up->dynamicGetIndexCount(id);
    ASSERT_EQ(vertexCount, 4u);
    ASSERT_EQ(indexCount, 6u);
    std::vector<uint8_t> vb(vertexCount * 24);
    std::vector<uint16_t> ib(indexCount);
    // Starts at 9 so that the 0 expected below must have been written by the fill.
    uint32_t transformed = 9;
    up->dynamicFillBuffers(vertexCount, vb.data(), fvf, indexCount, ib.data(), id, frustumId, nullptr, &transformed,
                           0);
    EXPECT_EQ(transformed, 0u);
    // The pointer from the lock is still read here, after the unlock. The comparison has to stay
    // ahead of the later lock, which asks for a larger block.
    EXPECT_EQ(memcmp(vb.data(), vertices, 96), 0);
    EXPECT_EQ(ib, std::vector<uint16_t>(indices, indices + 6));
    // The set copies its vertices as they are stored, so a fill that names another format is a
    // fatal error and not a conversion.
    EXPECT_DEATH(up->dynamicFillBuffers(vertexCount, vb.data(), 0x0105, indexCount, ib.data(), id, frustumId,
                                        nullptr, &transformed, 0),
                 "vertexFvf == m_vertexFvf");
    EXPECT_DEATH(up->dynamicFillBuffers(vertexCount, vb.data(), fvf, indexCount, ib.data(), id, id + 100, nullptr,
                                        &transformed, 0),
                 "Assertion");
    // Indices that reach past the vertices written, or leave a partial
    // triangle, draw nothing (logged once per change) rather than letting the
    // back end read past its vertex buffer.
    LogCapture log;
    // Four vertices have been written, so index 4 is the first one out of range.
    const uint16_t past[3] = {0, 1, 4};
    GrDynasetSetIndices(dynaset, 3, past);
    // The back end asks for the vertex count first; without indices it
    // would draw the vertices as they stand.
    EXPECT_EQ(up->dynamicGetVertexCount(id), 0u);
    EXPECT_EQ(up->dynamicGetIndexCount(id), 0u);
    // Asked again to show that the refusal is remembered: three questions so far, one logged line.
    EXPECT_EQ(up->dynamicGetIndexCount(id), 0u);
    EXPECT_EQ(s_logged.size(), 1u);
    // A fifth vertex makes index 4 valid. The same indices count again without being set anew, so
    // a change of vertices renews the check too.
    GrDynasetLockVertices(dynaset, 5);
    GrDynasetUnlockVertices(dynaset, &lo, &hi);
    EXPECT_EQ(up->dynamicGetIndexCount(id), 3u);
    EXPECT_EQ(up->dynamicGetVertexCount(id), 5u);
    // Both indices, 0 and 1, are in range; what is refused is a count that is not a multiple of
    // three. That is a new change, hence the second logged line.
    GrDynasetSetIndices(dynaset, 2, past);
    EXPECT_EQ(up->dynamicGetVertexCount(id), 0u);
    EXPECT_EQ(up->dynamicGetIndexCount(id), 0u);
    EXPECT_EQ(s_logged.size(), 2u);
    // A fill with those counts writes nothing.
    vb.assign(vb.size(), 0xEE);
    // The buffers are real and the set still holds data, so it is the zero counts that must keep
    // the fill from writing.
    up->dynamicFillBuffers(0, vb.data(), fvf, 0, ib.data(), id, frustumId, nullptr, &transformed, 0);
    EXPECT_EQ(vb, std::vector<uint8_t>(vb.size(), 0xEE));
    // No indices at all is a plain triangle list of the vertices.
    GrDynasetSetIndices(dynaset, 0, nullptr);
    // The refusal ends once the bad indices are gone. The count is the five vertices as locked,
    // not rounded down to whole triangles.
    EXPECT_EQ(up->dynamicGetVertexCount(id), 5u);
    EXPECT_EQ(up->dynamicGetIndexCount(id), 0u);
    HandleClose(dynaset);
    HandleClose(device);
}

// The grouped base that cloth builds on.
class GroupedGeometry final : public CIGrDynamicGeometry {
public:
    using CIGrDynamicGeometry::CIGrDynamicGeometry;
    // The overrides are stubs that let the class be created. GetIndexCount and GetCombineMask are
    // left to the base, so the test below reads the base's own answers.
    uint32_t GetVertexFvf() const override { return GR_FVF_POSITION; }
    void FillBuffers(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*, const GrMatrix*, uint32_t*,
                     uint32_t) override {}
    uint32_t GetVertexCount() const override { return 0; }
};

TEST(GrDynamicGeometry, GroupedBasesCopyTheirLists) {
    const uint32_t counts[2] = {1, 2};
    const uint32_t indices[3] = {4, 0, 6};
    // The counts 1 and 2 use up the three indices: group 0 takes {4}, group 1 {0, 6}. The
    // transform count is again the highest index plus one, 6 + 1 = 7.
    auto* g = new GroupedGeometry(2, counts, 3, indices);
    const uint32_t *groupCounts, *transformIndex;
    g->GetGroupTransforms(&groupCounts, &transformIndex);
    EXPECT_EQ(g->m_groupCount, 2u);
    EXPECT_EQ(groupCounts[1], 2u);
    EXPECT_EQ(transformIndex[2], 6u);
    EXPECT_EQ(g->m_transformCount, 7u);
    EXPECT_EQ(g->GetIndexCount(), 0u);
    EXPECT_EQ(g->GetCombineMask(), 0u);
    delete g;
    // No groups and no lists become one group with a single transform index, as for a geoset made
    // without them.
    auto* single = new GroupedGeometry(0, nullptr, 0, nullptr);
    EXPECT_EQ(single->m_groupCount, 1u);
    EXPECT_EQ(single->m_transformIndex.Count(), 1u);
    EXPECT_EQ(single->m_transformCount, 1u);
    delete single;
    // Group 1 has no transform. A geoset from file data is refused with a log line for this, while
    // here it is a caller's error and asserts. The brackets in the pattern are escaped because it
    // is a regular expression.
    const uint32_t zero[2] = {1, 0};
    EXPECT_DEATH(GroupedGeometry(2, zero, 0, nullptr), "m_groupTransformCount\\[group\\]");
}

}  // namespace
