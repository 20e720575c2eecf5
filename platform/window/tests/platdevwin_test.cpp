// The device window: the recording implementation's Win32 rules, and the
// SDL implementation on a private Xvfb (its messages, the echo of its own
// moves, the window system's moves, system commands, cursors and the OpenGL
// context that outlives it).
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <SDL_syswm.h>

#include "platform/window/platdevwin.h"
#include "platform/window/platdialog.h"
#include "platform/window/platdevwinrec.h"
#include "platform/window/platgl.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "platform/window/platwindowint.h"
#include "tests/support/testdisplay.h"

// The X window that owns a window (transientfor.cpp).
uint64_t TransientFor(uint64_t window);

namespace {

// One message without its window. The defaulted comparison lets a test compare whole vectors,
// which checks order and count as well as values.
struct Seen {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    bool operator==(const Seen&) const = default;
};

// Global because the procedure is a plain function with no state of its own. Messages of different
// windows mix here, so tests clear it just before the step they check.
std::vector<Seen> s_seen;
// The table under test, chosen by each fixture's SetUp.
const PlatDevWindowApi* s_api;

// Records what it receives; the default handling does the rest.
intptr_t Proc(PlatWindow* window, uint32_t message, uint64_t wParam, int64_t lParam) {
    // Recorded before the default handling, so a message that defProc sends in turn stands after
    // the one that caused it.
    s_seen.push_back({message, wParam, lParam});
    // The creation parameter arrives in lParam; keeping it as the user pointer lets tests read it
    // back through getUser.
    if (message == PLAT_MSG_CREATE)
        s_api->setUser(window, (void*)(intptr_t)lParam);
    return s_api->defProc(window, message, wParam, lParam);
}

// Packs two 16-bit halves as Win32 does: Pack(4, 24) is 0x180004. The uint16_t casts keep the sign
// bits of a negative low half out of the high one.
int64_t Pack(int32_t low, int32_t high) {
    return (int64_t)(((uint32_t)(uint16_t)high << 16) | (uint16_t)low);
}

std::vector<uint32_t> Messages() {
    std::vector<uint32_t> messages;
    for (const Seen& seen : s_seen)
        messages.push_back(seen.message);
    return messages;
}

// The key message's lParam, 0x201C0001: repeat count 1, scan code 0x1C in bits 16 to 23, and bit
// 29 for Alt held.
constexpr int64_t ALT_ENTER = 1 | 0x1C << 16 | 1 << 29;

// Runs each test on the recording implementation from a reset state. A test must destroy the
// windows it makes, or the count of live objects in TearDown fails it.
class PlatDevWinRec : public testing::Test {
protected:
    void SetUp() override {
        PlatDevWinRecReset();
        ASSERT_TRUE(PlatDevWindowSetImplementation("recording"));
        s_api = PlatDevWindowGetApi();
        ASSERT_EQ(s_api, PlatDevWinRecApi());
        s_seen.clear();
    }
    void TearDown() override {
        EXPECT_EQ(PlatDevWinRecLiveObjects(), 0u);
        PlatDevWinRecReset();
        // Puts the SDL implementation back, so the choice does not leak into tests that run later.
        PlatDevWindowSetImplementation("sdl");
    }
};

TEST_F(PlatDevWinRec, AWindowTellsItsProcedureOfItsLifeAndItsMoves) {
    PlatRect outer = {100, 50, 500, 350};
    PlatWindow* window = s_api->create("Tarnhollow", &outer, Proc, (void*)0x1234);
    ASSERT_TRUE(window);
    EXPECT_EQ(s_seen, (std::vector<Seen>{{PLAT_MSG_CREATE, 0, 0x1234}}));
    EXPECT_EQ(s_api->getUser(window), (void*)0x1234);
    PlatRect o, c;
    s_api->getRects(window, &o, &c);
    // The insets are 4 at the left, right and bottom and 24 at the top: 100 + 4, 50 + 24, 500 - 4,
    // 350 - 4.
    EXPECT_EQ(std::vector<int32_t>({c.left, c.top, c.right, c.bottom}), std::vector<int32_t>({104, 74, 496, 346}))
        << "the frame's insets around the client area";
    // A move reports the client area's new place and size, only what
    // changed.
    s_seen.clear();
    // Still 400x300 as at creation, so only the move is told, with the client corner (4, 24).
    PlatRect moved = {0, 0, 400, 300};
    s_api->move(window, &moved);
    EXPECT_EQ(s_seen, (std::vector<Seen>{{PLAT_MSG_MOVE, 0, Pack(4, 24)}}));
    s_seen.clear();
    // The corner stays, so only the size is told: 640 - 8 = 632 by 300 - 28 = 272.
    PlatRect sized = {0, 0, 640, 300};
    s_api->move(window, &sized);
    EXPECT_EQ(s_seen, (std::vector<Seen>{{PLAT_MSG_SIZE, PLAT_SIZE_RESTORED, Pack(632, 272)}}));
    // Without a frame the client area stays where it was.
    s_api->setStyle(window, PLAT_STYLE_TOPMOST);
    s_api->getRects(window, &o, &c);
    // The outer rectangle shrinks to the former client area, with right edge 640 - 4 and bottom
    // edge 300 - 4.
    EXPECT_EQ(std::vector<int32_t>({o.left, o.top, o.right, o.bottom}), std::vector<int32_t>({4, 24, 636, 296}));
    s_seen.clear();
    s_api->destroy(window);
    EXPECT_EQ(Messages(), std::vector<uint32_t>{PLAT_MSG_DESTROY});
    EXPECT_FALSE(s_api->exists(window));
}

TEST_F(PlatDevWinRec, TheNearestMonitorIsTheOneMostOfTheWindowIsOn) {
    PlatDevWinRecProfile profile = PlatDevWinRecDefaultProfile();
    // Added after the default monitor 1, so these two answer to the numbers 2 and 3.
    profile.monitors.push_back({{1024, 0, 2048, 768}, {1024, 0, 2048, 738}});
    profile.monitors.push_back({{-800, 0, 0, 600}, {-800, 0, 0, 600}});
    PlatDevWinRecSetProfile(profile);
    // The second case has 124 columns left of x = 1024 and 276 right of it, so monitor 2 wins; the
    // third has 24 against 76. The fourth has 100 columns left of 0 and 50 right of it, which
    // gives monitor 3.
    const struct {
        PlatRect outer;
        uint32_t monitor;
    } cases[] = {
        {{0, 0, 200, 200}, 1},      {{900, 0, 1300, 200}, 2},  {{1000, 0, 1100, 200}, 2},
        {{-100, 0, 50, 100}, 3},    {{3000, 100, 3100, 200}, 2},  // off every monitor: the nearest
        {{-2000, 0, -1900, 100}, 3},
    };
    PlatRect first = {0, 0, 10, 10};
    PlatWindow* window = s_api->create("", &first, Proc, nullptr);
    for (const auto& c : cases) {
        s_api->move(window, &c.outer);
        EXPECT_EQ(s_api->monitorFromWindow(window), c.monitor) << c.outer.left;
    }
    PlatRect rect, work;
    ASSERT_TRUE(s_api->monitorInfo(2, &rect, &work));
    EXPECT_EQ(work.bottom, 738);
    // There are three monitors, so number 4 must be refused.
    EXPECT_FALSE(s_api->monitorInfo(4, &rect, &work));
    s_api->workArea(&work);
    EXPECT_EQ(work.bottom, 728) << "the primary monitor's";
    s_api->destroy(window);
}

TEST_F(PlatDevWinRec, AltEnterBecomesTheKeyMenuCommandAndTheClassCursorComesUp) {
    PlatRect outer = {0, 0, 100, 100};
    PlatWindow* window = s_api->create("", &outer, Proc, nullptr);
    // Only the first key may turn into a command. Each of the others differs from it in one
    // respect: the previous-state bit, the extended bit or the scan code.
    const struct {
        int64_t lParam;
        bool command;
    } keys[] = {
        {ALT_ENTER, true},
        {ALT_ENTER | 1 << 30, false},  // a repeat
        {ALT_ENTER | 1 << 24, false},  // the keypad's Enter
        {1 | 0x1E << 16 | 1 << 29, false},  // Alt+A
    };
    for (const auto& key : keys) {
        s_seen.clear();
        s_api->send(window, PLAT_MSG_SYSKEYDOWN, 0x0D, key.lParam);
        std::vector<Seen> expected = {{PLAT_MSG_SYSKEYDOWN, 0x0D, key.lParam}};
        // The command follows the key message because the default handling sends it after Proc has
        // recorded the key.
        if (key.command)
            expected.push_back({PLAT_MSG_SYSCOMMAND, PLAT_SC_KEYMENU, '\r'});
        EXPECT_EQ(s_seen, expected) << std::hex << key.lParam;
    }
    // The set-cursor message puts up the class cursor: a mask bit set hides
    // its pixel.
    uint32_t colour[32 * 32];
    // One bit a pixel, four bytes a row, the highest bit leftmost. Byte 5 is thus the second byte
    // of row 1, columns 8 to 15, and its lowest bit is column 15.
    uint8_t mask[32 * 4] = {};
    for (uint32_t i = 0; i < 32 * 32; ++i)
        colour[i] = 0x00102030 + i;
    mask[0] = 0x80;  // pixel (0, 0)
    mask[5] = 0x01;  // pixel (15, 1)
    PlatCursor* cursor = s_api->cursorCreate(colour, 32, mask, 3, 4);
    s_api->setClassCursor(window, cursor);
    // Setting the class cursor does not show it yet; the set-cursor message does.
    EXPECT_EQ(PlatDevWinRecCurrentCursor(), nullptr);
    // The low half 1 is Win32's hit code for the client area; the high half is the mouse message
    // that caused this one.
    s_api->send(window, PLAT_MSG_SETCURSOR, 0, Pack(1, PLAT_MSG_MOUSEMOVE));
    EXPECT_EQ(PlatDevWinRecCurrentCursor(), cursor);
    PlatDevWinRecCursor pixels;
    ASSERT_TRUE(PlatDevWinRecCursorGet(cursor, &pixels));
    // A masked pixel keeps its colour and loses only its alpha. The neighbours at 1 and 32 + 14
    // show that no other bit was taken for it.
    EXPECT_EQ(pixels.argb[0], 0x00102030u);
    EXPECT_EQ(pixels.argb[1], 0xFF102031u);
    EXPECT_EQ(pixels.argb[32 + 15], 0x00102030u + 47);
    EXPECT_EQ(pixels.argb[32 + 14], 0xFF102030u + 46);
    // A destroyed cursor is no window's cursor.
    s_api->cursorDestroy(cursor);
    EXPECT_EQ(PlatDevWinRecCurrentCursor(), nullptr);
    PlatDevWinRecWindow state;
    ASSERT_TRUE(PlatDevWinRecGet(window, &state));
    EXPECT_EQ(state.classCursor, nullptr);
    s_api->destroy(window);
}

// ---------------------------------------------------------------------------
// The SDL implementation

class PlatDevWinSdl : public testing::Test {
protected:
    // Made anew for each test. TearDown destroys it if it still exists, so a test that frees it
    // for good must set this to null.
    PlatWindow* window = nullptr;

