/*
 * Checks character, guild and tag names against the naming rules of a script mode, writing a copy
 * with offending characters as '#', and also normalizes names and filters e-mail addresses. The
 * call for each kind of name picks limits, rules and options; ValidateKind then goes through a
 * table indexed by mode to a validator that asserts its required rules and enters the shared
 * Validate. Validate classifies each character, checks it against the class before it, and reports
 * the failures the given rules name. The file keeps no changing state, so results depend on the
 * arguments alone.
 */
#include "net/gamelib/gmname.h"

#include <vector>

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/unicode.h"

namespace {

// Character classes of the validators; CLASS_MISPLACED is added to a
// character that may not follow its predecessor.
constexpr uint32_t CLASS_OTHER = 0x01;
constexpr uint32_t CLASS_SPACE = 0x02;
constexpr uint32_t CLASS_SMALL = 0x04;
constexpr uint32_t CLASS_CAPITAL = 0x08;
constexpr uint32_t CLASS_DIGIT = 0x10;
constexpr uint32_t CLASS_HANGUL = 0x20;
constexpr uint32_t CLASS_IDEOGRAPH = 0x40;
constexpr uint32_t CLASS_KANA = 0x80;
constexpr uint32_t CLASS_MIDDLE_DOT = 0x100;
constexpr uint32_t CLASS_LONG_VOWEL = 0x200;
constexpr uint32_t CLASS_MISPLACED = 0x400;

// No restriction on the predecessor.
constexpr uint32_t AFTER_ANY = 0xffffffff;

constexpr char16_t JPN_MIDDLE_DOT = 0x30FB;
constexpr char16_t JPN_LONG_VOWEL = 0x30FC;

// What a classifier says about one character, without knowing its neighbours. Validate compares
// `after` with the class of the previous character, and AFTER_ANY skips that check.
struct CharClass {
    uint32_t cls;
    uint32_t after;  // predecessor classes it may follow
    bool twice;      // counts 2
    bool hidden;     // always written as '#'
};

bool IsDigit(char16_t c) {
    return c >= '0' && c <= '9';
}
bool IsCapital(char16_t c) {
    return c >= 'A' && c <= 'Z';
}
bool IsSmall(char16_t c) {
    return c >= 'a' && c <= 'z';
}

// A name starts as if after a space, so by default every word needs a capital first and small
// letters after it: "Al Bo" passes, while the second letter of "AL" is misplaced.
CharClass ClassifyEnglish(char16_t c, uint32_t rules, uint32_t options) {
    if (IsCapital(c)) {
        const uint32_t after = (options & NAME_OPTION_CAPITALS_ANY)
                                   ? CLASS_OTHER | CLASS_SPACE | CLASS_SMALL | CLASS_CAPITAL
                                   : CLASS_OTHER | CLASS_SPACE;
        return {CLASS_CAPITAL, after, false, false};
    }
    if (IsSmall(c))
        return {CLASS_SMALL, CLASS_OTHER | CLASS_SMALL | CLASS_CAPITAL, false, false};
    // A space may follow anything but a space, which rules out double spaces and, with the default
    // starting class, a leading one.
    if (c == ' ')
        return {CLASS_SPACE, ~CLASS_SPACE, false, (rules & NAME_RULE_FLAG_NO_SPACES) != 0};
    if (IsDigit(c))
        return {CLASS_DIGIT, AFTER_ANY, false, true};
    return {CLASS_OTHER, AFTER_ANY, false, true};
}

// Latin letters beside ideographs (and kana): small letters continue a word
// of any script, capitals start one.
CharClass ClassifyLatin(char16_t c, uint32_t options, uint32_t scripts) {
    if (IsCapital(c)) {
        const uint32_t after = (options & NAME_OPTION_CAPITALS_ANY)
                                   ? CLASS_OTHER | CLASS_SPACE | CLASS_SMALL | CLASS_CAPITAL | scripts
                                   : CLASS_OTHER | CLASS_SPACE;
        return {CLASS_CAPITAL, after, false, false};
    }
    // A digit is not in this set, so outside English mode a small letter after a digit is hidden
    // as well: "A1b" comes out as "A##" here but as "A#b" in English mode.
    if (IsSmall(c))
        return {CLASS_SMALL, CLASS_OTHER | CLASS_SMALL | CLASS_CAPITAL | scripts, false, false};
    if (IsDigit(c))
        return {CLASS_DIGIT, AFTER_ANY, false, true};
    // Spaces are hidden in these modes whatever the rules; Validate adds the matching failure
    // flag.
    if (c == ' ')
        return {CLASS_SPACE, AFTER_ANY, false, true};
    return {CLASS_OTHER, AFTER_ANY, false, true};
}

CharClass ClassifyChinese(char16_t c, uint32_t options, uint8_t cjkFlag) {
    // The flag selects the character set of the mode. An ideograph outside it falls through to
    // ClassifyLatin and ends up hidden as CLASS_OTHER.
    if (CjkCharGetFlags(c) & cjkFlag)
        return {CLASS_IDEOGRAPH, AFTER_ANY, true, false};
    return ClassifyLatin(c, options, CLASS_IDEOGRAPH);
}

CharClass ClassifyJpn(char16_t c, uint32_t options) {
    if (CjkCharGetFlags(c) & UNICODE_CJK_JIS_LEVEL1)
        return {CLASS_IDEOGRAPH, AFTER_ANY, true, false};
    // This and the long vowel lie inside the kana range tested below, so they must come first or
    // they would be accepted in any position. Neither may start a name or follow itself.
    if (c == JPN_MIDDLE_DOT)
        return {CLASS_MIDDLE_DOT, CLASS_SMALL | CLASS_CAPITAL | CLASS_DIGIT | CLASS_IDEOGRAPH | CLASS_KANA, true,
                false};
    if (c == JPN_LONG_VOWEL)
        return {CLASS_LONG_VOWEL, CLASS_IDEOGRAPH | CLASS_KANA, true, false};
    if ((c >= 0x3041 && c <= 0x3094) || (c >= 0x30A1 && c <= 0x30FC))
        return {CLASS_KANA, AFTER_ANY, true, false};
    return ClassifyLatin(c, options, CLASS_IDEOGRAPH | CLASS_KANA);
}

// Unlike the other modes, digits are shown unless the rules forbid them, and a small letter may
// follow one. A capital may not, even with NAME_OPTION_CAPITALS_ANY. Hangul syllables count once.
CharClass ClassifyKorean(char16_t c, uint32_t rules, uint32_t options) {
    if (c >= 0xAC00 && c <= 0xD7A3)
        return {CLASS_HANGUL, AFTER_ANY, false, false};
    if (IsCapital(c)) {
        const uint32_t after = (options & NAME_OPTION_CAPITALS_ANY)
                                   ? CLASS_OTHER | CLASS_SPACE | CLASS_SMALL | CLASS_CAPITAL | CLASS_HANGUL
                                   : CLASS_OTHER | CLASS_SPACE;
        return {CLASS_CAPITAL, after, false, false};
    }
    if (IsSmall(c))
        return {CLASS_SMALL, CLASS_OTHER | CLASS_SMALL | CLASS_CAPITAL | CLASS_DIGIT | CLASS_HANGUL, false, false};
    if (IsDigit(c))
        return {CLASS_DIGIT, AFTER_ANY, false, (rules & NAME_RULE_FLAG_NO_DIGITS) != 0};
    if (c == ' ')
        return {CLASS_SPACE, ~CLASS_SPACE, false, (rules & NAME_RULE_FLAG_NO_SPACES) != 0};
    return {CLASS_OTHER, AFTER_ANY, false, true};
}

CharClass Classify(unsigned mode, char16_t c, uint32_t rules, uint32_t options) {
    switch (mode) {
        case NAME_MODE_CHS:
            return ClassifyChinese(c, options, UNICODE_CJK_GB2312);
        case NAME_MODE_CHT:
            return ClassifyChinese(c, options, UNICODE_CJK_BIG5);
        case NAME_MODE_ENGLISH:
            return ClassifyEnglish(c, rules, options);
        case NAME_MODE_JPN:
            return ClassifyJpn(c, options);
        // Korean takes whatever the other cases leave, so the mode must have been range-checked by
        // the caller.
        default:
            return ClassifyKorean(c, rules, options);
    }
}

// Marks a trailing character that may not end the name.
void FailTrailing(char16_t* dst, const char16_t* src, unsigned count, char16_t a, char16_t b, uint32_t* failed) {
    // Tests the source, because the copy may already hold '#' at this place.
    if (count && (src[count - 1] == a || src[count - 1] == b)) {
        dst[count - 1] = '#';
        *failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
    }
}

// Makes one pass that copies, classifies and counts, then derives the failure flags from the set
// of classes seen. vacantEnglishCount receives the room left, in characters that count once.
void Validate(unsigned mode, char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned minValidChars,
              unsigned maxValidChars, uint32_t nameRules, uint32_t options, uint32_t* failedRuleFlags,
              unsigned* vacantEnglishCount) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(failedRuleFlags);
    ASSERT(vacantEnglishCount);
    ASSERT(1 < maxDstChars);
    ASSERT(1 < maxValidChars);

