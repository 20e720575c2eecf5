/*
 * Routes a frame's messages to the CtlInstance object stored in the frame's parameter slot.
 * Creation makes the object and has it build its layout, the layout and measure messages run that
 * layout, and destruction deletes the object. Frame messages reach the instance only if Handles()
 * accepts them, while control messages always go to it. The result returned is that of
 * FrameDefProc, not that of the instance.
 */
#include "engine/controls/ctlinstance.h"

// Valid only between creation and the end of destruction, as it expects the slot to be filled.
CtlInstance* CtlInstanceFromHdr(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param, "hdr.param");
    ASSERTMSG(*hdr->param, "*hdr.param");
    return static_cast<CtlInstance*>(*hdr->param);
}

int32_t CtlInstanceDispatch(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second, CtlInstance* (*create)()) {
    uint32_t msg = hdr->msgId;
    if (msg >= FRAME_MSG_EX) {
        ASSERTMSG(hdr->param == nullptr || *hdr->param != nullptr, "hdr.param == NULL || *hdr.param != NULL");
        if (hdr->param && *hdr->param)
            static_cast<CtlInstance*>(*hdr->param)->OnControlMsg(hdr, first, second);
        return FrameDefProc(hdr, first, second);
    }
    // Class registration and shut-down come with an all-zero header.
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    switch (msg) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!*hdr->param, "!*hdr.param");
            CtlInstance* ptr = create();
            *hdr->param = ptr;
            // The slot, the frame id and the layout's frame are all set before the hooks run, so
            // OnCreate and BuildLayout can already use them.
            ASSERTMSG(CtlInstanceFromHdr(hdr) == ptr, "Ptr(hdr) == ptr");
            ptr->m_frameId = hdr->frameId;
            ptr->m_layout.SetFrame(hdr->frameId);
            ptr->OnCreate(first ? *reinterpret_cast<void**>(first) : nullptr);
            ptr->BuildLayout(&ptr->m_layout);
            return FrameDefProc(hdr, first, second);
        }
        case FRAME_MSG_DESTROY:
            if (*hdr->param) {
                CtlInstance* ptr = static_cast<CtlInstance*>(*hdr->param);
                // The instance sees the message while it is still whole, and the slot is emptied
                // after the delete.
                if (ptr->Handles(msg))
                    ptr->OnFrameMsg(hdr, first, second);
                delete ptr;
                *hdr->param = nullptr;
            }
            return FrameDefProc(hdr, first, second);
        case FRAME_MSG_LAYOUT: {
            CtlInstance* ptr = CtlInstanceFromHdr(hdr);
            const auto* layout = reinterpret_cast<const FrameLayoutMsg*>(first);
            // The layout places the children first, so the instance's own handler runs after it
            // and can still move them.
            ptr->m_layout.Apply(FrameRect{0, 0, layout->width, layout->height});
            if (ptr->Handles(msg))
                ptr->OnFrameMsg(hdr, first, second);
            return FrameDefProc(hdr, first, second);
        }
        case FRAME_MSG_MEASURE: {
            // The default answer comes first, a layout size other than zero replaces it, and the
            // instance has the last word. An empty layout measures as zero and so leaves the
            // default answer alone.
            int32_t result = FrameDefProc(hdr, first, second);
            CtlInstance* ptr = CtlInstanceFromHdr(hdr);
            const auto* measure = reinterpret_cast<const FrameMeasureMsg*>(first);
            Coord2f size = ptr->m_layout.Measure({measure->width, measure->height});
            if (size.x != 0 || size.y != 0)
                *measure->size = size;
            if (ptr->Handles(msg))
                ptr->OnFrameMsg(hdr, first, second);
            return result;
        }
        default:
            if (*hdr->param) {
                CtlInstance* ptr = static_cast<CtlInstance*>(*hdr->param);
                if (ptr->Handles(msg)) {
                    ptr->OnFrameMsg(hdr, first, second);
                }
            }
            return FrameDefProc(hdr, first, second);
    }
}
