/*
 * Keeps the thumb's place as a fraction from 0 to 1 and rounds it to a whole position when one is
 * drawn or reported. Drags, keys, track presses and the position message all go through SetValue,
 * which limits the fraction, moves the thumb and reports a change only when the whole position
 * differs. Painting stores the thumb's size and free travel, which hit testing and dragging rely
 * on. The record owns the thumb's model, so a new value only needs a new transform. Set the range
 * before the position, which is checked against it.
 */
#include "engine/controls/ctlslider.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtimer.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"

namespace {

constexpr uint32_t KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31;
constexpr uint32_t STATE_DRAGGING = 0x1;

// Lives from FRAME_MSG_CREATE to FRAME_MSG_DESTROY. max is never below min, and equal ends mean a
// thumb that can't move.
struct SliderRecord {
    uint32_t state = 0;
    float grabOffset = 0;
    FrameId frameId = 0;
    int32_t min = 0, max = 0;
    float value = 0;
    // The fraction a track press steps towards; it follows the pointer while the button is held.
    float target = 0;
    float thumbWidth = 0, thumbHeight = 0;
    float freeWidth = 0, freeHeight = 0;
    HGrModel thumb = nullptr;

    bool Vertical() const { return FrameTestStyles(frameId, CTLSLIDER_STYLE_VERTICAL) != 0; }
    // A range of one position has no steps.
    float Steps() const { return (float)((int64_t)max - min); }
    // Whole positions counted from the minimum in 64 bits: a range as wide
    // as the integers themselves has more steps than an i32 holds.
    int64_t StepsFromMin() const {
        // In 0 to 10 a value of 0.26 gives 2.6, rounded to 3.
        int64_t n = (int64_t)max - min;
        return n > 0 ? std::clamp<int64_t>(std::llround((double)value * (double)n), 0, n) : 0;
    }
    int32_t Position() const { return (int32_t)(min + StepsFromMin()); }
    float FreeLength() const { return Vertical() ? freeHeight : freeWidth; }
};

// Track thickness, thumb height and thumb width, in that order. The CTLSLIDER_MSG_METRICS case
// below writes the same numbers, so change both together.
void Metrics(FrameId frameId, float out[3]) {
    out[0] = 4;
    out[1] = 16;
    out[2] = 8;
    FrameSendMsg(frameId, CTLSLIDER_MSG_METRICS, 0, (uintptr_t)out);
}

void MoveThumb(SliderRecord* rec) {
    // Without a model there is nothing to shift: the layer is marked for painting, and Build then
    // makes the thumb and places it.
    if (!rec->thumb) {
        FrameInvalidateContentLayers(rec->frameId, 0x20);
        return;
    }
    float n = rec->Steps();
    // The thumb is drawn on whole positions even while value lies between two: in 0 to 4 with 100
    // to travel, 0.3 rounds to step 1 and gives 25.
    float along = n > 0 ? (float)rec->StepsFromMin() * rec->FreeLength() / n : 0;
    Coord3f move = rec->Vertical() ? Coord3f{0, along, 0} : Coord3f{along, 0, 0};
    GrTransformPush(2);
    GrTransformIdentity(2);
    GrTransformTranslate(2, &move);
    GrModelSetTransform(rec->thumb, 0);
    GrTransformPop(2, 1);
}

void SetValue(SliderRecord* rec, float v, bool notify) {
    v = std::clamp(v, 0.0f, 1.0f);
    if (v == rec->value)
        return;
    // Taken before value changes: in 0 to 10 a move from 0.31 to 0.34 stays at position 3 and
    // sends nothing.
    int32_t old = rec->Position();
    rec->value = v;
    MoveThumb(rec);
    if (notify && rec->Position() != old)
        FrameNotify(rec->frameId, CTLSLIDER_NOTIFY_CHANGED, (uint32_t)rec->Position(), 0);
}

// Half the thumb is taken off so that its centre comes under the point: in a width of 108 with a
// thumb of 8, x = 54 gives 50 / 100. No room to travel gives 0.
float ValueAt(const SliderRecord* rec, float x, float y) {
    float v = rec->Vertical() ? (rec->freeHeight > 0 ? (y - rec->thumbHeight / 2) / rec->freeHeight : 0)
                              : (rec->freeWidth > 0 ? (x - rec->thumbWidth / 2) / rec->freeWidth : 0);
    return std::clamp(v, 0.0f, 1.0f);
}

// One step towards the target; false when that would not bring the thumb
// closer.
bool StepTowardsTarget(SliderRecord* rec) {
    float n = rec->Steps();
    if (n <= 0)
        return false;
    float step = 1 / n;
    float candidate = rec->target > rec->value ? rec->value + step : rec->value - step;
    // In 0 to 4 from 0.5, a target of 0.7 allows the step to 0.75, but 0.6 doesn't, being closer
    // to 0.5. Without this test the thumb would swing back and forth around the target.
    if (std::fabs(candidate - rec->target) >= std::fabs(rec->value - rec->target))
        return false;
    SetValue(rec, candidate, true);
    return true;
}

void Build(SliderRecord* rec, const FramePaintMsg* paint) {
    float m[3];
    Metrics(rec->frameId, m);
    float track = m[0];
    rec->thumbHeight = m[1];
    rec->thumbWidth = m[2];
    float w = paint->width, h = paint->height;
    rec->freeWidth = w - rec->thumbWidth;
    rec->freeHeight = h - rec->thumbHeight;
    bool vertical = rec->Vertical();
    if (paint->layers & 0x20) {
        // The old model's handle is closed before the new one takes its place.
        HandleCloseSafe(rec->thumb);
        rec->thumb = nullptr;
        FrameRect thumb = vertical ? FrameRect{w / 2 - rec->thumbWidth / 2, 0, w / 2 + rec->thumbWidth / 2,
                                               rec->thumbHeight}
                                   : FrameRect{0, h / 2 - rec->thumbHeight / 2, rec->thumbWidth,
                                               h / 2 + rec->thumbHeight / 2};
        FrameSendMsgRect(rec->frameId, 2, 0, &thumb, 5, &rec->thumb);
        // Without a model MoveThumb would mark this layer for painting again while it is being
        // painted.
        if (rec->thumb)
            MoveThumb(rec);
    }
    if (paint->layers & 0x10) {
        FrameRect bar = vertical ? FrameRect{w / 2 - track / 2, 0, w / 2 + track / 2, h}
                                 : FrameRect{0, h / 2 - track / 2, w, h / 2 + track / 2};
        FrameSendMsgRect(rec->frameId, 1, 0, &bar, 4, nullptr);
    }
}

// Across the track the thumb is where it is drawn: centred in the frame,
// which a layout may make thicker than the thumb.
bool OnThumb(const SliderRecord* rec, float x, float y) {
    if (rec->Vertical()) {
        float y0 = rec->value * rec->freeHeight;
        // Free width plus thumb width is the frame's width, so this is the same left edge as in
        // Build.
        float x0 = (rec->freeWidth + rec->thumbWidth) / 2 - rec->thumbWidth / 2;
        return x >= x0 && x <= x0 + rec->thumbWidth && y >= y0 && y <= y0 + rec->thumbHeight;
    }
    float x0 = rec->value * rec->freeWidth;
    float y0 = (rec->freeHeight + rec->thumbHeight) / 2 - rec->thumbHeight / 2;
    return x >= x0 && x <= x0 + rec->thumbWidth && y >= y0 && y <= y0 + rec->thumbHeight;
}

}  // namespace