    const bool single = (options & NAME_OPTION_SINGLE_COUNT) != 0;
    uint32_t failed = 0;
    // Drops by one for each character and by one more for those that count twice, stopping at 0.
    // With a maximum of 16, two ideographs and one letter leave 11.
    unsigned vacant = maxValidChars;
    unsigned count = 0;
    unsigned extra = 0;
    // Starting as CLASS_SPACE makes the first letter behave like the start of a word; CLASS_OTHER
    // lets a small letter or a space begin the name.
    uint32_t prev = (options & NAME_OPTION_CAPITALS_ANY) ? CLASS_OTHER : CLASS_SPACE;
    uint32_t seen = 0;
    bool terminated = false;

    // A source with no terminator within maxDstChars leaves the loop with terminated unset and
    // counts as too long.
    while (count < maxDstChars) {
        const char16_t c = src[count];
        dst[count] = c;
        if (!c) {
            terminated = true;
            break;
        }
        const CharClass k = Classify(mode, c, nameRules, options);
        uint32_t cls = k.cls;
        bool hidden = k.hidden;
        // A misplaced character is hidden but keeps its own class for the next comparison, so one
        // mistake does not by itself mark what follows.
        if (k.after != AFTER_ANY && !(k.after & prev)) {
            cls |= CLASS_MISPLACED;
            hidden = true;
        }
        if (hidden)
            dst[count] = '#';
        if (vacant)
            --vacant;
        if (k.twice && !single) {
            ++extra;
            if (vacant)
                --vacant;
        }
        seen |= cls;
        ++count;
        // A digit is already hidden in English mode; passing it on as CLASS_OTHER keeps the letter
        // after it from being marked too.
        prev = (mode == NAME_MODE_ENGLISH && k.cls == CLASS_DIGIT) ? CLASS_OTHER : k.cls;
    }
    if (!terminated)
        failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;

