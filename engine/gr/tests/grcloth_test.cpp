// Cloth against the numpy model of one simulation step, and its edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/gr/grclothint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/grfxtest.h"
#include "engine/gr/tests/grscene.h"
#include "tests/support/testlog.h"

namespace {

const Coord3f ZERO_VECTOR = {0, 0, 0};

GrMatrix Identity() {
    GrMatrix m;
    GrMatrixIdentity(&m);
    return m;
}

// Rotation about z by angle, uniform scale, then translation.
GrMatrix Placed(float angle, float scale, float x, float y, float z) {
    GrMatrix m = Identity();
    float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    m.m[0][0] = c, m.m[0][1] = -s, m.m[1][0] = s, m.m[1][1] = c, m.m[2][2] = scale;
    m.m[0][3] = x, m.m[1][3] = y, m.m[2][3] = z;
    m.flags = (angle != 0 ? GR_MATRIX_ROTATION : 0) | (scale != 1 ? GR_MATRIX_SCALE : 0);
    return m;
}

// A w x h grid hanging from its top row, one texture coordinate set.
struct Grid {
    uint32_t w, h;
    std::vector<float> vertices;  // x, y, z, u, v
    std::vector<uint16_t> indices;
    std::vector<uint16_t> pairs;
    std::vector<float> lengths;

    Grid(uint32_t w_, uint32_t h_, std::mt19937* gen = nullptr) : w(w_), h(h_) {
        std::uniform_real_distribution<float> jitter(-0.1f, 0.1f);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                float dz = gen && y ? jitter(*gen) : 0;
                vertices.insert(vertices.end(), {(float)x, -(float)y, dz, (float)x / (float)w, (float)y / (float)h});
            }
        for (uint32_t y = 0; y + 1 < h; ++y)
            for (uint32_t x = 0; x + 1 < w; ++x) {
                auto i = (uint16_t)(y * w + x);
                indices.insert(indices.end(), {i, (uint16_t)(i + 1), (uint16_t)(i + w)});
                indices.insert(indices.end(), {(uint16_t)(i + 1), (uint16_t)(i + w + 1), (uint16_t)(i + w)});
            }
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                auto i = (uint16_t)(y * w + x);
                if (x + 1 < w)
                    Pair((uint16_t)(i + 1), i, gen);
                if (y + 1 < h)
                    Pair(i, (uint16_t)(i + w), gen);
                if (x + 1 < w && y + 1 < h)
                    Pair(i, (uint16_t)(i + w + 1), gen);
            }
    }
    void Pair(uint16_t a, uint16_t b, std::mt19937* gen) {
        pairs.insert(pairs.end(), {a, b});
        float dx = vertices[5 * a] - vertices[5 * b], dy = vertices[5 * a + 1] - vertices[5 * b + 1],
              dz = vertices[5 * a + 2] - vertices[5 * b + 2];
        float stretch = gen ? std::uniform_real_distribution<float>(0.8f, 1.1f)(*gen) : 1.0f;
        lengths.push_back(std::sqrt(dx * dx + dy * dy + dz * dz) * stretch);
    }
    uint32_t Count() const { return w * h; }
    HGrCloth Create(uint32_t flags, const std::vector<uint32_t>& groups, uint32_t groupCount) const {
        std::vector<uint32_t> counts(groupCount, 1), table(groupCount);
        for (uint32_t g = 0; g < groupCount; ++g)
            table[g] = g;
        HGrCloth c = GrClothCreate(1, Count(), vertices.data(), (uint32_t)indices.size(), indices.data(), w,
                                   groups.data(), groupCount, counts.data(), groupCount, table.data(), flags);
        if (c)
            GrClothSetConstraints(c, 0, (uint32_t)lengths.size(), pairs.data(), lengths.data());
        return c;
    }
};

void MatrixJson(FxJson& json, const GrMatrix& m) {
    json.Open('[');
    for (const auto& row : m.m)
        for (float x : row)
            json.Num(x);
    json.Int(m.flags).Close(']');
}

class GrClothTest : public GrTest {
protected:
    SimTime time;
    std::vector<HGrCloth> made;

