/*
 * Turns item values into unit prices, totals and purchase limits with plain functions that keep no
 * state.
 */
#include "ui/game/vendor/vnprice.h"

#include <cmath>

bool VnBuyUnitPrice(uint32_t value, float factor, uint64_t* price) {
    if (!std::isfinite(factor) || factor < 0)
        return false;
    // Adding a half before the floor rounds to the nearest whole, halves up: value 5 at factor
    // 0.25 is 2.5 and gives 3.
    double exact = std::floor((double)value * (double)factor * 2.0 + 0.5);
    // 2^64 and past do not fit.
    if (exact >= 18446744073709551616.0)
        return false;
    *price = (uint64_t)exact;
    return true;
}

uint64_t VnSellUnitPrice(uint32_t value) {
    return value;
}

uint64_t VnPriceTotal(uint64_t unit, uint32_t count) {
    // Dividing the limit tests for overflow before multiplying.
    if (count && unit > UINT64_MAX / count)
        return UINT64_MAX;
    return unit * count;
}

uint32_t VnBuyMaxQuantity(uint64_t unit, uint32_t gold, uint32_t itemFlags) {
    uint64_t most = unit ? gold / unit : UINT32_MAX;
    if (most < 1)
        most = 1;
    uint32_t cap = (itemFlags & VN_ITEM_FLAG_STACKABLE) ? VN_BUY_MAX_STACKABLE : VN_BUY_MAX_SINGLE;
    return most > cap ? cap : (uint32_t)most;
}
