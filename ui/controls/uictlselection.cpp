// The selection frame: sits behind a row and shows the shared hover and
// selection highlight for the row's state.
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"

namespace {

constexpr uint32_t STATE_HOVER = 0x1;
constexpr uint32_t STATE_SELECTED = 0x2;

void SetState(FrameId id, uint32_t bit, bool on) {
    const uint32_t old = (uint32_t)FrameGetUserData(id);
    const uint32_t state = on ? old | bit : old & ~bit;
    if (state == old)
        return;
    FrameSetUserData(id, state);
    FrameInvalidateContent(id);
}

}  // namespace

int32_t GmCtlSelectionProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        // Children draw above their row here, layer -1 or not: the pointer
        // must go through to the row, which hovers and clicks.
        case FRAME_MSG_CREATE: FrameSetMouseFlags(id, 0, ~0u); break;
        case GM_CTL_SELECTION_MSG_HOVER: SetState(id, STATE_HOVER, first != 0); return 0;
        case GM_CTL_SELECTION_MSG_SELECT: SetState(id, STATE_SELECTED, first != 0); return 0;
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (paint->layers & 0x1) {
                const uint32_t state = (uint32_t)FrameGetUserData(id);
                UiArtDrawHighlight(id, &paint->client, 0, state & STATE_SELECTED, state & STATE_HOVER);
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
