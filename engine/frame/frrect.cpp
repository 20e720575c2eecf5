// Frame rectangles: placement rules, the layout queue and pass, measuring,
// hit tests, point mapping, pixel snapping and the drawing transforms. Every
// message sent here may destroy frames; each step re-checks the frame's id.
#include <algorithm>
#include <cmath>

#include "engine/frame/frform.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frint.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// RESIZED covers a rectangle that changed its size, whether or not it also moved.
enum Change { UNCHANGED, MOVED, RESIZED };

// Finds the member's offset from addresses inside a raw aligned buffer; no Frame is constructed or
// read.
uintptr_t RectOffset() {
    alignas(Frame) static unsigned char probe[sizeof(Frame)];
    Frame* frame = reinterpret_cast<Frame*>(probe);
    return (uintptr_t)&frame->rect - (uintptr_t)frame;
}

uintptr_t QueueLinkOffset() {
    alignas(FrameRectPart) static unsigned char probe[sizeof(FrameRectPart)];
    FrameRectPart* part = reinterpret_cast<FrameRectPart*>(probe);
    return (uintptr_t)&part->m_queueLink - (uintptr_t)part;
}

const uintptr_t s_rectOffset = RectOffset();
// The layout queue, first in first out.
TList<FrameRectPart> s_queue(QueueLinkOffset());

// Steps back from the embedded part to its frame, so it holds only for parts that live inside a
// Frame.
Frame* FromRect(FrameRectPart* part) {
    return reinterpret_cast<Frame*>((uintptr_t)part - s_rectOffset);
}

Frame* Checked(FrameId id) {
    ASSERTMSG(id, "frameId");
    return id ? FrameFromId(id) : nullptr;
}

FrameRect ScreenRect() {
    float w, h;
    FrameGetVirtualScreen(&w, &h);
    return {0, 0, w, h};
}

float Width(const FrameRect& r) {
    return r.x1 - r.x0;
}

float Height(const FrameRect& r) {
    return r.y1 - r.y0;
}

// Differences below 0.1 count as rounding noise. As an unchanged rectangle is not stored again,
// small steps still add up against the old one until they show.
bool Near(float a, float b) {
    return std::fabs(a - b) < 0.1f;
}

bool Equal(const FrameRect& a, const FrameRect& b) {
    return Near(a.x0, b.x0) && Near(a.y0, b.y0) && Near(a.x1, b.x1) && Near(a.y1, b.y1);
}

// From 0..100 to 5..105 is MOVED; from 0..100 to 0..105 is RESIZED.
Change Compare(const FrameRect& old, const FrameRect& now) {
    if (Equal(old, now))
        return UNCHANGED;
    return Near(Width(old), Width(now)) && Near(Height(old), Height(now)) ? MOVED : RESIZED;
}

// A crossed rectangle collapses onto its x1 or y1 side and becomes empty instead of negative.
void Uncross(FrameRect* r) {
    if (r->x1 < r->x0)
        r->x0 = r->x1;
    if (r->y1 < r->y0)
        r->y0 = r->y1;
}

bool IsValidRect(const FrameRect& r) {
    return r.x0 <= r.x1 && r.y0 <= r.y1;
}

// One axis of the margins: lo and hi are the anchors of the x0 (y0) and
// x1 (y1) sides, size the parent's client extent.
void AxisFromMargins(bool lo, bool hi, float mLo, float mHi, float size, float* a0, float* a1) {
    // With size 200: both anchors and margins 10, 20 give 10..180. The low anchor alone counts
    // both from the low edge, so 10, 60 give 10..60. The high anchor alone counts both from the
    // high edge, so 60, 10 give 140..190. No anchor counts outwards from the centre, so 30, 30
    // give 70..130.
    if (lo && hi) {
        *a0 = mLo;
        *a1 = std::max(mLo, size - mHi);
    } else if (lo) {
        *a0 = mLo;
        *a1 = mHi;
    } else if (hi) {
        *a0 = size - mLo;
        *a1 = size - mHi;
    } else {
        *a0 = size / 2 - mLo;
        *a1 = size / 2 + mHi;
    }
}

// The inverse of AxisFromMargins for position p and extent s. With size 200, p 10 and s 50, the
// high anchor stores 190 and 140, and the centre case 90 and -40; both read back as 10..60.
void AxisToMargins(bool lo, bool hi, float p, float s, float size, float* mLo, float* mHi) {
    if (lo && hi) {
        *mLo = p;
        *mHi = size - p - s;
    } else if (lo) {
        *mLo = p;
        *mHi = p + s;
    } else if (hi) {
        *mHi = size - p - s;
        *mLo = size - p;
    } else {
        *mLo = size / 2 - p;
        *mHi = p + s - size / 2;
    }
}

