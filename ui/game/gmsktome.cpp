// The skill tome "SkillTome": the account's unlocked skills of the tome's
// profession and elite kind; the chosen one is learned through the tome.
#include <algorithm>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frrect.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/game/controls/gmctlsklist.h"
#include "ui/game/gmskdlg.h"

namespace {

// Lets the player pick one skill from a filtered list and spend a tome item on it. Fill rebuilds
// the list from the skill table at creation and whenever skills or unlocks change, and
// UpdateButton then decides whether Learn may be pressed. The list itself holds the selection,
// which is asked for when needed and not stored in the dialog. Learn passes the item and the skill
// to the useTome service and destroys the frame. The dialog also goes away by itself when the item
// is removed or the controlled agent loses the profession.
constexpr uint32_t TOME_BUTTON_STYLES = 0x20100;
constexpr uint32_t TOME_TEXT_STYLES = 0x100;
constexpr uint32_t TOME_LIST_REFRESH = 0xFFFFFFFD;
constexpr uint32_t TOME_PREF_TYPE = 2;
constexpr float TOME_BUTTON_WIDTH = 100;
// Put on skills the player already has. MARK_A is the flag UpdateButton tests, so removing it here
// would let Learn be pressed for them.
constexpr uint32_t TOME_OWNED = SKILL_LIST_ENTRY_FLAG_DESATURATE | SKILL_LIST_ENTRY_FLAG_MARK_A;

const GmSkDlgServices& TomeSvc() {
    return GmSkDlgGetServices();
}

uint32_t TomeControlled() {
    return TomeSvc().controlledAgent ? TomeSvc().controlledAgent() : 0;
}

class SkillTomeDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;
    void OnLayout(uintptr_t input) override;
    void Fill();
    void OnProfessions(const uint32_t* words);
    void OnItemRemoved(uint32_t item);

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    SkillListEntry Selection() const;
    void UpdateButton();

    // These three are set once in OnCreate and describe the tome for the dialog's whole life; the
    // item id is never 0 and the profession is within range.
    uint32_t m_tomeItemId = 0;
    uint32_t m_tomeProfession = 0;
    uint32_t m_tomeElite = 0;
};

// The list is given its agent and settings before Fill adds entries, and the messages are
// registered before the first Fill.
void SkillTomeDlg::OnCreate(uintptr_t input) {
    const auto* param = input ? *reinterpret_cast<const GmSkillTomeParam* const*>(input) : nullptr;
    ASSERTMSG(param, "msg.createParam");
    m_tomeItemId = param->item;
    m_tomeProfession = param->profession;
    m_tomeElite = param->elite;
    ASSERTMSG(m_tomeItemId, "m_tomeItemId");
    ASSERTMSG(m_tomeProfession < GM_SKDLG_PROFESSIONS, "m_tomeProfession < CHAR_PROFESSIONS");
    const GmSkDlgServices& s = TomeSvc();
    const FrameId self = m_frameId;
    CtlBtnCreateParam learn = {TextMakeCoded(GM_SKDLG_TEXT_LEARN)};
    FrameCreate(self, TOME_BUTTON_STYLES, GM_SKILL_TOME_BTN_LEARN, UiCtlBtnProc, &learn, nullptr);
    CtlBtnCreateParam cancel = {TextMakeCoded(GM_SKDLG_TEXT_CANCEL)};
    FrameCreate(self, TOME_BUTTON_STYLES, GM_SKILL_TOME_BTN_CANCEL, UiCtlBtnProc, &cancel, nullptr);
    const FrameId list = FrameCreate(self, 0, GM_SKILL_TOME_LIST, GmCtlSkListProc, nullptr, nullptr);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_REFRESH, TOME_LIST_REFRESH, 0);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_AGENT, TomeControlled(), 0);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, TOME_PREF_TYPE, 0);
    const uint32_t professionText = s.professionName ? s.professionName(m_tomeProfession) : 0;
    // A profession with no name text falls back to text id 1, the empty text, so the caption can
    // still be built.
    const char16_t* caption =
        TextMakeCodedV(m_tomeElite ? GM_SKDLG_TEXT_TOME_ELITE : GM_SKDLG_TEXT_TOME_NORMAL, TEXT_PARAM_CODED1,
                       TextMakeCoded(professionText ? professionText : 1), TEXT_PARAM_END);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_CAPTION, (uintptr_t)caption, 0);
    const char16_t* intro = TextMakeCoded(GM_SKDLG_TEXT_TOME_INTRO);
    FrameCreate(self, TOME_TEXT_STYLES, GM_SKILL_TOME_TEXT, CtlTextMlProc, &intro, nullptr);
    // Each message registered here has its case in GmSkillTomeProc; a new one needs both.
    for (uint32_t msg : {GM_SKDLG_UI_PROFESSIONS, GM_SKDLG_UI_SKILL_LEARNED, GM_SKDLG_UI_SKILL_REMOVED,
                         GM_SKDLG_UI_SKILLS_CHANGED, GM_SKDLG_UI_UNLOCK_ADDED, GM_SKDLG_UI_UNLOCKS_SET,
                         GM_SKDLG_UI_ITEM_REMOVED})
        FrameRegisterMsg(self, msg);
    UpdateButton();
    Fill();
}

