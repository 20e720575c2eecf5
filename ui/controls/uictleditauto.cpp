// The game's auto-complete edit: the engine's, wearing the edit box look,
// with its suggestions listed as menu entries in the pop-up view, whose
// frame opens upwards in the lower half of its parent.
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctleditauto.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"

namespace {

constexpr uint32_t ART_POPUP_VIEW = 142998;

// In the lower half of its parent the pop-up opens upwards: its frame's
// top and bottom swap.
bool OpensUpwards(FrameId id) {
    Coord2f position, size, parent;
    FrameGetLayout(id, &position, &size, &parent, nullptr);
    return position.y + size.y / 2 < parent.y / 2;
}

}  // namespace

int32_t UiCtlEditAutoCompleteProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlEditAutoCompleteProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
        FramePushClass(hdr->frameId, UiCtlEditBoxProc, 0);
        return 0;
    }
    if (hdr->frameId && hdr->msgId == CTL_EDIT_AUTOCOMPLETE_MSG_LIST && second) {
        auto* list = reinterpret_cast<CtlEditAutoCompleteList*>(second);
        list->itemProc = UiCtlMenuEntryProc;
        list->viewProc = UiCtlPopupViewProc;
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlPopupViewProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = UiCtlViewProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
            if (m->kind != 0)
                break;
            UiArtThirds(id, &m->rect, ART_POPUP_VIEW, 32, 32, m->layer, 0, m->model);
            return 0;
        }
        case FRAME_MSG_CLIENT_INSETS: {
            FrameInsets insets = {4, 4, 4, 2};
            if (OpensUpwards(id))
                insets = {4, 2, 4, 4};
            *reinterpret_cast<FrameInsets*>(second) = insets;
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