void AxisSetExtent(bool lo, bool hi, float extent, float* mLo, float* mHi) {
    // A negative extent becomes 1, while 0 is kept because it marks a dimension to be measured.
    if (extent < 0)
        extent = 1;
    // Between two anchors the parent's size decides the extent.
    if (lo && hi)
        return;
    if (lo) {
        *mHi = *mLo + extent;
    } else if (hi) {
        *mLo = *mHi + extent;
    } else {
        // c is the frame's offset from the parent's centre, and it is kept. Margins 90 and -40
        // give c = -65; extent 20 then stores 75 and -55, which is 25..45 in a parent of 200,
        // still centred on 35.
        float c = (*mHi - *mLo) / 2;
        *mLo = extent / 2 - c;
        *mHi = extent / 2 + c;
    }
}

Coord2f ClientSize(const Frame* frame) {
    const FrameRect& c = frame->rect.m_client;
    return {Width(c), Height(c)};
}

void SetWidth(Frame* frame, float width) {
    FramePosition& p = frame->rect.m_position;
    AxisSetExtent(p.anchors & FRAME_ANCHOR_LEFT, p.anchors & FRAME_ANCHOR_RIGHT, width, &p.left, &p.right);
}

// Bottom is the low side of this axis because y grows upwards.
void SetHeight(Frame* frame, float height) {
    FramePosition& p = frame->rect.m_position;
    AxisSetExtent(p.anchors & FRAME_ANCHOR_BOTTOM, p.anchors & FRAME_ANCHOR_TOP, height, &p.bottom, &p.top);
}

// A size limit, stored in 16 bits; the frame is queued when it changed.
void SetLimit(Frame* frame, int16_t limit[2], int32_t width, int32_t height) {
    // The new values are compared after narrowing, in the form in which they are stored.
    if (limit[0] == (int16_t)width && limit[1] == (int16_t)height)
        return;
    limit[0] = (int16_t)width;
    limit[1] = (int16_t)height;
    FrameRectQueue(frame, false);
}

void QueueChildren(Frame* frame) {
    for (Frame* child = FrameFirstChild(frame); child; child = FrameNextChild(child))
        FrameRectQueue(child, false);
}

// Algorithms of the window rectangle; false when the frame died meanwhile.
bool ComputeWindow(Frame* frame, FrameRect* out) {
    // Finds the size first, then the position. A margin extent of 0 means the size is not given:
    // the form is asked first, then the frame is measured, each filling only the missing
    // dimension.
    FrameId id = frame->msg.m_id;
    Frame* parent = FrameGetParent(frame);
    FrameRect screen = ScreenRect();
    if (!parent) {
        *out = screen;
        return true;
    }
    if (frame->styles & FRAME_STYLE_FILL_PARENT) {
        *out = parent->rect.m_client;
        return true;
    }
    FrameRect margins = FrameRectMargins(frame);
    float w = Width(margins), h = Height(margins);
    FrameRect pc = parent->rect.m_client;
    float pw = Width(pc), ph = Height(pc);
    if (w == 0 || h == 0) {
        Coord2u def = FormControlDefSize(frame, MathRoundU(pw), MathRoundU(ph));
        if (w == 0)
            w = (float)def.x;
        if (h == 0)
            h = (float)def.y;
    }
    if (w == 0 || h == 0) {
        // A known dimension is passed on as the limit, so text, for example, can be measured for
        // its width; an unknown one may take up to the screen's size.
        Coord2f measured = FrameRectMeasure(frame, {w != 0 ? w : screen.x1, h != 0 ? h : screen.y1});
        // Measuring sends messages, so the frame may be gone by now.
        if (!FrameAlive(id, frame))
            return false;
        if (w == 0)
            w = measured.x;
        if (h == 0)
            h = measured.y;
    }
    // The minimum also holds for sizes that came from the margins or the form.
    Coord2f minimum = FrameRectMinSize(frame);
    w = std::max(w, minimum.x);
    h = std::max(h, minimum.y);

    float px = 0, py = 0;
    uint32_t anchors = frame->rect.m_position.anchors;
    if (!(anchors & FRAME_ANCHOR_DEFAULT)) {
        px = margins.x0;
        py = margins.y0;
        // Anchored at the top with no height of its own: it grows downwards.
        if ((anchors & FRAME_ANCHOR_TOP) && Height(margins) == 0)
            py = margins.y0 - h;
    } else if (frame->formIndex >= 0) {
        FormPoint origin = {MathRound(pc.x0), MathRound(screen.y1 - pc.y1)};
        Coord2u parentSize = {MathRoundU(pw), MathRoundU(ph)};
        Coord2u size = {MathRoundU(w), MathRoundU(h)};
        // The form counts y downwards from the parent's top, layout upwards from its bottom:
        // parent height 300, at.y 20 and height 50 give 300 - 20 - 50 = 230.
        FormPoint at = FormControlPosition(frame, origin, parentSize, size);
        px = (float)at.x;
        py = ph - (float)at.y - h;
    }

    FrameRect r;
    // A modal popup is centred on the screen and ignores its anchors, its form position and the
    // parent's offset.
    if ((frame->styles & FRAME_STYLE_MODAL) && (frame->styles & FRAME_STYLE_POPUP)) {
        r.x0 = screen.x1 / 2 - w / 2;
        r.y0 = screen.y1 / 2 - h / 2;
    } else {
        // The offset set by FrameSetScroll shifts the children here, without touching their stored
        // margins.
        r.x0 = parent->rect.m_childOffset[0] + pc.x0 + px;
        r.y0 = parent->rect.m_childOffset[1] + pc.y0 + py;
    }
    r.x1 = r.x0 + w;
    r.y1 = r.y0 + h;
    Uncross(&r);
    *out = r;
    return true;
}

