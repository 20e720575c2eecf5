// The game's scroll frame: its view look, the content made from a
// procedure and its parameter.
#include "engine/controls/ctlview.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlsmall.h"

int32_t UiScrollFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = UiCtlViewProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        const auto* create = first ? *reinterpret_cast<const UiScrollFrameCreate* const*>(first) : nullptr;
        // Without a procedure the view starts empty, as the engine's does.
        CtlViewPage page = {};
        const CtlViewPage* pagePtr = nullptr;
        if (create && create->proc) {
            page = {create->contentStyles, create->proc, create->param};
            pagePtr = &page;
        }
        return FrameDefProc(hdr, (uintptr_t)&pagePtr, second);
    }
    return FrameDefProc(hdr, first, second);
}
