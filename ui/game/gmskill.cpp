#include "ui/game/gmskill.h"

#include <cmath>

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "engine/text/textapi.h"

namespace {

GmSkillServices s_skillNone;
const GmSkillServices* s_skills = &s_skillNone;

// Absent flags a type's row asserts: elite, touch, half range, touch with
// half range.
constexpr uint8_t NO_E = 0x1, NO_T = 0x2, NO_H = 0x4, NO_TH = 0x8;

struct TypeTexts {
    uint32_t type;
    uint32_t plain, elite;
    uint32_t touch, touchElite;
    uint32_t half, halfElite;
    uint8_t absent;
};

const TypeTexts TYPE_TEXTS[] = {
    {1, 34036, 0, 0, 0, 0, 0, NO_E | NO_T | NO_H},
    {2, 931, 0, 0, 0, 0, 0, NO_E | NO_T | NO_H},
    {3, 956, 957, 0, 0, 0, 0, NO_T | NO_H},
    {4, 948, 949, 64891, 64889, 64890, 71977, NO_TH},
    {5, 946, 947, 64888, 64886, 64887, 71976, NO_TH},
    {6, 950, 951, 950, 951, 0, 0, NO_H},
    {7, 936, 937, 64885, 64884, 82819, 82818, NO_TH},
    {8, 940, 941, 0, 0, 0, 0, NO_T | NO_H},
    {9, 32224, 32225, 0, 0, 0, 0, NO_T | NO_H},
    {10, 960, 961, 64895, 64894, 71979, 71978, NO_TH},
    {11, 32222, 32223, 0, 0, 0, 0, NO_T | NO_H},
    {12, 952, 953, 0, 0, 0, 0, NO_T | NO_H},
    {13, 52243, 0, 0, 0, 0, 0, NO_E | NO_T | NO_H},
    {15, 944, 945, 0, 0, 0, 0, NO_T | NO_H},
    {16, 942, 943, 0, 0, 0, 0, NO_T | NO_H},
    {19, 923, 924, 0, 0, 0, 0, NO_T | NO_H},
    {20, 938, 939, 0, 0, 0, 0, NO_T | NO_H},
    {21, 958, 959, 0, 0, 0, 0, NO_T | NO_H},
    {23, 32219, 0, 0, 0, 0, 0, NO_E | NO_T | NO_H},
    {24, 32220, 32221, 0, 0, 0, 0, NO_T | NO_H},
    {25, 954, 955, 0, 0, 0, 0, NO_T | NO_H},
    {26, 38863, 39729, 0, 0, 0, 0, NO_T | NO_H},
    {27, 36382, 36383, 0, 0, 0, 0, NO_T | NO_H},
    {28, 18450, 18451, 0, 0, 0, 0, NO_T | NO_H},
    {29, 51773, 0, 0, 0, 0, 0, NO_E | NO_T | NO_H},
};
constexpr uint32_t TYPE_VARIANT = 6;
constexpr uint32_t VARIANT_PLAIN = 92313, VARIANT_ELITE = 92312;

// Attack skills that provide no combo state, by their attackCompat flags.
const TypeTexts ATTACK_TEXTS[] = {
    {1, 913, 914, 0, 0, 0, 0, NO_T | NO_H},
    {2, 915, 916, 0, 0, 64883, 71973, NO_T},
    {16, 917, 918, 0, 0, 0, 0, NO_T | NO_H},
    {32, 36630, 36631, 0, 0, 0, 0, NO_T | NO_H},
    {64, 36632, 36633, 71975, 71974, 0, 0, NO_H},
    {70, 40705, 40706, 0, 0, 0, 0, NO_T | NO_H},
    {128, 921, 922, 0, 0, 0, 0, NO_T | NO_H},
    {185, 919, 920, 0, 0, 0, 0, NO_T | NO_H},
    {255, 911, 912, 0, 0, 0, 0, NO_T | NO_H},
};
// ... and those that do: {combo, plain, elite} for flags 8.
struct ComboTexts {
    uint32_t combo, plain, elite;
};
const ComboTexts COMBO_TEXTS[] = {{1, 927, 928}, {2, 929, 930}, {3, 925, 926}};
constexpr uint32_t COMBO_FLAGS = 8;
constexpr uint32_t COMBO_ANY_FLAGS = 185;
constexpr uint32_t COMBO_ANY_PLAIN = 919, COMBO_ANY_ELITE = 920;

constexpr uint32_t TYPE_ATTACK = 14;
constexpr uint32_t TYPE_GLOBAL = 22;
constexpr uint32_t TYPE_NO_LINE_A = 17, TYPE_NO_LINE_B = 18, TYPE_NO_LINE_CATEGORY5 = 29;
constexpr uint32_t TYPE_NO_ATTRIBUTE_LINE = 8;
constexpr uint32_t GLOBAL_TITLE = 40;
constexpr uint32_t GLOBAL_TITLE_PLAIN = 73526, GLOBAL_TITLE_ELITE = 73527;
struct GlobalTexts {
    uint32_t profession, plain, elite;
};
const GlobalTexts GLOBAL_TEXTS[] = {{2, 932, 933}, {8, 934, 935}};

// Description strings.
constexpr uint32_t TEXT_NUMBER = 4;
constexpr uint32_t TEXT_LITERAL = 8;
constexpr uint32_t TEXT_RANGE = 859;
constexpr uint32_t TEXT_WITH_TYPE = 876;
constexpr uint32_t TEXT_WITHOUT_TYPE = 877;
constexpr uint32_t TEXT_ATTRIBUTE_LINE = 878;
constexpr uint32_t TEXT_TITLE_LINE = 97702;
constexpr uint32_t NUMBER_ARRAY = 64;

// The description's three numbers, in the order of its parameters.
constexpr uint32_t NUMBERS = 3;

const char16_t FRACTION_WCHAR_LUT[4] = {0, 0x00BC, 0x00BD, 0x00BE};

// Title ranks count to this over the title's divisor.
constexpr uint32_t TITLE_RANK_SCALE = 30;

GmSkillRow SkillRowOf(uint32_t skill) {
    GmSkillRow row = {};
    row.attribute = GM_SKILL_NO_ATTRIBUTE;
    row.title = GM_SKILL_NO_TITLE;
    const bool found = s_skills->row && s_skills->row(skill, &row);
    ASSERTMSG(found, "index < arrsize(s_skill)");
    return row;
}

bool SkillPrefFlag(uint32_t flag) {
    return s_skills->prefFlag && s_skills->prefFlag(flag);
}

template <typename R, typename... A>
R SkillAsk(R (*fn)(A...), R otherwise, A... args) {
    return fn ? fn(args...) : otherwise;
}

uint32_t PickText(const TypeTexts& t, uint32_t flags) {
    const bool elite = flags & SKILLFLAG_ELITE;
    const bool touch = flags & SKILLFLAG_TOUCH;
    const bool half = flags & SKILLFLAG_HALF_RANGE;
    if (t.absent & NO_E)
        ASSERTMSG(!elite, "!(skillFlags & SKILLFLAG_ELITE)");
    if (t.absent & NO_T)
        ASSERTMSG(!touch, "!(skillFlags & SKILLFLAG_TOUCH)");
    if (t.absent & NO_H)
        ASSERTMSG(!half, "!(skillFlags & SKILLFLAG_HALF_RANGE)");
    if (t.absent & NO_TH)
        ASSERTMSG(!(half && touch), "!((skillFlags & SKILLFLAG_HALF_RANGE) && (skillFlags & SKILLFLAG_TOUCH))");
    if (touch)
        return elite ? t.touchElite : t.touch;
    if (half)
        return elite ? t.halfElite : t.half;
    return elite ? t.elite : t.plain;
}

bool IsTitleSkill(const GmSkillRow& row) {
    return row.title != GM_SKILL_NO_TITLE;
}

}  // namespace

