// The score history of a match: per team a series of time slices, each
// sample three words handed out as the server sent them.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct CharScoreSample {
    uint32_t words[3];
};

constexpr uint32_t CHAR_SCORE_TEAM_CHUNK = 16;
constexpr uint32_t CHAR_SCORE_SAMPLE_CHUNK = 21;

class CharScoreTable {
public:
    // The words a message of this slice count and team mask carries.
    static uint64_t WordsFor(uint64_t slices, uint32_t mask);
    // The whole history; false (nothing changed) when the words do not
    // match or there are too many slices.
    bool SetHistory(uint32_t slices, uint32_t mask, uint32_t count, const uint32_t* words);
    // The next slice; false (nothing changed) when the words do not match or
    // the slice is not the next one.
    bool SetSlice(uint32_t slice, uint32_t mask, uint32_t count, const uint32_t* words);
    bool EnumTeams(uint32_t* iterator, uint32_t* team) const;
    void GetColumn(uint32_t team, uint32_t column, TArray<uint32_t>* out) const;
    uint32_t SliceCount() const { return m_timeSliceCount; }
    uint32_t TeamCount() const { return m_series.Count(); }

private:
    TArray<TArray<CharScoreSample>> m_series{CHAR_SCORE_TEAM_CHUNK};
    uint32_t m_timeSliceCount = 0;

    TArray<CharScoreSample>& Series(uint32_t team);
};
