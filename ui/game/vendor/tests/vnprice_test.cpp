/*
 * Checks the merchant's price arithmetic twice over: against a table of worked cases, and against
 * the Python model on random input. Both go through one text form, in which Answer runs the price
 * functions and prints their results just as the model would. Case writes the matching input line,
 * so the two must keep the same order of fields.
 */
#include "ui/game/vendor/vnprice.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ui/game/vendor/tests/vnmodel.h"

namespace {

constexpr uint32_t STACK = VN_ITEM_FLAG_STACKABLE;

// What the buy page shows for a case, as the model prints it.
std::string Answer(uint32_t value, float factor, uint32_t gold, uint32_t flags, uint32_t count) {
    // A price that cannot be formed gives "off" and nothing else. Otherwise the fields are unit
    // price, largest quantity, total, whether the gold covers it, and sell total.
    uint64_t unit = 0;
    if (!VnBuyUnitPrice(value, factor, &unit))
        return "off";
    uint64_t total = VnPriceTotal(unit, count);
    char text[160];
    snprintf(text, sizeof(text), "%llu %u %llu %d %llu", (unsigned long long)unit,
             VnBuyMaxQuantity(unit, gold, flags), (unsigned long long)total, gold >= total ? 1 : 0,
             (unsigned long long)VnPriceTotal(VnSellUnitPrice(value), count));
    return text;
}

std::string Case(uint32_t value, float factor, uint32_t gold, uint32_t flags, uint32_t count) {
    char text[160];
    // Nine significant digits are enough to bring a finite float back exactly, so the model works
    // with the same factor.
    snprintf(text, sizeof(text), "price %u %.9g %u %u %u", value, (double)factor, gold, flags, count);
    return text;
}

}  // namespace

// Unit price, most a purchase may take, the total and whether it is
// affordable, and the sell total.
TEST(VnPrice, MerchantCases) {
    // The buying price is twice the value times the factor, rounded: 10 at 1.0 costs 20, 1 at 0.25
    // gives 0.5 and costs 1. With 45 gold 45 / 20 allows 2; the quantity never falls below 1 nor
    // passes 10, or 250 for a stackable item.
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        uint32_t value;
        float factor;
        uint32_t gold, flags, count;
        const char* answer;
    } rows[] = {
        {"value 10, factor 1: 20 each, 45 gold buys 2", 10, 1.0f, 45, 0, 2, "20 2 40 1 20"},
        {"30 gold buys 1", 10, 1.0f, 30, 0, 1, "20 1 20 1 10"},
        {"too poor for one: still 1, not affordable", 10, 1.0f, 5, 0, 1, "20 1 20 0 10"},
        {"a single item: 10 at most", 5, 0.5f, 10000, 0, 1, "5 10 5 1 5"},
        {"a stackable one: 250", 5, 0.5f, 10000, STACK, 1, "5 250 5 1 5"},
        {"value 0: free, any number capped", 0, 1.0f, 0, 0, 3, "0 10 0 1 0"},
        {"value 0 stackable", 0, 1.0f, 0, STACK, 3, "0 250 0 1 0"},
        {"half rounds up", 1, 0.25f, 10, 0, 1, "1 10 1 1 1"},
        {"below half rounds down", 1, 0.2f, 10, 0, 1, "0 10 0 1 1"},
        {"factor 0 gives it away", 900, 0.0f, 0, 0, 2, "0 10 0 1 1800"},
        {"a price past the gold's 32 bits is never affordable", 0xFFFFFFFF, 1.0f, 0xFFFFFFFF, STACK, 2,
         "8589934590 1 17179869180 0 8589934590"},
        {"a huge factor past 64 bits disables buying", 0xFFFFFFFF, 1e30f, 0xFFFFFFFF, 0, 1, "off"},
        {"a negative factor disables buying", 10, -1.0f, 100, 0, 1, "off"},
        {"a factor that is no number disables buying", 10, std::nanf(""), 100, 0, 1, "off"},
        {"an infinite factor disables buying", 10, inf, 100, 0, 1, "off"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Answer(r.value, r.factor, r.gold, r.flags, r.count), r.answer) << r.name;
    EXPECT_EQ(VnPriceTotal(UINT64_MAX / 2, 3), UINT64_MAX) << "a total past 64 bits saturates";
}

// Random values, factors (odd ones included), gold and counts: the prices
// equal the model's.
TEST(VnPrice, MatchesTheModel) {
    std::mt19937 rng(20261217);
    const float odd[] = {0.0f, -0.0f, -2.5f, 1e-30f, 1e20f, std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::nanf("")};
    std::vector<std::string> cases, answers;
    for (int i = 0; i < 600; ++i) {
        uint32_t value = i % 5 == 0 ? (uint32_t)rng() : (uint32_t)(rng() % 5000);
        float factor = i % 9 == 0 ? odd[rng() % 8] : (float)(rng() % 4000) / 1000.0f + (float)(rng() % 7) / 3.0f;
        // Raw bits reach floats that the arithmetic above never makes, and replace whichever
        // factor was chosen before.
        if (i % 13 == 0)
            factor = std::bit_cast<float>((uint32_t)rng());
        uint32_t gold = i % 7 == 0 ? (uint32_t)rng() : (uint32_t)(rng() % 100000);
        // Without STACK the other bits stay random, so a result that depended on any of them would
        // differ from the model.
        uint32_t flags = rng() % 2 ? STACK : (uint32_t)(rng() & ~STACK);
        uint32_t count = 1 + rng() % 250;
        cases.push_back(Case(value, factor, gold, flags, count));
        answers.push_back(Answer(value, factor, gold, flags, count));
    }
    std::vector<std::string> model = VnRunModel(cases);
    // Stops here on a mismatch, since the loop below indexes both vectors alike.
    ASSERT_EQ(model.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(answers[i], model[i]) << cases[i];
}
