// The fix-up rules of localized texts: which bracketed tag applies in which
// language and where. A tag is known by the StrHashI hash of its name.
#pragma once

#include <cstdint>

enum FixupType : uint32_t {
    FIXUP_TYPE_BREAK = 0,
    FIXUP_TYPE_ESCAPE = 1,
    FIXUP_TYPE_GENDER = 2,
    FIXUP_TYPE_PLURAL = 3,
    FIXUP_TYPE_MARKER = 4,
    FIXUP_TYPE_ARTICLE = 5,
    FIXUP_TYPE_PARTICLE = 6,
};

constexpr uint32_t FIXUP_LANGUAGE_ANY = 18;

enum FixupPosition : uint32_t {
    FIXUP_POSITION_AFTER_WORD = 0,     // directly after a word
    FIXUP_POSITION_NOT_AFTER_WORD = 1, // where no word directly precedes
    FIXUP_POSITION_ANYWHERE = 2,
};

// The tags, by the hash of their names.
enum FixupHash : uint32_t {
    FIXUP_HASH_OVERRIDE_MASCULINE = 74965018u,  // the two gender overrides, known only by their hashes
    FIXUP_HASH_M = 193050466u,
    FIXUP_HASH_PROPER = 207286252u,
    FIXUP_HASH_U = 249582594u,
    FIXUP_HASH_E = 249582642u,
    FIXUP_HASH_KO_GWA_WA = 256045730u,  // 과와
    FIXUP_HASH_EINEM = 380853237u,
    FIXUP_HASH_PN = 469753480u,
    FIXUP_HASH_PF = 631346411u,
    FIXUP_HASH_DEN = 737787230u,
    FIXUP_HASH_AN = 756582372u,
    FIXUP_HASH_NOSEP = 797829054u,
    FIXUP_HASH_S = 866511554u,
    FIXUP_HASH_UNDERSCORE = 936022371u,
    FIXUP_HASH_F = 1103992978u,
    FIXUP_HASH_RBRACKET = 1174086064u,
    FIXUP_HASH_KO_EUN_NEUN = 1189525309u,  // 은는
    FIXUP_HASH_EN = 1201176624u,
    FIXUP_HASH_UN = 1201176704u,
    FIXUP_HASH_PLUR = 1221997496u,
    FIXUP_HASH_A = 1526871743u,
    FIXUP_HASH_EINES = 1588564053u,
    FIXUP_HASH_EL = 1725821766u,
    FIXUP_HASH_LBRACKET = 1775630098u,
    FIXUP_HASH_HI = 1846361893u,
    FIXUP_HASH_I = 1863163165u,
    FIXUP_HASH_KO_EURO_RO = 1933144769u,  // 으로로
    FIXUP_HASH_ER = 2001996044u,
    FIXUP_HASH_SEP = 2016226546u,
    FIXUP_HASH_DER = 2049259410u,
    FIXUP_HASH_OVERRIDE_FEMININE = 2116279466u,
    FIXUP_HASH_FEMININE_TEXT = 2181008818u,  // f:" ... "
    FIXUP_HASH_DES = 2181798029u,
    FIXUP_HASH_EINEN = 2258728354u,
    FIXUP_HASH_NULL = 2486806338u,
    FIXUP_HASH_N = 2612514483u,
    FIXUP_HASH_SING = 2672008909u,
    FIXUP_HASH_LE = 2679094220u,
    FIXUP_HASH_P = 2684214105u,
    FIXUP_HASH_ES = 2942741603u,
    FIXUP_HASH_EIN = 3012626176u,
    FIXUP_HASH_THE = 3227984926u,
    FIXUP_HASH_AL = 3487412850u,
    FIXUP_HASH_PM = 3537047912u,
    FIXUP_HASH_DEM = 3689932589u,
    FIXUP_HASH_KO_I_GA = 3848065850u,  // 이가
    FIXUP_HASH_IL = 3890052522u,
    FIXUP_HASH_PLURAL_TEXT = 3900393415u,  // " ... "
    FIXUP_HASH_B = 3900393447u,
    FIXUP_HASH_KO_EUL_REUL = 4070312078u,  // 을를
    FIXUP_HASH_PLURAL_TEXT_PL = 4079463698u,  // pl:" ... "
    FIXUP_HASH_X = 4167578316u,
};

constexpr uint32_t FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR = FIXUP_HASH_SEP;

struct TextFixupRule {
    uint32_t language;  // a LanguageId, or FIXUP_LANGUAGE_ANY
    uint32_t type;      // FixupType
    uint32_t fixup;     // the tag's hash
    uint32_t position;  // FixupPosition
};
using FixupData = TextFixupRule;

constexpr uint32_t TEXT_FIXUP_RULES = 59;
extern const TextFixupRule s_textFixupRules[TEXT_FIXUP_RULES];

// The first rule, in table order, with this hash whose language and position
// fit (FIXUP_LANGUAGE_ANY and FIXUP_POSITION_ANYWHERE fit either side);
// null when none does.
const TextFixupRule* TextFixupRuleFind(uint32_t hash, uint32_t language, uint32_t position);

inline const FixupData* TextFixupFind(uint32_t hash, uint32_t language, uint32_t position) {
    return TextFixupRuleFind(hash, language, position);
}
