// Minimal bodies of what the root calls of the game frame, the window
// buttons, the district counts and the game view's context, until their own
// code lands (then this file goes): the game frame shows the pregame
// placeholder, answers "pregame without a screen" while it is up, and ends
// the program on a return to the pregame that asks for no character screen.
#include "base/rtl/log.h"
#include "engine/controls/ctlbtn.h"
#include "engine/event/evtapi.h"
#include "ui/pregame/uipregame.h"
#include "ui/uiapi.h"
#include "ui/uipartners.h"

namespace {

constexpr int32_t CHILD_PREGAME = 5;

}  // namespace

int32_t UiGameFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId frame = hdr->frameId;
    if (!frame)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameRegisterMsg(frame, UI_MSG_STATE);
            FrameRegisterMsg(frame, UI_MSG_RETURN_TO_PREGAME);
            FrameCreate(frame, FRAME_STYLE_FILL_PARENT, CHILD_PREGAME, UiPregameProc, nullptr, u"Pregame");
            break;
        case UI_MSG_STATE:
            if (second && FrameGetChild(frame, CHILD_PREGAME))
                *reinterpret_cast<uint32_t*>(second) = UI_STATE_PREGAME;
            return 0;
        case UI_MSG_RETURN_TO_PREGAME:
            if (!second) {
                LogMsg(LOG_NOTE, "User interface: quit from the pregame");
                EvtQuit();
            }
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiWindowButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlBtnProc;
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

void DistrictCountsClear() {}
void GmContextCreate() {}
void GmContextDestroy() {}
void GmContextReset() {}
