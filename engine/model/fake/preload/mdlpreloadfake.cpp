/*
 * Appends each requested name to a static list, duplicates included, and reports success at once.
 */
#include "engine/model/fake/preload/mdlpreloadfake.h"

#include "base/rtl/rtlassert.h"
#include "engine/model/mdlpreload.h"

namespace {

std::vector<std::u16string> s_names;
uint32_t s_updates;

}  // namespace

uint32_t ModelPreload(const char16_t* fileName) {
    ASSERT(fileName);
    s_names.emplace_back(fileName);
    return 1;
}

void ModelPreloadUpdate() {
    ++s_updates;
}

uint32_t ModelPreloadFakeUpdates() {
    return s_updates;
}

// Returns the live list, so a reference held across a reset sees it emptied.
const std::vector<std::u16string>& ModelPreloadFakeNames() {
    return s_names;
}

void ModelPreloadFakeReset() {
    s_names.clear();
    s_updates = 0;
}
