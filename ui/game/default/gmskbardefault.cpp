/*
 * Supplies the skill bar with its data and actions through one table of functions. Many entries
 * are client functions used directly; wrappers turn integer answers into bool or guard the skill
 * table, which must not be asked about ids past its end. The checks at the top tie the bar's
 * constants and its recharge notice to the character client's, since slots, ids and notices pass
 * between the two without conversion. The table is built once and installed by address.
 */
#include "ui/game/default/gmskbardefault.h"

#include <cstddef>

#include "account/cli/acctcli.h"
#include "agentview/avselect.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "char/charcmd.h"
#include "char/charheroapi.h"
#include "char/charquery.h"
#include "char/charskill.h"
#include "char/charskillapi.h"
#include "comm/commcli.h"
#include "const/constgame.h"
#include "const/constsealed.h"
#include "mission/cli/mscliapi.h"
#include "pref/prapi.h"
#include "engine/frame/frtip.h"
#include "ui/game/gmchat.h"
#include "ui/game/gmtipskill.h"

// The constant tables' program header redefines a model constant that the
// view's unity batch already holds; these two are all the bar needs of it.
bool ConstMapIsSkillVariantMapA(uint32_t mapId);
bool ConstMapIsSkillVariantMapB(uint32_t mapId);

// The bar reads the character client's recharge notice as it is sent.
static_assert(sizeof(GmSkBarRechargeNotice) == sizeof(CharSkillUiRecharge));
// Equal size and offsets let the same bytes be read through either struct. Moving a field in one
// of them stops the build here, where otherwise the bar would read wrong values.
static_assert(offsetof(GmSkBarRechargeNotice, skill) == offsetof(CharSkillUiRecharge, skill));
static_assert(offsetof(GmSkBarRechargeNotice, copy) == offsetof(CharSkillUiRecharge, copy));
static_assert(offsetof(GmSkBarRechargeNotice, total) == offsetof(CharSkillUiRecharge, total));
static_assert(offsetof(GmSkBarRechargeNotice, remaining) == offsetof(CharSkillUiRecharge, remaining));
// Slot numbers and skill ids go to the client unchanged, so the slot count and the value for an
// empty slot have to agree.
static_assert(GM_SKBAR_SLOTS == CHAR_SKILL_SLOTS && GM_SKBAR_NO_SKILL == SKILL_NONE);
static_assert(GM_SKBAR_RECHARGE_NEVER == CHAR_SKILL_RECHARGE_LEFT_DISABLED);

