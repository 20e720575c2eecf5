// Picking: geosets against rays, cylinders and cones, checked against the
// numpy model; models through their transforms; the bounding cylinder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/gr/ddi.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/tests/grshapetest.h"
#include "engine/gr/tests/grtest.h"

namespace {

constexpr float FAR_AWAY = std::numeric_limits<float>::infinity();

class GrPick : public GrTest {};

// Triangles of three unique vertices each, in the builders' format.
HGrGeoset TriangleSet(const std::vector<Coord3f>& corners) {
    std::vector<float> v;
    for (const Coord3f& c : corners) {
        const float vertex[8] = {c.x, c.y, c.z, 0, 0, 1, 0, 0};
        v.insert(v.end(), vertex, vertex + 8);
    }
    std::vector<uint16_t> idx(corners.size());
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = (uint16_t)i;
    return GrGeosetCreate((uint32_t)corners.size(), 0x0105, v.data(), (uint32_t)idx.size(), idx.data(), 0);
}

struct Query {
    uint32_t shape;  // 0 ray, 1 cylinder, 2 cone
    float size;
    Coord3f origin, direction;
    float farLimit;
};

TEST_F(GrPick, RandomGeosetsMatchTheModel) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    // The last round starts its rays inside the cloud, among triangles
    // that reach behind the origin.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<Coord3f> corners;
        for (int t = 0; t < 40; ++t) {
            Coord3f c = {unit(rng) * 5, unit(rng) * 5, unit(rng) * 5};
            for (int k = 0; k < 3; ++k)
                corners.push_back({c.x + unit(rng) * 1.5f, c.y + unit(rng) * 1.5f, c.z + unit(rng) * 1.5f});
        }
        std::vector<Query> queries;
        for (int q = 0; q < 90; ++q) {
            const float spread = round == 2 ? 3.0f : 20.0f;
            Coord3f origin = {unit(rng) * spread, unit(rng) * spread, unit(rng) * spread};
            Coord3f target = {unit(rng) * 4, unit(rng) * 4, unit(rng) * 4};
            Coord3f d = {target.x - origin.x, target.y - origin.y, target.z - origin.z};
            float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // Unit directions mostly; some measure in units of their length.
            float scale = q % 5 == 4 ? 0.5f : 1.0f;
            d = {d.x / length * scale, d.y / length * scale, d.z / length * scale};
            uint32_t shape = q % 3;
            float size = shape == 1 ? 0.2f + (unit(rng) + 1) * 0.5f : 0.02f + (unit(rng) + 1) * 0.05f;
            float farLimit = q % 7 == 6 ? length * 0.9f : 1e30f;
            queries.push_back({shape, shape ? size : 0, origin, d, farLimit});
        }
        ShapeBytes in;
        in.U32((uint32_t)corners.size() / 3);
        for (const Coord3f& c : corners) {
            in.F32(c.x);
            in.F32(c.y);
            in.F32(c.z);
        }
        in.U32((uint32_t)queries.size());
        for (const Query& q : queries) {
            in.U32(q.shape);
            in.F32(q.size);
            for (float f : {q.origin.x, q.origin.y, q.origin.z, q.direction.x, q.direction.y, q.direction.z})
                in.F32(f);
            in.F32(q.farLimit);
        }
        ShapeBytes expected{RunShapeOracle("pick", in.bytes)};
        HGrGeoset geoset = TriangleSet(corners);
        ASSERT_TRUE(geoset);
        int hits = 0, checked = 0;
        for (size_t k = 0; k < queries.size(); ++k) {
            const Query& q = queries[k];
            SCOPED_TRACE(testing::Message() << "query " << k << " shape " << q.shape);
            float distance = q.farLimit;
            bool hit = q.shape == 1 ? GrGeosetIntersectCylinder(geoset, &q.origin, &q.direction, q.size, &distance)
                                    : GrGeosetIntersect(geoset, &q.origin, &q.direction, q.size, &distance);
            float a = expected.GetF32(), b = expected.GetF32();
            EXPECT_EQ(hit, distance < q.farLimit);
            if (q.shape == 0) {
                uint32_t nearEdge;
                std::memcpy(&nearEdge, &b, 4);
                if (nearEdge)
                    continue;
                ++checked;
                EXPECT_EQ(hit, a != FAR_AWAY);
                if (hit && a != FAR_AWAY) {
                    EXPECT_NEAR(distance, a, 1e-3f * (1 + a));
                }
            } else {
                // The exact answer lies between the sampled shape's and the
                // slightly larger shape's nearest points.
                ++checked;
                if (a != FAR_AWAY) {
                    EXPECT_TRUE(hit);
                }
                if (hit) {
                    EXPECT_NE(b, FAR_AWAY);
                    EXPECT_LE(distance, a + 0.05f);
                    EXPECT_GE(distance, b - 0.05f);
                }
            }
            hits += hit;
        }
        // The rays aim into the cloud: most hit (fewer from inside it, where
        // much lies behind), and few graze an edge.
        EXPECT_GT(hits, round == 2 ? 20 : 30);
        EXPECT_GT(checked, 80);
        HandleClose(geoset);
    }
}

