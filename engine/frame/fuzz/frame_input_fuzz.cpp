// Random event streams, as a recording may hold them (any id, size and
// payload), dispatched to the frame system's input handlers over a small
// tree: a focused edit, hotkey and all-keys registrations, a window with
// non-client elements, a drop target, a drag and a modal frame that the
// stream opens and closes, tooltips, timers and handlers that destroy
// frames. Records: {u8 id, u8 size, size bytes}; id 2 is a render step.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/event/evtos.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frtip.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

Frame* s_root;
FrameId s_edit, s_window, s_target, s_modal;

// Answers hit tests with an element from its user value, accepts drops,
// and on some messages destroys or re-creates frames.
int32_t Proc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !FrameIsValid(hdr->frameId))
        return 0;
    Frame* frame = FrameFromId(hdr->frameId);
    uint32_t value = frame->userValue;
    switch (hdr->msgId) {
        case FRAME_MSG_HIT_TEST_WINDOW: {
            auto* m = reinterpret_cast<FrameHitTestMsg*>(first);
            if (*m->result && value)
                *m->result = (int32_t)(value % 13);
            break;
        }
        case FRAME_MSG_MEASURE:
            *reinterpret_cast<FrameMeasureMsg*>(first)->size = {30, 12};
            break;
        case FRAME_MSG_DRAG_OVER:
            *reinterpret_cast<const FrameDragTargetMsg*>(first)->dropResult = (int32_t)(value & 1);
            break;
        case FRAME_MSG_CLOSE_QUERY:
            *reinterpret_cast<uint32_t*>(second) = value & 2;
            break;
        case FRAME_MSG_TIMER:
            if (value & 4)
                FrameSetTimer(hdr->frameId, 1, 0);
            if (value & 8)
                FrameObjectDestroy(frame);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (value & 16)
                FrameDragStart(hdr->frameId, 0, value & 1, 7, "drag", 5);
            break;
        case FRAME_MSG_KEY_DOWN:
            if (value & 32)
                FrameObjectDestroy(frame);
            break;
        default:
            break;
    }
    return 0;
}

FrameId Make(FrameId parent, uint32_t styles, float x, float y, float w, float h, uint32_t value) {
    Frame* p = parent && FrameIsValid(parent) ? FrameFromId(parent) : s_root;
    Frame* f = FrameObjectCreate(p, styles, 0, Proc, nullptr, nullptr);
    if (!f)
        return 0;
    FrameId id = FrameGetId(f);
    f->userValue = value;
    Coord2f at = {x, y}, size = {w, h};
    FrameSetPosition(id, &at, &size);
    return id;
}

void Build() {
    // The recording graphics stand-in keeps what it is told; a run keeps
    // none of it.
    GrFakeTransformLog().clear();
    GrFakeRenderLog().clear();
    GrFakeCursorLog().clear();
    FrameIdsReset();
    FrameKeyReset();
    FrameMouseReset();
    FrameNonclientReset();
    EvtOsReset();
    FrameApplyScreenSize(1024, 768);
    s_root = FrameCreateRoot();
    s_edit = Make(0, 0, 10, 10, 200, 20, 1);
    FrameSetFocus(s_edit);
    FrameRegisterAllKeys(s_edit, FRAME_KEY_REPEAT);
    s_window = Make(0, 0, 300, 300, 200, 150, 12);
    FrameId close = Make(s_window, 0, 180, 130, 16, 16, 2);
    FrameRegisterKey(close, 36, 0);
    FrameRegisterKey(s_window, 65, FRAME_KEY_PRIORITY | FRAME_KEY_CTRL);
    FrameSetTip(close, 0, Proc, nullptr, 0);
    s_target = Make(0, 0, 600, 100, 100, 100, 1 | 4);
    FrameSetMouseFlags(s_target, FRAME_MOUSE_DROP | FRAME_MOUSE_WHEEL, 0);
    FrameSetTimer(s_target, 1, 0.05f);
    FrameId source = Make(0, 0, 700, 400, 50, 50, 16 | 8);
    FrameSetTimer(source, 2, 0.2f);
    s_modal = 0;
    FrameLayoutRun();
}

void TearDown() {
    FrameObjectDestroy(s_root);
    FrameFreeReleasedIds();
    FrameKeyReset();
    FrameMouseReset();
    FrameNonclientReset();
}

