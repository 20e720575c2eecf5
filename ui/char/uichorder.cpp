/*
 * Turns saved place bytes into a full set of distinct places and back, and sorts list positions by
 * kind. The functions share no state and can be called on their own. Applying takes two passes, so
 * that an entry without a usable byte cannot take a place that a later entry's byte names.
 */
#include "ui/char/uichorder.h"

#include <algorithm>
#include <vector>

#include "base/rtl/rtlassert.h"

namespace {

// Orders by UTF-16 code unit, so upper case sorts before lower case; a null name counts as an
// empty one.
int Compare(const char16_t* a, const char16_t* b) {
    a = a ? a : u"";
    b = b ? b : u"";
    while (*a && *a == *b)
        ++a, ++b;
    return (int)*a - (int)*b;
}

}  // namespace

bool UiCharOrderApply(const uint8_t* saved, uint32_t savedBytes, uint32_t count, uint32_t* places) {
    ASSERT(places || !count);
    ASSERT(saved || !savedBytes);
    std::vector<bool> taken(count, false);
    constexpr uint32_t NONE = UINT32_MAX;
    bool consistent = true;
    for (uint32_t i = 0; i < count; ++i)
        places[i] = NONE;
    const uint32_t known = std::min(savedBytes, count);
    for (uint32_t i = 0; i < known; ++i) {
        // A zero byte would be place -1: taken as out of range.
        const uint32_t place = (uint32_t)saved[i] - 1;
        if (saved[i] && place < count && !taken[place]) {
            places[i] = place;
            taken[place] = true;
        } else {
            consistent = false;
        }
    }
    uint32_t free = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (places[i] != NONE)
            continue;
        // An entry still without a place means one below count is free, so the scan stays in
        // range. Bytes 3, 3, 0 for three entries give places 2, 0, 1 and a false result.
        while (taken[free])
            ++free;
        places[i] = free;
        taken[free] = true;
    }
    return consistent;
}

void UiCharOrderSave(const uint32_t* places, uint32_t named, TArray<uint8_t>* saved) {
    ASSERT(saved);
    ASSERT(places || !named);
    saved->Clear();
    for (uint32_t i = 0; i < named; ++i) {
        // Stops instead of skipping, so that byte i always belongs to entry i. Place 253 is stored
        // as 254; place 254 ends the list.
        if (places[i] >= UI_CHAR_ORDER_MAX_PLACES)
            break;
        saved->Add((uint8_t)(places[i] + 1));
    }
}

void UiCharOrderByKind(const UiCharKindKey* keys, uint32_t count, uint32_t* order) {
    ASSERT(order || !count);
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order, order + count, [keys](uint32_t x, uint32_t y) {
        const UiCharKindKey& a = keys[x];
        const UiCharKindKey& b = keys[y];
        if (a.named != b.named)
            return a.named;
        // Two empty slots compare equal, so the stable sort leaves them in list order.
        if (!a.named)
            return false;
        if (a.decodable != b.decodable)
            return a.decodable;
        if (a.pvp != b.pvp)
            return a.pvp;
        return Compare(a.name, b.name) < 0;
    });
}
