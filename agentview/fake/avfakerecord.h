// The stand-ins' records of calls. The program runs the stand-ins for the
// calls the agent view lacks, for a whole session: a full record drops its
// older half.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

constexpr size_t AV_FAKE_CALLS_MAX = 65536;

template <class Call>
void AvFakeRecordAppend(std::vector<Call>* calls, Call call) {
    if (calls->size() >= AV_FAKE_CALLS_MAX)
        calls->erase(calls->begin(), calls->begin() + (std::ptrdiff_t)(calls->size() / 2));
    calls->push_back(std::move(call));
}
