// Vertex formats: every fast path against the general conversion and both
// against the numpy model; the edge cases of conversion, packing, planes,
// texture transforms and the cloth writers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/gr/grfvfint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/tests/grtest.h"

namespace {

// Names one conversion: the format written, the format read, and whether the matrices are applied
// (1) or not (0). All three together make the lookup key, so one pair of formats can have a fast
// path with matrices and none without.
struct Triple {
    uint32_t dest, source, transform;
};

// The fast paths the back end relies on.
constexpr Triple FAST_PATHS[44] = {
    {0x0001, 0x0005, 0}, {0x0005, 0x0001, 0}, {0x0005, 0x0007, 1}, {0x0101, 0x0105, 0}, {0x0105, 0x0101, 0},
    {0x0105, 0x0105, 1}, {0x0101, 0x0103, 1}, {0x0105, 0x0107, 1}, {0x0301, 0x0305, 0}, {0x0305, 0x0301, 0},
    {0x0305, 0x0305, 1}, {0x0305, 0x0307, 1}, {0x0701, 0x0705, 0}, {0x0705, 0x0701, 0}, {0x0705, 0x0705, 1},
    {0x0705, 0x0707, 1}, {0x0F01, 0x0F05, 0}, {0x0F05, 0x0F01, 0}, {0x0F05, 0x0F05, 1}, {0x0F05, 0x0F07, 1},
    {0x0005, 0x0105, 0}, {0x0005, 0x0305, 0}, {0x0005, 0x0705, 0}, {0x0005, 0x0F05, 0}, {0x0005, 0x0107, 1},
    {0x0005, 0x0307, 1}, {0x0005, 0x0707, 1}, {0x0005, 0x0F07, 1}, {0x0705, 0x0105, 0}, {0x0705, 0x0305, 0},
    {0x0105, 0x0305, 0}, {0x0705, 0x0105, 1}, {0x0705, 0x0305, 1}, {0x0105, 0x0305, 1}, {0x0141, 0x0135, 0},
    {0x0341, 0x0335, 0}, {0x0341, 0x0337, 1}, {0x0343, 0x0337, 0}, {0x0741, 0x0735, 0}, {0x0741, 0x0737, 1},
    {0x0743, 0x0737, 0}, {0x0F41, 0x0F37, 1}, {0x0F43, 0x0F37, 0}, {0x0F41, 0x0F35, 0},
};

// Size of the matrix palette. RandomVertices reduces each group's low byte modulo this, so an
// index drawn there stays inside the vector RandomTransforms returns; the two must change
// together.
constexpr uint32_t TRANSFORMS = 5;

std::vector<GrMatrix> RandomTransforms(std::mt19937& rng) {
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    std::vector<GrMatrix> m(TRANSFORMS);
    for (GrMatrix& t : m) {
        for (auto& row : t.m)
            for (float& v : row)
                v = d(rng);
        // The random values fill the whole matrix, so both flags are set. As
        // TextureTransformsByTheirFlags shows, code may read only the entries that the flags
        // announce.
        t.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    }
    return m;
}

// Random vertices: floats in [-1, 1], colours of any bits, group words whose
// low byte names one of the transforms and whose high bytes are noise.
std::vector<uint8_t> RandomVertices(uint32_t fvf, uint32_t count, std::mt19937& rng) {
    const GrFvfLayout layout(fvf);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<uint8_t> bytes((size_t)count * layout.stride);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* v = &bytes[(size_t)i * layout.stride];
        for (uint32_t bit = 0; bit < 16; ++bit) {
            // A negative offset marks a component the format lacks; it takes no bytes and draws
            // nothing from the generator.
            if (layout.offset[bit] < 0)
                continue;
            uint8_t* c = v + layout.offset[bit];
            uint32_t words = GrFvfLayout::ComponentBytes(bit) / 4;
            for (uint32_t w = 0; w < words; ++w) {
                uint32_t word;
                if (bit == 1) {
                    // Only the low byte may select a matrix. The noise above it makes a converter
                    // that uses the whole word index far outside the palette instead of passing by
                    // luck.
                    word = (rng() & 0xFFFFFF00u) | (rng() % TRANSFORMS);
                } else if (bit == 3 || bit == 6) {
                    // Raw bits rather than a float, so patterns that are NaNs when read as floats
                    // turn up too; these words have to be carried over as integers.
                    word = rng();
                } else {
                    float f = d(rng);
                    memcpy(&word, &f, 4);
                }
                memcpy(c + 4 * w, &word, 4);
            }
        }
    }
    return bytes;
}

