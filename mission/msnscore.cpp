/*
 * Holds score timers in a vector by index, with null where an index has none. A timer's `time` has
 * two meanings: while SCORE_FLAG_COUNTING is set it is the clock value at which the timer read
 * zero, otherwise it is the elapsed time the timer stands at. Set, StartCounting and Stop change
 * the flag and `time` together, and GetTime picks the reading by the flag.
 */
#include "mission/msnscore.h"

#include "base/rtl/rtlassert.h"

MsnScore* MsnScoreTable::Set(uint32_t index, const MsnScoreRecord& record, uint32_t now) {
    ASSERT(index < SCORE_INDEXES);
    if (index >= m_scores.size())
        m_scores.resize(index + 1);
    auto score = std::make_unique<MsnScore>();
    // A counting flag in the record is dropped, since it means something only with a start in
    // `time`.
    score->flags = record.flags & ~SCORE_FLAG_COUNTING;
    score->duration = record.duration;
    score->text = record.text ? record.text : u"";
    score->value = record.value;
    score->secondText = record.secondText ? record.secondText : u"";
    score->secondValue = record.secondValue;
    score->small[0] = record.small[0];
    score->small[1] = record.small[1];
    if (score->flags & SCORE_FLAG_TIME) {
        score->flags |= SCORE_FLAG_COUNTING;
        score->time = now;
    }
    // Frees the old timer, so earlier pointers to it end here.
    m_scores[index] = std::move(score);
    return m_scores[index].get();
}

bool MsnScoreTable::Remove(uint32_t index) {
    if (index >= m_scores.size() || !m_scores[index])
        return false;
    m_scores[index].reset();
    return true;
}

void MsnScoreTable::StartCounting(uint32_t index, uint32_t now) {
    if (index >= m_scores.size() || !m_scores[index])
        return;
    MsnScore& score = *m_scores[index];
    if ((score.flags & SCORE_FLAG_TIME) && !(score.flags & SCORE_FLAG_COUNTING)) {
        // Resumes where it stood: stopped at 300 with `now` at 1000, the start becomes 700 and
        // GetTime reads 300 again.
        score.time = now - score.time;
        score.flags |= SCORE_FLAG_COUNTING;
    }
}

void MsnScoreTable::Stop(uint32_t index, uint32_t value) {
    if (index >= m_scores.size() || !m_scores[index])
        return;
    MsnScore& score = *m_scores[index];
    if ((score.flags & SCORE_FLAG_TIME) && (score.flags & SCORE_FLAG_COUNTING)) {
        score.time = value;
        score.flags &= ~SCORE_FLAG_COUNTING;
    }
}

uint32_t MsnScoreTable::GetTime(uint32_t index, uint32_t now) const {
    const MsnScore* score = Get(index);
    if (!score || !(score->flags & SCORE_FLAG_TIME))
        return 0;
    const uint32_t t = (score->flags & SCORE_FLAG_COUNTING) ? now - score->time : score->time;
    if (!score->duration)
        return t;
    // With a duration of 500 and 300 elapsed, 200 remain; past the end the result is 0, not a
    // wrapped difference.
    return t < score->duration ? score->duration - t : 0;
}

const MsnScore* MsnScoreTable::Get(uint32_t index) const {
    return index < m_scores.size() ? m_scores[index].get() : nullptr;
}