TEST_F(GrPick, FacingDistanceAndRejection) {
    // One triangle facing a ray along +z (its normal (C-B)x(A-B) is -z) at
    // z = 5, and the same wound the other way at z = 3.
    const std::vector<Coord3f> front = {{-1, -1, 5}, {0, 2, 5}, {1, -1, 5}};
    const std::vector<Coord3f> back = {{-1, -1, 3}, {1, -1, 3}, {0, 2, 3}};
    std::vector<Coord3f> both = front;
    both.insert(both.end(), back.begin(), back.end());
    HGrGeoset geoset = TriangleSet(both);
    const Coord3f origin = {0, 0, 0}, along = {0, 0, 1};
    const struct {
        Coord3f origin, direction;
        float slope, farLimit;
        bool hit;
        float distance;
    } cases[] = {
        {origin, along, 0, 100, true, 5},       // the back face at 3 is passed
        {origin, along, 0.1f, 100, true, 5},     // a narrow cone too
        {origin, along, 0, 4, false, 4},         // farther than the limit: unchanged
        {{0, 0, 10}, along, 0, 100, false, 100},  // everything behind the origin
        {{50, 0, 0}, along, 0, 100, false, 100},  // everything to one side
        {{0, 0, 10}, {0, 0, -1}, 0, 100, true, 7},  // from the other side only the other face
    };
    for (const auto& c : cases) {
        float distance = c.farLimit;
        EXPECT_EQ(GrGeosetIntersect(geoset, &c.origin, &c.direction, c.slope, &distance), c.hit);
        EXPECT_FLOAT_EQ(distance, c.distance);
    }
    // A limit that is not a number is left alone, whatever the shape.
    for (float size : {0.0f, 0.1f}) {
        float limit = std::nanf("");
        EXPECT_FALSE(GrGeosetIntersect(geoset, &origin, &along, size, &limit));
        EXPECT_TRUE(std::isnan(limit));
        limit = std::nanf("");
        EXPECT_FALSE(GrGeosetIntersectCylinder(geoset, &origin, &along, size + 10, &limit));
        EXPECT_TRUE(std::isnan(limit));
    }
    // A wide cylinder that holds the whole front face: its nearest corner.
    float distance = 100;
    EXPECT_TRUE(GrGeosetIntersectCylinder(geoset, &origin, &along, 10, &distance));
    EXPECT_FLOAT_EQ(distance, 5);
    // A line that meets the front face only behind the origin is no hit.
    const std::vector<Coord3f> across = {{-1, -1, -2}, {0, 2, 2}, {1, -1, 2}};
    HGrGeoset slanted = TriangleSet(across);
    distance = 100;
    const Coord3f low = {-0.5f, -0.9f, 0};
    EXPECT_FALSE(GrGeosetIntersect(slanted, &low, &along, 0, &distance));
    // Thick shapes meet only the part in front of the origin: a cylinder
    // around every corner starts at the origin, not at the corner behind it,
    // and a cone finds what lies ahead, not its mirror behind the apex.
    distance = 100;
    EXPECT_TRUE(GrGeosetIntersectCylinder(slanted, &origin, &along, 10, &distance));
    EXPECT_FLOAT_EQ(distance, 0);
    const std::vector<Coord3f> behind = {{-0.2f, -0.2f, -5}, {0, 0.4f, -5}, {30, 0, 5}};
    HGrGeoset reaching = TriangleSet(behind);
    for (float slope : {0.1f, 1.0f}) {
        SCOPED_TRACE(slope);
        distance = 100;
        GrGeosetIntersect(reaching, &origin, &along, slope, &distance);
        EXPECT_GE(distance, 0);
    }
    HandleClose(reaching);
    HandleClose(slanted);
    HandleClose(geoset);
}

