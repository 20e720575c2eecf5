/*
 * Composes an item's coded display name, the name of a single one and a description from a base
 * name, flags and 32-bit modifier words. Compose checks the base name, turns display flags into
 * state bits and runs Header, the groups of words and Footer, which add parts to three description
 * lines. A part waits with its conditions until Flush writes it, and SetPart flushes the part
 * before it. The words also leave a prefix, a suffix and state bits that Name reads, so Name has
 * to run last.
 */
#include <cstdlib>
#include <iterator>
#include <string>

#include "base/rtl/log.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/text/textapi.h"
#include "item/itemname.h"
#include "item/itemtype.h"

namespace {

using Coded = std::u16string;

// The first number beyond the text ids, so the single comparison in IsText turns away both this
// value and any larger number taken from a modifier word.
constexpr uint32_t TEXT_NONE = TEXT_STRING_IDS;
constexpr uint32_t TEXT_JOIN_LINE = 2;
constexpr uint32_t TEXT_JOIN_CONDITION = 2475;
constexpr uint32_t TEXT_CONDITION = 2472;
constexpr uint32_t TEXT_CONDITION_COLOR = 2366;
constexpr uint32_t TEXT_CONDITION_COLOR_CUSTOM = 2369;
constexpr uint32_t TEXT_NOTE = 71729;

constexpr uint32_t DAMAGE_TYPES = 14;  // the last one is none
// Lies just outside what DamageName accepts, so it has no text. It stands for no damage type seen
// yet.
constexpr uint32_t DAMAGE_NONE = 14;
constexpr uint32_t CHAR_KINDS = 12;
// Not a colour of its own: Flush replaces it with one of the colours 3 to 7 by the item flags.
constexpr uint32_t COLOR_RARITY = 2;
constexpr uint32_t LINES = 3;

// Names of the dye colours; colour 0 is no dye.
const uint32_t s_dyeText[ITEM_COLORS] = {TEXT_NONE, 56401, 56402, 56403, 56404, 56405, 56406,
                                         56407, 56408, 56409, 56410, 56411, 56412, 56413};

// Indexed by the colour of a part. Entry 2 holds no text because Flush resolves COLOR_RARITY
// before it looks here.
const uint32_t s_colorText[9] = {2366, 2363, TEXT_NONE, 2364, 2370, 2368, 2371, 65820, 71727};

// State flags.
constexpr uint32_t ST_RARITY_USED = 0x1;
// Set by condition modifier 5 and cleared by the 584 that uses its damage type; while set, that
// part takes the rarity colour.
constexpr uint32_t ST_DAMAGE_PENDING = 0x2;
constexpr uint32_t ST_COLORED = 0x4;
constexpr uint32_t ST_QUANTITY = 0x8;
constexpr uint32_t ST_PREFIX_MET = 0x10;
constexpr uint32_t ST_SUFFIX_MET = 0x20;
constexpr uint32_t ST_INSCRIPTION_MET = 0x40;
// Set by Header for type 17 and makes Compose leave the modifier words unread.
constexpr uint32_t ST_NOT_INTERPRETED = 0x80;
constexpr uint32_t ST_NOTE = 0x100;
constexpr uint32_t ST_CUSTOM = 0x200;
// Set by modifier 1 and cleared once its condition is written. Together with ST_CUSTOM it selects
// the custom condition colour.
constexpr uint32_t ST_FROM_REQUIREMENT = 0x400;
constexpr uint32_t ST_TYPE_LINE = 0x800;
constexpr uint32_t ST_NO_SUBWORD = 0x1000;
// The suffix is a dye colour, for which Name uses templates of their own.
constexpr uint32_t ST_DYE = 0x2000;

// Modifier word fields.
uint32_t ModId(uint32_t w) { return (w >> 20) & 0x3FF; }
// The id is in bits 20 to 29, B in bits 0 to 7 and D in bits 8 to 17. E is the 18 bits of B and D
// read as one number. The word (587 << 20) | (5 << 8) has id 587, D 5, B 0 and E 1280.
uint32_t ModB(uint32_t w) { return w & 0xFF; }
uint32_t ModD(uint32_t w) { return (w >> 8) & 0x3FF; }
uint32_t ModE(uint32_t w) { return w & 0x3FFFF; }
// Bit 17 is the top bit of D and serves as its sign: D 511 stays 511, 512 becomes -512 and 1023
// becomes -1.
int32_t ModV(uint32_t w) { return (w & 0x20000) ? (int32_t)ModD(w) - 1024 : (int32_t)ModD(w); }
// The same sign bit for the 18-bit number: 0x3FFFF is -1.
int32_t ModSignedE(uint32_t w) { return (w & 0x20000) ? (int32_t)ModE(w) - 0x40000 : (int32_t)ModE(w); }
// ITEM_MOD_SKIP counts only when all of its bits are set, while ITEM_MOD_HIDDEN is enough by
// itself.
bool ModSkipped(uint32_t w) { return (w & ITEM_MOD_HIDDEN) || (w & ITEM_MOD_SKIP) == ITEM_MOD_SKIP; }

// Text ids a look-up gives; TEXT_NONE for what lies beyond a table.
bool IsText(uint32_t id) { return id < TEXT_NONE; }
// D can be as large as 1023 and comes from the item's data, so each look-up tests the index before
// it touches a table.
uint32_t AttribName(uint32_t attrib) { return attrib < CHAR_ATTRIBS ? ConstAttribGetNameTextId(attrib) : TEXT_NONE; }
uint32_t DamageName(uint32_t damage) { return damage < DAMAGE_TYPES ? ConstCharGetDamageText(damage) : TEXT_NONE; }
uint32_t KindName(uint32_t kind) { return kind < CHAR_KINDS ? ConstCharGetKind(kind) : TEXT_NONE; }
uint32_t ColorName(uint32_t color) { return color < ITEM_COLORS ? ItemNameGetDyeTextId(color) : TEXT_NONE; }
uint32_t TypeName(uint32_t row) { return row < ITEM_TYPES ? ItemTypeGetTextId(row) : TEXT_NONE; }
uint32_t SkillName(uint32_t skill) { return skill < SKILLS ? ConstSkillGetData(skill)[SKILL_WORD_NAME] : TEXT_NONE; }

// These helpers copy the text into a string of their own, so a part can be kept and wrapped again
// later. TEXT_PARAM_END closes the open argument list and must end each call.
Coded Make(uint32_t id) { return TextMakeCoded(id); }
Coded MakeN(uint32_t id, uint32_t n) { return TextMakeCodedV(id, TEXT_PARAM_NUM1, n, TEXT_PARAM_END); }
Coded MakeC(uint32_t id, const Coded& c) {
    return TextMakeCodedV(id, TEXT_PARAM_CODED1, c.c_str(), TEXT_PARAM_END);
}
Coded MakeCN(uint32_t id, const Coded& c, uint32_t n) {
    return TextMakeCodedV(id, TEXT_PARAM_CODED1, c.c_str(), TEXT_PARAM_NUM1, n, TEXT_PARAM_END);
}
Coded MakeCC(uint32_t id, const Coded& c1, const Coded& c2) {
    return TextMakeCodedV(id, TEXT_PARAM_CODED1, c1.c_str(), TEXT_PARAM_CODED1 + 1, c2.c_str(), TEXT_PARAM_END);
}
Coded MakeCNN(uint32_t id, const Coded& c, uint32_t n1, uint32_t n2) {
    return TextMakeCodedV(id, TEXT_PARAM_CODED1, c.c_str(), TEXT_PARAM_NUM1, n1, TEXT_PARAM_NUM1 + 1, n2,
                          TEXT_PARAM_END);
}
Coded MakeCCNN(uint32_t id, const Coded& c1, const Coded& c2, uint32_t n1, uint32_t n2) {
    return TextMakeCodedV(id, TEXT_PARAM_CODED1, c1.c_str(), TEXT_PARAM_CODED1 + 1, c2.c_str(), TEXT_PARAM_NUM1, n1,
                          TEXT_PARAM_NUM1 + 1, n2, TEXT_PARAM_END);
}
// Appends a coded text to another (either may be empty).
void Join(Coded* to, const Coded& what) {
    // Nothing is added for an empty text, and an empty target takes the text as it is, without a
    // concatenation.
    if (what.empty())
        return;
    if (to->empty())
        *to = what;
    else
        *to = TextConcatCoded(to->c_str(), what.c_str());
}

// The condition phrase of a stat row or a condition modifier.
enum CondArg : uint8_t { CA_NONE, CA_DAMAGE_D, CA_KIND_D, CA_STAT_D, CA_ATTRIB_D_B, CA_TYPE_D };
enum NumArg : uint8_t { NA_B, NA_D, NA_100_MINUS_D, NA_SIGNED_V, NA_SIGNED_E };
enum StatText : uint32_t { STAT_ATTRIB_D = 0 };

// These two are markers, not text ids; StatRowPart must replace them before a text is made.
constexpr uint32_t TMPL_SIGNED = 0;       // 2436 or 2430 by the sign
constexpr uint32_t TMPL_SIGNED_ALT = 1;   // 2437 or 2431 by the sign

// How one modifier id becomes a part: the template tmpl filled with the name of a stat and a
// number, with an optional condition. For id 529 with D 5 and B 15 that is template 2436 with stat
// 2372 and 15, under condition 2476 with the name of damage type 5.
struct StatRow {
    uint16_t id;
    uint32_t cond;  // 0: none
    CondArg condArg;
    uint32_t tmpl;
    uint32_t stat;  // STAT_ATTRIB_D: the name of attribute D
    NumArg num;
};

// Modifier stops at the first row with its id, so an id may have one row only; a second would not
// be reached. An id listed here must also pass IsHandled.
const StatRow s_statRows[] = {
    {514, 2485, CA_NONE, 2430, 2372, NA_B},
    {515, 0, CA_NONE, 2431, 2374, NA_100_MINUS_D},
    {516, 0, CA_NONE, 2431, 2375, NA_100_MINUS_D},
    {517, 0, CA_NONE, 2431, 2379, NA_B},
    {518, 0, CA_NONE, 2431, 2380, NA_B},
    {519, 0, CA_NONE, 2430, 56143, NA_B},
    {520, 2487, CA_NONE, 2430, 56143, NA_B},
    {521, 2488, CA_NONE, 2430, 56143, NA_B},
    {522, 2490, CA_NONE, 2430, 56143, NA_B},
    {523, 0, CA_NONE, 2430, 2383, NA_B},
    {524, 0, CA_NONE, 2430, 2385, NA_B},
    {525, 0, CA_NONE, 2430, 2386, NA_B},
    {526, 0, CA_NONE, 2430, 2387, NA_B},
    {527, 0, CA_NONE, TMPL_SIGNED, 2372, NA_SIGNED_V},
    {528, 0, CA_NONE, 2436, 2372, NA_B},
    {529, 2476, CA_DAMAGE_D, 2436, 2372, NA_B},
    {530, 2477, CA_NONE, 2436, 2372, NA_B},
    {531, 2477, CA_NONE, 2436, 2372, NA_B},
    {532, 2479, CA_KIND_D, 2436, 2372, NA_B},
    {533, 2480, CA_NONE, 2436, 2372, NA_B},
    {534, 2480, CA_NONE, 2436, 2372, NA_B},
    {535, 2484, CA_NONE, 2436, 2372, NA_B},
    {536, 2485, CA_NONE, 2436, 2372, NA_B},
    {537, 2487, CA_NONE, 2436, 2372, NA_B},
    {538, 2492, CA_STAT_D, 2436, 2372, NA_B},
    {539, 2491, CA_STAT_D, 2436, 2372, NA_B},
    {540, 2488, CA_NONE, 2436, 2372, NA_B},
    {541, 0, CA_NONE, 2437, 2374, NA_D},
    {542, 2482, CA_NONE, 2436, STAT_ATTRIB_D, NA_B},
    {543, 2481, CA_NONE, 2436, STAT_ATTRIB_D, NA_B},
    {546, 0, CA_NONE, TMPL_SIGNED, 2382, NA_SIGNED_V},
    {547, 0, CA_NONE, 2437, 2380, NA_B},
    {548, 0, CA_NONE, TMPL_SIGNED_ALT, 2382, NA_SIGNED_V},
    {549, 2478, CA_NONE, 2437, 2380, NA_B},
    {550, 2487, CA_NONE, 2437, 2380, NA_B},
    {551, 2492, CA_STAT_D, 2437, 2380, NA_B},
    {552, 2491, CA_STAT_D, 2437, 2380, NA_B},
    {553, 2488, CA_NONE, 2437, 2380, NA_B},
    {554, 2490, CA_NONE, 2437, 2380, NA_B},
    {557, 0, CA_NONE, 2436, 2383, NA_B},
    {558, 0, CA_NONE, TMPL_SIGNED, 2072, NA_SIGNED_V},
    {559, 2487, CA_NONE, 2436, 2383, NA_B},
    {560, 2492, CA_STAT_D, 2436, 2383, NA_B},
    {561, 2491, CA_STAT_D, 2436, 2383, NA_B},
    {562, 2488, CA_NONE, 2436, 2383, NA_B},
    {563, 0, CA_NONE, TMPL_SIGNED, 2069, NA_SIGNED_V},
    {564, 0, CA_NONE, 2436, 2386, NA_D},
    {565, 0, CA_NONE, TMPL_SIGNED, 2070, NA_SIGNED_V},
    {566, 2487, CA_NONE, 2436, 2386, NA_D},
    {567, 2488, CA_NONE, 2436, 2386, NA_D},
    {568, 2490, CA_NONE, 2436, 2386, NA_D},
    {574, 0, CA_NONE, 2437, 2373, NA_B},
    {575, 0, CA_NONE, 2437, 2373, NA_B},
    {593, 0, CA_NONE, 2438, 2384, NA_B},
    {594, 0, CA_NONE, 2438, 2388, NA_D},
    {596, 0, CA_NONE, 2439, 2391, NA_B},
    {613, 0, CA_NONE, TMPL_SIGNED, 2071, NA_SIGNED_V},
    {619, 0, CA_NONE, TMPL_SIGNED, 56143, NA_SIGNED_V},
    {628, 53730, CA_NONE, 2436, 2372, NA_D},
    {649, 0, CA_NONE, TMPL_SIGNED, 2069, NA_SIGNED_E},
};

// Condition modifiers (ids below 21) that the stat rows do not cover.
struct CondRow {
    uint16_t id;
    uint32_t text;
    CondArg arg;
};
// Ids 1, 6 and 8 add conditions too, but need more than a row can say and have their own cases in
// Modifier.
const CondRow s_condRows[] = {
    {3, 2477, CA_NONE},   {4, 2478, CA_NONE},     {5, 2476, CA_DAMAGE_D}, {9, 2484, CA_NONE},
    {10, 2485, CA_NONE},  {11, 52124, CA_TYPE_D}, {12, 2487, CA_NONE},    {13, 2488, CA_NONE},
    {14, 2490, CA_NONE},  {15, 2491, CA_STAT_D},  {16, 2492, CA_STAT_D},  {17, 2481, CA_NONE},
    {18, 2482, CA_NONE},  {19, 51163, CA_NONE},   {20, 52125, CA_TYPE_D},
};

// The name is nested two levels down in the display name (rarity and name
// templates): a server's name must leave room for them below the nesting
// limit, or building the name would stop the program.
constexpr uint32_t NAME_WRAPPINGS = 2;
// Builds a probe with the name inside two open templates and lets the validator judge the nesting.
// The text id used for the wrapping does not matter, only the depth. If Name ever wraps the base
// name once more, NAME_WRAPPINGS must grow with it.
bool BaseNameFits(const char16_t* baseName) {
    const Coded id = TextMakeCoded(TEXT_JOIN_LINE);
    Coded probe;
    for (uint32_t i = 0; i < NAME_WRAPPINGS; ++i) {
        probe += id;
        probe += (char16_t)(WORD_VALUE_BASE + TEXT_PARAM_CODED1);
    }
    probe += baseName;
    // One terminator for each template opened above; with another number the probe would fail for
    // reasons that have nothing to do with the name.
    probe.append(NAME_WRAPPINGS, TERM_INTERMEDIATE);
    return TextValidateCoded(probe.c_str());
}

// The gate for Modifier: an id not listed here is ignored, even if it has a table row or a case. A
// listed id without either, such as 587, gets the plain stat part.
bool IsHandled(uint32_t id) {
    return id == 1 || (id >= 3 && id <= 20) || (id >= 513 && id <= 575) || (id >= 577 && id <= 585) || id == 587 ||
           id == 589 || (id >= 593 && id <= 596) || (id >= 600 && id <= 603) || (id >= 606 && id <= 611) ||
           id == 613 || id == 615 || (id >= 619 && id <= 629) || id == 631 || id == 632 ||
           (id >= 634 && id <= 646) || id == 649;
}

class CItemNameComposer {
public:
    bool Compose(const char16_t* baseName, uint32_t quantity, uint32_t itemType, uint32_t value,
                 uint32_t displayFlags, uint32_t itemFlags, uint32_t valueC, uint32_t valueD, uint32_t count,
                 const uint32_t* words, ItemNameTexts* out);

private:
    void Header(uint32_t displayFlags);
    void Footer(uint32_t displayFlags, uint32_t quantity, uint32_t valueC, uint32_t valueD);
    void Group(uint32_t first, uint32_t end);
    // Returns how many words after it the modifier used.
    uint32_t Modifier(uint32_t index, uint32_t end);
    bool StatRowPart(const StatRow& row, uint32_t word);
    void ScaledParts(uint32_t number, const Coded& stat, bool damageText);
    bool FollowsLater(uint32_t index, uint32_t id) const;
    Coded Condition(uint32_t text, CondArg arg, uint32_t word) const;
    Coded Name(uint32_t quantity) const;

