// The skill capture dialog "DlgSkillCapture": the bosses the player defeated
// and the skills they offer; the player captures one or lets the offer go.
#include <algorithm>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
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

constexpr uint32_t CAPTURE_BUTTON_STYLES = 0x220000;
constexpr uint32_t CAPTURE_BOSS_STYLES = 0x80000;
constexpr int32_t CAPTURE_TEXT_STYLE = 8;
constexpr float CAPTURE_BUTTON_WIDTH = 120;
constexpr float CAPTURE_BOSS_INDENT = 20;
constexpr uint32_t CAPTURE_OWNED = SKILL_LIST_ENTRY_FLAG_DESATURATE | SKILL_LIST_ENTRY_FLAG_MARK_A;

const GmSkDlgServices& CaptureSvc() {
    return GmSkDlgGetServices();
}

class SkillCaptureDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnCloseQuery(uintptr_t) override;
    void OnChildNotify(uintptr_t input) override;
    void OnLayout(uintptr_t input) override;
    void OnSkillLearned(uint32_t skill);

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void UpdateButton();
};

const char16_t* CaptureCaption() {
    const GmSkDlgServices& s = CaptureSvc();
    uint32_t primary = 0, secondary = 0;
    if (s.professions && s.controlledAgent)
        s.professions(s.controlledAgent(), &primary, &secondary);
    auto name = [&](uint32_t profession) {
        const uint32_t text = profession && s.professionName ? s.professionName(profession) : 0;
        return TextMakeCoded(text ? text : 1);
    };
    if (secondary)
        return TextMakeCodedV(GM_SKDLG_TEXT_CAPTION_TWO, TEXT_PARAM_CODED1, name(primary), TEXT_PARAM_CODED1 + 1,
                              name(secondary), TEXT_PARAM_END);
    return TextMakeCodedV(GM_SKDLG_TEXT_CAPTION_ONE, TEXT_PARAM_CODED1, name(primary), TEXT_PARAM_END);
}

void SkillCaptureDlg::OnCreate(uintptr_t input) {
    const auto* param = input ? *reinterpret_cast<const GmSkillCaptureParam* const*>(input) : nullptr;
    ASSERTMSG(param, "msg.createParam");
    ASSERTMSG(param->bossCount, "createParam.bossCount");
    const GmSkDlgServices& s = CaptureSvc();
    const FrameId self = m_frameId;
    CtlBtnCreateParam capture = {TextMakeCoded(GM_SKDLG_TEXT_CAPTURE)};
    FrameCreate(self, CAPTURE_BUTTON_STYLES, GM_SKILL_CAPTURE_BTN_CAPTURE, UiCtlBtnProc, &capture, nullptr);
    CtlBtnCreateParam cancel = {TextMakeCoded(GM_SKDLG_TEXT_CAPTURE_CANCEL)};
    FrameCreate(self, CAPTURE_BUTTON_STYLES, GM_SKILL_CAPTURE_BTN_CANCEL, UiCtlBtnProc, &cancel, nullptr);
    const FrameId bosses = FrameCreate(self, 0, GM_SKILL_CAPTURE_BOSSES, CtlFrameListProc, nullptr, nullptr);
    uint32_t unknownBosses = 0;
    const uint32_t bossCount = std::min(param->bossCount, GM_SKDLG_CAPTURE_MAX);
    if (param->bossCount > bossCount)
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Skill capture: %u bosses offered, %u shown", param->bossCount,
                   bossCount);
    for (uint32_t i = 0; param->bosses && i < bossCount; ++i) {
        const char16_t* name = s.agentName ? s.agentName(param->bosses[i]) : nullptr;
        if (!name) {
            ++unknownBosses;
            name = TextMakeCoded(1);
        }
        CtlFrameListAddItem(bosses, CAPTURE_BOSS_STYLES, (int32_t)i, CtlTextMlProc, &name);
    }
    // One line an offer, and none for an offer repeated: the server chooses
    // how often it offers.
    if (unknownBosses)
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Skill capture: %u bosses the client does not know",
                   unknownBosses);
    const FrameId list = FrameCreate(self, 0, GM_SKILL_CAPTURE_LIST, GmCtlSkListProc, nullptr, nullptr);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_REFRESH, 0, 0);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_AGENT, s.controlledAgent ? s.controlledAgent() : 0, 0);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, 0, 0);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_CAPTION, (uintptr_t)CaptureCaption(), 0);
    const char16_t* intro = TextMakeCoded(GM_SKDLG_TEXT_CAPTURE_INTRO);
    FrameSetTextStyle(FrameCreate(self, 0, GM_SKILL_CAPTURE_TEXT, CtlTextMlProc, &intro, nullptr),
                      CAPTURE_TEXT_STYLE);
    // Skills the table lacks are the server's error: they are not offered.
    uint32_t offered = 0, owned = 0, dropped = 0;
    const uint32_t skillCount = std::min(param->skillCount, GM_SKDLG_CAPTURE_MAX);
    if (param->skillCount > skillCount)
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Skill capture: %u skills offered, %u shown", param->skillCount,
                   skillCount);
    for (uint32_t i = 0; param->skills && i < skillCount; ++i) {
        const uint32_t skill = param->skills[i];
        GmSkDlgSkillRow row = {};
        if (!skill || !s.skillRow || !s.skillRow(skill, &row)) {
            ++dropped;
            continue;
        }
        const bool has = s.skillCopies && s.skillCopies(skill) > 0;
        const SkillListEntry entry = {skill, has ? CAPTURE_OWNED : 0u};
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD, (uintptr_t)&entry, 0);
        ++offered;
        owned += has ? 1 : 0;
    }
    if (dropped)
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Skill capture: %u skills offered are not in the table, dropped",
                   dropped);
    const uint32_t status = !offered          ? GM_SKDLG_TEXT_STATUS_NONE
                            : owned == offered ? GM_SKDLG_TEXT_STATUS_ALL_OWNED
                                               : GM_SKDLG_TEXT_STATUS_CHOOSE;
    const char16_t* statusText = TextMakeCoded(status);
    FrameSetTextStyle(FrameCreate(self, 0, GM_SKILL_CAPTURE_STATUS, CtlTextMlProc, &statusText, nullptr),
                      CAPTURE_TEXT_STYLE);
    FrameRegisterMsg(self, GM_SKDLG_UI_SKILL_LEARNED);
    FrameRegisterMsg(self, GM_SKDLG_UI_CAPTURE_DONE);
    UpdateButton();
}