    // Once for the whole suite; without a display each test skips itself in SetUp.
    static void SetUpTestSuite() { s_display = EnsureDisplay(); }
    void SetUp() override {
        if (!s_display || !PlatWindowAvailable())
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(PlatDevWindowSetImplementation("sdl"));
        s_api = PlatDevWindowGetApi();
        ASSERT_EQ(s_api, PlatDevWindowSdlApi());
        s_seen.clear();
        PlatRect outer = {50, 60, 370, 300};
        window = s_api->create("Tarnhollow", &outer, Proc, (void*)0x77);
        ASSERT_TRUE(window);
        s_api->show(window, true);
        // Lets the messages of the first showing arrive now, so that they do not turn up in the
        // middle of a test.
        Pump(100);
    }
    void TearDown() override {
        if (window && s_api->exists(window))
            s_api->destroy(window);
    }
    // The window's messages through its procedure, as the input pump hands
    // them on.
    static void Pump(int ms) {
        const PlatInputApi* input = PlatInputGetApi();
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Runs at least once, and empties the queue on each turn. It goes on until the time is up
        // because the X server's events come late, after the call that caused them has returned.
        do {
            PlatWndMsg msg;
            while (input->nextMessage(&msg, true))
                input->dispatchMessage(&msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
    }
    static bool s_display;
};
bool PlatDevWinSdl::s_display;

TEST_F(PlatDevWinSdl, OwnMovesAreToldAtOnceAndTheirEchoTellsNothing) {
    EXPECT_EQ(s_api->getUser(window), (void*)0x77);
    s_seen.clear();
    // Still 320x240, so only the place changes. In this implementation the client corner is the
    // outer corner itself, without the recording one's insets.
    PlatRect outer = {200, 100, 520, 340};
    s_api->move(window, &outer);
    // Checked without pumping: the message must have been sent before move returned.
    EXPECT_EQ(s_seen, (std::vector<Seen>{{PLAT_MSG_MOVE, 0, Pack(200, 100)}})) << "the size did not change";
    s_seen.clear();
    Pump(100);
    // Other messages may come during the pump; only a second move or size would be the echo.
    for (const Seen& seen : s_seen)
        EXPECT_TRUE(seen.message != PLAT_MSG_MOVE && seen.message != PLAT_MSG_SIZE) << seen.message;
    // The window system's own move and size are told when they come.
    std::string id = std::to_string(PlatWindowNativeId(window));
    // xdotool acts as another X client, so the window did not ask for this change itself. --sync
    // waits until it has happened, and a non-zero exit fails the test.
    ASSERT_EQ(std::system(("xdotool windowmove --sync " + id + " 10 20 windowsize --sync " + id + " 100 80").c_str()),
              0);
    // Nothing has been pumped since the change, so its events are still waiting and clearing here
    // loses none.
    s_seen.clear();
    Pump(200);
    std::vector<Seen> moves;
    for (const Seen& seen : s_seen) {
        if (seen.message == PLAT_MSG_MOVE || seen.message == PLAT_MSG_SIZE)
            moves.push_back(seen);
    }
    EXPECT_EQ(moves, (std::vector<Seen>{{PLAT_MSG_MOVE, 0, Pack(10, 20)},
                                        {PLAT_MSG_SIZE, PLAT_SIZE_RESTORED, Pack(100, 80)}}));
    PlatRect client;
    s_api->getRects(window, nullptr, &client);
    // The rectangle follows the outside change: 10 + 100 = 110 and 20 + 80 = 100.
    EXPECT_EQ(std::vector<int32_t>({client.left, client.top, client.right, client.bottom}),
              std::vector<int32_t>({10, 20, 110, 100}));
}

TEST_F(PlatDevWinSdl, WindowEventsBecomeTheDeviceWindowsMessages) {
    Uint32 id = SDL_GetWindowID(PlatWindowSdl(window));
    // Builds the event by hand and hands it straight to the translation, so the real window is
    // neither minimised nor closed.
    auto event = [&](Uint8 kind) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = kind;
        return e;
    };
    // The messages each event must give, in this order; the focus alone gives four.
    const struct {
        Uint8 kind;
        std::vector<uint32_t> messages;
    } cases[] = {
        {SDL_WINDOWEVENT_MINIMIZED, {PLAT_MSG_SIZE}},
        {SDL_WINDOWEVENT_MAXIMIZED, {PLAT_MSG_SYSCOMMAND}},
        {SDL_WINDOWEVENT_ENTER, {PLAT_MSG_SETCURSOR}},
        {SDL_WINDOWEVENT_CLOSE, {PLAT_MSG_CLOSE}},
        {SDL_WINDOWEVENT_FOCUS_GAINED, {PLAT_MSG_ACTIVATEAPP, PLAT_MSG_ACTIVATE, PLAT_MSG_IME_SETCONTEXT, PLAT_MSG_SETFOCUS}},
    };
    for (const auto& c : cases) {
        SDL_Event e = event(c.kind);
        PlatWndMsg out[8];
        unsigned n = PlatInputTranslateEvent(&e, out, 8);
        std::vector<uint32_t> messages;
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].window, window);
            messages.push_back(out[i].message);
        }
        EXPECT_EQ(messages, c.messages) << (int)c.kind;
        if (c.kind == SDL_WINDOWEVENT_MINIMIZED) {
            EXPECT_EQ(out[0].wParam, PLAT_SIZE_MINIMIZED);
        }
        if (c.kind == SDL_WINDOWEVENT_MAXIMIZED) {
            EXPECT_EQ(out[0].wParam, PLAT_SC_MAXIMIZE);
        }
    }
    // A display change reaches every device window.
    SDL_Event display{};
    display.type = SDL_DISPLAYEVENT;
    PlatWndMsg out[4];
    // One message, because the fixture's window is the only device window.
    ASSERT_EQ(PlatInputTranslateEvent(&display, out, 4), 1u);
    EXPECT_EQ(out[0].message, PLAT_MSG_DISPLAYCHANGE);
    // The new size of the display, here that of the test's own screen.
    EXPECT_EQ(out[0].lParam, Pack(1024, 768));
    // Its messages go to its procedure; those of a plain window do not.
    s_seen.clear();
    PlatWndMsg msg = {window, PLAT_MSG_SYSKEYDOWN, 0x0D, ALT_ENTER};
    EXPECT_TRUE(PlatInputGetApi()->dispatchMessage(&msg));
    // The procedure got the key, and its default handling then sent the command.
    EXPECT_EQ(Messages(), (std::vector<uint32_t>{PLAT_MSG_SYSKEYDOWN, PLAT_MSG_SYSCOMMAND}));
    PlatWindow* plain = PlatWindowCreate("plain", 50, 50, false, 0);
    ASSERT_TRUE(plain);
    msg.window = plain;
    // A plain window has no procedure, so the dispatch reports the message as not handled.
    EXPECT_FALSE(PlatInputGetApi()->dispatchMessage(&msg));
    PlatWindowDestroy(plain);
}