    void TearDown() override {
        GrClothSetEnabled(1);
        for (HGrCloth h : made)
            HandleClose(h);
        GrTest::TearDown();
    }
    HGrCloth Keep(HGrCloth h) {
        EXPECT_TRUE(h);
        made.push_back(h);
        return h;
    }
};

// The bounds hold every vertex in model space however the anchor turns:
// the simulated box's two corners moved back alone fall short of the
// cloth once the anchor is turned off its axes.
TEST_F(GrClothTest, BoundsHoldTheClothUnderATurnedAnchor) {
    const float angles[] = {0.785398f, 2.0f, 1.5707964f};
    for (float angle : angles) {
        SCOPED_TRACE(angle);
        Grid grid(4, 3);
        HGrCloth h = Keep(grid.Create(0, std::vector<uint32_t>(grid.w, 0), 1));
        CIGrCloth* c = IGrClothFromHandle(h);
        GrMatrix anchor = Placed(angle, 1, 5, -2, 1);
        IGrClothStep(c, 0, 1, &anchor, 0, nullptr, ZERO_VECTOR, 1);
        const GrBound& b = c->m_bounds;
        for (const Coord3f& p : c->m_cps[0].current) {
            Coord3f m = GrMatrixInversePoint(&anchor, &p);
            for (int a = 0; a < 3; ++a)
                EXPECT_LE(std::fabs((&m.x)[a] - (&b.center.x)[a]), std::fabs((&b.m_boxExtent.x)[a]) + 1e-4f)
                    << "axis " << a << " of (" << m.x << ", " << m.y << ", " << m.z << ")";
        }
    }
}

struct StepCase {
    uint32_t flags;
    float scale;
};

