/*
 * Tests the window library through its public calls: the function table, fonts, windows and
 * dialogs. The font and table tests need no display; those on the PlatWindowTest fixture are
 * skipped when none can be had. Icons are read back from the X server through WindowIcon, so the
 * check does not rest on the library's own record. The program's icon and whether any window is
 * seen are shared by the whole process, so the tests destroy their windows and clear the icon
 * before they end.
 */
#include "platform/window/platdialog.h"
#include "platform/window/platwindow.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/window/platwindowint.h"
#include "tests/support/testdisplay.h"

// The window's icon as the X server holds it (wmicon.cpp).
std::vector<uint32_t> WindowIcon(uint64_t window);

namespace {

TEST(PlatWindowApi, EverySlotIsFilled) {
    const PlatWindowApi* api = PlatWindowGetApi();
    using Slot = void (*)();
    // The table is read below as an array of function pointers, so its size must be a whole number
    // of them.
    static_assert(sizeof(PlatWindowApi) % sizeof(Slot) == 0);
    Slot slots[sizeof(PlatWindowApi) / sizeof(Slot)];
    // Copying the bytes allows the members to be walked by index, so a slot added later is checked
    // without a change here.
    memcpy(slots, api, sizeof(slots));
    for (size_t i = 0; i < std::size(slots); ++i)
        EXPECT_NE(slots[i], nullptr) << i;
    // A null check cannot tell two swapped entries apart, so two slots are compared with the
    // functions they should hold.
    EXPECT_EQ(api->windowCreate, &PlatWindowCreate);
    EXPECT_EQ(api->messageBox, &PlatMessageBox);
}

TEST(PlatFont, MeasuresFitsAndDrawsWithinTheClip) {
    PlatFont* font = PlatFontOpen(16, false, false);
    ASSERT_NE(font, nullptr);
    EXPECT_GT(PlatFontHeight(font), 0);
    EXPECT_LT(PlatFontTextWidth(font, "iii", 3), PlatFontTextWidth(font, "WWW", 3));
    int width = PlatFontTextWidth(font, "abc", 3);
    // The limit is exactly the width of "abc": text that just fills the space still fits.
    EXPECT_EQ(PlatFontFitChars(font, "abcdef", 6, width), 3);
    EXPECT_EQ(PlatFontFitChars(font, "abcdef", 6, 0), 0);
    EXPECT_EQ(PlatFontFitChars(font, "\xc3\xa4\xc3\xa4", 4, 1000), 2);  // characters, not bytes
    // Black text on white, clipped to the left half of a 64 x 32 image.
    std::vector<uint8_t> pixels(64 * 32 * 3, 0xFF);
    PlatFontDraw(font, pixels.data(), 64, 32, 0, 0, 0x000000, "WWWWWWWW", 8, 0, 0, 32, 32);
    bool inside = false, outside = false;
    // Rows are packed at three bytes a pixel with no padding. The first byte is enough to find
    // ink, as black on white changes all three.
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 64; ++x)
            (x < 32 ? inside : outside) |= pixels[(y * 64 + x) * 3] != 0xFF;
    EXPECT_TRUE(inside);
    EXPECT_FALSE(outside);
    PlatFontClose(font);
    PlatFont* mono = PlatFontOpenMono(12);
    ASSERT_NE(mono, nullptr);
    // Fixed pitch: ten narrow and ten wide letters take the same advance, but
    // for a pixel of overhang.
    EXPECT_NEAR(PlatFontTextWidth(mono, "iiiiiiiiii", 10), PlatFontTextWidth(mono, "WWWWWWWWWW", 10), 2);
    PlatFontClose(mono);
}

