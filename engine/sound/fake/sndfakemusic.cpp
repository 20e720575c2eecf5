// The recording stand-in of the music state and the script variables.
#include "engine/sound/fake/sndfakemusic.h"

#include <unordered_map>

#include "engine/sound/fake/sndfakeint.h"

namespace {

std::vector<SndFakeMusicCall> s_calls;
std::unordered_map<uint32_t, int32_t> s_vars;
int32_t s_state;

}  // namespace

bool SndFakeNoteVar(uint32_t key, int32_t value) {
    SndFakeKeepRecent(&s_calls);
    s_calls.push_back({SndFakeMusicCall::SET_VAR, key, value});
    // try_emplace leaves a stored value alone, so the old one is still there to compare with. The
    // first set of a key counts as a change even when the value is 0, the answer SndGetVar already
    // gave for it.
    const auto [at, added] = s_vars.try_emplace(key, value);
    if (added)
        return true;
    const bool changed = at->second != value;
    at->second = value;
    return changed;
}

int32_t SndGetVar(uint32_t key) {
    auto found = s_vars.find(key);
    return found == s_vars.end() ? 0 : found->second;
}

void SndMusicSetState(int32_t state, int32_t argument) {
    SndFakeKeepRecent(&s_calls);
    s_calls.push_back({SndFakeMusicCall::SET_STATE, (uint32_t)state, argument});
    s_state = state;
}

int32_t SndGetMusicState() {
    return s_state;
}

const std::vector<SndFakeMusicCall>& SndFakeMusicCalls() {
    return s_calls;
}

void SndFakeMusicReset() {
    s_calls.clear();
    s_vars.clear();
    s_state = 0;
}

// Adds no line to the record, so a test can tell its own state changes from those made through
// SndMusicSetState.
void SndFakeSetMusicState(int32_t state) {
    s_state = state;
}
