/*
 * Answers manifest requests from one static record that the test fills through
 * CompositeManFakeGet, and notes the calls made. Results are appended to the caller's array, which
 * is never cleared here.
 */
#include "composite/fake/compositemanfake.h"

#include "base/rtl/rtlassert.h"

namespace {

CompositeManFake s_fake;

}  // namespace

void CompositeAddBaseFiles(TArray<uint32_t>* files) {
    for (uint32_t id : s_fake.baseFiles)
        files->Add(id);
}

void CompositeGetManifest(uint32_t count, const uint32_t* compositeIds, TArray<uint32_t>* files) {
    ++s_fake.manifestCalls;
    for (uint32_t i = 0; i < count; ++i) {
        const auto found = s_fake.files.find(compositeIds[i]);
        // An id the test did not set adds nothing, and repeated ids add their files again.
        if (found == s_fake.files.end())
            continue;
        for (uint32_t id : found->second)
            files->Add(id);
    }
}

void CompositeItemChanged(uint32_t itemId) {
    ASSERTMSG(itemId, "itemId");
    s_fake.itemsChanged.push_back(itemId);
}

CompositeManFake& CompositeManFakeGet() {
    return s_fake;
}

void CompositeManFakeReset() {
    s_fake = CompositeManFake{};
}
