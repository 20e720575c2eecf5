// The chat filter that received texts pass before they are shown: the
// built-in word table, the player's own lists in "ChatFilter.ini" and the
// game's list from the server data file.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr char16_t CHAT_FILTER_WORD = 'w';      // the match must stand as a whole word
constexpr char16_t CHAT_FILTER_ANYWHERE = 'a';  // any occurrence

// Received texts are filtered up to this many units; the rest is cut.
constexpr uint32_t CHAT_TEXT_MAX_UNITS = 4096;

enum ChatFilterAction : uint32_t {
    CHAT_FILTER_CENSOR,
    CHAT_FILTER_SUPPRESS,
};

// Censors or suppresses the text in place; a suppressed text is left empty.
void ChatFilterText(char16_t* text, uint32_t level);

// A list holds {kind, word, 0} entries ended by a zero word. True when the
// text was suppressed.
bool ChatFilterMatch(char16_t* text, const TArray<char16_t>& matches, ChatFilterAction action);
// Appends the words of the file's "ChatFilter" section to the lists (without
// their end words); false when the file does not load.
bool ChatFilterLoadFile(const char16_t* path, TArray<char16_t>* censor, TArray<char16_t>* suppress,
                        bool logFailure);

// Forgets every list, as at process start (tests).
void ChatFilterReset();
