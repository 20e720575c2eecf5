/*
 * Maps between distances along the bar and positions in an inclusive integer range, keeping one
 * record per scroll bar frame. Painting stores the bar's size; hit testing, dragging and drawing
 * then share the same metrics and thumb geometry, so a press lands on what is drawn. Input ends in
 * a notification, while the stored position changes only in the set messages, which clamp it and
 * redraw the thumb. A notification may destroy the frame and free the record, so handlers check
 * the frame before using either again. Set range and page before the position, as each set message
 * clamps at once.
 */
#include "engine/controls/ctlscroll.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frupdate.h"

namespace {

constexpr uint32_t KEY_PAGE_DOWN = 26, KEY_PAGE_UP = 27, KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30,
                   KEY_UP = 31;
constexpr uint32_t REPEAT_TIMER = 0;
// A held arrow or track acts at once, again after half a second, then every tenth of a second.
constexpr float REPEAT_FIRST = 0.5f, REPEAT_NEXT = 0.1f;

// Only the whole amount and the time spent are kept; each frame's step is worked out from them.
struct SmoothScroll {
    int32_t amount;
    float elapsed;
};

// Lives from FRAME_MSG_CREATE to FRAME_MSG_DESTROY. The page size stays at least 1 and max is
// never below min, so the range holds at least one position.
struct ScrollRecord {
    uint32_t pressed = CTL_SCROLL_NONE;
    FrameId frameId = 0;
    // The size at the last paint, 0 before the first one.
    float width = 0, height = 0;
    float pressAt = 0;  // along the bar from its start (top or left)
    int32_t pageSize = 1;
    int32_t position = 0;
    int32_t min = 0, max = 0;
    uint32_t axis = 1;
    std::optional<SmoothScroll> smooth;
    // Distance from the thumb's start to the point where it was grabbed, so that a drag doesn't
    // make it jump.
    float grabOffset = 0;

