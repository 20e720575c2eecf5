// The placement frame of interface customisation: the handle frame the
// player drags, resizes or nudges a window by.
#include "ui/controls/uictlplace.h"

#include <cmath>
#include <string>

#include "base/rtl/rtlassert.h"
#include "engine/frame/fralias.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frupdate.h"
#include "pref/prapi.h"

namespace {

constexpr uint32_t KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31;
constexpr float OWN_OUTLINE_DISTANCE = 8;
constexpr uint32_t LAYER_OUTLINE = 0, LAYER_TITLE = 3;

const UiPlaceStore s_prefStore = {PrefGetWindow, PrefSetWindow, PrefWindowFromPosition, PrefIsWindowVisible};
const UiPlaceStore* s_store = &s_prefStore;

struct Place {
    bool m_waitingForClientPosition;
    int32_t targetCode;
    int32_t element;  // hovered or pressed: 0 none, 4 to 11 handles, 12 body
    FrameId m_frameId;
    uint32_t windowPref;
    PrefWindow record;  // as read at creation
    bool dragging;      // the player moves or resizes it
    bool resizing;
    bool storing;       // its own store of the window's place is under way
    bool settling;      // a frame's layout to come before the window's rectangle holds
};

FrameId Target(const Place& p) {
    const FrameId parent = FrameGetParent(p.m_frameId);
    return parent && p.targetCode >= 0 ? FrameGetChild(parent, p.targetCode) : 0;
}

// The window's rectangle in the placement frame's own coordinates (both
// lie in the same parent).
FrameRect TargetRect(const Place& p, FrameId target) {
    Coord2f at = {0, 0}, size = {0, 0}, own = {0, 0};
    FrameGetLayout(target, &at, &size, nullptr, nullptr);
    FrameGetLayout(p.m_frameId, &own, nullptr, nullptr, nullptr);
    const float x = at.x - own.x, y = at.y - own.y;
    return {x, y, x + size.x, y + size.y};
}

FrameRect HandleRect(const FrameRect& r, int32_t element) {
    const float midX = (r.x0 + r.x1) / 2, midY = (r.y0 + r.y1) / 2;
    Coord2f c = {0, 0};
    switch (element) {
        case FRAME_ELEMENT_TOP_LEFT: c = {r.x0, r.y1}; break;
        case FRAME_ELEMENT_TOP_RIGHT: c = {r.x1, r.y1}; break;
        case FRAME_ELEMENT_BOTTOM_RIGHT: c = {r.x1, r.y0}; break;
        case FRAME_ELEMENT_BOTTOM_LEFT: c = {r.x0, r.y0}; break;
        case FRAME_ELEMENT_TOP: c = {midX, r.y1}; break;
        case FRAME_ELEMENT_RIGHT: c = {r.x1, midY}; break;
        case FRAME_ELEMENT_BOTTOM: c = {midX, r.y0}; break;
        default: c = {r.x0, midY}; break;
    }
    const float h = UI_PLACE_HANDLE_SIZE / 2;
    return {c.x - h, c.y - h, c.x + h, c.y + h};
}

void Outline(FrameId id, const FrameRect& r, uint32_t colour) {
    const float t = FrameGetPixelUnit();
    const FrameRect sides[4] = {{r.x0, r.y0, r.x1, r.y0 + t},
                                {r.x0, r.y1 - t, r.x1, r.y1},
                                {r.x0, r.y0 + t, r.x0 + t, r.y1 - t},
                                {r.x1 - t, r.y0 + t, r.x1, r.y1 - t}};
    for (const FrameRect& side : sides)
        FrameAddContentSolid(id, &side, colour, 0, LAYER_OUTLINE, nullptr);
}

void Paint(const Place& p, const FramePaintMsg* paint) {
    const FrameId id = p.m_frameId;
    const FrameId target = Target(p);
    if (!target)
        return;
    const FrameRect r = TargetRect(p, target);
    if (paint->layers & 0x1) {
        const bool focused = FrameGetFocus() == id;
        Outline(id, r, focused ? UI_PLACE_COLOR_FOCUS : p.element ? UI_PLACE_COLOR_HOVER : UI_PLACE_COLOR);
        const float dw = (r.x1 - r.x0) - paint->width, dh = (r.y1 - r.y0) - paint->height;
        if (std::sqrt(dw * dw + dh * dh) > OWN_OUTLINE_DISTANCE)
            Outline(id, paint->client, UI_PLACE_COLOR_OWN);
        if (focused)
            for (int32_t e = FRAME_ELEMENT_TOP_LEFT; e <= FRAME_ELEMENT_LEFT; ++e)
                Outline(id, HandleRect(r, e), UI_PLACE_COLOR_FOCUS);
    }
    if (paint->layers & (1u << LAYER_TITLE)) {
        const char16_t* title = FrameGetTitleText(target);
        if (title && title[0]) {
            const FrameRect inner = {r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1};
            FrameDrawText(id, title, (uint32_t)std::char_traits<char16_t>::length(title), &inner, 20, -1, 64,
                          UI_PLACE_COLOR_FOCUS, nullptr, nullptr, LAYER_TITLE);
        }
    }
}

uint32_t Anchors(FrameId target, Coord2f at, Coord2f size, Coord2f screen) {
    const float point[2] = {at.x, at.y}, extent[2] = {size.x, size.y}, room[2] = {screen.x, screen.y};
    return UiGetAnchorFlags(point, extent, room, FrameTestStyles(target, UI_PLACE_TARGET_STYLE_KEEP_EDGE) != 0);
}

// The notice of this store needs no new place: the placement lies over
// the window already.
void SaveTarget(Place* p, FrameId target) {
    FramePosition position;
    FrameGetPosition(target, &position);
    PrefWindow record;
    s_store->fromPosition(p->windowPref, &position, &record);
    const FrameId id = p->m_frameId;
    p->storing = true;
    s_store->set(p->windowPref, &record);
    if (FrameIsValid(id))
        p->storing = false;
}

void Wait(Place* p) {
    if (!p->m_waitingForClientPosition)
        FrameRegisterMsg(p->m_frameId, FRAME_MSG_UPDATE);
    p->m_waitingForClientPosition = true;
}

// Over the window once it has a size; until then, again every frame.
void PlaceSelf(Place* p) {
    const FrameId target = Target(*p);
    Coord2f at = {0, 0}, size = {0, 0};
    uint32_t anchors = 0;
    if (target)
        FrameGetLayout(target, &at, &size, nullptr, &anchors);
    if (!target || size.x == 0 || size.y == 0) {
        Wait(p);
        return;
    }
    // A window the form places has no anchors of its own to copy: the
    // placement frame, which has no form, keeps to the window's edges.
    if (anchors & FRAME_ANCHOR_DEFAULT) {
        Coord2f screen = {0, 0};
        FrameGetLayout(target, nullptr, nullptr, &screen, nullptr);
        anchors = Anchors(target, at, size, screen);
    }
    FrameSetPositionFlags(p->m_frameId, &at, &size, anchors);
    if (p->m_waitingForClientPosition)
        FrameUnregisterMsg(p->m_frameId, FRAME_MSG_UPDATE);
    p->m_waitingForClientPosition = false;
}

// The placement frame was dragged or resized: the window follows, at its
// measured size within the new one when resized, the edges across from the
// dragged ones kept where they are (y grows upwards: a top handle keeps the
// bottom edge).
void FollowDrag(Place* p, const FramePlacedMsg* placed) {
    // Only the player's drag moves the window: the placement frame's own
    // placing over it (at creation, on a new record) must not.
    const FrameId target = Target(*p);
    // Lying down over the window is no reason to re-anchor it.
    if (p->m_waitingForClientPosition || !p->dragging || !target)
        return;
    Coord2f current = {0, 0};
    FrameGetLayout(target, nullptr, &current, nullptr, nullptr);
    const Coord2f drag = {placed->width, placed->height};
    Coord2f size = drag;
    if (p->resizing) {
        FrameMeasure(&size, target, &drag);
        if (size.x == 0 && size.y == 0)
            size = drag;
    }
    Coord2f at = {placed->x, placed->y};
    const int32_t e = p->element;
    if (e == FRAME_ELEMENT_TOP_LEFT || e == FRAME_ELEMENT_BOTTOM_LEFT || e == FRAME_ELEMENT_LEFT)
        at.x = placed->x + placed->width - size.x;
    if (e == FRAME_ELEMENT_BOTTOM_LEFT || e == FRAME_ELEMENT_BOTTOM_RIGHT || e == FRAME_ELEMENT_BOTTOM)
        at.y = placed->y + placed->height - size.y;
    const Coord2f screen = {placed->parentWidth, placed->parentHeight};
    FrameSetPositionFlags(target, &at, &size, Anchors(target, at, size, screen));
    FrameInvalidateContentLayers(p->m_frameId, 0x1);
}

bool Nudge(Place* p, uint32_t key) {
    if (key < KEY_DOWN || key > KEY_UP)
        return false;
    const FrameId target = Target(*p);
    if (!target || p->m_waitingForClientPosition)
        return true;
    Coord2f at = {0, 0}, size = {0, 0}, screen = {0, 0};
    FrameGetLayout(target, &at, &size, &screen, nullptr);
    const float unit = FrameGetPixelUnit();
    switch (key) {
        case KEY_DOWN: at.y -= unit; break;
        case KEY_UP: at.y += unit; break;
        case KEY_LEFT: at.x -= unit; break;
        default: at.x += unit; break;
    }
    const uint32_t anchors = Anchors(target, at, size, screen);
    FrameSetPositionFlags(target, &at, &size, anchors);
    FrameSetPositionFlags(p->m_frameId, &at, &size, anchors);
    SaveTarget(p, target);
    return true;
}

void Nonclient(Place* p, const FrameNonclientMsg* m) {
    const int32_t element = m->track;
    if (element)
        FrameSetFocus(p->m_frameId);
    // A double click on the body puts the window back where it was when
    // the customisation began, shown or hidden as it is now.
    if ((m->flags & 1) && element == UI_PLACE_ELEMENT_BODY) {
        PrefWindow record = p->record;
        record.flags = (record.flags & ~PREF_WINDOW_VISIBLE) |
                       (s_store->isVisible(p->windowPref) ? PREF_WINDOW_VISIBLE : 0);
        s_store->set(p->windowPref, &record);
    }
    p->element = element;
    FrameInvalidateContentLayers(p->m_frameId, 0x1);
}

int32_t HitTest(const Place& p, const FrameHitTestMsg* m) {
    if (const FrameId target = Target(p)) {
        const FrameRect r = TargetRect(p, target);
        for (int32_t e = FRAME_ELEMENT_TOP_LEFT; e <= FRAME_ELEMENT_LEFT; ++e) {
            const FrameRect h = HandleRect(r, e);
            if (m->x >= h.x0 && m->x < h.x1 && m->y >= h.y0 && m->y < h.y1)
                return e;
        }
    }
    return m->x >= 0 && m->x < m->width && m->y >= 0 && m->y < m->height ? UI_PLACE_ELEMENT_BODY : 0;
}

}  // namespace

