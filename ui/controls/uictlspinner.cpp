/*
 * Bases the spinner class on the game's scroll procedure and leaves all other messages to
 * FrameDefProc.
 */
#include "ui/controls/uictlspinner.h"

#include "ui/controls/uictllook.h"

int32_t UiCtlSpinnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = UiCtlScrollProc;
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}