    // The length the limits apply to: three ideographs give count 3 and extra 3, so 6, or 3 with
    // NAME_OPTION_SINGLE_COUNT.
    const unsigned length = count + extra;
    if (length < minValidChars)
        failed |= NAME_RULE_FLAG_MINIMUM_CHARS;
    // An empty name returns early: there is no last character to inspect, and it lacks both a
    // second word and any native character. Its copy is already terminated by the loop.
    if (!count) {
        failed |= mode == NAME_MODE_ENGLISH ? NAME_RULE_FLAG_TWO_WORDS : NAME_RULE_FLAG_NATIVE_CHARS;
        *failedRuleFlags = failed & nameRules;
        *vacantEnglishCount = vacant;
        return;
    }
    if (length > maxValidChars)
        failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;
    if (seen & (CLASS_OTHER | CLASS_MISPLACED))
        failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
    if ((seen & CLASS_DIGIT) && (mode != NAME_MODE_KOREAN || (nameRules & NAME_RULE_FLAG_NO_DIGITS)))
        failed |= NAME_RULE_FLAG_NO_DIGITS;

    const bool spaces = (seen & CLASS_SPACE) != 0;
    switch (mode) {
        case NAME_MODE_ENGLISH:
        case NAME_MODE_KOREAN:
            // Where spaces are forbidden each one is already hidden, so a trailing one needs
            // separate handling just where they are allowed.
            if (nameRules & NAME_RULE_FLAG_NO_SPACES) {
                if (spaces)
                    failed |= NAME_RULE_FLAG_NO_SPACES;
            } else {
                FailTrailing(dst, src, count, ' ', ' ', &failed);
            }
            if (mode == NAME_MODE_ENGLISH) {
                // One word is enough if spaces are forbidden or the option says so; otherwise an
                // English name needs a space in it.
                if (!(nameRules & NAME_RULE_FLAG_NO_SPACES) && !spaces && !(options & NAME_OPTION_ONE_WORD))
                    failed |= NAME_RULE_FLAG_TWO_WORDS;
            } else if ((nameRules & NAME_RULE_FLAG_NATIVE_CHARS) && !(seen & CLASS_HANGUL)) {
                failed |= NAME_RULE_FLAG_NATIVE_CHARS;
            }
            break;
        case NAME_MODE_JPN:
            FailTrailing(dst, src, count, JPN_MIDDLE_DOT, ' ', &failed);
            if ((nameRules & NAME_RULE_FLAG_NATIVE_CHARS) && !(seen & (CLASS_IDEOGRAPH | CLASS_KANA)))
                failed |= NAME_RULE_FLAG_NATIVE_CHARS;
            if (spaces)
                failed |= NAME_RULE_FLAG_NO_SPACES;
            break;
        default:
            if (spaces)
                failed |= NAME_RULE_FLAG_NO_SPACES;
            if ((nameRules & NAME_RULE_FLAG_NATIVE_CHARS) && !(seen & CLASS_IDEOGRAPH))
                failed |= NAME_RULE_FLAG_NATIVE_CHARS;
            break;
    }

