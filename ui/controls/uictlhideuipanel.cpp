// The panel of the hide-UI box: it stays faint until the mouse comes to it.
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uictlmeasure.h"
#include "ui/controls/uictlsmall.h"

namespace {

// The class's word: 1 while the mouse is within the panel.
void Evaluate(FrameId id, void** param) {
    const FrameId hover = FrameGetMouseFrame();
    const bool over = hover && (hover == id || FrameIsDescendant(id, hover));
    if (over == (*param != nullptr))
        return;
    // From where a fade under way has got to, so that a quick pass does
    // not jump.
    FrameFadeOpacity(id, FrameGetOpacity(id), over ? 1.0f : UI_HIDE_UI_PANEL_FAINT, UI_HIDE_UI_PANEL_FADE, 0);
    *param = over ? (void*)1 : nullptr;
}

}  // namespace

int32_t UiCtlHideUiPanelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            *hdr->param = nullptr;
            FrameSetOpacity(id, UI_HIDE_UI_PANEL_FAINT);
            FrameRegisterMsg(id, FRAME_MSG_HOVER_CHANGED);
            break;
        case FRAME_MSG_DESTROY: *hdr->param = nullptr; break;
        case FRAME_MSG_HOVER_CHANGED: Evaluate(id, hdr->param); return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            const Coord2f at = {0, 0}, size = {m->width, m->height};
            for (FrameId child = FrameGetRelative(id, FRAME_RELATION_CHILD_FIRST, 0); child;
                 child = FrameGetRelative(id, FRAME_RELATION_CHILD_NEXT, child))
                FrameSetPosition(child, &at, &size);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            *m->size = UiCtlMeasureChild(FrameGetRelative(id, FRAME_RELATION_CHILD_FIRST, 0), m->width, m->height);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