// Holds one conversion until the oracle has answered the whole batch. The answers carry no labels,
// so the cases must stay in the order in which AddCase wrote them.
struct OracleCase {
    Triple triple;
    std::vector<uint8_t> expected;  // filled from the oracle
    std::vector<uint8_t> ours;
};

// Appends one record: five header words, the matrix entries without their flags, then the source
// vertices. No byte length is sent for the vertices; it follows from the count and the source
// format's stride. The matrices are written even when the transform word is 0, so the record keeps
// one shape.
void AddCase(OracleInput* in, const Triple& t, uint32_t count, const std::vector<GrMatrix>& transforms,
             const std::vector<uint8_t>& source) {
    in->U32(t.dest);
    in->U32(t.source);
    in->U32(t.transform);
    in->U32(count);
    in->U32((uint32_t)transforms.size());
    for (const GrMatrix& m : transforms)
        in->Raw(m.m, sizeof(m.m));
    in->Raw(source.data(), source.size());
}

TEST(GrFvf, RegistryHoldsTheFastPathsOfTheTable) {
    // The triples in the table are distinct, so this count and the successful lookups below
    // together show that nothing else is registered. A new fast path needs both a table row and a
    // new count here.
    ASSERT_EQ(IGrFvfGetConverterCount(), 44u);
    for (const Triple& t : FAST_PATHS) {
        const GrFvfConverter* c = IGrFvfFindConverter(t.dest, t.source, t.transform);
        ASSERT_TRUE(c) << std::hex << t.dest << " " << t.source << " " << t.transform;
        EXPECT_EQ(c->m_destFvf, t.dest);
        EXPECT_EQ(c->m_sourceFvf, t.source);
    }
    // Both pairs are registered with a transform only. Without one, the first is a plain copy of
    // equal formats, and the second would drop the group words without applying them.
    EXPECT_FALSE(IGrFvfFindConverter(0x0105, 0x0105, 0));
    EXPECT_FALSE(IGrFvfFindConverter(0x0005, 0x0007, 0));
}

