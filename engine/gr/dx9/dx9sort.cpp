// Back-to-front order of a geoset's triangles: an in-place quicksort on the
// middle triangle with an explicit stack, small ranges finished by insertion.
// The order is total, so the result is that of any correct sort.
#include <cmath>
#include <limits>

#include "base/rtl/array.h"
#include "engine/gr/dx9/dx9int.h"

namespace {

struct Triangle {
    float key;
    uint16_t index[3];
};

// Draw order: larger keys first, equal keys by their indices.
inline bool Before(const Triangle& a, const Triangle& b) {
    if (a.key != b.key)
        return a.key > b.key;
    if (a.index[0] != b.index[0])
        return a.index[0] < b.index[0];
    if (a.index[1] != b.index[1])
        return a.index[1] < b.index[1];
    return a.index[2] < b.index[2];
}

inline void Swap(Triangle& a, Triangle& b) {
    Triangle t = a;
    a = b;
    b = t;
}

constexpr uint32_t INSERTION_LIMIT = 12;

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
            // Three parts around the middle triangle, so that runs of equal
            // triangles cost no more than distinct ones.
            Triangle* base = tris + range.first;
            const Triangle pivot = base[range.count / 2];
            uint32_t less = 0, at = 0, more = range.count;
            while (at < more) {
                if (Before(base[at], pivot))
                    Swap(base[less++], base[at++]);
                else if (Before(pivot, base[at]))
                    Swap(base[at], base[--more]);
                else
                    ++at;
            }
            Range left = {range.first, less};
            Range right = {range.first + more, range.count - more};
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
        float k[3];
        for (uint32_t c = 0; c < 3; ++c) {
            tri.index[c] = indices[3 * t + c];
            k[c] = vertexKeys[tri.index[c]];
        }
        if (sortFlag == DX_SORT_MIN)
            tri.key = fminf(fminf(k[0], k[1]), k[2]);
        else if (sortFlag == DX_SORT_MAX)
            tri.key = fmaxf(fmaxf(k[0], k[1]), k[2]);
        else
            tri.key = k[0] + k[1] + k[2];
        // A key that is no number would break the order; it goes last.
        if (std::isnan(tri.key))
            tri.key = -std::numeric_limits<float>::infinity();
    }
    QuickSort(tris, triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        for (uint32_t c = 0; c < 3; ++c)
            indices[3 * t + c] = tris[t].index[c];
    }
}
