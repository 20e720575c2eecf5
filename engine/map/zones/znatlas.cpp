// The ground-cover texture atlas: cluster model textures packed by size
// class into one power-of-two texture, each at a multiple of its size.
#include <algorithm>
#include <bit>
#include <vector>

#include "base/rtl/log.h"
#include "engine/map/zones/zonesint.h"

namespace {

// Class 16 is the largest atlas, 2048 x 2048.
constexpr uint32_t ATLAS_CLASSES = 17;

Coord2u ClassSize(uint32_t c) {
    return {8u << ((c + 1) >> 1), 8u << (c >> 1)};
}

}  // namespace

uint32_t ZoneAtlasClass(Coord2u size) {
    uint32_t w = size.x, h = size.y;
    bool kept = std::has_single_bit(w) && std::has_single_bit(h) && h >= 8 && h <= w && w <= 2 * h && w <= 512;
    if (!kept)
        return 0;
    return (uint32_t)std::countr_zero(w * h) - 6;
}

void ZoneAtlasPack(uint32_t count, const Coord2u* sizes, Coord2u* offsets, Coord2u* atlasSize) {
    if (count == 0) {
        *atlasSize = {0, 0};
        return;
    }
    uint32_t perClass[ATLAS_CLASSES] = {};
    std::vector<uint32_t> classes(count);
    for (uint32_t i = 0; i < count; ++i)
        ++perClass[classes[i] = ZoneAtlasClass(sizes[i])];
    // Two blocks of a class fill one of the next.
    uint32_t blocks[ATLAS_CLASSES];
    std::copy(perClass, perClass + ATLAS_CLASSES, blocks);
    for (uint32_t c = 0; c + 1 < ATLAS_CLASSES; ++c)
        blocks[c + 1] += (blocks[c] + 1) / 2;
    if (blocks[ATLAS_CLASSES - 1] > 1) {
        LogMsg(LOG_ERROR, "Maximum groundcover texture budget exceeded");
        std::fill(offsets, offsets + count, Coord2u{0, 0});
        *atlasSize = ClassSize(ATLAS_CLASSES - 1);
        return;
    }
    uint32_t top = ATLAS_CLASSES - 1;
    while (top > 0 && blocks[top - 1] == 1)
        --top;
    *atlasSize = ClassSize(top);

    // Free blocks by class, first free first; a wide block splits into left
    // and right halves, a square one into lower and upper halves.
    std::vector<std::vector<Coord2u>> free(ATLAS_CLASSES);
    free[top].push_back({0, 0});
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return classes[a] > classes[b]; });
    for (uint32_t i : order) {
        uint32_t c = classes[i];
        uint32_t from = c;
        while (free[from].empty())
            ++from;  // the counts above guarantee a larger free block
        for (; from > c; --from) {
            Coord2u block = free[from].front();
            free[from].erase(free[from].begin());
            Coord2u half = ClassSize(from - 1);
            Coord2u second = (from & 1) ? Coord2u{block.x + half.x, block.y} : Coord2u{block.x, block.y + half.y};
            free[from - 1].insert(free[from - 1].begin(), {block, second});
        }
        offsets[i] = free[c].front();
        free[c].erase(free[c].begin());
    }
}