    // Failures the caller did not ask about are dropped here, though their '#' marks stay in dst.
    failed &= nameRules;
    if (failed & NAME_RULE_FLAG_MAXIMUM_CHARS) {
        // A copy whose source did not end gets its terminator here, which depends on the maximum
        // rule being among nameRules. The smaller of the two positions keeps the write inside dst.
        const unsigned end = count < maxDstChars - 1 ? count : maxDstChars - 1;
        dst[end] = 0;
        // Characters that count twice push the ones after them further out.
        unsigned before = 0;
        // Hides what lies beyond the limit. With a maximum of 16 and nine ideographs, the ninth
        // has i = 8 and before = 8, reaches 16 and becomes '#'. The source is classified again
        // because dst may already hold marks.
        for (unsigned i = 0; i < end; ++i) {
            if (i + before >= maxValidChars)
                dst[i] = '#';
            if (!single && Classify(mode, src[i], nameRules, options).twice)
                ++before;
        }
    }
    *failedRuleFlags = failed;
    *vacantEnglishCount = vacant;
}

struct Limits {
    unsigned min;
    unsigned max;
};

// Tables of NAME_MODES entries are indexed by the name mode, so they must all keep the order in
// which VALIDATORS lists its functions.
constexpr uint32_t NAME_RULES[NAME_MODES] = {0x77, 0x77, 0x3b, 0x77, 0x17};
constexpr uint32_t TAG_RULES = 0x73;
// Capitals may stand anywhere in a tag and an ideograph counts once, so the limit of 4 allows four
// ideographs.
constexpr uint32_t TAG_OPTIONS = NAME_OPTION_CAPITALS_ANY | NAME_OPTION_SINGLE_COUNT;
// In counted length, not characters: where ideographs count twice, 4 to 16 means two to eight of
// them.
constexpr Limits CHARACTER_LIMITS[NAME_MODES] = {{4, 16}, {3, 16}, {3, 19}, {4, 16}, {3, 19}};
constexpr Limits GUILD_LIMITS[NAME_MODES] = {{4, 16}, {3, 16}, {3, 31}, {4, 16}, {3, 31}};
constexpr Limits TAG_LIMITS = {2, 4};

