// The non-client part: titles and hotkey texts, element states, moving,
// resizing and closing by the elements.
#include "engine/frame/frnonclient.h"

#include <algorithm>
#include <map>

#include "base/rtl/mem.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frint.h"
#include "engine/text/textapi.h"

namespace {

// Each text holds the coded string with its zero and, once decoded, the
// display text with its zero behind it.
struct TextRecord {
    Frame* frame;
    TArray<char16_t> hotkey{128};
    TArray<char16_t> title{128};
};

// The map is never freed, so it can still be used during static destruction. Records are separate
// heap objects, which keeps the text arrays passed to the decoder at fixed addresses.
std::map<Frame*, TextRecord*>& Records() {
    static auto& records = *new std::map<Frame*, TextRecord*>;
    return records;
}

// The interaction.
Frame* s_frame;  // the frame whose elements are tracked
// The element pressed and the element under the cursor; 0 means none.
int32_t s_click, s_track;
// Where the button went down, as fractions of the screen from 0 to 1.
float s_pressX, s_pressY;
float s_startX, s_startY;  // from the parent's client left and top edges
// The size at the press; 0 marks a dimension that is measured and must stay so.
float s_startW, s_startH;
// Set once a drag has left the dead zone and its start message is due; the matching end message
// depends on it.
bool s_started;
uint32_t s_shape;

bool IsResize(int32_t e) {
    return e >= FRAME_ELEMENT_TOP_LEFT && e <= FRAME_ELEMENT_LEFT;
}

// Opposite corners share a shape: 4 (top left) with 6 (bottom right), 5 with 7. Edges pair up
// likewise, 8 with 10 and 9 with 11.
uint32_t ShapeOf(int32_t e) {
    switch (e) {
        case 4:
        case 6: return FRAME_CURSOR_SIZE_NWSE;
        case 5:
        case 7: return FRAME_CURSOR_SIZE_NESW;
        case 9:
        case 11: return FRAME_CURSOR_SIZE_WE;
        case 8:
        case 10: return FRAME_CURSOR_SIZE_NS;
        default: return FRAME_CURSOR_DEFAULT;
    }
}

void SelectShape(int32_t e) {
    uint32_t shape = ShapeOf(e);
    if (shape == s_shape)
        return;
    s_shape = shape;
    FrameCursorSetSystem(shape);
}

// Shifting by a negative count or by 32 and more is undefined, so such elements yield no bit.
uint32_t Bit(int32_t e) {
    return e >= 0 && e < 32 ? 1u << e : 0;
}

// Sends one message when the frame or either element differs from the stored state. Going from 0
// and 0 to 12 and 12 sets bits 0 and 12, so changed is 0x1001.
void SetElements(Frame* frame, int32_t click, int32_t track, uint32_t flags) {
    if (frame == s_frame && click == s_click && track == s_track)
        return;
    uint32_t changed = 0;
    if (click != s_click)
        changed |= Bit(click) | Bit(s_click);
    if (track != s_track)
        changed |= Bit(track) | Bit(s_track);
    // Stored before the dispatch so that a handler asking for the elements sees the new ones. The
    // handler may destroy the frame, so callers make this their last step.
    s_frame = frame;
    s_click = click;
    s_track = track;
    FrameNonclientMsg msg{flags, changed, click, track};
    FrameMsgDispatch(frame, FRAME_MSG_NONCLIENT, (uintptr_t)&msg, 0);
}

Coord2f Clamped(const EvtMouseData* e) {
    return {std::clamp(e->x, 0.0f, 1.0f), std::clamp(e->y, 0.0f, 1.0f)};
}

// Turns the distance from the press into virtual screen units: from 0.5 to 0.6 on a screen 1000
// wide is 100. The clamp ends the movement at the screen's edge.
Coord2f Movement(const EvtMouseData* e) {
    Coord2f p = Clamped(e);
    float w, h;
    FrameGetVirtualScreen(&w, &h);
    return {(p.x - s_pressX) * w, (p.y - s_pressY) * h};
}

void StorePosition(Frame* frame) {
    const FrameRect& win = frame->rect.m_window;
    Frame* parent = FrameGetParent(frame);
    FrameRect pc = parent ? parent->rect.m_client : FrameRect{};
    float offX = parent ? parent->rect.m_childOffset[0] : 0;
    float offY = parent ? parent->rect.m_childOffset[1] : 0;
    // The child offset is taken out because layout adds it again; otherwise a frame in a scrolled
    // parent would jump at the first step.
    s_startX = win.x0 - pc.x0 - offX;
    // Screen y grows upwards, while a position anchored at the top counts downwards from the
    // parent's top edge.
    s_startY = pc.y1 - win.y1 + offY;
    s_startW = win.x1 - win.x0;
    s_startH = win.y1 - win.y0;
}

void ResizeStep(Frame* frame, int32_t r, Coord2f d, uint32_t flags) {
    // A drag begins only beyond 4 units (squared, 16), so a click with a slight shake does not
    // resize. Once begun, it follows even the smallest movement.
    if (!s_started && d.x * d.x + d.y * d.y <= 16)
        return;
    float w = s_startW, h = s_startH;
    if (r == 4 || r == 7 || r == 11)
        w = std::max(s_startW - d.x, 10.0f);
    else if (r == 5 || r == 6 || r == 9)
        w = std::max(s_startW + d.x, 10.0f);
    if (r == 6 || r == 7 || r == 10)
        h = std::max(s_startH - d.y, 10.0f);
    else if (r == 4 || r == 5 || r == 8)
        h = std::max(s_startH + d.y, 10.0f);
    // A measured dimension (0) stays measured.
    Coord2f minimum = FrameRectMinSize(frame);
    const int16_t* maximum = frame->rect.m_maxSize;
    // A limit of 0 means none. The maximum is applied last and wins over a larger minimum.
    if (w > 0) {
        if (minimum.x > 0)
            w = std::max(w, minimum.x);
        if (maximum[0] > 0)
            w = std::min(w, (float)maximum[0]);
    }
    if (h > 0) {
        if (minimum.y > 0)
            h = std::max(h, minimum.y);
        if (maximum[1] > 0)
            h = std::min(h, (float)maximum[1]);
    }
    // The edge opposite the dragged one stays put. With x 100 and width 200, dragging the left
    // edge by -30 gives width 230 and x 70; the right edge remains at 300.
    float x = (r == 4 || r == 7 || r == 11) ? s_startX - (w - s_startW) : s_startX;
    float y = (r == 4 || r == 5 || r == 8) ? s_startY + s_startH - h : s_startY;
    FrameId id = frame->msg.m_id;
    if (!s_started) {
        s_started = true;
        FrameStateChange(frame, FRAME_STATE_RESIZING, 0, 0);
        FrameMsgDispatch(frame, FRAME_MSG_RESIZE_START, 0, 0);
        if (!FrameAlive(id, frame))
            return;
    }
    // The move comes first because it anchors the frame at left and top only; a frame anchored on
    // both sides of an axis would ignore the new size.
    FrameRectMoveTopLeft(frame, x, y);
    Coord2f size = {w, h};
    FrameSetSize(id, &size);
    (void)flags;
}

// Appends the display text behind the coded one, so the array must end with the coded zero when
// this is called.
void OnDecoded(void* param, const char16_t* text) {
    auto* array = static_cast<TArray<char16_t>*>(param);
    for (const char16_t* p = text; *p; ++p)
        array->Add(*p);
    array->Add(0);
    // The frame's content layers draw the texts: they repaint.
    for (auto& entry : Records()) {
        if (&entry.second->title == array || &entry.second->hotkey == array) {
            FrameContentInvalidate(&entry.first->content, 4, FRAME_CONTENT_ALL_LAYERS);
            break;
        }
    }
}

void Decode(TArray<char16_t>* array) {
    TextDecode(array->Ptr(), OnDecoded, array);
}

// The coded part kept, the decoded part dropped.
void CutToCoded(TArray<char16_t>* array) {
    // Stops at the first zero, which is the end of the coded string.
    for (uint32_t i = 0; i < array->Count(); ++i) {
        if (!(*array)[i]) {
            array->SetCount(i + 1);
            return;
        }
    }
}

void SetText(FrameId frameId, const char16_t* coded, bool title) {
    ASSERTMSG(frameId, "frameId");
    if (!frameId || !coded)
        return;
    Frame* frame = FrameFromId(frameId);
    TextRecord*& record = Records()[frame];
    if (!record)
        record = new TextRecord{frame};
    TArray<char16_t>* array = title ? &record->title : &record->hotkey;
    // A decode still pending from the previous text would otherwise append its result behind the
    // new one.
    TextDecodeCancel(OnDecoded, array);
    array->Clear();
    for (const char16_t* p = coded; *p; ++p)
        array->Add(*p);
    array->Add(0);
    Decode(array);
}

const char16_t* Decoded(FrameId frameId, bool title) {
    ASSERTMSG(frameId, "frameId");
    if (!frameId)
        return u"";
    auto it = Records().find(FrameFromId(frameId));
    if (it == Records().end())
        return u"";
    TArray<char16_t>& array = title ? it->second->title : it->second->hotkey;
    // The display text starts after the first zero. With "ab" coded, the array is a, b, 0 and the
    // bound finds nothing; once "Xy" is appended, index 3 is returned. The pointer holds until the
    // text is set or decoded again.
    for (uint32_t i = 0; i + 1 < array.Count(); ++i) {
        if (!array[i])
            return &array[i + 1];
    }
    return u"";
}

}  // namespace