void UiCtlPlaceSetStore(const UiPlaceStore* store) {
    s_store = store ? store : &s_prefStore;
}

int32_t UiCtlPlaceProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *reinterpret_cast<FrameClassQuery*>(first)->styles |= FRAME_STYLE_POPUP;
        return 0;
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    auto* p = static_cast<Place*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        const auto* create = first ? *reinterpret_cast<const UiPlaceCreate* const*>(first) : nullptr;
        ASSERTMSG(create, "msg.createParam");
        ASSERTMSG(!p, "!obj");
        const int32_t result = FrameDefProc(hdr, first, second);
        if (!create || p)
            return result;
        p = new Place{false, create->targetCode, 0, id, create->windowPref, {}, false, false, false, false};
        *hdr->param = p;
        s_store->get(p->windowPref, &p->record);
        PlaceSelf(p);
        FrameRegisterMsg(id, UI_MSG_CUSTOMIZE_END);
        FrameRegisterMsg(id, UI_MSG_CUSTOMIZE_PAGE_SHOWN);
        FrameRegisterMsg(id, PREF_MSG_WINDOW_CHANGED);
        return result;
    }
    if (!p)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete p;
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_PAINT: Paint(*p, reinterpret_cast<const FramePaintMsg*>(first)); break;
        case FRAME_MSG_HIT_TEST_WINDOW: {
            const auto* m = reinterpret_cast<const FrameHitTestMsg*>(first);
            *m->result = HitTest(*p, m);
            return 0;
        }
        case FRAME_MSG_NONCLIENT: Nonclient(p, reinterpret_cast<const FrameNonclientMsg*>(first)); break;
        case FRAME_MSG_PLACED: FollowDrag(p, reinterpret_cast<const FramePlacedMsg*>(first)); break;
        case FRAME_MSG_KEY_DOWN:
            if (Nudge(p, reinterpret_cast<const FrameKeyMsg*>(first)->key))
                return 0;
            break;
        case FRAME_MSG_MOVE_START:
        case FRAME_MSG_RESIZE_START:
            p->dragging = true;
            p->resizing = hdr->msgId == FRAME_MSG_RESIZE_START;
            break;
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_RESIZE_END: {
            // The last step of the drag may still wait for the layout.
            FrameUpdateLayout(id);
            p->dragging = p->resizing = false;
            PlaceSelf(p);
            if (const FrameId target = Target(*p))
                SaveTarget(p, target);
            break;
        }
        case FRAME_MSG_UPDATE:
            ASSERTMSG(p->m_waitingForClientPosition, "m_waitingForClientPosition");
            if (p->settling)
                p->settling = false;
            else if (p->m_waitingForClientPosition)
                PlaceSelf(p);
            break;
        case FRAME_MSG_FOCUS: FrameInvalidateContent(id); break;
        case PREF_MSG_WINDOW_CHANGED: {
            const auto* notice = reinterpret_cast<const PrefWindowNotice*>(first);
            // Changed elsewhere (a restore, the defaults), the window may
            // have moved already or may move yet: place anew next frame.
            // The rectangle is read at frame time, before that frame's
            // layout: a window moved since the last layout only stands
            // where it goes a frame later.
            if (notice && notice->pref == p->windowPref && !p->storing) {
                p->settling = true;
                Wait(p);
            }
            return 0;
        }
        case UI_MSG_CUSTOMIZE_END: FrameDestroy(id); return 0;
        case UI_MSG_CUSTOMIZE_PAGE_SHOWN: FrameShow(id, first ? 1 : 0); return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