// Random hanging meshes, stepped with anchors that turn, drift, jump more
// than 40 units and change scale, under gravity and wind, through
// constraints and colliders of every kind: every step equals the model's
// step from the same state.
TEST_F(GrClothTest, StepsEqualTheModel) {
    const StepCase cases[] = {{0, 1}, {GR_CLOTH_NORMALIZE_NORMALS, 2}, {GR_CLOTH_DOUBLE_SIDED, 1}};
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> unit(0, 1);
    FxJson json;
    json.Open('{').Key("cases").Open('[');
    struct Result {
        std::vector<Coord3f> p, q, n;
        GrBound bound;
    };
    std::vector<Result> results;
    for (const StepCase& sc : cases) {
        Grid grid(6, 5, &gen);
        std::vector<uint32_t> groups(grid.w);
        for (uint32_t i = 0; i < grid.w; ++i)
            groups[i] = i % 2;
        HGrCloth h = Keep(grid.Create(sc.flags, groups, 2));
        CIGrCloth* c = IGrClothFromHandle(h);
        const Coord3f centre = {2.5f, -3, 0.5f}, axisZ = {0, 0, 1}, axisY = {0, 1, 0};
        GrClothAddCollider(h, GR_CLOTH_COLLIDER_SPHERE, 0, &centre, &axisZ, 1.5f);
        const Coord3f floor = {0, -3.2f, 0};
        GrClothAddCollider(h, GR_CLOTH_COLLIDER_PLANE, 1, &floor, &axisY, 0);
        const Coord3f base = {1, -4, -1};
        GrClothAddCollider(h, GR_CLOTH_COLLIDER_CYLINDER, 2, &base, &axisZ, 0.8f);
        GrClothAddCollider(h, GR_CLOTH_COLLIDER_SPHERE, 9, &base, &axisZ, 100.0f);  // no such transform
        float angle = 0, x = 0;
        for (int step = 0; step < 8; ++step) {
            angle += 0.1f * unit(gen);
            x += step == 5 ? 50.0f : unit(gen);
            float scale = step < 6 ? sc.scale : sc.scale * 1.5f;
            GrMatrix transforms[2] = {Placed(angle, scale, x, 1, 0), Placed(angle, scale, x + 0.2f, 1.1f, 0)};
            GrMatrix worlds[3] = {Placed(0, 1, x, 0, 0), Placed(angle, 1, x, 0, 0), Placed(0, 1.2f, x, 0, 0)};
            worlds[2].flags |= GR_MATRIX_SCALE;
            Coord3f accel = {20 * unit(gen), -150, 10};
            float mass = 0.5f + unit(gen);
            uint32_t iterations = step == 3 ? 0 : 1 + (uint32_t)step % 4;
            const ClothPositionSet& set = c->m_cps[c->m_lodLevel];
            json.Open('{').Key("P").Open('[');
            for (const Coord3f& p : set.current)
                json.Num(p.x).Num(p.y).Num(p.z);
            json.Close(']').Key("Q").Open('[');
            for (const Coord3f& p : set.previous)
                json.Num(p.x).Num(p.y).Num(p.z);
            json.Close(']').Key("locked").Int(c->m_numLockedVerts).Key("groups").Open('[');
            for (uint32_t g : c->m_vertGroups)
                json.Int(g);
            json.Close(']').Key("lockedRest").Open('[');
            for (const Coord3f& p : set.lockedRest)
                json.Num(p.x).Num(p.y).Num(p.z);
            json.Close(']').Key("constraints").Open('[');
            for (const ClothConstraint& k : set.constraints)
                json.Open('[').Int(k.index[0]).Int(k.index[1]).Num(k.restLength).Close(']');
            json.Close(']').Key("colliders").Open('[');
            for (const ClothCollider& k : c->m_colliders) {
                json.Open('[').Int(k.type).Int(k.transformIndex).Num(k.position.x).Num(k.position.y);
                json.Num(k.position.z).Num(k.direction.x).Num(k.direction.y).Num(k.direction.z).Num(k.radius);
                json.Close(']');
            }
            json.Close(']').Key("transforms").Open('[');
            for (const GrMatrix& m : transforms)
                MatrixJson(json, m);
            json.Close(']').Key("worlds").Open('[');
            for (const GrMatrix& m : worlds)
                MatrixJson(json, m);
            json.Close(']').Key("accel").Vec(accel).Key("mass").Num(mass).Key("iterations").Int(iterations);
            json.Key("reset").Int(c->m_resetPending).Key("transform").Open('[');
            for (const auto& row : c->m_transform.m)
                for (float v : row)
                    json.Num(v);
            json.Close(']').Key("scale").Num(c->m_scale).Key("flags").Int(c->m_flags);
            json.Key("doubleSided").Int(c->m_doubleSided).Key("indices").Open('[');
            for (uint16_t i : c->m_ib[c->m_lodLevel])
                json.Int(i);
            json.Close(']').Close('}');
            IGrClothStep(c, iterations, 2, transforms, 3, worlds, accel, mass);
            Result r;
            r.p.assign(set.current.begin(), set.current.end());
            r.q.assign(set.previous.begin(), set.previous.end());
            r.n.assign(c->m_normals.begin(), c->m_normals.end());
            r.bound = c->m_bounds;
            results.push_back(r);
        }
    }
    json.Close(']').Close('}');
    std::string base = testing::TempDir() + "/grcloth_" + std::to_string(std::random_device()());
    std::ofstream(base + ".json") << json.Text();
    std::string line = std::string(TQ_GR_PYTHON) + " " + TQ_GR_FXREF + " cloth " + base + ".json " + base + ".out";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    std::ifstream file(base + ".out", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!getenv("TQ_KEEP_CLOTH"))
        remove((base + ".json").c_str());
    remove((base + ".out").c_str());
    size_t at = 0;
    // Both sides round alike in single precision; a few units in the last
    // place at 60 units from the origin. Looser, an exact reciprocal in place
    // of the table one (0.4 % a correction) would pass.
    auto near = [](float a, float b, float tol) { return std::fabs(a - b) <= tol; };
    for (size_t k = 0; k < results.size(); ++k) {
        SCOPED_TRACE(k);
        const Result& r = results[k];
        ASSERT_LE(at + 24 + r.p.size() * 36, bytes.size());
        float box[6];
        memcpy(box, bytes.data() + at, 24);
        at += 24;
        for (int a = 0; a < 3; ++a) {
            EXPECT_TRUE(near((&r.bound.center.x)[a], (box[a] + box[3 + a]) / 2, 1e-4f));
            EXPECT_TRUE(near((&r.bound.m_boxExtent.x)[a], std::fabs(box[3 + a] - box[a]) / 2, 1e-4f));
        }
        for (const std::vector<Coord3f>* got : {&r.p, &r.q, &r.n}) {
            float tol = got == &r.n ? 2e-4f : 1e-4f;
            for (size_t i = 0; i < got->size(); ++i) {
                float want[3];
                memcpy(want, bytes.data() + at, 12);
                at += 12;
                const Coord3f& g = (*got)[i];
                EXPECT_TRUE(near(g.x, want[0], tol) && near(g.y, want[1], tol) && near(g.z, want[2], tol))
                    << (got == &r.p ? "current " : got == &r.q ? "previous " : "normal ") << i << ": (" << g.x
                    << ", " << g.y << ", " << g.z << ") against (" << want[0] << ", " << want[1] << ", " << want[2]
                    << ")";
            }
        }
        if (HasFailure())
            return;
    }
    EXPECT_EQ(at, bytes.size());
}

