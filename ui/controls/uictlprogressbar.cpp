/*
 * Draws a plain progress bar look whose border and fill colours can be changed by message and then
 * glide to the new value over half a second. Each frame has one entry in s_bars, added on create
 * and erased on destroy. A colour message starts a fade and invalidates that colour's layer,
 * update messages advance the fades and invalidate again, and the build message paints from
 * whatever the entry holds at that moment. The proc names the engine's progress proc as its base
 * and hands what it does not answer itself to FrameDefProc.
 */
#include <map>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlprogress.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frupdate.h"
#include "ui/controls/uictlprogress.h"
#include "ui/controls/uictlprogressint.h"

using namespace uictlprogress;

namespace {

constexpr uint32_t BORDER_ART = 198583;

// A colour on its way from one value to another, with the seconds still to go in `left`. At rest
// `left` is 0 and `to` is shown; with 0.25 of the 0.5 s left the smoothstep gives 0.5, an even
// mix.
struct ColorFade {
    uint32_t from = 0xFFFFFFFF;
    uint32_t to = 0xFFFFFFFF;
    float left = 0;

    uint32_t Shown() const {
        return UiCtlProgressMixColor(from, to, UiCtlProgressSmoothstep(left, UI_CTL_PROGRESS_COLOR_FADE));
    }
    bool Set(uint32_t color) {
        // The test is against the target, not the shown colour, so sending the same colour again
        // in mid-fade does not restart the fade.
        if (color == to)
            return false;
        // Shown reads all three fields, so this must come before `to` and `left` change. A new
        // colour in mid-fade then starts from the visible mix and does not jump.
        from = Shown();
        to = color;
        left = UI_CTL_PROGRESS_COLOR_FADE;
        return true;
    }
    bool Step(float seconds) {
        if (left <= 0)
            return false;
        // The step that reaches 0 still returns true, so the final colour gets painted; the next
        // step returns false.
        left = seconds < left ? left - seconds : 0;
        return true;
    }
};

struct Bar {
    ColorFade border;
    ColorFade fill;
    int32_t rate = 0;
};

std::map<FrameId, Bar> s_bars;

void Build(FrameId id, const Bar& b, const CtlProgressBuild* build) {
    const FramePaintMsg* paint = build->paint;
    const FrameRect& rect = paint->client;
    FrameRect filled = FilledPart(rect, Share(build->current, build->maximum));
    // A value or maximum of 0 leaves an empty part, and neither strip is drawn.
    bool some = filled.x1 > filled.x0 && filled.y1 > filled.y0;
    if ((paint->layers & (1u << LAYER_FILL)) && some)
        FillStrip(id, filled, BaseFill(), b.fill.Shown(), LAYER_FILL);
    if ((paint->layers & (1u << LAYER_SECOND)) && some)
        FillStrip(id, filled, MarkerFill(), 0xFFFFFFFF, LAYER_SECOND);
    // This look draws no text, so the text width is 0 and the arrows start at the bar's middle.
    if ((paint->layers & (1u << LAYER_TEXT)) && b.rate)
        DrawRateArrows(id, b.rate, rect, 0, FrameGetTextHeight(id), 0xFFFFFFFF, LAYER_TEXT);
    if (paint->layers & (1u << LAYER_BORDER))
        ArtFrame(id, rect, {3, 3, 3, 3}, BORDER_ART, 16, 16, b.border.Shown(), LAYER_BORDER);
}

}  // namespace

int32_t UiCtlProgressBarProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlProgressProc;
        return 0;
    }
    FrameId id = hdr->frameId;
    if (!id)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            s_bars[id] = Bar{};
            FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            break;
        case FRAME_MSG_DESTROY: s_bars.erase(id); break;
        case FRAME_MSG_CLIENT_INSETS:
            if (second)
                *reinterpret_cast<FrameInsets*>(second) = {2, 2, 2, 2};
            return 0;
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasureMsg*>(first);
            if (m && m->size)
                *m->size = {m->width, FrameGetTextHeight(id) + 2};
            return 0;
        }
        case UI_CTL_PROGRESS_MSG_BORDER_COLOR:
        case UI_CTL_PROGRESS_MSG_FILL_COLOR: {
            bool border = hdr->msgId == UI_CTL_PROGRESS_MSG_BORDER_COLOR;
            ASSERTMSG(first, border ? "borderColor" : "fillColor");
            Bar& b = s_bars[id];
            // The colour is read out during the message, so the sender's variable need not outlive
            // the call.
            if ((border ? b.border : b.fill).Set(*reinterpret_cast<const uint32_t*>(first))) {
                FrameRegisterMsg(id, FRAME_MSG_UPDATE);
                FrameInvalidateContentLayers(id, border ? 1u << LAYER_BORDER : 1u << LAYER_FILL);
            }
            return 0;
        }
        case UI_CTL_PROGRESS_MSG_RATE:
            s_bars[id].rate = (int32_t)first;
            FrameInvalidateContentLayers(id, 1u << LAYER_TEXT);
            return 0;
        case FRAME_MSG_UPDATE: {
            if (!first)
                break;
            Bar& b = s_bars[id];
            float seconds = reinterpret_cast<const FrameUpdateMsg*>(first)->smoothed;
            // The single | runs both steps in every update. With || a running border fade would
            // hold up the fill's.
            uint32_t layers = (b.border.Step(seconds) ? 1u << LAYER_BORDER : 0) |
                              (b.fill.Step(seconds) ? 1u << LAYER_FILL : 0);
            if (layers)
                FrameInvalidateContentLayers(id, layers);
            int32_t result = FrameDefProc(hdr, first, second);
            // The engine bar drops the registration when its value settles.
            FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            return result;
        }
        case CTL_PROGRESS_MSG_BUILD:
            Build(id, s_bars[id], reinterpret_cast<const CtlProgressBuild*>(first));
            return 0;
        case CTL_PROGRESS_MSG_INVALIDATE: InvalidateParts(id, first); return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

bool UiCtlProgressGetBarState(FrameId frameId, UiCtlProgressBarState* out) {
    // Looked up with find, since [] would add an entry for a frame that has none. On failure `out`
    // is left as it was.
    auto it = s_bars.find(frameId);
    if (it == s_bars.end())
        return false;
    *out = {it->second.border.Shown(), it->second.fill.Shown(), it->second.rate};
    return true;
}
