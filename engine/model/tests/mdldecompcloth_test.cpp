/*
 * Expands small packed cloth records with MdlDecompCloth and checks the full records that come
 * out, along with the constraint and validation steps called on their own. A PackedClothFixture is
 * shaped by Sheet, altered by a test and serialized by Build; ExpandOne expands it and hands the
 * bytes to ParseFull, which reads them back field by field and requires that nothing is left over.
 * Build and ParseFull thus spell out the packed and the full layout, and a change to either format
 * has to be made there too. Validation is also compared with a separate graph computation in
 * Python on random meshes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"
#include "engine/model/mdldecompcloth.h"
#include "engine/model/mdlfile.h"
#include "engine/model/tests/mdltestlog.h"
#include "engine/model/tests/mdltestwrite.h"

namespace {

// A packed cloth record of positions only (no texture sets).
struct PackedClothFixture {
    std::vector<float> positions;  // three per vertex
    std::vector<uint16_t> indices;
    // The locked vertices are the first ones: lock 3 means vertices 0, 1 and 2.
    uint32_t lock = 0;
    // Bit 0x40 of flags makes the record carry one value per vertex instead of one per locked
    // vertex.
    uint8_t flags = 0, bend = 0;
    // Vertex number and weight byte, where 255 expands to 1.0 and 51 to 0.2. A locked vertex here
    // gets the record refused.
    std::vector<std::pair<uint16_t, uint8_t>> weights;

    uint32_t V() const { return (uint32_t)positions.size() / 3; }
    std::vector<uint8_t> Build() const {
        TestBytes b;
        // The arrays follow without lengths of their own, so these counts must match what is
        // written below. The leading 1 and 0 announce one U32 in the first array and none in the
        // second.
        b.U32(1).U32(0).U32(0xCAFE).U8(flags).F32(2.5f).U8(9).U8(bend).U8(0).U16(V()).U32((uint32_t)indices.size());
        b.U16(lock).U8(1).U16((uint32_t)weights.size());
        b.U32(0x1234);                                  // first array
        // Value i is 100 + i, a tag from which a test can recover a vertex's old number after the
        // expansion has reordered the vertices.
        for (uint32_t i = 0; i < ((flags & 0x40) ? V() : lock); ++i)
            b.U32(100 + i);                             // values
        for (float f : positions)
            b.F32(f);
        for (uint16_t i : indices)
            b.U16(i);
        // The single 36-byte block announced by the U8(1) after the locked count.
        b.Zeros(36);
        for (const auto& w : weights)
            b.U16(w.first).U8(w.second);
        return b.b;
    }
};

// The fields of one full record.
struct FullCloth {
    uint8_t flags;
    // These counts size the arrays below. The first L vertices are locked, simulation triangles
    // use only numbers below S, and each of the V - S vertices from there on is bound by three
    // weights to three vertices below S.
    uint32_t V, I, L, R, weightCount, renderCount, simCount, S, simIndexCount;
    std::vector<uint32_t> values;
    std::vector<float> positions;
    std::vector<uint16_t> indices;
    std::vector<float> weights;
    std::vector<uint16_t> renderPairs, simPairs, simIndices, transitionVertices;
    std::vector<float> transitionWeights;
};

// Reads one record in its stored order, so a field of the wrong size or place shifts what follows
// and shows up as a wrong value or a failed AtEnd. valuesPerVertex must repeat the packed record's
// 0x40 bit, as it decides whether V or L values are read.
FullCloth ParseFull(const std::vector<uint8_t>& bytes, bool valuesPerVertex) {
    ByteReader r(bytes.data(), bytes.size());
    FullCloth c{};
    uint32_t first = r.U32(), second = r.U32();
    EXPECT_EQ(r.U32(), 0xCAFEu);
    c.flags = r.U8();
    EXPECT_EQ(r.F32(), 2.5f);
    EXPECT_EQ(r.U8(), 9);
    r.U8();
    EXPECT_EQ(r.U8(), 0);
    c.V = r.U16();
    c.I = r.U32();
    // The locked count and the count of 36-byte blocks are 32 bits wide here, against 16 and 8 in
    // the packed record.
    c.L = r.U32();
    c.R = r.U32();
    c.weightCount = r.U16();
    c.renderCount = r.U16();
    c.simCount = r.U16();
    c.S = r.U16();
    c.simIndexCount = r.U32();
    r.Skip(4ull * (first + second));
    for (uint32_t i = 0; i < (valuesPerVertex ? c.V : c.L); ++i)
        c.values.push_back(r.U32());
    for (uint32_t i = 0; i < 3 * c.V; ++i)
        c.positions.push_back(r.F32());
    for (uint32_t i = 0; i < c.I; ++i)
        c.indices.push_back(r.U16());
    r.Skip(36ull * c.R);
    for (uint32_t i = 0; i < c.weightCount; ++i)
        c.weights.push_back(r.F32());
    for (uint32_t i = 0; i < 2 * c.renderCount; ++i)
        c.renderPairs.push_back(r.U16());
    r.Skip(4ull * c.renderCount);
    for (uint32_t i = 0; i < 2 * c.simCount; ++i)
        c.simPairs.push_back(r.U16());
    r.Skip(4ull * c.simCount);
    for (uint32_t i = 0; i < c.simIndexCount; ++i)
        c.simIndices.push_back(r.U16());
    // Bit 0x02 marks a record without simulation, which stores no transitions whatever V and S
    // are. Otherwise V = 49 and S = 20 would mean 29 transitions, each of three floats and three
    // 16-bit vertex numbers.
    uint32_t transitions = (c.flags & 0x02) ? 0 : c.V - c.S;
    for (uint32_t i = 0; i < 3 * transitions; ++i)
        c.transitionWeights.push_back(r.F32());
    for (uint32_t i = 0; i < 3 * transitions; ++i)
        c.transitionVertices.push_back(r.U16());
    EXPECT_TRUE(r.AtEnd());
    return c;
}

// An n x n sheet hanging from its first row.
PackedClothFixture Sheet(uint32_t n) {
    // Vertex j * n + i lies at (i, 0, j), so row 0 is vertices 0 to n - 1 and neighbours are one
    // unit apart. Sheet(3) has 9 vertices and 24 indices.
    PackedClothFixture f;
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i)
            f.positions.insert(f.positions.end(), {(float)i, 0.0f, (float)j});
    for (uint32_t j = 0; j + 1 < n; ++j)
        for (uint32_t i = 0; i + 1 < n; ++i) {
            // For n = 3 the first cell has a = 0, b = 1, c = 3, d = 4 and gives triangles 0-1-4
            // and 0-4-3, which share the diagonal a-d and wind the same way.
            uint16_t a = (uint16_t)(j * n + i), b = (uint16_t)(a + 1), c = (uint16_t)(a + n), d = (uint16_t)(c + 1);
            f.indices.insert(f.indices.end(), {a, b, d, a, d, c});
        }
    f.lock = n;
    return f;
}

// Returns false when the record is refused, with out left as it was. Mismatches found by ParseFull
// are recorded as test failures and do not change the result.
bool ExpandOne(const PackedClothFixture& f, FullCloth* out) {
    std::vector<uint8_t> packed = f.Build(), full;
    if (!MdlDecompCloth(packed.data(), packed.size(), 1, &full))
        return false;
    *out = ParseFull(full, (f.flags & 0x40) != 0);
    return true;
}

// With all 9 vertices locked nothing can move. The fixture's flags are 0, so bit 0x02 is set by
// the expansion itself, and the indices keep their order because no vertex is renumbered.
TEST(ModelDecompCloth, EveryVertexLockedNeedsNoSimulation) {
    PackedClothFixture f = Sheet(3);
    f.lock = 9;
    FullCloth c;
    ASSERT_TRUE(ExpandOne(f, &c));
    EXPECT_EQ(c.flags & 0x02, 0x02);
    EXPECT_EQ(c.renderCount, 0u);
    EXPECT_EQ(c.simIndexCount, 0u);
    EXPECT_EQ(c.weightCount, 0u);
    EXPECT_EQ(c.indices, f.indices);
}

TEST(ModelDecompCloth, SheetGetsASimulationMeshAndBoundTransitions) {
    PackedClothFixture f = Sheet(7);
    f.flags = 0x40;
    f.weights = {{10, 255}, {48, 51}};
    FullCloth c;
    ASSERT_TRUE(ExpandOne(f, &c));
    EXPECT_EQ(c.flags & 0x02, 0);
    EXPECT_EQ(c.L, 7u);
    EXPECT_LT(c.simIndexCount, c.I);
    EXPECT_GT(c.simIndexCount, 0u);
    // One weight per unlocked vertex, although the packed record names only two; the sum checked
    // below leaves nothing for the other 40.
    EXPECT_EQ(c.weightCount, 49u - 7u);
    // The locked row keeps its numbers and values; every vertex moved with
    // its value.
    for (uint32_t v = 0; v < c.V; ++v) {
        // The tag gives the number before reordering: a value of 110 means the vertex was number
        // 10. Since y is 0 across the sheet, x and z are enough to identify it.
        uint32_t old = c.values[v] - 100;
        EXPECT_EQ(c.positions[3 * v], f.positions[3 * old]) << v;
        EXPECT_EQ(c.positions[3 * v + 2], f.positions[3 * old + 2]) << v;
        if (v < 7) {
            EXPECT_EQ(old, v);
        }
    }
    // A sum does not depend on where the two weighted vertices ended up: 255 / 255 + 51 / 255 =
    // 1.2.
    float sum = 0;
    for (float w : c.weights)
        sum += w;
    EXPECT_NEAR(sum, 1.0f + 0.2f, 1e-6);
    for (uint16_t i : c.simIndices)
        EXPECT_LT(i, c.S);
    ASSERT_EQ(c.transitionWeights.size(), 3u * (c.V - c.S));
    // Weights that did not add up to 1 would pull the vertex off the plane of its three simulation
    // vertices, and a target at or above S would itself be a transition.
    for (size_t t = 0; t < c.transitionWeights.size(); t += 3) {
        EXPECT_NEAR(c.transitionWeights[t] + c.transitionWeights[t + 1] + c.transitionWeights[t + 2], 1.0f, 1e-5);
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(c.transitionVertices[t + k], c.S);
    }
    // No constraint joins two locked vertices.
    for (size_t i = 0; i < c.renderPairs.size(); i += 2)
        EXPECT_TRUE(c.renderPairs[i] >= 7 || c.renderPairs[i + 1] >= 7);
}

// The points are the corners of a unit square cut along 1-2. Pairs come triangle by triangle: 0-1,
// 1-2 and 0-2, then the bend pair 0-3 across the shared edge, then 1-3 and 2-3. The shared edge is
// listed once.
TEST(ModelDecompCloth, BendPairsFollowEachTrianglesEdges) {
    // Two triangles over the edge 1-2, nothing locked.
    std::vector<float> pos = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    std::vector<uint16_t> idx = {0, 1, 2, 2, 1, 3};
    MeshReduceAdjacency adj;
    MeshReduceBuildAdjacency(12, 4, pos.data(), 6, idx.data(), 0.1f, &adj);
    std::vector<uint16_t> pairs;
    std::vector<float> lengths;
    MdlClothConstraints(4, 12, (const uint8_t*)pos.data(), 6, idx.data(), 0, &adj, true, &pairs, &lengths);
    EXPECT_EQ(pairs, (std::vector<uint16_t>{0, 1, 1, 2, 0, 2, 0, 3, 1, 3, 2, 3}));
    ASSERT_EQ(lengths.size(), 6u);
    // Entry 3 is the pair 0-3, the square's other diagonal.
    EXPECT_NEAR(lengths[3], std::sqrt(2.0f), 1e-6);
    pairs.clear();
    lengths.clear();
    // With vertices 0 and 1 locked and bending off, 0-1 drops out for joining two locked vertices
    // and 0-3 for being the bend pair.
    MdlClothConstraints(4, 12, (const uint8_t*)pos.data(), 6, idx.data(), 2, &adj, false, &pairs, &lengths);
    EXPECT_EQ(pairs, (std::vector<uint16_t>{1, 2, 0, 2, 1, 3, 2, 3}));
}

TEST(ModelDecompCloth, IslandFailsValidation) {
    LogCapture log;
    // Triangle 0-1-2 holds the locked vertex 0; 3-4-5 floats free.
    std::vector<uint16_t> idx = {0, 1, 2, 3, 4, 5};
    EXPECT_FALSE(MdlClothValidate(6, 6, idx.data(), 1));
    EXPECT_TRUE(LoggedContaining("Cloth edge (3, 4) is not connected to a locked vertex.")) << LoggedAll();
    // Sharing one vertex is enough: 3 and 4 now reach the locked vertex 0 through 2, without a
    // common edge.
    idx = {0, 1, 2, 2, 3, 4};
    EXPECT_TRUE(MdlClothValidate(5, 6, idx.data(), 1));
    // With nothing locked, no edge can reach a locked vertex.
    EXPECT_FALSE(MdlClothValidate(5, 6, idx.data(), 0));
    // Four indices do not make whole triangles.
    EXPECT_FALSE(MdlClothValidate(5, 4, idx.data(), 1));
}

// Each case breaks one thing in a good 3 x 3 sheet, whose vertices are 0 to 8 and whose locked row
// is 0 to 2. Build takes its counts from the altered fixture, so the record's length stays
// consistent and the refusal is due to its content; with lock 20, for instance, 20 values are
// written.
TEST(ModelDecompCloth, MalformedRecordsAreRefused) {
    struct Case {
        const char* what;
        void (*breakIt)(PackedClothFixture*);
    } cases[] = {
        {"index out of range", [](PackedClothFixture* f) { f->indices[4] = 99; }},
        {"unused vertex", [](PackedClothFixture* f) { f->positions.insert(f->positions.end(), {9, 9, 9}); }},
        {"weight on a locked vertex", [](PackedClothFixture* f) { f->weights = {{1, 10}}; }},
        {"more locked than vertices", [](PackedClothFixture* f) { f->lock = 20; }},
        {"an edge of no length", [](PackedClothFixture* f) { f->positions[3 * 4] = 0.0f; }},  // 4 onto 3
        {"an edge of no number", [](PackedClothFixture* f) { f->positions[3 * 8 + 1] = NAN; }},
        {"an edge of endless length", [](PackedClothFixture* f) { f->positions[3 * 8 + 1] = INFINITY; }},
    };
    for (const Case& c : cases) {
        PackedClothFixture f = Sheet(3);
        c.breakIt(&f);
        std::vector<uint8_t> packed = f.Build(), full;
        EXPECT_FALSE(MdlDecompCloth(packed.data(), packed.size(), 1, &full)) << c.what;
    }
    // A record past the section, and a second record that is not there.
    std::vector<uint8_t> packed = Sheet(3).Build(), full;
    EXPECT_FALSE(MdlDecompCloth(packed.data(), packed.size() - 1, 1, &full));
    EXPECT_FALSE(MdlDecompCloth(packed.data(), packed.size(), 2, &full));
    // No partial output is left behind, even though the first of the two records asked for is
    // good.
    EXPECT_TRUE(full.empty());
}

// Validation agrees with networkx: every edge lies in a component that
// holds a locked vertex, and every locked vertex is used.
TEST(ModelDecompCloth, ValidationAgreesWithNetworkx) {
    // The fixed seed gives the same meshes on each run: 4 to 15 vertices, 1 to 8 triangles and 1
    // to 3 locked vertices, so lock stays below the vertex count.
    std::mt19937 rng(7);
    std::string cases;
    std::vector<bool> ours;
    for (int n = 0; n < 200; ++n) {
        uint32_t vertices = 4 + rng() % 12, triangles = 1 + rng() % 8, lock = 1 + rng() % 3;
        std::vector<uint16_t> idx;
        for (uint32_t t = 0; t < triangles; ++t) {
            // Corners are redrawn until the three differ, which ends because there are at least
            // four vertices to choose from.
            uint16_t a = (uint16_t)(rng() % vertices), b, c;
            do b = (uint16_t)(rng() % vertices); while (b == a);
            do c = (uint16_t)(rng() % vertices); while (c == a || c == b);
            idx.insert(idx.end(), {a, b, c});
        }
        LogCapture log;
        ours.push_back(MdlClothValidate(vertices, (uint32_t)idx.size(), idx.data(), lock));
        // One line per mesh, the locked count and then the indices, such as "1 0 1 2". The vertex
        // count is not passed on, so the script cannot object to an unlocked vertex that no
        // triangle uses, and MdlClothValidate has to accept it too. MdlDecompCloth refuses such a
        // record, as tested above.
        cases += std::to_string(lock);
        for (uint16_t i : idx)
            cases += " " + std::to_string(i);
        cases += "\n";
    }
    char path[] = "/tmp/tqclothXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    fputs(cases.c_str(), f);
    // Closing flushes the text to disk before the script opens the file.
    fclose(f);
    std::string script =
        "import sys, networkx as nx\n"
        "for line in open(sys.argv[1]):\n"
        "    v = [int(x) for x in line.split()]\n"
        "    lock, idx = v[0], v[1:]\n"
        "    g = nx.Graph()\n"
        "    for t in range(0, len(idx), 3):\n"
        "        a, b, c = idx[t:t+3]\n"
        "        g.add_edges_from([(a, b), (b, c), (c, a)])\n"
        "    ok = all(x in g for x in range(lock))\n"
        "    for comp in nx.connected_components(g):\n"
        "        if not any(x < lock for x in comp):\n"
        "            ok = False\n"
        "    print(1 if ok else 0)\n";
    // The shell gets the script between single quotes, so the script must not contain one.
    std::string command = "/usr/bin/python3 -c '" + script + "' " + path;
    FILE* p = popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    std::vector<bool> theirs;
    char line[16];
    while (fgets(line, sizeof(line), p))
        theirs.push_back(line[0] == '1');
    // A missing interpreter or networkx gives a nonzero status, so the test then fails and is not
    // skipped.
    EXPECT_EQ(pclose(p), 0);
    unlink(path);
    ASSERT_EQ(theirs.size(), ours.size());
    int accepted = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i], theirs[i]) << i;
        accepted += ours[i];
    }
    // The random meshes give both answers.
    EXPECT_GT(accepted, 10);
    EXPECT_LT(accepted, 190);
}

}  // namespace