// The click that gives the window the focus is the player's first click in
// the game: it reaches the procedure, also when the pump sees the pointer
// come in, the focus and the click together (as a game pumping once a frame
// does).
TEST_F(PlatDevWinSdl, TheClickThatFocusesTheWindowReachesItsProcedure) {
    if (std::system("command -v xdotool >/dev/null 2>&1"))
        GTEST_SKIP() << "no xdotool";
    // Takes the focus first, so that the click below has to bring it back to the device window.
    PlatWindow* other = PlatWindowCreate("other", 50, 50, false, 0);
    ASSERT_TRUE(other);
    std::string otherId = std::to_string(PlatWindowNativeId(other)), id = std::to_string(PlatWindowNativeId(window));
    // The pointer is parked at (1000, 700), outside the window, so that it has to come in with the
    // click.
    ASSERT_EQ(
        std::system(("xdotool windowmap --sync " + id + " windowfocus --sync " + otherId + " mousemove 1000 700").c_str()),
        0);
    Pump(100);
    s_seen.clear();
    // Focus, movement and click are all made before the next pump, which therefore finds them
    // together. With --window the position counts from the window's corner, hence (30, 40) below.
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + id + " mousemove --window " + id + " 30 40 click 1").c_str()),
              0);
    Pump(200);
    std::vector<Seen> buttons;
    // LBUTTONDOWN + 1 is the button's release; the press and the release must each come once.
    for (const Seen& seen : s_seen)
        if (seen.message == PLAT_MSG_LBUTTONDOWN || seen.message == PLAT_MSG_LBUTTONDOWN + 1)
            buttons.push_back(seen);
    EXPECT_EQ(buttons,
              (std::vector<Seen>{{PLAT_MSG_LBUTTONDOWN, 0, Pack(30, 40)}, {PLAT_MSG_LBUTTONDOWN + 1, 0, Pack(30, 40)}}))
        << ::testing::PrintToString(Messages());
    PlatWindowDestroy(other);
}