    bool Reversed() const { return FrameTestStyles(frameId, CTL_SCROLL_STYLE_REVERSED) != 0; }
    bool ArrowsOnly() const { return FrameTestStyles(frameId, CTL_SCROLL_STYLE_ARROWS_ONLY) != 0; }
    float Length() const { return axis == 0 ? width : height; }
};

// {thickness, arrow length}; the arrows never overlap.
void Metrics(const ScrollRecord* rec, float* thickness, float* arrow) {
    float m[2] = {12, 0};
    FrameSendMsg(rec->frameId, CTL_SCROLL_MSG_METRICS, 0, (uintptr_t)m);
    *thickness = m[0];
    *arrow = std::min(m[1] > 0 ? m[1] : m[0], rec->Length() / 2);
}

// Both ends count: 0 to 99 is 100 positions. 64 bits hold even the full int32_t span.
int64_t Count(int32_t min, int32_t max) {
    return (int64_t)max - min + 1;
}

// The highest position that still fills a page: 0 to 99 with a page of 10 gives 90. A page larger
// than the range gives min.
int32_t LastPosition(int32_t pageSize, int32_t min, int32_t max) {
    return (int32_t)std::max<int64_t>(min, (int64_t)max - pageSize + 1);
}

CtlScrollThumb Thumb(const ScrollRecord* rec, float arrow) {
    float track = std::max(0.0f, rec->Length() - 2 * arrow);
    return CtlScrollThumbGeometry(track, rec->pageSize, rec->position, rec->min, rec->max, rec->Reversed());
}

// Both ends of the bar count as inside, and a border between two parts belongs to the one further
// along.
uint32_t HitTest(const ScrollRecord* rec, float along) {
    float thickness, arrow;
    Metrics(rec, &thickness, &arrow);
    float length = rec->Length();
    if (along < 0 || along > length)
        return CTL_SCROLL_NONE;
    if (along < arrow)
        return CTL_SCROLL_ARROW_BACK;
    if (along >= length - arrow)
        return CTL_SCROLL_ARROW_FORWARD;
    if (rec->ArrowsOnly())
        return CTL_SCROLL_NONE;
    CtlScrollThumb thumb = Thumb(rec, arrow);
    float t = along - arrow;
    if (t < thumb.start)
        return CTL_SCROLL_TRACK_BACK;
    if (t < thumb.start + thumb.length)
        return CTL_SCROLL_THUMB;
    return CTL_SCROLL_TRACK_FORWARD;
}

// The mouse coordinate along the bar, from its start.
float Along(const ScrollRecord* rec, const FrameMouseMsg* mouse) {
    // Vertical mouse coordinates grow upwards, while the bar is measured from its top, hence the
    // flip.
    return rec->axis == 0 ? mouse->x : rec->height - mouse->y;
}

// On a reversed bar, forward along the track leads to lower positions, so line and page notices
// trade direction. Pass only those four: the default case takes whatever is left for a page back.
uint32_t Swapped(const ScrollRecord* rec, uint32_t notifyId) {
    if (!rec->Reversed())
        return notifyId;
    switch (notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_FORWARD: return CTL_SCROLL_NOTIFY_LINE_BACK;
        case CTL_SCROLL_NOTIFY_LINE_BACK: return CTL_SCROLL_NOTIFY_LINE_FORWARD;
        case CTL_SCROLL_NOTIFY_PAGE_FORWARD: return CTL_SCROLL_NOTIFY_PAGE_BACK;
        default: return CTL_SCROLL_NOTIFY_PAGE_FORWARD;
    }
}

// The table is indexed by element, relying on arrows and track parts being numbered 1 to 4. The
// thumb and CTL_SCROLL_NONE send nothing.
void Act(const ScrollRecord* rec, uint32_t element) {
    static const uint32_t kNotice[] = {0, CTL_SCROLL_NOTIFY_LINE_FORWARD, CTL_SCROLL_NOTIFY_LINE_BACK,
                                       CTL_SCROLL_NOTIFY_PAGE_FORWARD, CTL_SCROLL_NOTIFY_PAGE_BACK};
    if (element >= CTL_SCROLL_ARROW_FORWARD && element <= CTL_SCROLL_TRACK_BACK)
        FrameNotify(rec->frameId, Swapped(rec, kNotice[element]), 0, 0);
}

// Only asks: rec->position stays as it is until the owner answers with
// CTL_SCROLL_MSG_SET_POSITION. The 64-bit argument lets callers add without overflow before the
// clamping.
void AskPosition(const ScrollRecord* rec, int64_t position) {
    position = std::clamp<int64_t>(position, INT32_MIN, INT32_MAX);
    int32_t clamped = CtlScrollClamp((int32_t)position, rec->pageSize, rec->min, rec->max);
    FrameNotify(rec->frameId, CTL_SCROLL_NOTIFY_POSITION, (uint32_t)clamped, 0);
}

// How far along the ease a scroll is after x seconds, 0 to 1.
double Eased(float seconds) {
    // The factor 4 is 1 / CTL_SCROLL_SMOOTH_SECONDS and must change with it. The curve starts fast
    // and slows down: 0 s gives 0, 0.125 s gives 0.75 and 0.25 s gives 1.
    double x = 1 - 4.0 * seconds;
    return 1 - x * x;
}

void SmoothStep(ScrollRecord* rec, float seconds) {
    float t = rec->smooth->elapsed;
    float next = std::min(t + std::max(seconds, 0.0f), CTL_SCROLL_SMOOTH_SECONDS);
    // Rounded as a running total, so that the steps add up to the amount
    // however the frame times fall.
    double amount = rec->smooth->amount;
    // With an amount of 10 and frames of 0.125 s the totals are 0, 8 (7.5 rounded) and 10, so the
    // steps are 8 and 2.
    int64_t step = std::llround(amount * Eased(next)) - std::llround(amount * Eased(t));
    // The record is brought up to date before the request goes out, since the owner's answer may
    // free it or start another smooth scroll.
    rec->smooth->elapsed = next;
    if (next >= CTL_SCROLL_SMOOTH_SECONDS)
        rec->smooth.reset();
    if (step)
        AskPosition(rec, (int64_t)rec->position + step);
}

// Here range->max is the end just past the last position wanted, unlike in the bar's own range.
// Nothing is asked when the range lies inside the view or reaches past it on both sides.
void KeepVisible(const ScrollRecord* rec, const CtlScrollRange* range) {
    int64_t a = range->min, b = range->max, p = rec->position, s = rec->pageSize;
    bool before = a < p;
    bool after = p + s < b;
    if (before == after)
        return;
    // A range that fits the page is brought in by the shortest move: 12 to 13 with a page of 10
    // asks for 3 from position 0, and for 12 from position 20. A larger one is shown from its end
    // nearer the view: 0 to 30 asks for 20 from position 25.
    int64_t target = before != (s >= b - a) ? b - s : a;
    AskPosition(rec, target);
}

void RequestPart(const ScrollRecord* rec, uint32_t part, const FrameRect& r, uint32_t layer) {
    if (r.x1 > r.x0 && r.y1 > r.y0)
        FrameSendMsgRect(rec->frameId, part, 0, &r, layer, nullptr);
}

// A span along the bar (from its start) as a rectangle across its width.
FrameRect Span(const ScrollRecord* rec, float from, float to) {
    if (rec->axis == 0)
        return {from, 0, to, rec->height};
    return {0, rec->height - to, rec->width, rec->height - from};
}

// The size is stored first because Metrics, Thumb and Span read it. Layers 4 and 5 go with the
// bits 0x10 and 0x20, so the thumb can be rebuilt without the arrows and track.
void Build(ScrollRecord* rec, const FramePaintMsg* paint) {
    rec->width = paint->width;
    rec->height = paint->height;
    float thickness, arrow;
    Metrics(rec, &thickness, &arrow);
    float length = rec->Length();
    bool full = !rec->ArrowsOnly();
    if ((paint->layers & 0x20) && full) {
        CtlScrollThumb thumb = Thumb(rec, arrow);
        RequestPart(rec, 4, Span(rec, arrow + thumb.start, arrow + thumb.start + thumb.length), 5);
    }
    if (paint->layers & 0x10) {
        if (full)
            RequestPart(rec, 3, Span(rec, arrow, length - arrow), 4);
        // Parts 1 and 2 share their numbers with the arrow elements, but parts 3 and 4 are the
        // whole track and the thumb, not the elements 3 and 4.
        RequestPart(rec, 2, Span(rec, 0, arrow), 4);
        RequestPart(rec, 1, Span(rec, length - arrow, length), 4);
    }
}

// Brings the position back within bounds after a change of position, page or range. It sends no
// notification, so an owner can set the position while handling one without being asked again.
void Changed(ScrollRecord* rec) {
    rec->position = CtlScrollClamp(rec->position, rec->pageSize, rec->min, rec->max);
    FrameInvalidateContentLayers(rec->frameId, 0x20);
}

template <class T>
T* Out(uintptr_t second, const char* what) {
    auto* out = reinterpret_cast<T*>(second);
    ASSERTMSG(out, what);
    return out;
}

}  // namespace

