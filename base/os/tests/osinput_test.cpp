/*
 * Feeds window messages to the input queue and checks the records that come out, with a fake
 * window system noting what the queue asks of it. Messages enter through OsInputQueueAdd or
 * OsInputQueueAddRaw, or wait in the fake's pending list until OsInputPump fetches them;
 * OsInputNext then turns them into records, and OsInputQueueTrim drops old ones. The fake's
 * functions take no context argument, so they find the running test's state through one global
 * pointer. The queue's state outlives a single test, so the fixture resets it before and after.
 */
#include "base/os/osinput.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <vector>

#include "base/rtl/mem.h"
#include "platform/window/api/platinputapi.h"

namespace {

// A window system that records what the queue asks of it.
struct FakeHost {
    std::deque<PlatWndMsg> pending;
    std::vector<PlatWindow*> destroyed;
    // One entry for each request, in order, so a needless second capture or an early release shows
    // up as an extra element.
    std::vector<bool> captures;
    int leaveRequests = 0;
    int cursorX = 0, cursorY = 0;
    bool cursorShown = true;
    bool relative = false;
    int originX = 100, originY = 50;  // client origin on the screen
    int centreX = 500, centreY = 350;
    bool convertFails = false;
    // Virtual-key codes that count as down. The shift and Caps Lock queries look only for 0x10 and
    // 0x14 here.
    std::set<uint32_t> held;
};

// Points at the running fixture's host and is null at other times. The lambdas below become plain
// function pointers and so cannot capture; each one that needs state dereferences this without a
// check.
FakeHost* s_host;

// Filled by position, so the entries must keep the order of PlatInputApi's members. Neighbours
// with the same signature, such as the two coordinate conversions, could be swapped without a
// compile error.
const PlatInputApi s_fakeApi = {
    [](PlatWndMsg* msg, bool remove) {
        // Leaves msg unwritten when nothing waits; OsInputPump then returns 0.
        if (s_host->pending.empty())
            return false;
        *msg = s_host->pending.front();
        if (remove)
            s_host->pending.pop_front();
        return true;
    },
    [](PlatWindow* w) { s_host->destroyed.push_back(w); },
    [](PlatWindow*, bool capture) { s_host->captures.push_back(capture); },
    [](PlatWindow*) { ++s_host->leaveRequests; },
    [](PlatWindow*, int* x, int* y) {
        *x += s_host->originX;
        *y += s_host->originY;
        // The sums are stored even when failure is reported, so only the return value tells a
        // caller whether to use them.
        return !s_host->convertFails;
    },
    [](PlatWindow*, int* x, int* y) {
        *x -= s_host->originX;
        *y -= s_host->originY;
        // The opposite direction, screen to client: with the origin at (100, 50), screen (130, 70)
        // becomes (30, 20).
        return !s_host->convertFails;
    },
    [](int* x, int* y) {
        *x = s_host->cursorX;
        *y = s_host->cursorY;
    },
    [](int x, int y) {
        // Only the position is stored. No move message is queued, so a test sees a recentred
        // cursor in these two fields alone.
        s_host->cursorX = x;
        s_host->cursorY = y;
    },
    [](bool show) { s_host->cursorShown = show; },
    [](int* x, int* y) {
        *x = s_host->centreX;
        *y = s_host->centreY;
        return true;
    },
    [](bool on) { s_host->relative = on; },
    [](uint32_t vKey) { return s_host->held.count(vKey) != 0; },
    []() { return s_host->held.count(0x10) != 0; },
    []() { return s_host->held.count(0x14) != 0; },
    [](uint32_t scan) { return scan == 0x10 ? (char16_t)u'a' : (char16_t)0; },
    nullptr,  // no window here has a procedure of its own
};

// A made-up handle that is only stored and compared; no code here may dereference it.
PlatWindow* const WINDOW = reinterpret_cast<PlatWindow*>(0x1000);

// Packs lParam as Windows does for key messages: the scan code in bits 16-23, the extended flag in
// bit 24, the repeat flag in bit 30. Scan 0x48 with the extended flag gives 0x01480000.
int64_t KeyParam(uint32_t scan, bool extended = false, bool repeat = false) {
    return (int64_t)((scan & 0xFF) << 16) | (extended ? 1 << 24 : 0) | (repeat ? 1 << 30 : 0);
}

// Packs x into the low 16 bits and y into the next 16. The casts through uint16_t keep a negative
// x from spreading its sign into y: (-3, 4) gives 0x0004FFFD.
int64_t Pos(int x, int y) {
    return (int64_t)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x);
}

