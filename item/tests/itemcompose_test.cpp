/*
 * Checks the coded texts that ItemNameCompose builds for an item's name, its name without a count,
 * and its description. Each table case goes through Run, which composes the texts, has ComposeDump
 * turn them into plain strings and then releases the text buffers; the tests compare those strings
 * with expected ones written in the same notation. The fixture makes a property context current
 * around each test, and the text calls depend on it. Expected strings mix literal text ids with
 * ids fetched through the small lookup helpers, so a change to a looked-up id moves both sides
 * while a change to a literal id shows up as a failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/text/textapi.h"
#include "engine/text/textint.h"
#include "item/itemname.h"

namespace {

// A coded text written out: segments joined by "+", a coded segment as its
// id with its parameters in braces ("2436{10:[2372],1:5}"), nested texts in
// square brackets, literal texts in quotes. Leaf ids (segments without
// nested coded texts) are gathered to be checked against the text module's
// own walker.
struct ComposeDumper {
    // The one read cursor, shared by all three methods and by the nested calls of Text. Each
    // method leaves it just past what it consumed, so a nested text hands back control exactly at
    // its parent's next parameter.
    const char16_t* p;
    // Filled in reading order. An id whose parameters are only numbers or literals counts as a
    // leaf: "2436{10:[2372],1:5}" adds 2372 but not 2436, while "2499{1:3}" adds 2499.
    std::vector<uint32_t> leaves;

    // Reads a number stored as digits in base WORD_DIGIT_BASE, the most significant first. Each
    // word but the last carries WORD_BIT_MORE, and WORD_VALUE_BASE is taken off to get the digit,
    // so a plain zero is still a word distinct from the zero terminator.
    uint64_t Number() {
        uint64_t value = 0;
        for (;;) {
            const char16_t w = *p++;
            value = value * WORD_DIGIT_BASE + ((w & ~WORD_BIT_MORE) - WORD_VALUE_BASE);
            if (!(w & WORD_BIT_MORE))
                return value;
        }
    }
    // Copies words up to TERM_INTERMEDIATE and steps over it. The narrowing to char keeps only
    // characters that fit in one byte, which is enough for a test message.
    std::string Literal() {
        std::string out = "'";
        while (*p != TERM_INTERMEDIATE)
            out += (char)*p++;
        // A literal has its own end word. It must be consumed here, or Text would take it for the
        // end of the whole text and drop the segments that follow.
        ++p;
        return out + "'";
    }
    // Up to and past the word that ends the (nested) text; sets nested when
    // it holds a coded segment.
    std::string Text(bool* coded) {
        // Each nested call starts with its own empty string, so the "+" test below concerns this
        // level's segments alone.
        std::string out;
        for (;;) {
            if (*p == TERM_FINAL || *p == TERM_INTERMEDIATE) {
                ++p;
                return out;
            }
            if (!out.empty())
                out += "+";
            if (*p == CONCAT_LITERAL) {
                ++p;
                out += Literal();
                continue;
            }
            // The first segment has no joining word, so the mark is optional here; later coded
            // segments are introduced by it.
            if (*p == CONCAT_CODED)
                ++p;
            *coded = true;
            // The flag is only ever set, not cleared, so one flag can gather the answer over
            // several nested parameters of the same segment.
            const uint32_t id = (uint32_t)Number();
            // Right after an id, a word with WORD_BIT_MORE starts a further number, whereas a
            // parameter tag is a single word without that bit. The key is read to move the cursor
            // on, but it is left out of the dump.
            if (*p & WORD_BIT_MORE)
                Number();  // a key
            out += std::to_string(id);
            std::string params;
            bool nestedCoded = false;
            // Terminators and the two joining words do not exceed CONCAT_LITERAL, so a larger word
            // here must be a parameter tag. Parameters are written in the order they are stored,
            // which means the expected strings also fix that order: "2357{1:3,10:...}" has the
            // count first, "2436{10:...,1:5}" has it last.
            while (*p > CONCAT_LITERAL) {
                const uint32_t tag = *p++ - WORD_VALUE_BASE;
                params += (params.empty() ? "" : ",") + std::to_string(tag) + ":";
                // The tag alone decides how its value is stored: a nested text, a literal or a
                // number. Reading it the wrong way would leave the cursor in the middle of the
                // value.
                if (IsParamSegment(tag))
                    params += "[" + Text(&nestedCoded) + "]";
                else if (IsParamLiteral(tag))
                    params += Literal();
                else
                    params += std::to_string(Number());
            }
            // This runs after the parameters are read, so nested leaves are already in the list
            // and the segment itself is added only when none of its nested texts held a coded
            // segment.
            if (!nestedCoded)
                leaves.push_back(id);
            if (!params.empty())
                out += "{" + params + "}";
        }
    }
};

// The written-out text; checks that it is valid and that the text module
// finds the same leaf ids.
std::string ComposeDump(const char16_t* text) {
    // Null and empty texts both become "", which lets the tables write "" for an absent
    // description and for the texts of a refused call.
    if (!text || !text[0])
        return "";
    EXPECT_TRUE(TextValidateCoded(text));
    ComposeDumper dumper{text, {}};
    bool coded = false;
    const std::string out = dumper.Text(&coded);
    // Finds the closing zero word. CollectIds takes a half-open range, so term + 1 is passed to
    // keep the terminator inside it.
    const char16_t* term = text;
    while (*term)
        ++term;
    TArray<uint32_t> ids;
    CParser::CollectIds(text, term + 1, &ids);
    // Compares order as well as content, so the walk above and the text module's own walk must
    // visit the leaves in the same sequence. The dump is added to the message to show which text
    // differed.
    EXPECT_EQ(std::vector<uint32_t>(ids.Ptr(), ids.Ptr() + ids.Count()), dumper.leaves) << out;
    return out;
}

std::string N(uint32_t id) {
    return std::to_string(id);
}
std::string Attr(uint32_t a) {
    return N(ConstAttribGetNameTextId(a));
}
std::string Dmg(uint32_t d) {
    return N(ConstCharGetDamageText(d));
}
std::string Kind(uint32_t k) {
    return N(ConstCharGetKind(k));
}
std::string Dye(uint32_t c) {
    return N(ItemNameGetDyeTextId(c));
}
std::string Skill(uint32_t s) {
    return N(ConstSkillGetData(s)[SKILL_WORD_NAME]);
}

constexpr uint32_t BASE_ID = 5000;
// Marks the last word of a modifier group when combined with a word by "|". It matters to
// sub-words, which must lie in the same group, and to conditions, which attach to a part of their
// own group first.
constexpr uint32_t END = ITEM_MOD_GROUP_END;
// Builds a modifier word from its id and the two values the comments below call D and B. Signed
// rows read D as a 10-bit two's complement number, so the tests write -5 as 1024 - 5.
uint32_t W(uint32_t id, uint32_t d = 0, uint32_t b = 0) {
    return ItemModWord(id, d, b);
}
// Builds a word whose single value fills the low 18 bits, with the 10-bit id starting at bit 20.
// Signed rows read it as two's complement too: 0x40000 - 7 stands for -7 and is shown as 7 in the
// negative form.
uint32_t WE(uint32_t id, uint32_t e) {
    return ((id & 0x3FF) << 20) | (e & 0x3FFFF);
}

// One call's arguments. The defaults describe a single item of type 2 without modifiers, so a case
// names only what it changes. Designated initializers must follow the order of declaration, so
// moving a field here breaks the tables below.
struct ComposeCase {
    std::vector<uint32_t> words = {};
    uint32_t quantity = 1, type = 2, value = 0, display = 0, flags = 0, c = 0, d = 0;
};

// Holds the dumps as owned strings, so they stay valid after Run has released the text buffers
// that the composed texts came from.
struct ComposeResult {
    bool ok;
    std::string name, single, desc;
};

class ItemNameComposer : public ::testing::Test {
protected:
    // The context must be current before any text call. The assertion stops a test at once when
    // the context has no text slot, instead of letting every case fail on its own.
    void SetUp() override {
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        ASSERT_TRUE(PropGet(PROP_SLOT_TEXT));
    }
    void TearDown() override {
        // Buffers are released while the context is still current, and the context is taken out of
        // use before it is destroyed. Keep this order.
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // Composes one case and dumps all three texts. A null base selects the plain name 5000, so a
    // test of a null base has to call ItemNameCompose itself.
    ComposeResult Run(const ComposeCase& c, const char16_t* base = nullptr) {
        // A local copy keeps the base name alive and unchanged for the whole call, whichever
        // source it came from.
        std::u16string baseName = base ? base : TextMakeCoded(BASE_ID);
        ItemNameTexts out;
        const bool ok = ItemNameCompose(baseName.c_str(), c.quantity, c.type, c.value, c.display, c.flags, c.c,
                                        c.d, (uint32_t)c.words.size(), c.words.data(), &out);
        if (ok) {
            // Compares addresses, not contents: for a quantity of 1 the two texts are usually
            // equal, yet they must not share one buffer.
            EXPECT_NE(out.name, out.single);
        }
        ComposeResult r{ok, ComposeDump(out.name), ComposeDump(out.single), ComposeDump(out.desc)};
        // The dumps above must be finished before this, since the pointers in out are not used
        // once the buffers are released. Releasing per case also keeps a long table from piling up
        // buffers.
        TextBuffersRelease();
        return r;
    }
    PropContext* m_property = nullptr;
};

const std::string B = "[5000]";

// Each name form has a counted twin six ids higher: prefix 2352 becomes 2358, prefix with suffix
// 2353 becomes 2359, and a dye alone 2356 becomes 2362. A bare name has no wrapper until it is
// counted, when it takes 2357. Parameter 1 is the count, 10 the base name, 11 and 12 the
// additions. A rarity wrapper goes outside all of this, as in 2365 around 2357.
TEST_F(ItemNameComposer, NamesByQuantityPrefixSuffixDyeAndRarity) {
    // Modifier 7 is followed by a sub-word holding a text id. Its D value places the text: 0 in
    // front as a prefix, 1 behind as a suffix.
    const uint32_t prefix[] = {W(7, 0), 6000};
    const uint32_t suffix[] = {W(7, 1), 6001};
    const struct {
        ComposeCase c;
        // The second string is the name without the count. It stays uncounted for larger
        // quantities, but ITEM_NAME_QUANTITY forces the counted form on both when the quantity is
        // 1.
        std::string name, single;
    } cases[] = {
        {{}, "5000", "5000"},
        {{.quantity = 3}, "2357{1:3,10:" + B + "}", "5000"},
        {{.quantity = 0}, "5000", "5000"},
        {{.display = ITEM_NAME_QUANTITY}, "2357{1:1,10:" + B + "}", "2357{1:1,10:" + B + "}"},
        {{.words = {W(589, 3)}}, "2356{10:" + B + ",11:[" + Dye(3) + "]}", "2356{10:" + B + ",11:[" + Dye(3) + "]}"},
        {{.words = {W(589, 3)}, .quantity = 2}, "2362{1:2,10:" + B + ",11:[" + Dye(3) + "]}",
         "2356{10:" + B + ",11:[" + Dye(3) + "]}"},
        {{.words = {prefix[0], prefix[1]}}, "2352{10:" + B + ",11:[6000]}", "2352{10:" + B + ",11:[6000]}"},
        {{.words = {prefix[0], prefix[1]}, .quantity = 5}, "2358{1:5,10:" + B + ",11:[6000]}",
         "2352{10:" + B + ",11:[6000]}"},
        {{.words = {suffix[0], suffix[1]}}, "2355{10:" + B + ",11:[6001]}", "2355{10:" + B + ",11:[6001]}"},
        {{.words = {suffix[0], suffix[1]}, .quantity = 2}, "2361{1:2,10:" + B + ",11:[6001]}",
         "2355{10:" + B + ",11:[6001]}"},
        {{.words = {prefix[0], prefix[1], suffix[0], suffix[1]}}, "2353{10:" + B + ",11:[6000],12:[6001]}",
         "2353{10:" + B + ",11:[6000],12:[6001]}"},
        {{.words = {prefix[0], prefix[1], suffix[0], suffix[1]}, .quantity = 2},
         "2359{1:2,10:" + B + ",11:[6000],12:[6001]}", "2353{10:" + B + ",11:[6000],12:[6001]}"},
        {{.words = {prefix[0], prefix[1], W(589, 4)}}, "2354{10:" + B + ",11:[6000],12:[" + Dye(4) + "]}",
         "2354{10:" + B + ",11:[6000],12:[" + Dye(4) + "]}"},
        {{.words = {prefix[0], prefix[1], W(589, 4)}, .quantity = 7},
         "2360{1:7,10:" + B + ",11:[6000],12:[" + Dye(4) + "]}", "2354{10:" + B + ",11:[6000],12:[" + Dye(4) + "]}"},
        // The first suffix holds: a dye after an upgrade's suffix names nothing.
        {{.words = {suffix[0], suffix[1], W(589, 4)}}, "2355{10:" + B + ",11:[6001]}",
         "2355{10:" + B + ",11:[6001]}"},
        // Without the sub-word, the next word is a modifier of its own.
        {{.words = {prefix[0], W(589, 3)}, .display = ITEM_NAME_NO_SUBWORD},
         "2356{10:" + B + ",11:[" + Dye(3) + "]}", "2356{10:" + B + ",11:[" + Dye(3) + "]}"},
        // A sub-word beyond the group, or naming no text, names nothing.
        {{.words = {W(7, 0) | END, 6000}}, "5000", "5000"},
        {{.words = {W(7, 0), 100298}}, "5000", "5000"},
        // Type 20 shows value C as its quantity.
        {{.quantity = 1, .type = 20, .c = 6}, "2357{1:6,10:" + B + "}", "5000"},
        // Rarity wrapping.
        {{.display = ITEM_NAME_COLORED}, "2365{10:" + B + "}", "2365{10:" + B + "}"},
        {{.display = ITEM_NAME_COLORED, .flags = 0x10}, "2371{10:" + B + "}", "2371{10:" + B + "}"},
        {{.display = ITEM_NAME_COLORED, .flags = 0x10000010}, "65820{10:" + B + "}", "65820{10:" + B + "}"},
        {{.display = ITEM_NAME_COLORED, .flags = 0x420000}, "2368{10:" + B + "}", "2368{10:" + B + "}"},
        {{.display = ITEM_NAME_COLORED, .flags = 0x400000}, "2370{10:" + B + "}", "2370{10:" + B + "}"},
        {{.words = {W(528, 0, 1)}, .display = ITEM_NAME_COLORED}, "2367{10:" + B + "}", "2367{10:" + B + "}"},
        {{.quantity = 2, .display = ITEM_NAME_COLORED}, "2365{10:[2357{1:2,10:" + B + "}]}",
         "2365{10:" + B + "}"},
        // The note follows the name, and only with a value D.
        {{.display = ITEM_NAME_NOTE, .d = 4}, "5000+71729", "5000+71729"},
        {{.display = ITEM_NAME_NOTE}, "5000", "5000"},
    };
    for (const auto& c : cases) {
        const ComposeResult r = Run(c.c);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.name, c.name) << c.name;
        EXPECT_EQ(r.single, c.single) << c.name;
    }
}

// The usual stat part: a template with the stat's text in parameter 10 and the number in parameter
// 1. Part(2430, 2372, 5) gives "2430{10:[2372],1:5}".
std::string Part(uint32_t tmpl, uint32_t stat, uint32_t n) {
    return N(tmpl) + "{10:[" + N(stat) + "],1:" + N(n) + "}";
}
// Wraps a condition phrase as it appears after a part. Several phrases share one wrapper:
// Cond("2477+2475") is one wrapper around two segments.
std::string Cond(const std::string& phrase) {
    return "2472{10:[" + phrase + "]}";
}

// Numbers are worked out per row. For 515 the shown number is 100 - D, so D = 30 gives 70; for 516
// with D = 130 it passes zero, so 30 is shown with 2437 instead of 2431. Exactly 100 keeps the
// minus form with 0, whereas 585 at 100 gives no part at all. Signed rows show the magnitude and
// switch template by sign.
TEST_F(ItemNameComposer, ModifierRowsGiveTheirTextsAndNumbers) {
    // The item type can scale a number. Row 620 with B = 4 gives 4 for type 4 and 12 for type 7,
    // and for type 2 it lists 12, 8 and 4 as three parts with different conditions. Row 621 with D
    // = 5 gives 10 for type 19. For row 573 a value of 0 shows the range 2 to 10, while a value of
    // 10 replaces it with the single number 6.
    const struct {
        ComposeCase c;
        // Parts are joined by text 2 in the order of their lines, not of their words. In the last
        // case the words come as 603, 528, 572 but the parts appear as 572, 528, 603. Repeated 572
        // or 584 words yield a single part: 572 with 7 and then 9 shows 9.
        std::string desc;
    } cases[] = {
        // Stat rows: condition phrase, template, stat text, number.
        {{{W(514, 0, 5)}}, Part(2430, 2372, 5) + "+" + Cond("2485")},
        {{{W(515, 30)}}, Part(2431, 2374, 70)},
        // Above 100 the reduction turns into an increase: the plus form.
        {{{W(516, 130)}}, Part(2437, 2375, 30)},
        {{{W(515, 100)}}, Part(2431, 2374, 0)},
        {{{W(518, 0, 9)}}, Part(2431, 2380, 9)},
        {{{W(521, 0, 9)}}, Part(2430, 56143, 9) + "+" + Cond("2488")},
        {{{W(524, 0, 3)}}, Part(2430, 2385, 3)},
        {{{W(527, 5)}}, Part(2436, 2372, 5)},
        {{{W(527, 1024 - 5)}}, Part(2430, 2372, 5)},
        {{{W(548, 1024 - 3)}}, Part(2431, 2382, 3)},
        {{{W(548, 3)}}, Part(2437, 2382, 3)},
        {{{W(558, 1024 - 1)}}, Part(2430, 2072, 1)},
        {{{WE(649, 0x40000 - 7)}}, Part(2430, 2069, 7)},
        {{{WE(649, 300)}}, Part(2436, 2069, 300)},
        {{{W(528, 0, 4)}}, Part(2436, 2372, 4)},
        {{{W(529, 2, 9)}}, Part(2436, 2372, 9) + "+" + Cond("2476{10:[" + Dmg(2) + "]}")},
        {{{W(532, 3, 9)}}, Part(2436, 2372, 9) + "+" + Cond("2479{10:[" + Kind(3) + "]}")},
        {{{W(538, 4, 3)}}, Part(2436, 2372, 3) + "+" + Cond("2492{10:[2386],1:4}")},
        {{{W(539, 4, 3)}}, Part(2436, 2372, 3) + "+" + Cond("2491{10:[2386],1:4}")},
        {{{W(541, 20)}}, Part(2437, 2374, 20)},
        {{{W(543, 3, 10)}}, "2436{10:[" + Attr(3) + "],1:10}+" + Cond("2481")},
        {{{W(549, 0, 2)}}, Part(2437, 2380, 2) + "+" + Cond("2478")},
        {{{W(560, 6, 2)}}, Part(2436, 2383, 2) + "+" + Cond("2492{10:[2386],1:6}")},
        {{{W(564, 8)}}, Part(2436, 2386, 8)},
        {{{W(568, 8)}}, Part(2436, 2386, 8) + "+" + Cond("2490")},
        {{{W(575, 0, 8)}}, Part(2437, 2373, 8)},
        {{{W(593, 1, 8)}}, Part(2438, 2384, 8)},
        {{{W(594, 1, 8)}}, Part(2438, 2388, 1)},
        {{{W(596, 1, 8)}}, Part(2439, 2391, 8)},
        {{{W(628, 11, 8)}}, Part(2436, 2372, 11) + "+" + Cond("53730")},
        // Condition phrases join the next flushed part.
        {{{W(1, 3, 8), W(528, 0, 3)}}, Part(2436, 2372, 3) + "+" + Cond("2473{10:[" + Attr(3) + "],1:8}")},
        {{{W(3), W(4), W(528, 0, 3)}}, Part(2436, 2372, 3) + "+" + Cond("2477+2475+2478")},
        {{{W(8, 2), W(528, 0, 3)}}, Part(2436, 2372, 3) + "+" + Cond("2479{10:[" + Kind(2) + "]}")},
        {{{W(11, 4), W(528, 0, 3)}}, Part(2436, 2372, 3) + "+" + Cond("52124{10:[37287]}")},
        {{{W(20, 4), W(528, 0, 3)}}, Part(2436, 2372, 3) + "+" + Cond("52125{10:[37287]}")},
        {{{W(6, 0, 2), W(528, 0, 3)}}, Part(2436, 2372, 3) + "+" + Cond("2480{1:2}")},
        {{{W(6, 0, 2) | ITEM_MOD_VARIANT, W(528, 0, 3)}}, Part(2436, 2372, 3) + "+" + Cond("2484{1:2}")},
        // A condition met with no part waits for the next group's part.
        {{{W(3) | END, W(528, 0, 3)}}, Part(2436, 2372, 3) + "+" + Cond("2477")},
        // ...and belongs to the part of its own group.
        {{{W(528, 0, 1), W(3) | END, W(528, 0, 2)}},
         Part(2436, 2372, 1) + "+" + Cond("2477") + "+2+" + Part(2436, 2372, 2)},
        // Hidden and skipped words give nothing, even inside a group.
        {{{W(528, 0, 1) | ITEM_MOD_HIDDEN, W(3) | ITEM_MOD_HIDDEN, W(528, 0, 2)}}, Part(2436, 2372, 2)},
        {{{W(528, 0, 1) | ITEM_MOD_SKIP}}, ""},
        // Unknown ids and 633 (read by the header) give nothing.
        {{{W(2, 0, 1), W(576, 0, 1), W(633, 3, 1), W(1023, 0, 1)}}, ""},
        // Other rows.
        {{{W(555, 0, 4)}}, "2466{1:4}"},
        {{{W(572, 7), W(572, 9)}}, Part(2438, 2372, 9)},
        {{{W(573, 10, 2)}}, "2440{10:[2372],1:2,2:10}+" + Cond("51163")},
        {{.words = {W(573, 10, 2)}, .value = 10}, Part(2438, 2372, 6) + "+" + Cond("51163")},
        {{.words = {W(573, 0, 200)}, .value = 40}, Part(2438, 2372, 0) + "+" + Cond("51163")},
        {{{W(584, 5, 1)}}, "2440{10:[2382],1:1,2:5}"},
        {{{W(584, 5, 1), W(584, 9, 2)}}, "2440{10:[2382],1:2,2:9}"},
        {{{W(5, 3), W(584, 5, 1)}}, "2441{10:[2382],11:[" + Dmg(3) + "],1:1,2:5}+" + Cond("2476{10:[" + Dmg(3) + "]}")},
        {{{W(585, 150)}}, Part(2437, 2380, 50)},
        {{{W(585, 100)}}, ""},
        {{{W(589, 1)}}, "2442{10:[2378],11:[" + Dye(1) + "]}"},
        {{{W(589, 2)}}, ""},
        {{{W(603, 2)}}, "37404{10:[37285]}"},
        {{.words = {W(603, 2)}, .type = 8, .flags = 0x4000000}, "37404{10:[56363{10:[37285]}]}"},
        {{.words = {W(620, 0, 4)}, .type = 4}, Part(2436, 2383, 4)},
        {{.words = {W(620, 0, 4)}, .type = 7}, Part(2436, 2383, 12)},
        {{.words = {W(621, 5)}, .type = 19}, Part(2436, 2386, 10)},
        {{.words = {W(620, 0, 4)}, .type = 2},
         Part(2436, 2383, 12) + "+" + Cond("51815") + "+2+" + Part(2436, 2383, 8) + "+" + Cond("51816") + "+2+" +
             Part(2436, 2383, 4) + "+" + Cond("51817")},
        {{.words = {W(629, 5, 1)}, .type = 13}, "53729{10:[" + Dmg(1) + "],1:5}"},
        {{.words = {W(646, 5, 1)}, .type = 7}, "53729{10:[" + Dmg(1) + "],1:15}"},
        {{{W(631, 2, 1)}}, "2471{10:[" + Kind(1) + "]}+" + Cond("2482") + "+2+2471{10:[" + Kind(2) + "]}+" + Cond("2482")},
        {{{W(631, 9, 1)}}, ""},
        // 624: the stat part takes D (B belongs to its conditions).
        {{{W(624, 7, 3)}}, Part(2436, 2372, 7)},
        // 635 takes the 2438 form on line 0, ahead of line 1.
        {{{W(528, 0, 1), W(635, 7, 7)}}, Part(2438, 2372, 7) + "+2+" + Part(2436, 2372, 1)},
        {{{WE(582, 10)}}, "2471{10:[" + Skill(10) + "]}"},
        // Parts on lines 0 to 2 joined by text 2, line by line.
        {{{W(603, 2), W(528, 0, 1), W(572, 3)}},
         Part(2438, 2372, 3) + "+2+" + Part(2436, 2372, 1) + "+2+37404{10:[37285]}"},
    };
    for (const auto& c : cases) {
        const ComposeResult r = Run(c.c);
        EXPECT_TRUE(r.ok);
        // The message gives the id of the first word, found above bit 20. Flag bits sitting above
        // the id are not masked off, so such a case prints a larger number.
        EXPECT_EQ(r.desc, c.desc) << (c.c.words.empty() ? 0 : (c.c.words[0] >> 20));
    }
}

// Every stat row the table of stat forms gives, written out from that table:
// the word carries D = 6 (or -6 for the signed rows' second run) and B = 9.
TEST_F(ItemNameComposer, EveryStatRowGivesItsConditionTemplateTextAndNumber) {
    // Says where a row's number comes from: NB is the B value, ND the D value, N100D is 100 - D,
    // and NV is D read as signed. With D = 6 and B = 9 these give 9, 6, 94 and 6, so mixing up B
    // and D cannot go unnoticed.
    enum Num { NB, ND, N100D, NV };
    // The same D = 6 that serves as a number in some rows is an index in others, so the looked-up
    // phrases and attribute texts all use 6.
    const std::string dmg = "2476{10:[" + Dmg(6) + "]}", kind = "2479{10:[" + Kind(6) + "]}";
    const std::string c2492 = "2492{10:[2386],1:6}", c2491 = "2491{10:[2386],1:6}";
    const struct {
        uint32_t id;
        std::string cond;
        uint32_t tmpl;  // the non-negative one for the signed rows
        std::string stat;
        Num num;
    } rows[] = {
        {514, "2485", 2430, "2372", NB},     {515, "", 2431, "2374", N100D},  {516, "", 2431, "2375", N100D},
        {517, "", 2431, "2379", NB},         {518, "", 2431, "2380", NB},     {519, "", 2430, "56143", NB},
        {520, "2487", 2430, "56143", NB},    {521, "2488", 2430, "56143", NB}, {522, "2490", 2430, "56143", NB},
        {523, "", 2430, "2383", NB},         {524, "", 2430, "2385", NB},     {525, "", 2430, "2386", NB},
        {526, "", 2430, "2387", NB},         {527, "", 2436, "2372", NV},     {546, "", 2436, "2382", NV},
        {548, "", 2437, "2382", NV},         {558, "", 2436, "2072", NV},     {563, "", 2436, "2069", NV},
        {565, "", 2436, "2070", NV},         {613, "", 2436, "2071", NV},     {619, "", 2436, "56143", NV},
        {528, "", 2436, "2372", NB},         {529, dmg, 2436, "2372", NB},    {530, "2477", 2436, "2372", NB},
        {531, "2477", 2436, "2372", NB},     {532, kind, 2436, "2372", NB},   {533, "2480", 2436, "2372", NB},
        {534, "2480", 2436, "2372", NB},     {535, "2484", 2436, "2372", NB}, {536, "2485", 2436, "2372", NB},
        {537, "2487", 2436, "2372", NB},     {538, c2492, 2436, "2372", NB},  {539, c2491, 2436, "2372", NB},
        {540, "2488", 2436, "2372", NB},     {541, "", 2437, "2374", ND},     {542, "2482", 2436, Attr(6), NB},
        {543, "2481", 2436, Attr(6), NB},    {547, "", 2437, "2380", NB},     {549, "2478", 2437, "2380", NB},
        {550, "2487", 2437, "2380", NB},     {551, c2492, 2437, "2380", NB},  {552, c2491, 2437, "2380", NB},
        {553, "2488", 2437, "2380", NB},     {554, "2490", 2437, "2380", NB}, {557, "", 2436, "2383", NB},
        {559, "2487", 2436, "2383", NB},     {560, c2492, 2436, "2383", NB},  {561, c2491, 2436, "2383", NB},
        {562, "2488", 2436, "2383", NB},     {564, "", 2436, "2386", ND},     {566, "2487", 2436, "2386", ND},
        {567, "2488", 2436, "2386", ND},     {568, "2490", 2436, "2386", ND}, {574, "", 2437, "2373", NB},
        {575, "", 2437, "2373", NB},         {593, "", 2438, "2384", NB},     {594, "", 2438, "2388", ND},
        {596, "", 2439, "2391", NB},         {628, "53730", 2436, "2372", ND},
    };
    for (const auto& row : rows) {
        for (bool negative : {false, true}) {
            // Only the signed rows have a second run; for the others the large D would be an index
            // or an unsigned amount.
            if (negative && row.num != NV)
                continue;
            const uint32_t n = row.num == NB ? 9 : row.num == N100D ? 94 : 6;
            // The negative forms sit six ids below the non-negative ones.
            const uint32_t tmpl = negative ? row.tmpl - 6 : row.tmpl;
            std::string want = N(tmpl) + "{10:[" + row.stat + "],1:" + N(n) + "}";
            if (!row.cond.empty())
                want += "+" + Cond(row.cond);
            const ComposeResult r = Run({.words = {W(row.id, negative ? 1024 - 6 : 6, 9)}});
            EXPECT_EQ(r.desc, want) << row.id << (negative ? " negative" : "");
        }
    }
}

// Most limits are tried in pairs, the last valid index and the first one past it: 45 and 46 for
// row 603, 50 and 51 for attributes, 11 and 12 for kinds, 13 and 14 for damage types. What is lost
// differs. A separate condition word that fails its lookup drops only its phrase, so the 528 part
// stays, while a row that needs the lookup itself, such as 532 with 12, gives no part.
TEST_F(ItemNameComposer, LookUpsBeyondTheirTablesAddNoPhrase) {
    const struct {
        ComposeCase c;
        // The name is checked as well, because some rows feed both texts: row 542 with D = 50 adds
        // a part and also a prefix, and with 51 it adds neither. A dye can show in the name while
        // the description stays empty.
        std::string desc, name;
    } cases[] = {
        {{{W(589, ITEM_COLORS - 1)}}, "", "2356{10:" + B + ",11:[" + Dye(ITEM_COLORS - 1) + "]}"},
        {{{W(589, ITEM_COLORS)}}, "", "5000"},
        {{{W(589, 0)}}, "", "5000"},
        {{{W(589, 1023)}}, "", "5000"},
        {{{W(603, 45)}}, "37404{10:[89032]}", "5000"},
        {{{W(603, 46)}}, "", "5000"},
        {{{W(603, 1023)}}, "", "5000"},
        {{{W(1, 50, 2), W(528, 0, 1)}}, Part(2436, 2372, 1) + "+" + Cond("2473{10:[" + Attr(50) + "],1:2}"), "5000"},
        {{{W(1, 51, 2), W(528, 0, 1)}}, Part(2436, 2372, 1), "5000"},
        {{{W(542, 51, 2)}}, "", "5000"},
        {{{W(542, 50, 2)}}, "2436{10:[" + Attr(50) + "],1:2}+" + Cond("2482"), "2352{10:" + B + ",11:[" + Attr(50) + "]}"},
        {{{W(8, 11), W(528, 0, 1)}}, Part(2436, 2372, 1) + "+" + Cond("2479{10:[" + Kind(11) + "]}"), "5000"},
        {{{W(8, 12), W(528, 0, 1)}}, Part(2436, 2372, 1), "5000"},
        {{{W(532, 12, 1)}}, "", "5000"},
        {{{W(529, 13, 1)}}, Part(2436, 2372, 1) + "+" + Cond("2476{10:[" + Dmg(13) + "]}"), "5000"},
        {{{W(529, 14, 1)}}, "", "5000"},
        {{.words = {W(629, 1, 14)}, .type = 4}, "", "5000"},
        {{{W(631, 12, 1)}}, "", "5000"},
        {{{WE(578, SKILLS - 1)}}, "", "2355{10:" + B + ",11:[" + Skill(SKILLS - 1) + "]}"},
        {{{WE(578, SKILLS)}}, "", "5000"},
        {{{WE(600, 0x3FFFF)}}, "", "5000"},
        {{{WE(583, SKILLS)}}, "", "5000"},
    };
    for (const auto& c : cases) {
        const ComposeResult r = Run(c.c);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.desc, c.desc) << c.name;
        EXPECT_EQ(r.name, c.name) << c.name;
    }
}

// Amounts are split at a thousand: 7 uses 2498, 2 * 1500 = 3000 uses 2499 with 3, and 2500 uses
// 2501 with 2 and 500. The product of 0x10000 and 0x10000 would be 4294967296, but the expected
// 4294967 and 295 show it held at the largest 32-bit value. The price line also needs flag 1, and
// types 3 and 20 give none.
TEST_F(ItemNameComposer, HeaderFooterAndColours) {
    // Flags can cancel each other: 0x8000000 alone gives 55327, but with 0x4000000 added nothing
    // appears, and 0x100 likewise removes the 2458 line. With ITEM_NAME_COLORED each part and each
    // condition gets its own colour wrapper, and the joining text 2 stays outside them.
    const struct {
        ComposeCase c;
        std::string desc;
    } cases[] = {
        {{.type = 0, .display = ITEM_NAME_USAGE}, "2461"},
        {{.type = 0}, ""},
        {{.type = 8, .display = ITEM_NAME_USAGE}, "2454"},
        {{.type = 21, .display = ITEM_NAME_USAGE}, "2460"},
        {{.type = 11, .display = ITEM_NAME_USAGE}, "2457"},
        {{.type = 11, .display = ITEM_NAME_USAGE, .flags = 0x20}, "2458"},
        {{.type = 11, .display = ITEM_NAME_USAGE, .flags = 0x120}, ""},
        // Type 17 reads no modifiers, with or without its usage line.
        {{.words = {W(528, 0, 1)}, .type = 17}, ""},
        {{.words = {W(528, 0, 1)}, .type = 17, .display = ITEM_NAME_USAGE}, "2461"},
        {{.flags = 0x800000}, "2453"},
        {{.flags = 0x8000000}, "55327"},
        {{.flags = 0xC000000}, ""},
        {{.flags = 0x4002}, "70534"},
        {{.type = 0, .flags = 0x4002}, ""},
        {{.flags = 0x200000}, "2452"},
        {{.type = 32, .flags = 0x200000}, "2451"},
        {{.type = 5, .flags = 0x200000}, ""},
        // Header parts, then the modifiers, then the footer, by line.
        {{.words = {W(528, 0, 1)}, .type = 0, .display = ITEM_NAME_USAGE, .flags = 0x800000},
         "2461+2+2453+2+" + Part(2436, 2372, 1)},
        // Price: quantity times value C, in thousands.
        {{.quantity = 2, .display = ITEM_NAME_PRICE, .flags = 1, .c = 1500}, "2442{10:[2393],11:[2499{1:3}]}"},
        {{.quantity = 1, .display = ITEM_NAME_PRICE, .flags = 1, .c = 7}, "2442{10:[2393],11:[2498{1:7}]}"},
        {{.quantity = 0x10000, .display = ITEM_NAME_PRICE, .flags = 1, .c = 0x10000},
         "2442{10:[2393],11:[2501{1:4294967,2:295}]}"},
        {{.quantity = 2, .display = ITEM_NAME_PRICE, .c = 1500}, ""},
        {{.quantity = 2, .type = 3, .display = ITEM_NAME_PRICE, .flags = 1, .c = 1500}, ""},
        {{.quantity = 2, .type = 20, .display = ITEM_NAME_PRICE, .flags = 1, .c = 1500}, ""},
        {{.display = ITEM_NAME_NOTE, .d = 2500}, "2442{10:[71728],11:[2501{1:2,2:500}]}"},
        {{.type = 10, .display = ITEM_NAME_TYPE_LINE}, "2456"},
        {{.type = 17, .display = ITEM_NAME_TYPE_LINE}, "2462"},
        {{.type = 33, .display = ITEM_NAME_TYPE_LINE}, "771"},
        {{.type = 2, .display = ITEM_NAME_TYPE_LINE}, ""},
        // Colours: rarity colour 2 resolves by the item flags; conditions
        // take theirs.
        {{.words = {W(528, 0, 1)}, .display = ITEM_NAME_COLORED}, "2364{10:[" + Part(2436, 2372, 1) + "]}"},
        {{.words = {W(528, 0, 1)}, .display = ITEM_NAME_COLORED, .flags = 0x10}, "2371{10:[" + Part(2436, 2372, 1) + "]}"},
        {{.words = {W(528, 0, 1)}, .display = ITEM_NAME_COLORED, .flags = 0x10000010},
         "65820{10:[" + Part(2436, 2372, 1) + "]}"},
        {{.words = {W(528, 0, 1)}, .display = ITEM_NAME_COLORED, .flags = 0x400000}, "2370{10:[" + Part(2436, 2372, 1) + "]}"},
        {{.words = {W(528, 0, 1)}, .display = ITEM_NAME_COLORED, .flags = 0x20000}, "2368{10:[" + Part(2436, 2372, 1) + "]}"},
        {{.words = {W(572, 3)}, .display = ITEM_NAME_COLORED}, "2363{10:[" + Part(2438, 2372, 3) + "]}"},
        {{.words = {W(603, 2)}, .display = ITEM_NAME_COLORED}, "2366{10:[37404{10:[37285]}]}"},
        {{.display = ITEM_NAME_COLORED | ITEM_NAME_NOTE, .d = 3}, "71727{10:[2442{10:[71728],11:[2498{1:3}]}]}"},
        {{.words = {W(1, 3, 8), W(528, 0, 1)}, .display = ITEM_NAME_COLORED},
         "2364{10:[" + Part(2436, 2372, 1) + "]}+2366{10:[" + Cond("2473{10:[" + Attr(3) + "],1:8}") + "]}"},
        {{.words = {W(1, 3, 8), W(528, 0, 1)}, .display = ITEM_NAME_COLORED | ITEM_NAME_CUSTOM},
         "2364{10:[" + Part(2436, 2372, 1) + "]}+2369{10:[" + Cond("2473{10:[" + Attr(3) + "],1:8}") + "]}"},
        // Header and footer parts in their colours and lines.
        {{.type = 8, .display = ITEM_NAME_USAGE | ITEM_NAME_COLORED, .flags = 0x800000 | 0x8000000 | 0x4002 | 0x200000},
         "2363{10:[2454]}+2+2364{10:[2453]}+2+2364{10:[55327]}+2+2363{10:[70534]}+2+2366{10:[2452]}"},
        {{.type = 10, .display = ITEM_NAME_PRICE | ITEM_NAME_TYPE_LINE | ITEM_NAME_COLORED, .flags = 1, .c = 7},
         "2364{10:[2442{10:[2393],11:[2498{1:7}]}]}+2+2366{10:[2456]}"},
        // The damage range: rarity colour after a damage type, else colour 1.
        {{.words = {W(584, 5, 1)}, .display = ITEM_NAME_COLORED}, "2363{10:[2440{10:[2382],1:1,2:5}]}"},
        {{.words = {W(5, 3), W(584, 5, 1)}, .display = ITEM_NAME_COLORED},
         "2364{10:[2441{10:[2382],11:[" + Dmg(3) + "],1:1,2:5}]}+2366{10:[" + Cond("2476{10:[" + Dmg(3) + "]}") + "]}"},
        {{.words = {W(585, 150)}, .display = ITEM_NAME_COLORED}, "2363{10:[" + Part(2437, 2380, 50) + "]}"},
        {{.words = {W(589, 1)}, .display = ITEM_NAME_COLORED}, "2363{10:[2442{10:[2378],11:[" + Dye(1) + "]}]}"},
        // The requirement mark goes with the first condition.
        {{.words = {W(1, 3, 8), W(528, 0, 1) | END, W(3), W(528, 0, 2)}, .display = ITEM_NAME_COLORED | ITEM_NAME_CUSTOM},
         "2364{10:[" + Part(2436, 2372, 1) + "]}+2369{10:[" + Cond("2473{10:[" + Attr(3) + "],1:8}") +
             "]}+2+2364{10:[" + Part(2436, 2372, 2) + "]}+2366{10:[" + Cond("2477") + "]}"},
    };
    for (const auto& c : cases) {
        const ComposeResult r = Run(c.c);
        EXPECT_TRUE(r.ok);
        // The expected description doubles as the message, so cases that expect "" are told apart
        // only by the actual text in the failure.
        EXPECT_EQ(r.desc, c.desc) << c.desc;
    }
}

TEST_F(ItemNameComposer, BaseNamesFromTheServerAreChecked) {
    // Nested texts: the name is wrapped twice more, and the text module
    // refuses a nesting of 64.
    auto nested = [](uint32_t depth) {
        std::u16string s = TextMakeCoded(BASE_ID);
        for (uint32_t i = 0; i < depth; ++i)
            s = TextMakeCodedV(1, TEXT_PARAM_CODED1, s.c_str(), TEXT_PARAM_END);
        return s;
    };
    // The case below has a dye, a quantity and colour, so its name gains two layers, 2362 inside
    // 2365: 61 + 2 = 63 is accepted and 62 + 2 = 64 is refused. These strings must outlive the
    // table, which keeps only pointers into them.
    const std::u16string deepest = nested(61), tooDeep = nested(62);
    // Shows that the deeper name is valid by itself, so its refusal below comes from the added
    // layers and not from a malformed input.
    ASSERT_TRUE(TextValidateCoded(tooDeep.c_str()));
    const char16_t invalid[] = {0x8100, 0};
    const struct {
        const char16_t* base;
        bool ok;
    } cases[] = {
        {deepest.c_str(), true}, {tooDeep.c_str(), false}, {u"", false}, {invalid, false}, {u"\x0104\x0101", false},
    };
    for (const auto& c : cases) {
        // Changing these arguments changes how many layers are added, and with that the depths
        // chosen above.
        const ComposeResult r = Run({.words = {W(589, 3)}, .quantity = 2, .display = ITEM_NAME_COLORED}, c.base);
        EXPECT_EQ(r.ok, c.ok);
        if (!c.ok)
            EXPECT_EQ(r.name + r.single + r.desc, "");
        else
            EXPECT_NE(r.name, "");
    }
    // Called directly because Run would replace the null base with the default one. Reading the
    // first word also requires that a refused call leaves the name pointing at an empty text
    // instead of null.
    ItemNameTexts out;
    EXPECT_FALSE(ItemNameCompose(nullptr, 1, 2, 0, 0, 0, 0, 0, 0, nullptr, &out));
    EXPECT_EQ(out.name[0], 0);
}

}  // namespace
