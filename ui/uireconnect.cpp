/*
 * Runs a modal Yes/No dialog through one message procedure. Registering the class loads the icon
 * art shared by its dialogs; the create message then allocates a ReconnectDlg, which builds the
 * child controls. If a countdown is asked for, frame updates drive it and the Yes button stays
 * disabled until it ends. Clicks on the two buttons are passed to the parent as notifications, and
 * nothing here closes the dialog itself.
 */
#include "ui/uireconnect.h"

#include <cmath>
#include <cstdio>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlimg.h"
#include "engine/controls/ctllayout.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frform.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictlinstance.h"
#include "ui/controls/uictllook.h"
#include "ui/uiapi.h"

namespace {

constexpr uint32_t TEXT_YES = 25;
constexpr uint32_t TEXT_NO = 26;

// Held from class registration to unregistration. While it is null, dialogs are still built, but
// the icon gets no picture.
HFrameImageList s_imageList;

// One instance per dialog frame, allocated on the create message and deleted on the destroy
// message.
class ReconnectDlg : public UiControlInstance {
public:
    Ui::CLayout layout;
    // Negative seconds left, counting up to zero; stays 0 when no countdown was asked for.
    float countdown = 0.0f;

    void Create(const UiReconnectCreateParam& param);
    void OnFrameTime(float seconds);
};

void ReconnectDlg::Create(const UiReconnectCreateParam& param) {
    FrameId id = m_frameId;
    layout.SetFrame(id);
    FramePushClass(id, UiCtlDlgProc, 0);
    CtlBtnCreateParam yes = {TextMakeCoded(TEXT_YES)};
    FrameCreate(id, 0x224000, RECONNECT_BTN_YES, UiCtlBtnProc, &yes, u"BtnYes");
    CtlBtnCreateParam no = {TextMakeCoded(TEXT_NO)};
    FrameCreate(id, 0x222000, RECONNECT_BTN_NO, UiCtlBtnProc, &no, u"BtnNo");
    CtlViewPage page = {0, CtlTextMlProc, nullptr};
    FrameId text = FrameCreate(id, 0x20000, RECONNECT_TXT_MESSAGE, UiCtlViewProc, &page, u"TxtMessage");
    // The text goes to the page inside the view, not to the view frame itself. A null text leaves
    // the message unset.
    if (param.codedText)
        CtlTextMlSetCodedText(CtlViewGetPage(text), param.codedText);
    FrameId icon = FrameCreate(id, 0, RECONNECT_IMG_ICON, CtlImgProc, nullptr, u"ImgIcon");
    if (s_imageList) {
        CtlImgImage image = {};
        image.material = FrameImageListGetImage(s_imageList, 1, &image.texSize, &image.texOrigin);
        image.naturalSize = FrameImageListGetDims(s_imageList);
        // The message carries a pointer to this local image, so its material handle is closed only
        // after the send.
        FrameSendMsg(icon, CTLIMG_MSG_SET_IMAGE, (uintptr_t)&image, 0);
        HandleCloseSafe(image.material);
    }
    // Without a countdown there is no timer child and no update registration, and Yes can be
    // clicked at once. No is never disabled.
    if (param.countdown) {
        countdown = RECONNECT_COUNTDOWN;
        FrameEnable(FrameGetChild(id, RECONNECT_BTN_YES), 0);
        CtlTextCreateParam timer = {UiReconnectCountdownText(countdown)};
        FrameCreate(id, 0x28000, RECONNECT_TXT_TIMER, CtlTextProc, &timer, u"TxtTimer");
        FrameRegisterMsg(id, FRAME_MSG_UPDATE);
    }
    // Applied last, once the children exist, the optional timer among them.
    FrameApplyForm(id, u"DlgReconnect");
}

// Rewrites the text only when the whole second changes. From -3.0 a step of 0.016 gives -2.984,
// whose floor is still -3, so nothing is redrawn. At zero or above the timer is destroyed and Yes
// enabled; unregistering the update message then keeps later frames from looking for the destroyed
// timer.
void ReconnectDlg::OnFrameTime(float seconds) {
    float before = std::floor(countdown);
    countdown += seconds;
    float now = std::floor(countdown);
    if (now >= 0.0f) {
        FrameDestroy(FrameGetChild(m_frameId, RECONNECT_TXT_TIMER));
        FrameEnable(FrameGetChild(m_frameId, RECONNECT_BTN_YES), 1);
        FrameUnregisterMsg(m_frameId, FRAME_MSG_UPDATE);
    } else if (now != before) {
        CtlTextSetCodedText(FrameGetChild(m_frameId, RECONNECT_TXT_TIMER), UiReconnectCountdownText(countdown));
    }
}

}  // namespace