void SkillCaptureDlg::UpdateButton() {
    const GmSkDlgServices& s = CaptureSvc();
    const FrameId button = Child(GM_SKILL_CAPTURE_BTN_CAPTURE);
    SkillListEntry selection = {};
    FrameSendMsg(Child(GM_SKILL_CAPTURE_LIST), GM_CTL_SKILL_LIST_MSG_GET_SELECTION, 0, (uintptr_t)&selection);
    GmSkDlgSkillRow row = {};
    if (!selection.skillId || (selection.flags & SKILL_LIST_ENTRY_FLAG_DESATURATE) || !s.skillRow ||
        !s.skillRow(selection.skillId, &row)) {
        FrameEnable(button, 0);
        if (s.setTextTip)
            s.setTextTip(button, nullptr);
        return;
    }
    const uint32_t chapters = s.unlockedChapters ? s.unlockedChapters() : 0;
    const bool unlocked = row.chapter < 32 && (chapters >> row.chapter & 1);
    FrameEnable(button, unlocked ? 1 : 0);
    if (!s.setTextTip)
        return;
    if (unlocked) {
        s.setTextTip(button, nullptr);
        return;
    }
    const uint32_t chapterText = s.chapterName ? s.chapterName(row.chapter) : 0;
    s.setTextTip(button, TextMakeCodedV(GM_SKDLG_TEXT_CHAPTER_LOCKED, TEXT_PARAM_CODED1,
                                        TextMakeCoded(row.nameText ? row.nameText : 1), TEXT_PARAM_CODED1 + 1,
                                        TextMakeCoded(chapterText ? chapterText : 1), TEXT_PARAM_END));
}

void SkillCaptureDlg::OnCloseQuery(uintptr_t) {
    if (CaptureSvc().captureCancel)
        CaptureSvc().captureCancel();
}

void SkillCaptureDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    if (!rec)
        return;
    const GmSkDlgServices& s = CaptureSvc();
    switch (rec->controlId) {
        case GM_SKILL_CAPTURE_BTN_CAPTURE: {
            if (rec->notifyId != CTL_BTN_NOTIFY_CLICKED)
                return;
            SkillListEntry selection = {};
            FrameSendMsg(Child(GM_SKILL_CAPTURE_LIST), GM_CTL_SKILL_LIST_MSG_GET_SELECTION, 0,
                         (uintptr_t)&selection);
            ASSERTMSG(selection.skillId, "selection.skillId");
            if (s.capture)
                s.capture(selection.skillId);
            FrameDestroy(m_frameId);
            return;
        }
        case GM_SKILL_CAPTURE_BTN_CANCEL:
            if (rec->notifyId != CTL_BTN_NOTIFY_CLICKED)
                return;
            if (s.captureCancel)
                s.captureCancel();
            FrameDestroy(m_frameId);
            return;
        case GM_SKILL_CAPTURE_LIST:
            if (rec->notifyId == GM_CTL_SKILL_LIST_NOTIFY_SELECTION)
                UpdateButton();
            return;
        default: return;
    }
}

void SkillCaptureDlg::OnSkillLearned(uint32_t skill) {
    const FrameId list = Child(GM_SKILL_CAPTURE_LIST);
    uint32_t count = 0;
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_COUNT, skill, (uintptr_t)&count);
    if (!count)
        return;
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_REMOVE, skill, 0);
    const SkillListEntry entry = {skill, CAPTURE_OWNED};
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD, (uintptr_t)&entry, 0);
    UpdateButton();
}

void SkillCaptureDlg::OnLayout(uintptr_t input) {
    const auto* m = reinterpret_cast<const FrameLayoutMsg*>(input);
    if (!m || m->width == 0 || m->height == 0)
        return;
    const float t = FrameGetTextHeight(m_frameId);
    FrameRect margins = {0, 0, m->width, m->height};
    float buttons = 0;
    for (int32_t code : {GM_SKILL_CAPTURE_BTN_CANCEL, GM_SKILL_CAPTURE_BTN_CAPTURE}) {
        FrameMarginsParams p = {FrameMarginsParams::INPUT_WIDTH, CAPTURE_BUTTON_WIDTH, 0, 0, 0, 0, 0};
        FramePlaceInMargins(Child(code), 0x89, &margins, &p);
        buttons = std::max(buttons, p.placedHeight);
    }
    margins.x0 = 0;
    margins.x1 = m->width;
    FrameMarginsShrink(buttons, FRAME_MARGINS_Y0, &margins);
    for (int32_t code : {GM_SKILL_CAPTURE_STATUS, GM_SKILL_CAPTURE_TEXT}) {
        FrameMarginsParams p = {};
        FramePlaceInMargins(Child(code), FRAME_MARGINS_Y0 | FRAME_MARGINS_FILL_X | FRAME_MARGINS_CONSUME_Y,
                            &margins, &p);
        FrameMarginsShrink(t, FRAME_MARGINS_Y0, &margins);
    }
    FrameRect indented = margins;
    FrameMarginsShrink(CAPTURE_BOSS_INDENT, FRAME_MARGINS_X0, &indented);
    FrameMarginsParams bosses = {};
    FramePlaceInMargins(Child(GM_SKILL_CAPTURE_BOSSES), 0x114, &indented, &bosses);
    FrameMarginsShrink(bosses.placedHeight + t, FRAME_MARGINS_Y1, &margins);
    FramePlaceInMargins(Child(GM_SKILL_CAPTURE_LIST), FRAME_MARGINS_FILL_X | FRAME_MARGINS_FILL_Y, &margins,
                        nullptr);
}

}  // namespace

int32_t GmSkillCaptureProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    auto* dlg = hdr->param && *hdr->param ? static_cast<SkillCaptureDlg*>(UiCtlInstanceFromHdr(hdr)) : nullptr;
    if (dlg) {
        switch (hdr->msgId) {
            case GM_SKDLG_UI_SKILL_LEARNED:
                if (const auto* words = reinterpret_cast<const uint32_t*>(first))
                    dlg->OnSkillLearned(words[0]);
                return 0;
            case GM_SKDLG_UI_CAPTURE_DONE: FrameDestroy(hdr->frameId); return 0;
            default: break;
        }
    }
    return UiCtlInstanceProc<SkillCaptureDlg>(hdr, first, second);
}