// Stores a computed window rectangle and what follows from it; false when
// the frame died meanwhile.
bool ApplyWindow(Frame* frame, FrameRect r) {
    // Works from the window inwards: window, client, clip, then the messages that depend on them.
    // Rectangles are stored only when they differ, and the differences decide what is repainted,
    // which children are queued and which messages go out.
    ASSERTMSG(IsValidRect(r), "MathRectIsValid(rect)");
    FrameId id = frame->msg.m_id;
    FrameRect screen = ScreenRect();
    if (frame->styles & FRAME_STYLE_POPUP) {
        // Shifted into the screen, then cut at its edges.
        float dx = r.x0 < 0 ? -r.x0 : r.x1 > screen.x1 ? -(r.x1 - screen.x1) : 0;
        float dy = r.y0 < 0 ? -r.y0 : r.y1 > screen.y1 ? -(r.y1 - screen.y1) : 0;
        // On a screen 1000 wide, 950..1050 moves by -50 to 900..1000. A popup wider than the
        // screen starts at 0 and loses its far end.
        r.x0 = std::max(r.x0 + dx, 0.0f);
        r.x1 = std::min(r.x1 + dx, screen.x1);
        r.y0 = std::max(r.y0 + dy, 0.0f);
        r.y1 = std::min(r.y1 + dy, screen.y1);
    }
    FrameRectPart& part = frame->rect;
    Change window = Compare(part.m_window, r);
    if (window != UNCHANGED)
        part.m_window = r;

    FrameRect visible = FrameGetVisibleClip(frame);
    bool overlaps = std::min(r.x1, visible.x1) - std::max(r.x0, visible.x0) > 0 &&
                    std::min(r.y1, visible.y1) - std::max(r.y0, visible.y0) > 0;
    // The state is changed only when it disagrees with the overlap; merely touching edges do not
    // count as overlap.
    if (!overlaps != !!(frame->state & FRAME_STATE_CLIPPED_OUT)) {
        if (overlaps)
            FrameStateChange(frame, 0, FRAME_STATE_CLIPPED_OUT, 0);
        else
            FrameStateChange(frame, FRAME_STATE_CLIPPED_OUT, 0, 0);
    }

    FrameInsets insets = {};
    // Asked on each pass, even when the window is unchanged, since the insets may have changed
    // alone.
    FrameMsgDispatch(frame, FRAME_MSG_CLIENT_INSETS, 0, (uintptr_t)&insets);
    if (!FrameAlive(id, frame))
        return false;
    FrameRect client = {r.x0 + insets.left, r.y0 + insets.bottom, r.x1 - insets.right, r.y1 - insets.top};
    // Insets larger than the window leave an empty client instead of a crossed one.
    if (client.x0 > client.x1)
        client.x0 = client.x1;
    if (client.y0 > client.y1)
        client.y0 = client.y1;
    Change clientChange = Compare(part.m_client, client);
    if (clientChange != UNCHANGED)
        part.m_client = client;

    Frame* parent = FrameGetParent(frame);
    FrameRect clip;
    // Only a frame that clips itself or offsets its children narrows the clip to its client.
    // Others pass on the parent's clip, so their children can show outside the client area.
    if (parent && ((frame->styles & FRAME_STYLE_CLIP_SELF) || (frame->state & FRAME_STATE_CHILD_OFFSET))) {
        const FrameRect& pclip = parent->rect.m_clip;
        clip = {std::max(client.x0, pclip.x0), std::max(client.y0, pclip.y0), std::min(client.x1, pclip.x1),
                std::min(client.y1, pclip.y1)};
    } else if (parent && (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))) {
        // Popups and overlays leave their parent's clip and are limited by the screen alone.
        clip = screen;
    } else if (parent) {
        clip = parent->rect.m_clip;
    } else {
        clip = screen;
    }
    if (clip.x0 > clip.x1)
        clip.x0 = clip.x1;
    if (clip.y0 > clip.y1)
        clip.y0 = clip.y1;
    bool clipChanged = !Equal(part.m_clip, clip);
    if (clipChanged)
        part.m_clip = clip;

    FrameContentPart* content = &frame->content;
    if (window == RESIZED)
        FrameContentInvalidate(content, 0, 0);
    else if (window == MOVED)
        FrameContentInvalidate(content, 1, 0);
    if (clientChange == RESIZED)
        FrameContentInvalidate(content, 2, 0);
    else if (clientChange == MOVED || clipChanged)
        FrameContentInvalidate(content, 3, 0);
    // Children are placed from this client and clipped by this clip. They join the tail of the
    // queue, behind the present frame.
    if (clientChange != UNCHANGED || clipChanged)
        QueueChildren(frame);

    if (clientChange == RESIZED || (frame->state & FRAME_STATE_LAYOUT_DIRTY)) {
        // Cleared before the message, so a handler that invalidates the layout sets the flag again
        // and gets another pass.
        FrameStateChange(frame, 0, FRAME_STATE_LAYOUT_DIRTY, 0);
        const FrameRect& c = part.m_client;
        const FrameRect& w = part.m_window;
        // The window's edges are given relative to the client's origin, so with a left inset of 5
        // the first of them is -5.
        FrameLayoutMsg msg = {Width(c), Height(c), w.x0 - c.x0, w.y0 - c.y0, w.x1 - c.x0, w.y1 - c.y0};
        FrameMsgDispatch(frame, FRAME_MSG_LAYOUT, (uintptr_t)&msg, 0);
        if (!FrameAlive(id, frame))
            return false;
    }
    // PLACED goes out for a changed window and at the first placement, even if the rectangle
    // happens to be the same.
    if (window == UNCHANGED && (frame->state & FRAME_STATE_PLACED))
        return true;
    // Read again because the handlers called above may have changed the parent.
    parent = FrameGetParent(frame);
    if (parent) {
        const FrameRect& pc = parent->rect.m_client;
        const FrameRect& w = part.m_window;
        FramePlacedMsg msg = {w.x0 - pc.x0, w.y0 - pc.y0, Width(w), Height(w), Width(pc), Height(pc)};
        FrameMsgDispatch(frame, FRAME_MSG_PLACED, (uintptr_t)&msg, 0);
    }
    return FrameAlive(id, frame);
}

