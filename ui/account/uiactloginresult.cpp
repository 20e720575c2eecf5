// The end of a running portal login, as the login and re-authentication
// dialogs both take it.
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "ui/account/uiactint.h"
#include "ui/dialog/uierrordlg.h"

bool ActLoginTakeStatus(FrameId dialog, int32_t cancelChild, const void* data, uint32_t bytes,
                        uint8_t (&status)[ACT_STATUS_BYTES]) {
    // A status shorter than the record is not one: the login is still open.
    if (bytes < ACT_STATUS_BYTES || !data) {
        LogMsg(LOG_WARNING, "Login: a login status of %u bytes, dropped", bytes);
        return false;
    }
    if (FrameId cancel = FrameGetChild(dialog, cancelChild))
        FrameDestroy(cancel);
    FrameUnregisterMsg(dialog, FRAME_MSG_POSTED);
    std::memcpy(status, data, ACT_STATUS_BYTES);
    return true;
}

void ActLoginShowError(FrameId dialog, int32_t errorChild, uint8_t (&status)[ACT_STATUS_BYTES]) {
    const uint32_t result = ByteLoadU32(status);
    if (result == ACT_LOGIN_RESULT_LOGGED_OUT)
        ACT_CALL(logout);
    else if (result == ACT_LOGIN_RESULT_SHOWN_AS_247)
        ByteStoreU32(status, 247);
    UiErrorCreateDialogEvent(dialog, errorChild, ACT_EVENT_LOGIN, status, ACT_STATUS_BYTES);
}
