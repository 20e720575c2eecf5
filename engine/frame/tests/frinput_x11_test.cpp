// The road of one keystroke on a real X server (a private Xvfb): keys and a
// click sent through XTest (xdotool), and input-method editing and text
// events injected into SDL, go through the window's input queue, the
// input-method layer and the event layer to the focused frame.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/os/ime/imeinput.h"
#include "base/os/osinput.h"
#include "engine/event/evtqueue.h"
#include "engine/frame/tests/frinput.h"
#include "platform/ime/platime.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"

namespace {

// True only when the command exits with status 0. The call blocks until the command has finished,
// and its output is discarded.
bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

struct Composition {
    std::u16string text;
    uint32_t composing;
};

// The fixture joins the real window and SDL to the frame code. SetUp connects the platform layers
// and makes one focused frame, Run carries queued events to it, and the frame's hook records what
// arrives for the tests to compare.
class FrameInputX11 : public FrameInputTest {
public:
    PlatWindow* window = nullptr;
    EvtQueue queue;
    FrameId edit = 0;
    std::vector<Composition> compositions;
    std::vector<uint32_t> messages;  // in order: 3, 29, 30, 32, 34, 44

    // A skip returns before anything is created, so window is still null when TearDown runs.
    void SetUp() override {
        if (!EnsureDisplay() || !PlatWindowAvailable() || std::system("command -v xdotool >/dev/null 2>&1"))
            GTEST_SKIP() << "no X display with xdotool";
        FrameInputTest::SetUp();
        OsInputReset();
        EvtOsReset();
        PlatImeReset();
        OsInputApiSet(PlatInputGetApi());
        ImeApiSet(PlatImeGetApi());
        ImeInitialize();
        window = PlatInputWindowCreate("Input", 320, 200);
        ASSERT_NE(nullptr, window);
        ImeAttachWindow(window);
        queue.flags = EVT_QUEUE_SOURCE;
        std::string id = std::to_string(PlatWindowNativeId(window));
        // Both steps wait with --sync: the window has to be mapped and focused before a test sends
        // it input.
        ASSERT_TRUE(Shell("xdotool windowmap --sync " + id + " windowfocus --sync " + id));
        FrameApplyScreenSize(320, 200);
        // The frame is larger than the 320 x 200 screen, so a click at 50, 60 falls inside it.
        edit = Make("E", 0, 0, 0, 1000, 1000);
        FrameSetFocus(edit);
        // Runs inside the dispatch in Run, so both vectors have grown by the time Run checks its
        // count again.
        Of(edit).hook = [this](uint32_t msg, uintptr_t first) {
            if (msg == FRAME_MSG_IME_COMPOSITION) {
                auto* m = reinterpret_cast<const FrameImeCompositionMsg*>(first);
                // textChars counts the terminating zero, which the copied string leaves out.
                compositions.push_back({std::u16string(m->text, m->textChars - 1), m->composing});
            }
            // Messages outside this set, such as those from pointer movement, would otherwise
            // count towards Run's target and end it early.
            if (msg == 3 || msg == 29 || msg == 30 || msg == 32 || msg == 34 || msg == 44)
                messages.push_back(msg);
        };
        // With a target of 0 this pumps for the full 300 ms, taking in what mapping and focusing
        // stirred up; the clear then lets the tests count from zero.
        Run(300, 0);
        messages.clear();
    }
    // The window goes while the platform interfaces are still set; they are taken away after it.
    void TearDown() override {
        if (window) {
            ImeShutdown(window);
            PlatWindowDestroy(window);
        }
        ImeApiSet(nullptr);
        OsInputApiSet(nullptr);
        OsInputReset();
        EvtQueueDestroy(&queue);
        FrameInputTest::TearDown();
    }