void GmSkillSetServices(const GmSkillServices* services) {
    s_skills = services ? services : &s_skillNone;
}

const GmSkillServices& GmSkillGetServices() {
    return *s_skills;
}

void GmSkillFormatNumberRange(TArray<char16_t>* out, int32_t start, int32_t end, uint32_t fromRank,
                              uint32_t toRank) {
    const uint32_t a = (uint32_t)ConstSkillInterpolate(fromRank, start, end);
    const uint32_t b = (uint32_t)ConstSkillInterpolate(toRank, start, end);
    const bool scales = start != end;
    out->Clear();
    if (scales)
        TextAppendCodedInArrayV(out, TEXT_LITERAL, TEXT_PARAM_STR1, u"<c=#8fff8f>", TEXT_PARAM_END);
    if (a == b)
        TextAppendCodedInArrayV(out, TEXT_NUMBER, TEXT_PARAM_NUM1, a, TEXT_PARAM_END);
    else
        TextAppendCodedInArrayV(out, TEXT_RANGE, TEXT_PARAM_NUM1, a, TEXT_PARAM_NUM1 + 1, b, TEXT_PARAM_END);
    if (scales)
        TextAppendCodedInArrayV(out, TEXT_LITERAL, TEXT_PARAM_STR1, u"</c>", TEXT_PARAM_END);
}

