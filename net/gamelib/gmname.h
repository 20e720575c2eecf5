// Rules of character names, guild names and guild tags for each script the
// game offers, name normalising and the e-mail filter of the account screens.
#pragma once

#include <cstdint>

// Name modes.
constexpr unsigned NAME_MODE_CHS = 0;
constexpr unsigned NAME_MODE_CHT = 1;
constexpr unsigned NAME_MODE_ENGLISH = 2;
constexpr unsigned NAME_MODE_JPN = 3;
constexpr unsigned NAME_MODE_KOREAN = 4;
constexpr unsigned NAME_MODES = 5;

// Name kinds of the name creator.
constexpr unsigned NAME_CREATOR_TYPE_CHARACTER = 0;
constexpr unsigned NAME_CREATOR_TYPE_GUILD = 1;
constexpr unsigned NAME_CREATOR_TYPE_TAG = 2;
constexpr unsigned NAME_CREATOR_TYPES = 3;

// The name creator's destination buffer, in characters.
constexpr unsigned NAME_CREATOR_DST_CHARS = 33;

// Rule bits; the same bits report the failed rules.
constexpr uint32_t NAME_RULE_FLAG_MAXIMUM_CHARS = 0x01;
constexpr uint32_t NAME_RULE_FLAG_MINIMUM_CHARS = 0x02;
constexpr uint32_t NAME_RULE_FLAG_NATIVE_CHARS = 0x04;
constexpr uint32_t NAME_RULE_FLAG_TWO_WORDS = 0x08;
constexpr uint32_t NAME_RULE_FLAG_NO_FOREIGN_CHARS = 0x10;
constexpr uint32_t NAME_RULE_FLAG_NO_DIGITS = 0x20;
constexpr uint32_t NAME_RULE_FLAG_NO_SPACES = 0x40;

constexpr uint32_t NAME_RULE_FLAGS_ENGLISH_FORCE = 0x33;
constexpr uint32_t NAME_RULE_FLAGS_CHS_FORCE = 0x73;
constexpr uint32_t NAME_RULE_FLAGS_CHT_FORCE = 0x73;
constexpr uint32_t NAME_RULE_FLAGS_JPN_FORCE = 0x73;

// Option bits of a validation.
constexpr uint32_t NAME_OPTION_ONE_WORD = 0x1;      // a single word is accepted
constexpr uint32_t NAME_OPTION_CAPITALS_ANY = 0x2;  // capitals may stand anywhere
constexpr uint32_t NAME_OPTION_SINGLE_COUNT = 0x4;  // every character counts 1

// Option bits of the e-mail filter.
constexpr uint32_t NAME_EMAIL_NO_DOMAIN_DOT = 0x2;  // "*@*" instead of "*@*.*"
constexpr uint32_t NAME_EMAIL_SEPARATORS = 0x4;     // ';' and '\' allowed, '\' stands for '@'

// Results of the normaliser and the e-mail filter.
constexpr int GM_NAME_OK = 0;
constexpr int GM_NAME_TOO_SHORT = 27;
constexpr int GM_NAME_INVALID_CHAR = 28;
constexpr int GM_NAME_TOO_LONG = 30;

uint32_t GmNameGetRules(unsigned nameMode);
uint32_t GmNameGetTagRules(unsigned nameMode);
const unsigned* GmNameGetModes(int territory, unsigned* nameModeCount);
const unsigned* GmNameGetTagModes(int territory, unsigned* nameModeCount);
void GmNameGetCharacterLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);
void GmNameGetGuildLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);
void GmNameGetTagLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);

// Each writes the marked-up copy of src to dst (failed characters as '#')
// and returns nothing; the failed rules and the room left go to the outs.
void GmNameValidateCharacter(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                             uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);
void GmNameValidateGuild(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                         uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);
void GmNameValidateTag(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                       uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);

// The validators of each mode, with the caller's limits, rules and options.
using GmNameValidator = void (*)(char16_t* dst, const char16_t* src, unsigned maxDstChars,
                                 unsigned minValidChars, unsigned maxValidChars, uint32_t nameRules,
                                 uint32_t options, uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);
void GmNameValidateEnglish(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned minValidChars,
                           unsigned maxValidChars, uint32_t nameRules, uint32_t options,
                           uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);
void GmNameValidateChs(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned minValidChars,
                       unsigned maxValidChars, uint32_t nameRules, uint32_t options, uint32_t* failedRuleFlags,
                       unsigned* vacantEnglishCount);
void GmNameValidateCht(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned minValidChars,
                       unsigned maxValidChars, uint32_t nameRules, uint32_t options, uint32_t* failedRuleFlags,
                       unsigned* vacantEnglishCount);
void GmNameValidateJpn(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned minValidChars,
                       unsigned maxValidChars, uint32_t nameRules, uint32_t options, uint32_t* failedRuleFlags,
                       unsigned* vacantEnglishCount);
void GmNameValidateKorean(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned minValidChars,
                          unsigned maxValidChars, uint32_t nameRules, uint32_t options,
                          uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);

// Single blanks between capitalised words; 27 when fewer than two
// characters remain, else 0.
int GmNameNormalize(char16_t* name);

// Copies src to dst with invalid characters as '#': 0, 27 (incomplete),
// 28 (an invalid character) or 30 (too long, cut).
int GmNameFilterEmail(char16_t* dst, const char16_t* src, unsigned cchMaxDst, uint32_t options);
// The same on a copy of src with its letters made small.
int GmNameFilterEmailA(char16_t* dst, const char16_t* src, unsigned cchMaxDst, uint32_t options);
bool GmNameValidateEmailChar(char16_t ch, uint32_t options);
