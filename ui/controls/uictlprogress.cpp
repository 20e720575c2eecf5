/*
 * Two looks over the engine's progress bar: an action bar with cross-fading skins and a flashing
 * frame, and a thin bar whose colour flashes towards white and springs back. Each look keeps its
 * animation state in a map keyed by frame id, made on create and erased on destroy. Messages
 * change that state, update messages advance it and invalidate the layers concerned, and the build
 * message then draws from it. The curve, colour and rectangle functions hold no state, so they can
 * be called on their own.
 */
#include "ui/controls/uictlprogress.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlprogress.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/grmodel.h"
#include "ui/controls/uiart.h"
#include "ui/controls/uictlprogressint.h"

namespace {

// UI_CTL_PROGRESS_ACTION_SKINS itself already stands for the plain skin, so "no skin fading" needs
// the value after it.
constexpr uint32_t NO_SKIN = UI_CTL_PROGRESS_ACTION_SKINS + 1;
using uictlprogress::LAYER_BORDER;
using uictlprogress::LAYER_FILL;
using uictlprogress::LAYER_FLASH;
using uictlprogress::LAYER_SECOND;
constexpr uint32_t LAYER_BACKGROUND = 0;
constexpr uint32_t LAYER_FOREGROUND = 1;
constexpr uint32_t STATE_BIT_10 = 0x400;
const uint32_t ACTION_SKIN_ART[UI_CTL_PROGRESS_ACTION_SKINS] = {205419, 205420, 205421, 205422};
const uint32_t ACTION_FLASH_ART[2] = {205423, 205425};
constexpr uint32_t ACTION_FRAME_ART = 205424;
constexpr FrameInsets ACTION_FRAME_GROW = {3, 3, 4, 2};

// Starts on the plain skin with nothing running. A fade runs while fadingSkin is not NO_SKIN, a
// flash while flashTime is not negative.
struct Action {
    uint32_t skin = UI_CTL_PROGRESS_ACTION_SKINS;
    uint32_t fadingSkin = NO_SKIN;
    // Counts down from UI_CTL_PROGRESS_SKIN_FADE to 0, whereas flashTime counts up from 0.
    float fadeLeft = 0;
    float flashTime = -1;
    uint32_t flashKind = 0;
};

// f is the flash strength, 1 when struck and drawn back to 0 by the spring; velocity carries the
// spring's motion from one step to the next. scale is the opacity last received.
struct Flash {
    float f = 0;
    float velocity = 0;
    float scale = 1;
    uint32_t color = 0xFFFFFFFF;
};

// Indexing with [] makes a default entry for an unknown frame, which is why the state getters use
// find. References into a std::map survive inserts for other frames, so a handler may hold one
// across calls that add entries.
std::map<FrameId, Action> s_actions;
std::map<FrameId, Flash> s_flashes;

// The engine bar drops the frame's update registration when its value
// animation ends, so a look asks again while it still has time to run
// (registering twice is harmless).
void RegisterTime(FrameId id) {
    FrameRegisterMsg(id, FRAME_MSG_UPDATE);
}

bool ActionTicking(const Action& a) {
    return a.fadingSkin != NO_SKIN || a.flashTime >= 0;
}

uint32_t Channel(uint32_t c, int shift) {
    return (c >> shift) & 0xFF;
}

// The scale is squared, so opacity drops faster than the scale: 0.5 gives 0.25 * 255 = 63.75,
// rounded to 64.
uint32_t Alpha(float scale) {
    return (uint32_t)std::lround(std::clamp(scale * scale, 0.0f, 1.0f) * 255);
}

// Moves each colour channel the fraction f of its way to 255: a channel of 100 at f = 0.5 becomes
// 177.5, rounded to 178. The clamp keeps an f outside 0 to 1 from spilling into the neighbouring
// channel. Alpha is taken as given and must fit in a byte.
uint32_t Lighten(uint32_t color, float f, uint32_t alpha) {
    uint32_t out = alpha << 24;
    for (int shift : {16, 8, 0}) {
        float c = (float)Channel(color, shift);
        out |= (uint32_t)std::lround(std::clamp(c + f * (255 - c), 0.0f, 255.0f)) << shift;
    }
    return out;
}

// Draws only the layers named in paint->layers, so each block must add content to the very layer
// it tests.
void BuildAction(FrameId id, const Action& a, const CtlProgressBuild* build) {
    const FramePaintMsg* paint = build->paint;
    FrameRect rect = paint->client;
    bool vertical = CtlProgressRectIsVertical(&rect);
    // A maximum of 0 counts as empty, and a value above the maximum as full: 30 of 120 gives 0.25,
    // 150 of 120 gives 1.
    float share = build->maximum ? std::min(1.0, (double)build->current / build->maximum) : 0.0f;
    if ((paint->layers & (1u << LAYER_FILL)) && a.skin < UI_CTL_PROGRESS_ACTION_SKINS && share > 0) {
        // The skin's art over the filled part.
        FrameRect fill = rect;
        // Only the far edge moves, so a vertical bar fills from y0 towards y1 and a horizontal one
        // from x0 towards x1.
        if (vertical)
            fill.y1 = rect.y0 + (rect.y1 - rect.y0) * share;
        else
            fill.x1 = rect.x0 + (rect.x1 - rect.x0) * share;
        UiArtQuad(id, &fill, ACTION_SKIN_ART[a.skin], 256, 16, LAYER_FILL);
    }
    if ((paint->layers & (1u << LAYER_SECOND)) && a.fadingSkin < UI_CTL_PROGRESS_ACTION_SKINS && share > 0) {
        // The previous skin over the new one, fading out: the cross-fade.
        FrameRect fill = rect;
        if (vertical)
            fill.y1 = rect.y0 + (rect.y1 - rect.y0) * share;
        else
            fill.x1 = rect.x0 + (rect.x1 - rect.x0) * share;
        char16_t name[3];
        FileIdToName(ACTION_SKIN_ART[a.fadingSkin], name);
        Coord2f dims = {256, 16}, pos = {0, 0};
        HGrModel model = nullptr;
        FrameAddContentArt(id, &fill, name, &dims, &pos, &dims, 0, 0, LAYER_SECOND, &model);
        if (model) {
            // The first argument is the time already spent, so the weight falls from 1 to 0. With
            // a quarter of the fade left it is 3/16 - 2/64 = 0.15625, an alpha of 40.
            float weight = UiCtlProgressSmoothstep(UI_CTL_PROGRESS_SKIN_FADE - a.fadeLeft, UI_CTL_PROGRESS_SKIN_FADE);
            uint32_t color = ((uint32_t)std::lround(weight * 255) << 24) | 0xFFFFFF;
            GrModelSetColor(model, &color);
            HandleClose(model);
        }
    }
    if ((paint->layers & (1u << LAYER_FILL)) && a.skin == UI_CTL_PROGRESS_ACTION_SKINS) {
        // The plain skin: filled up to the value, the rest in the dark colour.
        FrameRect fill = rect, rest = rect;
        // Both rectangles take the same coordinate in one assignment, so the filled and empty
        // parts meet without a gap or overlap.
        if (vertical)
            fill.y1 = rest.y0 = rect.y0 + (rect.y1 - rect.y0) * share;
        else
            fill.x1 = rest.x0 = rect.x0 + (rect.x1 - rect.x0) * share;
        // Testing each part keeps an empty or a full bar from adding a solid of no size.
        if (share > 0)
            FrameAddContentSolid(id, &fill, UI_CTL_PROGRESS_ACTION_FILL, 0, LAYER_FILL, nullptr);
        if (share < 1)
            FrameAddContentSolid(id, &rest, UI_CTL_PROGRESS_ACTION_EMPTY, 0, LAYER_FILL, nullptr);
    }
    if (paint->layers & (1u << LAYER_BORDER))
        uictlprogress::ArtFrame(id, rect, ACTION_FRAME_GROW, ACTION_FRAME_ART, 32, 32, 0xFFFFFFFF, LAYER_BORDER);
    if ((paint->layers & (1u << LAYER_FLASH)) && a.flashTime >= 0) {
        float w = UiCtlProgressFlashWeight(a.flashTime);
        uint32_t alpha = (uint32_t)std::lround(w * 255);
        if (alpha)
            uictlprogress::ArtFrame(id, rect, ACTION_FRAME_GROW, ACTION_FLASH_ART[a.flashKind], 32, 32,
                                    (alpha << 24) | 0xFFFFFF, LAYER_FLASH);
    }
    // Text is left out on vertical bars and on bars too low for it: a text height of 20 needs a
    // bar about 17 high.
    if ((paint->layers & (1u << FRAME_CONTENT_TEXT_LAYER)) && build->text && !vertical &&
        0.85f * FrameGetTextHeight(id) <= rect.y1 - rect.y0) {
        FrameDrawText(id, build->text, 0xFFFFFFFF, &rect, uictlprogress::TEXT_FORMAT, FRAME_TEXT_STYLE_DEFAULT, 64,
                      UI_CTL_PROGRESS_ACTION_TEXT, nullptr, nullptr, FRAME_CONTENT_TEXT_LAYER);
    }
}

// Advances the fade and the flash by the elapsed seconds. The layers are collected even on the
// step that ends an animation, because that last rebuild is what removes the old skin or the flash
// from the screen.
void ActionTime(FrameId id, Action& a, float seconds) {
    uint32_t layers = 0;
    if (a.fadingSkin != NO_SKIN) {
        a.fadeLeft -= seconds;
        if (a.fadeLeft <= 0) {
            a.fadeLeft = 0;
            a.fadingSkin = NO_SKIN;
        }
        layers |= (1u << LAYER_FILL) | (1u << LAYER_SECOND);
    }
    if (a.flashTime >= 0) {
        a.flashTime += seconds;
        if (a.flashTime >= UI_CTL_PROGRESS_FLASH_END)
            a.flashTime = -1;
        layers |= 1u << LAYER_FLASH;
    }
    if (layers)
        FrameInvalidateContentLayers(id, layers);
}

void BuildFlash(FrameId id, const Flash& f, const CtlProgressBuild* build) {
    const FramePaintMsg* paint = build->paint;
    FrameRect background, foreground;
    // Uses the paint's full width and height, not its client rectangle, and works in whole pixel
    // units.
    UiCtlProgressFlashRects(paint->width, paint->height, FrameGetPixelUnit(), build->current, build->maximum,
                            &background, &foreground);
    uint32_t alpha = Alpha(f.scale);
    // Alpha alone in the top byte makes this black, at the same opacity as the foreground.
    if (paint->layers & (1u << LAYER_BACKGROUND))
        FrameAddContentSolid(id, &background, alpha << 24, 0, LAYER_BACKGROUND, nullptr);
    if (paint->layers & (1u << LAYER_FOREGROUND))
        FrameAddContentSolid(id, &foreground, Lighten(f.color, f.f, alpha), 0, LAYER_FOREGROUND, nullptr);
}

}  // namespace

