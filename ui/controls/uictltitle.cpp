// Texts in the game's fixed styles: the title of screens and wizard rows,
// and the key dialog's text.
#include "engine/controls/ctltext.h"
#include "engine/frame/frfont.h"
#include "ui/controls/uictlsmall.h"

int32_t UiCtlTitleProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlTextProc;
        return 0;
    }
    // Style and colour are set on the created message, which then still goes on to the text class.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATED) {
        FrameSetTextStyle(hdr->frameId, UI_TITLE_TEXT_STYLE);
        // The message carries the address of this local, which is valid only until the block ends.
        const uint32_t colour = UI_TITLE_COLOR;
        FrameSendMsg(hdr->frameId, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&colour, 0);
    }
    return FrameDefProc(hdr, first, second);
}

// Works like UiCtlTitleProc but sets only the text style, so the colour stays as the text class
// has it.
int32_t UiCtlTextStyle3Proc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlTextProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATED)
        FrameSetTextStyle(hdr->frameId, 3);
    return FrameDefProc(hdr, first, second);
}