TEST_F(GrPick, ZeroAreaTrianglesAreSkipped) {
    // Degenerate triangles right on the path: a point, a line along the ray,
    // a line across it; the real triangle behind them is found.
    const std::vector<Coord3f> corners = {{0, 0, 2}, {0, 0, 2}, {0, 0, 2},       {0, 0, 1}, {0, 0, 3}, {0, 0, 2},
                                          {-1, 0, 3}, {1, 0, 3}, {0, 0, 3}, {-1, -1, 6}, {0, 2, 6}, {1, -1, 6}};
    HGrGeoset geoset = TriangleSet(corners);
    const Coord3f origin = {0, 0, 0}, along = {0, 0, 1};
    for (int shape = 0; shape < 3; ++shape) {
        SCOPED_TRACE(shape);
        float distance = 100;
        bool hit = shape == 1 ? GrGeosetIntersectCylinder(geoset, &origin, &along, 0.01f, &distance)
                              : GrGeosetIntersect(geoset, &origin, &along, shape ? 0.001f : 0, &distance);
        EXPECT_TRUE(hit);
        EXPECT_NEAR(distance, 6, 0.05f);
        EXPECT_FALSE(std::isnan(distance));
    }
    HandleClose(geoset);
}

TEST_F(GrPick, SelectionAppendsTheTrianglesMet) {
    const std::vector<Coord3f> corners = {{-1, -1, 5}, {0, 2, 5}, {1, -1, 5},    // met
                                          {-1, -1, 3}, {1, -1, 3}, {0, 2, 3},    // facing away
                                          {9, 9, 5},   {9, 10, 5}, {10, 9, 5},   // beside the ray
                                          {-1, -1, 8}, {0, 2, 8},  {1, -1, 8}};  // met, farther
    HGrGeoset geoset = TriangleSet(corners);
    // The world transform moves the geoset; the corners come back as stored.
    GrTransformPush(GR_TRANSFORM_WORLD);
    const Coord3f shift = {0, 0, 10};
    GrTransformTranslate(GR_TRANSFORM_WORLD, &shift);
    TArray<Coord3f> out;
    out.Add(Coord3f{7, 7, 7});
    const Coord3f origin = {0, 0, 0}, along = {0, 0, 1};
    GrGeosetSelectTriangles(geoset, &origin, &along, 0, &out);
    ASSERT_EQ(out.Count(), 7u);
    EXPECT_EQ(out[0].x, 7);
    const size_t picked[2] = {0, 9};
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(out[1 + 3 * t + k].x, corners[picked[t] + k].x);
            EXPECT_EQ(out[1 + 3 * t + k].z, corners[picked[t] + k].z);
        }
    }
    // A cylinder wide enough for the triangle beside the ray takes it too.
    out.SetCount(0);
    GrGeosetSelectTriangles(geoset, &origin, &along, 13, &out);
    EXPECT_EQ(out.Count(), 9u);
    // Behind the origin once moved: nothing.
    const Coord3f past = {0, 0, 30};
    out.SetCount(0);
    GrGeosetSelectTriangles(geoset, &past, &along, 0, &out);
    EXPECT_EQ(out.Count(), 0u);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    HandleClose(geoset);
}

TEST_F(GrPick, EachGroupIsTestedWhereItsOwnTransformPutsIt) {
    // Two walls through the origin, one a group: group 0 across x (moved to
    // x = 10 by transform 0), group 1 across y (moved to y = 10 by
    // transform 1).
    struct V {
        float p[3];
        uint32_t group;
    };
    const V v[8] = {
        {{0, -1, -1}, 0}, {{0, 1, -1}, 0}, {{0, 1, 1}, 0}, {{0, -1, 1}, 0},
        {{-1, 0, -1}, 1}, {{1, 0, -1}, 1}, {{1, 0, 1}, 1}, {{-1, 0, 1}, 1},
    };
    // Both face the origin: picking takes front faces only.
    const uint16_t indices[12] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7};
    const uint32_t counts[2] = {1, 1}, transforms[2] = {0, 1};
    HGrGeoset walls = GrGeosetCreateGrouped(8, GR_FVF_POSITION | GR_FVF_GROUP, v, 12, indices, 2, counts, 2,
                                            transforms, 0);
    ASSERT_TRUE(walls);
    HGrMaterial material = GrMaterialCreateSolidBasic(0xFF808080);
    HGrGeometry geometry = walls;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    const Coord3f shifts[2] = {{10, 0, 0}, {0, 10, 0}};
    for (uint32_t t = 0; t < 2; ++t) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, &shifts[t]);
        GrModelSetTransform(model, t);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    const struct {
        Coord3f origin, direction;
        uint32_t hit;
        float distance;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, 1, 10},   // group 0 where transform 0 put it
        {{0, 0, 0}, {0, 1, 0}, 1, 10},   // group 1 where transform 1 put it
        {{0, 10, 0}, {1, 0, 0}, 0, 50},  // nothing of group 0 is moved up
        {{10, 0, 0}, {0, 1, 0}, 0, 50},  // nor of group 1 across
        {{0, 0, 0}, {0, -1, 0}, 0, 50},  // nothing is left at the origin
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction.x << " " << c.direction.y << " from " << c.origin.x << ","
                                        << c.origin.y);
        float distance = 50;
        EXPECT_EQ(GrModelRayTest(model, &c.origin, &c.direction, 0, &distance, 0), c.hit);
        EXPECT_NEAR(distance, c.distance, 1e-4f);
    }
    HandleClose(model);
    HandleClose(material);
    HandleClose(walls);
}