    // Pumps and dispatches what arrives, as the game context does, until
    // `want` messages reached the frame or the time is up.
    void Run(int ms, size_t want) {
        // Running out of time is not reported here. The callers notice it when they compare the
        // recorded messages.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The target counts all messages since SetUp, not those of this call, and is checked
        // between batches, so one batch can overshoot it.
        while (std::chrono::steady_clock::now() < end && (!want || messages.size() < want)) {
            EvtOsPump(&queue);
            EvtQueueReader reader;
            EvtQueueTake(&queue, &reader);
            uint32_t id, bytes;
            bool source;
            const void* payload;
            while (EvtQueueRead(&queue, &reader, &id, &bytes, &source, &payload))
                DispatchEvent(id, payload, bytes);
            EvtQueueEndRead(&queue, &reader);
            OsInputQueueTrim(window);
            // Gives the X server time to deliver without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Events without a frame handler here still update the input state.
    static void DispatchEvent(uint32_t id, const void* payload, uint32_t bytes) {
        switch (id) {
            case EVENT_CHAR: Dispatch(FrameKeyOnChar, id, payload, bytes); break;
            case EVENT_IME_COMPOSITION: Dispatch(FrameKeyOnImeComposition, id, payload, bytes); break;
            case EVENT_KEY_DOWN: Dispatch(FrameKeyOnKeyDown, id, payload, bytes); break;
            case EVENT_KEY_UP: Dispatch(FrameKeyOnKeyUp, id, payload, bytes); break;
            case EVENT_MOUSE_DOWN: Dispatch(FrameMouseOnDown, id, payload, bytes); break;
            case EVENT_MOUSE_UP: Dispatch(FrameMouseOnUp, id, payload, bytes); break;
            case EVENT_MOUSE_MOVE: Dispatch(FrameMouseOnMove, id, payload, bytes); break;
            case EVENT_MOUSE_LEAVE: Dispatch(FrameMouseOnLeave, id, payload, bytes); break;
            default: EvtUpdateInputState(id, payload, bytes); break;
        }
    }
    // The cursor matters for editing events alone; a text event ignores it.
    void Push(uint32_t type, const char* utf8, int cursor) {
        SDL_Event e;
        // Zeroing first keeps the text terminated, since strncpy below copies at most one byte
        // less than the array holds.
        std::memset(&e, 0, sizeof(e));
        e.type = type;
        SDL_Window* focus = SDL_GetKeyboardFocus();
        Uint32 windowId = focus ? SDL_GetWindowID(focus) : 0;
        if (type == SDL_TEXTEDITING) {
            e.edit.windowID = windowId;
            std::strncpy(e.edit.text, utf8, sizeof(e.edit.text) - 1);
            e.edit.start = cursor;
            e.edit.length = 0;
        } else {
            e.text.windowID = windowId;
            std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
        }
        // SDL returns 1 for a queued event, 0 for a filtered one and a negative value on failure.
        ASSERT_EQ(1, SDL_PushEvent(&e));
    }
};

TEST_F(FrameInputX11, EditingAndTextEventsReachTheFocusAsCompositions) {
    ImeCommand(IME_COMMAND_ON, 0, 0);
    Push(SDL_TEXTEDITING, "\xE3\x81\x8B\xE3\x82\x93", 2);  // "かん"
    Run(2000, 1);
    Push(SDL_TEXTINPUT, "\xE6\xBC\xA2", 0);  // "漢" commits
    // Three in all: one from the editing event and two from the commit, the first of which carries
    // composing 0.
    Run(2000, 3);
    ASSERT_EQ(3u, compositions.size());
    EXPECT_EQ(u"\u304b\u3093", compositions[0].text);
    EXPECT_EQ(1u, compositions[0].composing);
    EXPECT_EQ(u"\u6f22", compositions[1].text);
    EXPECT_EQ(0u, compositions[1].composing);
    EXPECT_EQ(u"\u6f22", compositions[2].text);
    EXPECT_EQ((std::vector<uint32_t>{29, 29, 29}), messages);
}

TEST_F(FrameInputX11, KeysAndAClickThroughXTest) {
    std::string id = std::to_string(PlatWindowNativeId(window));
    ASSERT_TRUE(Shell("xdotool key --window " + id + " a"));
    Run(3000, 3);
    ASSERT_TRUE(Shell("xdotool mousemove --window " + id + " 50 60 click 1"));
    // The three messages of the key are still in the list, so 5 waits for two more from the click.
    Run(3000, 5);
    EXPECT_EQ((std::vector<uint32_t>{30, 3, 32, 34, 44}), messages);
    // The button is up again, so no frame may remain the source of a drag.
    EXPECT_EQ(0u, FrameGetDragSource());
}

}  // namespace
