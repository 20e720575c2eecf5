// Frame update, render and frame time.
#include "engine/frame/frupdate.h"

#include <algorithm>
#include <cmath>

#include "base/os/ospath.h"
#include "base/rtl/mem.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/event/evtgr.h"
#include "engine/event/evtos.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frtimer.h"

namespace {

// Both the hidden mode's metrics and the two capture images use this size, so the screen read
// fills the images exactly.
constexpr Coord2u CAPTURE_SIZE = {640, 480};
// The clear at the start of every frame: the target and its depth.
constexpr uint32_t CLEAR_FLAGS = GR_CLEAR_TARGET | GR_CLEAR_DEPTH;

// Set only once the root exists and cleared at the end of FrameShutdown; the handlers in this file
// do nothing while it is false.
bool s_initialized;
float s_sticks[4];  // walking x, y, camera x, y
float s_raw;
// Zero until the first update event, which also keeps FrameOnRender idle until then.
float s_smoothed;
float s_average = 0.03f;
// Raw time not yet handed out as smoothed time; negative when the smoothed steps have run ahead.
float s_carry;
bool s_sizeValid;
// Smoothed seconds gathered by render events while the window had no usable size.
float s_skipped;
// Non-null only while capturing; FrameOnRender takes this pointer as the switch.
uint8_t** s_captureBits;
uint8_t** s_bufferBits;
uint32_t s_captureCount;

// Frame coordinates must stay within what the pixel rounding takes: a window
// larger than any back buffer, or so thin that its virtual screen would
// stretch beyond that range, counts as having no size.
constexpr uint32_t MAX_WINDOW_SIDE = 0x4000;
constexpr uint32_t MAX_WINDOW_ASPECT = 256;

// The side limits are tested before the products, which therefore cannot overflow: at most 16384 *
// 256 = 4194304. A height of 10 allows widths up to 2560; 2561 is refused, as is a zero side.
bool SizeUsable(uint32_t width, uint32_t height) {
    return width && height && width <= MAX_WINDOW_SIDE && height <= MAX_WINDOW_SIDE &&
           width <= height * MAX_WINDOW_ASPECT && height <= width * MAX_WINDOW_ASPECT;
}

// The result matters besides the assertion: callers return on false before they copy a fixed
// number of bytes out of the payload.
bool PayloadIs(const EventInfo* info, uint32_t bytes) {
    ASSERTMSG(info->bytes == bytes, "hdr.bytes == sizeof(*data)");
    return info->bytes == bytes;
}

bool CaptureFolderExists() {
    TArray<PathFindEntry> found;
    PathFindFiles(&found, u"Capture", PATH_FIND_DIRS);
    return found.Count() != 0;
}

// Reads the screen as ARGB, converts it to RGB in the second image and writes that. The count
// starts at 00000000.bmp; even a ten-digit count fits the 16 characters with its suffix and
// terminator.
void Capture() {
    char16_t name[16];
    StrPrintf(name, 16, u"%08u.bmp", s_captureCount++);
    char16_t path[MAX_PATH];
    PathJoin(path, u"Capture", name, MAX_PATH);
    GrDeviceCapture(nullptr, GR_FMT_ARGB_8888, &CAPTURE_SIZE, s_captureBits[0]);
    ASSERTMSG(s_bufferBits, "s_bufferBits");
    GrImageBlt(s_bufferBits, nullptr, GR_FMT_RGB_888, s_captureBits, nullptr, GR_FMT_ARGB_8888, &CAPTURE_SIZE, 1,
               0);
    GrImageWriteFile(path, s_bufferBits, nullptr, GR_FMT_RGB_888, &CAPTURE_SIZE, 1);
}

}  // namespace

