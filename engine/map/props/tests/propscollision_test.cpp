// The props' collision build over a stand-in model reader: footprints,
// model polygons placed with map-wide plane and portal ids, owners, portal
// segments and grid radii.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

#include "engine/map/props/tests/propstestdata.h"
#include "tests/support/testlog.h"

namespace {

struct TestModel {
    std::vector<std::array<float, 7>> vertices;  // plane, flags, portal, portal plane, x, y, z
    float radius = 0.0f;
    bool found = true;
};

std::map<std::u16string, TestModel> g_models;

void ReadTestModel(const char16_t* name, PropCollisionSource* out) {
    auto it = g_models.find(name);
    if (it == g_models.end() || !it->second.found)
        return;
    out->found = true;
    out->radius = it->second.radius;
    PropsBytes w;
    for (const auto& v : it->second.vertices)
        w.U8((uint8_t)v[0]).U8((uint8_t)v[1]).U8((uint8_t)v[2]).U8((uint8_t)v[3]).F32(v[4]).F32(v[5]).F32(v[6]);
    out->vertices = w.b;
}

struct Result {
    bool ok;
    std::vector<uint8_t> records;
    std::vector<PropCollisionVertex> vertices;
    std::vector<uint16_t> owners;
    std::vector<Coord3f> portals;
};

class PropsCollision : public ::testing::Test {
protected:
    void SetUp() override {
        g_models.clear();
        PropsSetCollisionReader(ReadTestModel);
    }
    void TearDown() override { PropsSetCollisionReader(nullptr); }

    const std::u16string names = NameBlock({u"a.mdl", u"b.mdl", u"missing.mdl", u"\u0104\u0101"});

    Result Build(const std::vector<BloatedProp>& props) {
        std::vector<uint8_t> chunk = BloatedProps(props);
        // The records follow the header, tag 0's header and the count.
        Result r;
        r.records.assign(chunk.begin() + 12, chunk.end());
        MsProgress progress;
        r.ok = PropsBuildCollision((uint32_t)props.size(), (uint32_t)r.records.size(), r.records.data(),
                                   names.c_str(), &progress, &r.vertices, &r.owners, &r.portals);
        return r;
    }
};

BloatedProp At(float x, float y, float z, uint16_t name = 0, float scale = 1.0f) {
    BloatedProp p;
    p.name = name;
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    p.scale = scale;
    return p;
}

TEST_F(PropsCollision, FootprintsAreGroundPolygonsAndRadiiAreScaled) {
    g_models[u"a.mdl"] = {{}, 40.0f};
    BloatedProp p = At(100, 200, 5, 0, 1.5f);
    p.flags = PROP_FLAG_NO_COLLISION;
    p.footprint = {{1, 2}, {3, 4}, {5, 6}};
    Result r = Build({p});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.vertices.size(), 3u);
    EXPECT_EQ(r.vertices[0].x, 1.0f);
    EXPECT_EQ(r.vertices[2].y, 6.0f);
    EXPECT_EQ(r.vertices[0].flags, 0u);
    EXPECT_EQ(r.vertices[2].flags, PROP_VERTEX_LAST);
    EXPECT_EQ(r.vertices[1].plane, 0u);
    // The grid radius is written into the record in place.
    float radius;
    std::memcpy(&radius, &r.records[42], 4);
    EXPECT_EQ(radius, 60.0f);
}

TEST_F(PropsCollision, PlanesGetMapWideIdsAndOwners) {
    // A square on plane 1 and a triangle on plane 3: the base moves by 3.
    g_models[u"a.mdl"] = {{{1, 0, 0, 0, 0, 0, -10},
                           {1, 0, 0, 0, 10, 0, -10},
                           {1, 0, 0, 0, 10, 10, -10},
                           {1, 2, 0, 0, 0, 10, -10},
                           {3, 0, 0, 0, 0, 0, -20},
                           {3, 0, 0, 0, 5, 0, -20},
                           {3, 2, 0, 0, 0, 5, -20}},
                          8.0f};
    // Flag 1: footprint only, no planes.
    BloatedProp skipped = At(0, 0, 0);
    skipped.flags = PROP_FLAG_NO_COLLISION;
    skipped.footprint = {{0, 0}, {1, 0}, {0, 1}};
    Result r = Build({At(1000, 0, 0), skipped, At(0, 1000, -4, 0, 2.0f)});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.owners.size(), 7u);
    EXPECT_EQ(r.owners, (std::vector<uint16_t>{0, 0, 0, 0, 2, 2, 2}));
    // Ground first (the footprint), then the planes of props 0 and 2.
    ASSERT_EQ(r.vertices.size(), 3u + 7u + 7u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(r.vertices[k].plane, 0u);
    EXPECT_EQ(r.vertices[3].plane, 1u);
    EXPECT_EQ(r.vertices[7].plane, 3u);
    EXPECT_EQ(r.vertices[10].plane, 4u);
    EXPECT_EQ(r.vertices[14].plane, 6u);
    // Forward (0, 1): model x goes to world x, model y to world y, scaled.
    EXPECT_EQ(r.vertices[12].x, 20.0f);
    EXPECT_EQ(r.vertices[12].y, 1020.0f);
    EXPECT_EQ(r.vertices[12].z, -24.0f);
    EXPECT_EQ(r.vertices[6].flags, PROP_VERTEX_LAST);
}