// A smooth fall from 1 at a = 0 to 0 at a = b, with 0.5 halfway. Keep a within that range, as the
// clamp bounds the result and not the curve: a = 2b gives c = -1 and 3 + 2 = 5, clamped to 1. A b
// of 0 or less gives 1 and avoids the division.
float UiCtlProgressSmoothstep(float a, float b) {
    if (b <= 0)
        return 1;
    float c = 1 - a / b;
    return std::clamp(3 * c * c - 2 * c * c * c, 0.0f, 1.0f);
}

// Rises from 0 to 1 over UI_CTL_PROGRESS_FLASH_RISE and falls back to 0 at
// UI_CTL_PROGRESS_FLASH_END. The rise passes the time still to go, which turns the falling curve
// round. A negative t, the idle mark, weighs 0.
float UiCtlProgressFlashWeight(float t) {
    if (t < 0)
        return 0;
    if (t < UI_CTL_PROGRESS_FLASH_RISE)
        return UiCtlProgressSmoothstep(UI_CTL_PROGRESS_FLASH_RISE - t, UI_CTL_PROGRESS_FLASH_RISE);
    if (t < UI_CTL_PROGRESS_FLASH_END)
        return UiCtlProgressSmoothstep(t - UI_CTL_PROGRESS_FLASH_RISE, UI_CTL_PROGRESS_FLASH_END - UI_CTL_PROGRESS_FLASH_RISE);
    return 0;
}

