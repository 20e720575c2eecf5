// The chat filter's word table: a character tree whose records hold the
// action of each filter level for the word that ends there.
#pragma once

#include <cstdint>

constexpr unsigned FILTER_RECORDS = 2139;
constexpr unsigned FILTER_ROOT_CHILDREN = 172;
constexpr unsigned FILTER_LEVELS = 3;
constexpr unsigned FILTER_MAX_WORD_CHARS = 16;

// Actions of a record at one filter level.
constexpr uint8_t FILTER_ACTION_NONE = 0;
constexpr uint8_t FILTER_ACTION_IN_WORD = 1;     // the match lies inside one word
constexpr uint8_t FILTER_ACTION_ANYWHERE = 2;    // the match may span blanks
constexpr uint8_t FILTER_ACTION_WORD_START = 3;  // the match starts a word
constexpr uint8_t FILTER_ACTION_WHOLE_WORD = 4;  // the match is a whole word

struct FilterRec {
    uint16_t ch;  // folded
    uint16_t firstChild;
    uint16_t childCount;
    uint8_t level[FILTER_LEVELS];
    uint8_t reserved;
};

extern const FilterRec s_filterRecs[FILTER_RECORDS];

// The character the filter compares in place of ch: fullwidth ASCII made
// plain, capitals small, punctuation and blanks a blank, katakana hiragana.
char16_t ConstFilterFoldChar(char16_t ch);