void UpdateLayout(Frame* frame) {
    FrameId id = frame->msg.m_id;
    // Parents come first: FrameRectParentSteps calls UpdateLayout on the parent when the style
    // asks for it, so an update climbs the tree before this frame notifies.
    FrameRectParentSteps(frame);
    if (!FrameAlive(id, frame))
        return;
    FrameMsgNotify(frame, FRAME_NOTIFY_LAYOUT_UPDATED, 0, 0);
    if (!FrameAlive(id, frame))
        return;
    // A frame that takes no size from its margins or its form is measured by
    // the next pass.
    FrameRect margins = FrameRectMargins(frame);
    Coord2u def = FormControlDefSize(frame, 0, 0);
    if ((Width(margins) == 0 && !def.x) || (Height(margins) == 0 && !def.y))
        FrameRectQueue(frame, false);
}

// The drawing projection over a rectangle of the screen, then the view at
// the frame's snapped client origin.
void SetDrawTransform(const Frame* frame, const FrameRect& r) {
    GrTransformIdentity(0);
    GrTransformIdentity(1);
    float w = Width(r), h = Height(r);
    // An empty rectangle would divide by zero; the projection then stays the identity.
    if (w > 0 && h > 0) {
        Coord3f point;
        GrTransformUnprojectPoint(&point, 0, 0, 1);
        // Maps the rectangle to -1..1 around its centre. For x from 100 to 300 the scale is 0.01 *
        // z and the offset -2 * z, so 100 lands at -z and 300 at z.
        Coord3f scale = {2 / w * point.z, 2 / h * point.z, point.z};
        Coord3f offset = {-(r.x0 + r.x1) / 2 * scale.x, -(r.y0 + r.y1) / 2 * scale.y, 0};
        GrTransformScaleOffset(0, &scale, &offset);
    }
    FrameRect client = frame->rect.m_client;
    float unit = FrameGetPixelUnit();
    // Rounded to whole pixels so that the content does not fall between them: with a unit of 0.5,
    // 10.3 becomes 10.5.
    Coord3f origin = {MathRoundF(client.x0 / unit) * unit, MathRoundF(client.y0 / unit) * unit, 1};
    // No level is pushed: nothing pops it, and every renewal of a moved
    // frame's transforms would leave one more until the stack runs out.
    GrTransformIdentity(1);
    GrTransformTranslate(1, &origin);
}

}  // namespace

// ---------------------------------------------------------------------------
// Operations of the other frame parts

void FrameRectQueue(Frame* frame, bool dirty) {
    // The dirty state makes the next pass send LAYOUT even when the client keeps its size.
    if (dirty && !(frame->state & FRAME_STATE_LAYOUT_DIRTY))
        FrameStateChange(frame, FRAME_STATE_LAYOUT_DIRTY, 0, 0);
    FrameRectPart* part = &frame->rect;
    // A part has one link and so stands in the queue once; queuing it again moves it to the end.
    if (part->m_queueLink.IsLinked())
        s_queue.Unlink(part);
    s_queue.LinkTail(part);
}

void FrameRectQueueReset() {
    s_queue.UnlinkAll();
}

// Zeroes the rectangles of the whole subtree and queues each frame before its children, so that
// every parent is placed by the time its children's turn comes.
void FrameRectReset(Frame* frame) {
    if (frame->state & FRAME_STATE_PLACED)
        FrameStateChange(frame, 0, FRAME_STATE_PLACED, 0);
    frame->rect.m_client = {};
    frame->rect.m_clip = {};
    frame->rect.m_window = {};
    FrameRectQueue(frame, false);
    for (Frame* child = FrameFirstChild(frame); child; child = FrameNextChild(child))
        FrameRectReset(child);
}

