/*
 * Turns window messages into input records, with a queue between the two. OsInputPump takes one
 * platform message, lets the input method and the window's own procedure have it first, and queues
 * what is left; OsInputNext later reads the queue in order and translates each message into a
 * record or skips it. Translation also acts: it keeps the mask of held buttons, the mouse capture
 * and the focus, and it destroys closed windows, so messages must be translated once and in order.
 * OsInputQueueTrim drops old messages, read or not. All of this is file-level state without a
 * lock, so calls must not overlap.
 */
#include "base/os/osinput.h"

#include "base/os/ime/imeinput.h"
#include "base/os/oswindow.h"
#include "base/rtl/array.h"
#include "base/rtl/mem.h"
#include "platform/window/api/platinputapi.h"

namespace {

// Null until OsInputApiSet; the functions here test it before they call through it.
const PlatInputApi* s_api;

// The queue: messages not yet dropped, the read position, the position of a
// queued close message (-1 none) and the two fill marks trims alternate
// between.
TArray<OsInputMsg> s_queue;
// Messages below this index have been read but stay in the array until a trim, or until the last
// one is read.
uint32_t s_read;
int64_t s_closeMarker = -1;
uint32_t s_marks[2];
uint32_t s_markIndex;

// One bit for each held button, numbered as ButtonOf does: left and right together are 1 | 4 = 5.
uint32_t s_buttons;
// Set while a leave notice is on order for the window under the mouse.
bool s_tracking;
bool s_relative;
// Where the cursor was before relative mode, and the screen point that movement is measured from
// during it.
int s_savedX, s_savedY;
int s_centreX, s_centreY;

// A prepared record (0x8004) owns its block; other payloads are one block.
void FreeExtra(OsInputMsg* msg) {
    if (!msg->extra)
        return;
    // The inner block goes first, as its address is held in the record freed next.
    if (msg->message == OS_MSG_IME_RECORD)
        MemFree(static_cast<OsInputRecord*>(msg->extra)->data);
    MemFree(msg->extra);
    msg->extra = nullptr;
}

// The read position, close marker and marks are all indexes into the queue, so they must be reset
// together with it.
void EmptyQueue() {
    for (OsInputMsg& msg : s_queue)
        FreeExtra(&msg);
    s_queue.Clear();
    s_read = 0;
    s_closeMarker = -1;
    s_marks[0] = s_marks[1] = 0;
}

// The word is read as signed, so that a point left of or above the window stays negative: 0xFFF6
// gives -10.
int16_t LowWord(uint64_t v) {
    return (int16_t)(uint16_t)(v & 0xFFFF);
}

int16_t HighWord(uint64_t v) {
    return (int16_t)(uint16_t)((v >> 16) & 0xFFFF);
}

// Queued messages of a destroyed window keep no pointer to it: a second
// close for it destroys nothing.
void DestroyWindow(PlatWindow* window) {
    if (!window)
        return;
    for (OsInputMsg& msg : s_queue) {
        if (msg.window == window)
            msg.window = nullptr;
    }
    if (s_api)
        s_api->destroyWindow(window);
}

// Names the key by its scan code, not by the virtual key in wParam, except for Print Screen and
// for keys the input method has taken, which give no record.
bool TranslateKey(const OsInputMsg* msg, OsInputRecord* record) {
    if (msg->wParam == OS_VK_PROCESSKEY)
        return false;
    uint32_t key;
    if (msg->wParam == OS_VK_SNAPSHOT) {
        key = KEY_PRINT_SCREEN;
    } else {
        uint32_t scan = (uint32_t)((msg->lParam >> 16) & 0xFF);
        uint32_t vKey = OsInputUsVirtualKey(scan);
        // The extended bit must come from the message alone, so the table's answer may not already
        // hold it.
        ASSERT(!(vKey & OS_VK_EXTENDED));
        // Bit 24 marks an extended key: the keypad's Enter has the main Enter's scan code and
        // differs only here.
        if (msg->lParam & (1 << 24))
            vKey |= OS_VK_EXTENDED;
        key = OsInputKeyFromVirtualKey(vKey);
    }
    // Alt+Enter and Alt+F4 belong to the system.
    if (msg->message == OS_MSG_SYSKEYDOWN && (key == KEY_ENTER || key == KEY_F4))
        return false;
    // Only the press of those two is held back. Their release still gives a record, so a reader
    // can see a key go up that it never saw go down.
    bool down = msg->message == OS_MSG_KEYDOWN || msg->message == OS_MSG_SYSKEYDOWN;
    record->type = down ? OS_INPUT_KEY_DOWN : OS_INPUT_KEY_UP;
    record->a = key;
    record->b = (msg->lParam & (1 << 30)) ? OS_INPUT_REPEAT : 0;
    return true;
}

bool TranslateChar(const OsInputMsg* msg, OsInputRecord* record, uint32_t type) {
    uint32_t ch = (uint32_t)(msg->wParam & 0xFFFF);
    // Control characters are dropped, so Enter (13) or Backspace (8) reaches the reader as a key
    // record only.
    if (ch < 32 || ch == 127)
        return false;
    record->type = type;
    record->a = ch;
    record->b = (msg->lParam & (1 << 30)) ? OS_INPUT_REPEAT : 0;
    return true;
}

// The result is also the button's bit number in s_buttons. The default is for the extra buttons,
// which share their messages and are told apart by the high word of wParam.
uint32_t ButtonOf(const OsInputMsg* msg) {
    switch (msg->message) {
        case OS_MSG_LBUTTONDOWN:
        case OS_MSG_LBUTTONUP:
        case OS_MSG_LBUTTONDBLCLK:
            return 0;
        case OS_MSG_MBUTTONDOWN:
        case OS_MSG_MBUTTONUP:
        case OS_MSG_MBUTTONDBLCLK:
            return 1;
        case OS_MSG_RBUTTONDOWN:
        case OS_MSG_RBUTTONUP:
        case OS_MSG_RBUTTONDBLCLK:
            return 2;
        default:
            return HighWord(msg->wParam) == 1 ? 3 : 4;
    }
}

bool TranslateButton(const OsInputMsg* msg, OsInputRecord* record) {
    uint32_t button = ButtonOf(msg);
    bool up = msg->message == OS_MSG_LBUTTONUP || msg->message == OS_MSG_MBUTTONUP ||
              msg->message == OS_MSG_RBUTTONUP || msg->message == OS_MSG_XBUTTONUP;
    bool dbl = msg->message == OS_MSG_LBUTTONDBLCLK || msg->message == OS_MSG_MBUTTONDBLCLK ||
               msg->message == OS_MSG_RBUTTONDBLCLK || msg->message == OS_MSG_XBUTTONDBLCLK;
    record->x = LowWord((uint64_t)msg->lParam);
    record->y = HighWord((uint64_t)msg->lParam);
    record->a = button;
    if (up) {
        // The bit is cleared before the test, so the capture ends with the last button. Left down,
        // right down, left up, right up takes the mask through 1, 5, 4 and 0: captured at the
        // first step, released at the last.
        s_buttons &= ~(1u << button);
        if (!s_buttons && s_api)
            s_api->setCapture(msg->window, false);
        record->type = OS_INPUT_MOUSE_UP;
        record->b = 0;
    } else {
        // Tested before the bit is set, so only the first button held takes the capture. A double
        // click counts as a press.
        if (!s_buttons && s_api)
            s_api->setCapture(msg->window, true);
        s_buttons |= 1u << button;
        record->type = OS_INPUT_MOUSE_DOWN;
        record->b = dbl ? 1 : 0;
    }
    return true;
}

bool TranslateMove(const OsInputMsg* msg, OsInputRecord* record) {
    // The leave notice is asked for once, then again at the first move after the mouse has left.
    if (!s_tracking) {
        s_tracking = true;
        if (s_api)
            s_api->trackLeave(msg->window);
    }
    int x = LowWord((uint64_t)msg->lParam);
    int y = HighWord((uint64_t)msg->lParam);
    if (s_relative && s_api) {
        if (!s_api->clientToScreen(msg->window, &x, &y))
            return false;
        // In relative mode the record holds movement, not a position: with the centre at 400, 300,
        // a cursor at 410, 295 gives 10, -5.
        x -= s_centreX;
        y -= s_centreY;
        int cx, cy;
        // The centre is asked for again, as the window may have moved. If there is none, the
        // cursor stays put and the old centre remains the reference.
        if (s_api->focusCentre(&cx, &cy)) {
            s_api->setCursorPos(cx, cy);
            s_centreX = cx;
            s_centreY = cy;
        }
    }
    record->type = OS_INPUT_MOUSE_MOVE;
    record->x = x;
    record->y = y;
    return true;
}

bool TranslateWheel(const OsInputMsg* msg, OsInputRecord* record) {
    int x = LowWord((uint64_t)msg->lParam);
    int y = HighWord((uint64_t)msg->lParam);
    // Wheel messages carry screen coordinates, unlike the other mouse messages, so they are
    // converted to match.
    if (!s_api || !s_api->screenToClient(msg->window, &x, &y))
        return false;
    record->type = OS_INPUT_MOUSE_WHEEL;
    record->x = x;
    record->y = y;
    // The signed turn is kept in an unsigned field: -120 is stored as 0xFFFFFF88, and the reader
    // must cast it back.
    record->a = (uint32_t)(int32_t)HighWord(msg->wParam);
    return true;
}

// Says which messages OsInputTranslate passes to ImeTranslate; one that is neither listed here nor
// has a case there is dropped.
bool IsImeMessage(uint32_t message) {
    switch (message) {
        case 0x0051:
        case 0x010D:
        case 0x010E:
        case 0x010F:
        case 0x0281:
        case 0x0282:
        case 0x8002:
            return true;
        default:
            return message >= 0x8005 && message <= 0x800A;
    }
}

}  // namespace

