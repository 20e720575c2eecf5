/*
 * Computes the channel conversion table at compile time and checks it at start-up. SUB_TABLES
 * fixes the order of the twelve parts, and both BuildTable and the check walk it with a running
 * offset. That order must therefore match the IMG_PREC_ offsets in the header, which the look-ups
 * add to the channel value.
 */
#include "engine/gr/img/imgprec.h"

#include <array>

#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgprecint.h"

namespace {

struct SubTable {
    bool up;
    unsigned to;
    unsigned from;
    const char* text;
};

// In table order; each sub-table holds one entry per value of `from` bits.
constexpr SubTable SUB_TABLES[] = {
    {true, 5, 4, "g_imgPrecTable[offset] == EQ_UP(5, 4, a)"},
    {true, 6, 4, "g_imgPrecTable[offset] == EQ_UP(6, 4, a)"},
    {true, 8, 4, "g_imgPrecTable[offset] == EQ_UP(8, 4, a)"},
    {false, 4, 5, "g_imgPrecTable[offset] == EQ_DN(4, 5, a)"},
    {true, 6, 5, "g_imgPrecTable[offset] == EQ_UP(6, 5, a)"},
    {true, 8, 5, "g_imgPrecTable[offset] == EQ_UP(8, 5, a)"},
    {false, 4, 6, "g_imgPrecTable[offset] == EQ_DN(4, 6, a)"},
    {false, 5, 6, "g_imgPrecTable[offset] == EQ_DN(5, 6, a)"},
    {true, 8, 6, "g_imgPrecTable[offset] == EQ_UP(8, 6, a)"},
    {false, 4, 8, "g_imgPrecTable[offset] == EQ_DN(4, 8, a)"},
    {false, 5, 8, "g_imgPrecTable[offset] == EQ_DN(5, 8, a)"},
    {false, 6, 8, "g_imgPrecTable[offset] == EQ_DN(6, 8, a)"},
};

// Widening 5 bits to 8 turns 31 into 248 | 7 = 255; narrowing 255 back gives (255 - 7 + 4) >> 3 =
// 31.
constexpr uint32_t Rule(const SubTable& sub, uint32_t a) {
    return sub.up ? EQ_UP(sub.to, sub.from, a) : EQ_DN(sub.to, sub.from, a);
}

// The parts hold 3 * (16 + 32 + 64 + 256) = 1104 entries, exactly IMG_PREC_ENTRIES.
constexpr std::array<uint32_t, IMG_PREC_ENTRIES> BuildTable() {
    std::array<uint32_t, IMG_PREC_ENTRIES> table{};
    uint32_t offset = 0;
    for (const SubTable& sub : SUB_TABLES) {
        for (uint32_t a = 0; a < (1u << sub.from); ++a)
            table[offset++] = Rule(sub, a);
    }
    return table;
}

}  // namespace

constexpr std::array<uint32_t, IMG_PREC_ENTRIES> g_imgPrecTable = BuildTable();

// `table` must hold IMG_PREC_ENTRIES values; it is a parameter so that tables other than the built
// one can be checked.
void ImgPrecCheckTableOf(const uint32_t* table) {
    uint32_t offset = 0;
    for (const SubTable& sub : SUB_TABLES) {
        for (uint32_t a = 0; a < (1u << sub.from); ++a, ++offset)
            ASSERTMSG(table[offset] == Rule(sub, a), sub.text);
    }
}

void ImgPrecCheckTable() {
    ImgPrecCheckTableOf(g_imgPrecTable.data());
}

namespace {
// Checked once at start-up, before any kernel runs.
const bool s_precChecked = (ImgPrecCheckTable(), true);
}  // namespace
