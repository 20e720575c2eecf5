// The shy text: it steps back while the player points at the control it
// describes.
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "ui/controls/uictlsmall.h"

namespace {

// The class's word: the watched child code plus 2 (0: none yet), shifted
// past the faded bit.
constexpr uintptr_t FADED = 1;

// Undoes the packing. Child code 3 is stored as (3 + 2) << 1 = 10, or 11 while faded, and both
// give 3 again. A word of 0 gives -1, which Evaluate treats as nothing to watch.
int32_t Watched(uintptr_t word) {
    return word ? (int32_t)(word >> 1) - 2 : -1;
}

// Starts a fade only when the pointer's place disagrees with the faded bit, so repeated hover
// messages do not restart a fade.
void Evaluate(FrameId id, void** param) {
    const uintptr_t word = (uintptr_t)*param;
    const FrameId parent = FrameGetParent(id);
    const int32_t code = Watched(word);
    const FrameId sibling = parent && code >= 0 ? FrameGetChild(parent, code) : 0;
    // Without the sibling the text stays as it is.
    if (!sibling)
        return;
    const FrameId hover = FrameGetMouseFrame();
    const bool over = hover && (hover == sibling || FrameIsDescendant(sibling, hover));
    const bool faded = (word & FADED) != 0;
    if (over == faded)
        return;
    if (over)
        FrameFadeOpacity(id, 1.0f, UI_TEXT_SHY_FADED, UI_TEXT_SHY_FADE_OUT, 0);
    else
        FrameFadeOpacity(id, UI_TEXT_SHY_FADED, 1.0f, UI_TEXT_SHY_FADE_IN, 0);
    *param = (void*)(over ? word | FADED : word & ~FADED);
}

}  // namespace

int32_t UiCtlTextShyProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlTextProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        // With the word at 0, hover changes have no effect until a watch message names a child.
        case FRAME_MSG_CREATE:
            *hdr->param = nullptr;
            FrameRegisterMsg(id, FRAME_MSG_HOVER_CHANGED);
            break;
        case FRAME_MSG_DESTROY: *hdr->param = nullptr; break;
        case FRAME_MSG_HOVER_CHANGED: Evaluate(id, hdr->param); return 0;
        case UI_TEXT_SHY_MSG_WATCH: {
            // The faded bit outlives a change of the watched child, because it records how the
            // text looks now. Evaluate needs it to fade the text back when the pointer is not over
            // the new child.
            const uintptr_t faded = (uintptr_t)*hdr->param & FADED;
            *hdr->param = (void*)((((uintptr_t)(int32_t)first + 2) << 1) | faded);
            Evaluate(id, hdr->param);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
