// The weld groups against the rule written out plainly: each vertex joins
// the first group, filed under the keys K - 1, K and K + 1 of its x + y + z
// in that order, whose first position lies within the tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "engine/services/meshreduce/meshreduceadj.h"

namespace {

struct Pos {
    float x, y, z;
};

// The groups' {count, members} list the slow way, every group searched.
std::vector<uint16_t> PlainGroups(const std::vector<Pos>& v, float t) {
    struct Group {
        Pos first;
        std::vector<uint32_t> members;  // most recent first
    };
    std::vector<Group> groups;
    std::map<int64_t, std::vector<uint32_t>> filed;
    for (uint32_t i = 0; i < v.size(); ++i) {
        const Pos& p = v[i];
        double kk = ((double)p.x + p.y + p.z) / (10.0f * t);
        int64_t k = !(kk > -1e15) ? -1000000000000000 : kk > 1e15 ? 1000000000000000 : (int64_t)kk;
        uint32_t found = UINT32_MAX;
        for (int64_t key = k - 1; key <= k + 1 && found == UINT32_MAX; ++key)
            for (uint32_t g : filed[key]) {
                const Pos& q = groups[g].first;
                float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
                if (dx * dx + dy * dy + dz * dz <= t * t) {
                    found = g;
                    break;
                }
            }
        if (found == UINT32_MAX) {
            found = (uint32_t)groups.size();
            groups.push_back({p, {}});
            filed[k].push_back(found);
        }
        groups[found].members.insert(groups[found].members.begin(), i);
    }
    std::vector<uint16_t> out;
    for (const Group& g : groups) {
        if (g.members.size() < 2)
            continue;
        out.push_back((uint16_t)g.members.size());
        for (uint32_t m : g.members)
            out.push_back((uint16_t)m);
    }
    return out;
}

std::vector<uint16_t> Groups(const std::vector<Pos>& v, float t) {
    MeshReduceAdjacency adj;
    MeshReduceBuildAdjacency(sizeof(Pos), (uint32_t)v.size(), v.data(), 0, nullptr, t, &adj);
    return adj.sharedGroups;
}

TEST(MeshReduceWeld, GroupsFollowTheKeyOrderWhateverTheLayout) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    struct Case {
        const char* name;
        std::vector<Pos> v;
        float tolerance;
    };
    std::vector<Case> cases;
    // Clusters whose members straddle both the cubes and the keys: a vertex
    // often lies within the tolerance of several groups.
    {
        std::vector<Pos> v;
        for (int i = 0; i < 3000; ++i) {
            float cx = (float)(random() % 6), cy = (float)(random() % 6), cz = (float)(random() % 6);
            v.push_back({cx * 0.13f + unit(random) * 0.17f, cy * 0.11f + unit(random) * 0.17f,
                         cz * 0.07f - unit(random) * 0.17f});
        }
        cases.push_back({"dense clusters", v, 0.1f});
    }
    // Everything on one plane of x + y + z, the layout that files every
    // group under one key.
    {
        std::vector<Pos> v;
        for (int i = 0; i < 2000; ++i) {
            float a = (float)(random() % 60) * 0.06f, b = (float)(random() % 60) * 0.06f;
            v.push_back({a, b, 1.0f - a - b});
        }
        cases.push_back({"one plane", v, 0.1f});
    }
    // Around zero (where keys are twice as wide), signs mixed, far out and
    // not numbers.
    {
        std::vector<Pos> v;
        for (int i = 0; i < 1500; ++i) {
            float s = (random() % 2) ? 1.0f : -1.0f;
            v.push_back({s * unit(random) * 0.4f, -s * unit(random) * 0.4f, unit(random) * 0.2f - 0.1f});
        }
        for (float big : {1e30f, -1e30f, 3e38f, INFINITY, -INFINITY, NAN})
            for (int i = 0; i < 3; ++i)
                v.push_back({big, big, (float)i});
        for (int i = 0; i < 3; ++i)
            v.push_back({1e20f, -1e20f, 0.01f * (float)i});
        cases.push_back({"mixed", v, 0.1f});
    }
    // Another tolerance.
    {
        std::vector<Pos> v;
        for (int i = 0; i < 2000; ++i)
            v.push_back({(float)(random() % 40) * 1.7f + unit(random), (float)(random() % 40) * 1.3f,
                         unit(random) * 2.5f});
        cases.push_back({"tolerance 2.5", v, 2.5f});
    }
    for (const Case& c : cases) {
        std::vector<uint16_t> expected = PlainGroups(c.v, c.tolerance);
        ASSERT_GT(expected.size(), 0u) << c.name;
        EXPECT_EQ(Groups(c.v, c.tolerance), expected) << c.name;
    }
}

TEST(MeshReduceWeldDeathTest, ANonPositiveToleranceIsTheCallersFault) {
    std::vector<Pos> v = {{0, 0, 0}, {0, 0, 0}};
    EXPECT_EXIT(Groups(v, 0.0f), testing::ExitedWithCode(1), "weldTolerance > 0");
}

}  // namespace
