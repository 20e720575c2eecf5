/*
 * Shows two cards, index 0 and 1, and tells the parent frame which one the player settles on.
 * Creation asks the installed access callbacks once and stores the two answers; the cards' look,
 * the first selection and the hover notices all follow from those stored flags. A card selection
 * that arrives with its flag set and a click on Next end in the same confirming step, which reads
 * the selection back from the carousel. The access therefore has to be installed before the dialog
 * is created.
 */
#include "ui/uicharkind.h"

#include <cstring>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frtip.h"
#include "engine/gr/grtex.h"
#include "engine/text/textapi.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/uiapi.h"
#include "ui/uicardselect.h"
#include "ui/uitip.h"

namespace {

constexpr uint32_t TEXT_BACK = 27;
constexpr uint32_t TEXT_NEXT = 28;
constexpr uint32_t ART_TITLE_BAND = 134732;
constexpr int32_t TEXT_STYLE_CARDS = 9;

uint32_t NoChapter() {
    return 0;
}
uint32_t NoMask() {
    return 0;
}
// In force while no access is installed: both callbacks answer 0, so both cards come up disabled
// and OnCreate needs no null check.
const UiCharKindAccess s_noAccess = {NoChapter, NoMask};
const UiCharKindAccess* s_access = &s_noAccess;

class CharKindDlg : public UiControlInstance {
public:
    // Filled once in OnCreate, so a later UiCharKindSetAccess does not change a dialog that is
    // already open.
    bool pvmEnabled = false, pvpEnabled = false;