void FrameRelayoutAll() {
    FrameRectReset(FrameGetRoot());
}

// Passes a change of this frame on to its parent as the styles ask: an update right now, a dirty
// relayout in the next pass, or both.
void FrameRectParentSteps(Frame* frame) {
    FrameId id = frame->msg.m_id;
    Frame* parent = FrameGetParent(frame);
    if (!parent)
        return;
    FrameId parentId = parent->msg.m_id;
    if (frame->styles & FRAME_STYLE_PARENT_UPDATE) {
        UpdateLayout(parent);
        // The notifications may have destroyed either of them.
        if (!FrameAlive(id, frame) || !FrameAlive(parentId, parent))
            return;
    }
    // Queued as dirty because the parent has to arrange its children again even if its own size
    // stays.
    if (frame->styles & FRAME_STYLE_PARENT_RELAYOUT)
        FrameRectQueue(parent, true);
}

void FrameRectTearDown(Frame* frame) {
    FrameRectParentSteps(frame);
    // Unlinked last: the notifications sent by the parent steps may have queued this frame again,
    // and the queue must not keep a part whose frame goes away.
    if (frame->rect.m_queueLink.IsLinked())
        s_queue.Unlink(&frame->rect);
}

// The rectangle is relative to the parent's client and leaves out the child offset. It reflects
// the parent's size from the last pass; without a parent it is the screen.
FrameRect FrameRectMargins(const Frame* frame) {
    Frame* parent = FrameGetParent(frame);
    if (!parent)
        return ScreenRect();
    Coord2f size = ClientSize(parent);
    const FramePosition& p = frame->rect.m_position;
    FrameRect r;
    AxisFromMargins(p.anchors & FRAME_ANCHOR_LEFT, p.anchors & FRAME_ANCHOR_RIGHT, p.left, p.right, size.x, &r.x0,
                    &r.x1);
    AxisFromMargins(p.anchors & FRAME_ANCHOR_BOTTOM, p.anchors & FRAME_ANCHOR_TOP, p.bottom, p.top, size.y, &r.y0,
                    &r.y1);
    Uncross(&r);
    return r;
}

// Each axis is chosen separately, and the frame's own non-zero limit replaces the form's even when
// it is smaller.
Coord2f FrameRectMinSize(const Frame* frame) {
    Coord2u form = FormControlMinSize(frame);
    const int16_t* own = frame->rect.m_minSize;
    return {own[0] ? (float)own[0] : (float)form.x, own[1] ? (float)own[1] : (float)form.y};
}

// Three sources are tried in order, each filling only the axes still at 0: the MEASURE handler,
// the form's own size and the items inside. The result is a window size, with the insets included.
Coord2f FrameRectMeasure(Frame* frame, Coord2f maximum) {
    FrameId id = frame->msg.m_id;
    Coord2f minimum = FrameRectMinSize(frame);
    // A maximum of 0 or less means no limit, and a limit below the minimum is raised to it.
    float mw = maximum.x <= 0 ? 100000.0f : std::max(maximum.x, minimum.x);
    float mh = maximum.y <= 0 ? 100000.0f : std::max(maximum.y, minimum.y);
    FrameInsets insets = {};
    FrameMsgDispatch(frame, FRAME_MSG_CLIENT_INSETS, 0, (uintptr_t)&insets);
    if (!FrameAlive(id, frame))
        return {0, 0};
    // The insets come off before measuring and are added back at the end: limit 200 with insets of
    // 5 on both sides leaves 190, and an answer of 80 returns 90.
    Coord2f available = {std::max(0.0f, mw - insets.left - insets.right),
                         std::max(0.0f, mh - insets.top - insets.bottom)};
    Coord2f answer = {0, 0};
    FrameMeasureMsg msg = {available.x, available.y, &answer};
    FrameMsgDispatch(frame, FRAME_MSG_MEASURE, (uintptr_t)&msg, 0);
    if (!FrameAlive(id, frame))
        return {0, 0};
    if (answer.x == 0 || answer.y == 0) {
        Coord2u own = FormOwnSize(frame);
        // The form knows nothing of the limit, so its size is cut to the space available.
        if (answer.x == 0)
            answer.x = std::min((float)own.x, available.x);
        if (answer.y == 0)
            answer.y = std::min((float)own.y, available.y);
    }
    if (answer.x == 0 || answer.y == 0) {
        Coord2f items = FrameLayoutMeasure(frame, available);
        if (!FrameAlive(id, frame))
            return {0, 0};
        if (answer.x == 0)
            answer.x = items.x;
        if (answer.y == 0)
            answer.y = items.y;
    }
    return {answer.x + insets.left + insets.right, answer.y + insets.top + insets.bottom};
}

// Keeps the size but gives up the former anchors. At x 10 and y 20 with a size of 100 by 50, left
// and right become 10 and 110, top and bottom 20 and 70, all counted from the left and top edges.
void FrameRectMoveTopLeft(Frame* frame, float x, float y) {
    FrameRect margins = FrameRectMargins(frame);
    FramePosition& p = frame->rect.m_position;
    p.anchors = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP;
    p.left = x;
    p.top = y;
    p.right = x + Width(margins);
    p.bottom = y + Height(margins);
    FrameRectQueue(frame, false);
}