    void SetPart(uint32_t line, uint32_t color, const Coded& text);
    void AddCondition(const Coded& phrase);
    void Flush();
    // The first prefix wins; later ones are ignored. The suffix follows the same rule, so the
    // order of the words decides.
    void Prefix(const Coded& text) {
        if (m_prefix.empty())
            m_prefix = text;
    }
    void Suffix(const Coded& text) {
        if (m_suffix.empty())
            m_suffix = text;
    }

    // Borrowed from the caller, not copied, so the words must stay in place while Compose runs.
    const uint32_t* m_words = nullptr;
    uint32_t m_count = 0;
    Coded m_baseName;
    uint32_t m_attribValue = 0;  // the requirement's value
    uint32_t m_attribRestrict = CHAR_ATTRIB_NONE;
    uint32_t m_colorCurr = 1;
    uint32_t m_damageType = DAMAGE_NONE;
    uint32_t m_state = 0;
    uint32_t m_rarityText = TEXT_NONE;
    uint32_t m_itemFlags = 0;
    uint32_t m_itemType = 0;
    uint32_t m_value = 0;
    uint32_t m_kind = CHAR_KINDS;
    uint32_t m_line = 2;
    // The part waiting to be written; empty means that none is waiting. m_line and m_colorCurr
    // belong to it.
    Coded m_part;
    // Conditions gathered for the waiting part, or for the next one when no part is waiting.
    Coded m_condition;
    Coded m_prefix;
    Coded m_suffix;
    Coded m_lines[LINES];
};

void CItemNameComposer::SetPart(uint32_t line, uint32_t color, const Coded& text) {
    // The waiting part must be written before its line and colour are overwritten, and it takes
    // the conditions gathered so far with it.
    Flush();
    m_line = line;
    m_colorCurr = color;
    m_part = text;
}

void CItemNameComposer::AddCondition(const Coded& phrase) {
    // Condition gives an empty text when D names nothing; stopping here keeps a joiner without a
    // phrase out of the text.
    if (phrase.empty())
        return;
    if (!m_condition.empty())
        m_condition = TextAppendCoded(m_condition.c_str(), TEXT_JOIN_CONDITION);
    Join(&m_condition, phrase);
}

void CItemNameComposer::Flush() {
    // Without a part the gathered conditions are kept, so condition modifiers may stand ahead of
    // the part they belong to.
    if (m_part.empty())
        return;
    Coded& line = m_lines[m_line];
    // The joiner goes only between parts, so a line never begins with one.
    if (!line.empty())
        line = TextAppendCoded(line.c_str(), TEXT_JOIN_LINE);
    uint32_t color = m_colorCurr;
    if (color == COLOR_RARITY) {
        // The order of the tests decides when an item has several flags: 0x10 comes first, then
        // 0x400000, then 0x20000. Colour 3 is for an item with none of them.
        if (m_itemFlags & 0x10)
            color = (m_itemFlags & 0x10000000) ? 7 : 6;
        else if (m_itemFlags & 0x400000)
            color = 4;
        else if (m_itemFlags & 0x20000)
            color = 5;
        else
            color = 3;
        // Noted even when the texts are not coloured. Name reads it to choose between 2367 and
        // 2365 for an item without a rarity flag.
        m_state |= ST_RARITY_USED;
    }
    Join(&line, (m_state & ST_COLORED) ? MakeC(s_colorText[color], m_part) : m_part);
    if (!m_condition.empty()) {
        Coded condition = MakeC(TEXT_CONDITION, m_condition);
        if (m_state & ST_COLORED) {
            // Both bits are needed: the caller asked for the custom display, and one of the
            // gathered conditions came from modifier 1.
            const bool custom = (m_state & (ST_CUSTOM | ST_FROM_REQUIREMENT)) == (ST_CUSTOM | ST_FROM_REQUIREMENT);
            condition = MakeC(custom ? TEXT_CONDITION_COLOR_CUSTOM : TEXT_CONDITION_COLOR, condition);
        }
        Join(&line, condition);
        // Cleared together with the conditions, so that the conditions of the next part start
        // without it.
        m_state &= ~ST_FROM_REQUIREMENT;
        m_condition.clear();
    }
    m_part.clear();
}

// Returns an empty text when D has no name in the table that arg selects. AddCondition ignores
// that, while StatRowPart gives up its whole part.
Coded CItemNameComposer::Condition(uint32_t text, CondArg arg, uint32_t word) const {
    const uint32_t d = ModD(word);
    switch (arg) {
    case CA_NONE:
        return Make(text);
    case CA_DAMAGE_D:
        return IsText(DamageName(d)) ? MakeC(text, Make(DamageName(d))) : Coded();
    case CA_KIND_D:
        return IsText(KindName(d)) ? MakeC(text, Make(KindName(d))) : Coded();
    case CA_TYPE_D:
        return IsText(TypeName(d)) ? MakeC(text, Make(TypeName(d))) : Coded();
    case CA_STAT_D:
        // The stat is fixed and D is the number beside it, so this case has no look-up that could
        // fail.
        return MakeCN(text, Make(2386), d);
    case CA_ATTRIB_D_B:
        return IsText(AttribName(d)) ? MakeCN(text, Make(AttribName(d)), ModB(word)) : Coded();
    }
    return Coded();
}

// Turns a word into a part by its row. All checks come before SetPart, so a false result leaves
// the waiting part and its conditions as they were.
bool CItemNameComposer::StatRowPart(const StatRow& row, uint32_t word) {
    const uint32_t b = ModB(word), d = ModD(word);
    const uint32_t statId = row.stat == STAT_ATTRIB_D ? AttribName(d) : row.stat;
    if (!IsText(statId))
        return false;
    uint32_t tmpl = row.tmpl;
    uint32_t number = 0;
    switch (row.num) {
    case NA_B:
        number = b;
        break;
    case NA_D:
        number = d;
        break;
    case NA_100_MINUS_D:
        // A reduction beyond 100 is an increase: the plus form, as 585 shows it.
        if (d <= 100) {
            // D 80 gives 20 with the row's own template; D 125 gives 25 with template 2437.
            number = 100 - d;
        } else {
            number = d - 100;
            tmpl = 2437;
        }
        break;
    case NA_SIGNED_V:
    case NA_SIGNED_E: {
        const int32_t v = row.num == NA_SIGNED_V ? ModV(word) : ModSignedE(word);
        // The template carries the sign and the number only the size: -3 shows 3 with template
        // 2430, or 2431 for the other marker.
        number = (uint32_t)std::abs(v);
        if (row.tmpl == TMPL_SIGNED)
            tmpl = v >= 0 ? 2436 : 2430;
        else
            tmpl = v >= 0 ? 2437 : 2431;
        break;
    }
    }
    Coded condition;
    if (row.cond) {
        // A row that has a condition must not show its stat without it, as the bonus would then
        // read as unconditional.
        condition = Condition(row.cond, row.condArg, word);
        if (condition.empty())
            return false;
    }
    // SetPart has to come before AddCondition: it flushes, so a condition added earlier would end
    // up on the preceding part if one was waiting.
    SetPart(1, COLOR_RARITY, MakeCN(tmpl, Make(statId), number));
    AddCondition(condition);
    return true;
}

// Searches to the end of the whole list, beyond the current group, and passes over skipped words.
// Cases that ask for their own id thus show only the last such modifier.
bool CItemNameComposer::FollowsLater(uint32_t index, uint32_t id) const {
    for (uint32_t i = index + 1; i < m_count; ++i) {
        if (!ModSkipped(m_words[i]) && ModId(m_words[i]) == id)
            return true;
    }
    return false;
}

// A part scaled by the item type: one part for the types that take the
// number as it stands or a multiple of it, three with their conditions for
// the others.
void CItemNameComposer::ScaledParts(uint32_t number, const Coded& stat, bool damageText) {
    auto part = [&](uint32_t n) {
        SetPart(1, COLOR_RARITY, damageText ? MakeCN(53729, stat, n) : MakeCN(2436, stat, n));
    };
    // With number 10, types 4, 13 and 16 show 10, type 7 shows 30 and type 19 shows 20. Other
    // types get three parts of 30, 20 and 10 under conditions 51815, 51816 and 51817.
    switch (m_itemType) {
    case 4:
    case 13:
    case 16:
        part(number);
        return;
    case 7:
        part(number * 3);
        return;
    case 19:
        part(number * 2);
        return;
    default:
        break;
    }
    const uint32_t factors[3] = {3, 2, 1};
    const uint32_t conditions[3] = {51815, 51816, 51817};
    for (uint32_t i = 0; i < 3; ++i) {
        part(number * factors[i]);
        AddCondition(Make(conditions[i]));
        // Closes each part with its own condition. Without this the last one would still be
        // waiting and would pick up the conditions of later modifiers.
        Flush();
    }
}

uint32_t CItemNameComposer::Modifier(uint32_t index, uint32_t end) {
    const uint32_t word = m_words[index];
    const uint32_t id = ModId(word), b = ModB(word), d = ModD(word);
    if (!IsHandled(id))
        return 0;
    for (const StatRow& row : s_statRows) {
        if (row.id != id)
            continue;
        if (!StatRowPart(row, word))
            return 0;
        // An attribute bonus gives the item's name its prefix as well as the stat part.
        if ((id == 542 || id == 543) && IsText(AttribName(d)))
            Prefix(Make(AttribName(d)));
        // The prefix comes from the word directly before, when that is a modifier 8 with a known
        // kind. The index test keeps the first word from reading ahead of the list.
        if ((id == 546 || id == 548) && index > 0 && ModId(m_words[index - 1]) == 8 &&
            IsText(KindName(ModD(m_words[index - 1]))))
            Prefix(Make(KindName(ModD(m_words[index - 1]))));
        return 0;
    }
    for (const CondRow& row : s_condRows) {
        if (row.id == id) {
            AddCondition(Condition(row.text, row.arg, word));
            // Besides its condition, id 5 leaves its damage type for a 584 further on; a 584 ahead
            // of it does not see the type.
            if (id == 5 && d < DAMAGE_NONE) {
                m_damageType = d;
                m_state |= ST_DAMAGE_PENDING;
            }
            return 0;
        }
    }
    switch (id) {
    case 1:
        if (IsText(AttribName(d))) {
            AddCondition(Condition(2473, CA_ATTRIB_D_B, word));
            m_state |= ST_FROM_REQUIREMENT;
        }
        return 0;
    case 6:
        AddCondition(MakeN((word & ITEM_MOD_VARIANT) ? 2484 : 2480, b));
        return 0;
    case 7:
    case 595: {
        // D says where the text belongs: 0 is the prefix, 1 the suffix, and anything else becomes
        // a description part of its own.
        m_state |= d == 0 ? ST_PREFIX_MET : d == 1 ? ST_SUFFIX_MET : ST_INSCRIPTION_MET;
        if (m_state & ST_NO_SUBWORD)
            return 0;
        // The text id is the bare next word and must lie in the same group; a modifier that ends
        // its group has none.
        if (index + 1 >= end)
            return 0;
        const uint32_t text = m_words[index + 1];
        if (IsText(text)) {
            if (d == 0)
                Prefix(Make(text));
            else if (d == 1)
                Suffix(Make(text));
            else
                SetPart(1, COLOR_RARITY, Make(text));
        }
        // The next word is consumed even when it is no valid text id, as it would otherwise be
        // read as a modifier.
        return 1;
    }
    case 8:
        if (IsText(KindName(d))) {
            m_kind = d;
            AddCondition(MakeC(2479, Make(KindName(d))));
        }
        return 0;
    case 555:
        SetPart(1, COLOR_RARITY, MakeN(2466, b));
        return 0;
    case 556:
    case 572:
        // Of several such modifiers only the last is shown.
        if (!FollowsLater(index, id))
            SetPart(0, 1, MakeCN(2438, Make(2372), d));
        return 0;
    case 573:
        if (m_value) {
            // Runs in a straight line from B at value 0 to D at value 20: B 5, D 25 and value 10
            // give 5 + 10 * 20 / 20 = 15. Values beyond 20 carry on along the line. The sum is
            // signed and 64 bits wide, so a falling line can go below zero and is then cut to 0: B
            // 20, D 0 and value 40 give -20.
            int64_t n = (int64_t)b + (int64_t)m_value * ((int64_t)d - (int64_t)b) / 20;
            n = n < 0 ? 0 : n > UINT32_MAX ? UINT32_MAX : n;
            SetPart(0, 1, MakeCN(2438, Make(2372), (uint32_t)n));
        } else {
            // Without a value both ends of the range are shown.
            SetPart(0, 1, MakeCNN(2440, Make(2372), b, d));
        }
        AddCondition(Make(51163));
        return 0;
    case 578:
    case 600:
    case 601:
        // A 601 further on takes precedence. Since the first suffix wins, this 600 has to step
        // aside before it sets one.
        if (id == 600 && FollowsLater(index, 601))
            return 0;
        if (IsText(SkillName(ModE(word)))) {
            Suffix(Make(SkillName(ModE(word))));
            m_state |= ST_INSCRIPTION_MET;
        }
        return 0;
    case 582:
    case 583:
        if (IsText(SkillName(ModE(word))))
            SetPart(1, COLOR_RARITY, MakeC(2471, Make(SkillName(ModE(word)))));
        return 0;
    case 584:
        if (FollowsLater(index, 584))
            return 0;
        // Shows the range B to D, with the name of the damage type if a modifier 5 has set one.
        if (m_damageType == DAMAGE_NONE) {
            SetPart(0, 1, MakeCNN(2440, Make(2382), b, d));
        } else {
            SetPart(0, (m_state & ST_DAMAGE_PENDING) ? COLOR_RARITY : 1,
                    MakeCCNN(2441, Make(2382), Make(DamageName(m_damageType)), b, d));
            m_state &= ~ST_DAMAGE_PENDING;
        }
        return 0;
    case 585:
        // Only the excess over 100 is shown: D 133 gives 33, and D 100 or less gives nothing.
        if (d > 100)
            SetPart(1, 1, MakeCN(2437, Make(2380), d - 100));
        return 0;
    case 589:
        // Colour 0 has no text and is ignored here.
        if (d < ITEM_COLORS && IsText(ColorName(d))) {
            // ST_DYE may be set only if the colour really becomes the suffix; otherwise Name would
            // put some other suffix into a dye template.
            if (m_suffix.empty()) {
                Suffix(Make(ColorName(d)));
                m_state |= ST_DYE;
            }
            if (d == 1)
                SetPart(0, 1, MakeCC(2442, Make(2378), Make(ColorName(d))));
        }
        return 0;
    case 603:
        if (IsText(TypeName(d))) {
            Coded name = Make(TypeName(d));
            if (m_itemType == ITEM_TYPE_COMPONENT && (m_itemFlags & 0x4000000))
                name = MakeC(56363, name);
            SetPart(2, 0, MakeC(37404, name));
        }
        return 0;
    case 620:
        // This scales B, while 621 scales D; 629 and 646 scale D and take the damage type from B.
        ScaledParts(b, Make(2383), false);
        return 0;
    case 621:
        ScaledParts(d, Make(2386), false);
        return 0;
    case 629:
    case 646:
        if (IsText(DamageName(b)))
            ScaledParts(d, Make(DamageName(b)), true);
        return 0;
    case 631:
        // Both kinds must be known and neither may be 9, or nothing is shown, not even the good
        // one of the two.
        if (b == 9 || d == 9 || !IsText(KindName(b)) || !IsText(KindName(d)))
            return 0;
        for (uint32_t kind : {b, d}) {
            SetPart(1, COLOR_RARITY, MakeC(2471, Make(KindName(kind))));
            AddCondition(Make(2482));
            // Each kind is written with its own condition, and none is left waiting for the
            // modifiers that follow.
            Flush();
        }
        return 0;
    case 624:
        // The stat part of each entry of its text list; the list's texts,
        // which carry B in their conditions, are not known here.
        SetPart(1, COLOR_RARITY, MakeCN(2436, Make(2372), d));
        return 0;
    case 635:
        SetPart(0, 1, MakeCN(2438, Make(2372), d));
        return 0;
    case 638:
        if (IsText(DamageName(d))) {
            Suffix(Make(DamageName(d)));
            m_state |= ST_INSCRIPTION_MET;
        }
        return 0;
    case 644:
        // A 542 anywhere in the list, before or after, silences 644. Without one it goes on to the
        // plain stat part below.
        for (uint32_t i = 0; i < m_count; ++i) {
            if (!ModSkipped(m_words[i]) && ModId(m_words[i]) == 542)
                return 0;
        }
        break;
    default:
        break;
    }
    // The rest take the plain stat part.
    SetPart(1, COLOR_RARITY, MakeCN(2436, Make(2372), b));
    return 0;
}

// Reads the words from first up to, but not including, end as one unit.
void CItemNameComposer::Group(uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i) {
        if (ModSkipped(m_words[i]))
            continue;
        // Modifier returns 1 when it used the next word as a text id, and the loop then passes
        // over that word.
        i += Modifier(i, end);
    }
    // Writes the group's last part, so that conditions of the next group cannot attach to it.
    Flush();
}

