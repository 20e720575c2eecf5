// An edit field on a real X server (a private Xvfb): keys typed through
// XTest (xdotool) and input-method editing events injected into SDL reach
// the focused field through the window's input queue, the input-method
// layer and the event layer; copy and paste go through SDL's clipboard.
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/os/ime/imeinput.h"
#include "base/os/osinput.h"
#include "base/os/oswindow.h"
#include "base/rtl/prop.h"
#include "engine/controls/ctledit.h"
#include "engine/event/evtqueue.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/tests/frinput.h"
#include "platform/ime/platime.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"

namespace {

// Waits for the command to end and is true just for exit status 0. The output is dropped, so a
// failure shows in the result alone.
bool EditShell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Filled by X11OwnerProc in order of arrival; the tests look at its last entry.
std::vector<uint32_t> s_x11Notices;

int32_t X11OwnerProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
    if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY_PARENT && n->notifyId >= 6 && n->notifyId <= 11)
        s_x11Notices.push_back(n->notifyId);
    return FrameDefProc(hdr, first, second);
}

// Brings up the window, the input layer and one edit, and lets the test wait with Run. Nothing
// reaches the edit from the X server unless Run pumps, so a test that sends keys must call it
// before reading the text.
class CtlEditX11 : public FrameInputTest {
protected:
    PlatWindow* window = nullptr;
    PropContext* property = nullptr;
    EvtQueue queue;
    FrameId edit = 0;