uint32_t GmSkillDescriptionMaxRank(uint32_t skill) {
    return IsTitleSkill(SkillRowOf(skill)) ? GM_SKILL_MAX_RANK : GM_SKILL_UNTITLED_MAX_RANK;
}

const char16_t* GmSkillFormatDescription(uint32_t skill, uint32_t fromRank, uint32_t toRank, bool concise) {
    const GmSkillRow row = SkillRowOf(skill);
    TArray<char16_t> numbers[NUMBERS] = {TArray<char16_t>(NUMBER_ARRAY), TArray<char16_t>(NUMBER_ARRAY),
                                         TArray<char16_t>(NUMBER_ARRAY)};
    for (uint32_t n = 0; n < NUMBERS; ++n)
        GmSkillFormatNumberRange(&numbers[n], row.values[n][0], row.values[n][1], fromRank, toRank);
    TArray<char16_t> attribute;
    if (!IsTitleSkill(row)) {
        if (row.attribute == GM_SKILL_NO_ATTRIBUTE || row.type == TYPE_NO_ATTRIBUTE_LINE)
            TextMakeCodedInArray(&attribute, GM_SKILL_TEXT_NONE);
        else
            TextMakeCodedInArrayV(&attribute, TEXT_ATTRIBUTE_LINE, TEXT_PARAM_CODED1,
                                  TextMakeCoded(SkillAsk(s_skills->attributeNameText, GM_SKILL_TEXT_NONE,
                                                    row.attribute)),
                                  TEXT_PARAM_END);
    } else {
        TextMakeCodedInArrayV(&attribute, TEXT_TITLE_LINE, TEXT_PARAM_CODED1,
                              TextMakeCoded(SkillAsk(s_skills->titleNameText, GM_SKILL_TEXT_NONE, row.title)),
                              TEXT_PARAM_END);
    }
    TArray<char16_t> body;
    TextMakeCodedInArrayV(&body, concise ? row.conciseText : row.fullText, TEXT_PARAM_CODED1, numbers[0].Ptr(),
                          TEXT_PARAM_CODED1 + 1, numbers[1].Ptr(), TEXT_PARAM_CODED1 + 2, numbers[2].Ptr(),
                          TEXT_PARAM_END);
    const uint32_t type = GmSkillGetTypeText(skill, false);
    if (type == GM_SKILL_TEXT_NONE)
        return TextMakeCodedV(TEXT_WITHOUT_TYPE, TEXT_PARAM_CODED1, body.Ptr(), TEXT_PARAM_CODED1 + 1,
                              attribute.Ptr(), TEXT_PARAM_END);
    TArray<char16_t> typeText;
    TextMakeCodedInArray(&typeText, type);
    return TextMakeCodedV(TEXT_WITH_TYPE, TEXT_PARAM_CODED1, typeText.Ptr(), TEXT_PARAM_CODED1 + 1, body.Ptr(),
                          TEXT_PARAM_CODED1 + 2, attribute.Ptr(), TEXT_PARAM_END);
}

