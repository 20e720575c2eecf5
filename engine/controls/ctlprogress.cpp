/*
 * Keeps, animates and draws a progress bar, sending its build, draw and invalidate steps as
 * messages to its own frame. A changed value goes through SetCurrent, which invalidates bar and
 * text. The next paint runs Build, which picks the text and sends the build message that
 * DefaultBuild answers. While a rate is set, frame updates drive Animate until the value reaches
 * an end of the range. Text is handed in coded, and its readable form arrives through a text tag
 * message.
 */
#include "engine/controls/ctlprogress.h"

#include <cmath>
#include <cstdio>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlapi.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frupdate.h"

namespace {

constexpr uint32_t LAYER_BAR = 4, LAYER_TEXT = 6;

struct ProgressRecord {
    FrameId frameId = 0;
    uint32_t current = 0;
    uint32_t maximum = 100;
    float rate = 0;
    // Seconds that have passed but do not yet make up a whole step.
    float accumulator = 0;
    // One buffer holds two terminated strings: the coded text, then its decoded form from
    // decodedStart on. With a coded text of "ab" the decoded one starts at 3. While decodedStart
    // is -1 there is no answer yet.
    TArray<char16_t> coded{16};
    int32_t decodedStart = -1;
    char16_t shown[64] = {};

    const char16_t* Decoded() const {
        // The pointer goes stale once coded grows or is cleared, so fetch it anew for each use.
        return decodedStart >= 0 && (uint32_t)decodedStart < coded.Count() ? coded.Ptr() + decodedStart : nullptr;
    }
};

void Invalidate(FrameId id, uint32_t parts) { FrameSendMsg(id, CTL_PROGRESS_MSG_INVALIDATE, parts, 0); }

void SetCurrent(ProgressRecord* rec, uint32_t value) {
    if (value == rec->current)
        return;
    // The value is not held to the maximum here; DefaultBuild limits the drawn fraction instead.
    rec->current = value;
    Invalidate(rec->frameId, 7);
}

void SetText(ProgressRecord* rec, const char16_t* coded) {
    ASSERTMSG(!FrameTestStyles(rec->frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK),
              "!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)");
    // Only the coded part decides whether a text was set, so a decoded answer behind it must not
    // count.
    uint32_t len = rec->decodedStart >= 0 ? (uint32_t)rec->decodedStart : rec->coded.Count();
    bool had = len > 0;
    // An unchanged text keeps its decoded answer and needs no new request.
    if (coded && had && StrCmp(rec->coded.Ptr(), coded) == 0)
        return;
    if (!coded && !had)
        return;
    rec->coded.Clear();
    rec->decodedStart = -1;
    if (coded) {
        for (const char16_t* p = coded; *p; ++p)
            rec->coded.Add(*p);
        rec->coded.Add(0);
        // The coded string must be complete before the request, because the tag handler drops
        // answers while the buffer is empty and appends the others behind it.
        FrameTextCreateTag(rec->frameId, rec->coded.Ptr(), 0);
    }
    Invalidate(rec->frameId, 4);
}

void Animate(ProgressRecord* rec, float seconds) {
    if (rec->rate == 0)
        return;
    FrameId id = rec->frameId;
    if (rec->current <= rec->maximum) {
        rec->accumulator += seconds;
        float speed = std::fabs(rec->rate);
        // A long frame at a high rate can ask for more steps than the range
        // holds; the clamp below takes them all at once.
        double steps = std::floor((double)rec->accumulator * speed);
        // At 10 steps a second, 0.25 seconds give 2 steps and leave 0.05 seconds for the next
        // update, so slow rates lose no time. Returning here also keeps a bar that starts rising
        // at 0 from being taken for finished below.
        if (steps < 1)
            return;
        rec->accumulator -= (float)(steps / speed);
        if (rec->rate > 0) {
            // The step count is capped before the cast, as a double too large for the integer type
            // has no defined result, and the sum is 64-bit so that it cannot wrap.
            uint64_t to = (uint64_t)rec->current + (steps > 4294967295.0 ? 4294967295ull : (uint64_t)steps);
            SetCurrent(rec, to > rec->maximum ? rec->maximum : (uint32_t)to);
        } else {
            // Comparing before subtracting keeps the unsigned value from wrapping below 0.
            SetCurrent(rec, steps >= rec->current ? 0 : rec->current - (uint32_t)steps);
        }
    }
    if (rec->current == 0 || rec->current >= rec->maximum) {
        // The animation is fully reset before the notice, so its receiver may set a new rate at
        // once. Nothing in the record is touched afterwards.
        rec->rate = 0;
        rec->accumulator = 0;
        FrameUnregisterMsg(id, FRAME_MSG_UPDATE);
        FrameNotify(id, CTL_PROGRESS_NOTIFY_ANIMATION_ENDED, rec->current, 0);
    }
}

void Build(ProgressRecord* rec, const FramePaintMsg* paint) {
    // Automatic text is formatted afresh at each paint and takes the place of any set text.
    // Otherwise the decoded text is used, with empty treated as none.
    uint32_t styles = FrameTestStyles(rec->frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK);
    const char16_t* text = nullptr;
    if (styles) {
        CtlProgressFormatText(styles, rec->current, rec->maximum, rec->shown, 64);
        text = rec->shown;
    } else {
        text = rec->Decoded();
        if (text && !*text)
            text = nullptr;
    }
    CtlProgressBuild msg = {paint, rec->current, rec->maximum, text};
    FrameSendMsg(rec->frameId, CTL_PROGRESS_MSG_BUILD, (uintptr_t)&msg, 0);
}

void DefaultBuild(FrameId id, const CtlProgressBuild* msg) {
    const FramePaintMsg* paint = msg->paint;
    FrameRect rect = paint->client;
    bool vertical = CtlProgressRectIsVertical(&rect);
    if (paint->layers & (1u << LAYER_BAR)) {
        // The fill in 64 bits: current x length overflows 32-bit products.
        float fraction = msg->maximum ? (float)((double)msg->current / (double)msg->maximum) : 0.0f;
        // The value can exceed the maximum, and the fill must not leave the client rectangle.
        if (fraction > 1)
            fraction = 1;
        if (fraction > 0) {
            FrameRect fill = rect;
            if (vertical)
                fill.y1 = rect.y0 + (rect.y1 - rect.y0) * fraction;
            else
                fill.x1 = rect.x0 + (rect.x1 - rect.x0) * fraction;
            HGrModel model = nullptr;
            // The handle that comes back in model is closed right after the send.
            FrameSendMsgRect(id, 1, 0, &fill, LAYER_BAR, &model);
            HandleCloseSafe(model);
        }
    }
    // Text is left out on vertical bars and where the bar is lower than 85% of the text height: a
    // height of 20 needs at least 17.
    if ((paint->layers & (1u << LAYER_TEXT)) && msg->text && !vertical &&
        0.85f * FrameGetTextHeight(id) <= rect.y1 - rect.y0) {
        FrameDrawTextRecord draw = {msg->text, 0xFFFFFFFF, rect, FRAME_TEXT_CENTER | FRAME_TEXT_VCENTER, 0,
                                    nullptr, nullptr};
        FrameSendMsg(id, CTL_PROGRESS_MSG_DRAW_TEXT, (uintptr_t)&draw, 0);
    }
}

}  // namespace

