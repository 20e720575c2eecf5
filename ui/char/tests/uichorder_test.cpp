// The saved order's repair and the order by kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testcommand.h"
#include "ui/char/uichorder.h"

namespace {

// Checks how a saved order of one-based byte places turns into zero-based places, and back.
// UiCharOrderApply is run on a fixed table, then on random lists whose results must match a Python
// model line by line. UiCharOrderSave is tried past the largest place it keeps, and its bytes are
// fed back to UiCharOrderApply. UiCharOrderByKind gets one mixed list with ties.
TEST(UiCharOrderTest, SavedOrderIsAppliedAndRepaired) {
    const struct {
        const char* what;
        std::vector<uint8_t> saved;
        uint32_t count;
        std::vector<uint32_t> places;
        bool consistent;
    } cases[] = {
        {"nothing saved", {}, 4, {0, 1, 2, 3}, true},
        {"all kept", {3, 1, 2}, 3, {2, 0, 1}, true},
        {"new characters and empty slots take the lowest free places", {4, 2}, 5, {3, 1, 0, 2, 4}, true},
        {"a repeated byte", {2, 2, 1}, 3, {1, 2, 0}, false},
        {"a byte past the list", {9, 1}, 3, {1, 0, 2}, false},
        {"a zero byte", {0, 1}, 2, {1, 0}, false},
        {"longer than the list", {2, 1, 3, 4}, 2, {1, 0}, true},
        {"empty list", {1}, 0, {}, true},
    };
    for (const auto& c : cases) {
        // Prefilled with 99, which no case expects, so an entry left unwritten fails. Valid places
        // are claimed before the gaps are filled: {2, 2, 1} gives entry 0 place 1 and entry 2
        // place 0, and the repeated entry 1 then takes place 2.
        std::vector<uint32_t> places(c.count, 99);
        EXPECT_EQ(UiCharOrderApply(c.saved.data(), (uint32_t)c.saved.size(), c.count, places.data()), c.consistent)
            << c.what;
        EXPECT_EQ(places, c.places) << c.what;
    }
}

// Random lists and saved orders, long and short, against a Python model.
TEST(UiCharOrderTest, AgreesWithAModelOfTheSavedOrder) {
    std::mt19937 random(130);
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> cases;
    for (int n = 0; n < 300; ++n) {
        const uint32_t count = random() % 12;
        std::vector<uint8_t> saved(random() % 14);
        // Every third list draws from all byte values. The others stay within 0 to count + 1, so
        // most bytes are usable while zeros, repeats and places just past the list still turn up.
        for (uint8_t& b : saved)
            b = (uint8_t)(n % 3 == 0 ? random() : random() % (count + 2));
        cases.push_back({count, saved});
    }
    char path[] = "/tmp/tq-orderXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    for (const auto& [count, saved] : cases) {
        // One line per case: the count, a space, then two hex digits for each saved byte. An empty
        // saved order leaves nothing after the space.
        fprintf(file, "%u ", count);
        for (uint8_t b : saved)
            fprintf(file, "%02x", b);
        fprintf(file, "\n");
    }
    fclose(file);
    std::string out;
    const bool ran = TestCommandOutput(std::string(TQ_PYTHON " " TQ_ORDER_ORACLE " < ") + path, &out);
    std::remove(path);
    ASSERT_TRUE(ran);
    std::istringstream lines(out);
    for (const auto& [count, saved] : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::vector<uint32_t> places(count);
        const bool fitted = UiCharOrderApply(saved.data(), (uint32_t)saved.size(), count, places.data());
        std::ostringstream mine;
        for (uint32_t p : places)
            mine << p << ' ';
        mine << (fitted ? 1 : 0);
        EXPECT_EQ(mine.str(), line);
    }
}

TEST(UiCharOrderTest, SavingStopsWherePlacesNoLongerFitAByte) {
    std::vector<uint32_t> places(300);
    for (uint32_t i = 0; i < 300; ++i)
        places[i] = i;
    TArray<uint8_t> saved;
    // Each place is stored plus one, so place 0 becomes byte 1 and place 253 becomes byte 254.
    UiCharOrderSave(places.data(), 300, &saved);
    ASSERT_EQ(saved.Count(), UI_CHAR_ORDER_MAX_PLACES);
    EXPECT_EQ(saved[0], 1);
    EXPECT_EQ(saved[253], 254);
    // What is saved reads back as it was.
    std::vector<uint32_t> back(UI_CHAR_ORDER_MAX_PLACES);
    EXPECT_TRUE(UiCharOrderApply(saved.Ptr(), saved.Count(), UI_CHAR_ORDER_MAX_PLACES, back.data()));
    EXPECT_EQ(back, std::vector<uint32_t>(places.begin(), places.begin() + UI_CHAR_ORDER_MAX_PLACES));
    // Only the named entries are saved.
    const uint32_t few[] = {2, 0, 1};
    UiCharOrderSave(few, 2, &saved);
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.end()), (std::vector<uint8_t>{3, 1}));
}

TEST(UiCharOrderTest, ByKindIsAStableTotalOrder) {
    const UiCharKindKey keys[] = {
        {false, false, false, nullptr},   // 0 empty
        {true, true, false, u"Bram"},     // 1
        {true, false, true, u"Aldo"},     // 2 undecodable
        {true, true, true, u"Zed"},       // 3 PvP
        {true, true, false, u"Adda"},     // 4
        {false, false, false, nullptr},   // 5 empty
        {true, true, true, u"Cole"},      // 6 PvP
        {true, false, false, u"Abel"},    // 7 undecodable
        {true, true, false, u"Bram"},     // 8 same key as 1
    };
    const uint32_t n = sizeof(keys) / sizeof(keys[0]);
    std::vector<uint32_t> order(n);
    UiCharOrderByKind(keys, n, order.data());
    // PvP entries come first by name, then the other readable ones, the undecodable ones and the
    // empty slots. Entries 1 and 8 have equal keys and keep their list order.
    EXPECT_EQ(order, (std::vector<uint32_t>{6, 3, 4, 1, 8, 2, 7, 0, 5}));
}

}  // namespace