// The pointer is kept, not the table's contents, so the table must stay alive while it is set.
void OsInputApiSet(const PlatInputApi* api) {
    s_api = api;
}

// The hook gets the message by pointer before it is queued, so the queue holds it as the hook left
// it. The hook's answer is only returned: it does not stop the message from being queued.
intptr_t OsInputQueueAdd(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    OsInputMsg msg = {window, message, wParam, lParam, nullptr};
    intptr_t answer = ImeMessageHook(&msg);
    OsInputQueueAddRaw(&msg);
    return answer;
}

// Queues without the hook. The queue takes over the message's extra block and frees it unless a
// reader receives it.
void OsInputQueueAddRaw(const OsInputMsg* msg) {
    // The marker is the index the message is about to take, so it must be set before the Add. A
    // later close replaces an earlier one.
    if (msg->message == OS_MSG_CLOSE)
        s_closeMarker = s_queue.Count();
    s_queue.Add(*msg);
}

// Drops what has been read and also what was already queued two trims ago, for all windows
// whatever the argument. With nothing read and counts of 5, 8 and 10 at three trims, the third
// drops 5, and the marks become 3 and 5.
void OsInputQueueTrim(PlatWindow*) {
    s_markIndex ^= 1;
    uint32_t n = s_read > s_marks[s_markIndex] ? s_read : s_marks[s_markIndex];
    s_marks[s_markIndex] = s_queue.Count();
    if (!n)
        return;
    if (n > s_queue.Count())
        n = s_queue.Count();
    // The close is for its own window, unless that window went meanwhile.
    PlatWindow* closing = s_closeMarker >= 0 && s_closeMarker < (int64_t)n ? s_queue[(uint32_t)s_closeMarker].window
                                                                           : nullptr;
    // Unread input-method records own their blocks: free them with the drop.
    for (uint32_t i = 0; i < n; ++i)
        FreeExtra(&s_queue[i]);
    uint32_t rest = s_queue.Count() - n;
    s_queue.Move(0, n, rest);
    s_queue.SetCount(rest);
    // The indexes move down with the messages; one that pointed into the dropped part becomes 0.
    s_read = s_read > n ? s_read - n : 0;
    for (uint32_t& mark : s_marks)
        mark = mark > n ? mark - n : 0;
    if (s_closeMarker >= 0) {
        // A close dropped unread still destroys its window. This comes last because DestroyWindow
        // walks the queue, which must be whole again by then.
        if (s_closeMarker < (int64_t)n) {
            s_closeMarker = -1;
            DestroyWindow(closing);
        } else {
            s_closeMarker -= n;
        }
    }
}

