/*
 * Builds model geometry and skeleton chunks byte by byte and checks what ModelGeomRead and
 * ModelSkelRead make of them. The fixtures keep many header counts apart from the block bytes, so
 * a test can make the two disagree. Good chunks are checked for values the readers derive, such as
 * light times in ticks, the bone count and default cylinders. Tables of broken chunks each start
 * from one that reads, change it, and expect a given error code and an empty result. The reader of
 * name lists is checked at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/gr/grfvf.h"
#include "engine/model/mdlfile.h"
#include "engine/model/tests/mdltestlog.h"
#include "engine/model/tests/mdltestwrite.h"

namespace {

// A full geometry chunk, written block by block from these fields.
struct GeomFixture {
    uint32_t version = 38;
    uint32_t blockFlags = 0;
    uint32_t classFlags = 0;
    uint8_t layeredCount = 0, layeredStages = 0;
    uint32_t stageMode = 0;
    TestBytes lights, animLights, layered, binary, cloth, lightning, meshes, layers, extra, streaks, vis, clouds;
    // Counts are set by hand and not taken from the blocks, so a test can claim more or less than
    // it writes.
    uint8_t lightCount = 0, streakCount = 0, segmentCount = 0;
    uint16_t animLightCount = 0, lightningCount = 0, layerCount = 0, extraCount = 0;
    uint32_t meshCount = 0, visCount = 0;
    uint32_t cloudBytes = 0, cloudCount = 0, emitterCount = 0, planeCount = 0;
    size_t trailing = 0;
    size_t cut = 0;

    // Writes the 84-byte header and then the blocks, one straight after the other, so a block of
    // the wrong size shifts what follows. The order of the list is the order in the chunk.
    // Trailing bytes are added before the cut, which takes bytes off the very end.
    std::vector<uint8_t> Build() const {
        TestBytes b;
        b.U32(version).U32(0).U32(blockFlags).U32(0).U32(0).U32(0);
        b.U8(layeredCount).U8(0).U16(0).U8(layeredStages).U8(0).U16(0).U32(stageMode).U32(classFlags);
        b.F32(0).F32(0);
        b.U8(lightCount).U8(streakCount).U8(segmentCount).U8(0);
        b.U32(cloudBytes).U32(cloudCount).U32(emitterCount).U32(planeCount).U32(meshCount).U32(visCount);
        b.U16(layerCount).U16(extraCount).U16(animLightCount).U16(lightningCount);
        for (const TestBytes* t :
             {&lights, &animLights, &layered, &binary, &cloth, &lightning, &meshes, &layers, &extra, &streaks, &vis,
              &clouds})
            b.Raw(t->b);
        b.Zeros(trailing);
        b.b.resize(b.b.size() - cut);
        return b.b;
    }

    // One layered material of one stage, texture path 0.
    void OneMaterial() {
        // The block is an 8-byte material record, whose last byte is the stage count, and 9 bytes
        // for the stage. Broken cases patch it by offset: 8 + 2 is the texture array and 8 + 8 the
        // texture path.
        layeredCount = 1;
        layeredStages = 1;
        layered = TestBytes();
        layered.U8(0).U8(0).U32(0).U8(0).U8(1);
        layered.U16(0x1).U8(0).U32(0).U8(0).U8(0);
    }

    // A mesh of one triangle: position and group, two groups.
    void OneMesh(uint16_t badIndex = 0) {
        // A 36-byte mesh header, 6 bytes of indices, then three vertices of 16 bytes. Next come a
        // transform count for each group (1 and 2), the 1 + 2 = 3 transform indices they share
        // out, and a 12-byte seam. Broken cases patch by these offsets: 36 + 6 + 48 is the count
        // of group 0.
        meshCount = 1;
        meshes = TestBytes();
        meshes.U16(0).U16(0).U32(3).U32(3).U32(3).U32(3).U32(0x3).U32(2).U32(3).U32(1);
        // A badIndex of 0 means none, and the valid index 2 is written.
        meshes.U16(0).U16(1).U16(badIndex ? badIndex : 2);
        for (uint32_t v = 0; v < 3; ++v)
            meshes.F32((float)v).F32(1).F32(2).U32(v == 2 ? 1 : 0);
        meshes.U32(1).U32(2);
        meshes.U32(4).U32(0).U32(7);
        meshes.U32(2).U32(0xAA).U32(0xBB);
    }

    // One cloud with the given emitters (action point indexes) and one plane.
    void Clouds(const std::vector<uint32_t>& actionPoints, float scale = 1.0f, uint32_t planes = 1) {
        // The cloud record is 88 bytes, with its own emitter count at 80, which must agree with
        // the header's total. Emitters take 80 bytes each. Plane data is split into three runs:
        // four floats for each plane, then one float each, then a type each.
        cloudCount = 1;
        emitterCount = (uint32_t)actionPoints.size();
        planeCount = planes;
        clouds = TestBytes();
        clouds.U32(0).U32(0xFFFFFFFF).U32(0).U32(0).F32(scale).Zeros(40).Zeros(20);
        clouds.U32(emitterCount).U32(planeCount);
        for (uint32_t a : actionPoints)
            clouds.U32(0).Zeros(12).U32(a).U32(7).Zeros(56);
        for (uint32_t p = 0; p < planes; ++p)
            clouds.F32(0).F32(0).F32(1).F32(5);
        for (uint32_t p = 0; p < planes; ++p)
            clouds.F32(0.5f);
        for (uint32_t p = 0; p < planes; ++p)
            clouds.U32(9);
        // Taken last, from the finished block; two emitters and one plane give 88 + 160 + 24 =
        // 272.
        cloudBytes = (uint32_t)clouds.Size();
    }
};

// The names go in before the read, because the material's texture paths are checked against them;
// with the default list only path 0 is in range.
uint32_t ReadGeom(const GeomFixture& f, ModelGeom* g, std::vector<std::u16string> textures = {u"a.dds"}) {
    std::vector<uint8_t> bytes = f.Build();
    g->textureNames = textures;
    return ModelGeomRead(g, bytes.data(), bytes.size());
}

TEST(ModelGeomRead, HeaderOnly) {
    GeomFixture f;
    ModelGeom g;
    EXPECT_EQ(ReadGeom(f, &g), MODEL_READ_OK);
    EXPECT_EQ(g.meshes.size(), 0u);
    f.cut = 1;
    EXPECT_EQ(ReadGeom(f, &g), MODEL_READ_SHORT_HEADER);
    f.cut = 0;
    f.trailing = 1;
    EXPECT_EQ(ReadGeom(f, &g), MODEL_READ_TRAILING);
    f.trailing = 0;
    f.version = 37;
    EXPECT_EQ(ReadGeom(f, &g), MODEL_READ_VERSION);
    // Three bytes cannot hold the version word, and that counts as a wrong version, not as a short
    // header.
    uint8_t three[3] = {38, 0, 0};
    EXPECT_EQ(ModelGeomRead(&g, three, 3), MODEL_READ_VERSION);
}

TEST(ModelGeomRead, MeshMaterialAndClouds) {
    GeomFixture f;
    f.OneMaterial();
    f.OneMesh();
    f.Clouds({5, 2});
    f.classFlags = 0x1000;
    ModelGeom g;
    ASSERT_EQ(ReadGeom(f, &g), MODEL_READ_OK);
    ASSERT_EQ(g.meshes.size(), 1u);
    const ModelMesh& m = g.meshes[0];
    EXPECT_EQ(m.fvf, GR_FVF_POSITION | GR_FVF_GROUP);
    EXPECT_EQ(m.stride, 16u);
    EXPECT_EQ(m.indices[0], (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_TRUE(m.indices[1].empty());
    EXPECT_EQ(m.transformIndices, (std::vector<uint32_t>{4, 0, 7}));
    ASSERT_EQ(m.seams.size(), 1u);
    EXPECT_EQ(m.seams[0].key2, 0xBBu);
    // The highest transform index is 7, so there are 8 bones.
    EXPECT_EQ(g.boneCount, 8u);
    // The cloud hangs on the root transform and uses the layered material.
    EXPECT_TRUE(g.geometryFlags & MODEL_GEOMETRY_FLAG_ROOT_TRANSFORM);
    EXPECT_TRUE(g.geometryFlags & MODEL_GEOMETRY_FLAG_EFFECTS);
    EXPECT_TRUE(g.geometryFlags & MODEL_GEOMETRY_FLAG_CLASS_1000);
    EXPECT_EQ(g.layeredMtls[0].blend, 15u);
    EXPECT_TRUE(g.layeredMtls[0].extraFlags & 0x8);
    // Emitters sort by their action point's low byte.
    ASSERT_EQ(g.emitters.size(), 2u);
    EXPECT_EQ(g.emitters[0].actionPoint, 2u);
    // The emitter written second gets number 0, so the number is not its place in the file.
    EXPECT_EQ(g.emitters[0].number, 0u);
    EXPECT_EQ(g.emitters[1].actionPoint, 5u);
    EXPECT_EQ(g.emitters[0].grMode, 4u);
    // The plane was written with type 9, which reads back as 0.
    EXPECT_EQ(g.planeTypes, (std::vector<uint32_t>{0}));
}

TEST(ModelGeomRead, StageAndMaterialMapping) {
    GeomFixture f;
    f.layeredCount = 1;
    f.layeredStages = 2;
    f.stageMode = 1;
    // The last byte is the stage count. With two stages the data lies field by field: both flags,
    // then both arrays, and so on. A single stage hides this, since either layout gives the same
    // bytes. The modes are written because stageMode is 1.
    f.layered.U8(0x3F).U8(8).U32(0x77).U8(2).U8(2);
    f.layered.U16(0x1 | 0x4 | 0x800).U16(0x2 | 0x8 | 0x20);  // flags
    f.layered.U8(0).U8((uint8_t)-2);                     // texture arrays
    f.layered.U32(9).U32(0);                             // transform ids
    f.layered.U8(1).U8(20);                              // operations
    // Bit 7 is no part of the path number: 0x80 still means path 0, the one name in the list.
    f.layered.U8(0x80).U8(0);                            // texture paths
    f.layered.U8(5).U8(5 | 0x20);                        // modes
    ModelGeom g;
    ASSERT_EQ(ReadGeom(f, &g), MODEL_READ_OK);
    const ModelMtl& m = g.layeredMtls[0];
    EXPECT_EQ(m.grFlags, 0x80u | 0x20000 | 0x80000 | 0x40000 | 0x40);
    EXPECT_EQ(m.extraFlags, 0x2u | 0x4 | 0x8 | 0x1);
    EXPECT_EQ(m.blend, 11u);
    EXPECT_EQ(m.animId, 0x77u);
    const ModelStage& a = g.layeredStages[0];
    const ModelStage& b = g.layeredStages[1];
    // Bit 0x4 in the file becomes 0x8 and 0x800 becomes 0x10, as in the flag conversion of the
    // effects file.
    EXPECT_EQ(a.flags, 0x1u | 0x8 | 0x10);
    EXPECT_EQ(b.flags, 0x2u | 0x20 | 0x40000);
    EXPECT_EQ(a.op, 3u);
    EXPECT_EQ(b.op, 0u);
    EXPECT_EQ(a.mode, 4u);         // code 5 with path bit 7
    EXPECT_EQ(b.mode, 6u | 0x20);  // code 5 without it
    // The stored byte is 0xFE, so texture arrays are read as signed.
    EXPECT_EQ(b.texArray, -2);
    EXPECT_TRUE(g.geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM);
}

TEST(ModelGeomRead, AnimatedLightTimesBecomeTicks) {
    GeomFixture f;
    f.lightCount = 2;
    f.lights.U8(0).U8(255).U8(0).U8(51).F32(2).F32(1).F32(0).F32(1).F32(2).F32(3);
    // An intensity that is no number lights nothing.
    f.lights.U8(1).U8(9).U8(9).U8(9).F32(std::numeric_limits<float>::quiet_NaN()).F32(1).F32(0).F32(1).F32(2).F32(3);
    f.animLightCount = 1;
    f.animLights.U32(1).U32(0).U32(0).U32(2).U32(0).U32(0);
    // Times are seconds at 100000 ticks each, cut toward zero: -0.000019 is -1.9 ticks and gives
    // -1, while 1.5 gives 150000.
    f.animLights.F32(-0.000019f).F32(1.5f).F32(7).F32(8);
    f.meshCount = 0;
    ModelGeom g;
    ASSERT_EQ(ReadGeom(f, &g), MODEL_READ_OK);
    EXPECT_EQ(g.animLights[0].intensityTimes, (std::vector<int32_t>{-1, 150000}));
    EXPECT_EQ(g.lights[0].grType, 1u);
    // A colour part is its byte over 255 times the intensity, so the 51 gives 51 / 255 * 2 = 0.4.
    EXPECT_FLOAT_EQ(g.lights[0].color[0], 2.0f);
    EXPECT_FLOAT_EQ(g.lights[0].color[2], 0.4f);
    EXPECT_EQ(g.lights[0].rgb[0], 255);
    EXPECT_EQ(g.lights[0].rgb[2], 51);
    EXPECT_FLOAT_EQ(g.lights[0].intensity, 2.0f);
    EXPECT_EQ(g.lights[1].intensity, 0.0f);
    EXPECT_EQ(g.lights[0].farRange, 0.0f);
}

TEST(ModelGeomRead, PackedExtraRecordsAreSteppedOver) {
    GeomFixture f;
    f.OneMaterial();
    f.OneMesh();
    f.extraCount = 1;
    // The record is 26 bytes with no padding. A step rounded up to 28 would land inside the
    // visibility record that follows.
    f.extra.U32(0).U32(1).U32(1).U16(0).F32(1).F32(2).F32(3);
    f.visCount = 1;
    f.vis.U32(1).U32(0).U32(0);
    ModelGeom g;
    ASSERT_EQ(ReadGeom(f, &g), MODEL_READ_OK);
    EXPECT_EQ(g.visTargets.size(), 1u);
}

struct BrokenGeom {
    const char* what;
    std::function<void(GeomFixture*)> breakIt;
    uint32_t code;
    const char* log;
};

TEST(ModelGeomRead, BrokenFilesAreRefusedWithTheirCodes) {
    const BrokenGeom cases[] = {
        {"material count 255", [](GeomFixture* f) { f->layeredCount = 255; }, MODEL_READ_MATERIALS, nullptr},
        {"stage count 128", [](GeomFixture* f) { f->layeredStages = 128; }, MODEL_READ_MATERIALS, nullptr},
        {"stage mode 8", [](GeomFixture* f) { f->stageMode = 8; }, MODEL_READ_MATERIALS, nullptr},
        {"stages 1, 2, 1 of 5",
         [](GeomFixture* f) {
             // The stages add up to 4 while the header says 5. Room for five is written, so it is
             // the sum that is wrong and not the length.
             f->layeredCount = 3;
             f->layeredStages = 5;
             f->layered = TestBytes();
             for (int n : {1, 2, 1})
                 f->layered.U8(0).U8(0).U32(0).U8(0).U8(n);
             f->layered.Zeros(5 * 9);
             f->OneMesh();
         },
         MODEL_READ_MATERIALS, nullptr},
        {"texture array -4", [](GeomFixture* f) { f->layered.b[8 + 2] = 0xFC; }, MODEL_READ_MATERIALS,
         "texArray < arrsize(s_convert)"},
        {"pixel shader 8", [](GeomFixture* f) { f->layered.b[6] = 8; }, MODEL_READ_MATERIALS, "AMAT"},
        {"texture path out of range", [](GeomFixture* f) { f->layered.b[8 + 8] = 1; }, MODEL_READ_MATERIALS,
         nullptr},
        {"cloud block with no clouds", [](GeomFixture* f) { f->cloudCount = 0; }, MODEL_READ_CLOUDS, nullptr},
        {"cloud block 4 bytes long",
         [](GeomFixture* f) {
             // The size in the header grows with the block, so the spare bytes show only when the
             // size is compared with what the counts need.
             f->cloudBytes += 4;
             f->clouds.Zeros(4);
         },
         MODEL_READ_CLOUDS, nullptr},
        {"cloud emitters that do not add up", [](GeomFixture* f) { f->clouds.PutU32(80, 3); }, MODEL_READ_CLOUDS,
         nullptr},
        {"negative cloud scale", [](GeomFixture* f) { f->Clouds({1}, -1.0f); }, MODEL_READ_CLOUDS, "scale >= 0"},
        {"flip-book without cells", [](GeomFixture* f) { f->clouds.PutU32(72, 1); }, MODEL_READ_CLOUDS,
         "flipbook"},
        {"vertex index out of range", [](GeomFixture* f) { f->OneMesh(3); }, MODEL_READ_MESHES, nullptr},
        {"group number out of range", [](GeomFixture* f) { f->meshes.PutU32(36 + 6 + 16 * 2 + 12, 2); },
         MODEL_READ_MESHES, nullptr},
        {"seam vertex out of range", [](GeomFixture* f) { f->meshes.PutU32(f->meshes.Size() - 12, 3); },
         MODEL_READ_MESHES, nullptr},
        {"zero group transform count", [](GeomFixture* f) { f->meshes.PutU32(36 + 6 + 48, 0); },
         MODEL_READ_MESHES, "groupTransformCount"},
        {"group transforms past the list", [](GeomFixture* f) { f->meshes.PutU32(36 + 6 + 48, 3); },
         MODEL_READ_MESHES, nullptr},
        {"mesh material out of range", [](GeomFixture* f) { f->meshes.b[0] = 1; }, MODEL_READ_MESHES, nullptr},
        {"255 meshes", [](GeomFixture* f) { f->meshCount = 255; }, MODEL_READ_MESHES, nullptr},
        {"short mesh",
         [](GeomFixture* f) {
             // The cloud block goes too, or its first byte would stand in for the missing one.
             f->meshes.b.pop_back();
             f->clouds = TestBytes();
             f->cloudBytes = 0;
         },
         MODEL_READ_MESHES, nullptr},
        {"streaks without segments",
         [](GeomFixture* f) {
             f->streakCount = 1;
             f->streaks.U32(0).U32(0).U32(0).U32(0);
         },
         MODEL_READ_STREAKS, nullptr},
        {"lightning flag without lightning", [](GeomFixture* f) { f->blockFlags |= 0x80; }, MODEL_READ_LIGHTNING,
         nullptr},
        {"visibility target type 6",
         [](GeomFixture* f) {
             f->visCount = 1;
             f->vis.U32(1).U32(6).U32(0);
         },
         MODEL_READ_VIS_TARGETS, "vo->type"},
        {"animated light id 0",
         [](GeomFixture* f) {
             // The chunk has no lights, so even index 0 is out of range.
             f->animLightCount = 1;
             f->animLights.U32(0).Zeros(20);
         },
         MODEL_READ_LIGHTS, "m_lightCount"},
        {"collision layer index out of range",
         [](GeomFixture* f) {
             // One index and one point are declared, so index 1 is one past the end.
             f->layerCount = 1;
             f->layers.U32(1).U32(1).U16(1).F32(0).F32(0).F32(0);
         },
         MODEL_READ_MESHES, nullptr},
        {"huge collision counts",
         [](GeomFixture* f) {
             // At 2 bytes an index and 12 a point, the size in 32 bits would wrap to -14 and step
             // backwards, so these counts have to be refused before they move the read position.
             f->layerCount = 1;
             f->layers.U32(0xFFFFFFFF).U32(0xFFFFFFFF);
         },
         MODEL_READ_MESHES, nullptr},
        {"cloth that does not fit",
         [](GeomFixture* f) {
             f->blockFlags |= 0x20;
             f->cloth.U32(0).U32(1).Zeros(10);
         },
         MODEL_READ_CLOTH, nullptr},
    };
    for (const BrokenGeom& c : cases) {
        // Each case gets a new chunk that must first read well, so the error comes from the change
        // made to it.
        GeomFixture f;
        f.OneMaterial();
        f.OneMesh();
        f.Clouds({1});
        ModelGeom sound;
        ASSERT_EQ(ReadGeom(f, &sound), MODEL_READ_OK) << c.what;
        c.breakIt(&f);
        LogCapture log;
        ModelGeom g;
        EXPECT_EQ(ReadGeom(f, &g), c.code) << c.what;
        EXPECT_TRUE(g.meshes.empty() && g.layeredMtls.empty() && g.clouds.empty()) << c.what;
        if (c.log) {
            EXPECT_TRUE(LoggedContaining(c.log)) << c.what << "\n" << LoggedAll();
        }
    }
}

// A full skeleton chunk, written block by block from these fields.
struct SkelFixture {
    uint32_t version = 38, blockFlags = 0, classFlags = 0;
    float impostor = 100, scale = 0;
    int32_t pushCount = 0;
    std::vector<std::vector<float>> cylinders;  // slot, radius, top, bottom
    // Both lists need one entry per bone: Build writes a bone for each flag and a track for each
    // list of times, but the header counts only the bones.
    std::vector<uint32_t> boneFlags = {0};
    std::vector<std::vector<int32_t>> trackTimes = {{}};  // translation key times per track
    uint32_t attachCount = 0;
    TestBytes attach, vis, events, seqs, rest;
    uint32_t visCount = 0, eventCount = 0, seqCount = 0;

    // Adds the record and its count together, so a test that clears seqs must also reset seqCount.
    // The run of events leaves last out: 0 and 2 take both events of GoodSkeleton.
    void Sequence(uint8_t owner, uint32_t id, uint32_t start, uint32_t end, uint8_t first, uint8_t last) {
        seqs.U8(owner).U32(id).U32(start).U32(end).U8(first).U8(last).U32(0).F32(1);
        ++seqCount;
    }

    std::vector<uint8_t> Build() const {
        TestBytes b;
        b.U32(version).U32(0).U32(blockFlags).U32(0).U32(0).U32((uint32_t)cylinders.size()).U32(seqCount);
        b.U32(classFlags).F32(impostor).U32(0).F32(scale).U32((uint32_t)boneFlags.size()).U32((uint32_t)pushCount);
        b.U32(attachCount).U32(visCount).U16(eventCount).U16(0).U32(0).U32(0).U32(0).U32(0).U16(0).U16(0);
        b.U8(0).U8(0).U8(0).U8(0);
        for (const auto& c : cylinders)
            b.U32((uint32_t)c[0]).F32(c[1]).F32(c[2]).F32(c[3]);
        b.Raw(attach.b);
        for (uint32_t f : boneFlags)
            b.F32(0).F32(0).F32(0).U32(f);
        for (const auto& t : trackTimes) {
            // Of the three key counts only the first is filled. Its times come next, then 12 zero
            // bytes of value for each key.
            b.U16((uint32_t)t.size()).U16(0).U16(0);
            for (int32_t x : t)
                b.U32((uint32_t)x);
            b.Zeros(12 * t.size());
        }
        b.Raw(vis.b).Raw(events.b).Raw(seqs.b).Raw(rest.b);
        return b.b;
    }
};

SkelFixture GoodSkeleton() {
    SkelFixture f;
    f.eventCount = 2;
    // Events are stored as columns, both times before both bytes. The second time is negative and
    // must read back as -0.5 seconds.
    f.events.U32(100000).U32((uint32_t)-50000).U8(1).U8(2);
    f.Sequence(0, 7, 0, 1000, 0, 2);
    return f;
}

TEST(ModelSkelRead, ReadsAndDerives) {
    SkelFixture f = GoodSkeleton();
    std::vector<uint8_t> bytes = f.Build();
    ModelSkel s;
    ASSERT_EQ(ModelSkelRead(&s, bytes.data(), bytes.size()), MODEL_READ_OK);
    EXPECT_EQ(s.sequences.size(), 1u);
    EXPECT_EQ(s.sequences[0].animId, 7u);
    EXPECT_FLOAT_EQ(s.eventTimes[0], 1.0f);
    EXPECT_FLOAT_EQ(s.eventTimes[1], -0.5f);
    // The chunk stores a scale of 0, which reads as 1.
    EXPECT_EQ(s.fileScale, 1.0f);
    // One still track, one sequence: not animated.
    EXPECT_EQ(s.skeletonFlags & MODEL_SKELETON_FLAG_ANIMATED, 0u);
    // With no cylinder in the chunk, each slot falls back to radius 36 and top 72.
    for (const ModelCylinder& c : s.cylinders) {
        EXPECT_EQ(c.radius, 36.0f);
        EXPECT_EQ(c.top, 72.0f);
    }
    // Two key times are enough to make the skeleton animated. The chunk has to be built again,
    // since Build returns a copy of the bytes.
    f.trackTimes[0] = {0, 5};
    f.blockFlags = 0x4;
    bytes = f.Build();
    ASSERT_EQ(ModelSkelRead(&s, bytes.data(), bytes.size()), MODEL_READ_OK);
    EXPECT_EQ(s.skeletonFlags, MODEL_SKELETON_FLAG_ANIMATED | MODEL_SKELETON_FLAG_IMPOSTOR);
}

TEST(ModelSkelRead, CylinderSlots) {
    SkelFixture f = GoodSkeleton();
    f.cylinders = {{0, 1, 2, 3}, {2, 4, 5, 6}};
    std::vector<uint8_t> bytes = f.Build();
    ModelSkel s;
    ASSERT_EQ(ModelSkelRead(&s, bytes.data(), bytes.size()), MODEL_READ_OK);
    EXPECT_EQ(s.cylinders[0].radius, 1.0f);
    // Slot 1 is not in the chunk and takes the values of slot 0.
    EXPECT_EQ(s.cylinders[1].radius, 1.0f);
    EXPECT_EQ(s.cylinders[2].radius, 4.0f);
}

TEST(ModelSkelRead, DerivedImpostorDistance) {
    struct Case {
        float radius, top, expect;
    } cases[] = {{10, 40, 3000}, {2000, 50, 16000}, {500, 50, 6787.6f}};
    for (const Case& c : cases) {
        SkelFixture f = GoodSkeleton();
        // A stored distance of 0 asks for one worked out from the cylinder. The narrow cylinder
        // ends at 3000 and the very wide one at 16000, with the radius of 500 between them at
        // about 6788.
        f.impostor = 0;
        f.cylinders = {{0, c.radius, c.top, 0}};
        std::vector<uint8_t> bytes = f.Build();
        ModelSkel s;
        ASSERT_EQ(ModelSkelRead(&s, bytes.data(), bytes.size()), MODEL_READ_OK);
        EXPECT_NEAR(s.impostorDistance, c.expect, 1.0f) << c.radius;
    }
}

struct BrokenSkel {
    const char* what;
    std::function<void(SkelFixture*)> breakIt;
    uint32_t code;
};

TEST(ModelSkelRead, BrokenFilesAreRefusedWithTheirCodes) {
    const BrokenSkel cases[] = {
        {"version 37", [](SkelFixture* f) { f->version = 37; }, MODEL_READ_VERSION},
        {"no sequences",
         [](SkelFixture* f) {
             // Bytes and count are cleared together, so the blocks still match the header and only
             // the lack of a sequence is wrong.
             f->seqs = TestBytes();
             f->seqCount = 0;
         },
         MODEL_READ_SEQUENCES},
        {"no tracks",
         [](SkelFixture* f) {
             f->boneFlags.clear();
             f->trackTimes.clear();
         },
         MODEL_READ_TRACKS},
        {"sequence ending before it starts",
         [](SkelFixture* f) {
             f->seqs = TestBytes();
             f->seqCount = 0;
             f->Sequence(0, 7, 500, 100, 0, 0);
         },
         MODEL_READ_SEQUENCES},
        {"event slice past the events",
         [](SkelFixture* f) {
             f->seqs = TestBytes();
             f->seqCount = 0;
             // GoodSkeleton has 2 events, so a run from 1 to 3 goes one past them.
             f->Sequence(0, 7, 0, 100, 1, 3);
         },
         MODEL_READ_SEQUENCES},
        {"owner without lineage",
         [](SkelFixture* f) {
             f->seqs = TestBytes();
             f->seqCount = 0;
             // Owner 1 is refused here because the chunk declares no lineage for it to point into.
             f->Sequence(1, 7, 0, 100, 0, 0);
         },
         MODEL_READ_SEQUENCES},
        {"visibility bit 32",
         [](SkelFixture* f) {
             f->visCount = 1;
             f->vis.U32(32).U32(0).U32(0);
         },
         MODEL_READ_VIS_TRACKS},
        {"unsorted key times", [](SkelFixture* f) { f->trackTimes[0] = {5, 4}; }, MODEL_READ_TRACKS},
        {"first bone goes up", [](SkelFixture* f) { f->boneFlags[0] = 1; }, MODEL_READ_TRACKS},
        {"pop deeper than the bones", [](SkelFixture* f) { f->pushCount = 2; }, MODEL_READ_TRACKS},
        {"attach points that no bone holds",
         [](SkelFixture* f) {
             // The header and the block agree on one attach point, but the bone's flags, which
             // hold its own count from bit 8 up, still say none.
             f->attachCount = 1;
             f->attach.U32(0).Zeros(12).U32(0).U32(0);
         },
         MODEL_READ_ATTACH},
        {"attach point on a missing bone",
         [](SkelFixture* f) {
             f->attachCount = 1;
             // Bone 0 now claims the point, so the count adds up; what is wrong is the point's
             // bone index 1 in a chunk with one bone.
             f->boneFlags[0] = 1 << 8;
             f->attach.U32(0).Zeros(12).U32(1).U32(0);
         },
         MODEL_READ_ATTACH},
        {"short events", [](SkelFixture* f) { f->eventCount = 40; }, MODEL_READ_EVENTS},
    };
    for (const BrokenSkel& c : cases) {
        SkelFixture f = GoodSkeleton();
        c.breakIt(&f);
        std::vector<uint8_t> bytes = f.Build();
        LogCapture log;
        ModelSkel s;
        EXPECT_EQ(ModelSkelRead(&s, bytes.data(), bytes.size()), c.code) << c.what;
        EXPECT_TRUE(s.sequences.empty() && s.tracks.empty()) << c.what;
        // A refused skeleton still holds the default cylinders, not zeros.
        EXPECT_EQ(s.cylinders[1].top, 72.0f) << c.what;
    }
}

TEST(ModelNameList, ReadsTerminatedNamesOnly) {
    TestBytes good;
    good.U32(2).Wide(u"a.dds").Wide(u"\u00e9t\u00e9");
    std::vector<std::u16string> names;
    ModelReadNameList(good.b.data(), good.Size(), &names);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a.dds", u"\u00e9t\u00e9"}));
    // Takes off the 16-bit terminator of the last name. The whole list is then dropped, the
    // complete first name with it.
    good.b.resize(good.Size() - 2);
    ModelReadNameList(good.b.data(), good.Size(), &names);
    EXPECT_TRUE(names.empty());
    TestBytes huge;
    // A count this large must fail on the few bytes at hand.
    huge.U32(0xFFFFFFFF).Wide(u"x");
    ModelReadNameList(huge.b.data(), huge.Size(), &names);
    EXPECT_TRUE(names.empty());
    // The assertion ends the process, so gtest runs the call in a child process and matches the
    // text it prints.
    EXPECT_DEATH(ModelReadNameList(good.b.data(), good.Size(), nullptr), "Assertion: names");
}

}  // namespace
