#include "ui/controls/uictlgroupheader.h"

#include "base/rtl/array.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uictlsmall.h"

namespace {

constexpr uint32_t HEADER_TEXT_STYLES = 0x80100;
constexpr float HEADER_TEXT_INDENT = 20;
constexpr float HEADER_MARK_SIDE = 16;

struct GroupHeader {
    FrameId frame;
    uint32_t state;
};

}  // namespace

int32_t UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& h = *reinterpret_cast<GroupHeader**>(hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!h, "!obj");
        h = new GroupHeader{hdr->frameId, 0};
        CtlTextCreateParam none = {nullptr};
        const FrameId text = FrameCreate(hdr->frameId, HEADER_TEXT_STYLES, UI_GROUP_HEADER_CHILD_TEXT, CtlTextProc, &none,
                                         nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
        // The mark only shows the state: a click on it is the header's.
        const FrameId mark = FrameCreate(hdr->frameId, 0, UI_GROUP_HEADER_CHILD_MARK, UiCtlBtnExpandProc, nullptr,
                                         nullptr);
        FrameSetMouseFlags(mark, 0, ~0u);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        const int32_t result = FrameDefProc(hdr, first, second);
        delete h;
        h = nullptr;
        return result;
    }
    if (!h)
        return FrameDefProc(hdr, first, second);
    const FrameId text = FrameGetChild(hdr->frameId, UI_GROUP_HEADER_CHILD_TEXT);
    switch (hdr->msgId) {
        case UI_GROUP_HEADER_MSG_GET_TEXT:
            if (second && text)
                CtlTextGetCodedText(text, reinterpret_cast<TArray<char16_t>*>(second));
            return 0;
        case UI_GROUP_HEADER_MSG_SET_STATE:
            h->state = first ? 1 : 0;
            if (const FrameId mark = FrameGetChild(hdr->frameId, UI_GROUP_HEADER_CHILD_MARK))
                FrameSendMsg(mark, CTL_BTN_MSG_SET_CHECKED, h->state, 0);
            return 0;
        case UI_GROUP_HEADER_MSG_SET_TEXT:
            if (text)
                CtlTextSetCodedText(text, reinterpret_cast<const char16_t*>(first));
            return 0;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            if (m && m->button == 0) {
                FrameNotify(hdr->frameId, UI_GROUP_HEADER_NOTIFY_CLICKED, h->state ? 0 : 1, 0);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            FrameRect margins = {0, 0, m->width, m->height};
            if (const FrameId mark = FrameGetChild(hdr->frameId, UI_GROUP_HEADER_CHILD_MARK)) {
                FrameMarginsParams p = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT,
                                        HEADER_MARK_SIDE, HEADER_MARK_SIDE, 0, 0, 0, 0};
                FrameRect markRoom = margins;
                FramePlaceInMargins(mark, FRAME_MARGINS_X0 | FRAME_MARGINS_CENTER, &markRoom, &p);
            }
            FrameMarginsShrink(HEADER_TEXT_INDENT, FRAME_MARGINS_X0, &margins);
            if (text)
                FramePlaceInMargins(text, FRAME_MARGINS_FILL_X | FRAME_MARGINS_FILL_Y, &margins, nullptr);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            *m->size = {m->width, UI_GROUP_HEADER_HEIGHT};
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
