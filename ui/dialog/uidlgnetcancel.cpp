/*
 * Builds a message dialog that starts hidden and is brought up by a timer. Creation sets the
 * texts, starts the timer and pushes the dialog look; when the timer fires, the frame is shown and
 * takes the focus. The rest, including the Cancel button, is left to the base message class.
 */
#include "ui/dialog/uidlgnetcancel.h"

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frtimer.h"
#include "engine/text/textapi.h"
#include "param/param.h"
#include "ui/controls/uictldlg.h"
#include "ui/controls/uictllook.h"

namespace {

constexpr uint32_t TEXT_PLEASE_WAIT = 342;
constexpr uint32_t TEXT_CANCEL = 24;

}  // namespace

int32_t UiDlgNetCancelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto* q = reinterpret_cast<FrameClassQuery*>(first);
        *q->baseProc = UiCtlDlgMsgProc;
        *q->styles |= FRAME_STYLE_HIDDEN | DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_KEEP_OPEN;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            int32_t result = FrameDefProc(hdr, first, second);
            FrameSendMsg(id, DLG_MSG_MSG_SET_TEXT, (uintptr_t)TextMakeCoded(TEXT_PLEASE_WAIT), 0);
            FrameSendMsg(id, DLG_MSG_MSG_CANCEL_LABEL, (uintptr_t)TextMakeCoded(TEXT_CANCEL), 0);
            // With the flag the delay is zero, but showing still goes through the timer message.
            FrameSetTimer(id, 0, ParamGetFlag(UI_NET_CANCEL_PARAM_FLAG) ? 0.0f : UI_NET_CANCEL_DELAY_S);
            FramePushClass(id, UiCtlDlgProc, 0);
            return result;
        }
        case FRAME_MSG_TIMER: {
            const auto* msg = reinterpret_cast<const FrameTimerMsg*>(first);
            // Timer 0 is the only one this class starts, so another key means that something else
            // set a timer on the frame.
            ASSERTMSG(msg->key == 0, "((FrameMsgTimer const *)msg)->code == 0");
            FrameShow(id, 1);
            FrameSetFocus(id);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