// Each fast path writes exactly the general conversion's bytes, and both
// match the numpy model (float32 arithmetic summed left to right).
TEST(GrFvf, FastPathsWriteTheGeneralConversionsBytesAndNumpysToo) {
    std::mt19937 rng(31);
    std::vector<GrMatrix> transforms = RandomTransforms(rng);
    OracleInput in;
    std::vector<OracleCase> cases;
    // Formats no fast path serves go through the general conversion only.
    const Triple general[] = {
        {0x0709, 0x0105, 0},  // colour and two sets only in the destination
        {0x003D, 0x0033, 1},  // directions only in the source, a colour only in the destination
        {0x0147, 0x0137, 0},  // group kept, frame packed unturned
        {0x0141, 0x0177, 1},  // frame in both: copied, not turned
        {0x0545, 0x0317, 1},  // sets 0 and 2 from sets 0 and 1, turned tangent dropped
        {0x00FF, 0x000B, 0},  // everything but coordinates from position, group and colour
    };
    std::vector<Triple> all(std::begin(FAST_PATHS), std::end(FAST_PATHS));
    all.insert(all.end(), std::begin(general), std::end(general));
    in.U32((uint32_t)all.size());
    // Not a multiple of 2, 4 or 8, so a path that worked in batches would also have to get its
    // remainder right.
    constexpr uint32_t COUNT = 37;
    for (const Triple& t : all) {
        OracleCase c;
        c.triple = t;
        std::vector<uint8_t> source = RandomVertices(t.source, COUNT, rng);
        uint32_t destStride = GrFvfGetStride(t.dest);
        // Both buffers start with the same fill and have eight spare bytes at the end, so
        // comparing them whole also catches bytes one path leaves unwritten or writes too far.
        std::vector<uint8_t> fast((size_t)COUNT * destStride + 8, 0xCD), slow(fast.size(), 0xCD);
        // ConvertFvf picks the path itself, while the next call forces the general one. For the
        // six extra triples this comparison proves little, and the oracle's answer is the real
        // check.
        ConvertFvf(fast.data(), 0, t.dest, source.data(), t.source, COUNT, transforms.data(), t.transform);
        IGrFvfConvertGeneral(slow.data(), t.dest, source.data(), t.source, COUNT, transforms.data(), t.transform);
        EXPECT_EQ(fast, slow) << std::hex << t.dest << " from " << t.source;
        // Nothing past the last vertex.
        EXPECT_EQ(fast[fast.size() - 1], 0xCD);
        // Cuts off the spare bytes, because the oracle returns vertices only and the running
        // offset below advances by this size.
        fast.resize((size_t)COUNT * destStride);
        c.ours = fast;
        AddCase(&in, t, COUNT, transforms, source);
        cases.push_back(c);
    }
    std::vector<uint8_t> out = RunOracle("fvf", in.bytes);
    size_t at = 0;
    for (const OracleCase& c : cases) {
        // Must come before the slice: a short answer would otherwise form iterators past the end
        // of the output.
        ASSERT_LE(at + c.ours.size(), out.size());
        std::vector<uint8_t> expected(out.begin() + at, out.begin() + at + c.ours.size());
        at += c.ours.size();
        EXPECT_EQ(c.ours, expected) << std::hex << c.triple.dest << " from " << c.triple.source << " transform "
                                    << c.triple.transform;
    }
    // Every byte has to be claimed by a case; a surplus would mean that the two sides disagree on
    // a stride or a count.
    EXPECT_EQ(at, out.size());
}

TEST(GrFvf, PackedVectorsMatchNumpyAndTheFixedPoints) {
    struct Case {
        Coord3f v;
        uint32_t packed;
    } cases[] = {{{1, 0, 0}, 0xFF8080}, {{0, 0, -1}, 0x808000}, {{-1, -1, -1}, 0}, {{1, 1, 1}, 0xFFFFFF}};
    // x lands in bits 16 to 23, y in 8 to 15 and z in 0 to 7. A component of -1 gives 0x00, 0
    // gives 0x80 and 1 gives 0xFF, so {1, 0, 0} packs to 0xFF8080.
    for (const Case& c : cases)
        EXPECT_EQ(GrFvfPackVector(&c.v), c.packed) << c.v.x << " " << c.v.y << " " << c.v.z;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<Coord3f> v(2000);
    for (Coord3f& c : v)
        c = {d(rng), d(rng), d(rng)};
    // Values next to the steps of the quantisation.
    for (int q = 0; q < 256; ++q) {
        // Solves c * 0.4999995 + 0.5 = q / 256 for the input at which byte value q begins: q = 128
        // gives 0, and q = 0 gives a value just below -1, so inputs slightly out of range are
        // compared as well.
        float c = (q / 256.0f - 0.5f) / 0.4999995231628418f;
        // x sits on the step, y one float above it and z one float below, where a different
        // rounding or order of operations would first show.
        v.push_back({c, std::nextafter(c, 2.0f), std::nextafter(c, -2.0f)});
    }
    OracleInput in;
    in.U32((uint32_t)v.size());
    in.Raw(v.data(), v.size() * sizeof(Coord3f));
    std::vector<uint8_t> out = RunOracle("pack", in.bytes);
    ASSERT_EQ(out.size(), 4 * v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        uint32_t expected;
        memcpy(&expected, &out[4 * i], 4);
        ASSERT_EQ(GrFvfPackVector(&v[i]), expected) << i;
    }
}