// A window first shown where it was made tells its place and size then:
// nothing told them before, and its input's positions are scaled by them.
TEST_F(PlatDevWinSdl, TheFirstShowTellsThePlaceAndSizeOnce) {
    s_seen.clear();
    PlatRect outer = {40, 30, 240, 130};
    PlatWindow* fresh = s_api->create("fresh", &outer, Proc, nullptr);
    ASSERT_TRUE(fresh);
    PlatRect client;
    s_api->getRects(fresh, nullptr, &client);
    // Drops the messages of the creation, so that only those of showing and hiding are left.
    s_seen.clear();
    // The hide and second show must add nothing to the place and size that the first show told.
    s_api->show(fresh, true);
    s_api->show(fresh, false);
    s_api->show(fresh, true);
    std::vector<Seen> told;
    for (const Seen& seen : s_seen)
        if (seen.message == PLAT_MSG_MOVE || seen.message == PLAT_MSG_SIZE)
            told.push_back(seen);
    // The expected values come from getRects, so the test does not depend on where the window
    // really went.
    EXPECT_EQ(told, (std::vector<Seen>{{PLAT_MSG_MOVE, 0, Pack(client.left, client.top)},
                                       {PLAT_MSG_SIZE, PLAT_SIZE_RESTORED,
                                        Pack(client.right - client.left, client.bottom - client.top)}}));
    s_api->destroy(fresh);
}