    void OnCreate(uintptr_t input) override;
    void OnPaint(uintptr_t input) override;
    void OnChildNotify(uintptr_t input) override;
    void OnShow(uintptr_t input) override;

private:
    void Confirm();
    void ShowNotice(uint32_t card, bool show);
    void AddCard(uint32_t index, uint32_t fileId, bool enabled, uint32_t text);
};

// The add message carries no index while the label message does, so calls must come in index order
// from 0 for a label to reach its own card.
void CharKindDlg::AddCard(uint32_t index, uint32_t fileId, bool enabled, uint32_t text) {
    FrameId cards = FrameGetChild(m_frameId, CHARKIND_CARDS);
    UiCardSelectAddMsg add = {enabled ? 1u : 0u, UiCardMaterialCreate(fileId, enabled), {}};
    std::memcpy(add.texRect, CHARKIND_CARD_TEXRECT, sizeof(add.texRect));
    FrameSendMsg(cards, CARDSELECT_MSG_ADD, (uintptr_t)&add, 0);
    // The handle made above belongs to this function and is released once the add message has been
    // sent. The material is null when the art gave no texture.
    HandleCloseSafe(add.material);
    UiCardSelectLabelMsg label = {index, 0, 0, TextMakeCoded(text)};
    FrameSendMsg(cards, CARDSELECT_MSG_SET_LABEL, (uintptr_t)&label, 0);
}

void CharKindDlg::OnCreate(uintptr_t) {
    FrameId id = m_frameId;
    CtlBtnCreateParam back = {TextMakeCoded(TEXT_BACK)};
    FrameCreate(id, 0x22000, CHARKIND_BACK, UiCtlBtnProc, &back, u"Back");
    CtlBtnCreateParam next = {TextMakeCoded(TEXT_NEXT)};
    FrameCreate(id, 0x24000, CHARKIND_NEXT, UiCtlBtnProc, &next, u"Next");
    CtlTextCreateParam title = {TextMakeCoded(TEXT_CHARKIND_TITLE)};
    FrameId titleId = FrameCreate(id, 0x24000, CHARKIND_TITLE, CtlTextProc, &title, u"Title");
    FrameSetLayer(titleId, 1);
    UiCardSelectParams params = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
    FrameId cards = FrameCreate(id, 0, CHARKIND_CARDS, UiCardSelectProc, &params, u"Cards");
    FrameSetLayer(cards, 0);
    FrameSetTextStyle(cards, TEXT_STYLE_CARDS);
    // Both flags must be set before AddCard runs, which takes the enabled state and the greyed art
    // from them.
    pvmEnabled = s_access->hasChapter() != 0;
    pvpEnabled = s_access->secondAccessMask() != 0;
    AddCard(0, CHARKIND_ART_PVM, pvmEnabled, TEXT_CHARKIND_PVM);
    AddCard(1, CHARKIND_ART_PVP, pvpEnabled, TEXT_CHARKIND_PVP);
    // Card 0 goes first when both are open. With neither open no selection is sent, and Confirm
    // then stops at CARDSELECT_NONE.
    if (pvmEnabled)
        FrameSendMsg(cards, CARDSELECT_MSG_SET_SELECTED, 0, 0);
    else if (pvpEnabled)
        FrameSendMsg(cards, CARDSELECT_MSG_SET_SELECTED, 1, 0);
    FrameApplyForm(id, u"CharCreate-PvpPvm");
}

void CharKindDlg::OnPaint(uintptr_t input) {
    const auto* paint = reinterpret_cast<const FramePaintMsg*>(input);
    if (!(paint->layers & 1))
        return;
    // Covers the full width and the last 32 units before y1: with y1 at 600 the band runs from 568
    // to 600.
    FrameRect band = {paint->client.x0, paint->client.y1 - 32.0f, paint->client.x1, paint->client.y1};
    UiArtThirds(m_frameId, &band, ART_TITLE_BAND, 128, 32, 0, 0, nullptr);
}

// Does nothing for an open card or for an index other than 0 and 1. The notice is created at the
// first hover and then kept, so later hovers only fade it in and out.
void CharKindDlg::ShowNotice(uint32_t card, bool show) {
    bool restricted = card == 0 ? !pvmEnabled : card == 1 ? !pvpEnabled : false;
    if (!restricted)
        return;
    int32_t code = card == 0 ? CHARKIND_PVM_RESTRICT : CHARKIND_PVP_RESTRICT;
    FrameId notice = FrameGetChild(m_frameId, code);
    if (!notice) {
        if (!show)
            return;
        uint32_t text = card == 0 ? TEXT_CHARKIND_PVM_RESTRICT : TEXT_CHARKIND_PVP_RESTRICT;
        CtlTextCreateParam param = {TextMakeCoded(text)};
        notice = FrameCreate(m_frameId, 0x24000, code, CtlTextProc, &param,
                             card == 0 ? u"TxtPvmRestrict" : u"TxtPvpRestrict");
        if (card == 0) {
            // The tip's size is in bytes and includes the terminator: a text of 10 units gives (10
            // + 1) * 2 = 22.
            const char16_t* tip = TextMakeCoded(TEXT_CHARKIND_PVM_RESTRICT);
            FrameSetTip(notice, 0, UiTipTextProc, tip, (uint32_t)(std::char_traits<char16_t>::length(tip) + 1) * 2);
        }
        FrameSetOpacity(notice, 0.0f);
    }
    FrameFadeOpacity(notice, show ? 0.0f : 1.0f, show ? 1.0f : 0.0f, CHARKIND_NOTICE_FADE, 0);
}

void CharKindDlg::Confirm() {
    uint32_t card = (uint32_t)FrameSendMsg(FrameGetChild(m_frameId, CHARKIND_CARDS), CARDSELECT_MSG_GET_SELECTED, 0, 0);
    // An account with neither kind has no card to go on with.
    if (card == CARDSELECT_NONE)
        return;
    FrameNotify(m_frameId, CHARKIND_NOTIFY_CHOSEN, card, 0);
}

void CharKindDlg::OnChildNotify(uintptr_t input) {
    const auto* rec = reinterpret_cast<const FrameNotifyRec*>(input);
    // Carousel notifications return inside this branch, so their ids are not compared with the
    // button's clicked id below.
    if (rec->controlId == CHARKIND_CARDS) {
        if (rec->notifyId == CARDSELECT_NOTIFY_HOVER && rec->notifyParam) {
            const auto* hover = reinterpret_cast<const UiCardSelectNotify*>(rec->notifyParam);
            ShowNotice(hover->index, hover->flag != 0);
        } else if (rec->notifyId == CARDSELECT_NOTIFY_SELECT && rec->notifyParam) {
            if (reinterpret_cast<const UiCardSelectNotify*>(rec->notifyParam)->flag)
                Confirm();
        }
        return;
    }
    if (rec->notifyId != CTL_BTN_NOTIFY_CLICKED)
        return;
    if (rec->controlId == CHARKIND_BACK) {
        UiPlaySound(CHARKIND_SOUND_BUTTON);
        // Back disables the whole dialog before the parent hears of it; Confirm leaves it enabled.
        FrameEnable(m_frameId, 0);
        FrameNotify(m_frameId, CHARKIND_NOTIFY_BACK, 0, 0);
    } else if (rec->controlId == CHARKIND_NEXT) {
        UiPlaySound(CHARKIND_SOUND_BUTTON);
        Confirm();
    }
}

void CharKindDlg::OnShow(uintptr_t input) {
    if (input)
        FrameSendMsg(FrameGetChild(m_frameId, CHARKIND_CARDS), CARDSELECT_MSG_RESTART_FADE, 0, 0);
}

}  // namespace

// Keeps the pointer, not a copy, so the struct must outlive its use here. Null brings the default
// back, which keeps s_access non-null.
void UiCharKindSetAccess(const UiCharKindAccess* access) {
    s_access = access ? access : &s_noAccess;
}

const UiCharKindAccess* UiCharKindGetAccess() {
    return s_access == &s_noAccess ? nullptr : s_access;
}

// Returns null when the texture cannot be created; otherwise the caller owns the handle and has to
// close it.
HGrMaterial UiCardMaterialCreate(uint32_t fileId, bool enabled) {
    char16_t name[3];
    FileIdToName(fileId, name);
    HGrTexture texture = GrTextureCreateFromFile(name, GR_TEXTURE_ENABLE_MODIFICATION);
    if (!texture)
        return nullptr;
    // The disabled look is written into this texture, not into the material, which is why the
    // texture is created with the modification flag.
    if (!enabled)
        GrTextureAdjust(texture, 0.0f, 1.0f, 0.0f, 0.3f, 0.8f);
    uint32_t op = GR_TEXOP_LOAD, flags = 0;
    int32_t set = 0, transform = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, &set, &transform, 0x100, GR_SORT_DEFAULT);
    HandleCloseSafe(texture);
    return material;
}

int32_t UiCharKindDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return UiCtlInstanceProc<CharKindDlg>(hdr, first, second);
}