const char16_t* GmSkillGetDescription(uint32_t skill) {
    return GmSkillFormatDescription(skill, 0, GmSkillDescriptionMaxRank(skill), SkillPrefFlag(GM_SKILL_PREF_CONCISE));
}

const char16_t* GmSkillGetDescriptionAtRank(uint32_t skill, uint32_t rank) {
    return GmSkillFormatDescription(skill, rank, rank, SkillPrefFlag(GM_SKILL_PREF_CONCISE));
}

uint32_t GmSkillGetTypeTextByType(uint32_t skill, uint32_t type, uint32_t flags) {
    for (const TypeTexts& t : TYPE_TEXTS) {
        if (t.type != type)
            continue;
        if (type == TYPE_VARIANT && (flags & SKILLFLAG_VARIANT)) {
            ASSERTMSG(!(flags & SKILLFLAG_HALF_RANGE), "!(skillFlags & SKILLFLAG_HALF_RANGE)");
            return flags & SKILLFLAG_ELITE ? VARIANT_ELITE : VARIANT_PLAIN;
        }
        return PickText(t, flags);
    }
    LogMsg(LOG_ERROR, "There is no string to describe skill %u's type.", skill);
    return GM_SKILL_TEXT_UNKNOWN;
}

uint32_t GmSkillGetAttackTypeText(uint32_t skill, uint32_t attackCompat, uint32_t combo, uint32_t flags) {
    const bool elite = flags & SKILLFLAG_ELITE;
    if (combo == 0) {
        for (const TypeTexts& t : ATTACK_TEXTS)
            if (t.type == attackCompat)
                return PickText(t, flags);
        LogMsg(LOG_ERROR, "There is no string to describe an attack skill with attackCompat flags of 0x%04x. (skill %u)",
               attackCompat, skill);
        return GM_SKILL_TEXT_UNKNOWN;
    }
    for (const ComboTexts& t : COMBO_TEXTS) {
        if (t.combo != combo)
            continue;
        if (attackCompat == COMBO_FLAGS)
            return elite ? t.elite : t.plain;
        if (attackCompat == COMBO_ANY_FLAGS)
            return elite ? COMBO_ANY_ELITE : COMBO_ANY_PLAIN;
    }
    LogMsg(LOG_ERROR,
           "There is no string to describe an attack skill that provides combo state %u and has attackCompat flags "
           "of 0x%04x. (skill %u)",
           combo, attackCompat, skill);
    return GM_SKILL_TEXT_UNKNOWN;
}

uint32_t GmSkillGetTypeText(uint32_t skill, bool plain) {
    const GmSkillRow row = SkillRowOf(skill);
    if (row.type == TYPE_NO_LINE_A || row.type == TYPE_NO_LINE_B ||
        (row.type == TYPE_NO_LINE_CATEGORY5 && SkillAsk(s_skills->mapIsCategory5, false)))
        return GM_SKILL_TEXT_NONE;
    uint32_t flags = row.flags;
    if (plain)
        flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_ELITE | SKILLFLAG_HALF_RANGE);
    // Touch and half range are named only with concise descriptions.
    if (!SkillPrefFlag(GM_SKILL_PREF_CONCISE))
        flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_HALF_RANGE);
    if (row.type == TYPE_ATTACK)
        return GmSkillGetAttackTypeText(skill, row.attackCompat, row.combo, flags);
    if (row.type != TYPE_GLOBAL)
        return GmSkillGetTypeTextByType(skill, row.type, flags);
    ASSERTMSG(!(flags & SKILLFLAG_TOUCH), "!(skillFlags & SKILLFLAG_TOUCH)");
    ASSERTMSG(!(flags & SKILLFLAG_HALF_RANGE), "!(skillFlags & SKILLFLAG_HALF_RANGE)");
    const bool elite = flags & SKILLFLAG_ELITE;
    if (row.title == GLOBAL_TITLE)
        return elite ? GLOBAL_TITLE_ELITE : GLOBAL_TITLE_PLAIN;
    for (const GlobalTexts& t : GLOBAL_TEXTS)
        if (t.profession == row.profession)
            return elite ? t.elite : t.plain;
    LogMsg(LOG_ERROR,
           "There is no string to describe a global skill that is associated with profession %u and title %u. "
           "(skill %u)",
           row.profession, row.title, skill);
    return GM_SKILL_TEXT_UNKNOWN;
}