TEST_F(PlatDevWinSdl, ADestroyedWindowStaysForItsContextWithoutAnswering) {
    // The context holds its own reference to the window, which keeps the wrapper readable after
    // the destroy below.
    PlatGlContext* context = PlatGlContextCreate(window);
    ASSERT_TRUE(context);
    s_seen.clear();
    s_api->destroy(window);
    EXPECT_EQ(Messages(), std::vector<uint32_t>{PLAT_MSG_DESTROY});
    EXPECT_FALSE(s_api->exists(window));
    // It was 0x77 before: a destroyed window gives up its user pointer even while its memory lives
    // on.
    EXPECT_EQ(s_api->getUser(window), nullptr);
    PlatWndMsg msg = {window, PLAT_MSG_CLOSE, 0, 0};
    EXPECT_FALSE(PlatInputGetApi()->dispatchMessage(&msg));
    // The context still draws; its swaps show nothing.
    EXPECT_TRUE(PlatGlMakeCurrent(context));
    PlatGlSwap(context);
    // Drops the last reference, and the wrapper goes with it.
    PlatGlContextDestroy(context);
    // The pointer is dead now; null keeps TearDown from asking about it.
    window = nullptr;
    // A plain window takes no context.
    PlatWindow* plain = PlatWindowCreate("plain", 50, 50, false, 0);
    EXPECT_EQ(PlatGlContextCreate(plain), nullptr);
    PlatWindowDestroy(plain);
}

