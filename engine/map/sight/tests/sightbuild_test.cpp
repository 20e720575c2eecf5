/*
 * Checks what the builder makes of scenes: they are built into blocks, inspected as bytes, wrapped
 * as a chunk, imported and queried with lines. A SolidShelf takes the place of the model files;
 * ReadShelf is the builder's reader and finds a model by the number in its name, so a test fills
 * its shelf before it builds. NodeAt decodes the tree block, and Chunk adds the prefix and record
 * headers that SightImport expects. One test compares with stored fixture data, while the others
 * use small scenes whose numbers can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/map/sight/sightint.h"
#include "engine/map/sight/tests/sightfixture.h"

namespace {

// Models by the number after the last '-' of their file name.
struct SolidShelf {
    std::vector<SightModelSolids> models;
    // Counted by the name exactly as the builder passes it, before it is known whether the shelf
    // has such a model.
    std::map<std::u16string, int> reads;
};

// Returning false plays a missing file: it happens for a name without a dash and for a number past
// the end of the shelf. What follows the dash is taken to be digits and is not checked.
bool ReadShelf(const char16_t* name, SightModelSolids* out, void* context) {
    auto* shelf = static_cast<SolidShelf*>(context);
    std::u16string text(name);
    ++shelf->reads[text];
    const size_t dash = text.rfind(u'-');
    if (dash == std::u16string::npos)
        return false;
    size_t index = 0;
    for (size_t i = dash + 1; i < text.size(); ++i)
        index = index * 10 + (size_t)(text[i] - u'0');
    if (index >= shelf->models.size())
        return false;
    *out = shelf->models[index];
    return true;
}

// The three lists grow together and so stay consistent; a test that wants them to disagree changes
// them afterwards.
void AddSolid(SightModelSolids* model, uint8_t flags, const std::vector<float>& planes) {
    model->flags.push_back(flags);
    model->planeCounts.push_back((uint32_t)(planes.size() / 4));
    model->planes.insert(model->planes.end(), planes.begin(), planes.end());
}

std::vector<float> Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    // Six outward planes, negative inside. For x0 = -5 the first is -x - 5: at x = 0 it gives -5,
    // inside, and at x = -7 it gives 2, outside.
    return {-1, 0, 0, x0, 1, 0, 0, -x1, 0, -1, 0, y0, 0, 1, 0, -y1, 0, 0, -1, z0, 0, 0, 1, -z1};
}

// Upright and unturned: the model frame is the world frame moved to (x, y).
SightSource At(const char16_t* name, float x, float y, float scale = 1, uint32_t key = SIGHT_NO_KEY) {
    // With these u and w PlacementTransform gives the identity times the scale, so a box around
    // the model origin ends up around (x, y) and keeps its height range.
    return {name, {x, y, 0}, {0, 1, 0}, {0, 0, -1}, scale, key};
}

struct Built {
    std::vector<uint8_t> tree, placements, models;
};

// Copies the blocks into vectors so that they can be compared and indexed after the arrays are
// gone. The shelf travels through the inputs as the reader's context.
Built Build(SolidShelf* shelf, const std::vector<SightSource>& sources, const MathRect& rect) {
    SightBuildInputs inputs{sources, rect, ReadShelf, shelf};
    TArray<uint8_t> tree, placements, models;
    SightBuild(inputs, &tree, &placements, &models);
    return {{tree.Ptr(), tree.Ptr() + tree.Count()},
            {placements.Ptr(), placements.Ptr() + placements.Count()},
            {models.Ptr(), models.Ptr() + models.Count()}};
}

struct Node {
    uint32_t low, high;
    float split;
    std::vector<uint32_t> placements;
};

// A node is low offset, high offset, split and count, 16 bytes in all, followed by one 32-bit
// placement number per entry. An offset of 0 means no child.
Node NodeAt(const std::vector<uint8_t>& tree, uint32_t offset) {
    Node n;
    n.low = ByteLoadU32(&tree[offset]);
    n.high = ByteLoadU32(&tree[offset + 4]);
    n.split = SightLoadF32(&tree[offset + 8]);
    const uint32_t count = ByteLoadU32(&tree[offset + 12]);
    for (uint32_t i = 0; i < count; ++i)
        n.placements.push_back(ByteLoadU32(&tree[offset + 16 + 4 * i]));
    return n;
}

std::vector<uint8_t> Chunk(const Built& b) {
    std::vector<uint8_t> out(8);
    ByteStoreU32(&out[0], SIGHT_CHUNK_MAGIC);
    ByteStoreU32(&out[4], SIGHT_CHUNK_VERSION);
    // Each record is a tag byte, a 32-bit length and the data. The length is stored into the four
    // bytes the resize has just added at the end.
    auto put = [&](uint8_t tag, const std::vector<uint8_t>& data) {
        out.push_back(tag);
        out.resize(out.size() + 4);
        ByteStoreU32(&out[out.size() - 4], (uint32_t)data.size());
        out.insert(out.end(), data.begin(), data.end());
    };
    // ReadData takes the records in exactly this order, so changing it here would make the import
    // fail.
    put(SIGHT_TAG_TREE, b.tree);
    put(SIGHT_TAG_PLACEMENTS, b.placements);
    put(SIGHT_TAG_MODELS, b.models);
    put(SIGHT_TAG_END, {});
    return out;
}

// The sub-records of a chunk by tag.
std::map<uint8_t, std::vector<uint8_t>> Records(const std::vector<uint8_t>& chunk) {
    std::map<uint8_t, std::vector<uint8_t>> out;
    ByteReader in(chunk.data(), chunk.size());
    in.U32();
    in.U32();
    // Five bytes are one record header. A record longer than what is left ends the walk, and the
    // tests see it as missing.
    while (in.Ok() && in.Has(5)) {
        const uint8_t tag = in.U8();
        const uint32_t length = in.U32();
        const uint8_t* data = in.Take(length);
        if (!data && length)
            break;
        out[tag].assign(data, data + length);
    }
    return out;
}

// A random scene as the map hands it over: the builder's chunk is the
// world's writer's (the inverses within rounding), and lines through it get
// the brute-force oracle's answers.
TEST(SightBuild, ARandomSceneIsTheWritersChunkAndAnswersAsTheOracle) {
    const std::vector<uint8_t> scene = SightCase("built4.scene");
    ASSERT_FALSE(scene.empty());
    ByteReader in(scene.data(), scene.size());
    SolidShelf shelf;
    shelf.models.resize(in.U32());
    for (SightModelSolids& model : shelf.models) {
        const uint32_t solids = in.U32();
        for (uint32_t s = 0; s < solids; ++s) {
            const uint32_t flags = in.U32();
            // The plane count is read while the vector is being made; four floats per plane follow
            // it.
            std::vector<float> planes(4 * in.U32());
            for (float& v : planes)
                v = in.F32();
            AddSolid(&model, (uint8_t)flags, planes);
        }
    }
    const uint32_t count = in.U32();
    // Names of one model differ in case: they are one model.
    std::vector<std::u16string> names(count);
    // Both vectors get their full size before the loop, because each source keeps a pointer into
    // its name's buffer and a resize could move it.
    std::vector<SightSource> sources(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t model = in.U32();
        // Odd entries are spelled in capitals and even ones in small letters. Were the two
        // spellings taken as different models, the models block would differ from the stored one.
        std::string name = (i % 2 ? "MODEL-" : "model-") + std::to_string(model);
        names[i].assign(name.begin(), name.end());
        SightSource& s = sources[i];
        s.modelName = names[i].c_str();
        // The list fixes the order in which a placement's ten floats are read: position, u, w,
        // then scale.
        for (float* v : {&s.position.x, &s.position.y, &s.position.z, &s.u.x, &s.u.y, &s.u.z, &s.w.x, &s.w.y,
                         &s.w.z, &s.scale})
            *v = in.F32();
        s.key = in.U32();
    }
    ASSERT_TRUE(in.Ok());
    // Nothing may be left over, or the scene was read with a wrong layout and the comparisons
    // below would mean little.
    ASSERT_EQ(in.Remaining(), 0u);

    SightBuildInputs inputs{sources, SIGHT_TEST_RECT, ReadShelf, &shelf};
    // Eight bytes, just the room of the prefix, with no sub-records behind them; the content has
    // to come from the inputs.
    const uint8_t stripped[8] = {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0};
    TArray<uint8_t> out;
    ASSERT_EQ(SightBloat(nullptr, 0, sizeof stripped, stripped, &inputs, nullptr, &out), 1u);
    const std::vector<uint8_t> built(out.Ptr(), out.Ptr() + out.Count());
    for (const auto& [name, reads] : shelf.reads)
        EXPECT_EQ(reads, 1) << "each model file is read once";

    auto mine = Records(built);
    auto theirs = Records(SightCase("built4.bin"));
    // Tree, placements, models and the empty end record.
    ASSERT_EQ(mine.size(), 4u);
    EXPECT_EQ(mine[SIGHT_TAG_TREE], theirs[SIGHT_TAG_TREE]);
    EXPECT_EQ(mine[SIGHT_TAG_MODELS], theirs[SIGHT_TAG_MODELS]);
    const std::vector<uint8_t>& a = mine[SIGHT_TAG_PLACEMENTS];
    const std::vector<uint8_t>& b = theirs[SIGHT_TAG_PLACEMENTS];
    ASSERT_EQ(a.size(), b.size());
    // A scene with only a few placements would hardly exercise the splits.
    ASSERT_GT(a.size() / SIGHT_PLACEMENT_BYTES, 60u);
    for (size_t p = 0; p < a.size(); p += SIGHT_PLACEMENT_BYTES) {
        // In a 56-byte record the model offset is at 0, the inverse at 4 to 51 and the key at 52.
        // Offset and key must match exactly; only the floats between them may differ by rounding.
        EXPECT_EQ(ByteLoadU32(&a[p]), ByteLoadU32(&b[p])) << p;
        EXPECT_EQ(ByteLoadU32(&a[p + 52]), ByteLoadU32(&b[p + 52])) << p;
        for (size_t k = 4; k < 52; k += 4) {
            const float x = SightLoadF32(&a[p + k]), y = SightLoadF32(&b[p + k]);
            // The tolerance is absolute up to 1 and relative above it: an entry of 2000 may be off
            // by 0.002.
            EXPECT_NEAR(x, y, 1e-6f * std::max(1.0f, std::fabs(y))) << p << " " << k;
        }
    }

    SightPtr sight = SightImportBytes(built);
    ASSERT_TRUE(sight);
    SightExpectOracleAnswers(sight.get(), SightCaseFolder() + "/built4.txt", 200);
}

TEST(SightBuild, TheTreeSplitsKeepsLargeOnesHighAndStoresStraddlersOnce) {
    SolidShelf shelf;
    shelf.models.resize(2);
    // 10 x 10 and 3000 x 3000 boxes around the model origin.
    AddSolid(&shelf.models[0], 8, Box(-5, -5, -10, 5, 5, 0));
    // This box weighs 9000000, above a quarter of the root's 16777216, so it may not go below the
    // root. The small one weighs 100.
    AddSolid(&shelf.models[1], 8, Box(-1500, -1500, -10, 1500, 1500, 0));
    const MathRect rect = {0, 0, 4096, 4096};

    // rootHolds is the length of the root's own list, stored the number of records in the
    // placement block, and split tells whether the root has children.
    struct {
        const char* name;
        std::vector<SightSource> sources;
        uint32_t rootHolds;
        uint32_t stored;
        bool split;
    } cases[] = {
        {"five stay in the root", {At(u"m-0", 100, 100), At(u"m-0", 300, 900), At(u"m-0", 3000, 100),
                                   At(u"m-0", 3500, 3500), At(u"m-0", 700, 2500)}, 5, 5, false},
        {"the sixth splits it", {At(u"m-0", 100, 100), At(u"m-0", 300, 900), At(u"m-0", 3000, 100),
                                 At(u"m-0", 3500, 3500), At(u"m-0", 700, 2500), At(u"m-0", 2500, 2600)}, 0, 6, true},
        {"a large one stays above", {At(u"m-0", 100, 100), At(u"m-0", 300, 900), At(u"m-0", 3000, 100),
                                     At(u"m-0", 3500, 3500), At(u"m-0", 700, 2500), At(u"m-1", 2048, 2048)}, 6, 6,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Built b = Build(&shelf, c.sources, rect);
        const Node root = NodeAt(b.tree, 0);
        EXPECT_EQ(root.split, 2048.0f);
        EXPECT_EQ(root.placements.size(), c.rootHolds);
        EXPECT_EQ(b.placements.size(), c.stored * SIGHT_PLACEMENT_BYTES);
        // The root has both children or none, so the two offsets are checked against the same
        // flag.
        EXPECT_EQ(root.low != 0, c.split);
        EXPECT_EQ(root.high != 0, c.split);
        if (c.split) {
            // Children split on y at the middle of the root's rectangle.
            EXPECT_EQ(NodeAt(b.tree, root.low).split, 2048.0f);
            // None of the six boxes crosses x = 2048, so each is in exactly one child and the sum
            // is six without duplicates.
            EXPECT_EQ(NodeAt(b.tree, root.low).placements.size() + NodeAt(b.tree, root.high).placements.size(), 6u);
        }
        EXPECT_TRUE(SightImportBytes(Chunk(b)));
    }

    // Across the root's split after five others: in both children, once in
    // the placement block.
    std::vector<SightSource> sources = {At(u"m-0", 100, 100), At(u"m-0", 300, 900), At(u"m-0", 3000, 100),
                                        At(u"m-0", 3500, 3500), At(u"m-0", 700, 2500), At(u"m-0", 2048, 3000)};
    // The last box spans x 2043 to 2053 and so lies on both sides of the split at 2048.
    const Built b = Build(&shelf, sources, rect);
    EXPECT_EQ(b.placements.size(), 6 * SIGHT_PLACEMENT_BYTES);
    const Node root = NodeAt(b.tree, 0);
    const Node low = NodeAt(b.tree, root.low), high = NodeAt(b.tree, root.high);
    // Counts the pairs of equal numbers in the two lists; only the straddler should give one.
    uint32_t shared = 0;
    for (uint32_t p : low.placements)
        for (uint32_t q : high.placements)
            shared += p == q;
    EXPECT_EQ(shared, 1u);
    // The high child's subtree is written before the low one's.
    EXPECT_LT(root.high, root.low);
    SightPtr sight = SightImportBytes(Chunk(b));
    ASSERT_TRUE(sight);
    // 7 is no fraction a query can give, so a result near 0.475 shows that the query wrote it.
    float fraction = 7;
    EXPECT_TRUE(SightQueryLine(sight.get(), {2048, 2900, -5}, {2048, 3100, -5}, 0, &fraction, 0));
    // The line runs from y = 2900 to 3100 and the box begins at 2995: 95 / 200 = 0.475.
    EXPECT_NEAR(fraction, 0.475f, 1e-4);
}

TEST(SightBuild, AMapWithoutPropsIsOneEmptyRoot) {
    SolidShelf shelf;
    const Built b = Build(&shelf, {}, {-1000, 0, 3000, 500});
    // Just the node header: no children, the split and a count of 0. The split is the middle of
    // -1000 and 3000.
    ASSERT_EQ(b.tree.size(), 16u);
    EXPECT_EQ(NodeAt(b.tree, 0).split, 1000.0f);
    EXPECT_TRUE(b.placements.empty());
    EXPECT_TRUE(b.models.empty());
}

// What model files and placements may hold that the structure cannot: the
// placement is left out (logged), the build goes on, and what it writes
// imports.
TEST(SightBuild, UnusableModelsAndPlacementsAreLeftOut) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SolidShelf shelf;
    shelf.models.resize(6);
    AddSolid(&shelf.models[0], 8, Box(-5, -5, -10, 5, 5, 0));
    // Three parallel planes meet nowhere.
    AddSolid(&shelf.models[1], 8, {1, 0, 0, -10, -1, 0, 0, -10, 1, 0, 0, -20});
    // Flags and plane counts of different lengths; plane values short.
    shelf.models[2] = shelf.models[0];
    // Seven flags now stand against one plane count fewer, so LoadSolids stops before it looks at
    // the planes.
    shelf.models[2].flags.push_back(8);
    shelf.models[3] = shelf.models[0];
    // 23 values remain where one solid of six planes needs 24.
    shelf.models[3].planes.pop_back();
    // A solid of more planes than the corners may cost.
    std::vector<float> many;
    // One plane more than a solid may have. The work of the whole model is still within its
    // budget, so it is the limit per solid that turns it down.
    for (int i = 0; i < 65; ++i) {
        const float a = 0.1f * (float)i;
        many.insert(many.end(), {std::cos(a), std::sin(a), 0, -10});
    }
    // A good box comes first, to show that one bad solid drops the whole model and not just
    // itself.
    AddSolid(&shelf.models[4], 8, Box(-5, -5, -10, 5, 5, 0));
    AddSolid(&shelf.models[4], 8, many);
    // A solid without planes.
    AddSolid(&shelf.models[5], 8, {});
    // More solids of many planes than their corners may cost together.
    std::vector<float> round = {0, 0, 1, 0, 0, 0, -1, -10};
    // With the two planes above this makes 64, which a single solid may have. Forty of them need
    // 40 * 2666496 = 106659840 tests, above the budget of 67108864.
    for (int i = 0; i < 62; ++i) {
        const float a = 0.1f * (float)i;
        round.insert(round.end(), {std::cos(a), std::sin(a), 0, -10});
    }
    shelf.models.resize(7);
    for (int s = 0; s < 40; ++s)
        AddSolid(&shelf.models[6], 8, round);

    SightSource flat = At(u"m-0", 100, 100);
    // Parallel u and w have a zero cross product, so the first row of the frame and with it the
    // determinant is 0.
    flat.w = flat.u;
    struct {
        const char* name;
        SightSource source;
    } cases[] = {
        {"parallel planes", At(u"m-1", 100, 100)},
        {"flags and counts disagree", At(u"m-2", 100, 100)},
        {"planes short", At(u"m-3", 100, 100)},
        {"too many planes", At(u"m-4", 100, 100)},
        {"no planes", At(u"m-5", 100, 100)},
        {"too many costly solids", At(u"m-6", 100, 100)},
        {"no such model file", At(u"m-9", 100, 100)},
        {"no name", At(nullptr, 100, 100)},
        {"scale 0", At(u"m-0", 100, 100, 0)},
        {"u along w", flat},
        {"position not a number", At(u"m-0", nan, 100)},
        {"scale infinite", At(u"m-0", 100, 100, std::numeric_limits<float>::infinity())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second source is sound and carries key 5. It must be the only record left, which
        // shows both that the bad one was dropped and that the build went on after it.
        const Built b = Build(&shelf, {c.source, At(u"m-0", 3000, 3000, 1, 5)}, {0, 0, 4096, 4096});
        ASSERT_EQ(b.placements.size(), SIGHT_PLACEMENT_BYTES);
        EXPECT_EQ(ByteLoadU32(&b.placements[52]), 5u);
        EXPECT_TRUE(SightImportBytes(Chunk(b)));
    }
}

// Any frame that has an inverse is inverted: one shrunk so far that its
// determinant is tiny, and one mirrored (negative determinant), still block
// where their solids stand.
TEST(SightBuild, TinyAndMirroredFramesAreInverted) {
    SolidShelf shelf;
    shelf.models.resize(2);
    // 5000 units wide, so that a scale of 0.002 brings it down to 10 in the world; the line at z =
    // -5 passes through model z = -2500.
    AddSolid(&shelf.models[0], 8, Box(-2500, -2500, -5000, 2500, 2500, 0));
    AddSolid(&shelf.models[1], 8, Box(-5, -5, -10, 5, 5, 0));
    struct {
        const char* name;
        SightSource source;
        float z;  // the height of a line through the solid
    } cases[] = {
        // 10 x 10 x 20 in the world; the determinant is 8e-9.
        {"scale 0.002", At(u"m-0", 1000, 1000, 0.002f), -5},
        // Turned a quarter and mirrored: model z -10..0 stands at world z
        // 0..10.
        {"scale -1", {u"m-1", {1000, 1000, 0}, {1, 0, 0}, {0, 0, -1}, -1, SIGHT_NO_KEY}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A single placement stays in the root, so the answer depends on the inverse alone and not
        // on the tree.
        const Built b = Build(&shelf, {c.source}, {0, 0, 4096, 4096});
        ASSERT_EQ(b.placements.size(), SIGHT_PLACEMENT_BYTES);
        SightPtr sight = SightImportBytes(Chunk(b));
        ASSERT_TRUE(sight);
        float fraction = 7;
        EXPECT_TRUE(SightQueryLine(sight.get(), {900, 1000, c.z}, {1100, 1000, c.z}, 0, &fraction, 0));
        // Both boxes begin at x = 995 in the world, and the line runs from 900 to 1100: 95 / 200.
        EXPECT_NEAR(fraction, 0.475f, 1e-4);
        // Beside it nothing.
        EXPECT_FALSE(SightQueryLine(sight.get(), {900, 1020, c.z}, {1100, 1020, c.z}, 0, &fraction, 0));
    }
}

// Flat or coincident placements never grow the tree without end: the walk
// stays short and every one of them still blocks.
TEST(SightBuild, CoincidentAndFlatPlacementsKeepTheTreeSmall) {
    // Forty boxes share one spot, so no split can part them. They sink until a quarter of the
    // node's area is less than their weight of 100, and the flat ones, weighing 1 * 4000, stop
    // earlier.
    SolidShelf shelf;
    shelf.models.resize(2);
    AddSolid(&shelf.models[0], 8, Box(-5, -5, -10, 5, 5, 0));
    // No width at all along x.
    AddSolid(&shelf.models[1], 8, Box(0, -2000, -10, 0, 2000, 0));
    std::vector<SightSource> sources;
    for (int i = 0; i < 40; ++i) {
        // The keys run from 100 to 139 and from 200 to 239, so no two placements share one.
        sources.push_back(At(u"m-0", 1000, 1000, 1, 100 + i));
        sources.push_back(At(u"m-1", 1500, 2048, 1, 200 + i));
    }
    const Built b = Build(&shelf, sources, {0, 0, 4096, 4096});
    // A bound on size rather than an exact figure: boxes across a split are listed in both
    // children, and the listings would multiply if the splitting did not stop.
    EXPECT_LT(b.tree.size(), 64u * 1024);
    // All 80 are stored, each once, however many nodes list it.
    EXPECT_EQ(b.placements.size(), 80 * SIGHT_PLACEMENT_BYTES);
    SightPtr sight = SightImportBytes(Chunk(b));
    ASSERT_TRUE(sight);
    float fraction = 7;
    EXPECT_TRUE(SightQueryLine(sight.get(), {900, 1000, -5}, {1100, 1000, -5}, 0, &fraction, 0));
    EXPECT_NEAR(fraction, 0.475f, 1e-4);
}

}  // namespace
