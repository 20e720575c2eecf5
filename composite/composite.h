// Start and stop of the character composites, and the names other parts of
// the program know the composite calls by.
#pragma once

#include "composite/compositeobj.h"

// The start-up sequence's name of CompositeInitialize.
inline void CompositeStartup() {
    CompositeInitialize();
}
// The item client's name of CompositeRefreshItem.
inline void CompositeItemChanged(uint32_t item) {
    CompositeRefreshItem(item);
}
// The character view's name of CompositeSetVisibility.
inline void CompositeSetPartMasks(HComposite composite, uint32_t setBase, uint32_t clearBase, uint32_t setItem,
                                  uint32_t clearItem) {
    CompositeSetVisibility(composite, setBase, clearBase, setItem, clearItem);
}
