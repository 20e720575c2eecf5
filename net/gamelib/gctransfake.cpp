/*
 * Records pump calls and completions in file-level state and answers a completion from the list of
 * serials marked through GcTransFakeWait.
 */
#include "net/gamelib/gctransfake.h"

#include <algorithm>

namespace {

std::vector<uint32_t> s_waiting;
std::vector<GcTransFakeCompletion> s_completions;
uint32_t s_pumps;

}  // namespace

void GcTransPump() {
    ++s_pumps;
}

bool GcTransComplete(uint32_t serial, uint32_t error) {
    // Recorded before the lookup, so completions of unknown serials show up too.
    s_completions.push_back({serial, error});
    auto it = std::find(s_waiting.begin(), s_waiting.end(), serial);
    if (it == s_waiting.end())
        return false;
    s_waiting.erase(it);
    return error == 0;
}

// Completions and the pump count survive; GcTransFakeReset clears them.
void GcTransDestroyAll() {
    s_waiting.clear();
}

bool GcAccountHasCurrentCharacter() {
    return false;
}

void GcTransFakeWait(uint32_t serial) {
    s_waiting.push_back(serial);
}

const std::vector<GcTransFakeCompletion>& GcTransFakeCompletions() {
    return s_completions;
}

uint32_t GcTransFakePumps() {
    return s_pumps;
}

void GcTransFakeReset() {
    s_waiting.clear();
    s_completions.clear();
    s_pumps = 0;
}
