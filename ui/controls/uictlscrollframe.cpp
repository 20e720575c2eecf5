// The game's scroll frame: its view look, the content made from a
// procedure and its parameter.
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlsmall.h"

int32_t UiScrollFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = UiCtlViewProc;
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}
