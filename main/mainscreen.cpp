#include "main/mainscreen.h"

#include "base/rtl/log.h"
#include "engine/frame/frupdate.h"
#include "ui/game/uigameframe.h"

uint32_t MainPlaceholderNotification(int32_t code) {
    switch (code) {
        // The account screens' close: the pregame shows again.
        case UI_GAME_CHILD_ACCOUNT_CREATE:
        case UI_GAME_CHILD_ACCOUNT_EDIT: return 6;
        // Character creation's cancel: back to the character select.
        case UI_GAME_CHILD_CHAR_CREATE: return 7;
        default: return 0;
    }
}

int32_t MainPlaceholderScreenProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId frame = hdr->frameId;
    if (!frame)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Closed on the next frame: the game frame is still creating it.
            LogMsg(LOG_NOTE, "Game frame: child %d has no window yet; it closes", FrameGetCode(frame));
            FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
            break;
        case FRAME_MSG_UPDATE: {
            FrameUnregisterMsg(frame, FRAME_MSG_UPDATE);
            if (const uint32_t notification = MainPlaceholderNotification(FrameGetCode(frame)))
                FrameNotify(frame, notification, 0, 0);
            if (FrameIsValid(frame) && !FrameIsDestroying(frame))
                FrameDestroy(frame);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
