/*
 * Handles frame messages for three frame classes. The panel and bullet procedures add their art
 * during paint and then pass the message on to FrameDefProc. The button builds on CtlBtnProc and
 * replaces its content and measured size, drawing from one image list that is created when the
 * class is registered and closed when it is unregistered.
 */
#include "ui/controls/uiartclass.h"

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uiart.h"

namespace {

// Shared by the buttons of the class, which must not close it; null outside the time between
// registration and unregistration.
HFrameImageList s_stateButtonImages;

constexpr float STATE_BUTTON_W = 32, STATE_BUTTON_H = 16;

}  // namespace

int32_t UiArtPanelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Without a frame id there is nothing to draw on, so the class query is answered with 0 and
    // the rest goes to FrameDefProc.
    if (!hdr->frameId)
        return hdr->msgId == FRAME_MSG_CLASS_QUERY ? 0 : FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            // Bit 0 stands for content layer 0, the layer the art is added to.
            if (paint->layers & 1)
                UiArtThirds(hdr->frameId, &paint->window, UI_ART_PANEL, 128, 128, 0);
            break;
        }
        case FRAME_MSG_CLIENT_INSETS:
            *reinterpret_cast<FrameInsets*>(second) = {8, 10, 16, 14};
            // Returning here keeps FrameDefProc from handling the message after the insets are
            // set.
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int32_t UiArtBulletProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return hdr->msgId == FRAME_MSG_CLASS_QUERY ? 0 : FrameDefProc(hdr, first, second);
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
        if (paint->layers & 1) {
            // The text starts at the client area's top left; y grows upwards.
            const float x = paint->client.x0, y = paint->client.y1;
            // A client corner at 40,100 puts the bullet at x 24 to 40 and y 88 to 104, so it lies
            // outside the client area on the left and rises 4 above its top.
            const FrameRect bullet = {x - 16, y - 12, x, y + 4};
            UiArtQuad(hdr->frameId, &bullet, UI_ART_BULLET, 16, 16, 0);
        }
    }
    return FrameDefProc(hdr, first, second);
}

// The disabled test comes first, so a disabled button stays unlit even under the mouse.
uint32_t UiArtStateButtonImage(FrameId id) {
    if (!FrameIsEffectivelyEnabled(id))
        return UI_ART_STATE_BUTTON_DISABLED;
    if (FrameIsMouseOver(id) || CtlMsgGet72(id) || CtlMsgGet73(id))
        return UI_ART_STATE_BUTTON_LIT;
    return UI_ART_STATE_BUTTON_REST;
}

HFrameImageList UiArtStateButtonGetImageList() {
    return s_stateButtonImages;
}

int32_t UiArtStateButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Class messages are handled before the frame id test below, so they work without a frame.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY:
            *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTERED: {
            char16_t name[3];
            FileIdToName(UI_ART_STATE_BUTTON, name);
            const Coord2u image = {(uint32_t)STATE_BUTTON_W, (uint32_t)STATE_BUTTON_H}, art = {128, 16};
            // A second registration without an unregistration between would overwrite the handle
            // and lose the first list.
            ASSERTMSG(!s_stateButtonImages, "!s_stateButtonImages");
            s_stateButtonImages = FrameImageListCreate(0, 0, 0, &image, &art, name, 3);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_stateButtonImages);
            // Clearing the handle lets a later registration pass its assertion and makes content
            // messages skip the closed list.
            s_stateButtonImages = nullptr;
            return 0;
        default: break;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
            // Other kinds of content, or a missing list, fall through to FrameDefProc.
            if (m->kind != 0 || !s_stateButtonImages)
                break;
            FrameAddContentImage(hdr->frameId, &m->rect, s_stateButtonImages, UiArtStateButtonImage(hdr->frameId),
                                 m->layer, m->model);
            return 0;
        }
        case FRAME_MSG_MEASURE:
            if (auto* msg = reinterpret_cast<FrameMeasureMsg*>(first); msg && msg->size) {
                *msg->size = {STATE_BUTTON_W, STATE_BUTTON_H};
                return 0;
            }
            break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
