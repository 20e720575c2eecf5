// The skill place dialog "DlgSkillPlace": a skill just gained and the eight
// slots of the player's bar; the player puts it into one slot now or later.
// The server hears exactly one answer: the slot on equip, -1 on a close.
#include <cstdio>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/game/controls/gmctlskcard.h"
#include "ui/game/controls/gmctlskimage.h"
#include "ui/game/gmskdlg.h"
#include "ui/game/gmtipskill.h"

namespace {

// Runs the dialog that asks which bar slot takes a new skill, and the icon class its slots use. A
// mouse press on an icon comes up through OnChildNotify to Choose, which marks the slot and
// enables Equip. Equip hands the chosen slot to the place service and destroys the frame, while
// Cancel asks for a close and leaves the answer to OnCloseQuery. The icons are filled from the
// barSkill service on creation and again on a slots broadcast for the controlled agent.
constexpr uint32_t PLACE_EQUIP_STYLES = 0x24000;
constexpr uint32_t PLACE_CANCEL_STYLES = 0x20000;
constexpr int32_t PLACE_TITLE_STYLE = 8;
constexpr int32_t PLACE_NO_SLOT = -1;
constexpr float PLACE_UNEQUIP_GAP = 2;
// The icon grows by this share of its size on every side while hovered.
constexpr float PLACE_ICON_HOVER_GROWTH = 0.1f;

// Entries of the service table may be null, so callers test an entry before they call it.
const GmSkDlgServices& PlaceSvc() {
    return GmSkDlgGetServices();
}

uint32_t PlaceControlled() {
    return PlaceSvc().controlledAgent ? PlaceSvc().controlledAgent() : 0;
}

class SkillPlaceDlg : public UiControlInstance {
public:
    void OnCreate(uintptr_t input) override;
    void OnCloseQuery(uintptr_t) override;
    void OnChildNotify(uintptr_t input) override;
    void UpdateIcons();

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void Choose(int32_t slot);

    // Stays at -1 until the first Choose and never returns to it, so a slot can be swapped for
    // another but not given up.
    int32_t m_selected = PLACE_NO_SLOT;
    uint32_t m_skill = 0;
};

FrameId PlaceText(FrameId parent, int32_t code, uint32_t text, const char16_t* key) {
    CtlTextCreateParam param = {TextMakeCoded(text)};
    return FrameCreate(parent, 0, code, CtlTextProc, &param, key);
}

// The input points at a pointer to the create parameter, hence the double step. The variant
// decides the texts, the form and whether the "later" line exists at all.
void SkillPlaceDlg::OnCreate(uintptr_t input) {
    const auto* param = input ? *reinterpret_cast<const GmSkillPlaceParam* const*>(input) : nullptr;
    ASSERTMSG(param, "data.createParam");
    m_skill = param->skill;
    const bool owned = param->variant != 0;
    const FrameId self = m_frameId;
    FramePushClass(self, CtlDefProc, 0);
    FrameSetTextStyle(PlaceText(self, GM_SKILL_PLACE_TITLE, GM_SKDLG_TEXT_PLACE_TITLE, u"TxtTitle"), PLACE_TITLE_STYLE);
    PlaceText(self, GM_SKILL_PLACE_LEARNED, owned ? GM_SKDLG_TEXT_LEARNED : GM_SKDLG_TEXT_LEARNED_NOT_OWNED,
         u"TxtLearned");
    const FrameId card = FrameCreate(self, 0, GM_SKILL_PLACE_CARD, GmCtlSkCardProc, nullptr, u"SkillInfo");
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_AGENT, PlaceControlled(), 0);
    FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, m_skill, 0);
    PlaceText(self, GM_SKILL_PLACE_NO_ROOM, owned ? GM_SKDLG_TEXT_NO_ROOM : GM_SKDLG_TEXT_NO_ROOM_NOT_OWNED,
         u"TxtNoRoom");
    for (uint32_t n = 0; n < GM_SKDLG_BAR_SLOTS; ++n) {
        char16_t key[16] = u"SkillIcon";
        // "SkillIcon" is nine letters long, so index 9 is the first free place: n = 0 gives
        // "SkillIcon1" and n = 7 gives "SkillIcon8". The zeros left in the array end the string,
        // and the scheme holds for one digit only.
        key[9] = (char16_t)(u'1' + n);
        FrameCreate(self, 0, GM_SKILL_PLACE_ICON_FIRST + (int32_t)n, GmSkillPlaceIconProc, nullptr, key);
    }
    const FrameId unequip = FrameCreate(self, 0, GM_SKILL_PLACE_UNEQUIP, GmCtlSkImageProc, nullptr, nullptr);
    FrameSendMsg(unequip, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, m_skill, 0);
    FrameSetMouseFlags(unequip, 0, ~0u);
    // Hidden until Choose has a slot to place it under.
    FrameShow(unequip, 0);
    if (owned)
        PlaceText(self, GM_SKILL_PLACE_LATER, GM_SKDLG_TEXT_LATER, u"TxtLater");
    CtlBtnCreateParam equip = {TextMakeCoded(owned ? GM_SKDLG_TEXT_EQUIP : GM_SKDLG_TEXT_EQUIP_NOT_OWNED)};
    // Starts disabled, because no slot is chosen yet; the assertion in OnChildNotify relies on
    // this.
    FrameEnable(FrameCreate(self, PLACE_EQUIP_STYLES, GM_SKILL_PLACE_BTN_EQUIP, UiCtlBtnProc, &equip, u"BtnEquip"),
                0);
    CtlBtnCreateParam cancel = {TextMakeCoded(owned ? GM_SKDLG_TEXT_PLACE_CANCEL : GM_SKDLG_TEXT_CANCEL)};
    FrameCreate(self, PLACE_CANCEL_STYLES, GM_SKILL_PLACE_BTN_CANCEL, UiCtlBtnProc, &cancel, u"BtnCancel");
    const FrameId border = FrameCreate(self, 0, GM_SKILL_PLACE_BORDER, GmCtlSelectionProc, nullptr, u"IconBorder");
    FrameSetMouseFlags(border, 0, ~0u);
    // Applied after the children are created, as it is they that the form arranges.
    FrameApplyForm(self, owned ? u"GmSkillPlace" : u"GmSkillPlace-NotOwned");
    FrameRegisterMsg(self, GM_SKDLG_UI_SLOTS);
    UpdateIcons();
}

