// The hint panel's look: its framed art by kind and the close box in its
// corner.
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictlsmall.h"

namespace {

// Both lists belong to the class, not to one frame: they are made when the class is registered and
// closed when it is unregistered. Paint draws no close box while its list is null.
HFrameImageList s_closeList;
HFrameImageList s_closeWarningList;

bool CloseBox(const FrameMsgHdr* hdr) {
    return (hdr->classFlags & UI_HINT_FLAG_CLOSE) != 0;
}

// The 32 by 16 art is cut into two 16 by 16 images side by side. Paint takes image 0 for the plain
// box and image 1 for the lit one.
HFrameImageList MakeCloseList(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    const Coord2u image = {16, 16}, art = {32, 16};
    return FrameImageListCreate(0, 0, 0, &image, &art, name, 2);
}

void Paint(const FrameMsgHdr* hdr, const FramePaintMsg* paint) {
    const FrameId id = hdr->frameId;
    const uint32_t f = hdr->classFlags;
    const FrameRect& w = paint->window;
    // A bit in the mask stands for a content layer: 2 goes with the art in layer 1, 4 with the
    // close box in layer 2.
    if (paint->layers & 2) {
        // The warning flag wins when both kind flags are set.
        const uint32_t art = (f & UI_HINT_FLAG_WARNING) ? UI_ART_HINT_WARNING
                             : (f & UI_HINT_FLAG_THIRD) ? UI_ART_HINT_THIRD
                                                        : UI_ART_HINT;
        UiArtThirds(id, &w, art, 32, 32, 1);
    }
    const HFrameImageList list = (f & (UI_HINT_FLAG_WARNING | UI_HINT_FLAG_THIRD)) ? s_closeWarningList : s_closeList;
    if ((paint->layers & 4) && CloseBox(hdr) && list) {
        // With x1 200 and y1 100 the box spans 182 to 198 across and 74 to 90 up. The hit test
        // repeats these offsets, so change both together.
        const FrameRect box = {w.x1 - 18, w.y1 - 26, w.x1 - 2, w.y1 - 10};
        const bool lit = paint->trackElement == UI_HINT_HIT_CLOSE || paint->clickElement == UI_HINT_HIT_CLOSE;
        FrameAddContentImage(id, &box, list, lit ? 1 : 0, 2, nullptr);
    }
}

}  // namespace

int32_t UiCtlHintProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY: return 0;
        case FRAME_MSG_CLASS_REGISTERED:
            ASSERTMSG(!s_closeList, "!s_closeImgList");
            s_closeList = MakeCloseList(UI_ART_HINT_CLOSE);
            s_closeWarningList = MakeCloseList(UI_ART_HINT_CLOSE_WARNING);
            return 0;
        case FRAME_MSG_CLASS_UNREGISTERED:
            // The lists are set back to null after closing, because a later registration asserts
            // that s_closeList is empty.
            HandleCloseSafe(s_closeList);
            HandleCloseSafe(s_closeWarningList);
            s_closeList = s_closeWarningList = nullptr;
            return 0;
        default: break;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: Paint(hdr, reinterpret_cast<const FramePaintMsg*>(first)); break;
        // The fourth inset is the top: 26 is the box's 16 plus the 10 above it, so the content
        // starts right below the close box.
        case FRAME_MSG_CLIENT_INSETS:
            *reinterpret_cast<FrameInsets*>(second) = {10, 12, 10, CloseBox(hdr) ? 26.0f : 12.0f};
            return 0;
        case FRAME_MSG_HIT_TEST_WINDOW: {
            auto* m = reinterpret_cast<FrameHitTestMsg*>(first);
            // The right and upper edges are exclusive: in a window 200 wide, x 182 hits and 198
            // does not. Returning here keeps the lower classes from answering for the box.
            if (CloseBox(hdr) && m->x >= m->width - 18 && m->x < m->width - 2 && m->y >= m->height - 26 &&
                m->y < m->height - 10) {
                *m->result = UI_HINT_HIT_CLOSE;
                return 0;
            }
            break;
        }
        // Only the close box's layer is redrawn, as its lit image depends on the tracked or
        // clicked element; the framed art stays as it is.
        case FRAME_MSG_NONCLIENT: FrameInvalidateContentLayers(hdr->frameId, 4); break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