TEST(GrFvf, StridesAndCoordinateCounts) {
    struct Case {
        uint32_t fvf, stride, sets;
    } cases[] = {{0x0109, 24, 1}, {0x0F37, 84, 4}, {0x0189, 24, 1}, {0x0080, 0, 0}, {0x0105, 32, 1},
                 {0xFFFF, 132, 8}, {0x0500, 16, 3}, {0x12340001, 12, 0}};
    // The stride adds up the components present, but the set count is the highest set plus one:
    // 0x0500 holds sets 0 and 2, so 2 * 8 = 16 bytes and a count of 3. Bit 0x0080 takes no space,
    // and bits above the low sixteen are ignored, so 0x12340001 is a bare 12-byte position.
    for (const Case& c : cases) {
        EXPECT_EQ(GrFvfGetStride(c.fvf), c.stride) << std::hex << c.fvf;
        EXPECT_EQ(GrFvfGetStride(c.fvf), GrFvfLayout(c.fvf).stride) << std::hex << c.fvf;
        EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(c.fvf), c.sets) << std::hex << c.fvf;
    }
    EXPECT_EQ(GR_FVF_TEXCOORDS(3), 0x0700u);
    uint32_t fvf, stride;
    // Two sets give 0x0300, and position, group and normal add 0x0007; the stride is 12 + 4 + 12 +
    // 2 * 8 = 44. The second call yields position and one set only, 12 + 8 = 20.
    GrFvfMakeModelFormat(1, 2, 3, &fvf, &stride);
    EXPECT_EQ(fvf, 0x0307u);
    EXPECT_EQ(stride, 44u);
    GrFvfMakeModelFormat(0, 1, 1, &fvf, &stride);
    EXPECT_EQ(fvf, 0x0101u);
    EXPECT_EQ(stride, 20u);
}

TEST(GrFvf, ConversionEdgeCases) {
    std::mt19937 rng(3);
    std::vector<GrMatrix> transforms = RandomTransforms(rng);
    // No vertices: nothing written, with or without a fast path.
    for (Triple t : {Triple{0x0105, 0x0107, 1}, Triple{0x0709, 0x0105, 0}}) {
        std::vector<uint8_t> dest(64, 0xAB);
        // The source is null here, so a count of zero must return before any vertex is read.
        ConvertFvf(dest.data(), 0, t.dest, nullptr, t.source, 0, transforms.data(), t.transform);
        EXPECT_EQ(dest, std::vector<uint8_t>(64, 0xAB));
    }
    // Equal formats without a transform are copied byte for byte, group
    // words and float patterns alike.
    std::vector<uint8_t> source = RandomVertices(0x0107, 5, rng);
    source[3] = 0xFF;
    source[2] = 0xC0;  // a NaN position
    std::vector<uint8_t> dest(source.size());
    ConvertFvf(dest.data(), 0, 0x0107, source.data(), 0x0107, 5, nullptr, 0);
    // Compared as bytes, since a NaN is unequal even to itself as a float.
    EXPECT_EQ(dest, source);
    // A grouped source into a format without groups is moved even when no
    // transform is asked: vertex i by the transform its low byte names.
    std::vector<uint8_t> grouped = RandomVertices(0x0003, 4, rng);
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t word = 0xABCD0000u | (i % TRANSFORMS);
        memcpy(&grouped[16 * i + 12], &word, 4);
    }
    std::vector<float> moved(3 * 4);
    // The up-call has no transform argument, so the choice has to follow from the two formats.
    IGrGetUpcalls()->fvfConvertVertices(moved.data(), 0x0001, grouped.data(), 0x0003, 4, transforms.data());
    for (uint32_t i = 0; i < 4; ++i) {
        Coord3f p;
        memcpy(&p, &grouped[16 * i], 12);
        Coord3f expected = GrMatrixApplyPoint(&transforms[i % TRANSFORMS], &p);
        // Exact equality is intended: the conversion must do its arithmetic in the same order as
        // GrMatrixApplyPoint, not merely come close.
        EXPECT_EQ(moved[3 * i], expected.x);
        EXPECT_EQ(moved[3 * i + 1], expected.y);
        EXPECT_EQ(moved[3 * i + 2], expected.z);
    }
    // Written from a vertex index on.
    std::vector<uint8_t> offset(3 * 24, 0x11);
    // Destination vertex 2 of a 24-byte format starts at byte 48, so byte 47 must keep its fill.
    // The source is read as bare positions, and the normal it lacks is written as zeros from byte
    // 60 on.
    ConvertFvf(offset.data(), 2, 0x0005, grouped.data(), 0x0001, 1, nullptr, 0);
    EXPECT_EQ(offset[47], 0x11);
    EXPECT_EQ(memcmp(&offset[48], grouped.data(), 12), 0);
    EXPECT_EQ(offset[60], 0);
    // Applying the matrices and keeping the group words exclude each other: the vertices would be
    // moved already and still name a matrix.
    EXPECT_DEATH(ConvertFvf(dest.data(), 0, 0x0107, source.data(), 0x0105, 1, transforms.data(), 1),
                 "!transform \\|\\| !\\(destFvf & GR_FVF_GROUP\\)");
}