// Needs the icons to exist, so OnCreate calls it last. An empty slot is sent as skill 0, which
// also makes the icon drop its tip. The chosen slot is left as it was.
void SkillPlaceDlg::UpdateIcons() {
    const uint32_t agent = PlaceControlled();
    for (uint32_t n = 0; n < GM_SKDLG_BAR_SLOTS; ++n) {
        const uint32_t skill = PlaceSvc().barSkill ? PlaceSvc().barSkill(agent, n) : 0;
        FrameSendMsg(Child(GM_SKILL_PLACE_ICON_FIRST + (int32_t)n), GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill, 0);
    }
}

// The slot must differ from m_selected: the new overlay is switched on before the former one is
// switched off, so the same slot twice would end up unmarked. OnChildNotify keeps this rule.
void SkillPlaceDlg::Choose(int32_t slot) {
    const FrameId icon = Child(GM_SKILL_PLACE_ICON_FIRST + slot);
    FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_5, 1, 0);
    const FrameId unequip = Child(GM_SKILL_PLACE_UNEQUIP);
    ASSERTMSG(unequip, "unequipId");
    Coord2f position = {}, size = {};
    // The image takes the icon's own size. An icon at y 100 and 50 high puts it at 100 - 50 - 2 =
    // 48, which leaves the gap of 2 between them.
    FrameGetLayout(icon, &position, &size, nullptr, nullptr);
    // Just under the slot (y grows upwards).
    const Coord2f below = {position.x, position.y - size.y - PLACE_UNEQUIP_GAP};
    FrameSetPosition(unequip, &below, &size);
    FrameShow(unequip, 1);
    // The first choice has no former slot to unmark.
    if (m_selected != PLACE_NO_SLOT)
        FrameSendMsg(Child(GM_SKILL_PLACE_ICON_FIRST + m_selected), GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_5, 0, 0);
    FrameEnable(Child(GM_SKILL_PLACE_BTN_EQUIP), 1);
    m_selected = slot;
}

void SkillPlaceDlg::OnCloseQuery(uintptr_t) {
    if (PlaceSvc().place)
        PlaceSvc().place(PLACE_NO_SLOT);
}

void SkillPlaceDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    if (!rec)
        return;
    switch (rec->controlId) {
        case GM_SKILL_PLACE_BTN_EQUIP:
            if (rec->notifyId != CTL_BTN_NOTIFY_CLICKED)
                return;
            // The button is enabled only once a slot is chosen.
            ASSERTMSG(m_selected != PLACE_NO_SLOT, "m_selectedSlot != -1");
            if (PlaceSvc().place)
                PlaceSvc().place(m_selected);
            // Destroyed and not closed: a close would run OnCloseQuery and send -1 after the slot
            // already given.
            FrameDestroy(m_frameId);
            return;
        case GM_SKILL_PLACE_BTN_CANCEL:
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameClose(m_frameId);
            return;
        default: break;
    }
    // Icons carry consecutive codes, so the code minus the first one is the slot: first + 2 gives
    // slot 2. Controls with lower or higher codes fall outside the range and are ignored, as is a
    // press on the slot already chosen.
    const int32_t slot = rec->controlId - GM_SKILL_PLACE_ICON_FIRST;
    if (slot >= 0 && slot < (int32_t)GM_SKDLG_BAR_SLOTS && rec->notifyId == FRAME_NOTIFY_MOUSE_DOWN &&
        slot != m_selected)
        Choose(slot);
}

}  // namespace

// The instance pointer is null until the dialog is created, so a broadcast is taken here only once
// there are icons to update. Other messages go to the shared instance procedure.
int32_t GmSkillPlaceProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    auto* dlg = hdr->param && *hdr->param ? static_cast<SkillPlaceDlg*>(UiCtlInstanceFromHdr(hdr)) : nullptr;
    if (dlg && hdr->msgId == GM_SKDLG_UI_SLOTS) {
        const auto* words = reinterpret_cast<const uint32_t*>(first);
        // The first word names the agent whose bar changed; bars of other agents are not shown
        // here.
        if (words && words[0] == PlaceControlled())
            dlg->UpdateIcons();
        return 0;
    }
    return UiCtlInstanceProc<SkillPlaceDlg>(hdr, first, second);
}

// Built on the skill image class: a case that ends in break still passes its message on to that
// class, so the cases here add to its behaviour and do not replace it.
int32_t GmSkillPlaceIconProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* query = reinterpret_cast<FrameClassQuery*>(first);
            *query->baseProc = GmCtlSkImageProc;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            const Coord2f offset = {-4, -4};
            FrameSetTipPos(id, 12, 3, &offset);
            break;
        }
        case FRAME_MSG_HOVER:
            // The class's own word keeps whether the icon is hovered.
            if (hdr->param)
                *hdr->param = first ? reinterpret_cast<void*>(1) : nullptr;
            // The grown icon reaches beyond its own frame, so it is lifted a layer while hovered.
            FrameSetLayer(id, first ? 1 : 0);
            FrameInvalidateContent(id);
            break;
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (!paint || !hdr->param || !*hdr->param)
                break;
            // The message is const, so a copy carries the larger rectangle to the base class. An
            // icon from 0 to 50 grows by 5 on either side and is painted from -5 to 55. Without
            // hover the base class gets the message untouched.
            FramePaintMsg grown = *paint;
            const float dx = (paint->client.x1 - paint->client.x0) * PLACE_ICON_HOVER_GROWTH;
            const float dy = (paint->client.y1 - paint->client.y0) * PLACE_ICON_HOVER_GROWTH;
            grown.client = {paint->client.x0 - dx, paint->client.y0 - dy, paint->client.x1 + dx,
                            paint->client.y1 + dy};
            ASSERTMSG(grown.client.x0 <= grown.client.x1 && grown.client.y0 <= grown.client.y1,
                      "MathRectIsValid(rect)");
            return FrameDefProc(hdr, (uintptr_t)&grown, second);
        }
        case GM_CTL_SKILL_IMAGE_MSG_SET_SKILL: {
            const uint32_t skill = (uint32_t)first;
            if (!skill) {
                FrameKillTip(id);
                break;
            }
            // The controlled agent is read when the skill is set, so a tip keeps that agent until
            // the next SET_SKILL.
            const TipSkillMsgCreate create = {skill, 0, 0, PlaceControlled(), 0};
            FrameSetTip(id, 0, GmTipSkillProc, &create, sizeof(create));
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