// One step of a critically damped spring pulling f to 0; both values are updated in place, and a
// dt of 0 changes neither.
void UiCtlProgressSpringStep(float* f, float* velocity, float dt) {
    const float w = 2 / UI_CTL_PROGRESS_SPRING_TIME;
    const float x = w * dt;
    // Approximates exp(-x) by the inverse of a cubic series, which stays between 0 and 1 for any x
    // from 0 up, so a long frame cannot make the spring blow up. With f = 1, velocity 0 and x = 1,
    // k is 0.375, q is 1 and f becomes 2 * 0.375 = 0.75.
    const float k = 1 / (1 + x + 0.5f * x * x + 0.16666667f * x * x * x);
    const float d = *f - 0;
    const float q = (*velocity + w * d) * dt;
    *velocity = (*velocity - w * q) * k;
    *f = 0 + (d + q) * k;
}

// Mixes all four channels, alpha included: weight 0 gives from, 1 gives to, and weights beyond
// either end are clamped per channel. From 0 to 255 at 0.25 gives 64.
uint32_t UiCtlProgressMixColor(uint32_t from, uint32_t to, float weight) {
    uint32_t out = 0;
    for (int shift : {24, 16, 8, 0}) {
        float a = (float)Channel(from, shift), b = (float)Channel(to, shift);
        out |= (uint32_t)std::lround(std::clamp(a + (b - a) * weight, 0.0f, 255.0f)) << shift;
    }
    return out;
}