void CItemNameComposer::Header(uint32_t displayFlags) {
    auto add = [&](uint32_t line, uint32_t color, uint32_t text) {
        SetPart(line, color, Make(text));
        // Header parts take no conditions; left waiting, the last one would collect those of the
        // first modifiers.
        Flush();
    };
    if (m_itemFlags & 0x800000)
        add(1, COLOR_RARITY, 2453);
    // Bits 26 and 27 are read as one number, so this needs 0x8000000 set and 0x4000000 clear.
    if (((m_itemFlags >> 26) & 3) == 2)
        add(2, COLOR_RARITY, 55327);
    if ((m_itemFlags & 0x2) && (m_itemFlags & 0x4000) && m_itemType != 0)
        add(2, 1, 70534);
    if (m_itemType == 17)
        m_state |= ST_NOT_INTERPRETED;
    if (displayFlags & ITEM_NAME_USAGE) {
        switch (m_itemType) {
        case 0:
        case 17:
            add(0, 1, 2461);
            break;
        case 8:
            add(0, 1, 2454);
            break;
        case 21:
            add(0, 1, 2460);
            break;
        case 11:
            if (!(m_itemFlags & (0x20000 | 0x100)))
                add(0, 1, (m_itemFlags & 0x20) ? 2458 : 2457);
            break;
        default:
            break;
        }
    }
    if ((m_itemFlags & 0x200000) && m_itemType != 5)
        add(2, 0, m_itemType == 32 ? 2451 : 2452);
    for (uint32_t i = 0; i < m_count; ++i) {
        if (ModId(m_words[i]) == 633) {
            m_attribValue = ModB(m_words[i]);
            m_attribRestrict = ModD(m_words[i]) < CHAR_ATTRIBS ? ModD(m_words[i]) : CHAR_ATTRIB_NONE;
            break;
        }
    }
}