constexpr unsigned TERRITORIES = 7;
// Only the first `count` entries of modes are meaningful; with a count of 1 the second is a zero
// filler, which must not be read as a mode.
struct TerritoryModes {
    unsigned count;
    unsigned modes[2];
};
constexpr TerritoryModes NAME_MODES_OF[TERRITORIES] = {
    {1, {NAME_MODE_ENGLISH}},
    {2, {NAME_MODE_KOREAN, NAME_MODE_ENGLISH}},
    {1, {NAME_MODE_ENGLISH}},
    {2, {NAME_MODE_CHT, NAME_MODE_ENGLISH}},
    {2, {NAME_MODE_JPN, NAME_MODE_ENGLISH}},
    {2, {NAME_MODE_CHS, NAME_MODE_ENGLISH}},
    {2, {NAME_MODE_CHS, NAME_MODE_ENGLISH}},
};
// Each entry equals the first mode of the same territory in NAME_MODES_OF.
constexpr unsigned TAG_MODE_OF[TERRITORIES] = {NAME_MODE_ENGLISH, NAME_MODE_KOREAN, NAME_MODE_ENGLISH,
                                               NAME_MODE_CHT,     NAME_MODE_JPN,    NAME_MODE_CHS,
                                               NAME_MODE_CHS};

// A negative or unknown territory uses row 0, which is English, so table lookups stay in range.
unsigned TerritoryIndex(int territory) {
    return territory >= 0 && (unsigned)territory < TERRITORIES ? (unsigned)territory : 0;
}

void GetLimits(const Limits* table, unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    // An unknown mode yields 0 and 0, with no read from the table.
    if (nameMode >= NAME_MODES) {
        *cchMin = 0;
        *cchMax = 0;
        return;
    }
    *cchMin = table[nameMode].min;
    *cchMax = table[nameMode].max;
}

constexpr GmNameValidator VALIDATORS[NAME_MODES] = {GmNameValidateChs, GmNameValidateCht, GmNameValidateEnglish,
                                                    GmNameValidateJpn, GmNameValidateKorean};

// The common step of the three kinds of name. The mode is asserted here before it indexes
// VALIDATORS; callers guard their own table reads by passing empty limits for an unknown mode.
void ValidateKind(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode, uint32_t* failedRuleFlags,
                  unsigned* vacantEnglishCount, Limits limits, uint32_t rules, uint32_t options) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(cchMaxDst);
    ASSERT(failedRuleFlags);
    ASSERT(vacantEnglishCount);
    ASSERT((unsigned)nameMode < NAME_MODES);
    VALIDATORS[nameMode](dst, src, cchMaxDst, limits.min, limits.max, rules, options, failedRuleFlags,
                         vacantEnglishCount);
}

bool IsBlank(char16_t c) {
    return (c >= 9 && c <= 13) || c == ' ';
}

}  // namespace

uint32_t GmNameGetRules(unsigned nameMode) {
    return nameMode < NAME_MODES ? NAME_RULES[nameMode] : 0;
}

uint32_t GmNameGetTagRules(unsigned) {
    return TAG_RULES;
}

// The result points into a constant table, so it stays valid and must not be freed; read no more
// than nameModeCount entries.
const unsigned* GmNameGetModes(int territory, unsigned* nameModeCount) {
    ASSERT(nameModeCount);
    const TerritoryModes& entry = NAME_MODES_OF[TerritoryIndex(territory)];
    *nameModeCount = entry.count;
    return entry.modes;
}

const unsigned* GmNameGetTagModes(int territory, unsigned* nameModeCount) {
    ASSERT(nameModeCount);
    *nameModeCount = 1;
    // Points at a single element, matching the count of 1.
    return &TAG_MODE_OF[TerritoryIndex(territory)];
}

void GmNameGetCharacterLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    GetLimits(CHARACTER_LIMITS, nameMode, cchMin, cchMax);
}

void GmNameGetGuildLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    GetLimits(GUILD_LIMITS, nameMode, cchMin, cchMax);
}

void GmNameGetTagLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    ASSERT(cchMin);
    ASSERT(cchMax);
    const bool known = nameMode < NAME_MODES;
    *cchMin = known ? TAG_LIMITS.min : 0;
    *cchMax = known ? TAG_LIMITS.max : 0;
}

