/*
 * Draws a tip panel from up to three content layers: a tint fill, the panel art and, with class
 * flag 1, a close box in the top right corner. The tint is kept per frame in the class's parameter
 * word, while the close images are one list shared from class registration to unregistration.
 * Painting and the window hit test each work out the close box's place, so the two must change
 * together.
 */
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"

namespace {

constexpr uint32_t FLAG_CLOSE = 0x01;
constexpr int32_t HIT_CLOSE = 2;
HFrameImageList s_closeImgList = nullptr;

// The word holds the colour value itself, not a pointer to it.
uint32_t Tint(const FrameMsgHdr* hdr) {
    return (uint32_t)(uintptr_t)*hdr->param;
}

void Paint(const FrameMsgHdr* hdr, const FramePaintMsg* paint) {
    FrameId id = hdr->frameId;
    uint32_t tint = Tint(hdr);
    // Only a nonzero top byte counts as a tint: 0x80FF0000 fills the panel and switches the art,
    // 0x00FF0000 does neither.
    bool tinted = (tint >> 24) != 0;
    const FrameRect& w = paint->window;
    if ((paint->layers & 1) && tinted) {
        FrameRect quad = {w.x0 + 2, w.y0 + 2, w.x1 - 2, w.y1 - 2};
        FrameAddContentSolid(id, &quad, tint, 0, 0, nullptr);
    }
    if (paint->layers & 2)
        UiArtThirds(id, &w, tinted ? 284000 : 143005, 32, 32, 1);
    if ((paint->layers & 4) && (hdr->classFlags & FLAG_CLOSE) && s_closeImgList) {
        FrameRect box = {w.x1 - 20, w.y1 - 20, w.x1 - 4, w.y1 - 4};
        // Image 2 needs the box both tracked and clicked; a click held while the pointer is
        // elsewhere shows image 0.
        uint32_t image = paint->trackElement == HIT_CLOSE ? (paint->clickElement == HIT_CLOSE ? 2 : 1) : 0;
        FrameAddContentImage(id, &box, s_closeImgList, image, 2, nullptr);
    }
}

}  // namespace

int32_t UiCtlTipProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY: return 0;
        case FRAME_MSG_CLASS_REGISTERED: {
            ASSERTMSG(!s_closeImgList, "!s_closeImgList");
            char16_t name[3];
            FileIdToName(134733, name);
            Coord2u img = {16, 16}, art = {64, 16};
            s_closeImgList = FrameImageListCreate(0, 0, 0, &img, &art, name, 3);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_closeImgList);
            s_closeImgList = nullptr;
            return 0;
        default: break;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    bool closeBox = hdr->classFlags & FLAG_CLOSE;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: *hdr->param = nullptr; break;
        case FRAME_MSG_PAINT: Paint(hdr, reinterpret_cast<const FramePaintMsg*>(first)); break;
        // With a close box the top inset grows from 9 to 20, which is where the box ends below the
        // top edge.
        case FRAME_MSG_CLIENT_INSETS:
            *reinterpret_cast<FrameInsets*>(second) = {7, 9, 7, closeBox ? 20.0f : 9.0f};
            return 0;
        case FRAME_MSG_HIT_TEST_WINDOW: {
            auto* m = reinterpret_cast<FrameHitTestMsg*>(first);
            // On a 200 x 100 tip the box takes x from 180 up to but not including 196, and y from
            // 80 up to 96.
            if (closeBox && m->x >= m->width - 20 && m->x < m->width - 4 && m->y >= m->height - 20 &&
                m->y < m->height - 4) {
                *m->result = HIT_CLOSE;
                return 0;
            }
            break;
        }
        // Mask 4 is the close box's layer, the only one that depends on the tracked and clicked
        // elements.
        case FRAME_MSG_NONCLIENT: FrameInvalidateContentLayers(id, 4); break;
        case UI_TIP_MSG_SET_TINT:
            // Setting the same tint again causes no redraw.
            if ((uint32_t)first != Tint(hdr)) {
                *hdr->param = (void*)first;
                FrameInvalidateContent(id);
            }
            return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