const char16_t* GmSkillGetTypeTextConcise(uint32_t skill) {
    return TextMakeCoded(GmSkillGetTypeText(skill, true));
}

const char16_t* GmSkillGetAttributeText(uint32_t skill) {
    const GmSkillRow row = SkillRowOf(skill);
    if (row.attribute == GM_SKILL_NO_ATTRIBUTE)
        return TextMakeCoded(GM_SKILL_TEXT_NONE);
    return TextMakeCoded(SkillAsk(s_skills->attributeNameText, GM_SKILL_TEXT_NONE, row.attribute));
}

uint32_t GmSkillGetAttributeRank(uint32_t skill, uint32_t agent) {
    ASSERTMSG(skill, "skillId");
    ASSERTMSG(agent, "agentId");
    const GmSkillRow row = SkillRowOf(skill);
    if (!IsTitleSkill(row)) {
        if (row.attribute == GM_SKILL_NO_ATTRIBUTE)
            return 0;
        int32_t rank = 0;
        if (!SkillAsk(s_skills->attributeRank, false, agent, row.attribute, &rank) || rank < 0)
            return 0;
        return (uint32_t)rank;
    }
    if (SkillAsk(s_skills->isHero, false, agent))
        return 0;
    ASSERTMSG(SkillAsk(s_skills->controlledAgent, 0u) == agent, "CharCliAgentGetControlled() == agentId");
    GmSkillTitleRank title = {};
    if (!SkillAsk(s_skills->titleRank, false, row.title, &title))
        return 0;
    // The standing comes from the server: a rank in tenths counts its whole
    // ranks, and a title without a divisor has no rank to give.
    const uint64_t rank = title.tenths ? title.rank / 10 : title.rank;
    if (!title.divisor)
        return 0;
    const uint64_t scaled = rank * TITLE_RANK_SCALE / title.divisor;
    return scaled > GM_SKILL_MAX_RANK ? GM_SKILL_MAX_RANK : (uint32_t)scaled;
}

float GmSkillGetTimeSeconds(uint32_t skill) {
    return SkillRowOf(skill).activation;
}

bool GmSkillIsAvailable(uint32_t skill) {
    if (!skill)
        return true;
    GmSkillRow row = SkillRowOf(skill);
    const uint32_t mapFlags = SkillAsk(s_skills->mapFlags, 0u);
    if ((mapFlags & 0x40000) && (row.flags & (SKILLFLAG_MAP_RESTRICTED_A | SKILLFLAG_MAP_RESTRICTED_B)))
        return false;
    if ((row.flags & SKILLFLAG_ELITE) && SkillAsk(s_skills->mapBarsElites, false))
        return false;
    const uint32_t map = SkillAsk(s_skills->mapId, 0u);
    if (SkillAsk(s_skills->variantMapB, false, map))
        return true;
    const uint32_t seed = SkillAsk(s_skills->prefValue, 0u, GM_SKILL_PREF_SEALED_SEED);
    if (seed && SkillAsk(s_skills->variantMapA, false, map)) {
        uint32_t shown = skill;
        if ((row.flags & SKILLFLAG_LINKED) && row.linked != skill && s_skills->row) {
            GmSkillRow linked = row;
            if (s_skills->row(row.linked, &linked)) {
                shown = row.linked;
                row = linked;
            }
        }
        const bool elite = row.flags & SKILLFLAG_ELITE;
        const uint32_t controlled = SkillAsk(s_skills->controlledAgent, 0u);
        if (elite && row.profession != SkillAsk(s_skills->primaryProfession, 0u, controlled))
            return false;
        return SkillAsk(s_skills->sealedDeckHas, false, shown, seed, row.profession, elite) ||
               SkillAsk(s_skills->sealedDeckHas, false, shown, seed, 0u, elite);
    }
    if (!row.campaign)
        return true;
    const uint32_t mask = SkillAsk(s_skills->accessModeB, false) ? SkillAsk(s_skills->accessMaskB, 0u)
                                                              : SkillAsk(s_skills->unlockedChapters, 0u);
    return row.campaign < 32 && (mask & (1u << row.campaign)) != 0;
}

