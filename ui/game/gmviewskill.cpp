// The game view's part in the skill dialogs: the character and item
// clients' offers open them. The offers' values are the server's: what the
// dialogs cannot show is logged and dropped here.
#include "base/rtl/log.h"
#include "engine/frame/frnonclient.h"
#include "ui/game/gmskdlg.h"
#include "ui/game/gmview.h"

namespace {

// The character client's capture offer: {boss count, bosses, skill count,
// skills}.
void ViewSkillOpenCapture(FrameId view, const uintptr_t* words) {
    // The lists are passed on by pointer, not copied here, so the offer's memory must stay valid
    // while GmViewShowDialog runs.
    GmSkillCaptureParam param = {(uint32_t)words[0], reinterpret_cast<const uint32_t*>(words[1]),
                                 (uint32_t)words[2], reinterpret_cast<const uint32_t*>(words[3])};
    // An offer without skills is valid as long as its count is 0, but at least one boss is
    // required.
    if (!param.bossCount || !param.bosses || (param.skillCount && !param.skills)) {
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__,
                   "Game view: a skill capture offer of %u bosses and %u skills, dropped", param.bossCount,
                   param.skillCount);
        return;
    }
    GmViewShowDialog(view, GM_DIALOG_SKILL_CAPTURE, true, &param);
}

// {skill, agent, owned}.
void ViewSkillOpenPlace(FrameId view, const uintptr_t* words) {
    const GmSkDlgServices& s = GmSkDlgGetServices();
    const uint32_t skill = (uint32_t)words[0];
    GmSkDlgSkillRow row = {};
    // The row's contents are not used: the lookup only proves that the skill exists. Without the
    // service nothing can be proved, so the offer is dropped.
    if (!skill || !s.skillRow || !s.skillRow(skill, &row)) {
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Game view: skill %u to place is not in the table, dropped",
                   skill);
        return;
    }
    // Done only after the check, so a dropped offer leaves the open NPC dialogs alone.
    GmViewCloseNpcDialogs(view);
    const GmSkillPlaceParam param = {skill, (uint32_t)words[1], (uint32_t)words[2]};
    GmViewShowDialog(view, GM_DIALOG_SKILL_PLACE, true, &param);
    GmViewSetLastNpcAgent(param.agent);
}

// {item, profession, elite}.
void ViewSkillOpenTome(FrameId view, const uint32_t* words) {
    // This comes before the checks, so an earlier tome's dialog does not outlast a new offer, even
    // one that is then dropped.
    GmViewShowDialog(view, GM_DIALOG_SKILL_TOME, false, nullptr);
    const GmSkillTomeParam param = {words[0], words[1], words[2]};
    // Valid professions run from 0 to GM_SKDLG_PROFESSIONS - 1; the third word is passed on
    // unchecked.
    if (!param.item || param.profession >= GM_SKDLG_PROFESSIONS) {
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Game view: a tome %u of profession %u, dropped", param.item,
                   param.profession);
        return;
    }
    const GmViewServices& s = GmViewGetServices();
    const char16_t* name = s.itemName ? s.itemName(param.item) : nullptr;
    // The name is needed for the title, so without one no dialog opens, and nothing is logged.
    if (!name)
        return;
    if (const FrameId dialog = GmViewShowDialog(view, GM_DIALOG_SKILL_TOME, true, &param))
        FrameSetTitle(dialog, name);
}

}  // namespace

// Each message registered here needs its case in GmViewOnSkillDialogMsg.
void GmViewRegisterSkillDialogs(FrameId view) {
    FrameRegisterMsg(view, GM_VIEW_UI_SKILL_CAPTURE);
    FrameRegisterMsg(view, GM_VIEW_UI_SKILL_PLACE);
    FrameRegisterMsg(view, GM_VIEW_UI_SKILL_TOME);
}

// A null record is taken but opens nothing. Capture and place records are read as pointer-sized
// words and the tome's as 32-bit words, so where those sizes differ the casts cannot be exchanged.
bool GmViewOnSkillDialogMsg(FrameId view, uint32_t msg, uintptr_t first) {
    switch (msg) {
        case GM_VIEW_UI_SKILL_CAPTURE:
            if (first)
                ViewSkillOpenCapture(view, reinterpret_cast<const uintptr_t*>(first));
            return true;
        case GM_VIEW_UI_SKILL_PLACE:
            if (first)
                ViewSkillOpenPlace(view, reinterpret_cast<const uintptr_t*>(first));
            return true;
        case GM_VIEW_UI_SKILL_TOME:
            if (first)
                ViewSkillOpenTome(view, reinterpret_cast<const uint32_t*>(first));
            return true;
        default: return false;
    }
}
