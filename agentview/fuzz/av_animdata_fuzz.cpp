// Model key tables (any order, repeats, any length) through the character
// animation data: the built table must stay sorted and every entry must
// name a run of its key in the model's list.
#include <cstdint>
#include <cstring>
#include <vector>

#include "agentview/avanimdata.h"
#include "agentview/avseq.h"
#include "base/rtl/prop.h"

namespace {

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The random fidget draws from the context's generator.
    PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    bool fidgets = data[0] & 1;
    // Byte 1 picks a run length unit so that small inputs still give long
    // tables of repeats.
    uint32_t repeat = data[1] % 8 + 1;
    std::vector<uint32_t> keys;
    for (size_t i = 2; i + 4 <= size; i += 4) {
        uint32_t k;
        memcpy(&k, data + i, 4);
        for (uint32_t r = 0; r < repeat; ++r)
            keys.push_back(k);
    }
    std::vector<int32_t> attach(keys.begin(), keys.begin() + keys.size() / 3);
    char16_t name[] = {u'f', char16_t(u'a' + data[0] % 3), 0};
    AvCharAnimData* d = AvCharAnimGetFrom(name, keys.data(), (uint32_t)keys.size(), attach.data(),
                                          (uint32_t)attach.size(), fidgets);
    const auto& e = d->m_dataArray;
    Check(!e.empty() && e.size() <= AV_ANIM_MAX_ENTRIES && !e[0].key && !e[0].count);
    for (size_t i = 1; i < e.size(); ++i) {
        Check(e[i].key > e[i - 1].key);
        Check(e[i].count && e[i].first + e[i].count <= keys.size());
        for (uint32_t j = 0; j < e[i].count; ++j)
            Check(keys[e[i].first + j] == e[i].key);
        Check(AnimFindEntry(d, e[i].key) == i);
    }
    for (uint32_t k : keys) {
        uint32_t entry = AnimFindEntry(d, k);
        Check(entry < e.size() && (!entry || e[entry].key == k));
    }
    for (int32_t id : attach)
        Check(AnimHasAttachPoint(d, id));
    uint32_t index;
    for (uint32_t stance = 0; stance < AV_STANCES; ++stance)
        if (AnimFindSequence(d, stance, keys.empty() ? 0 : keys[0], &index))
            Check(index < keys.size());
    uint32_t f = AnimRandomFidget(d);
    Check(d->m_fidgetKeys.empty() ? f == 0xFFFFFFFFu : AnimFindEntry(d, f) != 0);
    AvCharAnimRelease(d);
    AvCharAnimShutdown();
    return 0;
}