void GmSkillUseHotkey(uint32_t agent, uint32_t hotkey) {
    ASSERTMSG(agent, "agentId");
    ASSERTMSG(hotkey < GM_SKILL_HOTKEYS, "hotkeyIndex < CHAR_SKILL_HOTKEYS");
    ASSERTMSG(SkillAsk(s_skills->controlledAgent, 0u) == agent, "CharCliAgentGetControlled() == agentId");
    uint32_t skill = 0, copy = 0;
    if (!SkillAsk(s_skills->barSkill, false, agent, hotkey, &skill, &copy) || !skill)
        return;
    const uint32_t chatLink = SkillAsk(s_skills->chatLinkKeyDown, false) ? 1 : 0;
    const GmSkillRow row = SkillRowOf(skill);
    uint32_t target = 0;
    bool takeAuto = false;
    if (row.targetKind) {
        auto valid = [](uint32_t a) { return a && SkillAsk(s_skills->agentValid, false, a); };
        auto fits = [&](uint32_t a) { return valid(a) && SkillAsk(s_skills->targetFits, false, skill, agent, a); };
        const uint32_t manual = SkillAsk(s_skills->manualTarget, 0u);
        const uint32_t automatic = SkillAsk(s_skills->autoTarget, 0u);
        if (fits(manual)) {
            target = manual;
        } else if (fits(agent)) {
            target = agent;
        } else if (fits(automatic)) {
            target = automatic;
            takeAuto = true;
        } else if (valid(manual)) {
            target = manual;
        }
    }
    LogMsg(LOG_NOTE, "Skill bar: slot %u uses skill %u on agent %u", hotkey, skill, target);
    SkillAsk(s_skills->useChecked, 0u, agent, hotkey, target, chatLink);
    if (takeAuto && s_skills->selectAgent)
        s_skills->selectAgent(target);
}

const char16_t* GmSkillFormatSeconds(float seconds) {
    // A time that is no number has nothing to show.
    if (std::isnan(seconds))
        return TextMakeCoded(GM_SKILL_TEXT_NONE);
    ASSERTMSG(seconds >= 0, "value >= 0");
    uint64_t quarters = 0;
    if (seconds > 0) {
        const double q = std::nearbyint((double)seconds * 4.0);
        quarters = q < 1 ? 1 : q > 4e9 ? (uint64_t)4e9 : (uint64_t)q;
    }
    TArray<char16_t> text;
    if (quarters < 4)
        TextMakeCodedInArray(&text, GM_SKILL_TEXT_NONE);
    else
        TextMakeCodedInArrayV(&text, TEXT_NUMBER, TEXT_PARAM_NUM1, (uint32_t)(quarters / 4), TEXT_PARAM_END);
    if (quarters % 4) {
        const char16_t fraction[2] = {FRACTION_WCHAR_LUT[quarters % 4], 0};
        TextAppendCodedInArrayV(&text, TEXT_LITERAL, TEXT_PARAM_STR1, fraction, TEXT_PARAM_END);
    }
    return TextConcatCoded(u"", text.Ptr());
}