// Maps a skin and colour to a fill source index. A colorId equal to UI_CTL_PROGRESS_COLOR_IDS
// means no colour was chosen, and a result of FILL_SOURCE_INDICES means the pair has no source, so
// callers must check for it before using the result as an index.
uint32_t UiCtlProgressStatFillSource(uint32_t skin, uint32_t colorId) {
    ASSERTMSG(skin <= UI_CTL_PROGRESS_STAT_SKINS, "skin <= UI_CTL_PROGRESS_STAT_SKINS");
    ASSERTMSG(colorId <= UI_CTL_PROGRESS_COLOR_IDS, "colorId <= COLOR_IDS");
    if (colorId == UI_CTL_PROGRESS_COLOR_IDS) {
        // Index 7 is never given out on this path: skins 0 to 6 keep their number, while 7 and 8
        // move up by one.
        if (skin <= 6)
            return skin;
        if (skin == 7)
            return 8;
        if (skin == 8)
            return 9;
        return FILL_SOURCE_INDICES;
    }
    // Skin 5 is the one skin that takes a colour; its sources lie in a row, so the colour is an
    // offset from the first.
    if (skin == 5) {
        ASSERTMSG(colorId < FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST,
                  "m_teamColorId < (FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST)");
        return FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST + colorId;
    }
    return FILL_SOURCE_INDICES;
}

void UiCtlProgressFlashRects(float w, float h, float u, uint32_t value, uint32_t maximum, FrameRect* background,
                             FrameRect* foreground) {
    // A pixel unit of 0 or less would break the divisions below, so it counts as 1.
    if (u <= 0)
        u = 1;
    float units = std::round(w / u), rows = std::round(h / u);
    *background = {0, 0, units * u, rows * u};
    // One unit is held back for the left margin. With w = 100, h = 3, u = 1 and 25 of 100, inner
    // is 99, 24.75 rounds to 25, and the foreground spans x 1 to 26 and y 1 to 2.
    float inner = std::max(0.0f, units - 1);
    float share = maximum ? (float)std::min(1.0, (double)value / maximum) : 0.0f;
    // The floor of 0.001 keeps the foreground from having zero width when the value is 0.
    float width = std::max(0.001f, std::round(share * inner * u / u));
    *foreground = {u, u, u + width * u, (rows - 1) * u};
}

