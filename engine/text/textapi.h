// Coded text: language-neutral coded strings, their building and checking,
// and their asynchronous decoding into display text from the per-language
// string files. Everything works on the calling thread's text context
// (property slot 6); nothing here is shared between threads.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// ---------------------------------------------------------------------------
// Languages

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

// ---------------------------------------------------------------------------
// Coded strings: zero-terminated arrays of 16-bit words.

constexpr char16_t TERM_FINAL = 0;         // end of the whole string
constexpr char16_t TERM_INTERMEDIATE = 1;  // end of a literal text, a nested string or a literal segment
constexpr char16_t CONCAT_CODED = 2;       // a coded segment follows
constexpr char16_t CONCAT_LITERAL = 3;     // a literal segment follows
constexpr char16_t STRING_CHAR_FIRST = 10; // lowest character of literal text (line feed)

constexpr char16_t WORD_VALUE_BASE = 0x100;  // a number digit d is stored as this + d
constexpr char16_t WORD_BIT_MORE = 0x8000;   // set on every word of a number but its last
constexpr uint32_t WORD_DIGIT_BASE = 0x7F00; // numbers are written in this base
constexpr uint32_t WORD_DIGIT_MAX = WORD_DIGIT_BASE - 1;

// Parameter tags, stored as WORD_VALUE_BASE + tag. Tag 0 ends a parameter
// list of the building calls and is never stored.
enum TextParamTag : uint32_t {
    TEXT_PARAM_END = 0,
    TEXT_PARAM_NUM1 = 1,  // to TEXT_PARAM_NUM1 + 5: numbers ("%num1%" to "%num6%")
    TEXT_PARAM_STR1 = 7,  // to 9: literal texts ("%str1%" to "%str3%")
    TEXT_PARAM_CODED1 = 10,  // to 12: nested coded strings (also "%str1%" to "%str3%")
    TEXT_PARAM_PLAYER1 = 13,  // to 15: player ids, replaced by names before decoding
    TEXT_PARAM_TAGS = 16,
};

inline bool IsParam(char16_t word) {
    return word > WORD_VALUE_BASE && word < WORD_VALUE_BASE + TEXT_PARAM_TAGS;
}
inline bool IsParamNumeric(uint32_t tag) {
    return (tag >= TEXT_PARAM_NUM1 && tag < TEXT_PARAM_STR1) || (tag >= TEXT_PARAM_PLAYER1 && tag < TEXT_PARAM_TAGS);
}
inline bool IsParamLiteral(uint32_t tag) {
    return tag >= TEXT_PARAM_STR1 && tag < TEXT_PARAM_CODED1;
}
inline bool IsParamSegment(uint32_t tag) {
    return tag >= TEXT_PARAM_CODED1 && tag < TEXT_PARAM_PLAYER1;
}

// The number of string ids the client knows (the first id that names none).
constexpr uint32_t TEXT_STRING_IDS = 100298;

// Building. A parameter list is pairs (tag, value) ended by TEXT_PARAM_END;
// the value is an unsigned 32-bit number for numeric tags, a zero-terminated
// 16-bit text for literal tags and a coded string for nested tags. Results
// in temporary buffers stay valid until the next TextBuffersRelease of the
// same thread; the checks of these calls are fatal (they guard the
// program's own strings).
const char16_t* TextMakeCoded(uint32_t id);
const char16_t* TextMakeCodedV(uint32_t id, ...);
const char16_t* TextMakeCodedInArray(TArray<char16_t>* array, uint32_t id);
const char16_t* TextMakeCodedInArrayV(TArray<char16_t>* array, uint32_t id, ...);
// Id and key of the prefix, then the given parameters.
const char16_t* TextMakeCodedTemplateV(const char16_t* prefix, ...);
const char16_t* TextAppendCodedInArray(TArray<char16_t>* array, uint32_t id);
const char16_t* TextAppendCodedInArrayV(TArray<char16_t>* array, uint32_t id, ...);
const char16_t* TextConcatCodedInArray(TArray<char16_t>* array, const char16_t* codedString);
const char16_t* TextAppendCoded(const char16_t* existing, uint32_t id);
const char16_t* TextAppendCodedV(const char16_t* existing, uint32_t id, ...);
const char16_t* TextConcatCoded(const char16_t* existing, const char16_t* codedString);

// The gate for strings from servers and files: never fatal.
bool TextValidateCoded(const char16_t* string);
// A copy in which every parameter with a tag from lowest to highest (at most
// three numeric tags) is replaced by the coded string the callback gives for
// its value (a nested parameter) or, when it gives none, by an empty literal
// parameter. An invalid string, or an invalid result, gives the string of
// id 0. Never fatal for the string's content.
using FTextRewrite = const char16_t* (*)(uint32_t value);
const char16_t* TextRewriteCoded(const char16_t* string, uint32_t lowestTag, uint32_t highestTag,
                                 FTextRewrite callback);

// The string count and the table of secured ids (one bit per id; the table
// is the caller's and is not copied). Set once.
void TextSetStringCount(uint32_t count, const uint32_t* securityTable);
// Returns the temporary buffers to the free list, keeping at most 16.
void TextBuffersRelease();

// ---------------------------------------------------------------------------
// String files and decoding

// Asks for a string file (by archive file id) that a request needs; the
// download layer installs it. Called once per file, when it is first polled.
using FTextDownload = void (*)(uint32_t fileId);
void TextSetDownloadFunc(FTextDownload func, uint32_t stringsPerFile);
// File k of the language holds the strings k x stringsPerFile to
// (k + 1) x stringsPerFile - 1; names are archive file-id paths.
void TextSetLanguageFiles(LanguageId language, uint32_t count, const char16_t* const names[]);
// Advances the cache by the milliseconds since the last call: drops idle
// strings, polls pending files and hands arrived strings to their requests.
void TextUpdate(uint32_t elapsedMs);

// The finished text is valid only during the call.
using FTextDecodeResult = void (*)(void* param, const char16_t* text);
// Decodes a valid coded string into the context's language; the result
// function is called once, possibly before TextDecode returns.
void TextDecode(const char16_t* codedString, FTextDecodeResult resultFunc, void* param);
// Cancels every active request with exactly this pair: no call follows.
void TextDecodeCancel(FTextDecodeResult resultFunc, void* param);
void TextSetLanguage(LanguageId language);
LanguageId TextGetLanguage();
// 1 selects feminine forms.
void TextSetGender(uint32_t gender);