void CItemNameComposer::Footer(uint32_t displayFlags, uint32_t quantity, uint32_t valueC, uint32_t valueD) {
    // For type 20, Compose uses valueC as the quantity, so it is no price there.
    if ((displayFlags & ITEM_NAME_PRICE) && valueC && m_itemType != 20 && m_itemType != ITEM_TYPE_BAG &&
        (m_itemFlags & 0x1)) {
        // A price beyond 32 bits shows the largest one.
        const uint64_t price = (uint64_t)quantity * valueC;
        SetPart(2, COLOR_RARITY,
                MakeCC(2442, Make(2393), ItemNameFormatQuantity(price > UINT32_MAX ? UINT32_MAX : (uint32_t)price,
                                                                false)));
        Flush();
    }
    // Set only when valueD is not zero, so a zero amount gets no line.
    if (m_state & ST_NOTE) {
        SetPart(2, 8, MakeCC(2442, Make(71728), ItemNameFormatQuantity(valueD, false)));
        Flush();
    }
    if (m_state & ST_TYPE_LINE) {
        uint32_t text = 0;
        switch (m_itemType) {
        case 0:
        case 17: text = 2462; break;
        case 8: text = 2455; break;
        case 10: text = 2456; break;
        case 14: text = 2459; break;
        case 31: text = 2463; break;
        case 33: text = 771; break;
        case 34: text = 770; break;
        default: break;
        }
        // Types without a text of their own leave it at 0 and add no line.
        if (text) {
            SetPart(2, 0, Make(text));
            Flush();
        }
    }
}