class DroppingConverter final : public GrFvfConverter {
public:
    void Convert(uint8_t*, const uint8_t*, const uint8_t*, uint32_t, const GrMatrix*) const override {}
};

TEST(GrFvfDeathTest, AFastPathThatDropsGroupsMustTransform) {
    // The statement runs in a child process, so even a registration that went through would not
    // disturb the count of 44 checked elsewhere.
    EXPECT_DEATH(
        {
            static DroppingConverter record;
            GrFvfRegisterConverter(&record, 0x0001, 0x0003, 0);
        },
        "transform \\|\\| \\(destFvf & GR_FVF_GROUP\\) \\|\\| !\\(sourceFvf & GR_FVF_GROUP\\)");
}

TEST(GrFvf, PlaneDistancesUseTheGroupsLowByte) {
    const float planes[3][4] = {{1, 0, 0, 0}, {0, 1, 0, -1}, {0, 0, 2, 0.5f}};
    struct Vertex {
        float p[3];
        uint32_t group;
    } vertices[3] = {{{3, 4, 5}, 0x0000}, {{3, 4, 5}, 0x7701}, {{3, 4, 5}, 0x0102}};
    // Group words 0x0000, 0x7701 and 0x0102 select planes 0, 1 and 2: 3 * 1 = 3, then 4 - 1 = 3,
    // then 5 * 2 + 0.5 = 10.5.
    float out[3];
    // As the back end calls it.
    IGrGetUpcalls()->fvfComputePlaneDistances(out, vertices, 0x0003, 3, planes);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 3.0f);
    EXPECT_EQ(out[2], 10.5f);
    // Without groups every vertex takes the first plane.
    float positions[2][3] = {{-2, 9, 9}, {7, 0, 0}};
    GrFvfComputePlaneDistances(out, positions, 0x0001, 2, planes);
    EXPECT_EQ(out[0], -2.0f);
    EXPECT_EQ(out[1], 7.0f);
}

