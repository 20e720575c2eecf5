/*
 * Paints one image out of a shared image list and lets its user swap the list or the index.
 * CtlImageListProc keeps an ImageListRecord per frame from creation to destruction, and the record
 * holds its own reference to the list. Painting and measuring both depend on a list and an index
 * being set. Most messages are also passed to FrameDefProc after the control has dealt with them.
 * The two functions at the end wrap the messages for callers.
 */
#include "engine/controls/ctlimglist.h"

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"

namespace {

// The frame id is kept here because SetImage is given the record alone.
struct ImageListRecord {
    FrameId frameId = 0;
    HFrameImageList imageList = nullptr;
    int32_t index = CTL_IMAGE_LIST_NO_IMAGE;
};

// The new reference is taken before the old one is released, so setting the list that is already
// held cannot drop its last reference in between.
void SetImage(ImageListRecord* rec, const CtlImageListImage* image) {
    ASSERTMSG(image && image->imageList, "image.imageList");
    HFrameImageList list = static_cast<HFrameImageList>(HandleDuplicate(image->imageList));
    HandleCloseSafe(rec->imageList);
    rec->imageList = list;
    rec->index = image->index;
    FrameInvalidateContentLayers(rec->frameId, 0x20);
}

// A list with the index CTL_IMAGE_LIST_NO_IMAGE counts as no image: nothing is painted and the
// measured size is zero.
bool HasImage(const ImageListRecord* rec) {
    return rec->imageList && rec->index != CTL_IMAGE_LIST_NO_IMAGE;
}

}  // namespace

int32_t CtlImageListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Answered ahead of the frame check, so a query that carries no frame still gets its base
    // class.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    auto* rec = static_cast<ImageListRecord*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!rec, "!obj");
        rec = new ImageListRecord;
        *hdr->param = rec;
        rec->frameId = id;
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        const auto* image = first ? *reinterpret_cast<const CtlImageListImage* const*>(first) : nullptr;
        if (image)
            SetImage(rec, image);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        ASSERTMSG(rec, "obj");
        HandleCloseSafe(rec->imageList);
        delete rec;
        *hdr->param = nullptr;
        return FrameDefProc(hdr, first, second);
    }
    if (!rec)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if ((paint->layers & 0x20) && HasImage(rec)) {
                FrameRect r = {0, 0, paint->width, paint->height};
                // HasImage has ruled out -1, which the cast would turn into a huge index.
                FrameAddContentImage(id, &r, rec->imageList, (uint32_t)rec->index, 5, nullptr);
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            // The handler may destroy the frame and with it the record. In that case the message
            // must not go on to FrameDefProc, and the same holds for the two notifications below.
            FrameNotify(id, CTL_IMAGE_LIST_NOTIFY_PRESS, 0, first);
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_HOVER:
            FrameNotify(id, CTL_IMAGE_LIST_NOTIFY_HOVER, first ? 1 : 0, 0);
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_DRAG_END:
            FrameNotify(id, CTL_IMAGE_LIST_NOTIFY_DRAG_END, 0, first);
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            *m->size = HasImage(rec) ? FrameImageListGetDims(rec->imageList) : Coord2f{0, 0};
            break;
        }
        case CTL_IMAGE_LIST_MSG_GET_IMAGE: {
            auto* out = reinterpret_cast<CtlImageListImage*>(second);
            ASSERTMSG(out, "image");
            // The receiver gets a reference of its own and must release it. Without a list the
            // handle is null, but the index is still filled in.
            out->imageList =
                rec->imageList ? static_cast<HFrameImageList>(HandleDuplicate(rec->imageList)) : nullptr;
            out->index = rec->index;
            break;
        }
        case CTL_IMAGE_LIST_MSG_GET_INDEX: {
            // The index is widened with its sign, so -1 arrives as all ones and reads as -1 again
            // when cast back to int32_t.
            auto* out = reinterpret_cast<uintptr_t*>(second);
            ASSERTMSG(out, "imageIndex");
            *out = (uintptr_t)(intptr_t)rec->index;
            break;
        }
        case CTL_IMAGE_LIST_MSG_SET_INDEX:
            // A list must be set first. The index is not compared with the size of the list here,
            // and CTL_IMAGE_LIST_NO_IMAGE hides the image while the list stays held.
            ASSERTMSG(rec->imageList, "m_imageList");
            rec->index = (int32_t)first;
            FrameInvalidateContentLayers(id, 0x20);
            break;
        case CTL_IMAGE_LIST_MSG_SET_IMAGE: SetImage(rec, reinterpret_cast<const CtlImageListImage*>(first)); break;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// The message handler fills in both fields, so image must point to writable storage.
void CtlImageListGetImage(FrameId frameId, CtlImageListImage* image) {
    ASSERTMSG(image, "image");
    FrameSendMsg(frameId, CTL_IMAGE_LIST_MSG_GET_IMAGE, 0, (uintptr_t)image);
}

void CtlImageListSetImage(FrameId frameId, const CtlImageListImage* image) {
    ASSERTMSG(image && image->imageList, "image.imageList");
    FrameSendMsg(frameId, CTL_IMAGE_LIST_MSG_SET_IMAGE, (uintptr_t)image, 0);
}