void FrameSetTitle(FrameId frameId, const char16_t* encodedTitle) {
    ASSERTMSG(encodedTitle, "encodedTitle");
    SetText(frameId, encodedTitle, true);
}

void FrameSetHotkey(FrameId frameId, const char16_t* encodedHotkey) {
    ASSERTMSG(encodedHotkey, "encodedHotkey");
    SetText(frameId, encodedHotkey, false);
}

const char16_t* FrameGetTitle(FrameId frameId) {
    return Decoded(frameId, true);
}

const char16_t* FrameGetHotkeyText(FrameId frameId) {
    return Decoded(frameId, false);
}

void FrameRedecodeTitles() {
    for (auto& [frame, record] : Records()) {
        // A record made for a hotkey alone has no title to decode.
        if (!record->title.Count())
            continue;
        TextDecodeCancel(OnDecoded, &record->title);
        CutToCoded(&record->title);
        Decode(&record->title);
    }
}

void FrameGetNonclientElements(FrameId frameId, int32_t* clickElement, int32_t* trackElement) {
    ASSERTMSG(clickElement, "clickElement");
    ASSERTMSG(trackElement, "trackElement");
    if (!clickElement || !trackElement)
        return;
    Frame* frame = frameId ? FrameFromId(frameId) : nullptr;
    // Both conditions are needed: the stored elements may belong to another frame, or to one the
    // mouse has since left.
    bool mine = frame && frame == s_frame && frame == FrameMouseNonclientFocus();
    *clickElement = mine ? s_click : 0;
    *trackElement = mine ? s_track : 0;
}