// The body runs in a child process, so the changed driver does not reach the other tests. Exit
// code 0 means that no window was available and both create calls returned null. GoogleTest runs
// suites whose names end in DeathTest ahead of the others.
TEST(PlatWindowDeathTest, DummyDriverMeansNoWindowOrDialog) {
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            bool none = !PlatWindowAvailable() && !PlatWindowCreate("x", 10, 10, false, 0) &&
                        !PlatDialogCreate("x", 10, 10, nullptr, 0);
            _exit(none ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The display is set up once for the suite, and its result is static because SetUpTestSuite is.
// Each test then checks it again in SetUp, where a skip keeps the body from running.
struct PlatWindowTest : testing::Test {
    static void SetUpTestSuite() { s_display = EnsureDisplay(); }
    void SetUp() override {
        if (!s_display || !PlatWindowAvailable())
            GTEST_SKIP() << "no display";
    }
    static bool s_display;
};
bool PlatWindowTest::s_display;

TEST_F(PlatWindowTest, WindowKeepsItsSlotSizeAndTimer) {
    PlatWindow* window = PlatWindowCreate("Tarnhollow", 200, 100, true, 5);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(PlatWindowSlot(window), 5u);
    int width = 0, height = 0;
    PlatWindowGetClientSize(window, &width, &height);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
    EXPECT_NE(PlatWindowNativeId(window), 0u);
    std::vector<uint8_t> image(200 * 100 * 3, 0x80);
    PlatWindowPresent(window, image.data(), 200, 100);
    // The timer's events name the window; other events may come first.
    PlatWindowSetTimer(window, 5);
    PlatEvent event{};
    bool timer = false;
    // The count bounds the loop, so a timer that never fires ends in a failed check after 1000
    // tries rather than a loop without end.
    for (int i = 0; i < 1000 && !timer; ++i)
        timer = PlatWindowNextEvent(&event, true) && event.type == PLAT_EVENT_TIMER && event.window == window;
    EXPECT_TRUE(timer);
    PlatWindowKillTimer(window);
    PlatWindowDestroy(window);
}

// The icon set for the program is every new window's, as the window
// system shows it (read back from the X server).
// A window counts as seen from when it is shown until it is hidden,
// minimised or destroyed, whichever loop hears of it; dialogs count too.
TEST_F(PlatWindowTest, WindowsAreSeenWhileShown) {
    // Holds only if the tests before this one destroyed or hid their windows.
    EXPECT_FALSE(PlatWindowAnySeen());
    PlatWindow* window = PlatWindowCreate("Tarnhollow", 100, 50, true, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(PlatWindowAnySeen());
    PlatWindowHide(window);
    EXPECT_FALSE(PlatWindowAnySeen());
    PlatDialog* dialog = PlatDialogCreate("Tarnhollow", 100, 50, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(PlatWindowAnySeen());
    PlatDialogDestroy(dialog);
    EXPECT_FALSE(PlatWindowAnySeen());
    // Raising a hidden window shows it again, so it counts as seen once more.
    PlatWindowRaise(window);
    EXPECT_TRUE(PlatWindowAnySeen());
    // What a window manager tells of minimising and restoring.
    auto told = [&](Uint8 what) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = what;
        event.window.windowID = SDL_GetWindowID(PlatWindowSdl(window));
        SDL_PushEvent(&event);
        // The event is thrown away before any loop can fetch it. The checks after it pass only if
        // the library notes the change as the event is pushed, not when it is read from the queue.
        SDL_FlushEvent(SDL_WINDOWEVENT);
    };
    told(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_FALSE(PlatWindowAnySeen());
    told(SDL_WINDOWEVENT_RESTORED);
    EXPECT_TRUE(PlatWindowAnySeen());
    PlatWindowDestroy(window);
    EXPECT_FALSE(PlatWindowAnySeen());
}

// The icon is taken when a window is created: clearing it straight afterwards must not touch the
// window already made, but the next one has none.
TEST_F(PlatWindowTest, NewWindowsCarryTheProgramsIcon) {
    const int size = 16;
    std::vector<uint8_t> rgba((size_t)size * size * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = (uint8_t)(i * 7 + i / 64);
    PlatWindowSetIcon(rgba.data(), size);
    PlatWindow* window = PlatWindowCreate("Tarnhollow", 100, 50, true, 0);
    PlatWindowSetIcon(nullptr, 0);
    ASSERT_NE(window, nullptr);
    const std::vector<uint32_t> icon = WindowIcon(PlatWindowNativeId(window));
    // The icon is a property of the window, so it has to be read before this. Destroying the
    // window ahead of the checks also means a failed one leaves none behind.
    PlatWindowDestroy(window);
    ASSERT_EQ(icon.size(), 2u + size * size);
    EXPECT_EQ(icon[0], (uint32_t)size);
    EXPECT_EQ(icon[1], (uint32_t)size);
    for (int i = 0; i < size * size; ++i) {
        const uint8_t* p = &rgba[(size_t)i * 4];
        // Bytes come in as red, green, blue, alpha and are held with alpha on top: the first
        // pixel, 0, 7, 14, 21, becomes 0x1500070E.
        const uint32_t argb = (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        ASSERT_EQ(icon[2 + i], argb) << i;
    }
    // None set: none shown.
    window = PlatWindowCreate("Tarnhollow", 100, 50, true, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(WindowIcon(PlatWindowNativeId(window)).empty());
    PlatWindowDestroy(window);
}

// Controls are addressed by the id that comes first in each entry, not by their place in the
// array.
TEST_F(PlatWindowTest, DialogControlsKeepTextChecksAndVisibility) {
    const PlatDialogControl controls[] = {
        {1, PLAT_CONTROL_EDIT, 10, 10, 100, 30},
        {2, PLAT_CONTROL_CHECKBOX, 10, 50, 100, 10},
        {3, PLAT_CONTROL_BUTTON, 10, 70, 50, 14},
    };
    PlatDialog* dialog = PlatDialogCreate("Tarnhollow", 200, 100, controls, (unsigned)std::size(controls));
    ASSERT_NE(dialog, nullptr);
    PlatDialogSetText(dialog, 1, "Fell \xc3\xa4 over");
    char text[64];
    // The result counts bytes without the terminator: ten ones for the plain letters and spaces,
    // and two for the a with dots.
    EXPECT_EQ(PlatDialogGetText(dialog, 1, text, sizeof(text)), 12u);
    EXPECT_STREQ(text, "Fell \xc3\xa4 over");
    // A short buffer ends at a character boundary.
    EXPECT_EQ(PlatDialogGetText(dialog, 1, text, 7), 5u);
    EXPECT_STREQ(text, "Fell ");
    // An id that no control has gives an empty result of length 0.
    EXPECT_EQ(PlatDialogGetText(dialog, 99, text, sizeof(text)), 0u);
    EXPECT_FALSE(PlatDialogGetCheck(dialog, 2));
    PlatDialogSetCheck(dialog, 2, true);
    EXPECT_TRUE(PlatDialogGetCheck(dialog, 2));
    EXPECT_TRUE(PlatDialogControlVisible(dialog, 3));
    PlatDialogShowControl(dialog, 3, false);
    EXPECT_FALSE(PlatDialogControlVisible(dialog, 3));
    int x, y, w, h;
    PlatDialogControlRect(dialog, 2, &x, &y, &w, &h);
    // Just the sign is checked, so the rectangle need not equal the numbers the control was
    // created with.
    EXPECT_GT(w, 0);
    EXPECT_GT(y, 0);
    EXPECT_NE(PlatDialogWindowId(dialog), 0u);
    PlatDialogDestroy(dialog);
}

}  // namespace