class OsInput : public ::testing::Test {
protected:
    FakeHost host;
    void SetUp() override {
        // Set before the table is installed, so no call can reach the fake while the pointer is
        // null.
        s_host = &host;
        OsInputReset();
        OsInputApiSet(&s_fakeApi);
    }
    void TearDown() override {
        // Runs while the fake and s_host are still in place, so that whatever the reset asks of
        // the window system still has an answer. The pointer is cleared last for the same reason.
        OsInputReset();
        OsInputApiSet(nullptr);
        s_host = nullptr;
    }
    static std::vector<OsInputRecord> ReadAll() {
        std::vector<OsInputRecord> out;
        OsInputRecord r;
        while (OsInputNext(&r))
            out.push_back(r);
        return out;
    }
    // Needs an empty queue, or the record returned belongs to an older message. On false the
    // message gave no record and r must not be read.
    static bool One(uint32_t message, uint64_t wParam, int64_t lParam, OsInputRecord* r) {
        OsInputQueueAdd(WINDOW, message, wParam, lParam);
        return OsInputNext(r) != 0;
    }
};

TEST_F(OsInput, KeysArePositionsOfTheUnitedStatesLayout) {
    struct Case {
        uint32_t message;
        uint64_t wParam;
        uint32_t scan;
        bool extended;
        bool repeat;
        bool record;
        // Only the repeat flag is expected in the record's b: bit 30 of lParam, seen from its
        // upper half, is 0x4000. Extended keys still expect 0.
        uint32_t type, key, repeatBit;
    } cases[] = {
        {OS_MSG_KEYDOWN, 0, 0x10, false, false, true, OS_INPUT_KEY_DOWN, 81, 0},       // Q position
        {OS_MSG_KEYUP, 0, 0x2C, false, false, true, OS_INPUT_KEY_UP, 90, 0},           // Z position
        {OS_MSG_KEYDOWN, 0, 0x1E, false, true, true, OS_INPUT_KEY_DOWN, 65, 0x4000},   // repeat
        {OS_MSG_KEYDOWN, 0, 0x48, true, false, true, OS_INPUT_KEY_DOWN, 31, 0},        // Up
        {OS_MSG_KEYDOWN, 0, 0x48, false, false, true, OS_INPUT_KEY_DOWN, 103, 0},      // pad 8
        {OS_MSG_KEYDOWN, 0, 0x53, true, false, true, OS_INPUT_KEY_DOWN, 19, 0},        // Delete
        {OS_MSG_KEYDOWN, 0, 0x53, false, false, true, OS_INPUT_KEY_DOWN, 92, 0},       // pad .
        {OS_MSG_KEYDOWN, 0, 0x1C, true, false, true, OS_INPUT_KEY_DOWN, 105, 0},       // pad Enter
        {OS_MSG_KEYDOWN, 0, 0x35, true, false, true, OS_INPUT_KEY_DOWN, 93, 0},        // pad /
        {OS_MSG_KEYDOWN, 0, 0x45, true, false, true, OS_INPUT_KEY_DOWN, 11, 0},        // Num Lock
        {OS_MSG_KEYDOWN, 0, 0x45, false, false, true, OS_INPUT_KEY_DOWN, 116, 0},      // Pause
        {OS_MSG_KEYDOWN, 0, 0x38, true, false, true, OS_INPUT_KEY_DOWN, 114, 0},       // right Alt
        {OS_MSG_KEYDOWN, 0, 0x1D, true, false, true, OS_INPUT_KEY_DOWN, 115, 0},       // right Control
        {OS_MSG_KEYDOWN, 0, 0x36, false, false, true, OS_INPUT_KEY_DOWN, 2, 0},        // right Shift
        {OS_MSG_KEYDOWN, 0, 0x58, false, false, true, OS_INPUT_KEY_DOWN, 43, 0},       // F12
        {OS_MSG_KEYDOWN, 0, 0x29, false, false, true, OS_INPUT_KEY_DOWN, 17, 0},       // `
        {OS_MSG_KEYDOWN, 0, 0x5B, true, false, true, OS_INPUT_KEY_DOWN, 116, 0},       // Windows key
        {OS_MSG_KEYDOWN, 0x2C, 0x37, true, false, true, OS_INPUT_KEY_DOWN, 16, 0},     // Print Screen
        {OS_MSG_SYSKEYDOWN, 0, 0x38, false, false, true, OS_INPUT_KEY_DOWN, 0, 0},     // Alt itself
        {OS_MSG_SYSKEYDOWN, 0, 0x1E, false, false, true, OS_INPUT_KEY_DOWN, 65, 0},    // Alt+A
        {OS_MSG_SYSKEYDOWN, 0, 0x1C, false, false, false, 0, 0, 0},                    // Alt+Enter
        {OS_MSG_SYSKEYDOWN, 0, 0x3E, false, false, false, 0, 0, 0},                    // Alt+F4
        {OS_MSG_SYSKEYUP, 0, 0x3E, false, false, true, OS_INPUT_KEY_UP, 35, 0},        // its release
        {OS_MSG_KEYDOWN, 229, 0x10, false, false, false, 0, 0, 0},                     // input method
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "scan 0x" << c.scan << " message 0x" << c.message);
        OsInputRecord r;
        // Stops the test on a mismatch, before the uninitialised r could be read.
        ASSERT_EQ(c.record, One(c.message, c.wParam, KeyParam(c.scan, c.extended, c.repeat), &r));
        if (c.record) {
            EXPECT_EQ(c.type, r.type);
            EXPECT_EQ(c.key, r.a);
            EXPECT_EQ(c.repeatBit, r.b);
        }
    }
}