TEST(GrFvf, TextureTransformsByTheirFlags) {
    // Position and two sets: set 1 lies at byte 20 of 28.
    struct Vertex {
        float p[3], uv0[2], uv1[2];
    };
    // Builds three fresh vertices per call, because the transform works in place. Set 1 holds (1 +
    // i, 2), and the nines in set 0 reveal a write to the wrong set.
    auto run = [](const GrMatrix& m, uint32_t first, uint32_t count) {
        std::vector<Vertex> v(3);
        for (uint32_t i = 0; i < 3; ++i)
            v[i] = {{0, 0, 0}, {9, 9}, {1.0f + i, 2.0f}};
        GrFvfTransformTexCoords(v.data(), first, 0x0301, 1, count, &m);
        return v;
    };
    GrMatrix m = {{{2, 3, 0, 0.5f}, {5, 7, 0, 0.25f}, {0, 0, 1, 0}}, 0};
    // With flags 0 only the translation column counts: vertex 1 goes from (2, 2) to (2.5, 2.25),
    // and the 2, 3, 5 and 7 are ignored.
    std::vector<Vertex> v = run(m, 1, 2);
    EXPECT_EQ(v[0].uv1[0], 1.0f);  // before `first`
    EXPECT_EQ(v[1].uv1[0], 2.5f);
    EXPECT_EQ(v[1].uv1[1], 2.25f);
    EXPECT_EQ(v[1].uv0[0], 9.0f);
    // Scale alone reads the diagonal and the translation; the off-diagonal 3 and 5 must have no
    // effect.
    m.flags = GR_MATRIX_SCALE;
    v = run(m, 0, 1);
    EXPECT_EQ(v[0].uv1[0], 2.5f);   // 2 * 1 + 0.5
    EXPECT_EQ(v[0].uv1[1], 14.25f);  // 7 * 2 + 0.25
    m.flags = GR_MATRIX_ROTATION;
    v = run(m, 0, 1);
    EXPECT_EQ(v[0].uv1[0], 8.5f);   // 2 * 1 + 3 * 2 + 0.5
    EXPECT_EQ(v[0].uv1[1], 19.25f);  // 5 * 1 + 7 * 2 + 0.25
    // The identity translation with flags 0 leaves everything.
    GrMatrix none = {{{5, 5, 5, 0}, {5, 5, 5, 0}, {5, 5, 5, 5}}, 0};
    v = run(none, 0, 3);
    EXPECT_EQ(v[2].uv1[0], 3.0f);
    std::vector<Vertex> w(1);
    // The format has sets 0 and 1, so 2 is the first index out of range.
    EXPECT_DEATH(GrFvfTransformTexCoords(w.data(), 0, 0x0301, 2, 1, &m),
                 "texCoord < GR_FVF_TEXCOORD_COUNT\\(destFvf\\)");
}

TEST(GrFvf, ClothWritersLayOutFrontAndBackFaces) {
    const Coord3f positions[2] = {{1, 2, 3}, {4, 5, 6}};
    const Coord3f normals[2] = {{0, 1, 0}, {0.5f, 0, -1}};
    for (uint32_t n = 1; n <= 4; ++n) {
        // Two vertices with n pairs each, all pairs of the first vertex before those of the
        // second. The values all differ, so a misplaced coordinate is noticed.
        std::vector<float> uv(2 * n * 2);
        for (size_t i = 0; i < uv.size(); ++i)
            uv[i] = 0.25f * i;
        for (uint32_t flipped = 0; flipped < 2; ++flipped) {
            const ClothVertexEmitter* emitter = IGrClothFindEmitter(n, flipped);
            ASSERT_TRUE(emitter);
            uint32_t stride = GrFvfGetStride(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(n));
            EXPECT_EQ(stride, 24 + 8 * n);
            std::vector<float> out(2 * stride / 4);
            emitter->Emit(out.data(), positions, normals, uv.data(), 2);
            const float* second = &out[stride / 4];
            EXPECT_EQ(second[0], 4.0f);
            EXPECT_EQ(second[3], flipped ? -0.5f : 0.5f);
            EXPECT_EQ(second[5], flipped ? 1.0f : -1.0f);
            // The back face's normal has to come from subtracting from zero; a plain negation
            // would give -0, which EXPECT_EQ treats as equal to 0, hence the look at the sign bit.
            EXPECT_FALSE(std::signbit(flipped ? second[4] : out[3]));  // 0 - 0 is +0
            EXPECT_EQ(second[6], uv[2 * n]);
            // Last coordinate of the second vertex: for n = 2, float 9 of the vertex is uv[7].
            EXPECT_EQ(second[6 + 2 * n - 1], uv[4 * n - 1]);
        }
    }
    // Writers exist for one to four sets; a larger count yields null, which a caller has to check.
    EXPECT_FALSE(IGrClothFindEmitter(5, 0));
}

}  // namespace