void Dispatch(uint32_t id, const uint8_t* payload, uint32_t bytes) {
    uint32_t stop = 0;
    EventInfo info{EVENT_MODE_SOURCE, id, bytes, &stop, nullptr};
    EvtUpdateInputState(id, payload, bytes);
    switch (id) {
        case EVENT_CHAR: FrameKeyOnChar(&info, payload); break;
        case EVENT_MOUSE_RELATIVE: FrameCursorOnMouseRelative(&info, payload); break;
        case EVENT_IME_CANDIDATE_CHANGE:
        case EVENT_IME_CANDIDATE_OPEN: FrameKeyOnImeCandidate(&info, payload); break;
        case EVENT_IME_CANDIDATE_CLOSE: FrameKeyOnImeCandidateClose(&info, payload); break;
        case EVENT_IME_CHAR: FrameKeyOnImeChar(&info, payload); break;
        case EVENT_IME_READING: FrameKeyOnImeReading(&info, payload); break;
        case EVENT_IME_READING_CLOSE: FrameKeyOnImeReadingClose(&info, payload); break;
        case EVENT_IME_SELECTION: FrameKeyOnImeSelection(&info, payload); break;
        case EVENT_IME_COMPOSITION: FrameKeyOnImeComposition(&info, payload); break;
        case EVENT_KEY_DOWN: FrameKeyOnKeyDown(&info, payload); break;
        case EVENT_KEY_UP: FrameKeyOnKeyUp(&info, payload); break;
        case EVENT_MOUSE_DELTA: FrameMouseOnDelta(&info, payload); break;
        case EVENT_MOUSE_DOWN: FrameMouseOnDown(&info, payload); break;
        case EVENT_MOUSE_LEAVE: FrameMouseOnLeave(&info, payload); break;
        case EVENT_MOUSE_MOVE: FrameMouseOnMove(&info, payload); break;
        case EVENT_MOUSE_UP: FrameMouseOnUp(&info, payload); break;
        case EVENT_MOUSE_WHEEL: FrameMouseOnWheel(&info, payload); break;
        default: break;
    }
}

// Steps of the stream that are not events.
void Control(uint32_t id, const uint8_t* payload, uint32_t bytes) {
    uint8_t arg = bytes ? payload[0] : 0;
    switch (id) {
        case EVENT_RENDER:
            FrameTimerAdvance((float)arg / 100.0f);
            FrameLayoutRun();
            FrameMouseTrackIfDue();
            FrameCursorRender();
            break;
        case 40:  // a modal popup opens or closes
            if (s_modal && FrameIsValid(s_modal)) {
                FrameObjectDestroy(FrameFromId(s_modal));
                s_modal = 0;
            } else {
                s_modal = Make(0, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP, 0, 0, 300, 200, arg);
                Make(s_modal, FRAME_STYLE_EPHEMERAL, 10, 10, 50, 50, arg >> 1);
            }
            break;
        case 41:  // the focus moves
            FrameSetFocus(arg & 1 && FrameIsValid(s_edit) ? s_edit : 0);
            break;
        case 42:  // a frame is shown, hidden, enabled or disabled
            if (FrameIsValid(s_window)) {
                uint32_t bit = arg & 1 ? FRAME_STATE_HIDDEN : FRAME_STATE_DISABLED;
                FrameStateChange(FrameFromId(s_window), 0, 0, bit);
            }
            break;
        case 43: {  // the remap table changes
            uint32_t table[FRAME_KEYS];
            FrameGetKeyRemapTable(FRAME_KEYS, table);
            table[arg % FRAME_KEYS] = bytes > 1 ? payload[1] : 0;
            FrameSetKeyRemapTable(FRAME_KEYS, table);
            break;
        }
        case 44:
            FrameDragCancel();
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Build();
    size_t at = 0;
    while (at + 2 <= size) {
        uint32_t id = data[at];
        uint32_t bytes = data[at + 1];
        at += 2;
        if (bytes > size - at)
            bytes = (uint32_t)(size - at);
        // The payload in a buffer of its own: reads past it are faults.
        uint8_t* payload = new uint8_t[bytes ? bytes : 1];
        std::memcpy(payload, data + at, bytes);
        at += bytes;
        if (id < EVENTS && id != EVENT_RENDER)
            Dispatch(id, payload, bytes);
        else
            Control(id, payload, bytes);
        delete[] payload;
    }
    TearDown();
    return 0;
}
