/*
 * Checks the game's constant tables through their accessors: skills, worlds, attributes, store,
 * texts, missions and several smaller ones. Most tests walk a whole table and compare it with
 * fixed values, with ranges, or with a second way of reaching the same answer, such as a lookup
 * and its reverse. The mission test goes further and compares every row with the output of an
 * outside Python reader. The bounds tests come last and expect the process to die with the text of
 * the assertion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "base/rtl/file.h"
#include "const/constgame.h"

namespace {

// Saves the death test style before changing it and restores it on leaving the scope, so other
// tests keep theirs.
struct FastDeathTests {
    std::string saved = GTEST_FLAG_GET(death_test_style);
    FastDeathTests() { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~FastDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
};

// Finds a skill with the flags and class asked for (any when 0 / ~0).
uint32_t FindSkill(const std::function<bool(const uint32_t*)>& fits, uint32_t after = 0) {
    // The search includes the row at after itself, so a caller who wants a second, different skill
    // passes the first one's id plus 1.
    for (uint32_t s = after; s < SKILLS; ++s) {
        if (fits(ConstSkillGetData(s)))
            return s;
    }
    // Marks the test as failed but doesn't stop it; the caller goes on with skill 0.
    ADD_FAILURE() << "no such skill";
    return 0;
}

uint32_t Flags(const uint32_t* row) {
    return row[SKILL_WORD_FLAGS];
}

TEST(ConstSkill, RowsEnergyAndValues) {
    for (uint32_t s = 0; s < SKILLS; ++s) {
        const uint32_t* row = ConstSkillGetData(s);
        // Each row repeats its own index as its id, so a missing or shifted row shows up here.
        ASSERT_EQ(row[SKILL_WORD_ID], s);
        ASSERT_LT(ConstSkillGetProfession(row), CHAR_PROFESSIONS);
        // The upper limit is allowed here and for the linked skill and the effects, since the NONE
        // values stand one past the real ones. The profession has no such value and must stay
        // strictly below its count.
        ASSERT_LE(ConstSkillGetAttribute(row), CHAR_ATTRIB_NONE);
        ASSERT_LE(row[SKILL_WORD_LINKED], SKILL_NONE);
        for (uint32_t e = 0; e < SKILL_EFFECTS; ++e)
            ASSERT_LE(row[SKILL_WORD_EFFECTS + e], EFFECT_NONE);
    }
    // The argument is an index into an energy table and not an amount: index 11 stands for 15, and
    // index 18 for -1.
    EXPECT_EQ(ConstSkillGetEnergy(11), 15);
    EXPECT_EQ(ConstSkillGetEnergy(18), -1);
    EXPECT_EQ(ConstSkillGetEnergy(0), 0);
    // The value runs from start at level 0 to end at level 15 and is rounded to the nearest whole
    // number. Level 7 from 40 to 10 gives 40 - 30 * 7 / 15 = 26, and level 1 from 0 to 10 gives
    // 0.67, so 1. A result below zero becomes 0, as the case ending at -20 shows.
    struct Case {
        uint32_t level;
        int32_t start, end, want;
    } cases[] = {{15, 10, 40, 40}, {0, 10, 40, 10}, {7, 40, 10, 26}, {15, 5, -20, 0}, {1, 0, 10, 1}, {8, 0, 1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ConstSkillInterpolate(c.level, c.start, c.end), c.want) << c.level << " " << c.start << " " << c.end;
    for (uint32_t type = 0; type < 24; ++type)
        EXPECT_EQ(ConstSkillTypeKeepsMoving(type), type == 3 || type == 15 || type == 16 || type == 20) << type;
}

// The mask has one bit per bar slot, set where the skill there can't stay beside the new one in
// the target slot. Each part picks skills that fall under a single rule, so that no other rule
// adds bits to the result.
TEST(ConstSkill, ConflictMasks) {
    // Plain skills: no flags that limit the bar, neither class 5 nor 6.
    auto plain = [](const uint32_t* r) {
        return !(Flags(r) & (SKILL_FLAG_ONE_PER_BAR | SKILL_FLAG_THREE_PER_BAR | SKILL_FLAG_MULTIPLE_SLOTS)) &&
               ConstSkillGetClass(r) != 5 && ConstSkillGetClass(r) != 6;
    };
    const uint32_t a = FindSkill(plain);
    // Starting after a makes b a different skill; with the same one, the filled bar would conflict
    // with a in itself.
    const uint32_t b = FindSkill(plain, a + 1);
    uint32_t bar[SKILL_BAR_SLOTS];
    for (uint32_t& s : bar)
        s = b;
    // The bar holds b in every slot, yet nothing is marked: only conflicts with the skill being
    // placed count, not those among the skills already there.
    EXPECT_EQ(ConstSkillGetConflictMask(a, 0, bar), 0u);
    // The same skill twice, unless it may stand in several slots.
    bar[3] = a;
    EXPECT_EQ(ConstSkillGetConflictMask(a, 0, bar), 1u << 3);
    // Needs the multiple-slots flag without either limit flag, so that the absence of a conflict
    // below is due to that flag alone.
    const uint32_t many = FindSkill([&](const uint32_t* r) {
        return (Flags(r) & (SKILL_FLAG_MULTIPLE_SLOTS | SKILL_FLAG_ONE_PER_BAR | SKILL_FLAG_THREE_PER_BAR)) ==
                   SKILL_FLAG_MULTIPLE_SLOTS &&
               ConstSkillGetClass(r) != 5 && ConstSkillGetClass(r) != 6;
    });
    bar[3] = many;
    EXPECT_EQ(ConstSkillGetConflictMask(many, 0, bar), 0u);

    // One-per-bar skills: slot 2 holds another, the target slot is 5.
    auto one = [&](const uint32_t* r) {
        return (Flags(r) & SKILL_FLAG_ONE_PER_BAR) &&
               !(Flags(r) & (SKILL_FLAG_THREE_PER_BAR | SKILL_FLAG_MULTIPLE_SLOTS)) && ConstSkillGetClass(r) != 5 &&
               ConstSkillGetClass(r) != 6;
    };
    const uint32_t one1 = FindSkill(one);
    const uint32_t one2 = FindSkill(one, one1 + 1);
    for (uint32_t& s : bar)
        s = b;
    bar[2] = one2;
    // The skill in slot 2 gives way to the new one, so the mask is 4.
    EXPECT_EQ(ConstSkillGetConflictMask(one1, 5, bar), 1u << 2);
    bar[5] = one2;
    // Slot 5 now holds a one-per-bar skill too, but it is the target and will be replaced anyway,
    // so its bit stays clear.
    EXPECT_EQ(ConstSkillGetConflictMask(one1, 5, bar), 1u << 2);

    // Three-per-bar skills: counted from slot 7 down, the third and later
    // others (the target slot not counted) conflict.
    auto three = [&](const uint32_t* r) {
        return (Flags(r) & SKILL_FLAG_THREE_PER_BAR) &&
               !(Flags(r) & (SKILL_FLAG_ONE_PER_BAR | SKILL_FLAG_MULTIPLE_SLOTS)) && ConstSkillGetClass(r) != 5 &&
               ConstSkillGetClass(r) != 6;
    };
    const uint32_t t0 = FindSkill(three);
    const uint32_t t1 = FindSkill(three, t0 + 1);
    for (uint32_t& s : bar)
        s = t1;
    // The new skill and two others make up the three allowed, so the first two met are kept and
    // all after them are marked.
    EXPECT_EQ(ConstSkillGetConflictMask(t0, 7, bar), 0x1Fu);  // slots 6, 5 counted; 4 .. 0 marked
    EXPECT_EQ(ConstSkillGetConflictMask(t0, 0, bar), 0x3Eu);  // slots 7, 6 counted; 5 .. 1 marked, 0 the target

    // Classes 5 and 6 exclude each other.
    const uint32_t c5 = FindSkill([&](const uint32_t* r) { return ConstSkillGetClass(r) == 5 && !Flags(r); });
    const uint32_t c6 = FindSkill([&](const uint32_t* r) { return ConstSkillGetClass(r) == 6 && !Flags(r); });
    for (uint32_t& s : bar)
        s = b;
    bar[1] = c6;
    bar[6] = c6;
    // Unlike the one-per-bar and three-per-bar rules, the class rule marks the target slot as
    // well: slot 6 is the target and its bit is set, which gives 2 + 64 = 66.
    EXPECT_EQ(ConstSkillGetConflictMask(c5, 6, bar), (1u << 1) | (1u << 6));
}

// Checks the world rows and then asks for each chunk tile by its coordinates, with the grid size
// taken from the row itself. A grid larger than the list of files would end in the assertion on
// the offset.
TEST(ConstWorld, RowsAndTiles) {
    const uint32_t* w1 = ConstWorldGetData(1);
    const uint32_t want1[12] = {1, 4, 8, 1, 2, 512, 1, 2, 286, 190, 1536, 1440};
    EXPECT_EQ(std::vector<uint32_t>(w1, w1 + 12), std::vector<uint32_t>(want1, want1 + 12));
    EXPECT_EQ(ConstWorldGetData(6)[WORLD_WORD_EXTENT_Y], 3072u);
    // World 7 has no tiles, so the answer is null before the coordinates are checked; 999 would be
    // fatal in a world that has some.
    EXPECT_EQ(ConstWorldMapGetChunkFile(7, 999, 999), nullptr);
    EXPECT_EQ(ConstWorldMapGetSatelliteFile(8, 0, 0), nullptr);
    std::set<std::u16string> names;
    for (uint32_t w = 0; w < 7; ++w) {
        const uint32_t* row = ConstWorldGetData(w);
        for (uint32_t y = 0; y < row[WORLD_WORD_CHUNK_CY]; ++y) {
            for (uint32_t x = 0; x < row[WORLD_WORD_CHUNK_CX]; ++x) {
                const char16_t* name = ConstWorldMapGetChunkFile(w, x, y);
                ASSERT_NE(name, nullptr);
                // A file id turns into a name of two characters, which with the terminator fills
                // the three kept for each name.
                EXPECT_EQ(std::char_traits<char16_t>::length(name), 2u);
                names.insert(name);
            }
        }
        // The last column of the last row has the highest offset of the layer, so this one lookup
        // covers the whole parchment grid.
        const char16_t* last = ConstWorldMapGetParchmentFile(w, row[WORLD_WORD_PARCHMENT_CX] - 1,
                                                             row[WORLD_WORD_PARCHMENT_CY] - 1);
        EXPECT_NE(last, nullptr);
    }
    // Every chunk tile has a file of its own.
    EXPECT_EQ(names.size(), 512u + 32 + 192 + 32 + 192 + 32 + 128);
}

// Compares the enumeration with a plain scan over all attributes. The loop goes two past the last
// profession, so that attributes filed under a value there are counted as well.
TEST(ConstAttrib, EnumerationByProfession) {
    std::set<uint32_t> seen;
    for (uint32_t profession = 0; profession < CHAR_PROFESSIONS + 2; ++profession) {
        // The iterator has to start at 0 for each profession; the enumeration keeps its place in
        // it between calls.
        uint32_t iterator = 0;
        std::vector<uint32_t> got;
        for (uint32_t a; (a = ConstAttribEnumByProfession(profession, &iterator)) != CHAR_ATTRIB_NONE;)
            got.push_back(a);
        std::vector<uint32_t> want;
        for (uint32_t a = 0; a < CHAR_ATTRIBS; ++a) {
            if (ConstAttribGetProfession(a) == profession)
                want.push_back(a);
        }
        // The order of the enumeration is not part of what is promised here, so it is sorted
        // first. An attribute given twice would still fail, since the vector keeps duplicates.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << profession;
        seen.insert(got.begin(), got.end());
        // Past the end it stays at the end.
        EXPECT_EQ(ConstAttribEnumByProfession(profession, &iterator), CHAR_ATTRIB_NONE);
        if (profession >= 1 && profession <= 10) {
            // Each real profession has exactly one primary attribute.
            EXPECT_EQ(std::count_if(want.begin(), want.end(), ConstAttribIsPrimary), 1) << profession;
            EXPECT_GE(want.size(), 4u);
        }
    }
    // Every attribute turned up under some profession of the loop, so none is out of reach of the
    // enumeration.
    EXPECT_EQ(seen.size(), CHAR_ATTRIBS);
    uint32_t iterator = 0;
    EXPECT_EQ(ConstAttribEnumByProfession(200, &iterator), CHAR_ATTRIB_NONE);
}

// A category is the rank of a distinct value in the low byte of a row's word 1: with the values 3,
// 7 and 9, rank 1 would mean 7. The set is sorted, so walking it gives the ranks in order.
TEST(ConstStore, CategoriesAreRanksOfTheValues) {
    std::set<uint32_t> values;
    for (uint32_t i = 0; i < 100; ++i)
        values.insert(ConstStoreGet(i)[1] & 0xFF);
    ASSERT_EQ(ConstStoreGetCategoryCount(), values.size());
    uint32_t rank = 0, rows = 0;
    for (uint32_t value : values) {
        const ConstStoreCategory range = ConstStoreGetCategory(rank++);
        ASSERT_NE(range.first, nullptr);
        EXPECT_EQ(range.first[1] & 0xFF, value);
        // last points at a row of the category itself and not one past it, so a loop over the
        // range has to include it.
        EXPECT_EQ(range.last[1] & 0xFF, value);
        uint32_t want = 0;
        for (uint32_t i = 0; i < 100; ++i)
            want += (ConstStoreGet(i)[1] & 0xFF) == value;
        rows += want;
    }
    EXPECT_EQ(rows, 100u);
}

TEST(ConstText, StringFilesAndSecurity) {
    for (uint32_t language = 0; language < LANGUAGE_SLOTS; ++language) {
        const char16_t* const* files = ConstTextGetFileId(language);
        // These six language slots have no files, and each of their entries is null. A caller must
        // check for null before using a name.
        const bool empty = language >= 11 && language <= 16;
        for (uint32_t f = 0; f < STRING_FILES; ++f) {
            EXPECT_EQ(files[f] == nullptr, empty) << language << " " << f;
            if (files[f]) {
                EXPECT_EQ(std::char_traits<char16_t>::length(files[f]), 2u);
            }
        }
    }
    const uint32_t* bits = ConstTextGetSecurityTable();
    // Word id / 32 holds the bit id % 32. For 1630 that is word 50, bit 30, as 50 * 32 = 1600.
    auto secured = [&](uint32_t id) { return (bits[id / 32] >> (id % 32)) & 1; };
    // The client's own texts are free to code, those near the top of the
    // range too (errors, the security code, chat time stamps, the options):
    // a secured id codes as 0 and never shows.
    for (uint32_t id : {1630u, 1631u, 2073u, 31895u, 31896u, 59835u, 61774u, 78987u, 99707u, 99708u, 100267u, 100269u,
                        100270u, 100271u, 100272u, 100273u, 100274u, 100276u, 100277u, 100278u, 100286u, 100287u})
        EXPECT_FALSE(secured(id)) << id;
    for (uint32_t s = 0; s < SKILLS; ++s)
        ASSERT_FALSE(secured(ConstSkillGetData(s)[SKILL_WORD_NAME]));
    // At least one id must be marked, or the checks above would also pass with a table of zeros.
    EXPECT_TRUE(secured(CONST_STRING_IDS - 1));
}

// Every text style names one of the frame system's fonts and a colour, so
// that each registers with the font table's faces.
TEST(ConstTables, TextStylesNameAFontNumberAndAColour) {
    // Gathers the bits of all colour words. If it were still 0 at the end, every style would be
    // black, which points to a table without its data.
    uint32_t colours = 0;
    for (uint32_t style = 0; style < CONST_TEXT_STYLES; ++style) {
        const uint32_t* row = ConstTextStyleGet(style);
        EXPECT_LT(row[CONST_TEXT_STYLE_FONT], CONST_FONT_NUMBERS) << style;
        EXPECT_EQ(row[CONST_TEXT_STYLE_EFFECTS], 0u) << style;
        for (uint32_t word : {CONST_TEXT_STYLE_RED, CONST_TEXT_STYLE_GREEN, CONST_TEXT_STYLE_BLUE})
            EXPECT_LE(row[word], 0xFFu) << style;
        colours |= row[CONST_TEXT_STYLE_RED] | row[CONST_TEXT_STYLE_GREEN] | row[CONST_TEXT_STYLE_BLUE];
    }
    EXPECT_NE(colours, 0u);
}

TEST(ConstTables, SmallTablesAndEnumerations) {
    EXPECT_EQ(ConstChapterGetTypeIndex(1, 3), 1u);
    // The index by type for kind 2, where several types share an index: types 0, 1 and 6 all give
    // 2.
    const uint32_t kind2[] = {2, 2, 3, 5, 4, 6, 2};
    for (uint32_t type = 0; type < 7; ++type)
        EXPECT_EQ(ConstChapterGetTypeIndex(2, type), kind2[type]) << type;
    // The licence rows carry each territory's current version, which the
    // login compares with the version an account accepted.
    const uint32_t licenceVersions[] = {17, 1, 23, 10, 0, 0, 0};
    for (uint32_t t = 0; t < 7; ++t) {
        EXPECT_EQ(ConstEulaGet(t)[0], t);
        EXPECT_EQ(ConstEulaGet(t)[1], licenceVersions[t]) << t;
    }
    uint32_t credits = 0;
    for (uint32_t category = 0; category < 20; ++category) {
        // Each category is walked from 0 again; the enumeration ends with null.
        uint32_t iterator = 0;
        while (const uint32_t* row = ConstCreditsEnum(category, &iterator)) {
            EXPECT_EQ(row[0], category);
            ++credits;
        }
    }
    EXPECT_EQ(credits, 209u);
    // A round trip: the file of a set must lead back to the same set. The two functions take their
    // other two arguments in opposite order, so 2 and 4 are swapped on purpose.
    for (uint32_t set = 1; set <= COSTUME_BODY_COUNT; ++set)
        EXPECT_EQ(ConstCostumeFindBody(4, 2, ConstCostumeGetBodyFile(set, 2, 4)), set);
    // Sets are numbered from 1, which leaves 0 free to mean that no set has the file.
    EXPECT_EQ(ConstCostumeFindBody(4, 2, 1), 0u);
    for (uint32_t set = 1; set <= COSTUME_HAT_COUNT; ++set)
        EXPECT_EQ(ConstCostumeFindHat(9, ConstCostumeGetHatFile(set, 9)), set);
    EXPECT_EQ(ConstCostumeFindHat(9, 0), 0u);
    uint32_t count = 0;
    const uint32_t* missions = ConstMissionGetWorldMissions(5, &count);
    EXPECT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_LT(missions[i], MISSIONS);
    // The male choices follow the female ones.
    uint32_t female, male;
    // The female and male choices lie one after the other in a single table, so the male pointer
    // is the female pointer plus the female count.
    const uint32_t first = ConstColorHairGetChoices(2, 7, 0, &female);
    EXPECT_EQ(ConstColorHairGetChoices(2, 7, 1, &male), first + female);
    // 243 is the number of hair colour flags, so a choice past it would have no flags to look up.
    EXPECT_LE(first + female + male, 243u);
    uint32_t second;
    ConstItemGetStarter(5, 10, 5, &second);
    EXPECT_LT(second, 4u);
}

// The readers that take a word by its MISSION_WORD_* index.
template <ConstMissionWord word, uint32_t offset = 0>
uint32_t RowWord(const uint32_t* row) {
    // Each word and offset makes a plain function with the same signature as the named accessors,
    // so both kinds fit in one table. The offset picks one of the four words of a rectangle.
    return row[word + offset];
}

// Each field of every generated mission row, through its accessor or its
// word index, against a reader of the generated file that takes the fields
// at their byte offsets in the 124-byte row (and checks the JSON copy the
// world reads).
TEST(ConstMission, EveryRowReadsBackThroughItsAccessors) {
    using Accessor = uint32_t (*)(const uint32_t*);
    // In the reader's column order.
    const struct {
        // Appears only in failure messages. The position in the list is what ties an entry to a
        // column, so moving one compares it with the wrong field.
        const char* name;
        Accessor get;
    } fields[] = {
        {"class", ConstMissionGetClass},
        {"category", ConstMissionGetCategory},
        {"region", ConstMissionGetRegion},
        {"region type", ConstMissionGetRegionType},
        {"flags", ConstMissionGetFlags},
        {"unlock bit", ConstMissionGetUnlockBit},
        {"name", ConstMissionGetNameTextId},
        {"description", ConstMissionGetDescTextId},
        {"party max", RowWord<MISSION_WORD_PARTY_MAX>},
        {"party held", RowWord<MISSION_WORD_PARTY_HELD>},
        {"players max", RowWord<MISSION_WORD_PLAYERS_MAX>},
        {"label", RowWord<MISSION_WORD_LABEL>},
        {"party low", RowWord<MISSION_WORD_PARTY_LOW>},
        {"party high", RowWord<MISSION_WORD_PARTY_HIGH>},
        {"map x", RowWord<MISSION_WORD_MAP_X>},
        {"map y", RowWord<MISSION_WORD_MAP_Y>},
        {"successor", RowWord<MISSION_WORD_SUCCESSOR>},
        {"outpost x0", RowWord<MISSION_WORD_OUTPOST_RECT, 0>},
        {"outpost y0", RowWord<MISSION_WORD_OUTPOST_RECT, 1>},
        {"outpost x1", RowWord<MISSION_WORD_OUTPOST_RECT, 2>},
        {"outpost y1", RowWord<MISSION_WORD_OUTPOST_RECT, 3>},
        {"game x0", RowWord<MISSION_WORD_GAME_RECT, 0>},
        {"game y0", RowWord<MISSION_WORD_GAME_RECT, 1>},
        {"game x1", RowWord<MISSION_WORD_GAME_RECT, 2>},
        {"game y1", RowWord<MISSION_WORD_GAME_RECT, 3>},
        {"image file", RowWord<MISSION_WORD_IMAGE_FILE>},
        {"icon", RowWord<MISSION_WORD_ICON>},
    };
    // Runs the Python reader on the table file and the JSON copy, whose paths are given to the
    // build as macros.
    const std::string command = std::string(TQ_PYTHON) + " " + TQ_MISSION_ROWS + " " + TQ_CONST_TABLES + " " +
                                TQ_CONST_JSON;
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    // All output is read before pclose, since a reader still writing to a closed pipe would fail
    // and give a nonzero exit status.
    for (int ch; (ch = fgetc(out)) != EOF;)
        text.push_back((char)ch);
    EXPECT_EQ(pclose(out), 0) << "the reader disagrees with the JSON copy";
    std::istringstream lines(text);
    uint32_t maps = 0;
    for (uint32_t map; lines >> map; ++maps) {
        // Each record starts with its map number, which must follow the previous one, so a skipped
        // or repeated row stops the test at once.
        ASSERT_EQ(map, maps);
        const uint32_t* row = ConstMissionGetClientData(map);
        for (const auto& field : fields) {
            uint32_t value = 0;
            // Stops on the first field that can't be read; going on would take the values that
            // follow for the wrong columns.
            ASSERT_TRUE(lines >> value) << map << " " << field.name;
            EXPECT_EQ(field.get(row), value) << "map " << map << ": " << field.name;
        }
    }
    // Catches output that ends early on a whole record, which the checks inside the loop would let
    // through.
    EXPECT_EQ(maps, MISSIONS);
}

// The ranges the rules that read a row take for granted, and the local
// world's two maps: neither is unlock-gated nor opens the territories.
TEST(ConstMission, RowsHoldWhatTheirReadersExpect) {
    std::set<uint32_t> regionTypes;
    for (uint32_t map = 0; map < MISSIONS; ++map) {
        const uint32_t* row = ConstMissionGetClientData(map);
        EXPECT_LE(ConstMissionGetClass(row), 5u) << map;
        EXPECT_LE(ConstMissionGetCategory(row), 5u) << map;
        EXPECT_LE(ConstMissionGetRegionType(row), 21u) << map;
        // MISSION_UNLOCK_NONE is allowed as the value of a map without an unlock bit.
        EXPECT_LE(ConstMissionGetUnlockBit(row), MISSION_UNLOCK_NONE) << map;
        EXPECT_LE(row[MISSION_WORD_PARTY_HELD], row[MISSION_WORD_PARTY_MAX]) << map;
        EXPECT_LE(row[MISSION_WORD_PARTY_LOW], row[MISSION_WORD_PARTY_HIGH]) << map;
        // The successor word counts only when the flag is set. It must then name a real map other
        // than this one, since a map that followed itself would never lead on.
        if (ConstMissionGetFlags(row) & MISSION_FLAG_SUCCESSOR) {
            EXPECT_LT(row[MISSION_WORD_SUCCESSOR], MISSIONS) << map;
            EXPECT_NE(row[MISSION_WORD_SUCCESSOR], map) << map;
        }
        for (uint32_t rect : {MISSION_WORD_OUTPOST_RECT, MISSION_WORD_GAME_RECT}) {
            // A rectangle is stored as x0, y0, x1, y1. One whose far corner is 0, 0 counts as
            // absent and is skipped; any other must have a width and a height above zero.
            if (row[rect + 2] || row[rect + 3]) {
                EXPECT_LT(row[rect], row[rect + 2]) << map;
                EXPECT_LT(row[rect + 1], row[rect + 3]) << map;
            }
        }
        regionTypes.insert(ConstMissionGetRegionType(row));
    }
    // Every region type has maps, so that the rules of each can be met.
    EXPECT_EQ(regionTypes.size(), 22u);
    for (uint32_t map : {12u, 13u}) {
        const uint32_t* row = ConstMissionGetClientData(map);
        EXPECT_EQ(ConstMissionGetFlags(row) & (MISSION_FLAG_UNLOCK_GATED | MISSION_FLAG_OPEN_TERRITORIES), 0u) << map;
        EXPECT_EQ(ConstMissionGetUnlockBit(row), MISSION_UNLOCK_NONE) << map;
    }
}

// Nearly every call uses the first value past a table's end, so a limit off by one would show. The
// expected texts are regular expressions, which is why the brackets in them are escaped.
TEST(ConstTablesDeathTest, BoundsAreFatal) {
    FastDeathTests fast;
    uint32_t count, bar[SKILL_BAR_SLOTS] = {}, second;
    EXPECT_DEATH(ConstSkillGetData(SKILLS), "index < arrsize\\(s_skill\\)");
    EXPECT_DEATH(ConstSkillGetEnergy(19), "index < arrsize\\(s_energyTable\\)");
    // The skill being placed is valid here; the bad id stands in another slot, which shows that
    // the bar's entries are checked as well.
    bar[4] = SKILLS;
    EXPECT_DEATH(ConstSkillGetConflictMask(1, 0, bar), "hotkeySkills\\[hotkey\\] < arrsize\\(s_skill\\)");
    EXPECT_DEATH(ConstMissionGetClientData(MISSIONS), "index < arrsize\\(s_missionClientData\\)");
    EXPECT_DEATH(ConstMissionGetWorldMissions(6, &count), "index < arrsize\\(s_worldMissions\\)");
    EXPECT_DEATH(ConstChapterGetNameTextId(CHAPTERS), "chapter < CHAPTERS");
    EXPECT_DEATH(ConstWorldGetData(WORLDS), "index < arrsize\\(s_worldData\\)");
    // World 0 has 16 chunk columns and 32 rows, so row 32 gives offset 512, one past the last
    // tile.
    EXPECT_DEATH(ConstWorldMapGetChunkFile(0, 0, 32), "offset < files.count");
    EXPECT_DEATH(ConstAttribGetProfession(CHAR_ATTRIBS), "index < arrsize\\(s_attrib\\)");
    EXPECT_DEATH(ConstStoreGet(100), "index < arrsize\\(s_store\\)");
    EXPECT_DEATH(ConstStoreGetCategory(ConstStoreGetCategoryCount()), "category < s_categories");
    EXPECT_DEATH(ConstTextGetFileId(LANGUAGE_SLOTS), "index < arrsize\\(s_fileId\\)");
    EXPECT_DEATH(ConstFontGet(120), "index < arrsize\\(s_font\\)");
    EXPECT_DEATH(ConstTextStyleGet(CONST_TEXT_STYLES), "index < arrsize\\(s_textStyle\\)");
    EXPECT_DEATH(ConstEffectGet(EFFECTS), "index < arrsize\\(s_effect\\)");
    EXPECT_DEATH(ConstEulaGet(7), "s_eula\\[index\\].territory == index");
    EXPECT_DEATH(ConstItemPvpGetUnlock(ITEM_PVP_UNLOCK_COUNT), "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    // Chapters count from 1. For 0 the unsigned subtraction wraps to the largest value, so this
    // single comparison refuses both 0 and numbers that are too high.
    EXPECT_DEATH(ConstItemGetStarter(0, 1, 1, &second), "chapter - 1 < MISSION_CHAPTER_COUNT");
    // The same wrap refuses costume set 0, and the next line tries the upper end for hats.
    EXPECT_DEATH(ConstCostumeGetBody(0), "set - 1 < COSTUME_BODY_COUNT");
    EXPECT_DEATH(ConstCostumeGetHat(COSTUME_HAT_COUNT + 1), "set - 1 < COSTUME_HAT_COUNT");
    EXPECT_DEATH(ConstColorHairGetFlags(243), "index < arrsize\\(s_flags\\)");
}

}  // namespace