int32_t CtlScrollClamp(int32_t position, int32_t pageSize, int32_t min, int32_t max) {
    // A page below the count puts the last position above min, as std::clamp needs a lower bound
    // that doesn't exceed the upper.
    if (pageSize < Count(min, max))
        return std::clamp(position, min, LastPosition(pageSize, min, max));
    return min;
}

CtlScrollThumb CtlScrollThumbGeometry(float trackLength, int32_t pageSize, int32_t position, int32_t min,
                                      int32_t max, bool reversed) {
    int64_t n = Count(min, max);
    // With nothing to scroll the thumb fills the track, and the step of 0 keeps dragging from
    // dividing by it.
    if (pageSize >= n || n <= 0)
        return {0, trackLength, 0};
    // A track of 200 with a page of 10 in 0 to 99 gives 20, raised to 32. On a track shorter than
    // 64 a thumb this small gets half the track instead.
    float length = (float)((double)trackLength * pageSize / (double)n);
    if (length < 32)
        length = std::min(trackLength / 2, 32.0f);
    // The rest of the track is shared among the steps: (200 - 32) / 90 is about 1.87, so position
    // 45 starts at 84.
    float step = (trackLength - length) / (float)(n - pageSize);
    int32_t p = CtlScrollClamp(position, pageSize, min, max);
    // A reversed bar counts from the last position: position 0 has index 90 and starts at 168.
    int64_t index = reversed ? (int64_t)LastPosition(pageSize, min, max) - p : (int64_t)p - min;
    return {(float)((double)step * (double)index), length, step};
}

