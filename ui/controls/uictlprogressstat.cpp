/*
 * Draws the stat bar look: a fill chosen by skin and colour id, a capped stretch at the far end, a
 * frame, text with rate arrows, and highlights. Messages write into the frame's entry in s_stats
 * and invalidate just the layers that show the change; the build message later repaints the layers
 * it is asked for from that entry. A change of fill can cross-fade, with the new fill at full
 * strength below and the old one fading out above it. Update messages drive that fade and are
 * asked for again only while it runs.
 */
#include <cmath>
#include <map>

#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlprogress.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frupdate.h"
#include "ui/controls/uictlprogress.h"
#include "ui/controls/uictlprogressint.h"

using namespace uictlprogress;

namespace {

// No skin picks stat fill 7: it is the cap's.
constexpr uint32_t CAP_FILL = 7;
// Also the value to send with the cap message to take a cap away.
constexpr uint32_t NO_CAP = 0xFFFFFFFF;
constexpr uint32_t TEXT_COLOR = 0xFFF0F0F0;
// Added on both sides alike, so the text keeps its centre but has room far past the bar's edges.
constexpr float OVERFLOW = 5000;

// A new frame has skin, colour id and both fills at their "none" values, so no fill is drawn until
// a message picks one.
struct Stat {
    uint32_t skin = UI_CTL_PROGRESS_STAT_SKINS;
    uint32_t colorId = UI_CTL_PROGRESS_COLOR_IDS;
    uint32_t fill = FILL_SOURCE_INDICES;
    uint32_t fadingFill = FILL_SOURCE_INDICES;
    float fadeLeft = 0;
    uint32_t cap = NO_CAP;
    int32_t rate = 0;
    bool highlight1 = false, highlight2 = false;
};

std::map<FrameId, Stat> s_stats;

// Replaces the colour's own alpha and does not scale it: 0xFF123456 with alpha 60 becomes
// 0x3C123456. The alpha must not exceed 255.
uint32_t WithAlpha(uint32_t color, uint32_t alpha) { return (color & 0xFFFFFF) | (alpha << 24); }

// Called after each change of skin or colour id, since the two together pick the fill. If the
// result is the same fill, a running fade goes on undisturbed.
void ChangeFill(FrameId id, Stat& s) {
    uint32_t fill = UiCtlProgressStatFillSource(s.skin, s.colorId);
    if (fill == s.fill)
        return;
    // A fade needs a fill on both sides. To or from "none", or with the faint style, the change is
    // immediate and a fade still running is dropped.
    if (fill != FILL_SOURCE_INDICES && s.fill != FILL_SOURCE_INDICES &&
        !FrameTestStyles(id, UI_CTL_PROGRESS_STYLE_FAINT)) {
        // Must be saved before `fill` is overwritten below. There is room for one old fill, so a
        // change in mid-fade drops the earlier one and fades out the fill that was coming in, from
        // full strength.
        s.fadingFill = s.fill;
        s.fadeLeft = UI_CTL_PROGRESS_FILL_FADE;
        FrameRegisterMsg(id, FRAME_MSG_UPDATE);
    } else {
        s.fadingFill = FILL_SOURCE_INDICES;
        s.fadeLeft = 0;
    }
    s.fill = fill;
    FrameInvalidateContentLayers(id, (1u << LAYER_FILL) | (1u << LAYER_SECOND));
}

// Each block runs only if its layer's bit is set in the paint message. The layer names do not
// match their content here: LAYER_TEXT holds the frame, LAYER_BORDER the text and arrows, so the
// invalidations below must follow this use.
void Build(FrameId id, const Stat& s, const CtlProgressBuild* build) {
    const FramePaintMsg* paint = build->paint;
    const FrameRect& rect = paint->client;
    bool faint = FrameTestStyles(id, UI_CTL_PROGRESS_STYLE_FAINT) != 0;
    uint32_t alpha = faint ? UI_CTL_PROGRESS_FAINT_ALPHA : 255;
    float share = Share(build->current, build->maximum);
    FrameRect filled = FilledPart(rect, share);
    bool some = filled.x1 > filled.x0 && filled.y1 > filled.y0;
    if ((paint->layers & (1u << LAYER_FILL)) && some && s.fill != FILL_SOURCE_INDICES)
        FillStrip(id, filled, *StatFill(s.fill), WithAlpha(StatFillTint(s.fill), alpha), LAYER_FILL);
    if (paint->layers & (1u << LAYER_SECOND)) {
        // A cap at or above the maximum has nothing to cover. With a cap of 80 and a maximum of
        // 100 the strip runs from 80% of the bar to its end, whatever the current value is; a cap
        // of 0 covers the whole bar.
        if (s.cap != NO_CAP && s.cap < build->maximum) {
            // From the cap to the maximum.
            FrameRect capped = rect;
            FrameRect below = FilledPart(rect, Share(s.cap, build->maximum));
            if (CtlProgressRectIsVertical(&rect))
                capped.y0 = below.y1;
            else
                capped.x0 = below.x1;
            if (capped.x1 > capped.x0 && capped.y1 > capped.y0)
                FillStrip(id, capped, *StatFill(CAP_FILL), WithAlpha(0xFFFFFFFF, alpha), LAYER_SECOND);
        }
        if (s.fadingFill != FILL_SOURCE_INDICES && some) {
            // The arguments are turned round to make the weight fall: with the full 0.2 s left it
            // is 1, with 0.1 s left 0.5 and at the end 0. Halfway at alpha 255 the old fill is
            // drawn with 128.
            float weight = UiCtlProgressSmoothstep(UI_CTL_PROGRESS_FILL_FADE - s.fadeLeft, UI_CTL_PROGRESS_FILL_FADE);
            FillStrip(id, filled, *StatFill(s.fadingFill),
                      WithAlpha(StatFillTint(s.fadingFill), (uint32_t)std::lround(weight * alpha)), LAYER_SECOND);
        }
    }
    if (paint->layers & (1u << LAYER_TEXT)) {
        if (FrameTestStyles(id, UI_CTL_PROGRESS_STYLE_LARGE_FRAME))
            ArtFrame(id, rect, {7, 0, 0, 7}, 205437, 32, 32, WithAlpha(0xFFFFFFFF, alpha), LAYER_TEXT);
        else
            ArtFrame(id, rect, {2, 2, 2, 2}, 205438, 16, 16, WithAlpha(0xFFFFFFFF, alpha), LAYER_TEXT);
    }
    if (paint->layers & (1u << LAYER_BORDER)) {
        // Stays 0 without a text, and the arrows then start at the bar's middle.
        float textWidth = 0;
        if (build->text) {
            FrameRect textRect = rect;
            if (FrameTestStyles(id, UI_CTL_PROGRESS_STYLE_OVERFLOW_TEXT)) {
                textRect.x0 -= OVERFLOW;
                textRect.x1 += OVERFLOW;
            }
            Coord2f size = {0, 0};
            // Measured with the same rectangle, format and size as the drawing below, so that the
            // arrows sit right beside the text as drawn.
            FrameMeasureText(&size, id, build->text, 0xFFFFFFFF, &textRect, TEXT_FORMAT, FRAME_TEXT_STYLE_DEFAULT,
                             16, nullptr);
            textWidth = size.x;
            FrameDrawText(id, build->text, 0xFFFFFFFF, &textRect, TEXT_FORMAT, FRAME_TEXT_STYLE_DEFAULT, 16,
                          WithAlpha(TEXT_COLOR, alpha), nullptr, nullptr, LAYER_BORDER);
        }
        if (s.rate)
            DrawRateArrows(id, s.rate, rect, textWidth, FrameGetTextHeight(id), WithAlpha(0xFFFFFFFF, alpha),
                           LAYER_BORDER);
    }
    if ((paint->layers & (1u << LAYER_FLASH)) && (s.highlight1 || s.highlight2)) {
        // Both highlights together have an art of their own; the two single ones are not laid over
        // each other.
        uint32_t art = s.highlight1 && s.highlight2 ? 205441 : s.highlight2 ? 205440 : 205439;
        ArtFrame(id, rect, {2, 2, 2, 2}, art, 16, 16, WithAlpha(0xFFFFFFFF, alpha), LAYER_FLASH);
    }
}

}  // namespace