TEST_F(OsInput, TableMapsEveryRowOnce) {
    // 111 rows: each key code 0-115 but 16 (Print Screen) and 44-47, 58-64,
    // 107-111 (no key of the layout) is reached from some virtual key.
    std::set<uint32_t> reached;
    for (uint32_t vKey = 0; vKey < 0x100; ++vKey) {
        // The extended flag tells apart keys that otherwise share a code, so each virtual key is
        // tried both ways.
        for (uint32_t ext : {0u, OS_VK_EXTENDED}) {
            uint32_t key = OsInputKeyFromVirtualKey(vKey | ext);
            if (key != KEY_UNMAPPED)
                reached.insert(key);
        }
    }
    for (uint32_t key = 0; key < KEY_UNMAPPED; ++key) {
        // Checked in both directions: a code that becomes reachable fails just like one that is
        // lost. Two virtual keys leading to the same code pass, since the set forgets duplicates.
        bool expected = key != 16 && !(key >= 44 && key <= 47) && !(key >= 58 && key <= 64) &&
                        !(key >= 107 && key <= 111);
        EXPECT_EQ(expected, reached.count(key) != 0) << key;
    }
}

TEST_F(OsInput, CharactersBelowSpaceAndDeleteGiveNoRecord) {
    struct Case {
        uint32_t message;
        uint32_t ch;
        bool record;
        uint32_t type;
    } cases[] = {
        {OS_MSG_CHAR, 8, false, 0},        {OS_MSG_CHAR, 31, false, 0},         {OS_MSG_CHAR, 127, false, 0},
        {OS_MSG_CHAR, 32, true, 0},        {OS_MSG_CHAR, 0xD83D, true, 0},      {OS_MSG_CHAR, 0xDE00, true, 0},
        {0x8003, 13, false, 0},            {0x8003, 0x4E2D, true, OS_INPUT_IME_CHAR},
    };
    // The two halves of a surrogate pair, 0xD83D and 0xDE00, each give their own record, so a
    // reader has to join them itself.
    for (const Case& c : cases) {
        OsInputRecord r;
        ASSERT_EQ(c.record, One(c.message, c.ch, 0, &r)) << c.ch;
        if (c.record) {
            EXPECT_EQ(c.type, r.type);
            EXPECT_EQ(c.ch, r.a);
        }
    }
}