// The comparison is strict, so a square bar counts as horizontal.
bool CtlProgressRectIsVertical(const FrameRect* rect) { return rect->y1 - rect->y0 > rect->x1 - rect->x0; }

void CtlProgressFormatText(uint32_t styles, uint32_t current, uint32_t maximum, char16_t* out, uint32_t outChars) {
    if (!outChars)
        return;
    char narrow[64] = {};
    if (styles & CTL_PROGRESS_STYLE_PERCENT) {
        // 64 bits are needed because current * 100 leaves 32 bits from 42949673 on. The result
        // rounds down, 2 of 3 giving 66, and a maximum of 0 reads as 0%.
        uint64_t percent = maximum ? (uint64_t)current * 100 / maximum : 0;
        std::snprintf(narrow, sizeof narrow, "%llu%%", (unsigned long long)percent);
    } else if (styles & CTL_PROGRESS_STYLE_VALUES) {
        std::snprintf(narrow, sizeof narrow, "%u / %u", current, maximum);
    }
    // Text too long for the buffer is cut, and the terminator fits. With neither style set the
    // result is an empty string.
    uint32_t i = 0;
    for (; i + 1 < outChars && narrow[i]; ++i)
        out[i] = (char16_t)narrow[i];
    out[i] = 0;
}

int32_t CtlProgressProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    auto* rec = static_cast<ProgressRecord*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        rec = new ProgressRecord;
        rec->frameId = id;
        *hdr->param = rec;
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        return FrameDefProc(hdr, first, second);
    }
    if (!rec)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete rec;
            *hdr->param = nullptr;
            return FrameDefProc(hdr, first, second);
        case FRAME_MSG_PAINT: Build(rec, reinterpret_cast<const FramePaintMsg*>(first)); break;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            *m->size = {m->width, 1.5f * FrameGetTextHeight(id)};
            return 0;
        }
        case FRAME_MSG_UPDATE: Animate(rec, reinterpret_cast<const FrameUpdateMsg*>(first)->smoothed); break;
        case FRAME_MSG_TEXT_TAG: {
            const auto* msg = reinterpret_cast<const FrameTextTagMsg*>(first);
            // An answer that arrives after the text was removed is dropped.
            if (rec->coded.Count() == 0)
                break;
            // A later answer (a language change) replaces the earlier one.
            if (rec->decodedStart >= 0)
                rec->coded.SetCount((uint32_t)rec->decodedStart);
            rec->decodedStart = (int32_t)rec->coded.Count();
            for (const char16_t* p = msg->text; p && *p; ++p)
                rec->coded.Add(*p);
            rec->coded.Add(0);
            Invalidate(id, 4);
            break;
        }
        case FRAME_MSG_LANGUAGE:
            if (rec->coded.Count()) {
                if (rec->decodedStart >= 0)
                    rec->coded.SetCount((uint32_t)rec->decodedStart);
                // The old translation is cut off, so no set text is drawn until the new answer
                // comes.
                rec->decodedStart = -1;
                FrameTextCreateTag(id, rec->coded.Ptr(), 0);
            }
            break;
        case CTL_PROGRESS_MSG_GET_CURRENT: *reinterpret_cast<uintptr_t*>(second) = rec->current; return 0;
        case CTL_PROGRESS_MSG_GET_MAX: *reinterpret_cast<uintptr_t*>(second) = rec->maximum; return 0;
        case CTL_PROGRESS_MSG_SET_CURRENT: SetCurrent(rec, (uint32_t)first); return 0;
        case CTL_PROGRESS_MSG_SET_RATE: {
            float rate = *reinterpret_cast<const float*>(first);
            if (rate != rec->rate) {
                rec->rate = rate;
                // Time gathered under the old rate is dropped, so the new rate does not start with
                // a jump.
                rec->accumulator = 0;
                FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            }
            return 0;
        }
        case CTL_PROGRESS_MSG_SET_MAX:
            if ((uint32_t)first != rec->maximum) {
                rec->maximum = (uint32_t)first;
                Invalidate(id, 7);
            }
            return 0;
        case CTL_PROGRESS_MSG_SET_PERCENT: {
            // Over 100% of a large maximum leaves 32 bits: hold at the top
            // rather than wrap to a small value.
            uint64_t value = (uint64_t)(uint32_t)first * rec->maximum / 100;
            SetCurrent(rec, value > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)value);
            return 0;
        }
        case CTL_PROGRESS_MSG_SET_TEXT: SetText(rec, reinterpret_cast<const char16_t*>(first)); return 0;
        case CTL_PROGRESS_MSG_DRAW_TEXT:
            FrameDrawTextParams(id, reinterpret_cast<const FrameDrawTextRecord*>(first));
            return 0;
        case CTL_PROGRESS_MSG_BUILD: DefaultBuild(id, reinterpret_cast<const CtlProgressBuild*>(first)); return 0;
        case CTL_PROGRESS_MSG_INVALIDATE: {
            // Parts 1 and 2 both mean the bar and 4 means the text, so 7 repaints layers 4 and 6,
            // a mask of 0x50.
            uint32_t layers = ((first & 3) ? 1u << LAYER_BAR : 0) | ((first & 4) ? 1u << LAYER_TEXT : 0);
            FrameInvalidateContentLayers(id, layers);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

uint32_t CtlProgressGetMax(FrameId frameId) {
    uintptr_t out = 0;
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_GET_MAX, 0, (uintptr_t)&out);
    return (uint32_t)out;
}

void CtlProgressSetRate(FrameId frameId, float incrementsPerSecond) {
    // The float travels by address and the handler copies it during the send, so a class that
    // answers this message must not keep the pointer.
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_RATE, (uintptr_t)&incrementsPerSecond, 0);
}
