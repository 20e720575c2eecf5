/*
 * Feeds the skill dialog with skill rows, unlocks, professions, names and tips, and passes its
 * capture, placing and tome commands on. The lookups check their ids against the table limits
 * first and turn unknown values into 0, false or null, so the dialog needs no knowledge of those
 * limits. BuildSkDlgServices collects the functions once in a static table, which is installed by
 * address.
 */
#include "ui/game/default/gmskdlgdefault.h"

#include "account/cli/acctcli.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "char/charattribapi.h"
#include "char/charbase.h"
#include "char/charcmd.h"
#include "char/charquery.h"
#include "char/charskill.h"
#include "char/charskillapi.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/frame/frtip.h"
#include "item/cli/itemcli.h"
#include "mission/cli/mscliapi.h"
#include "ui/uitip.h"

namespace {

// Skill 0 stands for no skill here and is refused like an id past the table. On false the row is
// left as it was.
bool SkDlgSkillRow(uint32_t skill, GmSkDlgSkillRow* out) {
    if (!skill || skill >= SKILLS)
        return false;
    const uint32_t* row = ConstSkillGetData(skill);
    out->chapter = row[SKILL_WORD_CAMPAIGN];
    out->profession = ConstSkillGetProfession(row);
    out->elite = ConstSkillIsElite(row);
    out->nameText = row[SKILL_WORD_NAME];
    return true;
}

// Before the account's unlocks arrive the account has none.
bool SkDlgSkillUnlocked(uint32_t skill) {
    if (!PropGet(PROP_SLOT_ACCOUNT) || skill >= SKILLS)
        return false;
    // Starts as null and is tested afterwards, so an account without an unlock array has no skill
    // unlocked.
    const CBitArray* bits = nullptr;
    AccountCliGetSkillUnlocks(&bits);
    return bits && BitArrayTest(bits, skill);
}

// The character client answers CHAR_PROFESSIONS for an agent whose
// professions it has not heard of yet.
void SkDlgProfessions(uint32_t agent, uint32_t* primary, uint32_t* secondary) {
    *primary = CharCliGetPrimaryProfession(agent);
    *secondary = CharCliGetSecondaryProfession(agent);
    // Both values become 0 when out of range, each on its own, so a known primary survives an
    // unknown secondary.
    if (*primary >= CHAR_PROFESSIONS)
        *primary = 0;
    if (*secondary >= CHAR_PROFESSIONS)
        *secondary = 0;
}

// A bar is asked of the controlled agent, which is none until the server
// names it.
uint32_t SkDlgBarSkill(uint32_t agent, uint32_t slot) {
    uint32_t skill = 0, copy = 0;
    // The agent and slot are tested before the client is asked, and a failed lookup ends the same
    // way, so 0 covers no agent, a bad slot and no bar.
    if (!agent || slot >= CHAR_SKILL_SLOTS || !CharCliSkillbarGetSkill(agent, slot, &skill, &copy))
        return 0;
    // An id past the table also becomes 0, which SkDlgSkillRow then refuses.
    return skill < SKILLS ? skill : 0;
}

// A null text removes the frame's tip.
void SkDlgTextTip(FrameId frame, const char16_t* coded) {
    if (!coded) {
        FrameKillTip(frame);
        return;
    }
    // The size is in bytes and includes the terminating zero: a text of 5 units gives (5 + 1) * 2
    // = 12. Without the extra unit the tip would be handed an unterminated text.
    FrameSetTip(frame, 0, UiTipTextProc, coded, (uint32_t)((StrLen(coded) + 1) * sizeof(char16_t)));
}

GmSkDlgServices BuildSkDlgServices() {
    GmSkDlgServices s = {};
    s.controlledAgent = CharCliAgentGetControlled;
    s.skillRow = SkDlgSkillRow;
    s.skillCount = [] { return SKILLS; };
    s.skillCopies = [](uint32_t skill) { return skill < SKILLS ? CharCliGetSkillCopies(skill) : 0u; };
    s.skillUnlocked = SkDlgSkillUnlocked;
    s.unlockedChapters = MissionCliGetUnlockedChapters;
    s.chapterName = [](uint32_t chapter) { return chapter < CHAPTERS ? ConstChapterGetNameTextId(chapter) : 0u; };
    s.professionName = [](uint32_t profession) {
        return profession < CHAR_PROFESSIONS ? ConstCharGetProfessionText(profession) : 0u;
    };
    s.professions = SkDlgProfessions;
    s.agentName = [](uint32_t agent) -> const char16_t* {
        // The name is asked for only when the character client has a record of the agent;
        // otherwise the dialog gets null.
        return agent && CharBaseFind(agent) ? CharCliGetAgentName(agent) : nullptr;
    };
    s.barSkill = SkDlgBarSkill;
    s.setTextTip = SkDlgTextTip;
    s.capture = CharCliSkillCapture;
    s.captureCancel = CharCliSkillCaptureCancel;
    // The cast keeps the bits, so a slot of -1 would reach the client as 0xFFFFFFFF.
    s.place = [](int32_t slot) { CharCliSkillPlace((uint32_t)slot); };
    s.useTome = ItemCliUseTome;
    return s;
}

const GmSkDlgServices s_skDlgDefault = BuildSkDlgServices();

}  // namespace

const GmSkDlgServices& GmSkDlgServicesDefault() {
    return s_skDlgDefault;
}

void GmSkDlgServicesInstallDefault() {
    GmSkDlgSetServices(&s_skDlgDefault);
}
