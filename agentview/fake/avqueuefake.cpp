/*
 * Runs callbacks at once, or keeps them in order while held.
 */
#include "agentview/fake/avqueuefake.h"

#include "agentview/fake/avfakeweak.h"

#include <cstddef>
#include <vector>

namespace {

bool s_held;
std::vector<AvQueueCallback> s_waiting;

}  // namespace

AV_FAKE_WEAK void AvQueueCall(AvQueueCallback callback) {
    if (!s_held) {
        callback();
        return;
    }
    s_waiting.push_back(callback);
}

// Releasing the hold does not run waiting calls; AvQueueFakePlay does.
void AvQueueFakeHold(bool held) {
    s_held = held;
}

void AvQueueFakePlay() {
    // A call may queue another; those play too.
    for (size_t i = 0; i < s_waiting.size(); ++i)
        s_waiting[i]();
    // Clearing waits until the loop ends, since callbacks may append while it runs.
    s_waiting.clear();
}

uint32_t AvQueueFakeWaiting() {
    return (uint32_t)s_waiting.size();
}

void AvQueueFakeReset() {
    s_held = false;
    s_waiting.clear();
}
