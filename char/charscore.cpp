/*
 * Keeps a match's score samples per team and fills them from words that arrive ahead of the
 * message describing them. CharCliWordListAppend gathers the words in the context's
 * pendingWordList; CharCliScoreHistory or CharCliScoreSlice then offers that list to the table,
 * broadcasts on success and logs on refusal. Both empty the list either way, so words of a refused
 * message never leak into the next one. Words must therefore be appended before the call that uses
 * them.
 */
#include "char/charscore.h"

#include <bit>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "char/charcontext.h"
#include "char/charstore.h"
#include "engine/frame/frapi.h"

// With three words a sample, 10 slices and mask 0x5 (two teams) need 10 * 3 * 2 = 60 words.
uint64_t CharScoreTable::WordsFor(uint64_t slices, uint32_t mask) {
    return slices * CHAR_SCORE_WORDS_PER_SAMPLE * (uint64_t)std::popcount(mask);
}

// Teams below the index that have no samples get empty series, which EnumTeams skips. A later call
// may grow the outer array, so fetch the reference anew for each team.
TArray<CharScoreSample>& CharScoreTable::Series(uint32_t team) {
    while (m_series.Count() <= team)
        m_series.Add(TArray<CharScoreSample>(CHAR_SCORE_SAMPLE_CHUNK));
    return m_series[team];
}

bool CharScoreTable::SetHistory(uint32_t slices, uint32_t mask, uint32_t count, const uint32_t* words) {
    // Checked whole before anything is allocated: the server names the sizes.
    if (slices > CHAR_SCORE_MAX_SLICES || WordsFor(slices, mask) != count)
        return false;
    m_series.Destroy();
    const uint32_t* next = words;
    // Words run team by team in rising bit order: with mask 0x5 and 2 slices, words 0 to 5 are
    // team 0 and 6 to 11 team 2.
    for (uint32_t team = 0; team < 32; ++team) {
        if (!(mask & (1u << team)))
            continue;
        TArray<CharScoreSample>& series = Series(team);
        series.SetCount(slices);
        for (CharScoreSample& sample : series) {
            for (uint32_t& word : sample.words)
                word = *next++;
        }
    }
    ASSERTMSG(next == words + count, "scoreDataCurr == scoreData + scoreCount");
    m_timeSliceCount = slices;
    return true;
}

bool CharScoreTable::SetSlice(uint32_t slice, uint32_t mask, uint32_t count, const uint32_t* words) {
    // Requiring the slice to equal the count refuses both repeated slices and gaps.
    if (slice != m_timeSliceCount || slice >= CHAR_SCORE_MAX_SLICES || WordsFor(1, mask) != count)
        return false;
    const uint32_t* next = words;
    for (uint32_t team = 0; team < 32; ++team) {
        if (!(mask & (1u << team)))
            continue;
        TArray<CharScoreSample>& series = Series(team);
        // A team first seen at slice 4 gets zero samples for 0 to 3, so an index means the same
        // slice in each series.
        if (series.Count() <= slice) {
            const uint32_t old = series.Count();
            series.SetCount(slice + 1);
            for (uint32_t i = old; i <= slice; ++i)
                series[i] = {};
        }
        for (uint32_t& word : series[slice].words)
            word = *next++;
    }
    ASSERTMSG(next == words + count, "scoreDataCurr == scoreData + scoreCount");
    ++m_timeSliceCount;
    return true;
}

bool CharScoreTable::EnumTeams(uint32_t* iterator, uint32_t* team) const {
    for (uint32_t i = *iterator; i < m_series.Count(); ++i) {
        if (m_series[i].Count()) {
            *team = i;
            *iterator = i + 1;
            return true;
        }
    }
    *iterator = m_series.Count();
    return false;
}

// Appends to what the caller's array already holds; an unknown team adds nothing.
void CharScoreTable::GetColumn(uint32_t team, uint32_t column, TArray<uint32_t>* out) const {
    ASSERT(column < CHAR_SCORE_WORDS_PER_SAMPLE);
    ASSERT(out);
    if (team >= m_series.Count())
        return;
    const TArray<CharScoreSample>& series = m_series[team];
    const uint32_t first = out->Count();
    out->SetCount(first + series.Count());
    for (uint32_t i = 0; i < series.Count(); ++i)
        (*out)[first + i] = series[i].words[column];
}

namespace {

CharCliContext* Ctx() {
    CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    return context;
}

// Far more words than any history a match makes; more can only be a
// server filling memory.
constexpr uint64_t MAX_PENDING_WORDS = 1u << 20;

}  // namespace

void CharCliWordListAppend(uint32_t count, const uint32_t* words) {
    TArray<uint32_t>& list = Ctx()->pendingWordList;
    // A batch that would pass the limit is dropped whole, never cut.
    if (list.Count() + (uint64_t)count > MAX_PENDING_WORDS) {
        LogMsg(LOG_ERROR, "Char: score words beyond %llu dropped", (unsigned long long)MAX_PENDING_WORDS);
        return;
    }
    list.Append(words, count);
}

void CharCliScoreHistory(uint32_t slices, uint32_t mask) {
    CharCliContext* context = Ctx();
    TArray<uint32_t>& list = context->pendingWordList;
    if (context->score.SetHistory(slices, mask, list.Count(), list.Ptr()))
        FrameBroadcastMsg(CHAR_UI_SCORE_HISTORY, 0, 0);
    else
        LogMsg(LOG_ERROR, "Char: score history of %u slices, mask %#x, %u words dropped", slices, mask,
               list.Count());
    list.Destroy();
}

void CharCliScoreSlice(uint32_t slice, uint32_t mask) {
    CharCliContext* context = Ctx();
    TArray<uint32_t>& list = context->pendingWordList;
    if (context->score.SetSlice(slice, mask, list.Count(), list.Ptr())) {
        // SetSlice has already counted the slice, so slice 4 reports 5.
        const uint32_t payload[1] = {context->score.SliceCount()};
        FrameBroadcastMsg(CHAR_UI_SCORE_SLICE, (uintptr_t)payload, 0);
    } else {
        LogMsg(LOG_ERROR, "Char: score slice %u of %u, mask %#x, %u words dropped", slice,
               context->score.SliceCount(), mask, list.Count());
    }
    list.Clear();
}

uint32_t CharCliScoreEnumTeams(uint32_t* iterator, uint32_t* team) {
    ASSERT(iterator && team);
    return Ctx()->score.EnumTeams(iterator, team) ? 1 : 0;
}

void CharCliGetScoreColumn(uint32_t team, uint32_t column, TArray<uint32_t>* words) {
    Ctx()->score.GetColumn(team, column, words);
}
