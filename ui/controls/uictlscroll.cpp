/*
 * Gives the engine's scroll bar its look and passes that look on to views and message dialogs.
 * Each procedure answers the class query with an engine base procedure, handles a few messages
 * itself and sends the rest to FrameDefProc. The view returns the scroll procedure as its scroll
 * skin, and the dialog returns this view along with the button procedure. The two arrow image
 * lists are shared by the scroll frames and last from class registration to unregistration.
 */
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"

namespace {

HFrameImageList s_arrows[2] = {nullptr, nullptr};

// Cuts a 64 x 16 art into four 16 x 16 images, which makes 0 to 3 the valid image indices.
HFrameImageList CreateArrows(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    Coord2u img = {16, 16}, art = {64, 16};
    return FrameImageListCreate(0, 0, 0, &img, &art, name, 4);
}

}  // namespace

int32_t UiCtlScrollProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY:
            *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlScrollProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTERED:
            ASSERTMSG(!s_arrows[0], "!s_arrowImageList");
            s_arrows[0] = CreateArrows(134723);
            s_arrows[1] = CreateArrows(134724);
            return 0;
        case FRAME_MSG_CLASS_UNREGISTERED:
            // Clearing the entries lets the class register again, when the assertion expects an
            // empty first one.
            for (HFrameImageList& list : s_arrows) {
                HandleCloseSafe(list);
                list = nullptr;
            }
            return 0;
        default: break;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    bool horizontal = FrameTestStyles(id, CTL_SCROLL_STYLE_HORIZONTAL);
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
            if (m->kind == 1 || m->kind == 2) {
                // Starts at 0, which matches neither arrow, so an arrow counts as up unless the
                // scroll bar reports it pressed.
                uint32_t pressed = 0;
                FrameSendMsg(id, CTL_SCROLL_MSG_GET_ELEMENT, 0, (uintptr_t)&pressed);
                bool down = pressed == m->kind;
                // Kind 1 uses images 1 and 3, kind 2 images 0 and 2, the higher one while pressed.
                // With element 2 pressed, kind 2 gets image 2 and kind 1 stays at image 1.
                uint32_t image = m->kind == 1 ? (down ? 3 : 1) : (down ? 2 : 0);
                if (HFrameImageList list = s_arrows[horizontal ? 1 : 0])
                    FrameAddContentImage(id, &m->rect, list, image, m->layer, m->model);
                return 0;
            }
            if (m->kind == 3) {
                UiArtQuad(id, &m->rect, horizontal ? 134726 : 134725, 16, 16, m->layer);
                return 0;
            }
            if (m->kind == 4) {
                UiArtThirds(id, &m->rect, horizontal ? 134728 : 134727, 16, 16, m->layer, 0, m->model);
                return 0;
            }
            break;
        }
        case CTL_SCROLL_MSG_METRICS: {
            // The result is two floats at second; 16 matches the size of the arrow images.
            auto* out = reinterpret_cast<float*>(second);
            out[0] = 16;
            out[1] = 16;
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlViewProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlViewProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == CTL_VIEW_MSG_SCROLL_SKIN) {
        *reinterpret_cast<FrameProc*>(second) = UiCtlScrollProc;
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiCtlDlgMsgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = DlgMsgProc;
        return 0;
    }
    if (hdr->frameId && hdr->msgId == DLG_MSG_MSG_LOOK) {
        *reinterpret_cast<DlgMsgLook*>(second) = {UiCtlBtnProc, UiCtlViewProc};
        return 0;
    }
    return FrameDefProc(hdr, first, second);
}