namespace {

// The adrenaline cost is the low half of its table word: 0x00030019 would give 0x19, or 25.
constexpr uint32_t ADRENALINE_MASK = 0xFFFF;

// Copies what the bar needs out of the skill's table row. An id past the table returns false and
// leaves out untouched; id 0 is let through.
bool BarRow(uint32_t skill, GmSkBarRow* out) {
    if (skill >= SKILLS)
        return false;
    const uint32_t* row = ConstSkillGetData(skill);
    out->flags = row[SKILL_WORD_FLAGS];
    out->linked = row[SKILL_WORD_LINKED];
    out->profession = ConstSkillGetProfession(row);
    out->adrenaline = row[SKILL_WORD_ADRENALINE] & ADRENALINE_MASK;
    out->recharge = row[SKILL_WORD_RECHARGE];
    out->nameText = row[SKILL_WORD_NAME];
    return true;
}

bool HeroUnlocked(uint32_t skill) {
    // Until the account exists no skill counts as unlocked.
    if (!PropGet(PROP_SLOT_ACCOUNT))
        return false;
    const CBitArray* bits = nullptr;
    AccountCliGetSkillUnlocks(&bits);
    // The pointer and the range are tested before the bit, so a missing array or an id past the
    // table reads as locked.
    return bits && skill < SKILLS && BitArrayTest(bits, skill);
}

// The table stops the program on ids past it: the bar's come from the
// character client, which keeps only ids the table holds, but the check
// stays here.
uint32_t Conflicts(uint32_t skill, uint32_t slot, const uint32_t bar[GM_SKBAR_SLOTS]) {
    if (skill >= SKILLS || slot >= GM_SKBAR_SLOTS)
        return 0;
    uint32_t held[SKILL_BAR_SLOTS];
    for (uint32_t i = 0; i < SKILL_BAR_SLOTS; ++i) {
        // The conflict table gets a cleaned copy of the bar. An id past the table becomes 0 and is
        // logged, so a bar starting 5, SKILLS, 7 is passed as 5, 0, 7, and the other slots are
        // still compared.
        held[i] = bar[i] < SKILLS ? bar[i] : 0;
        if (bar[i] >= SKILLS)
            LogMsg(LOG_ERROR, "Skill bar: slot %u holds no skill %u", i, bar[i]);
    }
    return ConstSkillGetConflictMask(skill, slot, held);
}

GmSkBarServices BuildSkBarServices() {
    GmSkBarServices s = {};
    s.mapKind = MissionCliGetMap;
    s.mapId = MissionCliGetMapId;
    s.controlledAgent = CharCliAgentGetControlled;
    // Agent 0 means none, so it is answered without a lookup.
    s.isHero = [](uint32_t agent) { return agent && CharCliHeroGetByAgent(agent) != nullptr; };
    s.row = BarRow;
    s.prefFlag = [](uint32_t flag) { return PrefGetFlag(flag) != 0; };
    s.prefValue = PrefGetValue;
    s.chatLinkKeyDown = GmChatIsLinkKeyDown;
    s.selectedAgent = AvSelectGetAgent;
    s.barSkill = [](uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy) {
        return CharCliSkillbarGetSkill(agent, slot, skill, copy) != 0;
    };
    s.adrenaline = CharCliSkillbarGetAdrenaline;
    s.isDisabled = [](uint32_t agent, uint32_t slot) { return CharCliSkillbarIsToggledOff(agent, slot) != 0; };
    s.isPending = [](uint32_t agent, uint32_t slot) { return CharCliSkillbarIsPending(agent, slot) != 0; };
    s.isToggled = [](uint32_t agent, uint32_t slot) { return CharCliSkillbarIsActive(agent, slot) != 0; };
    s.rechargeMs = CharCliSkillbarGetRecharge;
    s.useSkill = CharCliSkillbarUseSkill;
    s.toggleSkill = CharCliSkillbarToggleSkill;
    s.useOnTarget = CharCliSkillbarUseSkillOnTarget;
    s.ping = CharCliCallAgent;
    s.setSkill = [](uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy) {
        CharCliSkillbarSetSkill(agent, slot, skill, copy);
    };
    s.moveSkill = CharCliSkillbarSwap;
    s.skillCopies = CharCliGetSkillCopies;
    s.heroUnlocked = HeroUnlocked;
    s.variantMapA = ConstMapIsSkillVariantMapA;
    s.variantMapB = ConstMapIsSkillVariantMapB;
    s.sealedDeckHas = ConstSealedDeckHasSkill;
    s.conflicts = Conflicts;
    s.chatText = CommCliDisplayText;
    // A null create takes the slot's tip away; otherwise the tip is set with the struct and its
    // size, which must be that of the struct GmTipSkillProc reads.
    s.setTip = [](FrameId slot, const TipSkillMsgCreate* create) {
        if (create)
            FrameSetTip(slot, 0, GmTipSkillProc, create, sizeof(*create));
        else
            FrameKillTip(slot);
    };
    return s;
}

// Must stay a static object, because the install function passes on its address and not a copy.
const GmSkBarServices s_skBarDefault = BuildSkBarServices();

}  // namespace

const GmSkBarServices& GmSkBarServicesDefault() {
    return s_skBarDefault;
}

void GmSkBarServicesInstallDefault() {
    GmSkBarSetServices(&s_skBarDefault);
}
