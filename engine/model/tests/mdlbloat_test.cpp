/*
 * Builds packed models in memory, expands them with MdlBloat and checks the streams that land in
 * an in-memory archive. A test changes the fields of a PackedModel and calls Build for the
 * container bytes. The fixture opens one archive and makes it the default, which is how MdlBloat,
 * given just an id, finds where to store. Results are then looked up by id and stream: 2 holds the
 * full model, 11 the collision form, 1 the image and 12 a further chunk. Each model gets an id of
 * its own, so streams of one can't be taken for those of another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlcollision.h"
#include "engine/model/model.h"
#include "engine/model/mdlfile.h"
#include "engine/model/tests/mdltestlog.h"
#include "engine/model/tests/mdltestpacked.h"
#include "tests/support/testarchive.h"

namespace {

// Writes the version, the count and then the names. The list {u"a"} takes 12 bytes: two words of
// 4, then the letter and its terminator at 2 bytes each. The size in the expected error text below
// depends on this.
std::vector<uint8_t> NameList(uint32_t version, const std::vector<std::u16string>& names) {
    TestBytes b;
    b.U32(version).U32((uint32_t)names.size());
    for (const auto& n : names)
        b.Wide(n);
    return b.b;
}

// A packed model: geometry, skeleton, texture names and collision chunks.
struct PackedModel {
    // Type 2 is expanded in one call and type 5 in two; a container of type 1 is left alone.
    uint8_t type = 2;
    PackedGeom geom;
    PackedSkel skel;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> extra;

    PackedModel() { geom.meshes.push_back(GridMesh(4)); }
    std::vector<uint8_t> Build() const {
        TestContainer c;
        c.type = type;
        c.Chunk(3000, geom.Build()).Chunk(3001, skel.Build()).Chunk(3003, NameList(1, {u"bark.dds"}));
        TestBytes shapes;
        // Version 2 and a count of 1, then one record of four bytes and three floats. That makes
        // the 16 bytes of shape data expected after expansion.
        shapes.U32(2).U32(1).U8(1).U8(2).U8(3).U8(4).F32(1).F32(2).F32(3);
        c.Chunk(3002, shapes.b);
        for (const auto& e : extra)
            c.Chunk(e.first, e.second);
        return c.Build();
    }
};

class ModelBloat : public testing::Test {
protected:
    void SetUp() override {
        FileSetArchiveApi(&s_memoryApi);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        // The archive is closed while the api it was opened through is still installed.
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
    }
    // Tells whether a stream exists without failing the test, so it also serves for streams that
    // must be absent. Read, by contrast, records a failure and returns what it has.
    bool Has(uint32_t id, uint8_t stream) {
        std::vector<uint8_t> bytes;
        return TestArchiveRead(m_archive, id, stream, &bytes);
    }
    std::vector<uint8_t> Read(uint32_t id, uint8_t stream) {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(TestArchiveRead(m_archive, id, stream, &bytes)) << id << ":" << (int)stream;
        return bytes;
    }
    // Puts raw bytes in place without expanding them, for tests of code that fetches its own input
    // from the archive.
    void Store(uint32_t id, uint8_t stream, const std::vector<uint8_t>& bytes) {
        int error = 0;
        HFile f = FileOpenArchive(m_archive, id, stream, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(f);
        FileWrite(f, bytes.data(), (uint32_t)bytes.size());
        HandleClose(f);
    }
    // Reads the geometry and skeleton of stream 2.
    void ReadFull(uint32_t id, ModelGeom* geom, ModelSkel* skel) {
        // The container is opened in place over this vector, so the vector has to live until the
        // handle is closed at the end.
        std::vector<uint8_t> bytes = Read(id, 2);
        HRiff riff = RiffOpenMemory(RIFF_OPEN_IN_PLACE, (uint32_t)bytes.size(), bytes.data());
        ASSERT_TRUE(riff);
        uint32_t size = 0;
        const void* names = RiffChunkLock(riff, MODEL_CHUNK_TEXTURE_NAMES, &size);
        // The names go into geom before ModelGeomRead fills the rest, and tests look at them
        // afterwards, so that reader has to leave textureNames as it finds them.
        ModelReadNameList(names, size, &geom->textureNames);
        if (names)
            RiffChunkUnlock(riff, MODEL_CHUNK_TEXTURE_NAMES);
        const void* g = RiffChunkLock(riff, MODEL_CHUNK_GEOMETRY, &size);
        EXPECT_EQ(ModelGeomRead(geom, g, size), 0u);
        if (g)
            RiffChunkUnlock(riff, MODEL_CHUNK_GEOMETRY);
        const void* s = RiffChunkLock(riff, MODEL_CHUNK_SKELETON, &size);
        // Callers may pass the same skeleton twice, as the test of reduced levels does for ids 71
        // and 72, so the old contents are dropped first.
        ModelSkelClear(skel);
        EXPECT_EQ(ModelSkelRead(skel, s, size), 0u);
        if (s)
            RiffChunkUnlock(riff, MODEL_CHUNK_SKELETON);
        HandleClose(riff);
    }

    // Static, because its address stays installed from SetUp to TearDown.
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    HArchive m_archive = nullptr;
};

TEST_F(ModelBloat, ExpandsMeshesWithinTheirQuantisation) {
    PackedModel model;
    std::vector<uint8_t> packed = model.Build();
    // Captures the log so that a failed expansion prints its reason with the assertion.
    LogCapture log;
    ASSERT_TRUE(MdlBloat(70, packed.data(), (uint32_t)packed.size(), nullptr)) << LoggedAll();
    EXPECT_FALSE(Has(70, 1));
    ModelGeom geom;
    ModelSkel skel;
    ReadFull(70, &geom, &skel);
    EXPECT_EQ(geom.textureNames, (std::vector<std::u16string>{u"bark.dds"}));
    ASSERT_EQ(geom.meshes.size(), 1u);
    const ModelMesh& m = geom.meshes[0];
    const PackedMesh& src = model.geom.meshes[0];
    EXPECT_EQ(m.fvf, 0x105u);  // position, normal, one texture set
    EXPECT_EQ(m.indices[0], src.indices);
    // Both limits 0: all three counts equal, no reduced lists.
    EXPECT_EQ(m.indexCount[1], m.indexCount[0]);
    EXPECT_EQ(m.indexCount[2], m.indexCount[0]);
    for (uint32_t v = 0; v < m.vertexCount; ++v) {
        // Vertices lie m.stride bytes apart, and each starts with eight floats: 0 to 2 are the
        // position, 3 to 5 the normal, 6 and 7 the texture coordinates.
        float f[8];
        memcpy(f, &m.vertices[v * m.stride], sizeof(f));
        for (int k = 0; k < 3; ++k) {
            // Positions must come back exactly. Normals and texture coordinates may differ a
            // little; 1.0 / 65535 is one step of a 16-bit value over a range of 1.
            EXPECT_EQ(f[k], src.positions[v][k]);
            EXPECT_NEAR(f[3 + k], src.normals[v][k], 1e-3) << v;
        }
        EXPECT_NEAR(f[6], src.uvs[v][0], 1.0 / 65535);
        EXPECT_NEAR(f[7], src.uvs[v][1], 1.0 / 65535);
    }
    EXPECT_EQ(m.transformIndices, (std::vector<uint32_t>{3}));
    EXPECT_EQ(skel.sequences.size(), 2u);
    // The collision form: class flags, shapes and the cylinder.
    std::vector<uint8_t> collision = Read(70, 11);
    uint32_t skelFlags = 0, geomFlags = 0;
    std::vector<uint8_t> shapes;
    std::vector<ModelCylinder> cylinders;
    ModelReadShapesFrom(collision.data(), collision.size(), &skelFlags, &geomFlags, &shapes, &cylinders);
    EXPECT_EQ(geomFlags, 0x40u);
    EXPECT_EQ(skelFlags, 0x4u);
    EXPECT_EQ(shapes.size(), 16u);
    ASSERT_EQ(cylinders.size(), 1u);
    EXPECT_EQ(cylinders[0].top, 90.0f);
}

TEST_F(ModelBloat, ReducedLevelsFollowTheCostLimits) {
    PackedModel model;
    model.geom.meshes[0] = GridMesh(12);
    model.geom.meshes[0].seams = {0, 11};
    // With both limits at 0 nothing is reduced. Here the second limit is far above the first, so
    // level 2 has to drop more than level 1.
    model.geom.limit1 = 2.0f;
    model.geom.limit2 = 1e9f;
    std::vector<uint8_t> packed = model.Build();
    ASSERT_TRUE(MdlBloat(71, packed.data(), (uint32_t)packed.size(), nullptr));
    ModelGeom geom;
    ModelSkel skel;
    ReadFull(71, &geom, &skel);
    const ModelMesh& m = geom.meshes[0];
    // Level 1 must lose over a tenth of the indices: of 600, fewer than 540 may remain.
    EXPECT_LT(m.indexCount[1], 0.9f * m.indexCount[0]);
    EXPECT_LT(m.indexCount[2], m.indexCount[1]);
    for (int level = 1; level < 3; ++level) {
        ASSERT_EQ(m.indices[level].size(), m.indexCount[level]);
        // Marks the vertices a reduced list still refers to. Reduced levels index the same vertex
        // array as the full one, so vertexCount bounds them all.
        std::vector<bool> used(m.vertexCount);
        for (uint16_t i : m.indices[level])
            used[i] = true;
        EXPECT_TRUE(used[0] && used[11]) << level;  // the seam vertices stay
    }
    // The packed flags 0x2 and 0x4 switch the levels off.
    model.geom.meshes[0].flags = 0x6;
    packed = model.Build();
    // The cost limits set above still apply to this model, so equal counts show that the flags
    // override them.
    ASSERT_TRUE(MdlBloat(72, packed.data(), (uint32_t)packed.size(), nullptr));
    ReadFull(72, &geom, &skel);
    EXPECT_EQ(geom.meshes[0].indexCount[2], geom.meshes[0].indexCount[0]);
}

TEST_F(ModelBloat, OtherContainerTypesAreLeftAlone) {
    PackedModel model;
    model.type = 1;
    std::vector<uint8_t> packed = model.Build();
    // True means that there was no error, not that something was stored. Whoever needs the
    // expanded model has to look for its stream.
    EXPECT_TRUE(MdlBloat(73, packed.data(), (uint32_t)packed.size(), nullptr));
    EXPECT_FALSE(Has(73, 2));
    EXPECT_FALSE(Has(73, 11));
}

TEST_F(ModelBloat, TypeFiveNeedsBothCallsOfTheDownloadForm) {
    PackedModel model;
    model.type = 5;
    TestBytes image;
    // Four words make a 16-byte header, and the last of them is the offset of the image bytes,
    // which here follow directly at 16.
    image.U32(1).U32(0).U32(1).U32(16).U8('I').U8('M').U8('G');
    model.extra = {{4003, image.b}, {4010, {9, 8, 7}}};
    std::vector<uint8_t> packed = model.Build();
    // Must be null before the first call. That call stores the model and the collision form and
    // leaves a state behind; the second call, given the same state, stores the image streams and
    // sets it back to null.
    MdlBloatState* state = nullptr;
    ASSERT_TRUE(MdlBloat(74, packed.data(), (uint32_t)packed.size(), &state));
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(Has(74, 2));
    EXPECT_TRUE(Has(74, 11));
    EXPECT_FALSE(Has(74, 1));
    ASSERT_TRUE(MdlBloat(74, packed.data(), (uint32_t)packed.size(), &state));
    EXPECT_EQ(state, nullptr);
    // Stream 1 is the whole image chunk with its header, not just the bytes the offset points to.
    EXPECT_EQ(Read(74, 1), image.b);
    EXPECT_EQ(Read(74, 12), (std::vector<uint8_t>{9, 8, 7}));
    // A type-2 file is complete after one call.
    model.type = 2;
    packed = model.Build();
    ASSERT_TRUE(MdlBloat(75, packed.data(), (uint32_t)packed.size(), &state));
    EXPECT_EQ(state, nullptr);
    // The download's cell holds a handle between its two calls.
    model.type = 5;
    packed = model.Build();
    // Starts at 0, and the same cell has to be passed to both calls. Both return 1, so it is the
    // cell that tells whether another call is due: nonzero after the first, 0 after the second.
    uint32_t cell = 0;
    EXPECT_EQ(MdlDecompressFile(76, (uint32_t)packed.size(), packed.data(), &cell), 1u);
    EXPECT_NE(cell, 0u);
    EXPECT_FALSE(Has(76, 1));
    EXPECT_EQ(MdlDecompressFile(76, (uint32_t)packed.size(), packed.data(), &cell), 1u);
    EXPECT_EQ(cell, 0u);
    EXPECT_TRUE(Has(76, 1));
    EXPECT_TRUE(Has(76, 12));
}

TEST_F(ModelBloat, ImageStreamsForTheUserInterface) {
    PackedModel model;
    model.type = 5;
    TestBytes image;
    image.U32(1).U32(0).U32(1).U32(16).U8(1);
    model.extra = {{4003, image.b}};
    // The packed file is stored as stream 0 because the function gets nothing but the id. MdlBloat
    // is not called in this test.
    Store(77, 0, model.Build());
    EXPECT_TRUE(IMdlDecompUnpackUiImpostor(77));
    EXPECT_EQ(Read(77, 1), image.b);
    // This model has no chunk 4010, so the stream made from it must be absent as well.
    EXPECT_FALSE(Has(77, 12));
    // Nothing was stored under id 78, and a missing file has to give false.
    EXPECT_FALSE(IMdlDecompUnpackUiImpostor(78));
    // An image offset outside its chunk writes nothing.
    TestBytes bad;
    // The chunk is 17 bytes long, four words and one byte, so offset 40 points past its end.
    bad.U32(1).U32(0).U32(1).U32(40).U8(1);
    model.extra = {{4003, bad.b}};
    Store(79, 0, model.Build());
    EXPECT_FALSE(IMdlDecompUnpackUiImpostor(79));
    EXPECT_FALSE(Has(79, 1));
}

// A way to damage a model and the text the log must then contain. breakIt is a plain function
// pointer, so the lambdas can't capture anything.
struct BrokenCase {
    const char* what;
    void (*breakIt)(PackedModel*);
    const char* report;
};

TEST_F(ModelBloat, BrokenChunksAreReportedAndNothingIsStored) {
    // Each case damages one part of an otherwise good model. Index 16, for example, is one past
    // the last of the 16 vertices of GridMesh(4).
    const BrokenCase cases[] = {
        {"texture list of version 2", [](PackedModel* m) { m->extra = {{3003, NameList(2, {u"a"})}}; },
         "chunk 3003 size 12 flags 0"},
        {"shapes of version 3", [](PackedModel* m) { m->extra = {{3002, {3, 0, 0, 0, 0, 0, 0, 0}}}; },
         "chunk 3002 size 8 flags 0"},
        {"texture runs that do not add up", [](PackedModel* m) { m->geom.meshes[0].badRuns = true; },
         "chunk 3000"},
        {"vertex index out of range", [](PackedModel* m) { m->geom.meshes[0].indices[2] = 16; }, "chunk 3000"},
        {"trailing byte", [](PackedModel* m) { m->geom.trailing = 1; }, "flags 40"},
        {"five lights", [](PackedModel* m) { m->geom.lights = 5; }, "chunk 3000"},
        {"broken key stream", [](PackedModel* m) { m->skel.translationTimes = {5, 4}; }, "chunk 3001 size"},
        {"planes without a count", [](PackedModel* m) { m->extra = {{3007, {1, 0, 0, 0, 0, 0, 0, 0}}}; },
         "chunk 3007"},
    };
    uint32_t id = 100;
    for (const BrokenCase& c : cases) {
        PackedModel model;
        c.breakIt(&model);
        std::vector<uint8_t> packed = model.Build();
        // Chunks are found first by id; the extra ones replace the defaults.
        LogCapture log;
        EXPECT_FALSE(MdlBloat(id, packed.data(), (uint32_t)packed.size(), nullptr)) << c.what;
        // The ids run from 100 to 107, so their hex form starts with zeros. Stopping there lets
        // one text serve all cases.
        EXPECT_TRUE(LoggedContaining(std::string("Model Decomp failed on '0x0000") + "")) << c.what << LoggedAll();
        EXPECT_TRUE(LoggedContaining(c.report)) << c.what << "\n" << LoggedAll();
        EXPECT_TRUE(LoggedContaining("checksum ")) << c.what;
        // Damage in one chunk must keep both streams out, even the one not made from it. So all
        // chunks have to be checked before the first stream is written.
        EXPECT_FALSE(Has(id, 2)) << c.what;
        EXPECT_FALSE(Has(id, 11)) << c.what;
        ++id;
    }
    // A short shape chunk is simply left out.
    PackedModel model;
    // Six bytes can't hold the version and count words, which take eight. A full eight bytes with
    // version 3, as in the cases above, is an error instead.
    model.extra = {{3002, {2, 0, 0, 0, 0, 0}}};
    std::vector<uint8_t> packed = model.Build();
    // The check for an empty log relies on the capture not showing what the cases above have
    // logged.
    LogCapture log;
    EXPECT_TRUE(MdlBloat(id, packed.data(), (uint32_t)packed.size(), nullptr));
    EXPECT_TRUE(s_logged.empty()) << LoggedAll();
}

TEST(ModelBloatChecksum, PublishedValue) {
    // The length is passed separately, so the terminating zero of the literal is not summed. The
    // value is fixed: any change to the algorithm shows here.
    EXPECT_EQ(MdlDecompChecksum("abc", 3), 0x105ABCF6u);
    EXPECT_EQ(MdlDecompChecksum("", 0), 0xA20B56F5u);
}

}  // namespace
