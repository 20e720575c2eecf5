// The back-to-front triangle order against the standard library's stable
// sort with the same tie rule.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "engine/gr/dx9/tests/dx9test.h"

namespace {

// Checks DxSortTriangles, which reorders an index list in place, against a slower reference built
// on std::stable_sort. The reference makes one key and index triple per triangle, sorts by falling
// key and then by rising indices, and flattens the result for a direct comparison. Random lists
// cover the general order, and fixed lists pin the tie rule, the single triangle and a large list
// of equal triangles.
struct Tri {
    float key;
    std::array<uint16_t, 3> index;
};

// The oracle: keys computed here, NaN keys last, then a stable sort.
std::vector<uint16_t> Expected(const std::vector<uint16_t>& indices, const std::vector<float>& keys, uint32_t flag) {
    std::vector<Tri> tris;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        float a = keys[indices[t]], b = keys[indices[t + 1]], c = keys[indices[t + 2]];
        // fmin and fmax skip a NaN operand, a sum doesn't: for NaN, 2 and 3 the maximum is 3 but
        // the sum is NaN.
        float key = flag == DX_SORT_SUM ? a + b + c : flag == DX_SORT_MIN ? std::fmin(std::fmin(a, b), c)
                                                                          : std::fmax(std::fmax(a, b), c);
        // A NaN would break the strict ordering that the sort requires. As negative infinity it
        // goes last and ties with real negative infinities by index.
        if (std::isnan(key))
            key = -INFINITY;
        tris.push_back({key, {indices[t], indices[t + 1], indices[t + 2]}});
    }
    std::stable_sort(tris.begin(), tris.end(), [](const Tri& x, const Tri& y) {
        if (x.key != y.key)
            return x.key > y.key;
        return x.index < y.index;
    });
    std::vector<uint16_t> out;
    for (const Tri& tri : tris)
        out.insert(out.end(), tri.index.begin(), tri.index.end());
    return out;
}

TEST(Dx9Sort, TheOrderIsThatOfAStableSortWithTheTieRule) {
    // A fixed seed repeats the same rounds on every run, so a reported round can be reproduced.
    std::mt19937 random(29);
    for (uint32_t round = 0; round < 300; ++round) {
        uint32_t vertices = 1 + random() % 200;
        uint32_t triangles = random() % 400;
        // Few distinct keys make many ties; some rounds add NaN and infinities.
        uint32_t distinct = 1 + random() % 8;
        std::vector<float> keys(vertices);
        for (float& key : keys) {
            uint32_t pick = random() % 64;
            // Rounds divisible by 3 use widely spread keys with the minimum. The others use whole
            // numbers from -3 to at most 4, whose float sums are exact in any order of addition.
            key = round % 3 ? (float)(random() % distinct) - 3.0f : (float)(int32_t)random() / 65536.0f;
            if (round % 5 == 0 && pick == 0)
                key = NAN;
            if (round % 5 == 0 && pick == 1)
                key = -INFINITY;
            if (round % 5 == 0 && pick == 2)
                key = INFINITY;
        }
        std::vector<uint16_t> indices(triangles * 3);
        for (uint16_t& index : indices)
            index = (uint16_t)(random() % vertices);
        static const uint32_t s_flags[] = {DX_SORT_MIN, DX_SORT_SUM, DX_SORT_MAX};
        uint32_t flag = s_flags[round % 3];
        std::vector<uint16_t> sorted = indices;
        DxSortTriangles(sorted.data(), triangles, keys.data(), flag);
        ASSERT_EQ(sorted, Expected(indices, keys, flag)) << "round " << round;
    }
}

TEST(Dx9Sort, EqualKeysGoByFirstThenSecondThenThirdIndex) {
    const std::vector<float> keys = {1, 1, 1, 1, 1, 1, 1, 1};
    // Every key sums to 3, so only the indices decide. Each triangle keeps its own corner order:
    // 2, 7, 1 moves as it is.
    std::vector<uint16_t> indices = {2, 7, 1, 2, 3, 6, 0, 5, 5, 2, 3, 4};
    DxSortTriangles(indices.data(), 4, keys.data(), DX_SORT_SUM);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 5, 5, 2, 3, 4, 2, 3, 6, 2, 7, 1}));
}

TEST(Dx9Sort, OneTriangleIsLeftAsItIsAndASortNeedsItsKind) {
    const std::vector<float> keys = {NAN, 2, 3};
    std::vector<uint16_t> one = {2, 1, 0};
    DxSortTriangles(one.data(), 1, keys.data(), DX_SORT_MAX);
    EXPECT_EQ(one, (std::vector<uint16_t>{2, 1, 0}));
    // The kind is checked even for one triangle, where there is nothing to sort.
    EXPECT_DEATH(DxSortTriangles(one.data(), 1, keys.data(), 0), "func");
}

TEST(Dx9Sort, ManyEqualTrianglesSortInReasonableTime) {
    // Degenerate data in a model file: every triangle the same.
    std::vector<float> keys = {0.5f};
    // Parentheses matter: braces would make a list of two elements.
    std::vector<uint16_t> indices(3 * 60000, 0);
    DxSortTriangles(indices.data(), 60000, keys.data(), DX_SORT_MIN);
    EXPECT_TRUE(std::all_of(indices.begin(), indices.end(), [](uint16_t i) { return i == 0; }));
}

}  // namespace