void GmNameValidateCharacter(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                             uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    const Limits limits = nameMode < NAME_MODES ? CHARACTER_LIMITS[nameMode] : Limits{};
    // Options of 0 mean that words start with a capital, capitals inside a word are misplaced and
    // wide characters count twice.
    ValidateKind(dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount, limits,
                 GmNameGetRules(nameMode), 0);
}

void GmNameValidateGuild(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                         uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    const Limits limits = nameMode < NAME_MODES ? GUILD_LIMITS[nameMode] : Limits{};
    ValidateKind(dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount, limits,
                 GmNameGetRules(nameMode), 0);
}

void GmNameValidateTag(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                       uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    // Tags share one set of limits and rules in every mode; the mode still selects the classifier.
    ValidateKind(dst, src, cchMaxDst, nameMode, failedRuleFlags, vacantEnglishCount, TAG_LIMITS, TAG_RULES,
                 TAG_OPTIONS);
}

void GmNameValidateEnglish(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned minValidChars,
                           unsigned maxValidChars, uint32_t nameRules, uint32_t options,
                           uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    // Validate reports just the failures named in nameRules, so leaving out a required flag would
    // let that failure go unreported.
    ASSERT((nameRules & NAME_RULE_FLAGS_ENGLISH_FORCE) == NAME_RULE_FLAGS_ENGLISH_FORCE);
    Validate(NAME_MODE_ENGLISH, dst, src, maxDstChars, minValidChars, maxValidChars, nameRules, options,
             failedRuleFlags, vacantEnglishCount);
}

void GmNameValidateChs(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned minValidChars,
                       unsigned maxValidChars, uint32_t nameRules, uint32_t options, uint32_t* failedRuleFlags,
                       unsigned* vacantEnglishCount) {
    ASSERT((nameRules & NAME_RULE_FLAGS_CHS_FORCE) == NAME_RULE_FLAGS_CHS_FORCE);
    Validate(NAME_MODE_CHS, dst, src, maxDstChars, minValidChars, maxValidChars, nameRules, options,
             failedRuleFlags, vacantEnglishCount);
}

void GmNameValidateCht(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned minValidChars,
                       unsigned maxValidChars, uint32_t nameRules, uint32_t options, uint32_t* failedRuleFlags,
                       unsigned* vacantEnglishCount) {
    ASSERT((nameRules & NAME_RULE_FLAGS_CHT_FORCE) == NAME_RULE_FLAGS_CHT_FORCE);
    Validate(NAME_MODE_CHT, dst, src, maxDstChars, minValidChars, maxValidChars, nameRules, options,
             failedRuleFlags, vacantEnglishCount);
}

void GmNameValidateJpn(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned minValidChars,
                       unsigned maxValidChars, uint32_t nameRules, uint32_t options, uint32_t* failedRuleFlags,
                       unsigned* vacantEnglishCount) {
    ASSERT((nameRules & NAME_RULE_FLAGS_JPN_FORCE) == NAME_RULE_FLAGS_JPN_FORCE);
    Validate(NAME_MODE_JPN, dst, src, maxDstChars, minValidChars, maxValidChars, nameRules, options,
             failedRuleFlags, vacantEnglishCount);
}

void GmNameValidateKorean(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned minValidChars,
                          unsigned maxValidChars, uint32_t nameRules, uint32_t options,
                          uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    ASSERT(nameRules &
           (NAME_RULE_FLAG_MAXIMUM_CHARS | NAME_RULE_FLAG_MINIMUM_CHARS | NAME_RULE_FLAG_NO_FOREIGN_CHARS));
    Validate(NAME_MODE_KOREAN, dst, src, maxDstChars, minValidChars, maxValidChars, nameRules, options,
             failedRuleFlags, vacantEnglishCount);
}

