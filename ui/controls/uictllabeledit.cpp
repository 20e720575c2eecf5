// The labelled edit: a label and the game's edit side by side, the pair
// answering for the edit.
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uictllook.h"
#include "ui/controls/uictlsmall.h"

namespace {

// Both children get these styles; the edit's own styles from the create record are added to them.
constexpr uint32_t CHILD_STYLES = 0x300;
// Both ranges include their ends. Messages 70 to 81 are sent to the edit before the switch is
// reached, so a message of the pair's own must have a number outside that range.
constexpr uint32_t FIRST_EDIT_MSG = 70, LAST_EDIT_MSG = 81;
constexpr uint32_t FIRST_EDIT_NOTIFY = 6, LAST_EDIT_NOTIFY = 11;

Coord2f LabelEditMeasured(FrameId child, float width, float height) {
    Coord2f size = {0, 0};
    const Coord2f most = {width, height};
    if (child)
        FrameMeasure(&size, child, &most);
    return size;
}

}  // namespace

int32_t UiCtlLabelEditProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    // The children are looked up afresh for each message and no id is stored. Either may be 0, as
    // both are while the create message is handled.
    const FrameId edit = FrameGetChild(id, UI_LABEL_EDIT_CHILD_EDIT);
    const FrameId label = FrameGetChild(id, UI_LABEL_EDIT_CHILD_LABEL);
    if (hdr->msgId >= FIRST_EDIT_MSG && hdr->msgId <= LAST_EDIT_MSG)
        return edit ? FrameSendMsg(edit, hdr->msgId, first, second) : 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The first argument points to a place that holds the record's pointer, hence the
            // double read. Without a record the pair is still made, with the common styles and no
            // label text.
            const auto* create = first ? *reinterpret_cast<const UiLabelEditCreate* const*>(first) : nullptr;
            ASSERTMSG(create, "msg.createParam");
            // The lower classes handle the create message before the children are added, and their
            // answer is returned at the end.
            const int32_t result = FrameDefProc(hdr, first, second);
            const uint32_t styles = (create ? create->editStyles : 0) | CHILD_STYLES;
            FrameCreate(id, styles, UI_LABEL_EDIT_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
            FrameId text = FrameCreate(id, CHILD_STYLES, UI_LABEL_EDIT_CHILD_LABEL, CtlTextMlProc, nullptr, nullptr);
            FrameSetMouseFlags(text, 0, ~0u);
            if (create && create->codedLabel)
                CtlTextMlSetCodedText(text, create->codedLabel);
            return result;
        }
        case FRAME_MSG_ENABLE:
            // Only the edit follows the pair's state; the label is not changed.
            if (edit)
                FrameEnable(edit, first ? 1 : 0);
            break;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            if (n->controlId == UI_LABEL_EDIT_CHILD_EDIT && n->notifyId >= FIRST_EDIT_NOTIFY &&
                n->notifyId <= LAST_EDIT_NOTIFY) {
                // The edit's notifications 6 to 11 are sent again under the pair's id, so the
                // parent hears them as if the pair were the edit. Others go to the lower classes.
                FrameNotify(id, n->notifyId, n->notifyData, n->notifyParam);
                return 0;
            }
            break;
        }
        case UI_LABEL_EDIT_MSG_GET_LABEL_SIZE:
            // The huge limits let the label measure without being squeezed by the present layout;
            // a missing label gives 0 x 0.
            if (second)
                *reinterpret_cast<Coord2f*>(second) = LabelEditMeasured(label, 1e6f, 1e6f);
            return 0;
        case UI_LABEL_EDIT_MSG_SET_LABEL:
            ASSERTMSG(first, "codedText");
            if (label && first)
                CtlTextMlSetCodedText(label, reinterpret_cast<const char16_t*>(first));
            // The edit starts where the label ends, so a new text needs a new layout.
            FrameInvalidateLayout(id);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            const Coord2f labelSize = LabelEditMeasured(label, m->width, m->height);
            const Coord2f editSize = LabelEditMeasured(edit, m->width, m->height);
            // The edit gets its measured height, but no more than the frame offers. The label is
            // centred on that height, not on the frame's.
            const float editHeight = editSize.y < m->height ? editSize.y : m->height;
            if (label) {
                const Coord2f at = {0, (editHeight - labelSize.y) / 2};
                FrameSetPosition(label, &at, &labelSize);
            }
            if (edit) {
                // Half a text height separates the two. With a label 60 by 16, text height 16, an
                // edit 24 high and a frame 200 by 40, the label sits at y 4 and the edit at x 68,
                // 132 wide. A frame narrower than x gives the edit width 0, never a negative one.
                const float x = labelSize.x + FrameGetTextHeight(id) / 2;
                const Coord2f at = {x, 0}, size = {m->width > x ? m->width - x : 0, editHeight};
                FrameSetPosition(edit, &at, &size);
            }
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            const Coord2f labelSize = LabelEditMeasured(label, m->width, m->height);
            const Coord2f editSize = LabelEditMeasured(edit, m->width, m->height);
            *m->size = {m->width, labelSize.y > editSize.y ? labelSize.y : editSize.y};
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
