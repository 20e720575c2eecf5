/*
 * Runs the interface's district selector and returns that result; when a frame with an id is
 * created, it then sends the selector the current district.
 */
#include "ui/game/default/gmdistricthud.h"

#include "ui/uictldistrict.h"

int32_t GmDistrictHudProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const int32_t result = UiCtlDistrictProc(hdr, first, second);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        UiDistrict current = {};
        UiDistrictGetCurrent(&current);
        FrameMsgHdr set = *hdr;
        set.msgId = UI_DISTRICT_MSG_SET;
        UiCtlDistrictProc(&set, (uintptr_t)&current, 0);
    }
    return result;
}