int32_t FrameRectHitTest(Frame* frame, const Coord2f* point) {
    FrameId id = frame->msg.m_id;
    auto inside = [point](const FrameRect& r) {
        // The upper bounds are excluded, so a point on the border of two adjacent frames belongs
        // to only one of them.
        return r.x0 <= point->x && point->x < r.x1 && r.y0 <= point->y && point->y < r.y1;
    };
    if (!inside(FrameGetVisibleClip(frame)))
        return 0;
    const FrameRect& w = frame->rect.m_window;
    int32_t result = inside(w) ? 1 : 0;
    // The window handler is asked even when the point lies outside the window, and it may change
    // the result either way.
    FrameHitTestMsg window = {point->x - w.x0, point->y - w.y0, Width(w), Height(w), &result};
    FrameMsgDispatch(frame, FRAME_MSG_HIT_TEST_WINDOW, (uintptr_t)&window, 0);
    // The client handler is asked only while the result is still 1; a 0 or another element code
    // from the window step is final.
    if (result != 1 || !FrameAlive(id, frame))
        return result;
    const FrameRect& c = frame->rect.m_client;
    FrameHitTestMsg client = {point->x - c.x0, point->y - c.y0, Width(c), Height(c), &result};
    FrameMsgDispatch(frame, FRAME_MSG_HIT_TEST_CLIENT, (uintptr_t)&client, 0);
    return result;
}

// Takes a point relative to the client's origin and maps the client to -1..1: at 150 of 200 the
// result is 0.5. The client must not be empty, as its size is the divisor.
Coord2f FrameRectToNormalized(const Frame* frame, const Coord2f* point) {
    Coord2f size = ClientSize(frame);
    return {point->x / size.x * 2 - 1, point->y / size.y * 2 - 1};
}

FrameRect FrameGetSnappedClip(const Frame* frame) {
    const FrameRect& c = frame->rect.m_clip;
    float u = FrameGetPixelUnit();
    // Grows the clip outwards to whole pixels but forgives 0.01 of a pixel. With a unit of 1,
    // 9.995 becomes 10 and not 9, and 20.004 becomes 20 and not 21.
    return {MathFloorF(c.x0 / u + 0.01f) * u, MathFloorF(c.y0 / u + 0.01f) * u, MathCeilF(c.x1 / u - 0.01f) * u,
            MathCeilF(c.y1 / u - 0.01f) * u};
}

// The area a frame may show in comes from its parent, while its own clip is the one its children
// get.
FrameRect FrameGetVisibleClip(const Frame* frame) {
    Frame* parent = FrameGetParent(frame);
    if (!parent || (frame->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)))
        return ScreenRect();
    return FrameGetSnappedClip(parent);
}

void FrameSetDrawTransformParentClip(const Frame* frame) {
    SetDrawTransform(frame, FrameGetVisibleClip(frame));
}

void FrameSetDrawTransformOwnClip(const Frame* frame) {
    SetDrawTransform(frame, FrameGetSnappedClip(frame));
}

// Runs until the queue is empty, so frames queued by handlers during the pass are laid out in it
// too. Handlers that keep queuing frames keep it running.
void FrameLayoutRun() {
    while (FrameRectPart* part = s_queue.Head()) {
        // Taken out before the work starts, so the frame can be queued again by its own handlers.
        s_queue.Unlink(part);
        Frame* frame = FromRect(part);
        FrameId id = frame->msg.m_id;
        // An unplaced parent queues its children again once it is placed.
        Frame* parent = FrameGetParent(frame);
        if (parent && !(parent->state & FRAME_STATE_PLACED))
            continue;
        FrameRect window;
        if (!ComputeWindow(frame, &window))
            continue;
        if (!ApplyWindow(frame, window))
            continue;
        const FrameRect& client = frame->rect.m_client;
        ASSERTMSG(IsValidRect(client), "MathRectIsValid(rect)");
        // Items are placed after the client is final, since they are arranged in its size.
        FrameLayoutPlace(frame, {Width(client), Height(client)});
        if (!FrameAlive(id, frame))
            continue;
        // Set last because ApplyWindow reads it to recognise the first placement. Children queued
        // there come up later and find their parent placed.
        if (!(frame->state & FRAME_STATE_PLACED))
            FrameStateChange(frame, FRAME_STATE_PLACED, 0, 0);
    }
}

// ---------------------------------------------------------------------------
// The frame API of the rect part

void FrameSetPositionFlags(FrameId frameId, const Coord2f* point, const Coord2f* size, uint32_t anchors) {
    // Turns a position and size in the parent's client into margins for the given anchors, using
    // the parent's present size. From then on the anchors decide how the frame follows the parent.
    // A frame without a parent is left alone.
    Frame* frame = Checked(frameId);
    Frame* parent = frame ? FrameGetParent(frame) : nullptr;
    if (!parent)
        return;
    Coord2f ps = ClientSize(parent);
    FramePosition& p = frame->rect.m_position;
    AxisToMargins(anchors & FRAME_ANCHOR_LEFT, anchors & FRAME_ANCHOR_RIGHT, point->x, size->x, ps.x, &p.left,
                  &p.right);
    AxisToMargins(anchors & FRAME_ANCHOR_BOTTOM, anchors & FRAME_ANCHOR_TOP, point->y, size->y, ps.y, &p.bottom,
                  &p.top);
    p.anchors = anchors;
    FrameRectQueue(frame, false);
}

