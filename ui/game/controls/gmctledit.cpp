/*
 * Puts a focus rule on top of the base edit control, which the class query names as the base
 * procedure. A notification for Enter, Escape or Tab clears the keyboard focus unless the matching
 * class flag is set; the message then still goes to the default procedure.
 */
#include "ui/game/controls/gmctledit.h"

#include "engine/controls/ctledit.h"
#include "engine/frame/frkey.h"
#include "ui/controls/uictllook.h"

int32_t GmCtlEditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto* query = reinterpret_cast<FrameClassQuery*>(first);
        *query->baseProc = UiCtlEditProc;
        *query->baseCreateParam = nullptr;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_SELF && first) {
        const auto* rec = reinterpret_cast<const FrameNotifyRec*>(first);
        uint32_t keep = 0;
        switch (rec->notifyId) {
            case CTL_EDIT_NOTIFY_ENTER: keep = GM_CTL_EDIT_FLAG_KEEP_ON_ENTER; break;
            case CTL_EDIT_NOTIFY_ESCAPE: keep = GM_CTL_EDIT_FLAG_KEEP_ON_ESCAPE; break;
            case CTL_EDIT_NOTIFY_TAB: keep = GM_CTL_EDIT_FLAG_KEEP_ON_TAB; break;
            default: break;
        }
        // A nonzero keep also marks one of the three keys. The focus is cleared just when this
        // frame holds it, so another frame's focus is left alone.
        if (keep && !(hdr->classFlags & keep) && FrameGetFocus() == hdr->frameId)
            FrameSetFocus(0);
    }
    return FrameDefProc(hdr, first, second);
}