TEST_F(PropsCollision, TransformTurnsRoundsAndDropsRepeats) {
    // Forward (1, 0): model y goes to world x, model x to world -y.
    g_models[u"b.mdl"] = {{{1, 0, 0, 0, 0.3f, 10.2f, 1},
                           {1, 0, 0, 0, 0.3f, 10.2f, 1},  // repeated: dropped
                           {1, 2, 0, 0, 4, 0, 1},
                           {1, 0, 0, 0, 4, 0, 1}},  // repeats a polygon's end: kept
                          0.0f};
    BloatedProp p = At(50, 60, 0, 1);
    p.forward[0] = 1;
    p.forward[1] = 0;
    Result r = Build({p});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.vertices.size(), 3u);
    EXPECT_EQ(r.vertices[0].x, 60.0f);
    EXPECT_EQ(r.vertices[0].y, 60.0f);
    EXPECT_EQ(r.vertices[1].x, 50.0f);
    EXPECT_EQ(r.vertices[1].y, 56.0f);
    EXPECT_EQ(r.vertices[2].x, 50.0f);
}

TEST_F(PropsCollision, NearlyStraightPointsAreSimplified) {
    struct Case {
        float middleY;
        uint32_t flags;
        size_t kept;
    } cases[] = {{1.0f, 0, 2}, {1.9f, 0, 2}, {2.5f, 0, 3}, {1.0f, 1, 3}};
    for (const Case& c : cases) {
        g_models[u"a.mdl"] = {{{1, (float)c.flags, 0, 0, 0, 0, 0},
                               {1, (float)c.flags, 0, 0, 10, c.middleY, 0},
                               {1, (float)c.flags, 0, 0, 20, 0, 0}},
                              0.0f};
        Result r = Build({At(0, 0, 0)});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.vertices.size(), c.kept) << "middle y " << c.middleY << " flags " << c.flags;
    }
}

TEST_F(PropsCollision, PortalsOnTheGroundMakeSegments) {
    g_models[u"a.mdl"] = {{{0, 0, 1, 2, 0, 0, 0},
                           {0, 2, 0, 0, 10, 0, 0},
                           {2, 0, 1, 0, 0, 20, -5},
                           {2, 2, 0, 0, 10, 20, -5}},
                          0.0f};
    Result r = Build({At(0, 0, 0), At(100, 0, 0)});
    ASSERT_TRUE(r.ok);
    // Two props: portal ids 1 and 2, each joining plane 2 of its prop.
    ASSERT_EQ(r.portals.size(), 4u);
    EXPECT_EQ(r.portals[0].x, 0.0f);
    EXPECT_EQ(r.portals[1].x, 10.0f);
    EXPECT_EQ(r.portals[2].x, 100.0f);
    EXPECT_EQ(r.portals[3].x, 110.0f);
    EXPECT_EQ(r.vertices[0].portal, 1u);
    EXPECT_EQ(r.vertices[0].portalPlane, 2u);
    EXPECT_EQ(r.vertices[0].flags, PROP_VERTEX_PORTAL);
    EXPECT_EQ(r.vertices[2].portal, 2u);
    EXPECT_EQ(r.vertices[2].portalPlane, 4u);
    // The portal vertex on plane 2 gives no segment, but its ids.
    EXPECT_EQ(r.vertices[4].portal, 1u);
    EXPECT_EQ(r.vertices[4].flags, PROP_VERTEX_PORTAL);
}

TEST_F(PropsCollision, FailuresAndMissingModels) {
    // A missing model file is logged; its props keep their footprints.
    LogCapture log;
    BloatedProp p = At(0, 0, 0, 2);
    p.footprint = {{1, 1}};
    Result r = Build({p, At(5, 5, 0, 3), At(6, 6, 0, 3)});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.vertices.size(), 1u);
    EXPECT_EQ(LogCapture::Count("2:Prop FileExists: 00000000"), 1);
    // An archive name: file id 1 + 4 + 0xFF00, logged once per build.
    EXPECT_EQ(LogCapture::Count("2:Prop FileExists: 0000ff05"), 1);
    // A name past the list fails, as do props without a name list.
    EXPECT_FALSE(Build({At(0, 0, 0, 4)}).ok);
    std::vector<uint8_t> records(48);
    std::vector<PropCollisionVertex> v;
    std::vector<uint16_t> o;
    std::vector<Coord3f> pp;
    EXPECT_FALSE(PropsBuildCollision(1, 48, records.data(), nullptr, nullptr, &v, &o, &pp));
    // Plane ids past 16 bits fail the build instead of wrapping.
    g_models[u"a.mdl"] = {{{255, 2, 0, 0, 0, 0, 0}}, 0.0f};
    std::vector<BloatedProp> many(258, At(0, 0, 0));
    EXPECT_TRUE(Build(std::vector<BloatedProp>(257, At(0, 0, 0))).ok);
    EXPECT_FALSE(Build(many).ok);
    // So do portal planes: 256 props of planes up to 255 use ids to 65280,
    // and a portal on plane 255 of the second prop after them would wrap.
    g_models[u"b.mdl"] = {{{1, 0, 1, 255, 0, 0, 0}, {1, 2, 0, 0, 10, 0, 0}}, 0.0f};
    std::vector<BloatedProp> portals(256, At(0, 0, 0));
    portals.push_back(At(0, 0, 0, 1));
    EXPECT_TRUE(Build(portals).ok);
    portals.push_back(At(0, 0, 0, 1));
    EXPECT_FALSE(Build(portals).ok);
}

}  // namespace
