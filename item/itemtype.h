// The item type table: one row per item type {equipment slot (9: not
// equipped), name text, flags A, flags B}, and the checks built on it that
// the item client and the name composer use. Rows come from the server's
// data: a row of ITEM_TYPES or more is no type (kind 9, no text, no flags).
#pragma once

#include <cstdint>

constexpr uint32_t ITEM_TYPES = 46;
constexpr uint32_t ITEM_KIND_NONE = 9;
constexpr uint32_t ITEM_TYPE_TEXT_NONE = 100298;  // TEXTSTRS

constexpr uint32_t ITEM_TYPE_BAG = 3;
constexpr uint32_t ITEM_TYPE_COMPONENT = 8;

// Upgrade flags of a component and the target flags they test.
constexpr uint32_t ITEM_UPGRADE_PREFIX = 0x10000;
constexpr uint32_t ITEM_UPGRADE_SUFFIX = 0x100000;
constexpr uint32_t ITEM_UPGRADE_INSCRIPTION = 0x4000000;

struct ItemTypeRow {
    uint32_t kind;
    uint32_t textId;
    uint32_t flagsA;
    uint32_t flagsB;
};

// The row; the no-type row for a row of ITEM_TYPES or more.
const ItemTypeRow& ItemTypeGetRow(uint32_t row);
// 1 << kind; 0 for kind 9 or no type.
uint32_t ItemTypeGetKindMask(uint32_t row);
uint32_t ItemTypeGetKind(uint32_t row);
uint32_t ItemTypeGetTextId(uint32_t row);
// Whether a component whose target type (code 603) is `code` fits an item
// of type `row`.
bool ItemTypeAccepts(uint32_t code, uint32_t row);
// Whether an upgrade with these flags applies to an item of type `row` with
// these flags; `strict` adds the tests of an item that already holds one.
bool ItemTypeAcceptsUpgrade(uint32_t upgradeFlags, uint32_t row, uint32_t targetFlags, bool strict);
