// The element cache of the crafter pages: the player's crafting materials
// grouped by element, each element's stacks smallest first, with the pieces
// carried of each element. Filled once from the bags, then kept by the item
// broadcasts the crafter hears.
#pragma once

#include <cstdint>

// Pages that share the cache each create and destroy it; it lives while
// one of them does.
void VnElementCacheCreate();
void VnElementCacheDestroy();
bool VnElementCacheExists();

// The pieces of an element carried (the element must be below VN_ELEMENTS).
uint32_t VnElementCacheGetTotal(uint32_t element);
// Changes with every change of the element's stacks, whichever page made
// it.
uint32_t VnElementCacheGetRevision(uint32_t element);
// Walks an element's stacks, smallest first: start with *iterator 0; each
// call answers an item id and moves the iterator on (-1 after the last);
// 0 ends the walk.
uint32_t VnElementCacheEnum(uint32_t element, int32_t* iterator);
// Whether the cache changed. Only crafting materials of a known element
// join; an item is held once; removal finds it by id alone (its element
// may be gone with it); an update re-sorts a stack whose count changed.
bool VnElementCacheAddItem(uint32_t item);
bool VnElementCacheRemoveItem(uint32_t item);
bool VnElementCacheUpdateItem(uint32_t item);
// The element an item was filed under, VN_ELEMENTS when it is not held.
uint32_t VnElementCacheGetItemElement(uint32_t item);
