/*
 * Describes, as plain word lists, how the fields of a cinematic statement lie in the script data,
 * and finds the list for a statement number. The lists are constant arrays, several of them shared
 * by statements with the same layout, and a table indexed by statement number points at them. The
 * table is built on the first look-up and not changed afterwards. Both look-ups read the same
 * table and differ only in how they treat a number outside it: one returns null, the other
 * asserts.
 */
#include "cinematic/cinecmd.h"

#include "base/rtl/rtlassert.h"

namespace {

// Most lists start with the statement byte, the group token, the step and
// the time.
#define HEAD 0, 0, 0, 0, 23, 0, 0, 1, 0, 0, 2, 2, 0
// Three words like the other entries, so a reader that moves on by three always lands on the
// target field 24.
#define END 24, 0, 0

const uint32_t s_1[] = {HEAD, 16, 2, 0, END};
// No HEAD here: this list and the next have no group token, step or time. With one byte for the
// type, one for field 19 and three 32-bit values, this statement takes 14 bytes.
const uint32_t s_8[] = {0, 0, 0, 0, 19, 0, 0, 20, 2, 0, 21, 2, 0, 22, 2, 0, END};
const uint32_t s_9[] = {0, 0, 0, 0, 19, 0, 0, 20, 2, 0, 21, 2, 0, END};
const uint32_t s_10[] = {HEAD, 16, 1, 0, END};
const uint32_t s_12[] = {HEAD, 16, 1, 0, 17, 0, 0, END};
const uint32_t s_13[] = {HEAD, 16, 0, 0, 17, 0, 0, 18, 1, 0, END};
const uint32_t s_14[] = {HEAD, 16, 4, 0, 17, 0, 0, END};
const uint32_t s_15[] = {HEAD, 16, 2, 0, 17, 4, 0, 18, 0, 0, END};
const uint32_t s_17[] = {HEAD, 16, 2, 0, 17, 4, 0, 18, 0, 0, END};
const uint32_t s_20[] = {HEAD, 16, 1, 0, 17, 1, 0, 18, 1, 0, END};
const uint32_t s_21[] = {HEAD, 16, 0, 0, 17, 2, 0, END};
const uint32_t s_22[] = {HEAD, 16, 0, 0, 17, 0, 0, 18, 2, 0, END};
// A worked size: HEAD takes 1 + 1 + 1 + 4 = 7 bytes, the fields here 2 + 2 + 1 + 1 = 6, so the
// statement takes 13 bytes, or 12 in a script without group tokens.
const uint32_t s_23[] = {HEAD, 7, 1, 0, 8, 1, 0, 9, 0, 0, 10, 0, 0, END};
const uint32_t s_24[] = {HEAD, 10, 0, 0, END};
const uint32_t s_25[] = {HEAD, 11, 0, 0, 12, 0, 0, END};
const uint32_t s_26[] = {HEAD, 12, 0, 0, END};
const uint32_t s_27[] = {HEAD, 16, 2, 0, END};
const uint32_t s_28[] = {HEAD, END};
const uint32_t s_29[] = {HEAD, 14, 0, 0, 13, 0, 0, END};
const uint32_t s_31[] = {HEAD, 14, 0, 0, 13, 0, 0, 15, 0, 0, END};
const uint32_t s_32[] = {HEAD, 13, 0, 0, END};
const uint32_t s_33[] = {HEAD, 14, 0, 0, END};
const uint32_t s_34[] = {HEAD, 16, 3, 0, 17, 0, 0, END};
const uint32_t s_37[] = {HEAD, 16, 2, 0, 17, 0, 0, 18, 1, 0, END};
const uint32_t s_40[] = {HEAD, 16, 2, 0, 17, 3, 0, END};
const uint32_t s_41[] = {HEAD, 16, 2, 0, 17, 3, 0, 18, 3, 0, END};
const uint32_t s_44[] = {HEAD, 16, 2, 0, 17, 0, 0, END};
const uint32_t s_50[] = {HEAD, 16, 2, 0, 17, 2, 0, END};
const uint32_t s_52[] = {HEAD, 16, 2, 0, 17, 2, 0, 18, 2, 0, END};
const uint32_t s_54[] = {HEAD, 16, 2, 0, END};
const uint32_t s_57[] = {HEAD, 16, 2, 0, 17, 2, 0, 18, 0, 0, END};
const uint32_t s_76[] = {HEAD, 16, 3, 0, 17, 3, 0, 18, 1, 0, END};
const uint32_t s_82[] = {HEAD, 16, 1, 0, END};
const uint32_t s_83[] = {HEAD, 16, 0, 0, END};
const uint32_t s_84[] = {HEAD, 16, 0, 0, 17, 0, 0, END};
const uint32_t s_86[] = {HEAD, 16, 0, 0, 17, 0, 0, 18, 0, 0, END};
const uint32_t s_89[] = {HEAD, 16, 0, 0, END};
const uint32_t s_90[] = {HEAD, 16, 0, 0, END};

#undef HEAD
#undef END

struct Table {
    // Starts out null, and numbers without a row below, such as 0 or 2, stay null. A new statement
    // needs both a list and a row, and its number must be below CINE_STATEMENTS.
    const uint32_t* lists[CINE_STATEMENTS] = {};
    Table() {
        const struct {
            uint32_t statement;
            const uint32_t* list;
        } rows[] = {
            {1, s_1},   {8, s_8},   {9, s_9},   {10, s_10}, {11, s_10}, {12, s_12}, {13, s_13}, {14, s_14},
            {15, s_15}, {16, s_14}, {17, s_17}, {18, s_14}, {19, s_15}, {20, s_20}, {21, s_21}, {22, s_22},
            {23, s_23}, {24, s_24}, {25, s_25}, {26, s_26}, {27, s_27}, {28, s_28}, {29, s_29}, {30, s_29},
            {31, s_31}, {32, s_32}, {33, s_33}, {34, s_34}, {37, s_37}, {40, s_40}, {41, s_41}, {44, s_44},
            {50, s_50}, {51, s_50}, {52, s_52}, {53, s_52}, {54, s_54}, {55, s_50}, {56, s_50}, {57, s_57},
            {58, s_50}, {76, s_76}, {82, s_82}, {83, s_83}, {84, s_84}, {85, s_82}, {86, s_86}, {89, s_89},
            {90, s_90},
        };
        for (const auto& row : rows)
            lists[row.statement] = row.list;
    }
};

const Table& Commands() {
    // Built on first use, so the look-ups do not depend on the order in which the program's static
    // objects are constructed.
    static const Table table;
    return table;
}

}  // namespace

const uint32_t* CineCommandGet(uint32_t statement) {
    return statement < CINE_STATEMENTS ? Commands().lists[statement] : nullptr;
}

const uint32_t* CineStatementGetParams(uint32_t statement) {
    ASSERT(statement < CINE_STATEMENTS);
    // Can still be null for a number below the limit that has no row.
    return Commands().lists[statement];
}
