// Item tables: PvP items and unlocks, attributes, books, colours,
// descriptions, elements, formulas and starter items.
#include <iterator>

#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constgame.h"

// The bound is the header's constant, not the table's own size, so the two must be kept in step
// when rows are added; the other item lookups that take constants rely on the same agreement.
const uint32_t* ConstItemPvpGetItem(uint32_t index) {
    ASSERTMSG(index < ITEM_PVP_ITEM_COUNT, "index < ITEM_PVP_ITEM_COUNT");
    return s_pvpItemRows[index];
}

const uint32_t* ConstItemPvpGetUnlock(uint32_t unlockIndex) {
    ASSERTMSG(unlockIndex < ITEM_PVP_UNLOCK_COUNT, "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    return s_pvpUnlockRows[unlockIndex];
}

const uint32_t* ConstItemGetAttribute(uint32_t index) {
    ASSERTMSG(index < ITEM_ATTRIBUTES, "index < ITEM_ATTRIBUTES");
    return s_itemAttributeRows[index];
}

const uint32_t* ConstItemGetBook(uint32_t index) {
    ASSERTMSG(index < ITEM_BOOKS, "index < ITEM_BOOKS");
    return s_itemBookRows[index];
}

// Rows are indexed by colour first, then material. The dye mix copies five bytes from the returned
// record, so each record must hold at least that many.
const uint8_t* ConstItemGetColorMaterial(uint32_t color, uint32_t material) {
    ASSERTMSG(color < ITEM_COLORS, "color < ITEM_COLORS");
    ASSERTMSG(material < ITEM_MATERIALS, "material < ITEM_MATERIALS");
    return s_itemColorMaterialRows[color][material];
}

// This is one value per colour, independent of the material records above.
uint32_t ConstItemGetColor(uint32_t color) {
    ASSERTMSG(color < ITEM_COLORS, "color < ITEM_COLORS");
    return s_itemColorRows[color];
}

const uint32_t* ConstItemGetDescription(uint32_t index) {
    ASSERTMSG(index < ITEM_DESCRIPTIONS, "index < ITEM_DESCRIPTIONS");
    return s_itemDescriptionRows[index];
}

const uint32_t* ConstItemGetElement(uint32_t index) {
    ASSERTMSG(index < ITEM_ELEMENTS, "index < ITEM_ELEMENTS");
    return s_itemElementRows[index];
}

const uint32_t* ConstItemGetFormula(uint32_t index) {
    ASSERTMSG(index < ITEM_FORMULAS, "index < ITEM_FORMULAS");
    return s_itemFormulaRows[index];
}

// Chapters count from 1 here, while profession and type count from 0. Each entry is a pair: the
// first word is returned and the other goes to second, which must not be null.
uint32_t ConstItemGetStarter(uint32_t chapter, uint32_t profession, uint32_t type, uint32_t* second) {
    // The subtraction is unsigned, so chapter 0 wraps to a huge number and fails the same test
    // that rejects chapter 6.
    ASSERTMSG(chapter - 1 < MISSION_CHAPTER_COUNT, "chapter - 1 < MISSION_CHAPTER_COUNT");
    ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERTMSG(type < ITEM_STARTER_TYPES, "type < ITEM_STARTER_TYPES");
    ASSERT(second);
    const uint32_t* entry = s_itemStarterRows[chapter - 1][profession][type];
    *second = entry[1];
    return entry[0];
}
