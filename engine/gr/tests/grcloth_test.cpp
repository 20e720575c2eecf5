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
    // Within a hundredth: where the two sides round a sum differently, the
    // reciprocal table can tip a correction by 0.4 %.
    auto near = [](float a, float b, float tol) { return std::fabs(a - b) <= tol; };
    for (size_t k = 0; k < results.size(); ++k) {
        SCOPED_TRACE(k);
        const Result& r = results[k];
        ASSERT_LE(at + 24 + r.p.size() * 36, bytes.size());
        float box[6];
        memcpy(box, bytes.data() + at, 24);
        at += 24;
        for (int a = 0; a < 3; ++a) {
            EXPECT_TRUE(near((&r.bound.center.x)[a], (box[a] + box[3 + a]) / 2, 1e-2f));
            EXPECT_TRUE(near((&r.bound.m_boxExtent.x)[a], std::fabs(box[3 + a] - box[a]) / 2, 1e-2f));
        }
        for (const std::vector<Coord3f>* got : {&r.p, &r.q, &r.n}) {
            float tol = got == &r.n ? 5e-2f : 1e-2f;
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

}  // namespace