// Returns true if the message gave a record. The record is cleared first, so fields a case does
// not set are 0, and a false answer may still have changed state or destroyed a window.
bool OsInputTranslate(const OsInputMsg* msg, OsInputRecord* record) {
    *record = OsInputRecord{};
    switch (msg->message) {
        case OS_MSG_MOVE:
            record->type = OS_INPUT_WINDOW_MOVE;
            record->x = LowWord((uint64_t)msg->lParam);
            record->y = HighWord((uint64_t)msg->lParam);
            return true;
        case OS_MSG_SIZE:
            record->type = OS_INPUT_WINDOW_SIZE;
            // Sizes are read as unsigned: 40000 would otherwise come out as -25536.
            record->x = (uint16_t)LowWord((uint64_t)msg->lParam);
            record->y = (uint16_t)HighWord((uint64_t)msg->lParam);
            return true;
        case OS_MSG_ACTIVATE:
            record->type = OS_INPUT_ACTIVATE;
            record->a = LowWord(msg->wParam) != 0;
            return true;
        case OS_MSG_SETFOCUS:
            ImeSetFocus(msg->window);
            record->type = OS_INPUT_FOCUS_GAINED;
            return true;
        case OS_MSG_KILLFOCUS:
            ImeKillFocus(msg->window);
            record->type = OS_INPUT_FOCUS_LOST;
            return true;
        case OS_MSG_CLOSE:
            // The window goes when its close is read, not when it is queued, and the reader gets
            // no record of it.
            DestroyWindow(msg->window);
            return false;
        case OS_MSG_ACTIVATEAPP:
            record->type = OS_INPUT_APP_ACTIVATE;
            record->a = (uint32_t)msg->wParam;
            return true;
        case OS_MSG_DEVICECHANGE:
            record->type = OS_INPUT_DEVICE_CHANGE;
            record->a = (uint32_t)msg->wParam;
            return true;
        case OS_MSG_TIMER:
            record->type = OS_INPUT_TIMER;
            record->a = (uint32_t)msg->wParam;
            return true;
        case OS_MSG_ANALOG:
            if (msg->wParam > 1)
                return false;
            record->type = OS_INPUT_ANALOG;
            record->a = (uint32_t)msg->wParam;
            record->x = LowWord((uint64_t)msg->lParam);
            record->y = HighWord((uint64_t)msg->lParam);
            return true;
        case OS_MSG_KEYDOWN:
        case OS_MSG_KEYUP:
        case OS_MSG_SYSKEYDOWN:
        case OS_MSG_SYSKEYUP:
            return TranslateKey(msg, record);
        case OS_MSG_CHAR:
            return TranslateChar(msg, record, OS_INPUT_CHAR);
        case OS_MSG_MOUSEMOVE:
            return TranslateMove(msg, record);
        case OS_MSG_LBUTTONDOWN:
        case OS_MSG_LBUTTONUP:
        case OS_MSG_LBUTTONDBLCLK:
        case OS_MSG_RBUTTONDOWN:
        case OS_MSG_RBUTTONUP:
        case OS_MSG_RBUTTONDBLCLK:
        case OS_MSG_MBUTTONDOWN:
        case OS_MSG_MBUTTONUP:
        case OS_MSG_MBUTTONDBLCLK:
        case OS_MSG_XBUTTONDOWN:
        case OS_MSG_XBUTTONUP:
        case OS_MSG_XBUTTONDBLCLK:
            return TranslateButton(msg, record);
        case OS_MSG_MOUSEWHEEL:
            return TranslateWheel(msg, record);
        case OS_MSG_CAPTURECHANGED:
            // After an ordinary release the mask is already 0, so a record is given only when the
            // capture goes while a button is held.
            if (!s_buttons)
                return false;
            s_buttons = 0;
            record->type = OS_INPUT_CAPTURE_LOST;
            return true;
        case OS_MSG_MOUSELEAVE:
            s_tracking = false;
            record->type = OS_INPUT_MOUSE_LEAVE;
            return true;
        case OS_MSG_PRIVATE:
            record->type = OS_INPUT_PRIVATE_0;
            return true;
        case OS_MSG_PRIVATE + 1:
            record->type = OS_INPUT_PRIVATE_1;
            return true;
        case OS_MSG_PRIVATE + 3:
            return TranslateChar(msg, record, OS_INPUT_IME_CHAR);
        case OS_MSG_IME_RECORD:
            // The record is copied with its data pointer, so both then name the same block;
            // OsInputNext settles who owns it.
            if (!msg->extra)
                return false;
            *record = *static_cast<const OsInputRecord*>(msg->extra);
            return true;
        default:
            if (IsImeMessage(msg->message))
                return ImeTranslate(msg, record) != 0;
            return false;
    }
}