// Lays one arrow per point of rate outwards from the centred text, to the right when positive and
// to the left when negative. It returns how many were written to out, at most capacity.
uint32_t UiCtlProgressRateArrows(int32_t rate, const FrameRect& bar, float textWidth, float textHeight,
                                 FrameRect* out, uint32_t capacity) {
    if (rate == 0 || textHeight <= 0 || textWidth < 0)
        return 0;
    // Widened to 64 bits before negating, since the lowest int32_t has no positive counterpart in
    // 32 bits.
    uint32_t n = (uint32_t)(rate < 0 ? -(int64_t)rate : rate);
    float arrowWidth = textHeight * 10 / 16;
    float mid = (bar.x0 + bar.x1) / 2, cy = (bar.y0 + bar.y1) / 2;
    float y0 = cy - textHeight / 2, y1 = cy + textHeight / 2;
    uint32_t placed = 0;
    for (uint32_t i = 0; i < n && placed < capacity; ++i) {
        float x0 = rate > 0 ? mid + textWidth / 2 + i * arrowWidth : mid - textWidth / 2 - (i + 1) * arrowWidth;
        // Stops at the first arrow that would leave the bar. For a bar from 0 to 100, text 40 wide
        // and 16 high, arrows are 10 wide and start at 70, 80 and 90; a fourth would end at 110.
        if (x0 < bar.x0 || x0 + arrowWidth > bar.x1)
            break;
        out[placed++] = {x0, y0, x0 + arrowWidth, y1};
    }
    return placed;
}

