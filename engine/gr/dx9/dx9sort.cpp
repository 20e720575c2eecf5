// Back-to-front order of a geoset's triangles: an in-place quicksort on the
// middle triangle with an explicit stack, small ranges finished by insertion.
// The order is total, so the result is that of any correct sort.
#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/array.h"
#include "engine/gr/dx9/dx9int.h"

namespace {

// The order packed into one word where it can be: the key, largest first,
// then the first two indices; the third breaks what ties are left.
struct Triangle {
    uint64_t order;
    uint16_t index[3];
};

inline bool Before(const Triangle& a, const Triangle& b) {
    return a.order < b.order || (a.order == b.order && a.index[2] < b.index[2]);
}

// Float bits that order as the floats do (-0 counted as +0, no NaN), turned
// so that the largest key comes first.
inline uint32_t DescendingKey(float key) {
    key += 0.0f;
    uint32_t bits;
    memcpy(&bits, &key, sizeof(bits));
    uint32_t ascending = bits & 0x80000000u ? ~bits : bits | 0x80000000u;
    return ~ascending;
}

inline void Swap(Triangle& a, Triangle& b) {
    Triangle t = a;
    a = b;
    b = t;
}

constexpr uint32_t INSERTION_LIMIT = 16;

void InsertionSort(Triangle* tris, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        Triangle t = tris[i];
        uint32_t j = i;
        while (j && Before(t, tris[j - 1])) {
            tris[j] = tris[j - 1];
            --j;
        }
        tris[j] = t;
    }
}

void QuickSort(Triangle* tris, uint32_t count) {
    struct Range {
        uint32_t first, count;
    };
    // The smaller part is sorted first, so the stack never holds more than
    // one range per halving.
    Range stack[40];
    uint32_t depth = 0;
    stack[depth++] = {0, count};
    while (depth) {
        Range range = stack[--depth];
        while (range.count > INSERTION_LIMIT) {
            // Both scans stop at triangles equal to the middle one, so runs
            // of equal triangles split evenly instead of one at a time.
            Triangle* base = tris + range.first;
            const Triangle pivot = base[range.count / 2];
            uint32_t i = 0, j = range.count - 1;
            for (;;) {
                while (Before(base[i], pivot))
                    ++i;
                while (Before(pivot, base[j]))
                    --j;
                if (i >= j)
                    break;
                Swap(base[i++], base[j--]);
            }
            Range left = {range.first, j + 1};
            Range right = {range.first + j + 1, range.count - j - 1};
            if (left.count < right.count) {
                stack[depth++] = right;
                range = left;
            } else {
                stack[depth++] = left;
                range = right;
            }
            ASSERT(depth < sizeof(stack) / sizeof(stack[0]));
        }
        InsertionSort(tris + range.first, range.count);
    }
}

TArray<Triangle> s_triangles;

}  // namespace

void DxSortTriangles(uint16_t* indices, uint32_t triangleCount, const float* vertexKeys, uint32_t sortFlag) {
    ASSERTMSG(sortFlag == DX_SORT_MIN || sortFlag == DX_SORT_SUM || sortFlag == DX_SORT_MAX, "func");
    if (triangleCount < 2)
        return;
    s_triangles.SetCount(triangleCount);
    Triangle* tris = s_triangles.Ptr();
    for (uint32_t t = 0; t < triangleCount; ++t) {
        Triangle& tri = tris[t];
        float k[4];
        for (uint32_t c = 0; c < 3; ++c) {
            tri.index[c] = indices[3 * t + c];
            k[c] = vertexKeys[tri.index[c]];
        }
        if (sortFlag == DX_SORT_MIN)
            k[3] = fminf(fminf(k[0], k[1]), k[2]);
        else if (sortFlag == DX_SORT_MAX)
            k[3] = fmaxf(fmaxf(k[0], k[1]), k[2]);
        else
            k[3] = k[0] + k[1] + k[2];
        // A key that is no number would break the order; it goes last.
        float key = std::isnan(k[3]) ? -std::numeric_limits<float>::infinity() : k[3];
        tri.order = (uint64_t)DescendingKey(key) << 32 | (uint32_t)tri.index[0] << 16 | tri.index[1];
    }
    QuickSort(tris, triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        for (uint32_t c = 0; c < 3; ++c)
            indices[3 * t + c] = tris[t].index[c];
    }
}