int32_t CtlScrollProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->baseProc = CtlDefProc;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    FrameId id = hdr->frameId;
    auto* rec = static_cast<ScrollRecord*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        rec = new ScrollRecord;
        *hdr->param = rec;
        rec->frameId = id;
        rec->axis = FrameTestStyles(id, CTL_SCROLL_STYLE_HORIZONTAL) ? 0 : 1;
        return FrameDefProc(hdr, first, second);
    }
    // The slot is empty before creation and again after destruction.
    if (!rec)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT: {
            const auto* msg = reinterpret_cast<const FrameContentMsg*>(first);
            static const uint32_t kColors[] = {0, 0xff606060, 0xff606060, 0xffc8c8c8, 0xff808080};
            if (msg->kind >= 1 && msg->kind <= 4) {
                FrameAddContentSolid(id, &msg->rect, kColors[msg->kind], 0, msg->layer, msg->model);
                return 0;
            }
            break;
        }
        case FRAME_MSG_PAINT: Build(rec, reinterpret_cast<const FramePaintMsg*>(first)); break;
        case FRAME_MSG_DESTROY:
            delete rec;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_KEY_DOWN: {
            uint32_t notice = 0;
            switch (reinterpret_cast<const FrameKeyMsg*>(first)->key) {
                case KEY_PAGE_DOWN: notice = CTL_SCROLL_NOTIFY_PAGE_FORWARD; break;
                case KEY_PAGE_UP: notice = CTL_SCROLL_NOTIFY_PAGE_BACK; break;
                case KEY_DOWN:
                case KEY_RIGHT: notice = CTL_SCROLL_NOTIFY_LINE_FORWARD; break;
                case KEY_LEFT:
                case KEY_UP: notice = CTL_SCROLL_NOTIFY_LINE_BACK; break;
                default: break;
            }
            if (notice) {
                FrameNotify(id, Swapped(rec, notice), 0, 0);
                // The owner may have destroyed the frame while handling the notice, and the record
                // with it.
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            if (mouse->button != 0 || (mouse->buttonState & ~1u) != 0)
                break;
            rec->smooth.reset();
            rec->pressAt = Along(rec, mouse);
            rec->pressed = HitTest(rec, rec->pressAt);
            if (rec->pressed == CTL_SCROLL_THUMB) {
                float thickness, arrow;
                Metrics(rec, &thickness, &arrow);
                rec->grabOffset = rec->pressAt - arrow - Thumb(rec, arrow).start;
            } else if (rec->pressed != CTL_SCROLL_NONE) {
                Act(rec, rec->pressed);
                if (!FrameIsValid(id))
                    return 0;
                FrameSetTimer(id, REPEAT_TIMER, REPEAT_FIRST);
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
            if (!(mouse->buttonState & 1))
                break;
            float along = Along(rec, mouse);
            if (rec->pressed == CTL_SCROLL_THUMB) {
                float thickness, arrow;
                Metrics(rec, &thickness, &arrow);
                CtlScrollThumb thumb = Thumb(rec, arrow);
                // The pointer less the arrow and grab offset is where the thumb should start. With
                // an arrow of 12, an offset of 4 and a step of 1.87, a pointer at 119 gives 103 /
                // 1.87, so 55 steps.
                int64_t steps =
                    thumb.stepLength > 0 ? std::llround((double)(along - arrow - rec->grabOffset) / thumb.stepLength) : 0;
                int64_t pos = (int64_t)rec->min + steps;
                // Counts down from the last position: in 0 to 99 with a page of 10, no steps give
                // 90.
                if (rec->Reversed())
                    pos = (int64_t)rec->max + rec->min - rec->pageSize - pos + 1;
                pos = std::clamp<int64_t>(pos, INT32_MIN, INT32_MAX);
                int32_t clamped = CtlScrollClamp((int32_t)pos, rec->pageSize, rec->min, rec->max);
                if (clamped != rec->position) {
                    FrameNotify(id, CTL_SCROLL_NOTIFY_POSITION, (uint32_t)clamped, 0);
                    if (!FrameIsValid(id))
                        return 0;
                }
            } else {
                rec->pressAt = along;
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            if (reinterpret_cast<const FrameMouseMsg*>(first)->button != 0)
                break;
            rec->pressed = CTL_SCROLL_NONE;
            FrameKillTimer(id, REPEAT_TIMER);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            // Fetched directly, as Metrics would cut the arrows to half the length last painted,
            // which is 0 before the first paint.
            float metrics[2] = {12, 0};
            FrameSendMsg(id, CTL_SCROLL_MSG_METRICS, 0, (uintptr_t)metrics);
            float thickness = metrics[0];
            float length = 2 * (metrics[1] > 0 ? metrics[1] : thickness);
            if (!rec->ArrowsOnly())
                length = std::max(length, rec->axis == 0 ? m->width : m->height);
            *m->size = rec->axis == 0 ? Coord2f{length, thickness} : Coord2f{thickness, length};
            break;
        }
        case FRAME_MSG_TIMER: {
            if (reinterpret_cast<const FrameTimerMsg*>(first)->key != REPEAT_TIMER)
                break;
            if (rec->pressed < CTL_SCROLL_ARROW_FORWARD || rec->pressed > CTL_SCROLL_TRACK_BACK)
                break;
            // The repeat pauses while the pointer is off the pressed element, and a track press
            // stops paging once the thumb reaches the pointer. The timer runs on, so moving back
            // onto the element resumes it.
            if (HitTest(rec, rec->pressAt) == rec->pressed) {
                Act(rec, rec->pressed);
                if (!FrameIsValid(id))
                    return 0;
            }
            if (rec->pressed != CTL_SCROLL_NONE)
                FrameSetTimer(id, REPEAT_TIMER, REPEAT_NEXT);
            break;
        }
        case FRAME_MSG_UPDATE: {
            if (!rec->smooth) {
                FrameUnregisterMsg(id, FRAME_MSG_UPDATE);
                break;
            }
            SmoothStep(rec, reinterpret_cast<const FrameUpdateMsg*>(first)->smoothed);
            if (!FrameIsValid(id))
                return 0;
            break;
        }
        case CTL_SCROLL_MSG_GET_ELEMENT: *Out<uint32_t>(second, "element") = rec->pressed; break;
        case CTL_SCROLL_MSG_GET_PAGE: *Out<int32_t>(second, "size") = rec->pageSize; break;
        case CTL_SCROLL_MSG_GET_POSITION: *Out<int32_t>(second, "pos") = rec->position; break;
        case CTL_SCROLL_MSG_GET_RANGE: *Out<CtlScrollRange>(second, "range") = {rec->min, rec->max}; break;
        case CTL_SCROLL_MSG_SMOOTH: {
            // What a running scroll has still to go is added, not lost: wheel
            // notches that come within one slow frame scroll as far as those
            // a frame apart. Only as far as the range goes, though: notches
            // past an end pile up nothing that a turn of the wheel would
            // first have to undo.
            int64_t amount = (int32_t)first;
            if (rec->smooth) {
                // After 0.125 s an amount of 10 has 8 behind it and 2 to go.
                const int64_t left =
                    rec->smooth->amount - std::llround(rec->smooth->amount * Eased(rec->smooth->elapsed));
                const int64_t target = std::clamp<int64_t>(rec->position + left, INT32_MIN, INT32_MAX);
                // At position 89 with 90 as the last, only 1 of those 2 is carried over.
                amount += CtlScrollClamp((int32_t)target, rec->pageSize, rec->min, rec->max) - rec->position;
            }
            rec->smooth = SmoothScroll{(int32_t)std::clamp<int64_t>(amount, INT32_MIN, INT32_MAX), 0};
            FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            break;
        }
        case CTL_SCROLL_MSG_KEEP_VISIBLE: {
            const auto* range = reinterpret_cast<const CtlScrollRange*>(first);
            ASSERTMSG(range && range->max >= range->min, "range.max >= range.min");
            KeepVisible(rec, range);
            if (!FrameIsValid(id))
                return 0;
            break;
        }
        case CTL_SCROLL_MSG_SET_PAGE:
            rec->pageSize = std::max((int32_t)first, 1);
            Changed(rec);
            break;
        case CTL_SCROLL_MSG_SET_POSITION:
            rec->position = (int32_t)first;
            Changed(rec);
            break;
        case CTL_SCROLL_MSG_SET_RANGE: {
            const auto* range = reinterpret_cast<const CtlScrollRange*>(first);
            ASSERTMSG(range, "range");
            // An owner with nothing to scroll (an empty list) asks for an
            // empty range: the bar has nothing to scroll rather than end the
            // program or keep the rows that are gone.
            rec->min = range->min;
            rec->max = range->max;
            // {0, -1} becomes {0, 0}: one position, which even the smallest page of 1 covers, so
            // the thumb fills the track.
            if (range->max < range->min) {
                LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "Scroll bar: reversed range {%d, %d} taken as empty",
                           range->min, range->max);
                rec->max = range->min;
            }
            Changed(rec);
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

int CtlScrollIsScrollable(FrameId frameId) {
    // These values stand if the frame doesn't answer and mean not scrollable, as a page of 1 isn't
    // below a count of 1.
    int32_t page = 1;
    CtlScrollRange range = {0, 0};
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_PAGE, 0, (uintptr_t)&page);
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_RANGE, 0, (uintptr_t)&range);
    return page < Count(range.min, range.max);
}

void CtlScrollGetRange(FrameId frameId, CtlScrollRange* range) {
    ASSERTMSG(range, "range");
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_RANGE, 0, (uintptr_t)range);
}