void FrameSetPosition(FrameId frameId, const Coord2f* point, const Coord2f* size) {
    FrameSetPositionFlags(frameId, point, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Keeps the present size but fixes it: a frame stretched between two anchors no longer follows its
// parent's size afterwards.
void FrameMoveTo(FrameId frameId, const Coord2f* point) {
    Frame* frame = Checked(frameId);
    if (!frame || !FrameGetParent(frame))
        return;
    FrameRect margins = FrameRectMargins(frame);
    FramePosition& p = frame->rect.m_position;
    p.anchors = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM;
    p.left = point->x;
    p.bottom = point->y;
    p.right = point->x + Width(margins);
    p.top = point->y + Height(margins);
    FrameRectQueue(frame, false);
}

// The margins are taken as they are, so their meaning depends on the anchors as described in
// AxisFromMargins.
void FrameSetAnchors(FrameId frameId, const FramePosition* position) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(position, "position");
    if (!frame || !position)
        return;
    frame->rect.m_position = *position;
    FrameRectQueue(frame, false);
}

void FrameGetPosition(FrameId frameId, FramePosition* position) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(position, "position");
    if (!position)
        return;
    *position = frame ? frame->rect.m_position : FramePosition{};
}

// Has no effect on a frame anchored both left and right. A width of 0 returns it to being
// measured.
void FrameSetWidth(FrameId frameId, float width) {
    if (Frame* frame = Checked(frameId)) {
        SetWidth(frame, width);
        FrameRectQueue(frame, false);
    }
}

void FrameSetHeight(FrameId frameId, float height) {
    if (Frame* frame = Checked(frameId)) {
        SetHeight(frame, height);
        FrameRectQueue(frame, false);
    }
}

// The sides named by the anchors stay in place and the opposite ones move; with no anchors on an
// axis, the centre stays.
void FrameSetSize(FrameId frameId, const Coord2f* size) {
    if (Frame* frame = Checked(frameId)) {
        SetWidth(frame, size->x);
        SetHeight(frame, size->y);
        FrameRectQueue(frame, false);
    }
}

void FrameSetMinSize(FrameId frameId, int32_t width, int32_t height) {
    if (Frame* frame = Checked(frameId))
        SetLimit(frame, frame->rect.m_minSize, width, height);
}

void FrameSetMaxSize(FrameId frameId, int32_t width, int32_t height) {
    if (Frame* frame = Checked(frameId))
        SetLimit(frame, frame->rect.m_maxSize, width, height);
}

Coord2f* FrameGetMinSize(Coord2f* size, FrameId frameId) {
    Frame* frame = Checked(frameId);
    *size = frame ? FrameRectMinSize(frame) : Coord2f{0, 0};
    return size;
}

void FrameSetScroll(FrameId frameId, const Coord2f* offset) {
    Frame* frame = Checked(frameId);
    if (!frame)
        return;
    // Beyond the rounding's reach a unit is no longer a pixel anyway.
    constexpr float LIMIT = 0x001FFFFF;
    int32_t x = MathRound(std::clamp(offset->x, -LIMIT, LIMIT));
    int32_t y = MathRound(std::clamp(offset->y, -LIMIT, LIMIT));
    int32_t* o = frame->rect.m_childOffset;
    bool hadOffset = frame->state & FRAME_STATE_CHILD_OFFSET;
    // The first call goes on even for an offset of 0, because it also switches the frame to
    // clipping its children.
    if (o[0] == x && o[1] == y && hadOffset)
        return;
    o[0] = x;
    o[1] = y;
    if (!hadOffset) {
        FrameStateChange(frame, FRAME_STATE_CHILD_OFFSET, 0, 0);
        // Only the new state calls for this frame's own clip to be computed again; it is queued
        // ahead of its children, who take that clip over.
        FrameRectQueue(frame, false);
    }
    QueueChildren(frame);
}

void FrameInvalidateLayout(FrameId frameId) {
    if (Frame* frame = Checked(frameId))
        FrameRectQueue(frame, true);
}

void FrameUpdateLayout(FrameId frameId) {
    if (Frame* frame = Checked(frameId))
        UpdateLayout(frame);
}

// Sends messages at once and does not wait for the layout pass; the result is not stored in the
// frame.
Coord2f* FrameMeasure(Coord2f* size, FrameId frameId, const Coord2f* maximum) {
    Frame* frame = Checked(frameId);
    *size = frame ? FrameRectMeasure(frame, *maximum) : Coord2f{0, 0};
    return size;
}

Coord2f* FrameGetNaturalSize(Coord2f* size, FrameId frameId) {
    // A maximum of 0 counts as unlimited in FrameRectMeasure.
    Coord2f none = {0, 0};
    return FrameMeasure(size, frameId, &none);
}