int32_t CtlSliderProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    auto* rec = static_cast<SliderRecord*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        rec = new SliderRecord;
        *hdr->param = rec;
        rec->frameId = id;
        // first points to a pointer to the range. If either is null, the range stays 0 to 0.
        const auto* range = first ? *reinterpret_cast<const CtlSliderRange* const*>(first) : nullptr;
        if (range) {
            rec->min = range->min;
            rec->max = std::max(range->max, range->min);
        }
        return FrameDefProc(hdr, first, second);
    }
    if (!rec)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const auto* msg = reinterpret_cast<const FrameContentMsg*>(first);
            if (msg->kind == 1 || msg->kind == 2) {
                uint32_t color = msg->kind == 1 || !FrameIsEffectivelyEnabled(id) ? 0xffc8c8c8 : 0xff808080;
                FrameAddContentSolid(id, &msg->rect, color, 0, msg->layer, msg->model);
                return 0;
            }
            break;
        }
        case FRAME_MSG_PAINT: Build(rec, reinterpret_cast<const FramePaintMsg*>(first)); break;
        case FRAME_MSG_DESTROY: {
            HandleCloseSafe(rec->thumb);
            delete rec;
            *hdr->param = nullptr;
            break;
        }
        case FRAME_MSG_KEY_DOWN: {
            uint32_t key = reinterpret_cast<const FrameKeyMsg*>(first)->key;
            float n = rec->Steps();
            // One key press is one whole position, and SetValue stops it at the ends. The test of
            // n keeps a single-position range from dividing by zero.
            if (n > 0 && (key == KEY_DOWN || key == KEY_RIGHT))
                SetValue(rec, rec->value + 1 / n, true);
            else if (n > 0 && (key == KEY_LEFT || key == KEY_UP))
                SetValue(rec, rec->value - 1 / n, true);
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            if (mouse->button != 0)
                break;
            FrameNotify(id, CTLSLIDER_NOTIFY_PRESSED, 0, 0);
            if (OnThumb(rec, mouse->x, mouse->y)) {
                rec->state |= STATE_DRAGGING;
                // Measured from the centre because ValueAt takes its point as the thumb's centre.
                float centre = rec->Vertical() ? rec->value * rec->freeHeight + rec->thumbHeight / 2
                                               : rec->value * rec->freeWidth + rec->thumbWidth / 2;
                rec->grabOffset = (rec->Vertical() ? mouse->y : mouse->x) - centre;
            } else {
                rec->target = ValueAt(rec, mouse->x, mouse->y);
                // The first step comes at once, and the timer starts only if that step was made.
                if (StepTowardsTarget(rec))
                    FrameSetTimer(id, 0, 0.25f);
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            if (rec->state & STATE_DRAGGING) {
                float x = mouse->x, y = mouse->y;
                (rec->Vertical() ? y : x) -= rec->grabOffset;
                SetValue(rec, ValueAt(rec, x, y), true);
            } else if (mouse->buttonState & 1) {
                rec->target = ValueAt(rec, mouse->x, mouse->y);
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            if (mouse->button != 0)
                break;
            if (rec->state & STATE_DRAGGING) {
                float n = rec->Steps();
                // Settles on the whole position: 0.3 in 0 to 4 becomes 0.25, so the next press is
                // tested where the thumb is drawn. No change is reported, as value already rounded
                // to that position.
                SetValue(rec, n > 0 ? (float)((double)rec->StepsFromMin() / n) : 0, false);
                rec->state &= ~STATE_DRAGGING;
            } else {
                FrameKillTimer(id, 0);
            }
            FrameNotify(id, CTLSLIDER_NOTIFY_RELEASED, (uint32_t)rec->Position(), 0);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            float metrics[3];
            Metrics(id, metrics);
            float n = rec->Steps();
            if (rec->Vertical()) {
                // Each step asks for half the thickness: 0 to 10 with a width of 8 gives a height
                // of 40.
                float w = std::max(metrics[0], metrics[2]);
                *m->size = {w, n * w / 2};
            } else {
                float h = std::max(metrics[0], metrics[1]);
                *m->size = {n * h / 2, h};
            }
            break;
        }
        case 53:
            FrameInvalidateLayout(id);
            FrameUpdateLayout(id);
            break;
        case FRAME_MSG_TIMER: {
            // A step every 1 / n seconds makes the waits of a full crossing add up to one second.
            // The repeat ends by itself when a step would not bring the thumb closer.
            float n = rec->Steps();
            if (StepTowardsTarget(rec) && n > 0)
                FrameSetTimer(id, 0, 1 / n);
            break;
        }
        case CTLSLIDER_MSG_SET_RANGE: {
            const auto* range = reinterpret_cast<const CtlSliderRange*>(first);
            // value is left alone, so the position keeps its proportion and not its number: 5 in 0
            // to 10 becomes 50 in 0 to 100, with no notice.
            rec->min = range->min;
            rec->max = std::max(range->max, range->min);
            FrameInvalidateContentLayers(id, 0x20);
            FrameInvalidateLayout(id);
            FrameUpdateLayout(id);
            break;
        }
        case CTLSLIDER_MSG_SET_POSITION: {
            int32_t value = (int32_t)first;
            ASSERTMSG(value >= rec->min, "value >= m_range.min");
            ASSERTMSG(value <= rec->max, "value <= m_range.max");
            float n = rec->Steps();
            // The caller chose this position, so no change is reported. In 10 to 20, 15 gives 0.5.
            SetValue(rec, n > 0 ? (float)((int64_t)value - rec->min) / n : 0, false);
            break;
        }
        case CTLSLIDER_MSG_GET_POSITION: {
            auto* value = reinterpret_cast<int32_t*>(second);
            ASSERTMSG(value, "value");
            *value = rec->Position();
            break;
        }
        case CTLSLIDER_MSG_METRICS: {
            auto* out = reinterpret_cast<float*>(second);
            out[0] = 4;
            out[1] = 16;
            out[2] = 8;
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

void CtlSliderSetRange(FrameId frameId, int32_t min, int32_t max) {
    CtlSliderRange range = {min, max};
    FrameSendMsg(frameId, CTLSLIDER_MSG_SET_RANGE, (uintptr_t)&range, 0);
}

void CtlSliderSetPosition(FrameId frameId, int32_t position) {
    // A negative position survives the cast, as the handler turns it back into int32_t.
    FrameSendMsg(frameId, CTLSLIDER_MSG_SET_POSITION, (uintptr_t)position, 0);
}

int32_t CtlSliderGetPosition(FrameId frameId) {
    int32_t value = 0;
    FrameSendMsg(frameId, CTLSLIDER_MSG_GET_POSITION, 0, (uintptr_t)&value);
    return value;
}
