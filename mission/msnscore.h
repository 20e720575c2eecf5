// The score timers that the server shows during a game, by score index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t SCORE_FLAG_TIME = 0x2;
constexpr uint32_t SCORE_FLAG_COUNTING = 0x8;
// Indexes come from one byte.
constexpr uint32_t SCORE_INDEXES = 256;

struct MsnScore {
    uint32_t flags = 0;
    uint32_t duration = 0;
    std::u16string text;
    uint32_t value = 0;
    std::u16string secondText;
    uint32_t secondValue = 0;
    uint32_t small[2] = {};
    uint32_t time = 0;
};

// The eight values of a timer as message 421 gives them (UI 0xaf).
struct MsnScoreRecord {
    uint32_t flags;
    uint32_t duration;
    const char16_t* text;
    uint32_t value;
    const char16_t* secondText;
    uint32_t secondValue;
    uint32_t small[2];
};

class MsnScoreTable {
public:
    // Replaces the timer at the index; a timer that shows a time starts
    // counting at `now`.
    MsnScore* Set(uint32_t index, const MsnScoreRecord& record, uint32_t now);
    bool Remove(uint32_t index);
    void StartCounting(uint32_t index, uint32_t now);
    void Stop(uint32_t index, uint32_t value);
    uint32_t GetTime(uint32_t index, uint32_t now) const;
    const MsnScore* Get(uint32_t index) const;
    void Clear() { m_scores.clear(); }

private:
    std::vector<std::unique_ptr<MsnScore>> m_scores;
};