int32_t UiCtlProgressStatProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Answered before the frame id is checked, so the query also works without a frame.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlProgressProc;
        return 0;
    }
    FrameId id = hdr->frameId;
    if (!id)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: s_stats[id] = Stat{}; break;
        case FRAME_MSG_DESTROY: s_stats.erase(id); break;
        case FRAME_MSG_CLIENT_INSETS:
            // The large frame style leaves the caller's insets as they came; otherwise 2 on each
            // side makes room for the normal frame, which is drawn 2 outside the client.
            if (second && !FrameTestStyles(id, UI_CTL_PROGRESS_STYLE_LARGE_FRAME))
                *reinterpret_cast<FrameInsets*>(second) = {2, 2, 2, 2};
            return 0;
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasureMsg*>(first);
            if (m && m->size)
                *m->size = {m->width, FrameGetTextHeight(id) + 2};
            return 0;
        }
        case UI_CTL_PROGRESS_MSG_STAT_SKIN: {
            // The highest value allowed is the count itself, meaning "no skin"; the colour id
            // works the same way.
            ASSERTMSG(first <= UI_CTL_PROGRESS_STAT_SKINS, "skin <= UI_CTL_PROGRESS_STAT_SKINS");
            Stat& s = s_stats[id];
            s.skin = (uint32_t)first;
            ChangeFill(id, s);
            return 0;
        }
        case UI_CTL_PROGRESS_MSG_COLOR_ID: {
            ASSERTMSG(first <= UI_CTL_PROGRESS_COLOR_IDS, "colorId <= COLOR_IDS");
            Stat& s = s_stats[id];
            s.colorId = (uint32_t)first;
            ChangeFill(id, s);
            return 0;
        }
        case UI_CTL_PROGRESS_MSG_CAP:
            s_stats[id].cap = (uint32_t)first;
            FrameInvalidateContentLayers(id, 1u << LAYER_SECOND);
            return 0;
        case UI_CTL_PROGRESS_MSG_RATE:
            s_stats[id].rate = (int32_t)first;
            // The arrows share this layer with the text. A rate of 0 needs the repaint too, to
            // take the old arrows away.
            FrameInvalidateContentLayers(id, 1u << LAYER_BORDER);
            return 0;
        case UI_CTL_PROGRESS_MSG_HIGHLIGHT1:
        case UI_CTL_PROGRESS_MSG_HIGHLIGHT2: {
            Stat& s = s_stats[id];
            (hdr->msgId == UI_CTL_PROGRESS_MSG_HIGHLIGHT1 ? s.highlight1 : s.highlight2) = first != 0;
            FrameInvalidateContentLayers(id, 1u << LAYER_FLASH);
            return 0;
        }
        case FRAME_MSG_UPDATE: {
            if (!first)
                break;
            Stat& s = s_stats[id];
            if (s.fadingFill != FILL_SOURCE_INDICES) {
                // Only a running fade is counted down; other updates go straight to the engine's
                // bar.
                s.fadeLeft -= reinterpret_cast<const FrameUpdateMsg*>(first)->smoothed;
                if (s.fadeLeft <= 0) {
                    s.fadeLeft = 0;
                    s.fadingFill = FILL_SOURCE_INDICES;
                }
                // Also done in the step that ends the fade, or the last faint trace of the old
                // fill would stay on screen.
                FrameInvalidateContentLayers(id, (1u << LAYER_FILL) | (1u << LAYER_SECOND));
            }
            bool fading = s.fadingFill != FILL_SOURCE_INDICES;
            int32_t result = FrameDefProc(hdr, first, second);
            // The engine bar may drop the registration during the call above, so this must come
            // after it. Once the fade is over the registration is left to the engine.
            if (fading)
                FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            return result;
        }
        case CTL_PROGRESS_MSG_BUILD:
            Build(id, s_stats[id], reinterpret_cast<const CtlProgressBuild*>(first));
            return 0;
        case CTL_PROGRESS_MSG_INVALIDATE: InvalidateParts(id, first); return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

bool UiCtlProgressGetStatState(FrameId frameId, UiCtlProgressStatState* out) {
    // As this uses find, asking about an unknown frame returns false and adds no entry.
    auto it = s_stats.find(frameId);
    if (it == s_stats.end())
        return false;
    *out = {it->second.fill, it->second.fadingFill, it->second.fadeLeft};
    return true;
}