// A 3 x 3 grid whose top row hangs from group 0 at the identity.
class GrClothSmall : public GrClothTest {
protected:
    Grid grid{3, 3};
    HGrCloth cloth = nullptr;
    CIGrCloth* c = nullptr;
    GrMatrix identity = Identity();

    void SetUp() override {
        GrClothTest::SetUp();
        cloth = Keep(grid.Create(0, std::vector<uint32_t>(3, 0), 1));
        c = IGrClothFromHandle(cloth);
    }
    void Step(uint32_t iterations = 1, Coord3f accel = {0, -30, 0}, const GrMatrix* anchor = nullptr) {
        IGrClothStep(c, iterations, 1, anchor ? anchor : &identity, 0, nullptr, accel, 1);
    }
    std::vector<Coord3f> Positions() const {
        const ClothPositionSet& set = c->m_cps[c->m_lodLevel];
        return std::vector<Coord3f>(set.current.begin(), set.current.end());
    }
};

// Scale of the anchor: rest lengths follow it at the first step and at
// every change (the largest axis scale is an approximation within 0.5 %).
TEST_F(GrClothSmall, RestLengthsFollowTheAnchorScale) {
    std::vector<float> before;
    for (const ClothConstraint& k : c->m_cps[0].constraints)
        before.push_back(k.restLength);
    GrMatrix two = Placed(0, 2, 0, 0, 0), three = Placed(0, 3, 0, 0, 0);
    Step(1, {0, 0, 0}, &two);
    for (uint32_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(c->m_cps[0].constraints[i].restLength, 2 * before[i], 0.01f * before[i]);
    std::vector<float> doubled;
    for (const ClothConstraint& k : c->m_cps[0].constraints)
        doubled.push_back(k.restLength);
    Step(1, {0, 0, 0}, &three);
    for (uint32_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(c->m_cps[0].constraints[i].restLength / doubled[i], 1.5f, 0.01f);
    // An uneven scale: the largest axis counts, and the bounds still map
    // back into model space.
    GrMatrix uneven = three;
    uneven.m[1][1] = 6;
    uneven.flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    Step(1, {0, 0, 0}, &uneven);
    EXPECT_NEAR(c->m_scale, 6.0f, 0.05f);
    EXPECT_GT(c->m_bounds.m_sphereRadius, 0.0f);
    // The reset moved the model-space positions into the anchor's space.
    EXPECT_NEAR(Positions()[2].x, 3 * 2.0f, 0.05f);
}

// Going coarse and back: the dropped vertices are rebuilt from their
// three weighted sources with no velocity.
TEST_F(GrClothSmall, DetailLevelsRebuildDroppedVertices) {
    // The coarse level keeps the first six vertices (two rows); the third
    // row's vertices come from the second row.
    const uint16_t indices[6] = {0, 1, 3, 1, 4, 3};
    const float weights[9] = {1, 0, 0, 0.5f, 0.5f, 0, 0, 0, 1};
    const uint16_t sources[9] = {3, 3, 3, 3, 4, 4, 5, 5, 5};
    GrClothAddLod(cloth, 6, 6, indices, weights, sources);
    ASSERT_EQ(c->m_numLodLevels, 2u);
    Step(1);
    GrClothSetLod(cloth, 1);
    EXPECT_EQ(c->m_lodLevel, 1u);
    EXPECT_EQ(c->m_stepTimer, 0.0f);
    EXPECT_EQ(c->GetVertexCount(), 6u);
    EXPECT_EQ(c->GetIndexCount(), 6u);
    Step(1);
    Step(1);
    const ClothPositionSet& coarse = c->m_cps[1];
    std::vector<Coord3f> p1(coarse.current.begin(), coarse.current.end());
    GrClothSetLod(cloth, 7);
    EXPECT_EQ(c->m_lodLevel, 1u) << "clamped to the coarse level";
    GrClothSetLod(cloth, 0);
    ASSERT_EQ(c->m_lodLevel, 0u);
    const ClothPositionSet& fine = c->m_cps[0];
    for (uint32_t k = 0; k < 6; ++k)
        EXPECT_EQ(fine.current[k].y, p1[k].y);
    EXPECT_EQ(fine.current[6].x, p1[3].x);
    EXPECT_FLOAT_EQ(fine.current[7].x, 0.5f * p1[3].x + 0.5f * p1[4].x);
    EXPECT_EQ(fine.current[8].z, p1[5].z);
    for (uint32_t k = 6; k < 9; ++k)
        EXPECT_EQ(memcmp(&fine.current[k], &fine.previous[k], sizeof(Coord3f)), 0);
    EXPECT_EQ(c->m_normals.Count(), 9u);
}

// Double-sided: 2n vertices and 2k indices, the back half reversed and
// drawn with negated normals; locked vertices come from their rest
// positions and the transforms of the draw, free ones from the simulation.
TEST_F(GrClothTest, DoubleSidedDrawing) {
    Grid grid(3, 2);
    HGrCloth cloth = Keep(grid.Create(GR_CLOTH_DOUBLE_SIDED, std::vector<uint32_t>(3, 0), 1));
    CIGrCloth* c = IGrClothFromHandle(cloth);
    EXPECT_EQ(c->GetVertexCount(), 12u);
    ASSERT_EQ(c->GetIndexCount(), 24u);
    for (uint32_t t = 0; t < 12; t += 3) {
        EXPECT_EQ(c->m_ib[0][12 + t], c->m_ib[0][t + 2] + 6);
        EXPECT_EQ(c->m_ib[0][12 + t + 2], c->m_ib[0][t] + 6);
    }
    GrMatrix identity = Identity();
    IGrClothStep(c, 2, 1, &identity, 0, nullptr, Coord3f{0, 0, -60}, 1);
    std::vector<float> vertices(12 * 8);
    std::vector<uint16_t> indices(24);
    GrMatrix moved = Placed(0, 1, 5, 0, 0);
    uint32_t transformed = 0;
    c->FillBuffers(12, vertices.data(), c->GetVertexFvf(), 24, indices.data(), &moved, &identity, &transformed, 0);
    EXPECT_EQ(transformed, 1u);
    EXPECT_EQ(c->GetVertexFvf(), 0x105u | 0x100u);
    for (uint32_t i = 0; i < 6; ++i) {
        const float* front = &vertices[8 * i];
        const float* back = &vertices[8 * (i + 6)];
        EXPECT_EQ(front[0], back[0]);
        EXPECT_EQ(front[3], -back[3]);
        EXPECT_EQ(front[5], -back[5]);
        EXPECT_EQ(front[6], back[6]);
    }
    EXPECT_EQ(vertices[0], 5.0f) << "a locked vertex at its rest position, moved by the draw's transform";
    EXPECT_NEAR(vertices[8 * 4 + 0], 5 + c->m_cps[0].current[4].x, 1e-4f) << "free: through the anchor's move";
    EXPECT_NE(vertices[8 * 4 + 5], 0.0f) << "the normals were made";
}

// A free vertex behind the start of a cylinder is never pushed; one beside
// its axis is pushed out to about the radius.
TEST_F(GrClothTest, CylinderStartsAtItsCentre) {
    const float vertices[3 * 5] = {0, 10, 0, 0, 0, 0.1f, 0, -0.05f, 0, 0, 0.9f, 0, 2, 0, 0};
    const uint16_t indices[3] = {0, 1, 2};
    HGrCloth cloth = Keep(GrClothCreate(1, 3, vertices, 3, indices, 1, nullptr, 0, nullptr, 0, nullptr, 0));
    CIGrCloth* c = IGrClothFromHandle(cloth);
    const Coord3f base = {0, 0, 0}, up = {0, 0, 1};
    GrClothAddCollider(cloth, GR_CLOTH_COLLIDER_CYLINDER, 0, &base, &up, 1.0f);
    GrMatrix identity = Identity();
    IGrClothStep(c, 1, 1, &identity, 1, &identity, Coord3f{0, 0, 0}, 1);
    const ClothPositionSet& set = c->m_cps[0];
    EXPECT_EQ(set.current[1].x, 0.1f) << "behind the start";
    EXPECT_EQ(set.current[1].z, -0.05f);
    // One Newton step from the radius towards the vertex's distance.
    float r = std::hypot(set.current[2].x, set.current[2].y);
    EXPECT_GT(r, 0.98f);
    EXPECT_LT(r, 1.01f);
    EXPECT_NEAR(set.current[2].z, 2.0f, 0.01f) << "the axis is normalised within 0.5 %";
}

// Model-file data that does not hold together is refused with a log line.
TEST_F(GrClothTest, BadDataIsRefused) {
    LogCapture log;
    Grid grid(3, 3);
    const uint16_t bad[3] = {0, 1, 9};
    const uint32_t groups[3] = {0, 0, 2};
    std::vector<float> many(40000 * 5, 0.0f);
    struct {
        uint32_t sets, count;
        const void* vertices;
        uint32_t indexCount;
        const uint16_t* indices;
        uint32_t locked;
        const uint32_t* groups;
        uint32_t flags;
    } cases[] = {
        {0, 9, grid.vertices.data(), 3, grid.indices.data(), 3, nullptr, 0},
        {5, 9, grid.vertices.data(), 3, grid.indices.data(), 3, nullptr, 0},
        {1, 9, grid.vertices.data(), 3, bad, 3, nullptr, 0},
        {1, 9, grid.vertices.data(), 2, grid.indices.data(), 3, nullptr, 0},
        {1, 9, grid.vertices.data(), 3, grid.indices.data(), 10, nullptr, 0},
        {1, 9, grid.vertices.data(), 3, grid.indices.data(), 3, groups, 0},
        {1, 40000, many.data(), 3, grid.indices.data(), 3, nullptr, GR_CLOTH_DOUBLE_SIDED},
        {1, 0, grid.vertices.data(), 0, nullptr, 0, nullptr, 0},
    };
    for (const auto& k : cases)
        EXPECT_FALSE(GrClothCreate(k.sets, k.count, k.vertices, k.indexCount, k.indices, k.locked, k.groups, 1,
                                   nullptr, 0, nullptr, k.flags));
    EXPECT_EQ(s_logged.size(), std::size(cases));
    HGrCloth cloth = Keep(grid.Create(0, std::vector<uint32_t>(3, 0), 1));
    CIGrCloth* c = IGrClothFromHandle(cloth);
    size_t constraints = c->m_cps[0].constraints.Count();
    // Constraints naming no vertex of the level, or with no length, are
    // dropped; a level that does not exist takes none.
    const uint16_t pairs[6] = {0, 1, 0, 9, 2, 3};
    const float lengths[3] = {1, 1, 0};
    GrClothSetConstraints(cloth, 0, 3, pairs, lengths);
    EXPECT_EQ(c->m_cps[0].constraints.Count(), 1u);
    GrClothSetConstraints(cloth, 1, 1, pairs, lengths);
    EXPECT_GT(constraints, 1u);
    // A coarse level with a source beyond it, or fewer vertices than are
    // locked, is refused.
    const uint16_t idx[3] = {0, 1, 3};
    const float w[9] = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    const uint16_t far[9] = {0, 0, 0, 0, 0, 0, 6, 0, 0};
    GrClothAddLod(cloth, 6, 3, idx, w, far);
    GrClothAddLod(cloth, 2, 3, idx, w, far);
    EXPECT_EQ(c->m_numLodLevels, 1u);
    GrClothAddCollider(cloth, 3, 0, &ZERO_VECTOR, &ZERO_VECTOR, 1);
    EXPECT_EQ(c->m_colliders.Count(), 0u);
    // Soft lock needs a weight a free vertex and a group on every vertex.
    const float soft[6] = {};
    GrClothSetSoftLock(cloth, 6, soft);
    EXPECT_EQ(c->m_softLock.Count(), 0u);
    EXPECT_EQ(s_logged.size(), std::size(cases) + 6);
    // Groups beyond what the drawing model gives skip the step.
    HGrCloth two = Keep(grid.Create(0, {0, 1, 1}, 2));
    GrMatrix identity = Identity();
    IGrClothStep(IGrClothFromHandle(two), 1, 1, &identity, 0, nullptr, Coord3f{0, 0, 0}, 1);
    EXPECT_EQ(IGrClothFromHandle(two)->m_resetPending, 1u);
}

// Soft lock: a free vertex of weight 1 is drawn where its group puts its
// rest position, one of weight 0 where the simulation has it.
TEST_F(GrClothTest, SoftLockBlendsTowardsTheSkin) {
    Grid grid(2, 2);
    HGrCloth cloth = Keep(grid.Create(GR_CLOTH_SOFT_LOCK, {0, 0, 1, 1}, 2));
    CIGrCloth* c = IGrClothFromHandle(cloth);
    const float weights[2] = {1, 0};
    GrClothSetSoftLock(cloth, 2, weights);
    ASSERT_EQ(c->m_softLock.Count(), 2u);
    GrMatrix transforms[2] = {Identity(), Placed(0, 1, 0, 0, 3)};
    IGrClothStep(c, 1, 2, transforms, 0, nullptr, Coord3f{0, -300, 0}, 1);
    std::vector<float> vertices(4 * 8);
    std::vector<uint16_t> indices(c->GetIndexCount());
    uint32_t transformed = 0;
    c->FillBuffers(4, vertices.data(), c->GetVertexFvf(), (uint32_t)indices.size(), indices.data(), transforms,
                   transforms, &transformed, 0);
    EXPECT_EQ(vertices[8 * 2 + 0], 0.0f);
    EXPECT_EQ(vertices[8 * 2 + 1], -1.0f);
    EXPECT_EQ(vertices[8 * 2 + 2], 3.0f) << "weight 1: the skinned rest position";
    EXPECT_NEAR(vertices[8 * 3 + 1], c->m_cps[0].current[3].y, 1e-5f) << "weight 0: the simulation";
    EXPECT_LT(vertices[8 * 3 + 1], -1.05f);
}

class GrClothScene : public GrScene {};

// Updates: the switch off changes nothing and draws nothing; seconds of 0
// step only while the reset is pending; short updates add up to a step, a
// whole second is one step.
TEST_F(GrClothScene, UpdatesStepAtThirtyASecond) {
    Grid grid(3, 3);
    HGrCloth cloth = Keep(grid.Create(0, std::vector<uint32_t>(3, 0), 1));
    CIGrCloth* c = IGrClothFromHandle(cloth);
    HGrModel model = Model({(HGrGeoset)cloth}, {Material(2)});
    auto Positions = [c] { return std::vector<Coord3f>(c->m_cps[0].current.begin(), c->m_cps[0].current.end()); };
    const Coord3f gravity = {0, -30, 0};
    GrClothSetEnabled(0);
    GrClothUpdate(cloth, 1.0f, 1, model, 0, &gravity, 1);
    EXPECT_EQ(c->m_resetPending, 1u);
    EXPECT_EQ(c->GetVertexCount(), 0u);
    EXPECT_EQ(c->GetIndexCount(), 0u);
    GrClothSetEnabled(1);
    EXPECT_EQ(c->GetVertexCount(), 9u);
    EXPECT_EQ(c->GetIndexCount(), 24u);
    GrClothUpdate(cloth, 0, 1, model, 0, &gravity, 1);
    EXPECT_EQ(c->m_resetPending, 0u) << "the first update steps even without time";
    std::vector<Coord3f> first = Positions();
    GrClothUpdate(cloth, 0, 1, model, 0, &gravity, 1);
    EXPECT_EQ(memcmp(first.data(), Positions().data(), first.size() * sizeof(Coord3f)), 0);
    GrClothUpdate(cloth, 0.02f, 1, model, 0, &gravity, 1);
    EXPECT_EQ(memcmp(first.data(), Positions().data(), first.size() * sizeof(Coord3f)), 0);
    GrClothUpdate(cloth, 0.02f, 1, model, 0, &gravity, 1);
    std::vector<Coord3f> second = Positions();
    EXPECT_LT(second[8].y, first[8].y) << "0.04 s passed: one step";
    EXPECT_NEAR(c->m_stepTimer, CLOTH_STEP - 0.04f + CLOTH_STEP, 1e-6f);
    GrClothUpdate(cloth, 1.0f, 1, model, 0, &gravity, 1);
    std::vector<Coord3f> third = Positions();
    EXPECT_EQ(c->m_stepTimer, 0.0f) << "time owed beyond a step is dropped";
    // One step of velocity: a second step would have moved the vertex as
    // far again and more.
    float fall = second[8].y - third[8].y;
    EXPECT_GT(fall, 0.0f);
    EXPECT_LT(fall, 2 * (first[8].y - second[8].y) + 0.05f);
    GrClothSetEnabled(1);
}

// The real path: a model wears the cloth, the update reads its transforms,
// the render queue names the cloth, and the up-calls fill its buffers.
TEST_F(GrClothScene, ModelDrivesAndDrawsTheCloth) {
    Grid grid(4, 3);
    HGrCloth cloth = Keep(grid.Create(0, std::vector<uint32_t>(4, 0), 1));
    HGrModel model = Model({(HGrGeoset)cloth}, {Material(2)});
    GrMatrix at = Placed(0, 1, 0, 0, 10);
    GrTransformLoad(GR_TRANSFORM_WORLD, &at);
    GrModelSetTransform(model, 0);
    const Coord3f gravity = {0, -30, 0};
    for (int i = 0; i < 5; ++i)
        GrClothUpdate(cloth, 1.0f / 30, 2, model, 0, &gravity, 1);
    CIGrCloth* c = IGrClothFromHandle(cloth);
    EXPECT_EQ(c->m_cps[0].current[0].z, 10.0f) << "pinned to the model's transform";
    EXPECT_LT(c->m_cps[0].current[11].y, -2.0f);
    GrDeviceRenderModels(device, 1, &model, 0);
    GrDeviceEndSubFrame(device);
    uint32_t id = c->m_id, frustum = DDI_INVALID_ID;
    for (const RecRecord& r : rec.Records())
        for (const RecRecord& inner : r.inner)
            if (inner.type == DDI_CMD_BATCH_DYNASET && inner.Field("geometry") == id)
                frustum = (uint32_t)inner.Field("frustum");
    ASSERT_NE(frustum, DDI_INVALID_ID);
    const DdiUpcalls* up = Up(device);
    EXPECT_EQ(up->dynamicGetVertexFvf(id), 0x105u | 0x100u);
    uint32_t vertexCount = up->dynamicGetVertexCount(id), indexCount = up->dynamicGetIndexCount(id);
    ASSERT_EQ(vertexCount, 12u);
    ASSERT_EQ(indexCount, 36u);
    std::vector<float> vertices(8 * vertexCount);
    std::vector<uint16_t> indices(indexCount);
    uint32_t transformed = 0;
    up->dynamicFillBuffers(vertexCount, vertices.data(), c->GetVertexFvf(), indexCount, indices.data(), id, frustum,
                           &at, &transformed, 0);
    EXPECT_EQ(transformed, 1u);
    EXPECT_EQ(vertices[2], 10.0f);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 3), (std::vector<uint16_t>{0, 1, 4}));
}

}  // namespace
