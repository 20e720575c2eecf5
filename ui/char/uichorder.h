// The character list's orders: the player's saved order (one byte per
// character, in name order, holding its place + 1) and the order by kind.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// A saved byte holds place + 1, so at most 254 places are kept.
constexpr uint32_t UI_CHAR_ORDER_MAX_PLACES = 254;

// Gives each entry (in name order) its place: the saved byte's, while it is
// within the list and not taken, else the lowest free place in list order.
// Returns false when the saved order did not fit the list (it should be
// saved again). `places` receives `count` distinct values below `count`.
bool UiCharOrderApply(const uint8_t* saved, uint32_t savedBytes, uint32_t count, uint32_t* places);

// The bytes to save for the places of the named entries (the first
// `named` entries of the list), stopping where a place no longer fits a byte.
void UiCharOrderSave(const uint32_t* places, uint32_t named, TArray<uint8_t>* saved);

struct UiCharKindKey {
    bool named;      // false: an empty slot
    bool decodable;  // the summary decodes
    bool pvp;
    const char16_t* name;
};
// The order by kind: named before empty, decodable before not, PvP before
// roleplaying, then by name; equal keys keep their list order. Writes the
// list positions in their new order.
void UiCharOrderByKind(const UiCharKindKey* keys, uint32_t count, uint32_t* order);
