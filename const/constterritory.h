// Territory names: the text each territory is called by, for the interface's
// rules and its error dialogs alike.
#pragma once

#include <cstdint>

// Territories 0..6 and -2 (international); any other is the empty text
// (CONST_STRING_IDS).
uint32_t ConstTerritoryGetNameText(int32_t territory);
