/*
 * Stands in for image expansion under a test's control: each call is counted, a stateful call may
 * first spend steps without output, and the last step copies the input and appends a patterned
 * tail.
 */
#include "engine/gr/fake/grbloatfake.h"

#include <atomic>

namespace {

std::atomic<bool> s_succeed{true};
std::atomic<uint32_t> s_steps{1};
std::atomic<uint32_t> s_tailBytes{16};
std::atomic<uint32_t> s_calls;

}  // namespace

uint32_t GrImageBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output, uint32_t* state) {
    ++s_calls;
    // With 3 steps the cell goes 0, 1, 2, and the third call does the work.
    if (state && *state + 1 < s_steps.load()) {
        ++*state;
        return 1;
    }
    if (state)
        *state = 0;
    if (!s_succeed)
        return 0;
    output->Append(static_cast<const uint8_t*>(data), bytes);
    for (uint32_t i = 0; i < s_tailBytes; ++i)
        output->Add((uint8_t)(0xA5 ^ i));
    return 1;
}

void GrBloatFakeSet(bool succeed, uint32_t steps, uint32_t tailBytes) {
    s_succeed = succeed;
    s_steps = steps ? steps : 1;
    s_tailBytes = tailBytes;
}

uint32_t GrBloatFakeCalls() {
    return s_calls;
}

void GrBloatFakeReset() {
    GrBloatFakeSet(true, 1, 16);
    s_calls = 0;
}
