// Language ids: which languages the client shows its texts in, the language
// to start with, the order of the language pickers and the string ids of the
// languages' names.
#pragma once

#include <cstdint>

using LanguageId = uint32_t;

enum : LanguageId {
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_KOREAN = 1,
    LANGUAGE_FRENCH = 2,
    LANGUAGE_GERMAN = 3,
    LANGUAGE_ITALIAN = 4,
    LANGUAGE_SPANISH = 5,
    LANGUAGE_CHINESE_TRADITIONAL = 6,
    LANGUAGE_CHINESE_SIMPLIFIED = 7,
    LANGUAGE_JAPANESE = 8,
    LANGUAGE_POLISH = 9,
    LANGUAGE_RUSSIAN = 10,
    // 11 to 16 name no language.
    LANGUAGE_FURTHER = 17,
};

// Per-language slots of the text cache.
constexpr uint32_t LANGUAGES = 18;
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