TEST_F(OsInput, CaptureHoldsWhileAnyButtonIsDown) {
    OsInputQueueAdd(WINDOW, OS_MSG_LBUTTONDOWN, 1, Pos(10, 20));
    OsInputQueueAdd(WINDOW, OS_MSG_RBUTTONDOWN, 3, Pos(11, 21));
    OsInputQueueAdd(WINDOW, OS_MSG_LBUTTONUP, 2, Pos(12, 22));
    auto records = ReadAll();
    ASSERT_EQ(3u, records.size());
    // A single request for three messages: the second press does not ask again, and releasing the
    // left button keeps the capture because the right one is still down.
    EXPECT_EQ(std::vector<bool>{true}, host.captures);
    EXPECT_EQ(OS_INPUT_MOUSE_DOWN, records[1].type);
    EXPECT_EQ(2u, records[1].a);
    EXPECT_EQ(OS_INPUT_MOUSE_UP, records[2].type);
    EXPECT_EQ(12, records[2].x);
    EXPECT_EQ(22, records[2].y);
    OsInputQueueAdd(WINDOW, OS_MSG_RBUTTONUP, 0, Pos(1, 1));
    ReadAll();
    EXPECT_EQ((std::vector<bool>{true, false}), host.captures);
    EXPECT_EQ(0u, OsInputButtonsHeld());
}

// For the extra buttons the upper half of wParam holds the number, so 1 << 16 is button 3 and 2 <<
// 16 is button 4. The record's b is 1 for the second press of a double click.
TEST_F(OsInput, ButtonsDoubleClicksAndCaptureLoss) {
    struct Case {
        uint32_t message;
        uint64_t wParam;
        uint32_t type, button, b;
    } cases[] = {
        {OS_MSG_MBUTTONDBLCLK, 0, OS_INPUT_MOUSE_DOWN, 1, 1}, {OS_MSG_XBUTTONDOWN, 1 << 16, OS_INPUT_MOUSE_DOWN, 3, 0},
        {OS_MSG_XBUTTONDBLCLK, 2 << 16, OS_INPUT_MOUSE_DOWN, 4, 1}, {OS_MSG_LBUTTONDBLCLK, 0, OS_INPUT_MOUSE_DOWN, 0, 1},
        {OS_MSG_XBUTTONUP, 1 << 16, OS_INPUT_MOUSE_UP, 3, 0},
    };
    for (const Case& c : cases) {
        OsInputRecord r;
        ASSERT_TRUE(One(c.message, c.wParam, Pos(-3, 4), &r));
        EXPECT_EQ(c.type, r.type);
        EXPECT_EQ(c.button, r.a);
        EXPECT_EQ(c.b, r.b);
        EXPECT_EQ(-3, r.x);
    }
    // One bit per button number: left (bit 0), middle (bit 1) and the second extra button (bit 4)
    // make 0x01 + 0x02 + 0x10. The first extra button was pressed and released, so bit 3 is clear.
    EXPECT_EQ(0x13u, OsInputButtonsHeld());
    OsInputRecord r;
    ASSERT_TRUE(One(OS_MSG_CAPTURECHANGED, 0, 0, &r));
    EXPECT_EQ(OS_INPUT_CAPTURE_LOST, r.type);
    EXPECT_EQ(0u, OsInputButtonsHeld());
    // With no button held any more, a further capture loss gives no record.
    EXPECT_FALSE(One(OS_MSG_CAPTURECHANGED, 0, 0, &r));
}