// The entry starts zeroed, so skillId 0 means that nothing is selected.
SkillListEntry SkillTomeDlg::Selection() const {
    SkillListEntry selection = {};
    FrameSendMsg(Child(GM_SKILL_TOME_LIST), GM_CTL_SKILL_LIST_MSG_GET_SELECTION, 0, (uintptr_t)&selection);
    return selection;
}

void SkillTomeDlg::UpdateButton() {
    const SkillListEntry selection = Selection();
    FrameEnable(Child(GM_SKILL_TOME_BTN_LEARN),
                selection.skillId && !(selection.flags & SKILL_LIST_ENTRY_FLAG_MARK_A) ? 1 : 0);
}

// The account's unlocks may not have arrived yet: the list then stays empty
// until they do (their broadcast fills it again).
void SkillTomeDlg::Fill() {
    const GmSkDlgServices& s = TomeSvc();
    const FrameId list = Child(GM_SKILL_TOME_LIST);
    // Read before the list is cleared, so that a refill caused by a broadcast does not cost the
    // player the selection.
    const uint32_t kept = Selection().skillId;
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_CLEAR, 0, 0);
    const uint32_t skills = s.skillCount ? s.skillCount() : 0;
    const uint32_t chapters = s.unlockedChapters ? s.unlockedChapters() : 0;
    // Starts at 1 because 0 stands for no skill. With either service absent the loop does not run
    // and the list stays empty.
    for (uint32_t skill = 1; skill < skills && s.skillUnlocked && s.skillRow; ++skill) {
        GmSkDlgSkillRow row = {};
        if (!s.skillUnlocked(skill) || !s.skillRow(skill, &row))
            continue;
        // The elite kind must match exactly: an elite tome lists elite skills only, and a normal
        // one leaves them out.
        if (row.profession != m_tomeProfession || row.elite != (m_tomeElite != 0))
            continue;
        // The bound is tested first, since shifting a 32-bit value by 32 or more is undefined. A
        // mask of 5 (binary 101) lets chapters 0 and 2 through and stops chapter 1.
        if (row.chapter >= 32 || !(chapters >> row.chapter & 1))
            continue;
        // Skills already held stay in the list but marked. Without the copies service a skill
        // counts as not held.
        const bool has = s.skillCopies && s.skillCopies(skill) > 0;
        const SkillListEntry entry = {skill, has ? TOME_OWNED : 0u};
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD, (uintptr_t)&entry, 0);
    }
    if (kept)
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT, kept, 0);
    // The kept skill may have become held since the last fill, so Learn is judged again.
    UpdateButton();
}

void SkillTomeDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    if (!rec)
        return;
    switch (rec->controlId) {
        case GM_SKILL_TOME_BTN_LEARN: {
            if (rec->notifyId != CTL_BTN_NOTIFY_CLICKED)
                return;
            const SkillListEntry selection = Selection();
            // Holds because UpdateButton leaves Learn disabled while nothing is selected.
            ASSERTMSG(selection.skillId, "selection.skillId");
            if (TomeSvc().useTome)
                TomeSvc().useTome(m_tomeItemId, selection.skillId);
            FrameDestroy(m_frameId);
            return;
        }
        case GM_SKILL_TOME_BTN_CANCEL:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameDestroy(m_frameId);
            return;
        case GM_SKILL_TOME_LIST:
            if (rec->notifyId == GM_CTL_SKILL_LIST_NOTIFY_SELECTION)
                UpdateButton();
            return;
        default: return;
    }
}