TEST_F(PlatDevWinSdl, ClassCursorsAndClippingFollowTheWindow) {
    // 16 bits a pixel, to match the depth passed to cursorCreate; the mask of zeros leaves each
    // pixel visible.
    uint16_t colour[32 * 32];
    for (uint16_t& c : colour)
        c = 0xF800;  // red in R5G6B5
    uint8_t mask[32 * 4] = {};
    PlatCursor* cursor = s_api->cursorCreate(colour, 16, mask, 1, 2);
    ASSERT_TRUE(cursor);
    s_api->setCursor(cursor);
    EXPECT_EQ(SDL_GetCursor(), cursor->cursor);
    s_api->setCursor(nullptr);
    EXPECT_NE(SDL_GetCursor(), cursor->cursor) << "none hides the cursor";
    s_api->setClassCursor(window, cursor);
    // Only this message puts the class cursor up, as in the recording implementation.
    s_api->send(window, PLAT_MSG_SETCURSOR, 0, 0);
    EXPECT_EQ(SDL_GetCursor(), cursor->cursor);
    s_api->cursorDestroy(cursor);
    EXPECT_NE(SDL_GetCursor(), nullptr);
    // Clipping to a window shows as SDL's grab on it; null must release the grab.
    s_api->clipCursor(window);
    EXPECT_TRUE(SDL_GetWindowGrab(PlatWindowSdl(window)));
    s_api->clipCursor(nullptr);
    EXPECT_FALSE(SDL_GetWindowGrab(PlatWindowSdl(window)));
}

TEST_F(PlatDevWinSdl, ADialogOwnsTheDeviceWindowAndHidesItWhenTopMost) {
    // Runs once framed and once topmost; only the topmost window must vanish behind the dialog.
    for (bool topmost : {false, true}) {
        s_api->setStyle(window, topmost ? PLAT_STYLE_TOPMOST : PLAT_STYLE_FRAME);
        s_api->show(window, true);
        // The pointer is confined and the cursor hidden first, so that the checks below prove the
        // dialog undoes both.
        s_api->clipCursor(window);
        SDL_ShowCursor(SDL_DISABLE);
        const PlatDialogControl controls[] = {{1, PLAT_CONTROL_BUTTON, 10, 10, 50, 14}};
        PlatDialog* dialog = PlatDialogCreate("Crash", 120, 60, controls, 1);
        ASSERT_TRUE(dialog);
        PlatDialogOwnDeviceWindow(dialog);
        SDL_SysWMinfo info;
        // SDL refuses the query unless the version is filled in.
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(SDL_GetWindowFromID(PlatDialogWindowId(dialog)), &info));
        // The dialog's X window must name the device window as its owner in both cases, also when
        // that one is hidden.
        EXPECT_EQ(TransientFor((uint64_t)info.info.x11.window), PlatWindowNativeId(window)) << topmost;
        EXPECT_EQ(s_api->isVisible(window), !topmost);
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
        EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
        EXPECT_FALSE(SDL_GetWindowGrab(PlatWindowSdl(window)));
        PlatDialogDestroy(dialog);
    }
}

}  // namespace
