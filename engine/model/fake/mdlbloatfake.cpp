/*
 * Answers expansion calls from settings the test makes and records them in atomics, so calls may
 * come from several threads.
 */
#include "engine/model/fake/mdlbloatfake.h"

#include <atomic>

namespace {

std::atomic<bool> s_succeed{true};
std::atomic<uint32_t> s_steps{1};
std::atomic<uint32_t> s_calls;
std::atomic<uint32_t> s_lastFileId;

}  // namespace

uint32_t MdlDecompressFile(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* state) {
    (void)bytes;
    (void)data;
    ++s_calls;
    s_lastFileId = fileId;
    // With 3 steps the cell goes 0, 1, 2, then back to 0: two calls report progress, the third the
    // set result.
    if (state && *state + 1 < s_steps.load()) {
        ++*state;
        return 1;
    }
    if (state)
        *state = 0;
    return s_succeed ? 1 : 0;
}

void MdlBloatFakeSet(bool succeed, uint32_t steps) {
    s_succeed = succeed;
    s_steps = steps ? steps : 1;
}

uint32_t MdlBloatFakeCalls() {
    return s_calls;
}

uint32_t MdlBloatFakeLastFileId() {
    return s_lastFileId;
}

void MdlBloatFakeReset() {
    MdlBloatFakeSet(true, 1);
    s_calls = 0;
    s_lastFileId = 0;
}