// Skips messages that give no record, and returns 0 only once the queue has run out.
int OsInputNext(OsInputRecord* record) {
    while (s_read < s_queue.Count()) {
        // Works on a copy, as translating can change the queue: a close clears window pointers in
        // it. The entry is looked up again afterwards.
        OsInputMsg msg = s_queue[s_read];
        ++s_read;
        // This close is handled now, so a later trim must not act on it again.
        if (msg.message == OS_MSG_CLOSE && s_closeMarker == (int64_t)(s_read - 1))
            s_closeMarker = -1;
        bool got = OsInputTranslate(&msg, record);
        OsInputMsg& queued = s_queue[s_read - 1];
        if (msg.message == OS_MSG_IME_RECORD && queued.extra) {
            // The record's block now belongs to the reader.
            MemFree(queued.extra);
            queued.extra = nullptr;
        } else if (got && record->data && record->data == queued.extra) {
            // The record hands out the message's own block. Clearing the entry's pointer keeps the
            // queue from freeing what the reader now holds.
            queued.extra = nullptr;
        }
        // Must follow the steps above, since emptying frees each block still attached to a
        // message.
        if (s_read >= s_queue.Count())
            EmptyQueue();
        if (got)
            return 1;
    }
    return 0;
}

intptr_t OsInputWindowProc(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    return OsInputQueueAdd(window, message, wParam, lParam);
}

