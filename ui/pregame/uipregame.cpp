#include "ui/pregame/uipregame.h"

int32_t UiPregameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return FrameDefProc(hdr, first, second);
}
