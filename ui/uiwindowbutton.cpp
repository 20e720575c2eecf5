/*
 * Draws the window buttons on top of the standard button control, which supplies their behaviour.
 * One image list serves them all: it is created when the class is registered, used by each content
 * message and closed when the class is unregistered. The image is picked from the button's child
 * code and its pushed state.
 */
#include "ui/uiwindowbutton.h"

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "ui/uiapi.h"

namespace {

// One art for all three buttons: per button an image at rest and one pushed.
HFrameImageList s_imageList;

// Six images of 21 units take 126 of the art's 128 in a single row.
constexpr uint32_t IMAGE_SIDE = 21, ART_WIDTH = 128, ART_HEIGHT = 32, IMAGES = 6;

// Images come in pairs, so these are even and the pushed one follows directly. Codes other than
// restore and minimise use the first pair.
uint32_t RestingImage(FrameId id) {
    switch (FrameGetCode(id)) {
        case UI_ROOT_CHILD_RESTORE: return 2;
        case UI_ROOT_CHILD_MIN: return 4;
        default: return 0;
    }
}

}  // namespace

uint32_t UiWindowButtonImage(FrameId id) {
    // A pushed minimise button gives 4 + 1 = 5, the last of the six images.
    return RestingImage(id) + (CtlMsgGet73(id) ? 1 : 0);
}

HFrameImageList UiWindowButtonGetImageList() {
    return s_imageList;
}

int32_t UiWindowButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY:
            *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTERED: {
            char16_t name[3];
            FileIdToName(UI_ART_WINDOW_BUTTONS, name);
            const Coord2u image = {IMAGE_SIDE, IMAGE_SIDE}, art = {ART_WIDTH, ART_HEIGHT};
            s_imageList = FrameImageListCreate(0, 0, 0, &image, &art, name, IMAGES);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_imageList);
            // Cleared so that the getter reports null and content messages fall through to the
            // default procedure.
            s_imageList = nullptr;
            return 0;
        case FRAME_MSG_CONTENT: {
            const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
            if (!hdr->frameId || m->kind != 0 || !s_imageList)
                break;
            FrameAddContentImage(hdr->frameId, &m->rect, s_imageList, UiWindowButtonImage(hdr->frameId), m->layer,
                                 m->model);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
