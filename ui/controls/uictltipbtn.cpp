// A button framed by the tip's panel, which passes the button's words on as
// its own.
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlsmall.h"

namespace {

// Styles above these twelve bits are inherited by the button from the frame; the low twelve are
// replaced by BUTTON_STYLES.
constexpr uint32_t LOW_STYLES = 0xFFF;
constexpr uint32_t BUTTON_STYLES = 0x280;
constexpr float BORDER_LESS = 2;

FrameId Button(FrameId id) {
    return FrameGetChild(id, UI_TIP_BTN_CHILD_BUTTON);
}

}  // namespace

// The tip class draws the panel and a single child button does the work. Enabling, measuring and
// custom messages go down to the button, and its notifications come back up under this frame's id,
// so a parent can treat the whole as one button.
int32_t UiCtlTipBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = UiCtlTipProc;
        return 0;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The base class handles creation before the button is added, and its result is the
            // one returned.
            const int32_t result = FrameDefProc(hdr, first, second);
            void* param = first ? *reinterpret_cast<void* const*>(first) : nullptr;
            // A frame with styles 0x3005 gives its button 0x3000 | 0x280 = 0x3280.
            const uint32_t styles = (FrameTestStyles(id, ~LOW_STYLES) & ~LOW_STYLES) | BUTTON_STYLES;
            FrameId button = FrameCreate(id, styles, UI_TIP_BTN_CHILD_BUTTON, UiCtlBtnProc, param, nullptr);
            FramePushClass(button, UiCtlBtnProc, UI_BTN_FLAG_CHECKBOX);
            FrameSetMouseFlags(button, FrameGetMouseFlags(id), ~0u);
            return result;
        }
        case FRAME_MSG_ENABLE:
            if (FrameId button = Button(id))
                FrameEnable(button, first ? 1 : 0);
            break;
        case FRAME_MSG_CLIENT_INSETS: {
            const int32_t result = FrameDefProc(hdr, first, second);
            // The base class has filled the insets by now, so each side can be cut by 2: an inset
            // of 6 becomes 4.
            auto* b = reinterpret_cast<FrameInsets*>(second);
            *b = {b->left - BORDER_LESS, b->bottom - BORDER_LESS, b->right - BORDER_LESS, b->top - BORDER_LESS};
            return result;
        }
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Notifications below FRAME_NOTIFY_EX, or from another child, take the default path.
            if (n->controlId == UI_TIP_BTN_CHILD_BUTTON && n->notifyId >= FRAME_NOTIFY_EX) {
                FrameNotify(id, n->notifyId, n->notifyData, n->notifyParam);
                return 0;
            }
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            const Coord2f most = {m->width, m->height};
            *m->size = {0, 0};
            // Without a button the size stays zero.
            if (FrameId button = Button(id))
                FrameMeasure(m->size, button, &most);
            return 0;
        }
        default:
            // The button's own result goes back to the sender, or 0 when there is no button.
            if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000) {
                if (FrameId button = Button(id))
                    return FrameSendMsg(button, hdr->msgId, first, second);
                return 0;
            }
            break;
    }
    return FrameDefProc(hdr, first, second);
}
