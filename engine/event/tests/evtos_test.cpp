// Operating-system input to events: window messages queued as the game
// window would queue them, pumped into an event queue and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/osinput.h"
#include "engine/event/evtos.h"
#include "engine/event/evtqueue.h"
#include "tests/support/testinput.h"

namespace {

class EvtOsTest : public testing::Test {
protected:
    EvtQueue queue;
    PlatWindow* window = reinterpret_cast<PlatWindow*>(0x10);
    void SetUp() override {
        OsInputReset();
        OsInputApiSet(&s_testQuietInputApi);
        EvtOsReset();
        queue.flags = EVT_QUEUE_SOURCE;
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
        std::vector<std::string> out;
        EvtQueueReader reader;
        EvtQueueTake(&queue, &reader);
        uint32_t id, bytes;
        bool source;
        const void* payload;
        while (EvtQueueRead(&queue, &reader, &id, &bytes, &source, &payload)) {
            EXPECT_TRUE(source);
            EvtUpdateInputState(id, payload, bytes);
            std::string line = std::to_string(id);
            if (id == EVENT_KEY_DOWN || id == EVENT_KEY_UP) {
                EvtKeyData k;
                std::memcpy(&k, payload, sizeof(k));
                line += ":" + std::to_string(k.key) + "/" + std::to_string(k.modifiers);
            } else if (id >= EVENT_MOUSE_DELTA && id <= EVENT_MOUSE_WHEEL && id != EVENT_MOUSE_LEAVE) {
                EvtMouseData m;
                std::memcpy(&m, payload, sizeof(m));
                char text[96];
                snprintf(text, sizeof(text), ":%d/%.6g/%.6g/%u", (int)m.button, m.x, m.y, m.buttons);
                line += text;
            } else if (id == EVENT_MOUSE_RELATIVE) {
                uint32_t word;
                std::memcpy(&word, payload, 4);
                line += ":" + std::to_string(word);
            }
            out.push_back(line);
        }
        EvtQueueEndRead(&queue, &reader);
        return out;
    }
};

using Events = std::vector<std::string>;

TEST_F(EvtOsTest, RecordsBecomeEventsWithTheirState) {
    struct Step {
        const char* name;
        std::vector<std::tuple<uint32_t, uint64_t, int64_t>> messages;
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

}  // namespace