// Picks the template by quantity, prefix, suffix and dye. It changes nothing, so Compose can call
// it twice, for the real quantity and for one.
Coded CItemNameComposer::Name(uint32_t quantity) const {
    const bool dye = (m_state & ST_DYE) != 0;
    const bool pre = !m_prefix.empty(), suf = !m_suffix.empty();
    Coded name;
    // ST_QUANTITY forces the counted form even for one, so the single name then shows its 1 too.
    if (quantity > 1 || (m_state & ST_QUANTITY)) {
        const auto num = TEXT_PARAM_NUM1, base = TEXT_PARAM_CODED1;
        // The base name is the first coded parameter in all these templates, followed by the
        // prefix and then the suffix. A suffix without a prefix moves up to second place, which is
        // why each combination has its own template.
        if (pre && suf)
            name = TextMakeCodedV(dye ? 2360 : 2359, num, quantity, base, m_baseName.c_str(), base + 1,
                                  m_prefix.c_str(), base + 2, m_suffix.c_str(), TEXT_PARAM_END);
        else if (pre)
            name = TextMakeCodedV(2358, num, quantity, base, m_baseName.c_str(), base + 1, m_prefix.c_str(),
                                  TEXT_PARAM_END);
        else if (suf)
            name = TextMakeCodedV(dye ? 2362 : 2361, num, quantity, base, m_baseName.c_str(), base + 1,
                                  m_suffix.c_str(), TEXT_PARAM_END);
        else
            name = TextMakeCodedV(2357, num, quantity, base, m_baseName.c_str(), TEXT_PARAM_END);
    } else if (pre && suf) {
        name = TextMakeCodedV(dye ? 2354 : 2353, TEXT_PARAM_CODED1, m_baseName.c_str(), TEXT_PARAM_CODED1 + 1,
                              m_prefix.c_str(), TEXT_PARAM_CODED1 + 2, m_suffix.c_str(), TEXT_PARAM_END);
    } else if (pre) {
        name = MakeCC(2352, m_baseName, m_prefix);
    } else if (suf) {
        name = MakeCC(dye ? 2356 : 2355, m_baseName, m_suffix);
    } else {
        name = m_baseName;
    }
    if (m_itemType == ITEM_TYPE_COMPONENT && IsText(m_rarityText)) {
        name = MakeC(56261, Make(m_rarityText));
    } else if (m_state & ST_COLORED) {
        uint32_t rarity;
        // The first flag that matches decides: 0x10, then 0x20000, then 0x400000. Without them the
        // name's colour depends on whether any part was written in the rarity colour.
        if (m_itemFlags & 0x10)
            rarity = (m_itemFlags & 0x10000000) ? 65820 : 2371;
        else if (m_itemFlags & 0x20000)
            rarity = 2368;
        else if (m_itemFlags & 0x400000)
            rarity = 2370;
        else if (m_state & ST_RARITY_USED)
            rarity = 2367;
        else
            rarity = 2365;
        name = MakeC(rarity, name);
    }
    // Added last, so the note stays outside the colour template.
    if (m_state & ST_NOTE)
        name = TextAppendCoded(name.c_str(), TEXT_NOTE);
    return name;
}

