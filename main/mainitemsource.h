// What the agent view's sources ask of the item client. Items the server
// announced without their detail have no attributes or names yet: the item
// client asserts when asked them, so these answers ask it only of items
// whose detail came.
#pragma once

#include <cstdint>

#include "agentview/avcharequip.h"

// True for an item whose detail (value, name, attributes) the server sent.
bool MainItemHasDetail(uint32_t item);
// A held item's type, with its attributes 587 (the weapon's sound type) and
// 598 once its detail came (0 before); false for an item the item client
// does not hold.
bool MainHeldItemInfo(uint32_t item, CharViewItemInfo* out);
