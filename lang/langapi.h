// Language ids: which languages the client shows its texts in, the language
// to start with, the order of the language pickers and the string ids of the
// languages' names.
#pragma once

#include <cstdint>

// The language ids and their count come with the text cache.
#include "engine/text/textapi.h"

// The first string id that names no string: the name of no language.
constexpr uint32_t LANG_NO_TEXT_ID = 100298;

// The languages the client shows its texts in: 0 to 5 and 7.
bool LangIsValid(LanguageId language);
// The language when it is valid; else the user's language when that one is;
// else English.
LanguageId LangFromOs(LanguageId language);
// The languages the pickers list.
uint32_t LangGetCount();
// The picker's order: the user's language first when it is one of them.
LanguageId LangGetEnum(uint32_t index);
uint32_t LangGetNameTextId(LanguageId language);
uint32_t LangGetAltNameTextId(LanguageId language);
