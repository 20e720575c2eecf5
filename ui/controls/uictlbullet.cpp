// The bullet mark and the expand button: small image controls whose images
// share one list per class.
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlimglist.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlsmall.h"

namespace {

// Each list lives from its class's registration until the class is unregistered, and all frames of
// the class draw from it. The draw code must not close it.
HFrameImageList s_bulletImageList;
HFrameImageList s_expandImageList;
constexpr uint32_t EXPAND_ADDED_STYLES = 0x18000;

// image is the size of one picture and art the size of the whole sheet. Two bullets of 13 take 26
// of 32 units across; four expand images of 16 by 16 fill a 32 by 32 sheet in two rows.
HFrameImageList MakeList(uint32_t fileId, Coord2u image, Coord2u art, uint32_t count) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return FrameImageListCreate(0, 0, 0, &image, &art, name, count);
}

}  // namespace

int32_t UiCtlBulletProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY:
            *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlImageListProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTERED:
            ASSERTMSG(!s_bulletImageList, "!s_bulletImageList");
            s_bulletImageList = MakeList(UI_ART_BULLET_MARKS, {13, 13}, {32, 16}, 2);
            return 0;
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_bulletImageList);
            s_bulletImageList = nullptr;
            return 0;
        default: break;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATED: {
            // The base control does the drawing, so it is handed the class's list here, starting
            // at image 0. The message then still goes on to the default handling.
            const CtlImageListImage image = {s_bulletImageList, 0};
            FrameSendMsg(id, CTL_IMAGE_LIST_MSG_SET_IMAGE, (uintptr_t)&image, 0);
            break;
        }
        // The index runs against the value: nonzero shows image 0 and zero shows image 1. A bullet
        // that was never set therefore looks like one set to nonzero.
        case UI_BULLET_MSG_SET: FrameSendMsg(id, CTL_IMAGE_LIST_MSG_SET_INDEX, first ? 0 : 1, 0); return 0;
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {0, 0, 2, 0}; return 0;
        // The size is fixed, whatever space is offered, and the base control is not asked.
        case FRAME_MSG_MEASURE: *reinterpret_cast<const FrameMeasureMsg*>(first)->size = {10, 10}; return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Stacked on UiCtlBtnProc, so the button's behaviour stays and only the content and the insets are
// replaced.
int32_t UiCtlBtnExpandProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY: {
            // The styles are added with an or, which keeps those already in the query.
            auto* query = reinterpret_cast<FrameClassQuery*>(first);
            *query->baseProc = UiCtlBtnProc;
            *query->styles |= EXPAND_ADDED_STYLES;
            return 0;
        }
        case FRAME_MSG_CLASS_REGISTERED:
            ASSERTMSG(!s_expandImageList, "!s_imageList");
            s_expandImageList = MakeList(UI_ART_EXPAND, {16, 16}, {32, 32}, 4);
            return 0;
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_expandImageList);
            s_expandImageList = nullptr;
            return 0;
        default: break;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
            // Returning here, not breaking, keeps UiCtlBtnProc from adding its own check mark for
            // kind 1.
            if (m->kind != 0)
                return 0;  // only the background: a plus or a minus
            if (s_expandImageList) {
                const bool checked = CtlMsgGet72(id) != 0, hovered = FrameIsMouseOver(id) != 0;
                // Checked adds 2 and hovering adds 1, so a checked button under the mouse shows
                // image 3.
                const uint32_t image = checked ? (hovered ? 3 : 2) : hovered ? 1 : 0;
                FrameAddContentImage(id, &m->rect, s_expandImageList, image, m->layer, m->model);
            }
            return 0;
        }
        // Replaces the button's insets, which leave room round a label, so the client area is the
        // whole frame.
        case FRAME_MSG_CLIENT_INSETS: *reinterpret_cast<FrameInsets*>(second) = {0, 0, 0, 0}; return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
