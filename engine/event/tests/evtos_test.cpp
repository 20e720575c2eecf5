// Operating-system input to events: window messages queued as the game
// window would queue them, pumped into an event queue and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/ime/imeinput.h"
#include "base/os/osinput.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "engine/event/evtint.h"
#include "engine/event/evtos.h"
#include "engine/event/evtqueue.h"
#include "platform/window/api/platinputapi.h"
#include "tests/support/testinput.h"
#include "tests/support/testlog.h"

namespace {

// The input queue, the input state and the installed input API are shared by the whole process, so
// they are reset before and after each test; only the event queue belongs to the fixture.
class EvtOsTest : public testing::Test {
protected:
    EvtQueue queue;
    // No window stands at this address: it is only a handle value carried by the messages.
    PlatWindow* window = reinterpret_cast<PlatWindow*>(0x10);
    void SetUp() override {
        OsInputReset();
        OsInputApiSet(&s_testQuietInputApi);
        EvtOsReset();
        queue.flags = EVT_QUEUE_SOURCE;
        // Mouse positions are reported as fractions of this size, so the expected numbers below
        // rest on 800 by 600. Pumping here also keeps the size event out of a test's first result.
        Send(0x0005, 0, TestPackPoint(800, 600));  // the window's size
        Pump();
    }
    void TearDown() override {
        OsMouseRelativeEnd();
        OsInputApiSet(nullptr);
        OsInputReset();
        EvtOsReset();
        EvtQueueDestroy(&queue);
    }
    void Send(uint32_t message, uint64_t wParam, int64_t lParam) { OsInputQueueAdd(window, message, wParam, lParam); }
    // The events pumped: "id" and, for key and mouse events, their fields.
    std::vector<std::string> Pump() {
        EvtOsPump(&queue);
        return Read(&queue);
    }
    // Takes its queue as a parameter so a test can also read a context's own. Payloads lie in
    // chunks the reader holds until EvtQueueEndRead, back to back and so without alignment, which
    // is why each is copied into a struct before its fields are used.
    static std::vector<std::string> Read(EvtQueue* queue) {
        std::vector<std::string> out;
        EvtQueueReader reader;
        EvtQueueTake(queue, &reader);
        uint32_t id, bytes;
        bool source;
        const void* payload;
        while (EvtQueueRead(queue, &reader, &id, &bytes, &source, &payload)) {
            EXPECT_TRUE(source);
            // Applies each event to the input state in reading order; the key and button queries
            // made after a pump rely on it.
            EvtUpdateInputState(id, payload, bytes);
            std::string line = std::to_string(id);
            if (id == EVENT_KEY_DOWN || id == EVENT_KEY_UP) {
                EvtKeyData k;
                std::memcpy(&k, payload, sizeof(k));
                line += ":" + std::to_string(k.key) + "/" + std::to_string(k.modifiers);
            } else if (id >= EVENT_MOUSE_DELTA && id <= EVENT_MOUSE_WHEEL && id != EVENT_MOUSE_LEAVE) {
                // The leave event sits inside the id range but carries no payload, so copying a
                // struct from it would run past its record.
                EvtMouseData m;
                std::memcpy(&m, payload, sizeof(m));
                char text[96];
                snprintf(text, sizeof(text), ":%d/%.6g/%.6g/%u", (int)m.button, m.x, m.y, m.buttons);
                line += text;
            } else if (id == EVENT_ANALOG_MOVE || id == EVENT_ANALOG_CAMERA) {
                EXPECT_EQ(sizeof(EvtAnalogData), bytes);
                EvtAnalogData a;
                std::memcpy(&a, payload, sizeof(a));
                char text[64];
                snprintf(text, sizeof(text), ":%.6g/%.6g", a.x, a.y);
                line += text;
            } else if (id == EVENT_MOUSE_RELATIVE) {
                uint32_t word;
                std::memcpy(&word, payload, 4);
                line += ":" + std::to_string(word);
            }
            out.push_back(line);
        }
        EvtQueueEndRead(queue, &reader);
        return out;
    }
};

using Events = std::vector<std::string>;

// The steps share one input state and depend on their order: the key-ups of the second step come
// from the keys pressed in the first, and the repeated click is silent because the button is still
// held.
TEST_F(EvtOsTest, RecordsBecomeEventsWithTheirState) {
    struct Step {
        const char* name;
        // Message number, wParam and lParam. With wParam 0 the key is found from the scan code in
        // lParam: 0x11 gives key 87, W.
        std::vector<std::tuple<uint32_t, uint64_t, int64_t>> messages;
        // A y fraction counts from the bottom, (599 - row) / 600, so row 0 gives 0.998333 and row
        // 299 gives 0.5. The last mouse field is the mask of held buttons, 1 for button 0 and 4
        // for button 2; a move carries 5 in place of a button. Sticks divide by 32767, so -16384
        // gives -0.500015, and -32768 is held at -1. Keys let go together come in key order, 2
        // before 87.
        Events expected;
    } steps[] = {
        {"W and Shift down", {{0x100, 0, TestKeyParam(0x11, false)}, {0x100, 0, TestKeyParam(0x2A, false)}},
         {"25:87/0", "25:2/4"}},
        {"losing the activation lets go of every held key in order", {{0x0006, 0, 0}}, {"26:2/0", "26:87/0"}},
        {"activation again gives nothing", {{0x0006, 1, 0}}, {}},
        {"Print Screen reported on release only", {{0x101, 0x2C, TestKeyParam(0x37, true)}}, {"25:16/0", "26:16/0"}},
        {"a key-up of a key not held", {{0x101, 0, TestKeyParam(0x1E, true)}}, {}},
        {"a click at pixel 400 of 800, row 0 of 600", {{0x201, 0, TestPackPoint(400, 0)}}, {"29:0/0.5/0.998333/1"}},
        {"the same button again gives nothing", {{0x201, 0, TestPackPoint(10, 10)}}, {}},
        {"a move to the same place gives nothing", {{0x200, 0, TestPackPoint(400, 0)}}, {}},
        {"a move elsewhere", {{0x200, 0, TestPackPoint(200, 299)}}, {"31:5/0.25/0.5/1"}},
        {"the release", {{0x202, 0, TestPackPoint(200, 299)}}, {"32:0/0.25/0.5/0"}},
        {"a release of a button not held", {{0x202, 0, TestPackPoint(200, 299)}}, {}},
        {"the wheel", {{0x20A, (uint64_t)(uint16_t)-120 << 16, TestPackPoint(0, 599)}}, {"33:-120/0/0/0"}},
        {"capture lost with two buttons held",
         {{0x201, 0, TestPackPoint(8, 6)}, {0x204, 0, TestPackPoint(8, 6)}, {0x215, 0, 0}},
         {"29:0/0.01/0.988333/1", "29:2/0.01/0.988333/5", "32:0/0.01/0.988333/0", "32:2/0.01/0.988333/0"}},
        {"the walking stick at full tilt forward, the camera stick half left",
         {{OS_MSG_ANALOG, 0, TestPackPoint(0, 32767)}, {OS_MSG_ANALOG, 1, TestPackPoint(-16384, 0)}},
         {"13:0/1", "14:-0.500015/0"}},
        {"one step past full tilt is full tilt; rest", {{OS_MSG_ANALOG, 0, TestPackPoint(-32768, 0)},
                                                         {OS_MSG_ANALOG, 0, 0}},
         {"13:-1/0", "13:0/0"}},
        {"losing the activation lets go of a held stick", {{0x0006, 0, 0}}, {"14:0/0"}},
        {"... once", {{0x0006, 0, 0}}, {}},
    };
    for (const Step& s : steps) {
        for (auto [message, wParam, lParam] : s.messages)
            Send(message, wParam, lParam);
        EXPECT_EQ(s.expected, Pump()) << s.name;
    }
}

TEST_F(EvtOsTest, TheDispatchStateFollowsTheEvents) {
    Send(0x100, 0, TestKeyParam(0x1E, false));
    Send(0x201, 0, TestPackPoint(1, 1));
    // Queueing alone must not change the state; it changes once the event is pumped and read.
    EXPECT_FALSE(EvtKeyIsDown(65));
    Pump();
    EXPECT_TRUE(EvtKeyIsDown(65));
    EXPECT_TRUE(EvtButtonIsDown(0));
    EXPECT_EQ(800u, EvtGetWindowSize().width);
    EXPECT_EQ(600u, EvtGetWindowSize().height);
    EvtKeyData bad{500, 0, 0};
    EvtUpdateInputState(EVENT_KEY_DOWN, &bad, sizeof(bad));  // a recording's key out of range
    EvtUpdateInputState(EVENT_KEY_DOWN, &bad, 4);
}

// Relative mouse mode, begun by a handler while a button is held: moves
// are offsets, a press has no position, the wheel is silent, and releasing
// the button ends the mode.
TEST_F(EvtOsTest, RelativeMouseModeWhileAButtonIsHeld) {
    // EvtMouseCaptureRelative takes no context, so this one is installed as the active context and
    // receives the event that begins the mode. The pumped events still go to the fixture's queue.
    EvtContext context;
    context.flags = EVT_FLAG_INTERACTIVE;
    context.queue.flags = EVT_QUEUE_SOURCE;
    PropContext property{};
    property.slots[PROP_SLOT_EVENT] = &context;
    PropContextSet(&property);
    Send(0x201, 0, TestPackPoint(400, 299));
    EXPECT_EQ((Events{"29:0/0.5/0.5/1"}), Pump());
    EvtMouseCaptureRelative(2);  // not held: nothing
    EvtMouseCaptureRelative(0);
    // A single begin event, word 0, shows that the request for button 2 added nothing.
    EXPECT_EQ((Events{"5:0"}), Read(&context.queue));
    struct Step {
        const char* name;
        std::tuple<uint32_t, uint64_t, int64_t> message;
        // In this mode a move's coordinates are the offset itself: 80 / 800 gives 0.1 and 60 rows
        // down give -60 / 600 = -0.1. A press reports infinity as its x. Ending the mode gives
        // word 1 ahead of the release, and that release keeps the place of the one before it, (10,
        // 10), not its own (30, 30).
        Events expected;
    } steps[] = {
        {"a move is the offset from the centre", {0x200, 0, TestPackPoint(80, 60)}, {"28:5/0.1/-0.1/1"}},
        {"the wheel gives nothing", {0x20A, (uint64_t)120 << 16, TestPackPoint(1, 1)}, {}},
        {"a press has no position", {0x204, 0, TestPackPoint(10, 10)}, {"29:2/inf/0.5/5"}},
        {"releasing another button keeps the mode", {0x205, 0, TestPackPoint(10, 10)}, {"32:2/0.0125/0.981667/1"}},
        {"releasing the button ends it", {0x202, 0, TestPackPoint(30, 30)}, {"5:1", "32:0/0.0125/0.981667/0"}},
        {"moves are positions again", {0x200, 0, TestPackPoint(400, 299)}, {"31:5/0.5/0.5/0"}},
    };
    for (const Step& step : steps) {
        auto [message, wParam, lParam] = step.message;
        Send(message, wParam, lParam);
        EXPECT_EQ(step.expected, Pump()) << step.name;
    }
    // The context is a local, so it is withdrawn before it goes; its queue is not the fixture's
    // and is destroyed here.
    PropContextSet(nullptr);
    EvtQueueDestroy(&context.queue);
}

// Input-method records become events carrying their blocks; a block that
// does not hold what it counts is dropped with a log line.
TEST_F(EvtOsTest, InputMethodRecordsBecomeEventsWithTheirBlocks) {
    struct Case {
        const char* name;
        uint32_t message;
        // A composition event gains a ninth word, the sum of the seventh and eighth: 6 + 12 = 18,
        // and 36 bytes of words with 18 of tail make 54. The other blocks keep their size, as in
        // 32 + 4 = 36. A count larger than the tail, 60 against 6, drops the block.
        std::vector<uint32_t> words;
        uint32_t tail;     // bytes after the words
        std::string event;  // "id/bytes" and, for compositions, the ninth word
    } cases[] = {
        {"a composition with a clause", 0x8005, {1, 2, 3, 1, 0, 1, 6, 12}, 18, "23/54/18"},
        {"a composition counting past its block", 0x8005, {1, 2, 3, 1, 0, 0, 60, 0}, 6, ""},
        {"a composition shorter than its words", 0x8005, {1, 2, 3}, 0, ""},
        {"a candidate list", 0x8006, {1, 20, 1, 0, 0, 9, 1, 4}, 4, "17/36"},
        {"a changed candidate list counting past its block", 0x8007, {1, 20, 1, 0, 0, 9, 1, 40}, 4, ""},
        {"a reading", 0x8009, {1, 1, (uint32_t)-1, 4}, 4, "20/20"},
        {"a reading counting past its block", 0x8009, {1, 2, (uint32_t)-1, 8}, 4, ""},
    };
    LogCapture capture;
    size_t dropped = 0;
    for (const Case& c : cases) {
        // The block goes into the queue with its message, and the test does not free it
        // afterwards.
        void* block = MEMALLOC((uint32_t)(c.words.size() * 4 + c.tail), MEM_FLAG_ZERO);
        std::memcpy(block, c.words.data(), c.words.size() * 4);
        OsInputMsg msg = {window, c.message, 0, 0, block};
        OsInputQueueAddRaw(&msg);
        EvtOsPump(&queue);
        std::vector<std::string> events;
        EvtQueueReader reader;
        EvtQueueTake(&queue, &reader);
        uint32_t id, bytes;
        bool source;
        const void* payload;
        while (EvtQueueRead(&queue, &reader, &id, &bytes, &source, &payload)) {
            std::string line = std::to_string(id) + "/" + std::to_string(bytes);
            if (id == EVENT_IME_COMPOSITION) {
                uint32_t ninth;
                std::memcpy(&ninth, static_cast<const uint8_t*>(payload) + 32, 4);
                line += "/" + std::to_string(ninth);
            }
            events.push_back(line);
        }
        EvtQueueEndRead(&queue, &reader);
        dropped += c.event.empty();
        EXPECT_EQ(c.event.empty() ? Events{} : Events{c.event}, events) << c.name;
    }
    // One log line for each dropped block, and none for those that passed.
    EXPECT_EQ(dropped, s_logged.size());
    // A state record sets the input-method state as it is translated.
    auto* record = static_cast<OsInputRecord*>(MEMALLOC(sizeof(OsInputRecord), MEM_FLAG_ZERO));
    *record = OsInputRecord{OS_INPUT_IME_STATE, 1, 0, 0x10001, 4, nullptr};
    OsInputMsg msg = {window, OS_MSG_IME_RECORD, 0, 0, record};
    OsInputQueueAddRaw(&msg);
    EXPECT_EQ((Events{"19"}), Pump());
    uint32_t state[2];
    EvtGetImeState(state);
    EXPECT_EQ(0x10001u, state[0]);
    EXPECT_EQ(4u, state[1]);
}

using EvtOsDeathTest = EvtOsTest;

// Each limit is the first value out of range, so BUTTONS and EVT_KEYS themselves must fail. The
// deaths happen in a child process, which leaves the state of this one untouched.
TEST_F(EvtOsDeathTest, QueriesOutsideTheirRangesAreFatal) {
    EXPECT_DEATH(EvtButtonIsDown(BUTTONS), "button < BUTTONS");
    EXPECT_DEATH(EvtKeyIsDown(EVT_KEYS), "key < KEYS");
    EXPECT_DEATH(EvtKeyIsToggled(2), "No valid case for switch variable 'key'");
}

}  // namespace