// The first word is the agent, the next two its professions, and either one is enough to keep the
// tome open. For a tome of profession 3, the pairs 3, 5 and 5, 3 keep it, while 1, 5 closes it.
// The caller has checked the pointer.
void SkillTomeDlg::OnProfessions(const uint32_t* words) {
    if (words[0] != TomeControlled() || words[1] == m_tomeProfession || words[2] == m_tomeProfession)
        return;
    LogMsg(LOG_NOTE, "Skill tome: the player is no %u any more, the tome closes", m_tomeProfession);
    FrameDestroy(m_frameId);
}

void SkillTomeDlg::OnItemRemoved(uint32_t item) {
    if (item == m_tomeItemId)
        FrameDestroy(m_frameId);
}

// Works by using up one rectangle: the buttons come first, then the text, and the list gets what
// remains. An empty size is skipped.
void SkillTomeDlg::OnLayout(uintptr_t input) {
    const auto* m = reinterpret_cast<const FrameLayoutMsg*>(input);
    if (!m || m->width == 0 || m->height == 0)
        return;
    const float t = FrameGetTextHeight(m_frameId);
    FrameRect margins = {0, 0, m->width, m->height};
    float buttons = 0;
    for (int32_t code : {GM_SKILL_TOME_BTN_CANCEL, GM_SKILL_TOME_BTN_LEARN}) {
        // Made anew for each button, because the placing call writes the height it used back into
        // it.
        FrameMarginsParams p = {FrameMarginsParams::INPUT_WIDTH, TOME_BUTTON_WIDTH, 0, 0, 0, 0, 0};
        FramePlaceInMargins(Child(code), 0x89, &margins, &p);
        buttons = std::max(buttons, p.placedHeight);
    }
    // Placing the buttons works on the same margins, so the full width is restored for the text
    // and the list.
    margins.x0 = 0;
    margins.x1 = m->width;
    // The buttons share one row, so the taller one is taken off once: heights of 20 and 24 take
    // 24, not 44.
    FrameMarginsShrink(buttons, FRAME_MARGINS_Y0, &margins);
    FramePlaceInMargins(Child(GM_SKILL_TOME_TEXT), 0x130, &margins, nullptr);
    // Keeps half a text line free at both ends of the list; a text height of 16 leaves 8 at each.
    FrameMarginsShrink(t / 2, FRAME_MARGINS_Y0 | FRAME_MARGINS_Y1, &margins);
    FramePlaceInMargins(Child(GM_SKILL_TOME_LIST), FRAME_MARGINS_FILL_X | FRAME_MARGINS_FILL_Y, &margins, nullptr);
}

}  // namespace

// Broadcasts are handled here only once the instance exists; creation and ordinary messages go to
// the shared instance procedure.
int32_t GmSkillTomeProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    auto* dlg = hdr->param && *hdr->param ? static_cast<SkillTomeDlg*>(UiCtlInstanceFromHdr(hdr)) : nullptr;
    if (dlg) {
        const auto* words = reinterpret_cast<const uint32_t*>(first);
        switch (hdr->msgId) {
            case GM_SKDLG_UI_PROFESSIONS:
                if (words)
                    dlg->OnProfessions(words);
                return 0;
            case GM_SKDLG_UI_SKILL_LEARNED:
            case GM_SKDLG_UI_SKILLS_CHANGED:
            case GM_SKDLG_UI_SKILL_REMOVED:
            case GM_SKDLG_UI_UNLOCK_ADDED:
            // All five lead to the same full refill and their words are not read, so it does not
            // matter which skill changed.
            case GM_SKDLG_UI_UNLOCKS_SET: dlg->Fill(); return 0;
            case GM_SKDLG_UI_ITEM_REMOVED:
                // The item's id is the second word, not the first.
                if (words)
                    dlg->OnItemRemoved(words[1]);
                return 0;
            default: break;
        }
    }
    return UiCtlInstanceProc<SkillTomeDlg>(hdr, first, second);
}
