// Item descriptions and the names of the constant PvP items and unlocks:
// which stored or composed text goes to which output, what flags append,
// and what the call answers.
#include <algorithm>
#include <string>

#include "const/constgame.h"
#include "engine/text/textapi.h"
#include "engine/text/textint.h"
#include "item/itemname.h"
#include "item/tests/itemtest.h"

namespace {

std::u16string S(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string(u"<null>");
}

// The ids of the plain segments of a coded text (those without coded
// parameters), nested ones included.
std::vector<uint32_t> Ids(const char16_t* text) {
    std::vector<uint32_t> out;
    if (!text || !text[0])
        return out;
    EXPECT_TRUE(TextValidateCoded(text));
    const char16_t* term = text;
    while (*term)
        ++term;
    TArray<uint32_t> ids;
    CParser::CollectIds(text, term + 1, &ids);
    return std::vector<uint32_t>(ids.Ptr(), ids.Ptr() + ids.Count());
}

bool Names(const char16_t* text, uint32_t id) {
    const std::vector<uint32_t> ids = Ids(text);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

constexpr uint32_t BASE_TEXT = 5000;
constexpr uint32_t CUSTOM_TEXT = 2503;
constexpr uint32_t NOTE_TEXT = 77462;
// A word whose description line the composer always writes: the dye
// colour 3.
const uint32_t DYE = ItemModWord(587, 3, 0);

class ItemDesc : public ItemTest {
protected:
    void SetUp() override {
        ItemTest::SetUp();
        base = TextMakeCoded(BASE_TEXT);
        // 40: a plain stack of 3, no description. 41: one piece with a
        // description line. 45: as 41, with the note flag.
        Create({.id = 40, .type = 9, .name = base, .quantity = 3});
        Create({.id = 41, .type = 2, .name = base, .codes = {DYE}});
        Create({.id = 45, .type = 2, .flags = ITEM_FLAG_NOTE, .name = base, .codes = {DYE}});
        ASSERT_TRUE(Find(41)->hasExtraText) << "the fixture needs a stored description";
    }
    std::u16string base;
};

TEST_F(ItemDesc, StoredOrComposedTextsGoToTheirOutputs) {
    const CItem* stack = Find(40);
    const CItem* one = Find(41);
    struct Case {
        const char* what;
        uint32_t item, flags, quantity;
        std::u16string name, extra;
    };
    ItemNameTexts five;
    ItemNameCompose(stack->baseName.c_str(), 5, 9, 0, 0x2, 0, 0, 0, 0, stack->codes.data(), &five);
    const std::u16string fiveName = five.name;
    ItemNameCompose(stack->baseName.c_str(), 3, 9, 0, 0x1, 0, 0, 0, 0, stack->codes.data(), &five);
    const std::u16string threeSingle = five.single;
    const std::vector<Case> cases = {
        {"stored full", 40, 0xff, 0, stack->fullName, stack->extraText},
        {"stored short", 40, 0xfd, 0, stack->shortName, stack->extraText},
        {"stored description", 41, 0xfd, 0, one->shortName, one->extraText},
        {"a quantity composes", 40, 0x2, 5, fiveName, u""},
        {"the item's quantity when 0", 40, 0x1, 0, threeSingle, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const char16_t* name = nullptr;
        const char16_t* extra = nullptr;
        ItemCliGetDescription(c.item, c.flags, c.quantity, 0, &name, &extra);
        EXPECT_EQ(S(name), c.name);
        EXPECT_EQ(S(extra), c.extra);
    }
    EXPECT_NE(stack->fullName, fiveName) << "the quantity must show";
    EXPECT_NE(stack->fullName, stack->shortName);
}

TEST_F(ItemDesc, FlagsAppendToTheExtraTextAndTheAnswerFollows) {
    const CItem* one = Find(41);
    const char16_t* name = nullptr;
    const char16_t* extra = nullptr;
    const char16_t* answer = nullptr;

    // Stored texts, nothing to append: the stored description answers,
    // and nothing without an extra output.
    answer = ItemCliGetDescription(41, 0xff, 0, 0, &name, &extra);
    EXPECT_EQ(S(answer), one->extraText);
    EXPECT_EQ(S(extra), one->extraText);
    EXPECT_EQ(ItemCliGetDescription(41, 0xfd, 0, 0, &name, nullptr), nullptr);
    EXPECT_EQ(S(name), one->shortName);

    // The customisation (0x4) and then the note (0x10) follow the
    // description; the answer is the whole text.
    Deliver(Rec(313).U(45).Str(u"Mine", 32));
    const std::u16string stored = Find(45)->extraText;
    answer = ItemCliGetDescription(45, 0xff, 0, 0, &name, &extra);
    EXPECT_EQ(S(answer), S(extra));
    const std::u16string both = S(extra);
    EXPECT_EQ(both.compare(0, stored.size(), stored), 0) << "the description comes first";
    EXPECT_GT(both.size(), stored.size());
    EXPECT_NE(both.find(u"Mine"), std::u16string::npos);
    const std::vector<uint32_t> ids = Ids(extra);
    const auto custom = std::find(ids.begin(), ids.end(), CUSTOM_TEXT);
    const auto note = std::find(ids.begin(), ids.end(), NOTE_TEXT);
    ASSERT_NE(custom, ids.end());
    ASSERT_NE(note, ids.end());
    EXPECT_LT(custom, note);
    // Without 0x4 and 0x10 the stored texts stay as they are.
    answer = ItemCliGetDescription(45, 0xe9 | 0x2, 2, 0, &name, &extra);
    EXPECT_FALSE(Names(extra, CUSTOM_TEXT));
    EXPECT_FALSE(Names(extra, NOTE_TEXT));

    // The note alone on an item without a description starts the text.
    Create({.id = 42, .type = 9, .flags = ITEM_FLAG_NOTE, .name = base});
    answer = ItemCliGetDescription(42, 0x10, 0, 0, &name, &extra);
    EXPECT_EQ(Ids(answer), (std::vector<uint32_t>{NOTE_TEXT}));
    EXPECT_EQ(Ids(extra), (std::vector<uint32_t>{NOTE_TEXT}));
    // Flags the item does not meet append nothing: the composer's answer,
    // its empty description.
    answer = ItemCliGetDescription(40, 0x14, 0, 0, &name, &extra);
    EXPECT_EQ(S(answer), u"");
    EXPECT_EQ(S(extra), u"");

    // No extra output, flags 0x4 and a customisation: the customisation,
    // as a coded text that decodes (the player's plain text is none).
    for (const char16_t* custom : {ItemCliGetDescription(45, 0x4, 0, 0, &name, nullptr),
                                   ItemCliGetDescriptionDefault(45, 0x5, 2, &name, nullptr)}) {
        ASSERT_NE(custom, nullptr);
        EXPECT_TRUE(TextValidateCoded(custom));
        EXPECT_EQ(Ids(custom), (std::vector<uint32_t>{CUSTOM_TEXT}));
        EXPECT_NE(S(custom).find(u"Mine"), std::u16string::npos);
    }
    EXPECT_FALSE(Names(ItemCliGetDescriptionDefault(41, 0x5, 2, &name, nullptr), CUSTOM_TEXT)) << "41 has none";
}

TEST_F(ItemDesc, ARefusedBaseNameGivesNoAnswer) {
    // A base name the composer refuses: empty texts and no answer.
    Create({.id = 43, .type = 9, .name = u"plain"});
    const char16_t* name = nullptr;
    const char16_t* extra = nullptr;
    EXPECT_EQ(ItemCliGetDescription(43, 0x2, 2, 0, &name, &extra), nullptr);
    EXPECT_EQ(S(name), u"");
    EXPECT_EQ(S(extra), u"");
    // What flags append still answers.
    Deliver(Rec(313).U(43).Str(u"Mine", 32));
    const char16_t* answer = ItemCliGetDescription(43, 0x6, 2, 0, &name, &extra);
    EXPECT_EQ(S(answer), S(extra));
    EXPECT_TRUE(Names(extra, CUSTOM_TEXT));
}

TEST_F(ItemDesc, FormatNameIsTheComposersQuantityText) {
    EXPECT_EQ(S(ItemCliFormatName(12345, true)), S(ItemNameFormatQuantity(12345, true)));
    EXPECT_NE(S(ItemCliFormatName(12345, true)), S(ItemCliFormatName(12345, false)));
}

TEST_F(ItemDesc, EveryPvpItemRowComposesItsName) {
    for (uint32_t index = 0; index < ITEM_PVP_ITEM_COUNT; ++index) {
        SCOPED_TRACE(index);
        const uint32_t* row = ConstItemPvpGetItem(index);
        const char16_t* name = nullptr;
        const char16_t* extra = nullptr;
        ASSERT_TRUE(ItemCliGetPvpItemName(index, 0x2, &name, &extra));
        // A component's rarity may stand in for its name.
        if (row[2] != ITEM_TYPE_COMPONENT) {
            EXPECT_TRUE(Names(name, row[1]));
        }
        if (extra && extra[0]) {
            EXPECT_TRUE(TextValidateCoded(extra));
        }
    }
}

TEST_F(ItemDesc, PvpCodesFindTheirWord) {
    const uint32_t terminator = ITEM_CODE_TERMINATOR;
    struct Case {
        const char* what;
        uint32_t codes[2];
        uint32_t a, b, result;
    };
    const uint32_t pvp = ItemModWord(633, 17, 2), fallback = ItemModWord(1, 9, 4), other = ItemModWord(5, 3, 0);
    const Case cases[] = {
        {"none", {other, other}, 51, 0, 0},
        {"the PvP word", {other, pvp}, 17, pvp, 1},
        {"the PvP word ends the scan", {pvp, fallback}, 17, pvp, 1},
        {"id 1 is kept while the scan goes on", {fallback, pvp}, 17, pvp, 1},
        {"id 1 alone", {other, fallback}, 9, fallback, 0},
        {"nothing past a terminator", {terminator, pvp}, 51, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Word 3 is no code, words 4 and 5 are the profession (any) and
        // the chapter.
        const uint32_t row[9] = {1, 2, 3, ItemModWord(1, 30, 0), 11, 3, 0, c.codes[0], c.codes[1]};
        uint32_t a = 0, b = 7;
        EXPECT_EQ(ItemPvpRowCodes(row, &a, &b), c.result);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
    }
    // The world's table goes through the same scan.
    for (uint32_t index : {0u, 1u, ITEM_PVP_ITEM_COUNT - 1}) {
        uint32_t a1, b1, a2, b2;
        EXPECT_EQ(ItemCliGetPvpItemCodes(index, &a1, &b1), ItemPvpRowCodes(ConstItemPvpGetItem(index), &a2, &b2));
        EXPECT_EQ(a1, a2);
        EXPECT_EQ(b1, b2);
    }
}

TEST_F(ItemDesc, ThePvpTableCarriesItsCodesApartFromProfessionAndChapter) {
    // Over the world's table: rows with the PvP word, rows with only the
    // fallback word and rows with neither are all found; the word found is
    // always a code word, never the profession or chapter.
    uint32_t found[3] = {};
    for (uint32_t index = 1; index < ITEM_PVP_ITEM_COUNT; ++index) {
        SCOPED_TRACE(index);
        const uint32_t* row = ConstItemPvpGetItem(index);
        EXPECT_LE(row[4], 11u) << "profession";
        EXPECT_LT(row[5], 6u) << "chapter";
        uint32_t a = 0, b = 0;
        const uint32_t result = ItemCliGetPvpItemCodes(index, &a, &b);
        if (result) {
            EXPECT_EQ((b >> 20) & 0x3FF, 633u);
            ++found[0];
        } else if (b) {
            EXPECT_EQ((b >> 20) & 0x3FF, 1u);
            ++found[1];
        } else {
            EXPECT_EQ(a, 51u);
            ++found[2];
        }
        if (b) {
            EXPECT_EQ(a, (b >> 8) & 0x3FF);
            EXPECT_TRUE(b == row[7] || b == row[8]);
            EXPECT_NE(b, row[4]);
            EXPECT_NE(b, row[5]);
        }
    }
    EXPECT_GT(found[0], 0u);
    EXPECT_GT(found[1], 0u);
    EXPECT_GT(found[2], 0u);
}

TEST_F(ItemDesc, UnlockTextsComeFromTheirWords) {
    const uint32_t index = 7;
    const uint32_t* row = ConstItemPvpGetUnlock(index);
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    ASSERT_TRUE(ItemCliPvpUnlockGetText(index, 0, 0, nullptr, &name, &description));
    EXPECT_TRUE(Names(name, row[1]));
    EXPECT_EQ(S(description), u"");
    // A damage word gives a description line; words past a terminator
    // give none.
    const uint32_t words[] = {ItemModWord(584, 15, 9), ITEM_CODE_TERMINATOR, ItemModWord(585, 120, 0)};
    ASSERT_TRUE(ItemCliPvpUnlockGetText(index, 0, 3, words, &name, &description));
    const std::u16string withDamage = S(description);
    EXPECT_TRUE(Names(description, 2382));
    EXPECT_FALSE(Names(description, 2380));
    ASSERT_TRUE(ItemCliPvpUnlockGetText(index, 0, 1, words, &name, &description));
    EXPECT_EQ(S(description), withDamage);
    ASSERT_TRUE(ItemCliPvpUnlockGetText(index, 0, 1, words + 2, &name, &description));
    EXPECT_TRUE(Names(description, 2380)) << "the word past the terminator has a line of its own";
}

using ItemDescDeathTest = ItemDesc;

TEST_F(ItemDescDeathTest, PreconditionsAreFatal) {
    CreateLow(44, 9);
    const char16_t* name = nullptr;
    EXPECT_DEATH(ItemCliGetDescription(44, 0, 0, 0, &name, nullptr), "item->IsDetailHigh\\(\\)");
    EXPECT_DEATH(ItemCliGetDescription(99, 0, 0, 0, &name, nullptr), "item");
    EXPECT_DEATH(ItemCliGetDescription(40, 0, 0, 0, nullptr, nullptr), "name");
    EXPECT_DEATH(ItemCliPvpUnlockGetText(0, 0, 2, nullptr, &name, nullptr), "words");
    EXPECT_DEATH(ItemCliGetPvpItemName(ITEM_PVP_ITEM_COUNT, 0, &name, nullptr), "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    EXPECT_DEATH(ItemCliGetPvpItemCodes(ITEM_PVP_ITEM_COUNT, nullptr, nullptr), "ITEM_PVP_ITEM_COUNT");
    EXPECT_DEATH(ItemCliPvpUnlockGetText(ITEM_PVP_UNLOCK_COUNT, 0, 0, nullptr, &name, nullptr),
                 "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
}

}  // namespace
