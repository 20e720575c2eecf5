// The prices a merchant deals at, from an item's value: it sells at twice
// the value times the price factor of its buy service and buys at the plain
// value. Prices are 64-bit: a total that the 32-bit gold cannot reach is
// simply not affordable.
#pragma once

#include <cstdint>

// Item flag of a stackable item; the most of one a purchase takes, stackable
// or not.
constexpr uint32_t VN_ITEM_FLAG_STACKABLE = 0x80000;
constexpr uint32_t VN_BUY_MAX_STACKABLE = 250;
constexpr uint32_t VN_BUY_MAX_SINGLE = 10;

// The nearest whole price of value x factor x 2; false for a factor that is
// not a finite number of 0 or more (buying is then disabled) or a price past
// 64 bits.
bool VnBuyUnitPrice(uint32_t value, float factor, uint64_t* price);
uint64_t VnSellUnitPrice(uint32_t value);
// n x unit, 0xFFFFFFFFFFFFFFFF when it does not fit.
uint64_t VnPriceTotal(uint64_t unit, uint32_t count);
// How many the gold buys at the unit price (at least 1; any number when the
// price is 0), capped by the item's kind.
uint32_t VnBuyMaxQuantity(uint64_t unit, uint32_t gold, uint32_t itemFlags);