    void SetUp() override {
        // The skip comes before anything is created. GoogleTest still calls TearDown afterwards,
        // which is why window and property are tested for null there.
        if (!EnsureDisplay() || !PlatWindowAvailable() || std::system("command -v xdotool >/dev/null 2>&1"))
            GTEST_SKIP() << "no X display with xdotool";
        FrameInputTest::SetUp();
        property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(property);
        OsInputReset();
        EvtOsReset();
        PlatImeReset();
        OsInputApiSet(PlatInputGetApi());
        OsWindowApiSet(PlatWindowGetApi());
        // The input method's functions are set before ImeInitialize runs, and the window is
        // attached once it exists.
        ImeApiSet(PlatImeGetApi());
        ImeInitialize();
        window = PlatInputWindowCreate("Edit", 320, 200);
        ASSERT_NE(nullptr, window);
        ImeAttachWindow(window);
        queue.flags = EVT_QUEUE_SOURCE;
        std::string id = std::to_string(PlatWindowNativeId(window));
        // The X server sends keyboard input to the window with the focus, and a window must be
        // viewable before it can take it. Hence the map comes first, and both steps wait with
        // --sync before any key is typed.
        ASSERT_TRUE(EditShell("xdotool windowmap --sync " + id + " windowfocus --sync " + id));
        FrameApplyScreenSize(320, 200);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        const Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        FrameId owner = FrameCreate(0, 0, 5, X11OwnerProc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {300, 100};
        FrameSetPosition(owner, &at, &size);
        edit = FrameCreate(owner, CTL_EDIT_STYLE_ENABLE_IME, 1, CtlEditProc, nullptr, nullptr);
        at = {10, 10};
        size = {200, 20};
        FrameSetPosition(edit, &at, &size);
        FrameLayoutRun();
        FrameContentUpdate(0);
        // The condition never holds, so this pumps for the full 300 ms and lets the events of
        // mapping and focusing pass before the notices are cleared.
        Run(300, [] { return false; });
        s_x11Notices.clear();
    }
    void TearDown() override {
        // The input method lets go of the window before the window is destroyed.
        if (window) {
            ImeShutdown(window);
            PlatWindowDestroy(window);
        }
        ImeApiSet(nullptr);
        OsWindowApiSet(nullptr);
        OsInputApiSet(nullptr);
        OsInputReset();
        EvtQueueDestroy(&queue);
        // The property context is created right after the base SetUp, so a non-null pointer tells
        // that the base fixture was set up and has to be torn down.
        if (property) {
            FrameInputTest::TearDown();
            PropContextSet(nullptr);
            PropContextDestroy(property);
        }
    }

    // Pumps and dispatches what arrives, as the game context does, until
    // `done` holds or the time is up.
    template <class Done>
    void Run(int ms, Done done) {
        // The condition is tested before each pass, so one that already holds returns without
        // pumping. Running out of time is not reported; callers check the result themselves
        // afterwards. The steady clock keeps the wait independent of changes to the system time.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && !done()) {
            EvtOsPump(&queue);
            EvtQueueReader reader;
            EvtQueueTake(&queue, &reader);
            uint32_t id, bytes;
            bool source;
            const void* payload;
            // Payloads are used inside this loop, before EvtQueueEndRead hands the taken events
            // back.
            while (EvtQueueRead(&queue, &reader, &id, &bytes, &source, &payload)) {
                switch (id) {
                    case EVENT_CHAR: Dispatch(FrameKeyOnChar, id, payload, bytes); break;
                    case EVENT_IME_COMPOSITION: Dispatch(FrameKeyOnImeComposition, id, payload, bytes); break;
                    case EVENT_KEY_DOWN: Dispatch(FrameKeyOnKeyDown, id, payload, bytes); break;
                    case EVENT_KEY_UP: Dispatch(FrameKeyOnKeyUp, id, payload, bytes); break;
                    case EVENT_IME_STATE:
                        // The state record is three 32-bit values, and a payload of another size
                        // is dropped. Copying it out asks nothing of the payload's alignment.
                        if (bytes == 12) {
                            uint32_t record[3];
                            std::memcpy(record, payload, sizeof(record));
                            FrameKeyInputState(record);
                        }
                        break;
                    // Events that are not keys, characters or input-method events just update the
                    // input state and reach no frame.
                    default: EvtUpdateInputState(id, payload, bytes); break;
                }
            }
            EvtQueueEndRead(&queue, &reader);
            OsInputQueueTrim(window);
            // Without the pause the loop would spin at full load for as long as it waits.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::u16string Text() const {
        char16_t buffer[256];
        CtlEditGetText(edit, buffer, 256);
        return buffer;
    }
    void Push(uint32_t type, const char* utf8, int cursor) {
        SDL_Event e;
        // The whole event is zeroed first and the copies stop one byte short of the array, so the
        // text ends in a zero even when it is cut.
        std::memset(&e, 0, sizeof(e));
        e.type = type;
        // The event names the window that has SDL's keyboard focus, or 0 when there is none.
        SDL_Window* focus = SDL_GetKeyboardFocus();
        Uint32 windowId = focus ? SDL_GetWindowID(focus) : 0;
        if (type == SDL_TEXTEDITING) {
            e.edit.windowID = windowId;
            std::strncpy(e.edit.text, utf8, sizeof(e.edit.text) - 1);
            e.edit.start = cursor;
        } else {
            e.text.windowID = windowId;
            std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
        }
        // SDL_PushEvent returns 1 when the event was queued and 0 when a filter dropped it. A
        // failed ASSERT leaves just this helper; the test goes on.
        ASSERT_EQ(1, SDL_PushEvent(&e));
    }
};

// The letters and Return take the real path through the X server, while the composition is pushed
// into SDL's queue, so no input method has to be installed.
TEST_F(CtlEditX11, TypedKeysAndACompositionFillTheFocusedField) {
    FrameSetFocus(edit);
    EXPECT_TRUE(ImeIsEnabled());
    Run(1000, [] { return false; });  // the input method's open state arrives
    ASSERT_TRUE(EditShell("xdotool type --delay 20 'ab'"));
    Run(3000, [this] { return Text() == u"ab"; });
    EXPECT_EQ(Text(), u"ab");
    // Six bytes of UTF-8 but two characters; the cursor 2 counts characters and stands after the
    // second.
    Push(SDL_TEXTEDITING, "\xE3\x81\x8B\xE3\x82\x93", 2);  // "かん"
    Run(2000, [this] { return Text() == u"ab\u304b\u3093"; });
    EXPECT_EQ(Text(), u"ab\u304b\u3093") << "the composition stands in the text";
    // The committed character takes the place of the two composed ones, so the text shrinks from
    // four characters to three.
    Push(SDL_TEXTINPUT, "\xE6\xBC\xA2", 0);  // "漢" commits
    Run(2000, [this] { return Text() == u"ab\u6f22"; });
    EXPECT_EQ(Text(), u"ab\u6f22");
    // Return is sent after the commit, so it counts as Enter in the field and not as a key of the
    // composition.
    ASSERT_TRUE(EditShell("xdotool key Return"));
    Run(2000, [] { return !s_x11Notices.empty() && s_x11Notices.back() == CTL_EDIT_NOTIFY_ENTER; });
    ASSERT_FALSE(s_x11Notices.empty());
    EXPECT_EQ(s_x11Notices.back(), CTL_EDIT_NOTIFY_ENTER);
}

// A click while composing completes the composition: the composed text
// stays in the field, also once the input method's own end of it arrives.
TEST_F(CtlEditX11, AClickCompletesACompositionAndKeepsItsText) {
    FrameSetFocus(edit);
    Run(1000, [] { return false; });  // the input method's open state arrives
    ASSERT_TRUE(EditShell("xdotool type --delay 20 'ab'"));
    Run(3000, [this] { return Text() == u"ab"; });
    Push(SDL_TEXTEDITING, "\xE3\x81\x8B\xE3\x82\x93", 2);  // "かん"
    Run(2000, [this] { return Text() == u"ab\u304b\u3093"; });
    ASSERT_EQ(Text(), u"ab\u304b\u3093");
    // The click is near the left edge, at x 5, yet the cursor is expected at 4: two typed and two
    // composed characters. It completes the composition and does not move the cursor to the point.
    FrameMouseMsg click = {0, 0, 5, 5, 1, 1, 0};
    FrameMsgDispatch(FrameFromId(edit), FRAME_MSG_MOUSE_DOWN, (uintptr_t)&click, 0);
    EXPECT_EQ(CtlEditGetSelection(edit).cursor, 4u);
    Run(500, [] { return false; });  // the emptied composition and its end
    EXPECT_EQ(Text(), u"ab\u304b\u3093");
    ASSERT_TRUE(EditShell("xdotool type --delay 20 'z'"));
    // Waits for the final z and not for the exact text, so a lost composition, "abz", also ends
    // the wait and is shown by the comparison below.
    Run(3000, [this] { return Text().size() >= 3 && Text().back() == u'z'; });
    EXPECT_EQ(Text(), u"ab\u304b\u3093z");
}

TEST_F(CtlEditX11, CopyAndPasteGoThroughTheClipboard) {
    CtlEditSetText(edit, u"h\u00e9llo \u6f22");
    FrameSetFocus(edit);  // selects all
    ASSERT_TRUE(EditShell("xdotool key ctrl+c"));
    std::string copied;
    // The clipboard is polled after the key because the copy happens inside Run's own dispatching.
    // SDL returns a new string on each call, which is freed in the same pass.
    Run(3000, [&] {
        char* text = SDL_GetClipboardText();
        copied = text ? text : "";
        SDL_free(text);
        return copied == "h\xC3\xA9llo \xE6\xBC\xA2";
    });
    EXPECT_EQ(copied, "h\xC3\xA9llo \xE6\xBC\xA2");
    ASSERT_EQ(0, SDL_SetClipboardText("pasted \xC3\xBC"));
    // End drops the selection made by the focus; without it the paste would replace the text
    // instead of adding to it. One command sends both keys, so their order is fixed.
    ASSERT_TRUE(EditShell("xdotool key End key ctrl+v"));
    Run(3000, [this] { return Text() == u"h\u00e9llo \u6f22pasted \u00fc"; });
    EXPECT_EQ(Text(), u"h\u00e9llo \u6f22pasted \u00fc");
}

}  // namespace
