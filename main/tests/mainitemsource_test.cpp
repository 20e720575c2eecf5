// The program's answers from the item client to the agent view, on the item
// client's own messages: an item announced without its detail (349, 350) is
// held with its type alone, and asks the item client nothing it asserts on.
#include <gtest/gtest.h>

#include "item/tests/itemtest.h"
#include "main/mainitemsource.h"

namespace {

class MainItemSource : public ItemTest {};

constexpr uint32_t kBowType = 22;
// Code 587 with argument 6 (the weapon's sound type), code 598 with value 3.
constexpr uint32_t kSoundCode = 587u << 20 | 6u << 8, kCode598 = 598u << 20 | 3u;
constexpr uint32_t kNoSoundType = 14;  // the item client's "none" of code 587

TEST_F(MainItemSource, HeldItemsAnswerTheirAttributesOnlyOnceTheirDetailCame) {
    struct Case {
        const char* what;
        void (*announce)();
        bool detail;
        CharViewItemInfo info;
    };
    const Case cases[] = {
        {"without detail", [] { CreateLow(40, kBowType); }, false, {kBowType, 0, 0}},
        {"again without detail", [] { CreateLow(40, kBowType, 0, 0x1000, 350); }, false, {kBowType, 0, 0}},
        {"with detail", [] { Create({.id = 40, .type = kBowType, .codes = {kSoundCode, kCode598}}); }, true,
         {kBowType, 6, 3}},
        {"with detail, no codes", [] { Create({.id = 40, .type = kBowType, .codes = {}}); }, true,
         {kBowType, kNoSoundType, 0}},
        {"a flagged value",
         [] { Create({.id = 40, .type = kBowType, .flags = ITEM_FLAG_FLAGGED_VALUE, .codes = {kCode598}}); }, true,
         {kBowType, kNoSoundType, 3}},
        {"with detail, then recreated without", [] {
             Create({.id = 40, .type = kBowType, .codes = {kSoundCode, kCode598}});
             CreateLow(40, kBowType, 0, 0x1000, 350);
         }, false, {kBowType, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.announce();
        EXPECT_EQ(MainItemHasDetail(40), c.detail);
        CharViewItemInfo info = {99, 99, 99};
        ASSERT_TRUE(MainHeldItemInfo(40, &info));
        EXPECT_EQ(info.type, c.info.type);
        EXPECT_EQ(info.soundType, c.info.soundType);
        EXPECT_EQ(info.attribute598, c.info.attribute598);
    }
}

TEST_F(MainItemSource, ItemsTheClientDoesNotHoldAreNone) {
    CharViewItemInfo info = {};
    for (uint32_t item : {0u, 41u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(item);
        EXPECT_FALSE(MainItemHasDetail(item));
        EXPECT_FALSE(MainHeldItemInfo(item, &info));
    }
}

}  // namespace