// With `remove` false the platform is asked without taking the message. When there is none, *msg
// is left unchanged.
bool OsInputPlatformMessage(OsInputMsg* msg, bool remove) {
    PlatWndMsg m;
    if (!s_api || !s_api->nextMessage(&m, remove))
        return false;
    *msg = {m.window, m.message, m.wParam, m.lParam, nullptr};
    return true;
}

// Handles at most one message and returns 1 if there was one, even if it was dropped, so a caller
// can loop until 0.
int OsInputPump(int* quit) {
    *quit = 0;
    OsInputMsg m;
    if (!ImePeekMessage(&m))
        return 0;
    int drop = 0;
    ImeGetMessage(&m, &drop);
    *quit = m.message == OS_MSG_QUIT;
    if (drop)
        return 1;
    // A window with a procedure of its own (the device window) queues what
    // it passes on itself.
    PlatWndMsg raw{m.window, m.message, m.wParam, m.lParam};
    // The table may leave dispatchMessage null; the message is then queued here.
    if (s_api && s_api->dispatchMessage && s_api->dispatchMessage(&raw))
        return 1;
    // The floating-point precision is put back afterwards, so a change made during the call does
    // not reach the caller.
    unsigned precision = OsFpuGetPrecision();
    OsInputWindowProc(m.window, m.message, m.wParam, m.lParam);
    OsFpuSetPrecision(precision);
    return 1;
}

// Asks the platform directly, past the queue. Only the keys listed may be asked for; the values
// are Windows virtual-key codes.
bool OsKeyIsDown(uint32_t key) {
    uint32_t vKey;
    switch (key) {
        case KEY_ALT: vKey = 0x12; break;
        case KEY_CONTROL: vKey = 0x11; break;
        case KEY_SHIFT: vKey = 0x10; break;
        case KEY_SPACE: vKey = 0x20; break;
        case KEY_RIGHT: vKey = 0x27; break;
        default: ASSERT_SWITCH(key);
    }
    return s_api && s_api->keyIsDown(vKey);
}

bool OsShiftIsDown(uint32_t key) {
    if (key != KEY_SHIFT)
        ASSERT_SWITCH(key);
    return s_api && s_api->shiftIsDown();
}

bool OsCapsLockIsOn(uint32_t key) {
    if (key != KEY_CAPS_LOCK)
        ASSERT_SWITCH(key);
    return s_api && s_api->capsLockIsOn();
}

int OsMouseRelativeBegin() {
    if (!s_api)
        return 0;
    // A second call must not save the position again, as the cursor is at the centre by now.
    if (s_relative)
        return 1;
    s_api->getCursorPos(&s_savedX, &s_savedY);
    int cx, cy;
    // Without a centre the mode does not start, and the cursor is neither moved nor hidden.
    if (!s_api->focusCentre(&cx, &cy))
        return 0;
    s_api->setCursorPos(cx, cy);
    s_centreX = cx;
    s_centreY = cy;
    s_api->showCursor(false);
    s_api->setRelativeMode(true);
    s_relative = true;
    return 1;
}

void OsMouseRelativeEnd() {
    if (!s_relative || !s_api)
        return;
    // The mode is left before the cursor moves back, and the cursor is shown last, so it appears
    // at its old place.
    s_relative = false;
    s_api->setRelativeMode(false);
    s_api->setCursorPos(s_savedX, s_savedY);
    s_api->showCursor(true);
}

char16_t OsKeyToChar(uint32_t key) {
    uint32_t scan = OsInputScanCodeFromKey(key);
    // Returns 0 for a key without a scan code.
    if (!scan || !s_api)
        return 0;
    return s_api->scanCodeToChar(scan);
}

// Includes messages already read but not yet dropped, so it can exceed the number still waiting.
uint32_t OsInputQueueCount() {
    return s_queue.Count();
}

// Reflects the messages translated so far; a press still in the queue does not show.
uint32_t OsInputButtonsHeld() {
    return s_buttons;
}

// Resets only the state kept here: the platform is not told to release the capture or show the
// cursor. Relative mode must be ended first, as OsMouseRelativeEnd does nothing after this.
void OsInputReset() {
    EmptyQueue();
    s_markIndex = 0;
    s_buttons = 0;
    s_tracking = false;
    s_relative = false;
}