TEST_F(OsInput, WheelMoveLeaveAndWindowMessages) {
    OsInputRecord r;
    // The wheel distance is a signed 16-bit value in the upper half of wParam and must be
    // sign-extended. Unlike the other mouse messages, its position is in screen coordinates and
    // goes through the conversion.
    ASSERT_TRUE(One(OS_MSG_MOUSEWHEEL, (uint64_t)(uint16_t)-240 << 16, Pos(130, 70), &r));
    EXPECT_EQ(OS_INPUT_MOUSE_WHEEL, r.type);
    EXPECT_EQ(30, r.x);
    EXPECT_EQ(20, r.y);
    EXPECT_EQ((uint32_t)-240, r.a);
    // Without a client position the whole wheel record is dropped.
    host.convertFails = true;
    EXPECT_FALSE(One(OS_MSG_MOUSEWHEEL, 120 << 16, Pos(130, 70), &r));
    host.convertFails = false;

    ASSERT_TRUE(One(OS_MSG_MOUSEMOVE, 0, Pos(5, 6), &r));
    ASSERT_TRUE(One(OS_MSG_MOUSEMOVE, 0, Pos(7, 8), &r));
    // The second move asks for no new notice, as one is already pending; after the leave message
    // the next move has to ask again.
    EXPECT_EQ(1, host.leaveRequests);
    ASSERT_TRUE(One(OS_MSG_MOUSELEAVE, 0, 0, &r));
    EXPECT_EQ(OS_INPUT_MOUSE_LEAVE, r.type);
    ASSERT_TRUE(One(OS_MSG_MOUSEMOVE, 0, Pos(7, 8), &r));
    EXPECT_EQ(2, host.leaveRequests);

    // Activation looks at the lower half of wParam only: 0x10002 counts as active, while 0x10000
    // does not, although its upper half is set.
    struct Case {
        uint32_t message;
        uint64_t wParam;
        int64_t lParam;
        uint32_t type;
        int x, y;
        uint32_t a;
    } cases[] = {
        {OS_MSG_MOVE, 0, Pos(-20, 40), OS_INPUT_WINDOW_MOVE, -20, 40, 0},
        {OS_MSG_SIZE, 0, Pos(1600, 900), OS_INPUT_WINDOW_SIZE, 1600, 900, 0},
        {OS_MSG_ACTIVATE, 0x10002, 0, OS_INPUT_ACTIVATE, 0, 0, 1},
        {OS_MSG_ACTIVATE, 0x10000, 0, OS_INPUT_ACTIVATE, 0, 0, 0},
        {OS_MSG_ACTIVATEAPP, 1, 0, OS_INPUT_APP_ACTIVATE, 0, 0, 1},
        {OS_MSG_SETFOCUS, 0, 0, OS_INPUT_FOCUS_GAINED, 0, 0, 0},
        {OS_MSG_KILLFOCUS, 0, 0, OS_INPUT_FOCUS_LOST, 0, 0, 0},
        {OS_MSG_DEVICECHANGE, 7, 0, OS_INPUT_DEVICE_CHANGE, 0, 0, 7},
        {OS_MSG_TIMER, 3, 0, OS_INPUT_TIMER, 0, 0, 3},
        {0x8000, 0, 0, OS_INPUT_PRIVATE_0, 0, 0, 0},
        {0x8001, 0, 0, OS_INPUT_PRIVATE_1, 0, 0, 0},
        {OS_MSG_ANALOG, 0, Pos(-32767, 32767), OS_INPUT_ANALOG, -32767, 32767, 0},
        {OS_MSG_ANALOG, 1, Pos(5, -6), OS_INPUT_ANALOG, 5, -6, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(One(c.message, c.wParam, c.lParam, &r)) << c.message;
        EXPECT_EQ(c.type, r.type);
        EXPECT_EQ(c.x, r.x);
        EXPECT_EQ(c.y, r.y);
        EXPECT_EQ(c.a, r.a);
    }
    EXPECT_FALSE(One(0x0400, 0, 0, &r));
    EXPECT_FALSE(One(0x8002, 0, 0, &r));
    EXPECT_FALSE(One(OS_MSG_ANALOG, 2, Pos(1, 1), &r));  // no such stick
}

TEST_F(OsInput, RelativeModeReportsOffsetsFromTheCentre) {
    host.cursorX = 40;
    host.cursorY = 30;
    ASSERT_EQ(1, OsMouseRelativeBegin());
    EXPECT_TRUE(host.relative);
    EXPECT_FALSE(host.cursorShown);
    EXPECT_EQ(500, host.cursorX);
    OsInputRecord r;
    // Client (405, 305) is screen (505, 355): 5 right of and 5 below the centre.
    ASSERT_TRUE(One(OS_MSG_MOUSEMOVE, 0, Pos(405, 305), &r));
    EXPECT_EQ(5, r.x);
    EXPECT_EQ(5, r.y);
    EXPECT_EQ(500, host.cursorX);
    EXPECT_EQ(350, host.cursorY);
    // Client (390, 300) is screen (490, 350), so the offset is (-10, 0). It is measured from the
    // centre, not from the previous point, because the cursor was put back there after the last
    // move.
    ASSERT_TRUE(One(OS_MSG_MOUSEMOVE, 0, Pos(390, 300), &r));
    EXPECT_EQ(-10, r.x);
    EXPECT_EQ(0, r.y);
    OsMouseRelativeEnd();
    EXPECT_FALSE(host.relative);
    EXPECT_TRUE(host.cursorShown);
    EXPECT_EQ(40, host.cursorX);
    EXPECT_EQ(30, host.cursorY);
    // The same client point that gave 5 in relative mode now comes through as it stands.
    ASSERT_TRUE(One(OS_MSG_MOUSEMOVE, 0, Pos(405, 305), &r));
    EXPECT_EQ(405, r.x);
}

TEST_F(OsInput, UnreadCloseDestroysTheWindowWhenTrimmedAway) {
    OsInputQueueAdd(WINDOW, OS_MSG_CLOSE, 0, 0);
    OsInputQueueTrim(WINDOW);
    OsInputQueueTrim(WINDOW);
    EXPECT_TRUE(host.destroyed.empty()) << "two trims: still waiting";
    EXPECT_EQ(1u, OsInputQueueCount());
    // The third trim gives up on the unread close and carries it out, so a window still goes away
    // when nobody reads its queue.
    OsInputQueueTrim(WINDOW);
    EXPECT_EQ(std::vector<PlatWindow*>{WINDOW}, host.destroyed);
    EXPECT_EQ(0u, OsInputQueueCount());
}

TEST_F(OsInput, TrimDropsWhatWasReadAndWhatWaitedTwoTrims) {
    for (uint32_t i = 0; i < 3; ++i)
        OsInputQueueAdd(WINDOW, OS_MSG_CHAR, 'a' + i, 0);
    OsInputRecord r;
    ASSERT_TRUE(OsInputNext(&r));
    OsInputQueueTrim(WINDOW);
    EXPECT_EQ(2u, OsInputQueueCount());  // the read one went
    OsInputQueueAdd(WINDOW, OS_MSG_CHAR, 'd', 0);
    OsInputQueueTrim(WINDOW);
    EXPECT_EQ(3u, OsInputQueueCount());
    // b and c have now survived two trims and go at this one; d was added after the first trim,
    // has survived only one, and stays.
    OsInputQueueTrim(WINDOW);
    EXPECT_EQ(1u, OsInputQueueCount());  // b and c waited through two trims
    ASSERT_TRUE(OsInputNext(&r));
    EXPECT_EQ((uint32_t)'d', r.a);
    EXPECT_EQ(0u, OsInputQueueCount());
    // A close that was read destroys once, not again at a trim.
    OsInputQueueAdd(WINDOW, OS_MSG_CLOSE, 0, 0);
    OsInputQueueAdd(WINDOW, OS_MSG_CHAR, 'e', 0);
    // Reading passes over the close, which gives no record but destroys the window on the way, and
    // returns the 'e' behind it.
    ASSERT_TRUE(OsInputNext(&r));
    EXPECT_EQ(1u, host.destroyed.size());
    OsInputQueueAdd(WINDOW, OS_MSG_CHAR, 'f', 0);
    for (int i = 0; i < 3; ++i)
        OsInputQueueTrim(WINDOW);
    EXPECT_EQ(1u, host.destroyed.size());
}

// Two closes for one window: the window is destroyed once, whether the second
// is read or trimmed away unread.
TEST_F(OsInput, SecondCloseOfADestroyedWindowDestroysNothing) {
    for (bool readSecond : {true, false}) {
        SCOPED_TRACE(readSecond);
        host.destroyed.clear();
        // Both passes use the same handle and each expects exactly one destruction, so the queue
        // and the fake's list must start afresh.
        OsInputReset();
        OsInputQueueAdd(WINDOW, OS_MSG_CLOSE, 0, 0);
        OsInputQueueAdd(WINDOW, OS_MSG_CHAR, 'a', 0);
        OsInputQueueAdd(WINDOW, OS_MSG_CLOSE, 0, 0);
        OsInputQueueAdd(WINDOW, OS_MSG_CHAR, 'b', 0);
        OsInputRecord r;
        ASSERT_TRUE(OsInputNext(&r));
        EXPECT_EQ((uint32_t)'a', r.a);
        EXPECT_EQ(std::vector<PlatWindow*>{WINDOW}, host.destroyed);
        if (readSecond) {
            ASSERT_TRUE(OsInputNext(&r));
            EXPECT_EQ((uint32_t)'b', r.a);
        }
        for (int i = 0; i < 3; ++i)
            OsInputQueueTrim(WINDOW);
        EXPECT_EQ(0u, OsInputQueueCount());
        EXPECT_EQ(std::vector<PlatWindow*>{WINDOW}, host.destroyed);
    }
}

// Both blocks come from MEMALLOC because ownership passes to the queue, which has to free them if
// the message is trimmed away. The type is an arbitrary number that should come out unchanged.
OsInputMsg ImeMessage(uint32_t type, size_t bytes) {
    auto* record = static_cast<OsInputRecord*>(MEMALLOC(sizeof(OsInputRecord), MEM_FLAG_ZERO));
    record->type = type;
    record->data = MEMALLOC(bytes, MEM_FLAG_ZERO);
    return OsInputMsg{WINDOW, OS_MSG_IME_RECORD, 0, 0, record};
}

TEST_F(OsInput, InputMethodPayloadsAreFreedWhenDroppedAndOwnedWhenRead) {
    OsInputMsg msg = ImeMessage(4, 64);
    // The queue must copy the message, since msg is overwritten while the first one is still
    // waiting.
    OsInputQueueAddRaw(&msg);
    msg = ImeMessage(9, 32);
    OsInputQueueAddRaw(&msg);
    for (int i = 0; i < 3; ++i)
        OsInputQueueTrim(WINDOW);
    EXPECT_EQ(0u, OsInputQueueCount());  // leak checking catches a block left behind

    msg = ImeMessage(12, 16);
    OsInputQueueAddRaw(&msg);
    OsInputRecord r;
    ASSERT_TRUE(OsInputNext(&r));
    EXPECT_EQ(12u, r.type);
    ASSERT_NE(nullptr, r.data);
    // Once read, the payload belongs to the reader, who frees it with MemFree.
    MemFree(r.data);
}

TEST_F(OsInput, PumpQueuesTheWindowsMessages) {
    host.pending.push_back({WINDOW, OS_MSG_CHAR, 'x', 0});
    host.pending.push_back({WINDOW, OS_MSG_QUIT, 0, 0});
    // Starts at 1 so that the check for 0 proves the pump writes the flag for ordinary messages
    // too.
    int quit = 1;
    EXPECT_EQ(1, OsInputPump(&quit));
    EXPECT_EQ(0, quit);
    EXPECT_EQ(1, OsInputPump(&quit));
    EXPECT_EQ(1, quit);
    EXPECT_EQ(0, OsInputPump(&quit));
    // Each call moved one message, and the quit message was queued as well as reported.
    EXPECT_EQ(2u, OsInputQueueCount());
}

TEST_F(OsInput, KeyStatesAndCharacters) {
    host.held = {0x12, 0x27, 0x14};
    EXPECT_TRUE(OsKeyIsDown(KEY_ALT));
    EXPECT_TRUE(OsKeyIsDown(KEY_RIGHT));
    EXPECT_FALSE(OsKeyIsDown(KEY_SPACE));
    EXPECT_FALSE(OsShiftIsDown(KEY_SHIFT));
    EXPECT_TRUE(OsCapsLockIsOn(KEY_CAPS_LOCK));
    EXPECT_EQ(u'a', OsKeyToChar(81));  // the Q position, as the fake layout has it
    // The fake layout knows only scan code 0x10, so any other key has no character.
    EXPECT_EQ(0, OsKeyToChar(65));
    EXPECT_EQ(0, OsKeyToChar(KEY_PRINT_SCREEN));
    EXPECT_EQ(0x10u, OsInputScanCodeFromKey(81));
    // Scan code 0x48 plus 0x100 for the extended flag, which separates Up from pad 8.
    EXPECT_EQ(0x148u, OsInputScanCodeFromKey(31));
}

// EXPECT_DEATH runs each statement in a child process, so one test can check three fatal calls.
// Each query accepts only its own keys: 2 is the right Shift key, yet the Caps Lock query rejects
// it.
TEST(OsInputDeath, KeyStatesOfOtherKeysAreProgrammingErrors) {
    EXPECT_DEATH(OsKeyIsDown(5), "No valid case for switch variable 'key'");
    EXPECT_DEATH(OsShiftIsDown(1), "No valid case for switch variable 'key'");
    EXPECT_DEATH(OsCapsLockIsOn(2), "No valid case for switch variable 'key'");
}

}  // namespace