// Yields the distances between the window's and the client's edges, not coordinates. They stay 0
// where the handler sets nothing.
FrameInsets* FrameGetClientRect(FrameInsets* insets, FrameId frameId) {
    Frame* frame = Checked(frameId);
    *insets = {};
    if (frame)
        FrameMsgDispatch(frame, FRAME_MSG_CLIENT_INSETS, 0, (uintptr_t)insets);
    return insets;
}

// The clip from the last pass, before rounding to pixels.
FrameRect* FrameGetClipRect(FrameRect* rect, FrameId frameId) {
    Frame* frame = Checked(frameId);
    *rect = frame ? frame->rect.m_clip : FrameRect{};
    return rect;
}

// Id 0 means the root, and each output pointer may be null. The values are those of the last pass,
// so changes still in the queue do not show, and the position includes the parent's child offset.
void FrameGetLayout(FrameId frameId, Coord2f* position, Coord2f* size, Coord2f* parentSize, uint32_t* anchors) {
    const Frame* frame = frameId ? FrameFromId(frameId) : FrameGetRoot();
    if (!frame)
        return;
    const Frame* parent = FrameGetParent(frame);
    const FrameRect& w = frame->rect.m_window;
    FrameRect pc = parent ? parent->rect.m_client : ScreenRect();
    if (position)
        *position = {w.x0 - pc.x0, w.y0 - pc.y0};
    if (size)
        *size = {Width(w), Height(w)};
    if (parentSize)
        *parentSize = {Width(pc), Height(pc)};
    if (anchors)
        *anchors = frame->rect.m_position.anchors;
}

Coord2f* FrameGetScreenSize(Coord2f* size) {
    FrameGetVirtualScreen(&size->x, &size->y);
    return size;
}

// Goes through the screen by way of both client origins: a point at 5 in a client starting at 100
// becomes 65 in one starting at 40. Id 0 stands for the root, and the two ids must differ.
Coord2f* FrameMapPoint(Coord2f* out, FrameId srcFrameId, const Coord2f* point, FrameId dstFrameId) {
    ASSERTMSG(srcFrameId != dstFrameId, "srcFrameId != dstFrameId");
    *out = {0, 0};
    if (srcFrameId == dstFrameId)
        return out;
    const Frame* src = srcFrameId ? FrameFromId(srcFrameId) : FrameGetRoot();
    const Frame* dst = dstFrameId ? FrameFromId(dstFrameId) : FrameGetRoot();
    if (!src || !dst)
        return out;
    *out = {point->x + src->rect.m_client.x0 - dst->rect.m_client.x0,
            point->y + src->rect.m_client.y0 - dst->rect.m_client.y0};
    return out;
}

// The inverse of FrameRectToNormalized: 0.5 in a client 200 wide is 150.
Coord2f* FrameMapNormalizedPoint(Coord2f* out, FrameId frameId, const Coord2f* point) {
    Frame* frame = Checked(frameId);
    Coord2f size = frame ? ClientSize(frame) : Coord2f{0, 0};
    *out = {(point->x + 1) / 2 * size.x, (point->y + 1) / 2 * size.y};
    return out;
}

void FrameSetProjection(FrameId frameId, float fov, float zFar, uint32_t perspectiveType) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(fov > 0.0f, "fov > 0.0f");
    ASSERTMSG(zFar > 0.0f, "zFar > 0.0f");
    // The comparisons are negated so that a NaN is turned away as well.
    if (!frame || !(fov > 0.0f) || !(zFar > 0.0f))
        return;
    // The top level is replaced, not pushed: a caller that wants its own
    // projection back pushes and pops around the draw.
    GrTransformIdentity(0);
    const FrameRect& clip = frame->rect.m_clip;
    float w = Width(clip), h = Height(clip);
    // An empty clip has no aspect ratio; the identity set above then stays.
    if (w > 0 && h > 0) {
        // The caller's angle is the diagonal one of a 4:3 view; the other
        // kinds keep their own extent as the aspect changes.
        if (perspectiveType != 0)
            fov = GrTransformConvertFov(fov, 1.3333334f, 0, perspectiveType);
        GrTransformSetPerspective(0, fov, zFar, w / h, perspectiveType);
    }
}

float FrameSnapToPixel(float distance) {
    float u = FrameGetPixelUnit();
    return MathCeilF(distance / u - 0.01f) * u;
}

// All four edges are rounded up, so the rectangle may shift by part of a pixel;
// FrameGetSnappedClip rounds its edges outwards instead.
FrameRect* FrameSnapRect(FrameRect* out, const FrameRect* rect) {
    *out = {FrameSnapToPixel(rect->x0), FrameSnapToPixel(rect->y0), FrameSnapToPixel(rect->x1),
            FrameSnapToPixel(rect->y1)};
    return out;
}

// Goes to the nearest pixel, as the view origin does, and not upwards as FrameSnapToPixel.
Coord2f* FrameSnapPoint(Coord2f* out, const Coord2f* point) {
    float u = FrameGetPixelUnit();
    *out = {MathRoundF(point->x / u) * u, MathRoundF(point->y / u) * u};
    return out;
}