int32_t UiCtlProgressActionProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlProgressProc;
        return 0;
    }
    FrameId id = hdr->frameId;
    if (!id)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            s_actions[id] = Action{};
            FrameStateChange(FrameFromId(id), STATE_BIT_10, 0, 0);
            break;
        case FRAME_MSG_DESTROY: s_actions.erase(id); break;
        case UI_CTL_PROGRESS_MSG_SKIN: {
            Action& a = s_actions[id];
            uint32_t skin = (uint32_t)first;
            ASSERTMSG(skin <= UI_CTL_PROGRESS_ACTION_SKINS, "skin <= UI_CTL_PROGRESS_ACTION_SKINS");
            // Asking for the current skin again leaves a running fade undisturbed.
            if (skin == a.skin)
                return 0;
            // The plain skin switches at once either way.
            if (skin != UI_CTL_PROGRESS_ACTION_SKINS && a.skin != UI_CTL_PROGRESS_ACTION_SKINS) {
                // Must be saved before a.skin is overwritten below. A change during a fade starts
                // afresh from the latest skin and drops the one that was fading.
                a.fadingSkin = a.skin;
                a.fadeLeft = UI_CTL_PROGRESS_SKIN_FADE;
                RegisterTime(id);
            } else {
                a.fadingSkin = NO_SKIN;
                a.fadeLeft = 0;
            }
            a.skin = skin;
            FrameInvalidateContentLayers(id, (1u << LAYER_FILL) | (1u << LAYER_SECOND));
            return 0;
        }
        case UI_CTL_PROGRESS_MSG_FLASH:
        case UI_CTL_PROGRESS_MSG_FLASH2: {
            Action& a = s_actions[id];
            // A flash that is already running starts over, with the art of the new kind.
            a.flashTime = 0;
            a.flashKind = hdr->msgId == UI_CTL_PROGRESS_MSG_FLASH ? 0 : 1;
            RegisterTime(id);
            FrameInvalidateContentLayers(id, 1u << LAYER_FLASH);
            return 0;
        }
        case FRAME_MSG_UPDATE: {
            if (!first)
                break;
            Action& a = s_actions[id];
            ActionTime(id, a, reinterpret_cast<const FrameUpdateMsg*>(first)->smoothed);
            // The order matters: the base may drop the update registration in this call, so
            // registering again has to come after it.
            int32_t result = FrameDefProc(hdr, first, second);
            if (ActionTicking(a))
                RegisterTime(id);
            return result;
        }
        case CTL_PROGRESS_MSG_BUILD:
            BuildAction(id, s_actions[id], reinterpret_cast<const CtlProgressBuild*>(first));
            return 0;
        case CTL_PROGRESS_MSG_INVALIDATE: uictlprogress::InvalidateParts(id, first); return 0;
        case FRAME_MSG_CLIENT_INSETS:
            if (second)
                *reinterpret_cast<FrameInsets*>(second) = {4, 2, 4, 2};
            return 0;
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasureMsg*>(first);
            // Takes the width it is offered and asks for the text height plus 2.
            if (m && m->size)
                *m->size = {m->width, FrameGetTextHeight(id) + 2};
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Shares the message ids of the action bar but reads them differently: FLASH strikes the flash,
// while FLASH2 carries the base colour in first and starts nothing.
int32_t UiCtlProgressFlashProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlProgressProc;
        return 0;
    }
    FrameId id = hdr->frameId;
    if (!id)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            s_flashes[id] = Flash{};
            FrameStateChange(FrameFromId(id), STATE_BIT_10, 0, 0);
            break;
        case FRAME_MSG_DESTROY: s_flashes.erase(id); break;
        case UI_CTL_PROGRESS_MSG_FLASH: {
            Flash& f = s_flashes[id];
            f.f = 1;
            RegisterTime(id);
            // The mask 3 covers layers 0 and 1, the background and the foreground.
            FrameInvalidateContentLayers(id, 3);
            return 0;
        }
        case UI_CTL_PROGRESS_MSG_FLASH2: {
            Flash& f = s_flashes[id];
            uint32_t color = (uint32_t)first;
            if (color != f.color) {
                f.color = color;
                FrameInvalidateContentLayers(id, 3);
            }
            return 0;
        }
        case FRAME_MSG_OPACITY:
            // Only stored here; the next build turns it into the alpha of both layers.
            if (first)
                s_flashes[id].scale = *reinterpret_cast<const float*>(first);
            break;
        case FRAME_MSG_UPDATE: {
            if (!first)
                break;
            UiCtlProgressSpringStep(&s_flashes[id].f, &s_flashes[id].velocity,
                                    reinterpret_cast<const FrameUpdateMsg*>(first)->smoothed);
            FrameInvalidateContentLayers(id, 3);
            int32_t result = FrameDefProc(hdr, first, second);
            // Comes after FrameDefProc for the same reason as in the action bar, so that the
            // spring gets its next step.
            RegisterTime(id);
            return result;
        }
        case CTL_PROGRESS_MSG_BUILD:
            BuildFlash(id, s_flashes[id], reinterpret_cast<const CtlProgressBuild*>(first));
            return 0;
        case CTL_PROGRESS_MSG_INVALIDATE:
            if (first & 3)
                FrameInvalidateContentLayers(id, (1u << LAYER_BACKGROUND) | (1u << LAYER_FOREGROUND));
            return 0;
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasureMsg*>(first);
            if (m && m->size)
                *m->size = {m->width, 3 * FrameGetPixelUnit()};
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

// Returns false and leaves out untouched for a frame without an entry, and never creates one.
bool UiCtlProgressGetActionState(FrameId frameId, UiCtlProgressActionState* out) {
    auto it = s_actions.find(frameId);
    if (it == s_actions.end())
        return false;
    *out = {it->second.skin, it->second.fadingSkin, it->second.fadeLeft, it->second.flashTime};
    return true;
}

bool UiCtlProgressGetFlashState(FrameId frameId, UiCtlProgressFlashState* out) {
    auto it = s_flashes.find(frameId);
    if (it == s_flashes.end())
        return false;
    // Uses the same Alpha and Lighten as BuildFlash, so the colours reported match those a build
    // would draw from this state.
    uint32_t alpha = Alpha(it->second.scale);
    *out = {it->second.f, alpha << 24, Lighten(it->second.color, it->second.f, alpha)};
    return true;
}
