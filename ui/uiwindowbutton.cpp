#include "ui/uiwindowbutton.h"

#include "engine/controls/ctlbtn.h"

int32_t UiWindowButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlBtnProc;
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}
