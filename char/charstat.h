// Stats, faction maxima, account flags, titles and their tiers: numbers the
// server keeps about the local player and the client only shows.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// Visibility bits of accountFlags.
constexpr uint32_t CHAR_STATS_VIS = 8;
constexpr uint32_t CHAR_TITLE_WORDS = 8;
// Title and tier ids the server may name.
constexpr uint32_t CHAR_TITLE_MAX_ID = 0x10000;
// Stats with a meaning of their own.
enum CharStat : uint32_t {
    CHAR_STAT_EXPERIENCE = 0,
    CHAR_STAT_FACTION_A = 1,
    CHAR_STAT_FACTION_B = 3,
    CHAR_STAT_FACTION_D = 5,
    CHAR_STAT_LEVEL = 9,
    CHAR_STAT_FACTION_C = 11,
};

enum CharStatUiMsg : uint32_t {
    CHAR_UI_TITLE_CHANGED = 0x10000065,  // the title id as the value
    CHAR_UI_STAT_CHANGED = 0x10000066,   // the stat as the value
    CHAR_UI_FACTION_A = 0x10000067,      // none
    CHAR_UI_FACTION_B = 0x10000068,
    CHAR_UI_FACTION_C = 0x10000069,
    CHAR_UI_FACTION_D = 0x1000006a,
    CHAR_UI_ACCOUNT_FLAGS = 0x1000006b,  // {mask, flags}
};

// Chat channel of the level line.
constexpr uint32_t CHAR_CHAT_CHANNEL_NOTICE = 10;

struct CharCliTitle {
    uint32_t flags;  // bit 0: points in tenths; low bits 2: against the next tier
    uint32_t points;
    uint32_t tier;
    uint32_t tierStartPoints;
    uint32_t nextTier;
    uint32_t nextTierPoints;  // 0xffffffff: none
    uint32_t rankScale;
    uint32_t lastTier;
    TArray<char16_t> text1;  // empty: none
    TArray<char16_t> text2;
};

struct CharCliTitleTier {
    uint32_t flags;  // bit 0: rank in tenths
    uint32_t rank;
    TArray<char16_t> name;
};

// Receive operations. Stat indexes of 15 or more and title or tier ids of
// CHAR_TITLE_MAX_ID or more come from the server: logged and dropped.
void CharCliStatsSetAll(const uint32_t values[15]);
void CharCliFactionSetA(uint32_t value);
void CharCliFactionSetB(uint32_t value);
void CharCliFactionSetC(uint32_t value);
void CharCliFactionSetD(uint32_t value);
void CharCliStatAdd(uint32_t stat, int32_t delta);
void CharCliAccountFlagsSet(uint32_t bits, uint32_t mask);
void CharCliTitleTierSet(uint32_t tier, uint32_t flags, uint32_t rank, const char16_t* name);
void CharCliTitleSetPoints(uint32_t title, uint32_t points);
void CharCliTitleSet(uint32_t title, const uint32_t words[CHAR_TITLE_WORDS], const char16_t* text1,
                     const char16_t* text2);
// The agent view runs it behind its queued events; copies the increments.
void CharCliStatFlushCallback();
void CharCliStatFlush();

// Queries; the assertions guard the program's own ids.
uint32_t CharCliGetStat(uint32_t stat);
uint32_t CharCliGetFactionA();
uint32_t CharCliGetFactionB();
uint32_t CharCliGetFactionC();
uint32_t CharCliGetFactionD();
void CharCliGetExperienceRange(uint32_t experience, uint32_t* low, uint32_t* high);
uint32_t CharCliGetSkillPrice(uint32_t learned);
uint32_t CharCliGetFactionBalance();
uint32_t CharCliGetAccountFlags();
uint32_t CharCliGetStatVisible(uint32_t vis);
// From the iterator on, the next title with points; -1 when none is left.
int32_t CharCliTitleEnum(uint32_t* iterator);
const CharCliTitle* CharCliGetTitleRecord(uint32_t title);
const char16_t* CharCliGetTitleText1(uint32_t title);
const char16_t* CharCliGetTitleText2(uint32_t title);
uint32_t CharCliGetTitlePoints(uint32_t title);
const CharCliTitleTier* CharCliGetTitleTierRecord(uint32_t tier);
const char16_t* CharCliGetTitleTierName(uint32_t tier, uint32_t sexFlag, uint32_t withRank);
const char16_t* CharCliFormatTitleRank(uint32_t flags, uint32_t value);