void FrameInitialize(HGrDevice device) {
    ASSERTMSG(!s_initialized, "!s_initialized");
    ASSERTMSG(device, "device");
    if (s_initialized || !device)
        return;
    // Only a playback can capture, and only if a Capture folder is there already; nothing here
    // creates it.
    if (EvtIsPlayback()) {
        FrameShowCursor(0);
        if (CaptureFolderExists()) {
            GrDeviceSetModeMetric(device, GR_MODE_HIDDEN, GR_METRIC_WIDTH, CAPTURE_SIZE.x);
            GrDeviceSetModeMetric(device, GR_MODE_HIDDEN, GR_METRIC_HEIGHT, CAPTURE_SIZE.y);
            GrDeviceSetMode(device, GR_MODE_HIDDEN);
            ASSERTMSG(!s_captureBits, "!s_captureBits");
            ASSERTMSG(!s_bufferBits, "!s_bufferBits");
            s_captureBits = GrImageAlloc(GR_FMT_ARGB_8888, &CAPTURE_SIZE, 1, nullptr);
            s_bufferBits = GrImageAlloc(GR_FMT_RGB_888, &CAPTURE_SIZE, 1, nullptr);
        }
    }
    EvtGrInitialize(device);
    // Events that reach this file's handlers before the end of this function are dropped, as
    // s_initialized is still false.
    EvtRegisterHandler(EVENT_UPDATE, FrameOnUpdate, 0);
    EvtRegisterHandler(EVENT_RENDER, FrameOnRender, 0);
    EvtRegisterHandler(EVENT_CHAR, FrameKeyOnChar, 0);
    EvtRegisterHandler(EVENT_IME_CANDIDATE_CHANGE, FrameKeyOnImeCandidate, 0);
    EvtRegisterHandler(EVENT_IME_CANDIDATE_CLOSE, FrameKeyOnImeCandidateClose, 0);
    EvtRegisterHandler(EVENT_IME_CANDIDATE_OPEN, FrameKeyOnImeCandidate, 0);
    EvtRegisterHandler(EVENT_IME_CHAR, FrameKeyOnImeChar, 0);
    EvtRegisterHandler(EVENT_IME_READING, FrameKeyOnImeReading, 0);
    EvtRegisterHandler(EVENT_IME_READING_CLOSE, FrameKeyOnImeReadingClose, 0);
    EvtRegisterHandler(EVENT_IME_SELECTION, FrameKeyOnImeSelection, 0);
    EvtRegisterHandler(EVENT_IME_COMPOSITION, FrameKeyOnImeComposition, 0);
    EvtRegisterHandler(EVENT_KEY_DOWN, FrameKeyOnKeyDown, 0);
    EvtRegisterHandler(EVENT_KEY_UP, FrameKeyOnKeyUp, 0);
    EvtRegisterHandler(EVENT_MOUSE_RELATIVE, FrameCursorOnMouseRelative, 0);
    EvtRegisterHandler(EVENT_IME_STATE, FrameOnInputState, 0);
    EvtRegisterHandler(EVENT_MOUSE_DELTA, FrameMouseOnDelta, 0);
    EvtRegisterHandler(EVENT_MOUSE_DOWN, FrameMouseOnDown, 0);
    EvtRegisterHandler(EVENT_MOUSE_LEAVE, FrameMouseOnLeave, 0);
    EvtRegisterHandler(EVENT_MOUSE_MOVE, FrameMouseOnMove, 0);
    EvtRegisterHandler(EVENT_MOUSE_UP, FrameMouseOnUp, 0);
    EvtRegisterHandler(EVENT_MOUSE_WHEEL, FrameMouseOnWheel, 0);
    EvtRegisterHandler(EVENT_POST, FrameOnPost, 0);
    EvtRegisterHandler(EVENT_WINDOW_SIZE, FrameOnWindowSize, 0);
    // Both sticks share one handler, which tells them apart by the event's id.
    EvtRegisterHandler(EVENT_ANALOG_MOVE, FrameOnAnalog, 0);
    EvtRegisterHandler(EVENT_ANALOG_CAMERA, FrameOnAnalog, 0);
    for (float& axis : s_sticks)
        axis = 0;
    EvtWindowSize size = EvtGetWindowSize();
    if (SizeUsable(size.width, size.height)) {
        FrameApplyScreenSize(size.width, size.height);
        s_sizeValid = true;
    } else {
        FrameApplyScreenSize(1024, 768);
        s_sizeValid = false;
    }
    FrameCreateRoot();
    s_initialized = true;
}