const char16_t* UiReconnectCountdownText(float countdown) {
    // Floor comes before the absolute value, so a started second counts whole: -2.984 shows 3,
    // -0.5 shows 1, and -75.5 gives 76, shown as 01 and 16.
    uint32_t s = (uint32_t)std::fabs(std::floor(countdown));
    char narrow[2][16];
    std::snprintf(narrow[0], sizeof(narrow[0]), "%02u", s / 60);
    std::snprintf(narrow[1], sizeof(narrow[1]), "%02u", s % 60);
    // Static buffers, overwritten by each call.
    static char16_t minutes[16], seconds[16];
    for (int i = 0; i < 16; ++i) {
        minutes[i] = (char16_t)(unsigned char)narrow[0][i];
        seconds[i] = (char16_t)(unsigned char)narrow[1][i];
    }
    return TextMakeCodedV(TEXT_RECONNECT_COUNTDOWN, TEXT_PARAM_STR1, minutes, TEXT_PARAM_STR1 + 1, seconds,
                          TEXT_PARAM_END);
}

int32_t UiReconnectDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTERED: {
            ASSERTMSG(!s_imageList, "!s_imageList");
            char16_t name[3];
            FileIdToName(UI_ART_DLG_ICONS, name);
            Coord2u image = {64, 64}, art = {256, 64};
            s_imageList = FrameImageListCreate(0, 0, 0, &image, &art, name, 3);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_imageList);
            // Cleared so that a later registration passes its assertion.
            s_imageList = nullptr;
            return 0;
        case FRAME_MSG_CLASS_QUERY: {
            auto* query = reinterpret_cast<FrameClassQuery*>(first);
            if (query->styles)
                *query->styles |= FRAME_STYLE_MODAL;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            ASSERTMSG(hdr->param && !*hdr->param, "!*hdr.param");
            // The first argument points to a pointer to the creation parameter, hence the double
            // indirection.
            const void* param = first ? *reinterpret_cast<void* const*>(first) : nullptr;
            ASSERTMSG(param, "msg.createParam");
            auto* self = new ReconnectDlg;
            // The frame id and the instance slot are set before Create runs, since Create uses the
            // id and messages to this frame find the instance through the slot.
            self->m_frameId = hdr->frameId;
            *hdr->param = static_cast<UiControlInstance*>(self);
            ASSERTMSG(UiCtlInstanceFromHdr(hdr) == self, "Ptr(hdr) == ptr");
            self->Create(*static_cast<const UiReconnectCreateParam*>(param));
            return 0;
        }
        default:
            break;
    }
    ASSERTMSG(!hdr->param || *hdr->param, "hdr.param == NULL || *hdr.param != NULL");
    // The slot holds a UiControlInstance pointer, so the cast back from void must go through that
    // type before reaching ReconnectDlg.
    auto* self = (hdr->param && *hdr->param)
                     ? static_cast<ReconnectDlg*>(static_cast<UiControlInstance*>(*hdr->param))
                     : nullptr;
    if (!self)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            delete self;
            *hdr->param = nullptr;
            return FrameDefProc(hdr, first, second);
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
            if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && rec->controlId == RECONNECT_BTN_YES)
                FrameNotify(hdr->frameId, RECONNECT_NOTIFY_YES, 0, 0);
            else if (rec->notifyId == CTL_BTN_NOTIFY_CLICKED && rec->controlId == RECONNECT_BTN_NO)
                FrameNotify(hdr->frameId, RECONNECT_NOTIFY_NO, 0, 0);
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* msg = reinterpret_cast<const FrameLayoutMsg*>(first);
            self->layout.Apply({0.0f, 0.0f, msg->width, msg->height});
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* msg = reinterpret_cast<const FrameMeasureMsg*>(first);
            Coord2f size = self->layout.Measure({msg->width, msg->height});
            // An all-zero size means the layout has no answer, so the default procedure measures
            // instead.
            if (size.x == 0.0f && size.y == 0.0f)
                return FrameDefProc(hdr, first, second);
            if (msg->size)
                *msg->size = size;
            return 1;
        }
        case FRAME_MSG_UPDATE:
            self->OnFrameTime(reinterpret_cast<const FrameUpdateMsg*>(first)->raw);
            return 0;
        default:
            return FrameDefProc(hdr, first, second);
    }
}
