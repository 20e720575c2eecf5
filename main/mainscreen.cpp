#include "main/mainscreen.h"

#include "base/rtl/log.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "ui/game/uigameframe.h"

namespace {

// The string that is its first literal parameter.
constexpr uint32_t MAIN_TEXT_LITERAL = 8;

}  // namespace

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

const char16_t* MainPlaceholderMessage(int32_t code) {
    switch (code) {
        case UI_GAME_CHILD_ACCOUNT_CREATE: return u"Creating an account is not built yet in this client.";
        case UI_GAME_CHILD_ACCOUNT_EDIT: return u"Editing the account is not built yet in this client.";
        case UI_GAME_CHILD_CHAR_CREATE: return u"Creating a character is not built yet in this client.";
        default: return nullptr;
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
            const int32_t code = FrameGetCode(frame);
            if (const uint32_t notification = MainPlaceholderNotification(code))
                FrameNotify(frame, notification, 0, 0);
            if (FrameIsValid(frame) && !FrameIsDestroying(frame))
                FrameDestroy(frame);
            // Back where it was opened from, the player learns why.
            if (const char16_t* message = MainPlaceholderMessage(code))
                FrameBroadcastMsg(UI_MSG_SHOW_MESSAGE,
                                  (uintptr_t)TextMakeCodedV(MAIN_TEXT_LITERAL, TEXT_PARAM_STR1, message, TEXT_PARAM_END),
                                  0);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
