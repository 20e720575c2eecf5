// A profession button of the trader's buy page and the unlock page: a
// check button that knows its profession.
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frcontent.h"
#include "ui/game/vendor/vntrade.h"

int32_t VnProfessionButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case VN_PROF_MSG_GET: {
            auto* out = reinterpret_cast<uint32_t*>(second);
            ASSERTMSG(out, "profession");
            // Kept one past the profession in the class's own slot, so that
            // an empty slot reads as none.
            const auto kept = reinterpret_cast<uintptr_t>(*hdr->param);
            *out = kept ? (uint32_t)(kept - 1) : VN_PROFESSION_NONE;
            return 0;
        }
        case VN_PROF_MSG_SET:
            *hdr->param = reinterpret_cast<void*>((uintptr_t)(uint32_t)first + 1);
            FrameInvalidateContent(hdr->frameId);
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
