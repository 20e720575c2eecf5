/*
 * Checks the item type lookups and the coded text for quantities against tables of cases. The type
 * tests call plain functions and need no set-up, while the quantity test runs in a fixture that
 * makes a property context current for the text system. Its coded result is checked in two ways:
 * the parser collects the string id, and Numbers decodes the parameters word by word.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/prop.h"
#include "engine/text/textapi.h"
#include "engine/text/textint.h"
#include "item/itemname.h"
#include "item/itemtype.h"

namespace {

// Below kind 9 the mask is 1 shifted by the kind: row 45 has kind 8 and mask 0x100. Kind 9 has
// mask 0, not 0x200, and rows 46 and 0xFFFFFFFF answer with it. Text does not follow from kind:
// row 8 has kind 9 and still has a text id.
TEST(ItemType, KindsTextsAndRowsBeyondTheTable) {
    const struct {
        uint32_t row, kind, mask, text;
    } cases[] = {
        {0, 2, 0x4, 37284},   {1, 0, 0x1, ITEM_TYPE_TEXT_NONE}, {3, 9, 0, ITEM_TYPE_TEXT_NONE},
        {14, 9, 0, ITEM_TYPE_TEXT_NONE}, {23, 9, 0, ITEM_TYPE_TEXT_NONE}, {8, 9, 0, 37290},
        {12, 1, 0x2, 37294},  {45, 8, 0x100, 89032},             {46, 9, 0, ITEM_TYPE_TEXT_NONE},
        {0xFFFFFFFF, 9, 0, ITEM_TYPE_TEXT_NONE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ItemTypeGetKind(c.row), c.kind) << c.row;
        EXPECT_EQ(ItemTypeGetKindMask(c.row), c.mask) << c.row;
        EXPECT_EQ(ItemTypeGetTextId(c.row), c.text) << c.row;
    }
}

// An equal code and row is accepted before any flag counts, so 46 on 46 passes although 46 is no
// type. Otherwise the code picks one bit of the row's flags: code 0 picks bit 1, which 0x182 (row
// 4) has and 0x1e9 (row 2) lacks.
TEST(ItemType, ComponentTargets) {
    const struct {
        uint32_t code, row;
        bool accepts;
    } cases[] = {
        {5, 5, true},     // the same type
        {0, 2, false},    // 0x1e9: bit 1 clear
        {0, 4, true},     // 0x182: bit 1
        {40, 2, true},    // bit 0
        {40, 4, false},
        {41, 12, false},  // 0x351: bit 2 clear
        {41, 22, true},   // 0x365: bit 2
        {38, 2, true},    // bit 3
        {39, 12, true},   // bit 4
        {37, 2, true},    // bit 5
        {37, 4, false},
        {1, 4, false},    // no bit for other codes
        {603, 2, false},
        {40, 46, false},  // no type
        {46, 46, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemTypeAccepts(c.code, c.row), c.accepts) << c.code << " on " << c.row;
}

// An upgrade must carry exactly one of the three kinds, and each kind needs its own bit in the
// row. Target bits can then refuse it: 0x4000 stops a prefix and 0x8000 a suffix. The strict cases
// turn on 0x400: a prefix on row 2 fails with target 0x42 and passes with 0x442.
TEST(ItemType, UpgradeApplicability) {
    // Row 2 has flags B 0x1e9 (bits 0, 3, 5, 6, 7, 8), row 12 0x351 (bits
    // 0, 4, 6, 8, 9), row 4 0x182 (bits 1, 7, 8).
    const struct {
        uint32_t upgrade, row, target;
        bool strict, accepts;
    } cases[] = {
        {0, 2, 0, false, false},                                                   // none
        {ITEM_UPGRADE_PREFIX | ITEM_UPGRADE_SUFFIX, 2, 0, false, false},           // two
        {ITEM_UPGRADE_INSCRIPTION, 2, 0x8000000, false, true},
        {ITEM_UPGRADE_INSCRIPTION, 2, 0, false, false},                            // target lacks 0x8000000
        {ITEM_UPGRADE_INSCRIPTION, 4, 0x8000000, false, false},                    // no bit 6
        {ITEM_UPGRADE_PREFIX, 2, 0, false, true},
        {ITEM_UPGRADE_PREFIX, 12, 0, false, false},                                // no bit 7
        {ITEM_UPGRADE_PREFIX, 2, 0x4000, false, false},
        {ITEM_UPGRADE_PREFIX, 2, 0x42, false, true},
        {ITEM_UPGRADE_PREFIX, 2, 0x42, true, false},
        {ITEM_UPGRADE_PREFIX, 2, 0x442, true, true},
        {ITEM_UPGRADE_SUFFIX, 2, 0, false, true},
        {ITEM_UPGRADE_SUFFIX, 2, 0x8000, false, false},
        {ITEM_UPGRADE_SUFFIX, 12, 0, false, true},
        {ITEM_UPGRADE_SUFFIX, 12, 0, true, false},                                 // bit 9 without 0x400
        {ITEM_UPGRADE_SUFFIX, 12, 0x400, true, true},
        {ITEM_UPGRADE_SUFFIX | 0x1, 46, 0, false, false},                          // no type
    };
    for (const auto& c : cases) {
        // std::hex stays in force on a stream, so without std::dec row 12 would be printed as c.
        EXPECT_EQ(ItemTypeAcceptsUpgrade(c.upgrade, c.row, c.target, c.strict), c.accepts)
            << std::hex << c.upgrade << " row " << std::dec << c.row << " target " << std::hex << c.target;
    }
}

// The numeric parameters of a coded text, by tag.
std::vector<std::pair<uint32_t, uint32_t>> Numbers(const char16_t* text) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const char16_t* p = text; *p; ++p) {
        // For a word below the base the subtraction wraps round; the first test on the next line
        // discards it, along with the base itself.
        const uint32_t tag = (uint32_t)*p - WORD_VALUE_BASE;
        if (*p <= WORD_VALUE_BASE || !IsParamNumeric(tag) || tag >= TEXT_PARAM_STR1)
            continue;
        uint32_t value = 0;
        // Digits come highest first, and each one but the last carries WORD_BIT_MORE. Two digits a
        // and b give a * WORD_DIGIT_BASE + b. The loop stops on the last digit, and the outer loop
        // then steps past it.
        for (++p; *p; ++p) {
            value = value * WORD_DIGIT_BASE + ((*p & ~WORD_BIT_MORE) - WORD_VALUE_BASE);
            if (!(*p & WORD_BIT_MORE))
                break;
        }
        out.push_back({tag, value});
        // A text that ends inside a number leaves p on the terminator; without this break the
        // outer loop would step over it and read on.
        if (!*p)
            break;
    }
    return out;
}

// Creating the context also fills its text slot, which SetUp asserts. The context has to stay
// current while a test formats text, and is unset before it is destroyed.
class ItemName : public ::testing::Test {
protected:
    void SetUp() override {
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        ASSERT_TRUE(PropGet(PROP_SLOT_TEXT));
    }
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    PropContext* m_property = nullptr;
};

// Under 1000 the amount is the only number; whole thousands give just the thousands; anything else
// gives thousands and remainder, with the flag choosing 2500 over 2501. The largest amount,
// 4294967295, splits into 4294967 and 295.
TEST_F(ItemName, QuantitiesInThousands) {
    using Nums = std::vector<std::pair<uint32_t, uint32_t>>;
    const struct {
        uint32_t amount;
        bool flag;
        uint32_t id;
        Nums numbers;
    } cases[] = {
        {0, false, 2498, {{1, 0}}},
        {999, false, 2498, {{1, 999}}},
        {1000, false, 2499, {{1, 1}}},
        {1500, false, 2501, {{1, 1}, {2, 500}}},
        {1500, true, 2500, {{1, 1}, {2, 500}}},
        {4294967295u, false, 2501, {{1, 4294967}, {2, 295}}},
    };
    for (const auto& c : cases) {
        const char16_t* text = ItemNameFormatQuantity(c.amount, c.flag);
        ASSERT_TRUE(TextValidateCoded(text)) << c.amount;
        const char16_t* term = text;
        while (*term)
            ++term;
        TArray<uint32_t> ids;
        // The end pointer counts the terminator, hence term + 1.
        CParser::CollectIds(text, term + 1, &ids);
        ASSERT_EQ(ids.Count(), 1u) << c.amount;
        EXPECT_EQ(ids[0], c.id) << c.amount;
        EXPECT_EQ(Numbers(text), c.numbers) << c.amount;
    }
}

}  // namespace