void FrameNonclientButtonDown(Frame* frame, const EvtMouseData* e, int32_t element) {
    // Button 0 must be the only one held, so pressing it during another button's press starts
    // nothing.
    if (e->button != 0 || e->buttons != 1)
        return;
    if (element != FRAME_ELEMENT_CLOSE && !IsResize(element) && element != FRAME_ELEMENT_TITLE)
        return;
    Coord2f p = Clamped(e);
    s_pressX = p.x;
    s_pressY = p.y;
    s_started = false;
    StorePosition(frame);
    if (IsResize(element)) {
        const FramePosition& pos = frame->rect.m_position;
        // Equal margins mean the width is measured. Dragging the top or bottom edge must not fix
        // it at its present value; a corner drag sets both dimensions.
        if ((element == FRAME_ELEMENT_TOP || element == FRAME_ELEMENT_BOTTOM) && pos.left == pos.right)
            s_startW = 0;
        if ((element == FRAME_ELEMENT_RIGHT || element == FRAME_ELEMENT_LEFT) && pos.top == pos.bottom)
            s_startH = 0;
    }
    SelectShape(element);
    SetElements(frame, element, element, e->doubleClick);
}

void FrameNonclientMove(Frame* frame, const EvtMouseData* e, int32_t element) {
    // The stored press counts only for the frame it was made on.
    int32_t click = frame == s_frame ? s_click : 0;
    if (IsResize(click)) {
        ResizeStep(frame, click, Movement(e), e->doubleClick);
        return;
    }
    if (click == FRAME_ELEMENT_CLOSE) {
        // The press stays on the close button while the tracked element follows the cursor, so the
        // frame can tell whether a release would close it.
        SetElements(frame, FRAME_ELEMENT_CLOSE, element, e->doubleClick);
        return;
    }
    if (click == FRAME_ELEMENT_TITLE) {
        Coord2f d = Movement(e);
        if (!s_started && d.x * d.x + d.y * d.y <= 16) {
            SetElements(frame, FRAME_ELEMENT_TITLE, FRAME_ELEMENT_TITLE, e->doubleClick);
            return;
        }
        FrameId id = frame->msg.m_id;
        if (!s_started) {
            s_started = true;
            FrameStateChange(frame, FRAME_STATE_MOVING, 0, 0);
            FrameMsgDispatch(frame, FRAME_MSG_MOVE_START, 0, 0);
            if (!FrameAlive(id, frame))
                return;
        }
        // Mouse y grows upwards but the top distance downwards, hence the minus sign.
        FrameRectMoveTopLeft(frame, s_startX + d.x, s_startY - d.y);
        SetElements(frame, FRAME_ELEMENT_TITLE, FRAME_ELEMENT_TITLE, e->doubleClick);
        return;
    }
    SelectShape(element);
    SetElements(frame, click, element, e->doubleClick);
}

