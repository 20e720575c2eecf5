/*
 * Draws push buttons and check boxes on top of CtlBtnProc, which it names as its base in the class
 * query. One image list of check marks serves the whole class, from its registration until it is
 * unregistered. Content of kind 0 is the background and kind 1 the check mark, and both pick their
 * art from the enabled state and the values of CtlMsgGet72 and CtlMsgGet73. The down state also
 * shifts the client insets, so the label moves together with the face. Messages not answered here
 * go on to FrameDefProc.
 */
#include <algorithm>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frrect.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictllook.h"

namespace {

constexpr uint32_t STYLE_ART = 0x20000;
HFrameImageList s_btnCheckImageList = nullptr;

// Either value is enough, so a checked button keeps its down look after the push has ended.
bool Down(FrameId id) {
    return CtlMsgGet72(id) || CtlMsgGet73(id);
}

// The flags of every UiCtlBtnProc entry on the frame: a caller pushes the
// class again to set them.
uint32_t Flags(const FrameMsgHdr* hdr) {
    return hdr->classFlags & (UI_BTN_FLAG_CHECKBOX | UI_BTN_FLAG_MIN_100 | UI_BTN_FLAG_MIN_120);
}

// The disabled state is tested first and hides the down state in both looks.
uint32_t BackgroundArt(FrameId id, bool checkLook) {
    bool enabled = FrameIsEffectivelyEnabled(id);
    bool down = Down(id);
    if (checkLook)
        return !enabled ? 134707 : down ? 134708 : 134709;
    if (!enabled)
        return 134703;
    // Both bits, 0x400000 and 0x4000, must be set; a frame with just one of them gets the ordinary
    // art.
    if (FrameTestStyles(id, 0x404000) == 0x404000)
        return down ? 195338 : 134702;
    return down ? 134704 : 134705;
}

}  // namespace

int32_t UiCtlBtnProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_QUERY:
            *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_CLASS_REGISTERED: {
            ASSERTMSG(!s_btnCheckImageList, "!s_btnCheckImageList");
            char16_t name[3];
            FileIdToName(134699, name);
            Coord2u img = {21, 21}, art = {128, 32};
            // Six images of 21 fill 126 of the 128 units across, so they fit in one row.
            s_btnCheckImageList = FrameImageListCreate(0, 0, 0, &img, &art, name, 6);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_btnCheckImageList);
            s_btnCheckImageList = nullptr;
            return 0;
        default: break;
    }
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    bool checkLook = Flags(hdr) & UI_BTN_FLAG_CHECKBOX;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const auto* m = reinterpret_cast<const FrameContentMsg*>(first);
            if (m->kind == 0) {
                // Without the art style the background is left to the base class.
                if (!FrameTestStyles(id, STYLE_ART))
                    break;
                UiArtThirds(id, &m->rect, BackgroundArt(id, checkLook), 32, 32, m->layer, 0, m->model);
                if (FrameIsMouseOver(id))
                    UiArtGlow(id, &m->rect, m->layer);
                return 0;
            }
            if (m->kind == 1 && s_btnCheckImageList) {
                bool checked = CtlMsgGet72(id), pushed = CtlMsgGet73(id);
                // An enabled box uses 0 to 3: checked adds 2 and pushed adds 1, so checked and
                // pushed is 3. A disabled one ignores the push and uses 4 or 5.
                uint32_t image = FrameIsEffectivelyEnabled(id) ? (checked ? 2 : 0) + (pushed ? 1 : 0)
                                 : checked                      ? 4
                                                                : 5;
                FrameAddContentImage(id, &m->rect, s_btnCheckImageList, image, m->layer, m->model);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CLIENT_INSETS: {
            if (!FrameTestStyles(id, STYLE_ART))
                break;
            bool down = Down(id);
            FrameInsets b = checkLook ? FrameInsets{6, 5, 8, 6} : FrameInsets{10, 11, 10, 9};
            if (down) {
                // For a push button {10, 11, 10, 9} becomes {11, 10, 9, 10}: the label moves one
                // unit right and one down while the client area keeps its size. The check look
                // moves down only.
                FrameInsets d = checkLook ? FrameInsets{0, -1, 0, 1} : FrameInsets{1, -1, -1, 1};
                b = {b.left + d.left, b.bottom + d.bottom, b.right + d.right, b.top + d.top};
            }
            *reinterpret_cast<FrameInsets*>(second) = b;
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            // The default measure has to run first, because it fills in the size that is then
            // raised to the minimum. With both minimum flags set, 100 wins.
            int32_t result = FrameDefProc(hdr, first, second);
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            uint32_t flags = Flags(hdr);
            float minimum = (flags & UI_BTN_FLAG_MIN_100) ? 100 : (flags & UI_BTN_FLAG_MIN_120) ? 120 : 0;
            m->size->x = std::max(m->size->x, minimum);
            return result;
        }
        case CTL_BTN_MSG_DRAW_LABEL: {
            const auto* m = reinterpret_cast<const FrameTextMsg*>(first);
            // The label can be grey on an enabled button too, when the low bit of the third value
            // asks for it.
            bool grey = !FrameIsEffectivelyEnabled(id) || (m->values[2] & 1);
            FrameRect r = {m->rect[0], m->rect[1], m->rect[2], m->rect[3]};
            FrameDrawText(id, m->text, m->length, &r, m->values[0], FRAME_TEXT_STYLE_DEFAULT, m->values[1] | 0x40,
                          grey ? 0xFFA0A0A0 : 0xFFFFFFFF, nullptr, nullptr, FRAME_CONTENT_TEXT_LAYER);
            return 0;
        }
        case CTL_BTN_MSG_BOX_METRICS: {
            auto* out = reinterpret_cast<float*>(second);
            out[0] = 18;
            out[1] = 18;
            out[2] = 4;
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