void FrameShutdown() {
    if (!s_initialized)
        return;
    // The root goes first, while the key lists, models and fonts its frames may use still exist.
    if (Frame* root = FrameRootOrNull())
        FrameObjectDestroy(root);
    // The frames let go of their keys; the lists of each key stay until here.
    FrameKeyReset();
    GrImageFree(s_captureBits);
    GrImageFree(s_bufferBits);
    // FrameInitialize asserts that both are null, and a stale pointer would keep FrameOnRender
    // capturing.
    s_captureBits = s_bufferBits = nullptr;
    FrameReleaseModels();
    FrameFlushFonts();
    s_initialized = false;
}

// Turns the uneven raw steps into smooth ones without losing time: what a smoothed step leaves out
// stays in s_carry and is fed back an eighth at a time. From the initial state, 50 ms gives
// average 0.0325, smoothed 0.0325 and carry 0.0175; a second 50 ms gives average 0.0346875,
// smoothed 0.036875 and carry 0.030625.
void FrameOnUpdate(const EventInfo* info, const void* payload) {
    if (!s_initialized || !PayloadIs(info, 4))
        return;
    uint32_t ms;
    MemCopy(&ms, payload, 4);
    float t = (float)ms / 1000.0f;
    s_raw = t;
    if (t < 0.25f) {
        s_average = s_average + (t - s_average) * 0.125f;
        s_smoothed = s_average + s_carry * 0.125f;
        s_carry = s_carry + (t - s_smoothed);
    } else {
        // A step of a quarter second or more is passed on whole with the carry, and the average is
        // left alone, so one long stall does not slow the steps after it.
        s_smoothed = t + s_carry;
        s_carry = 0;
    }
    // A negative carry can outweigh the average. No update is sent then, and FrameOnRender skips
    // too; the time stays in the carry.
    if (!(s_smoothed > 0))
        return;
    FrameFreeReleasedIds();
    FrameUpdateMsg msg = {s_smoothed, s_raw};
    FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&msg, 0);
}

void FrameOnRender(const EventInfo* info, const void*) {
    ASSERTMSG(info->extra, "param");
    if (!s_initialized || !(s_smoothed > 0))
        return;
    FrameRenderBeginMsg begin = {s_smoothed, s_raw, info->extra};
    FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, (uintptr_t)&begin, 0);
    // Ahead of the size test, so timers keep running while the window has no usable size.
    FrameTimerAdvance(s_raw);
    if (!s_sizeValid) {
        s_skipped += s_smoothed;
        return;
    }
    float elapsed = s_smoothed;
    // The first drawn render after a spell without a usable size takes the gathered time instead
    // of its own step, limited to one second below.
    if (s_skipped != 0) {
        elapsed = s_skipped;
        s_skipped = 0;
    }
    ASSERTMSG(elapsed >= 0, "renderElapsed >= 0");
    if (elapsed >= 1)
        elapsed = 1;
    // Layout comes before mouse tracking, so that the mouse is matched against the rectangles
    // about to be drawn.
    FrameLayoutRun();
    FrameMouseTrackIfDue();
    GrDeviceValidate(nullptr);
    FrameMsgBroadcast(FRAME_MSG_RENDER, (uintptr_t)&elapsed, 0);
    FrameContentUpdate(elapsed);
    FrameCursorApplyArt();
    // A presented back buffer keeps nothing the next frame may rely on, and
    // not every screen covers the whole target (the pregame and the loading
    // screen draw no scene): without a clear, the last screen's pixels stay
    // behind the next one.
    uint32_t black = 0;
    GrDeviceBeginSubFrame(nullptr, CLEAR_FLAGS, &black);
    FrameRender(elapsed);
    FrameCursorRender();
    // After the cursor, so the picture is complete, and before the frame ends, since the back
    // buffer cannot be relied on once presented.
    if (s_captureBits)
        Capture();
    FrameMsgBroadcast(FRAME_MSG_RENDER_END, 0, 0);
    GrDeviceEndFrame(nullptr);
}