void FrameNonclientButtonUp(Frame* frame, const EvtMouseData* e, int32_t element) {
    // Only the button that presses the elements ends their interaction.
    if (e->button != 0)
        return;
    FrameId id = frame->msg.m_id;
    int32_t click = frame == s_frame ? s_click : 0;
    if (IsResize(click) && s_started) {
        // Cleared before the messages go out, since their handlers may destroy the frame.
        s_started = false;
        FrameStateChange(frame, 0, FRAME_STATE_RESIZING, 0);
        FrameMsgDispatch(frame, FRAME_MSG_RESIZE_END, 0, 0);
    } else if (click == FRAME_ELEMENT_CLOSE && element == FRAME_ELEMENT_CLOSE) {
        // Closing needs press and release on the same button. A result of 1 means the frame is
        // gone and must not be touched.
        if (FrameMsgClose(frame))
            return;
    } else if (click == FRAME_ELEMENT_TITLE && s_started) {
        s_started = false;
        FrameStateChange(frame, 0, FRAME_STATE_MOVING, 0);
        FrameMsgDispatch(frame, FRAME_MSG_MOVE_END, 0, 0);
    }
    if (!FrameAlive(id, frame))
        return;
    SelectShape(element);
    SetElements(frame, 0, element, e->doubleClick);
}

void FrameNonclientLeave(Frame* frame) {
    if (frame == s_frame)
        SetElements(frame, 0, 0, 0);
    // Checked again because the handler called by SetElements may have moved the tracking to
    // another frame.
    if (frame == s_frame) {
        s_frame = nullptr;
        s_started = false;
    }
}

void FrameNonclientTearDown(Frame* frame) {
    ASSERTMSG(frame != FrameMouseNonclientFocus(), "this != s_focus");
    if (frame == s_frame)
        s_frame = nullptr;
    auto it = Records().find(frame);
    if (it == Records().end())
        return;
    // Pending decodes hold pointers to these arrays and must be cancelled before the record is
    // deleted.
    TextDecodeCancel(OnDecoded, &it->second->title);
    TextDecodeCancel(OnDecoded, &it->second->hotkey);
    delete it->second;
    Records().erase(it);
}

void FrameNonclientReset() {
    s_frame = nullptr;
    s_click = s_track = 0;
    s_started = false;
    s_shape = 0;
}
