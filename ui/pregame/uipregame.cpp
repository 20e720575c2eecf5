#include "ui/pregame/uipregame.h"

#include "base/rtl/log.h"
#include "net/gamelib/gcportal.h"
#include "ui/game/uigameframe.h"

int32_t UiPregameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Until the login screen lands, an account given on the command line
    // logs in at once, as that screen's automatic login does.
    if (hdr->frameId && hdr->msgId == UI_PREGAME_MSG_AUTO_LOGIN && first) {
        const UiAutoLogin* login = reinterpret_cast<const UiAutoLogin*>(first);
        LogMsgW(LOG_NOTE, u"Pregame: logging in as %s", login->accountName);
        GcPortalLogin(login->accountName, login->password, login->characterName, u"");
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}
