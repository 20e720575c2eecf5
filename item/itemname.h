// Item names: the composer that turns an item's server data (base name,
// type, flags, quantity and modifier words) into coded texts, and its
// quantity formatter.
#pragma once

#include <cstdint>

// Display flags of a composition.
constexpr uint32_t ITEM_NAME_COLORED = 0x1;      // wrap parts and the name in their colours
constexpr uint32_t ITEM_NAME_NOTE = 0x8;         // with a non-zero value D: the note and its value
constexpr uint32_t ITEM_NAME_TYPE_LINE = 0x20;   // the type line in the description
constexpr uint32_t ITEM_NAME_USAGE = 0x40;       // the usage line of some types
constexpr uint32_t ITEM_NAME_PRICE = 0x80;       // with a non-zero value C: the price
constexpr uint32_t ITEM_NAME_NO_SUBWORD = 0x100; // upgrade modifiers skip their sub-word
constexpr uint32_t ITEM_NAME_CUSTOM = 0x200;
constexpr uint32_t ITEM_NAME_QUANTITY = 0x400;   // always show the quantity

// Modifier word fields.
constexpr uint32_t ITEM_MOD_HIDDEN = 0x40000;
constexpr uint32_t ITEM_MOD_GROUP_END = 0x80000;
constexpr uint32_t ITEM_MOD_SKIP = 0xC0000000;
constexpr uint32_t ITEM_MOD_VARIANT = 0x80000000;

constexpr uint32_t ItemModWord(uint32_t id, uint32_t d, uint32_t b) {
    return ((id & 0x3FF) << 20) | ((d & 0x3FF) << 8) | (b & 0xFF);
}

struct ItemNameTexts {
    const char16_t* name = nullptr;    // with its quantity
    const char16_t* single = nullptr;  // of one piece
    const char16_t* desc = nullptr;    // up to three lines; empty when there is nothing to say
};

// Composes the texts of an item, each in its own temporary text buffer of
// the context. The base name and the modifier words come from the server:
// a base name that is not a valid coded text gives false and empty texts;
// any modifier word gives valid texts (a look-up beyond its table adds no
// phrase). `value` is the caller's value that ranged modifiers interpolate
// by.
bool ItemNameCompose(const char16_t* baseName, uint32_t quantity, uint32_t itemType, uint32_t value,
                     uint32_t displayFlags, uint32_t itemFlags, uint32_t valueC, uint32_t valueD,
                     uint32_t modifierCount, const uint32_t* modifiers, ItemNameTexts* out);

// The name text of dye colour `color`; 100298 (none) for colour 0 and for
// colours of 14 (ITEM_COLORS) or more.
uint32_t ItemNameGetDyeTextId(uint32_t color);

// Coded text of an amount in thousands: thousands and rest, the rest alone
// or the thousands alone; `flag` picks the combined form. In the context's
// temporary text buffer.
const char16_t* ItemNameFormatQuantity(uint32_t amount, bool flag);