// Rewrites the name in place with single spaces between words, the first letter of each word
// raised and the rest lowered: "  aNNA   lee " becomes "Anna Lee". Needs a terminated, writable
// buffer; the result never grows.
int GmNameNormalize(char16_t* name) {
    ASSERT(name);
    // The writer never passes the reader: each blank it adds stands for at
    // least one skipped.
    const char16_t* read = name;
    char16_t* write = name;
    unsigned letters = 0;
    for (;;) {
        // Trailing blanks are consumed here and the loop then ends before a separator is written,
        // so none is left at the end.
        while (IsBlank(*read))
            ++read;
        if (!*read)
            break;
        if (write != name)
            *write++ = ' ';
        bool first = true;
        for (; *read && !IsBlank(*read); ++read, first = false) {
            *write++ = first ? UnicodeToUpperAscii(*read) : UnicodeToLowerAscii(*read);
            ++letters;
        }
    }
    *write = 0;
    // Counts every non-blank character, so an empty or all-blank name is too short as well.
    return letters < 2 ? GM_NAME_TOO_SHORT : GM_NAME_OK;
}

// Capitals are refused, so callers lower-case first, as GmNameFilterEmailA does. The two
// separators pass only with NAME_EMAIL_SEPARATORS.
bool GmNameValidateEmailChar(char16_t ch, uint32_t options) {
    if (IsSmall(ch) || IsDigit(ch))
        return true;
    switch (ch) {
        case '+':
        case '-':
        case '.':
        case '@':
        case '_':
            return true;
        case ';':
        case '\\':
            return (options & NAME_EMAIL_SEPARATORS) != 0;
        default:
            return false;
    }
}

int GmNameFilterEmail(char16_t* dst, const char16_t* src, unsigned cchMaxDst, uint32_t options) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(cchMaxDst);
    static const char16_t FULL[] = u"@.";
    static const char16_t SHORT[] = u"@";
    const char16_t* literal = (options & NAME_EMAIL_NO_DOMAIN_DOT) ? SHORT : FULL;
    bool atSeen = false;
    char16_t prev = 0;
    int result = GM_NAME_OK;
    for (unsigned i = 0; i < cchMaxDst; ++i) {
        const char16_t ch = src[i];
        dst[i] = ch;
        // A missing mark outranks an invalid character found earlier.
        if (!ch)
            return *literal ? GM_NAME_TOO_SHORT : result;
        // With the separators option a backslash is checked as '@', while dst keeps the backslash.
        const char16_t as = ((options & NAME_EMAIL_SEPARATORS) && ch == '\\') ? u'@' : ch;
        const bool isLiteral = *literal && as == *literal;
        if (isLiteral) {
            // Nothing stands before the '@'. An invalid character later on replaces this result.
            if (i == 0)
                result = GM_NAME_TOO_SHORT;
            if (as == '@')
                atSeen = true;
            ++literal;
        }
        // Looks one past the current character, so the source must be terminated or readable up to
        // index cchMaxDst.
        const bool last = src[i + 1] == 0;
        const bool mark = as == '.' || as == '@';
        bool invalid = !GmNameValidateEmailChar(ch, options);
        // The last character must be a letter or digit, which rules out an ending such as "a@b.".
        invalid = invalid || (last && !IsDigit(ch) && !UnicodeIsLetter(ch));
        invalid = invalid || (ch == '+' && atSeen);
        // After the first '@' the pointer has moved on, so a second one no longer matches and is
        // invalid.
        invalid = invalid || (as == '@' && !isLiteral);
        // Refuses two marks in a row, as in "a..b" or "a@.b"; the second is the one hidden.
        invalid = invalid || (mark && (prev == '.' || prev == '@'));
        if (invalid) {
            result = GM_NAME_INVALID_CHAR;
            dst[i] = '#';
        }
        prev = as;
    }
    // Reached when no terminator was found in cchMaxDst characters. The last one copied gives way
    // to the terminator, and too long replaces any earlier result.
    dst[cchMaxDst - 1] = 0;
    return GM_NAME_TOO_LONG;
}

int GmNameFilterEmailA(char16_t* dst, const char16_t* src, unsigned cchMaxDst, uint32_t options) {
    ASSERT(cchMaxDst);
    // Two more than the destination: the filter looks one past its last
    // character, and a source longer than that must still read as too long.
    std::vector<char16_t> lower(cchMaxDst + 2);
    // Capitals would fail GmNameValidateEmailChar, so the filter reads this lower-case copy and
    // src stays unchanged.
    StrLowerCopy(lower.data(), src, cchMaxDst + 2);
    return GmNameFilterEmail(dst, lower.data(), cchMaxDst, options);
}