void FrameOnInputState(const EventInfo* info, const void* payload) {
    if (!s_initialized || info->bytes != 12)
        return;
    uint32_t record[3];
    MemCopy(record, payload, sizeof(record));
    if (record[2] == 3 && record[0] == 0 && GrDeviceGetModeMetric(nullptr, 0, 2) == 0) {
        GrDeviceSetModeMetric(nullptr, 0, 2, 1);
        GrDeviceSetModeMetric(nullptr, 0, 5, 0);
    }
    // Hands over the new record and returns the state before it; the broadcast goes out only when
    // the state differs.
    uint32_t old = FrameKeyInputState(record);
    if (old != record[2]) {
        FrameInputChangedMsg msg = {old, record[2]};
        FrameMsgBroadcast(FRAME_MSG_INPUT_CHANGED, (uintptr_t)&msg, 0);
    }
}

void FrameOnPost(const EventInfo* info, const void* payload) {
    if (!s_initialized || info->bytes < sizeof(EvtPostData))
        return;
    EvtPostData post;
    MemCopy(&post, payload, sizeof(post));
    // The data pointer leads into the event's own payload, so a receiver that needs the bytes
    // later must copy them.
    FramePostedMsg msg = {post.code, post.channel, post.bytes,
                          static_cast<const uint8_t*>(payload) + sizeof(EvtPostData)};
    FrameMsgBroadcast(FRAME_MSG_POSTED, (uintptr_t)&msg, 0);
}

// Each event moves one stick; the frames get both, the other as it last was.
void FrameOnAnalog(const EventInfo* info, const void* payload) {
    // A recording may hold anything under these ids.
    if (!s_initialized || info->bytes != sizeof(EvtAnalogData))
        return;
    EvtAnalogData stick;
    MemCopy(&stick, payload, sizeof(stick));
    // std::clamp would let a NaN through, and it would stay in s_sticks for later broadcasts.
    // Infinities are dropped too, not clamped.
    if (!std::isfinite(stick.x) || !std::isfinite(stick.y))
        return;
    // A camera event of (0.5, -3) sets s_sticks[2] to 0.5 and s_sticks[3] to -1, leaving the
    // walking pair as it was.
    float* pair = &s_sticks[info->id == EVENT_ANALOG_CAMERA ? 2 : 0];
    pair[0] = std::clamp(stick.x, -1.0f, 1.0f);
    pair[1] = std::clamp(stick.y, -1.0f, 1.0f);
    // Receivers get a copy, so neither their writes nor another stick event during the broadcast
    // can change what the others see.
    float sticks[4];
    MemCopy(sticks, s_sticks, sizeof(sticks));
    FrameMsgBroadcast(FRAME_MSG_ANALOG, (uintptr_t)sticks, 0);
}

void FrameOnWindowSize(const EventInfo* info, const void* payload) {
    if (!s_initialized || !PayloadIs(info, 8))
        return;
    EvtWindowSize size;
    MemCopy(&size, payload, sizeof(size));
    bool valid = SizeUsable(size.width, size.height) && (float)size.width / (float)size.height > 0;
    // Gathering starts from zero when the size becomes unusable; a further unusable size keeps the
    // sum.
    if (s_sizeValid && !valid)
        s_skipped = 0;
    s_sizeValid = valid;
    if (!valid)
        return;
    // The new screen size must be in place before the frames are laid out again for it.
    FrameApplyScreenSize(size.width, size.height);
    FrameRelayoutAll();
    FrameCursorDisplayChanged();
}

FrameTimes FrameGetTimes() {
    // Filled by position: the order must match the fields of FrameTimes.
    return {s_raw, s_smoothed, s_average, s_carry, s_skipped, s_sizeValid};
}

// Registers no handlers and makes no root. The size counts as unusable afterwards, so a test must
// send a window size before a render draws.
void FrameUpdateReset(bool initialized) {
    s_initialized = initialized;
    s_raw = s_smoothed = s_carry = s_skipped = 0;
    s_average = 0.03f;
    s_sizeValid = false;
    GrImageFree(s_captureBits);
    GrImageFree(s_bufferBits);
    s_captureBits = s_bufferBits = nullptr;
    s_captureCount = 0;
    for (float& axis : s_sticks)
        axis = 0;
}
