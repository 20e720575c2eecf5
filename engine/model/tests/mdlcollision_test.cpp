/*
 * Checks the two readers that take collision data out of a full container: one for class flags,
 * shapes and cylinders, one for groups of planes. Each test writes its chunks word by word, wraps
 * them in a TestContainer and hands the bytes straight to the reader, with no archive involved.
 * Bad input shows as empty or shortened outputs, so the tests judge the readers by what they leave
 * there.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/model/mdlcollision.h"
#include "engine/model/tests/mdltestlog.h"
#include "engine/model/tests/mdltestwrite.h"

namespace {

TEST(ModelCollision, ShapesCylindersAndClassFlags) {
    TestBytes cls, shapes, cyl;
    // After the version come the geometry flags and then the skeleton flags, the reverse of the
    // order in which the reader takes its output arguments.
    cls.U32(1).U32(0x40).U32(0x4);
    shapes.U32(2).U32(2).U8(1).U8(2).U8(3).U8(4).F32(1).F32(2).F32(3).U8(5).U8(6).U8(7).U8(8).F32(4).F32(5).F32(6);
    cyl.U32(1).U32(1).U32(0).F32(10).F32(20).F32(30);
    std::vector<uint8_t> file =
        TestContainer().Chunk(4012, cls.b).Chunk(4004, shapes.b).Chunk(4007, cyl.b).Build();
    uint32_t skel = 9, geom = 9;
    // The byte already present shows that shapes are appended: 1 + 2 * 16 gives 33 bytes, with the
    // records starting at 1 and 17.
    std::vector<uint8_t> outShapes = {0xEE};
    std::vector<ModelCylinder> outCyl;
    ModelReadShapesFrom(file.data(), file.size(), &skel, &geom, &outShapes, &outCyl);
    EXPECT_EQ(skel, 4u);
    EXPECT_EQ(geom, 0x40u);
    ASSERT_EQ(outShapes.size(), 33u);
    EXPECT_EQ(outShapes[1], 1);
    EXPECT_EQ(outShapes[17], 5);
    ASSERT_EQ(outCyl.size(), 1u);
    EXPECT_EQ(outCyl[0].top, 20.0f);
}

TEST(ModelCollision, OtherVersionsAndBadCountsGiveNothing) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, TestBytes>> chunks;
        uint8_t type;
    };
    TestBytes shortClass, shapesV3, shapesLong, cylZero;
    // The chunk ends before the skeleton flags. The geometry flags are there, yet both results
    // must be 0.
    shortClass.U32(1).U32(0x40);
    shapesV3.U32(3).U32(1).Zeros(16);
    // At 16 bytes a record this count comes to 2^32 bytes, which wraps to 0 in 32 bits. A size
    // check done in 32-bit arithmetic would let it pass.
    shapesLong.U32(2).U32(0x10000000).Zeros(16);
    cylZero.U32(1).U32(0);
    const Case cases[] = {
        {"short class chunk", {{4012, shortClass}}, 2},
        {"shapes of version 3", {{4004, shapesV3}}, 2},
        {"shapes past the chunk", {{4004, shapesLong}}, 2},
        {"no cylinders", {{4007, cylZero}}, 2},
        {"container type 5", {{4004, shapesV3}}, 5},
    };
    for (const Case& c : cases) {
        TestContainer t;
        t.type = c.type;
        for (const auto& chunk : c.chunks)
            t.Chunk(chunk.first, chunk.second.b);
        std::vector<uint8_t> file = t.Build();
        // Preset to a nonzero value, so the reader has to write 0 even when there is no class
        // chunk.
        uint32_t skel = 9, geom = 9;
        std::vector<uint8_t> shapes;
        std::vector<ModelCylinder> cyl;
        ModelReadShapesFrom(file.data(), file.size(), &skel, &geom, &shapes, &cyl);
        EXPECT_EQ(skel, 0u) << c.what;
        EXPECT_EQ(geom, 0u) << c.what;
        EXPECT_TRUE(shapes.empty()) << c.what;
        EXPECT_TRUE(cyl.empty()) << c.what;
    }
}

TEST(ModelCollision, PlaneGroups) {
    TestBytes planes;
    // Version 1 and three groups. Each group is a type, a count and four floats per plane, so the
    // 32 zero bytes below are the two planes of the last group.
    planes.U32(1).U32(3);
    planes.U32(0).U32(1).F32(0).F32(0).F32(1).F32(5);
    planes.U32(4).U32(0);
    planes.U32(3).U32(2).Zeros(32);
    std::vector<uint8_t> file = TestContainer().Chunk(4011, planes.b).Build();
    std::vector<uint8_t> flags;
    std::vector<uint32_t> counts;
    std::vector<float> out;
    ModelReadPlanesFrom(file.data(), file.size(), &flags, &counts, &out);
    // The types are translated, not copied: 0 becomes 12, 4 becomes 8 and 3 becomes 4. A group
    // without planes still gets its entry.
    EXPECT_EQ(flags, (std::vector<uint8_t>{12, 8, 4}));
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 0, 2}));
    // Three planes in all, at four floats each; index 3 is the last float of the first plane.
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out[3], 5.0f);

    // Version 2 is ignored; a type of 5 ends the reading; so does a group
    // past the chunk end.
    TestBytes v2, bad, past;
    v2.U32(2).U32(1).U32(0).U32(0);
    bad.U32(1).U32(2).U32(1).U32(0).U32(5).U32(0);
    // The second group claims 9 planes, 144 bytes, but 16 follow. The group read before it is
    // kept, hence the expected size of 1.
    past.U32(1).U32(2).U32(2).U32(0).U32(1).U32(9).Zeros(16);
    const std::pair<TestBytes*, size_t> cases[] = {{&v2, 0}, {&bad, 1}, {&past, 1}};
    for (const auto& c : cases) {
        LogCapture log;
        file = TestContainer().Chunk(4011, c.first->b).Build();
        // Emptied for each case so that the size below counts the groups of this file alone.
        flags.clear();
        counts.clear();
        out.clear();
        ModelReadPlanesFrom(file.data(), file.size(), &flags, &counts, &out);
        EXPECT_EQ(flags.size(), c.second);
    }
}

}  // namespace