TEST_F(GrPick, ModelsAreTestedWhereTheirTransformsPutThem) {
    HGrMaterial opaque = GrMaterialCreateSolidBasic(0xFF808080);
    HGrMaterial clear = GrMaterialCreateSolidBasic(0x80808080);
    ASSERT_TRUE(IGrMaterialFromHandle(clear)->m_shader->m_flags & DDI_MATFLAG_TRANSLUCENT);
    // A unit box at the origin, moved to x = 10 by the model's transform.
    HGrGeoset box = GrBuildBox(Coord3f{-1, -1, -1}, Coord3f{1, 1, 1});
    HGrGeometry geometry[2] = {box, box};
    HGrMaterial materials[2] = {opaque, clear};
    HGrModel model = GrModelCreate(1, geometry, materials, nullptr, nullptr);
    HGrModel glass = GrModelCreate(1, geometry + 1, materials + 1, nullptr, nullptr);
    GrTransformPush(GR_TRANSFORM_WORLD);
    const Coord3f shift = {10, 0, 0};
    GrTransformTranslate(GR_TRANSFORM_WORLD, &shift);
    GrModelSetTransform(model, 0);
    GrModelSetTransform(glass, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    const Coord3f origin = {0, 0, 0}, along = {1, 0, 0};
    const struct {
        HGrModel model;
        float radius, entry;
        uint32_t flags, hit;
        float distance;
    } cases[] = {
        {model, 0, 100, 0, 1, 9},      // the face at x = 9
        {model, 0, 8, 0, 0, 8},        // its bound starts beyond what was found
        {model, 0.5f, 100, 0, 1, 9},   // a thick ray
        {glass, 0, 100, 0, 1, 9},      // translucent, tested
        {glass, 0, 100, 1, 0, 100},    // translucent, passed by flag 0
    };
    for (const auto& c : cases) {
        float distance = c.entry;
        EXPECT_EQ(GrModelRayTest(c.model, &origin, &along, c.radius, &distance, c.flags), c.hit);
        EXPECT_NEAR(distance, c.distance, 1e-4f);
    }
    // Hidden submodels are passed.
    GrModelSetVisible(model, 0);
    float distance = 100;
    EXPECT_EQ(GrModelRayTest(model, &origin, &along, 0, &distance, 0), 0u);
    const Coord3f longer = {2, 0, 0};
    EXPECT_DEATH(GrModelRayTest(model, &origin, &longer, 0, &distance, 0), "Invalid unit vector");

    // The upright cylinder around (10, 0) that holds both boxes, and around
    // the origin.
    HGrModel both[2] = {model, glass};
    float radius, z[2];
    GrModelsGetBoundingCylinder(2, both, 10, 0, &radius, z);
    const float halfDiagonal = std::sqrt(3.0f);
    EXPECT_NEAR(radius, halfDiagonal, 0.05f);
    EXPECT_NEAR(z[0], -halfDiagonal, 0.05f);
    EXPECT_NEAR(z[1], halfDiagonal, 0.05f);
    GrModelsGetBoundingCylinder(2, both, 0, 0, &radius, z);
    EXPECT_NEAR(radius, 10 + halfDiagonal, 0.05f);
    GrModelsGetBoundingCylinder(0, both, 0, 0, &radius, z);
    EXPECT_EQ(radius, 0);
    EXPECT_GT(z[0], z[1]);

    HandleClose(model);
    HandleClose(glass);
    HandleClose(box);
    HandleClose(opaque);
    HandleClose(clear);
}

}  // namespace
