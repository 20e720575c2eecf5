/*
 * Answers questions about item types from one constant table and decides which types a component
 * or upgrade fits. Lookups go through ItemTypeGetRow, which replaces a row beyond the table by the
 * shared no-type row, so the other queries need no range check of their own. The fit checks read
 * single bits of flagsB, and upgrades also weigh the flags of the target item.
 */
#include "item/itemtype.h"

namespace {

constexpr ItemTypeRow NONE = {ITEM_KIND_NONE, ITEM_TYPE_TEXT_NONE, 0, 0};

// Types 3, 14 and 23 keep the no-type row.
constexpr ItemTypeRow s_rows[ITEM_TYPES] = {
    {2, 37284, 0x2, 0x0},                         // 0
    {0, ITEM_TYPE_TEXT_NONE, 0x0, 0x400},         // 1
    {0, 37285, 0x2000000, 0x1e9},                 // 2
    NONE,                                         // 3
    {5, 37287, 0x2, 0x182},                       // 4
    {0, 37288, 0x2200000, 0x1e9},                 // 5
    {0, ITEM_TYPE_TEXT_NONE, 0x800, 0x400},       // 6
    {2, 37289, 0x2, 0x182},                       // 7
    {9, 37290, 0x1000000, 0x0},                   // 8
    {9, 37291, 0x1080000, 0x0},                   // 9
    {9, 37292, 0x1080000, 0x0},                   // 10
    {9, 37293, 0x80000, 0x0},                     // 11
    {1, 37294, 0x0, 0x351},                       // 12
    {6, 37295, 0x2, 0x182},                       // 13
    NONE,                                         // 14
    {0, 37297, 0x2200000, 0x1e9},                 // 15
    {4, 37308, 0x2, 0x182},                       // 16
    {9, 37309, 0x0, 0x0},                         // 17
    {9, 37310, 0x1080000, 0x0},                   // 18
    {3, 37311, 0x2, 0x182},                       // 19
    {9, 37312, 0x80000, 0x0},                     // 20
    {9, 37313, 0x0, 0x0},                         // 21
    {0, 37314, 0x2000000, 0x365},                 // 22
    NONE,                                         // 23
    {1, 37316, 0x0, 0x351},                       // 24
    {2, ITEM_TYPE_TEXT_NONE, 0x0, 0x400},         // 25
    {0, 37317, 0x2200000, 0x1e5},                 // 26
    {0, 37318, 0x2000000, 0x1e9},                 // 27
    {0, 37319, 0x0, 0x400},                       // 28
    {9, 37320, 0x1000000, 0x0},                   // 29
    {9, 37322, 0x80000, 0x0},                     // 30
    {9, 37379, 0x1080000, 0x0},                   // 31
    {0, 37380, 0x2200000, 0x1e9},                 // 32
    {9, ITEM_TYPE_TEXT_NONE, 0x1000000, 0x0},     // 33
    {9, 37381, 0x1000000, 0x0},                   // 34
    {0, 37382, 0x2200000, 0x1e9},                 // 35
    {0, 37383, 0x2000000, 0x1e9},                 // 36
    {9, 37395, 0x0, 0x400},                       // 37
    {9, 37384, 0x0, 0x400},                       // 38
    {9, 37403, 0x0, 0x400},                       // 39
    {9, 37397, 0x0, 0x400},                       // 40
    {9, 56061, 0x0, 0x400},                       // 41
    {0, 57908, 0x0, 0x400},                       // 42
    {9, 69414, 0x1000000, 0x0},                   // 43
    {7, 89031, 0x2, 0x2},                         // 44
    {8, 89032, 0x2, 0x2},                         // 45
};

// A row past the table has no flags, so any bit reads as false.
bool Bit(uint32_t row, uint32_t bit) {
    return (ItemTypeGetRow(row).flagsB >> bit) & 1;
}

}  // namespace

const ItemTypeRow& ItemTypeGetRow(uint32_t row) {
    return row < ITEM_TYPES ? s_rows[row] : NONE;
}

uint32_t ItemTypeGetKindMask(uint32_t row) {
    const uint32_t kind = ItemTypeGetKind(row);
    // Kind 2 gives 4. Kind 9 is caught first, as a shift would turn it into the mask 0x200 instead
    // of none.
    return kind == ITEM_KIND_NONE ? 0 : 1u << kind;
}

uint32_t ItemTypeGetKind(uint32_t row) {
    return ItemTypeGetRow(row).kind;
}

uint32_t ItemTypeGetTextId(uint32_t row) {
    return ItemTypeGetRow(row).textId;
}

bool ItemTypeAccepts(uint32_t code, uint32_t row) {
    // An exact match needs no table entry, so equal numbers past ITEM_TYPES are accepted too.
    if (code == row)
        return true;
    // These codes stand for groups of types, one flagsB bit each. Type 4 has 0x182, bits 1, 7 and
    // 8, so code 0 fits it; type 2 has 0x1e9 with bit 1 clear, so it does not.
    switch (code) {
        case 0:
            return Bit(row, 1);
        case 37:
            return Bit(row, 5);
        case 38:
            return Bit(row, 3);
        case 39:
            return Bit(row, 4);
        case 40:
            return Bit(row, 0);
        case 41:
            return Bit(row, 2);
        default:
            return false;
    }
}

bool ItemTypeAcceptsUpgrade(uint32_t upgradeFlags, uint32_t row, uint32_t targetFlags, bool strict) {
    const uint32_t kinds = upgradeFlags & (ITEM_UPGRADE_PREFIX | ITEM_UPGRADE_SUFFIX | ITEM_UPGRADE_INSCRIPTION);
    // Exactly one of the three kind bits must be set; none or a mix is refused.
    if (kinds != ITEM_UPGRADE_PREFIX && kinds != ITEM_UPGRADE_SUFFIX && kinds != ITEM_UPGRADE_INSCRIPTION)
        return false;
    if (kinds == ITEM_UPGRADE_INSCRIPTION)
        return (targetFlags & 0x8000000) && Bit(row, 6);
    if (kinds == ITEM_UPGRADE_PREFIX) {
        // (flags & 0x442) == 0x42 means 0x40 and 0x2 set with 0x400 clear: strict refuses 0x42 and
        // lets 0x442 on to the bit test.
        if ((targetFlags & 0x4000) || (strict && (targetFlags & 0x442) == 0x42))
            return false;
        return Bit(row, 7);
    }
    // Strict asks rows with bit 9, which are types 12, 22 and 24, for target flag 0x400; other
    // rows pass this part without it.
    if ((targetFlags & 0x8000) || (strict && Bit(row, 9) && !(targetFlags & 0x400)))
        return false;
    return Bit(row, 8);
}