bool CItemNameComposer::Compose(const char16_t* baseName, uint32_t quantity, uint32_t itemType, uint32_t value,
                                uint32_t displayFlags, uint32_t itemFlags, uint32_t valueC, uint32_t valueD,
                                uint32_t count, const uint32_t* words, ItemNameTexts* out) {
    *out = ItemNameTexts{u"", u"", u""};
    // All input is checked before any state is set. A refusal leaves the three texts empty rather
    // than null, and BaseNameFits guarantees that the wrapping in Name stays within the nesting
    // limit.
    if (!baseName || !baseName[0] || !TextValidateCoded(baseName) || !BaseNameFits(baseName) ||
        (count && !words)) {
        LogMsg(LOG_WARNING, "Item name: the base name is not a valid coded text");
        return false;
    }
    m_baseName = baseName;
    m_words = words;
    m_count = count;
    m_itemType = itemType;
    m_itemFlags = itemFlags;
    m_value = value;
    if (displayFlags & ITEM_NAME_COLORED)
        m_state |= ST_COLORED;
    if (displayFlags & ITEM_NAME_CUSTOM)
        m_state |= ST_CUSTOM;
    if (displayFlags & ITEM_NAME_QUANTITY)
        m_state |= ST_QUANTITY;
    if (displayFlags & ITEM_NAME_NO_SUBWORD)
        m_state |= ST_NO_SUBWORD;
    if ((displayFlags & ITEM_NAME_NOTE) && valueD)
        m_state |= ST_NOTE;
    if (displayFlags & ITEM_NAME_TYPE_LINE)
        m_state |= ST_TYPE_LINE;

    // Comes ahead of the modifiers because it decides whether they are read at all, and its parts
    // stand first on their lines.
    Header(displayFlags);
    if (!(m_state & ST_NOT_INTERPRETED)) {
        uint32_t first = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (words[i] & ITEM_MOD_GROUP_END) {
                // The marked word belongs to the group it ends: with five words and the mark on
                // the third, the groups are words 0 to 2 and 3 to 4.
                Group(first, i + 1);
                first = i + 1;
            }
        }
        // Words after the last mark form a final group, so a list without any mark is one group.
        if (first < count)
            Group(first, count);
    }
    Footer(displayFlags, quantity, valueC, valueD);

    // Each output in its own buffer.
    const Coded name = Name(itemType == 20 ? valueC : quantity);
    const Coded single = Name(1);
    // The strings here end with this call, so out gets texts made by the text module instead of
    // pointers into them.
    out->name = TextConcatCoded(u"", name.c_str());
    out->single = TextConcatCoded(u"", single.c_str());
    Coded desc;
    // Lines are joined in index order, and empty ones are left out so that no joiner stands alone.
    for (const Coded& line : m_lines) {
        if (line.empty())
            continue;
        if (!desc.empty())
            desc = TextAppendCoded(desc.c_str(), TEXT_JOIN_LINE);
        Join(&desc, line);
    }
    if (!desc.empty())
        out->desc = TextConcatCoded(u"", desc.c_str());
    return true;
}

}  // namespace

uint32_t ItemNameGetDyeTextId(uint32_t color) {
    // Colour 0 gives TEXT_NONE just as a number beyond the table does, so callers have to test the
    // result with a check such as IsText.
    return color < ITEM_COLORS ? s_dyeText[color] : TEXT_NONE;
}

bool ItemNameCompose(const char16_t* baseName, uint32_t quantity, uint32_t itemType, uint32_t value,
                     uint32_t displayFlags, uint32_t itemFlags, uint32_t valueC, uint32_t valueD,
                     uint32_t modifierCount, const uint32_t* modifiers, ItemNameTexts* out) {
    // A new composer for each call, as Compose does not clear the lines, prefix, suffix or state
    // bits of an earlier one.
    CItemNameComposer composer;
    return composer.Compose(baseName, quantity, itemType, value, displayFlags, itemFlags, valueC, valueD,
                            modifierCount, modifiers, out);
}
