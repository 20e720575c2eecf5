/*
 * Exercises the windows against a real display where there is one, and without window services or
 * a display where a null window is the expected answer. Tests create a window with an owner
 * object; redraws and the message pump call back into that owner, which records what it was given
 * for the test to compare. Two tests fork a second copy of the process to see that the running
 * copy's window gets raised. The window services are a process-wide pointer, which the fixture
 * installs before a test and clears after it.
 */
#include "base/os/oswindow.h"
#include "base/os/osicon.h"
#include "tests/support/testdisplay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/os/osinput.h"
#include "base/os/oslock.h"
#include "base/os/ospath.h"
#include "base/os/ostime.h"
#include "base/rtl/str.h"
#include "platform/window/platwindow.h"
#include "tests/support/testlog.h"

namespace {

// Draws text when asked to paint and keeps the outcome for the test. Painting measures with the
// window and the font, so a test that has text or cases to draw sets both before it asks for a
// redraw.
struct TextOwner : IOsWindowOwner {
    OsWindow* window = nullptr;
    unsigned font = 0;
    int paints = 0;
    int idles = 0;
    const char16_t* text = u"";
    OsRect rect{20, 20, 220, 200};
    std::vector<std::u16string> lines;
    // Cases run while painting: text, fitting text that sets the width, rest.
    struct WrapCase {
        const char16_t* text;
        const char16_t* fits;
        uint32_t flags;
        const char16_t* rest;
    };
    std::vector<WrapCase> cases;
    std::vector<std::u16string> rests;

    void Idle() override { ++idles; }
    void Input(const OsInputRecord* record) override { records.push_back(record->type); }
    std::vector<uint32_t> records;
    // The results are cleared at the start, so they describe the latest paint however many there
    // were. The pixel buffer goes unused, as the drawing is left to OsWindowDrawText.
    void Paint(uint8_t*, unsigned) override {
        ++paints;
        lines.clear();
        int fh = (int)OsWindowFontHeight(window, font);
        OsRect r = rect;
        // One call draws one line and hands back where the next begins. With a 14-pixel font the
        // step is 18, so the 180 pixels of the rectangle take at most 10 lines.
        for (const char16_t* t = text; *t && r.top < rect.bottom; r.top += fh + 4) {
            const char16_t* rest = nullptr;
            OsWindowDrawText(window, font, 0x000000, &r, OS_TEXT_WRAP, t, &rest);
            // The stretch from the start to the rest is what this line consumed, including a space
            // at the break.
            lines.emplace_back(t, rest);
            t = rest;
        }
        rests.clear();
        for (const WrapCase& c : cases) {
            // The width is measured from a sample text, so the cases hold whatever the font's real
            // metrics are.
            OsRect cr{0, 0, (int)OsWindowTextWidth(window, font, c.fits), 40};
            const char16_t* rest = nullptr;
            OsWindowDrawText(window, font, 0x0000FF, &cr, c.flags, c.text, &rest);
            rests.emplace_back(rest);
        }
    }
};

// A window dump held in memory, with the header fields needed to find and take apart a pixel.
// Pixel does no bounds check: it relies on ReadXwd having accepted the dump and on coordinates
// inside the image.
struct Xwd {
    uint32_t width = 0, height = 0, bitsPerPixel = 0, bytesPerLine = 0, byteOrder = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    std::string data;
    size_t pixelsAt = 0;
    uint32_t Pixel(unsigned x, unsigned y) const {
        size_t at = pixelsAt + (size_t)y * bytesPerLine + (size_t)x * (bitsPerPixel / 8);
        uint32_t v = 0;
        for (unsigned i = 0; i < bitsPerPixel / 8; ++i) {
            uint32_t b = (uint8_t)data[at + i];
            // Byte order 0 puts the lowest byte first. The bytes 10 20 30 00 (hex) then read as
            // 0x00302010, and as 0x10203000 in the other order.
            v |= byteOrder == 0 ? b << (8 * i) : b << (8 * (bitsPerPixel / 8 - 1 - i));
        }
        return v;
    }
    unsigned Channel(uint32_t pixel, uint32_t mask) const {
        // The loop below ends when the mask's lowest set bit arrives at bit 0, which a zero mask
        // would never reach. Pixel 0x123456 with mask 0x00FF00 gives 0x34.
        if (!mask)
            return 0;
        while (!(mask & 1)) {
            mask >>= 1;
            pixel >>= 1;
        }
        return pixel & mask;
    }
    bool Dark(unsigned x, unsigned y) const {
        uint32_t p = Pixel(x, y);
        // Dark means that the three channels average below 128, which presumes 8 bits for each.
        return Channel(p, redMask) + Channel(p, greenMask) + Channel(p, blueMask) < 3 * 128;
    }
};

// Reads a window dump in the X window dump format: a big-endian header of
// 32-bit fields, the window name, the colour table, then the pixels.
bool ReadXwd(const std::string& path, Xwd* out) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out->data = ss.str();
    const std::string& d = out->data;
    auto be = [&](size_t i) {
        return ((uint32_t)(uint8_t)d[i * 4] << 24) | ((uint32_t)(uint8_t)d[i * 4 + 1] << 16) |
               ((uint32_t)(uint8_t)d[i * 4 + 2] << 8) | (uint32_t)(uint8_t)d[i * 4 + 3];
    };
    // The fields read below reach up to number 24, or 100 bytes, and the second field has to be
    // the format's version, 7.
    if (d.size() < 100 || be(1) != 7)
        return false;
    uint32_t headerSize = be(0);
    out->width = be(4);
    out->height = be(5);
    out->byteOrder = be(7);
    out->bitsPerPixel = be(11);
    out->bytesPerLine = be(12);
    out->redMask = be(14);
    out->greenMask = be(15);
    out->blueMask = be(16);
    uint32_t colours = be(19);
    // The header size already includes the window name; each colour entry after it takes 12 bytes.
    out->pixelsAt = headerSize + (size_t)colours * 12;
    // A dump shorter than its header promises is refused here, so that later pixel reads stay
    // inside the data.
    return out->bitsPerPixel >= 24 && out->pixelsAt + (size_t)out->bytesPerLine * out->height <= d.size();
}

// The pump does not wait, so the pause gives the display server time to deliver messages: 40
// rounds take at least 200 ms.
void PumpFor(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        OsWindowPump(false);
        usleep(5000);
    }
}

struct WindowTest : testing::Test {
    static void SetUpTestSuite() { s_display = EnsureDisplay(); }
    void SetUp() override {
        // This program shows windows: it installs the window services as the
        // program's start-up does.
        OsWindowApiSet(PlatWindowGetApi());
        if (!s_display)
            GTEST_SKIP() << "no display";
        // Line breaking and font classes depend on the locale, so the tests start from English and
        // change it where they need to.
        setenv("LC_ALL", "en_US.UTF-8", 1);
    }
    // This also runs after a skipped SetUp. The test without window services depends on the
    // pointer being null again.
    void TearDown() override {
        unsetenv("LC_ALL");
        OsWindowApiSet(nullptr);
    }
    static bool s_display;
};
bool WindowTest::s_display;

TEST_F(WindowTest, ClientAreaWordWrapAndScreenshot) {
    TextOwner owner;
    owner.text = u"The quick brown fox jumps over the lazy dog and keeps running far away";
    OsWindow* w = OsWindowCreate(&owner, u"Wrap test", 401, 299, false);
    ASSERT_NE(w, nullptr);
    owner.window = w;
    owner.font = OsWindowAddFont(w, -14, false, false);
    EXPECT_EQ(OsWindowGetCurrent(), w);
    unsigned cw = 0, ch = 0;
    // The client area is rounded up to multiples of 4: 401 becomes 404 and 299 becomes 300.
    OsWindowGetClientSize(w, &cw, &ch);
    EXPECT_EQ(cw, 404u);
    EXPECT_EQ(ch, 300u);
    OsWindowRedraw(w);
    PumpFor(40);
    ASSERT_GT(owner.paints, 0);

    // Every wrapped line but the last ends after a space and fits the width.
    ASSERT_GE(owner.lines.size(), 3u);
    std::u16string joined;
    for (size_t i = 0; i < owner.lines.size(); ++i) {
        const std::u16string& l = owner.lines[i];
        joined += l;
        // The space at a break may hang over the edge, so the width is checked without it. A line
        // of nothing but spaces becomes empty here.
        std::u16string visible = l.substr(0, l.find_last_not_of(u' ') + 1);
        EXPECT_LE((int)OsWindowTextWidth(w, owner.font, visible.c_str()), owner.rect.right - owner.rect.left);
        if (i + 1 < owner.lines.size()) {
            EXPECT_EQ(l.back(), u' ');
        }
    }
    // Put together again, the lines have to give the text exactly, with nothing lost or repeated
    // at the breaks.
    EXPECT_EQ(joined, owner.text);

    // A real screenshot from the X server.
    uint64_t id = OsWindowNativeId(w);
    ASSERT_NE(id, 0u);
    std::string path = std::string(testing::TempDir()) + "oswindow_" + std::to_string(getpid()) + ".xwd";
    std::string cmd = "xwd -silent -id " + std::to_string(id) + " -out '" + path + "'";
    int rc = system(cmd.c_str());
    // Skipping returns from the test at once, so the window has to be destroyed first.
    if (rc != 0) {
        OsWindowDestroy(w);
        GTEST_SKIP() << "xwd is not available";
    }
    Xwd shot;
    ASSERT_TRUE(ReadXwd(path, &shot));
    unlink(path.c_str());
    EXPECT_EQ(shot.width, 404u);
    EXPECT_EQ(shot.height, 300u);
    // Dialog face outside the text, dark text rows inside it, nothing right
    // of the rectangle.
    EXPECT_FALSE(shot.Dark(5, 5));
    // Dividing by the mask's own largest value brings the channel to the range 0 to 255, whatever
    // its width in bits.
    EXPECT_EQ(shot.Channel(shot.Pixel(5, 5), shot.redMask) * 255 / shot.Channel(shot.redMask, shot.redMask), 0xF0u);
    // A band is a run of rows with dark pixels in them. The lines are drawn with 4 extra pixels
    // between them, so each line of text should form one band.
    int bands = 0;
    bool inBand = false;
    for (unsigned y = 0; y < shot.height; ++y) {
        bool dark = false;
        for (unsigned x = 0; x < shot.width; ++x) {
            if (!shot.Dark(x, y))
                continue;
            dark = true;
            EXPECT_LT((int)x, owner.rect.right) << y;
            EXPECT_GE((int)x, owner.rect.left) << y;
        }
        if (dark && !inBand)
            ++bands;
        inBand = dark;
    }
    EXPECT_EQ(bands, (int)owner.lines.size());
    OsWindowDestroy(w);
    EXPECT_EQ(OsWindowGetCurrent(), nullptr);
    EXPECT_EQ(OsWindowPump(false), 0u);
}

TEST_F(WindowTest, WrapRulesAndRest) {
    TextOwner owner;
    // Each case gives a text, the sample that sets the width, the flags and the expected rest. The
    // space or line break where a line ends is consumed, and a line break ends the line even
    // without the wrap flag.
    owner.cases = {
        {u"abcd efgh", u"abcd e", OS_TEXT_WRAP, u"efgh"},
        // A word longer than the width is cut where it stops fitting.
        {u"abcdefghij", u"abcdef", OS_TEXT_WRAP, u"ghij"},
        {u"line one\nline two", u"x", 0, u"line two"},
        {u"ab  \ncd", u"x", 0, u"cd"},
        {u"abc", u"abcdef", OS_TEXT_WRAP, u""},
    };
    OsWindow* w = OsWindowCreate(&owner, u"Rules", 200, 100, true);
    ASSERT_NE(w, nullptr);
    owner.window = w;
    owner.font = OsWindowAddFont(w, 16, false, false);
    OsWindowRedraw(w);
    // No pump runs in between, so the redraw has to have painted by the time it returns.
    ASSERT_EQ(owner.rests.size(), owner.cases.size());
    for (size_t i = 0; i < owner.cases.size(); ++i)
        EXPECT_EQ(owner.rests[i], owner.cases[i].rest) << i;

    // Japanese text settings break inside words.
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    // The width is that of the first case above, but the "e" now stays on the first line and the
    // rest starts inside the word.
    owner.cases = {{u"abcd efgh", u"abcd e", OS_TEXT_WRAP, u"fgh"}};
    OsWindowRedraw(w);
    ASSERT_EQ(owner.rests.size(), 1u);
    EXPECT_EQ(owner.rests[0], u"fgh");

    // Outside painting nothing is drawn and the rest is the text.
    const char16_t* rest = nullptr;
    OsRect r{0, 0, 10, 10};
    // While painting, the rest would be "b", after the line break; here it is the whole text.
    OsWindowDrawText(w, owner.font, 0, &r, 0, u"a\nb", &rest);
    EXPECT_EQ(std::u16string(rest), u"a\nb");
    OsWindowDestroy(w);
}

TEST_F(WindowTest, PumpIdleFontsAndClose) {
    TextOwner owner;
    OsWindow* w = OsWindowCreate(&owner, u"Pump", 100, 100, false);
    ASSERT_NE(w, nullptr);
    owner.window = w;
    unsigned small = OsWindowAddFont(w, -11, false, false);
    unsigned mid = OsWindowAddFont(w, 12, true, false);
    unsigned big = OsWindowAddFont(w, -18, false, true);
    // The sign of the size does not reach the measured height: -11 gives 11 and -18 gives 18.
    EXPECT_EQ(OsWindowFontHeight(w, small), 11u);
    EXPECT_EQ(OsWindowFontHeight(w, big), 18u);
    // English text needs no size classes; other languages get them by height.
    EXPECT_EQ(OsWindowFontClass(w, big), 0u);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // The heights 11, 12 and 18 fall into classes 1, 2 and 3. The class follows the locale at the
    // time of the call, not that at the creation of the font.
    EXPECT_EQ(OsWindowFontClass(w, small), 1u);
    EXPECT_EQ(OsWindowFontClass(w, mid), 2u);
    EXPECT_EQ(OsWindowFontClass(w, big), 3u);
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(OsWindowFontClass(w, big), 0u);
    EXPECT_GT(OsWindowTextWidth(w, small, u"wide text"), OsWindowTextWidth(w, small, u"w"));

    // Drain the window's start-up messages, then an empty queue answers at
    // once after the idle calls.
    PumpFor(40);
    int idles = owner.idles;
    unsigned answer = 1;
    // The idle call may not come in the first round if messages are still arriving, so the pump
    // gets up to 50 tries.
    for (int i = 0; i < 50 && owner.idles == idles; ++i)
        answer = OsWindowPump(false);
    EXPECT_EQ(answer, 1u);
    EXPECT_GT(owner.idles, idles);

    // A timer wakes a waiting pump and reaches the owner as a timer record.
    owner.records.clear();
    OsWindowSetTimer(w, 20);
    // This call waits. The timer is stopped right after it, so that exactly one timer record is
    // counted.
    EXPECT_EQ(OsWindowPump(true), 1u);
    OsWindowKillTimer(w);
    EXPECT_EQ(1, std::count(owner.records.begin(), owner.records.end(), (uint32_t)OS_INPUT_TIMER));

    // Closing ends the window's use, so there is no current window and nothing to pump, but the
    // object still has to be destroyed.
    OsWindowClose(w);
    EXPECT_EQ(OsWindowGetCurrent(), nullptr);
    EXPECT_EQ(OsWindowPump(false), 0u);
    OsWindowDestroy(w);
}

// The replacement below is stored as a plain function pointer and cannot capture anything, so the
// window it sees is passed out through a global.
PlatWindow* g_raised = nullptr;

// A second start of the program: the running copy, pumping its window's
// messages, raises its window, and the second copy stops at once.
TEST_F(WindowTest, SecondCopyRaisesTheRunningCopysWindow) {
    // The window services as installed, noting which window is raised.
    static PlatWindowApi api = *PlatWindowGetApi();
    api.windowRaise = [](PlatWindow* window) {
        g_raised = window;
        PlatWindowGetApi()->windowRaise(window);
    };
    OsWindowApiSet(&api);
    struct : IOsWindowOwner {
        void Idle() override {}
        void Input(const OsInputRecord*) override {}
        void Paint(uint8_t*, unsigned) override {}
    } owner;
    OsWindow* w = OsWindowCreate(&owner, u"Running", 100, 100, true);
    ASSERT_NE(w, nullptr);
    // The process number keeps test runs at the same time from taking each other's lock.
    std::string title = "TqTest-window-" + std::to_string(getpid());
    bool timedOut = true;
    // The parent takes the lock before the fork, so the child is certain to find it held.
    ASSERT_EQ(InstanceLockAcquireWait(title.c_str(), &timedOut, 0), 0u);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        bool childTimedOut = false;
        unsigned result = InstanceLockAcquireWait(title.c_str(), &childTimedOut, 20000);
        // Both results travel in the exit code: 1 without a time-out gives 10, with one 11. _exit
        // keeps the child from running the rest of the test program.
        _exit((int)(result * 10 + (childTimedOut ? 1 : 0)));
    }
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 2000 && !ended; ++i) {
        // The parent has to keep pumping while the child waits, because the request to raise the
        // window is answered from the pump.
        PumpFor(1);
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    // A child that never ended is killed and waited for, so it does not outlive the test.
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 10) << status;
    ASSERT_NE(g_raised, nullptr);
    // The two pointers are of different types, so the window is recognised by its native id.
    EXPECT_EQ(PlatWindowNativeId(g_raised), OsWindowNativeId(w));
    InstanceLockRelease();
    OsWindowDestroy(w);
}

// Counted in a global, as the replacement function cannot capture a local.
int g_deviceRaises = 0;

// Once the start-up windows are gone the game's window is the one raised,
// and the second copy's log no longer says there is none.
TEST_F(WindowTest, SecondCopyRaisesTheGameWindowWithoutAStartUpWindow) {
    static PlatWindowApi api = *PlatWindowGetApi();
    // Unlike the replacement in the previous test, this one does not call the real function: it
    // reports success without a game window.
    api.deviceWindowRaise = [] {
        ++g_deviceRaises;
        return true;
    };
    OsWindowApiSet(&api);
    std::string title = "TqTest-device-" + std::to_string(getpid());
    bool timedOut = true;
    ASSERT_EQ(InstanceLockAcquireWait(title.c_str(), &timedOut, 0), 0u);
    g_deviceRaises = 0;
    // The log is captured in the child's own memory, so what it said has to come back through a
    // pipe, as one byte.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipeFds[0]);
        LogCapture capture;
        bool childTimedOut = false;
        unsigned result = InstanceLockAcquireWait(title.c_str(), &childTimedOut, 20000);
        // The byte is 'n' if the child logged that there was no window to raise, and 'y' if it did
        // not.
        const bool none = LogCapture::Has("0:Instance socket: the running copy has no window to raise");
        const char said = none ? 'n' : 'y';
        ssize_t wrote = write(pipeFds[1], &said, 1);
        (void)wrote;
        _exit((int)(result * 10 + (childTimedOut ? 1 : 0)));
    }
    // With the parent's write end closed, the read below sees the end of the pipe if the child
    // dies without writing, and does not block.
    close(pipeFds[1]);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 2000 && !ended; ++i) {
        // There is no start-up window here, so the lock is polled directly as well as through the
        // pump.
        InstanceLockPoll();
        PumpFor(1);
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    char said = 0;
    EXPECT_EQ(read(pipeFds[0], &said, 1), 1);
    close(pipeFds[0]);
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 10) << status;
    EXPECT_EQ(g_deviceRaises, 1);
    EXPECT_EQ(said, 'y');
    InstanceLockRelease();
}

// Installing the window services gives them the program's icon, which
// every window then carries.
TEST(WindowIcon, TheWindowServicesGetTheProgramsIcon) {
    static std::vector<uint8_t> s_given;
    static int s_size;
    // Only the icon entry is filled in, so this needs no display. The table is a local, and so it
    // is taken out again before the test ends.
    PlatWindowApi api = {};
    api.setIcon = [](const uint8_t* rgba, int size) {
        s_size = size;
        // Four bytes for each pixel. They are copied, because the pointer is not known to hold
        // after the call.
        s_given.assign(rgba, rgba + (size_t)size * size * 4);
    };
    OsWindowApiSet(&api);
    OsWindowApiSet(nullptr);
    ASSERT_EQ(s_size, (int)OS_ICON_SIZE);
    uint8_t icon[OS_ICON_BYTES];
    OsGetAppIcon(icon);
    EXPECT_EQ(s_given, std::vector<uint8_t>(icon, icon + OS_ICON_BYTES));
}

TEST(WindowNoDisplay, NoWindowServicesMeansNoWindow) {
    // Nothing installed the window services: no window, nothing to pump, an
    // empty clipboard.
    ASSERT_EQ(OsWindowApiGet(), nullptr);
    TextOwner owner;
    EXPECT_EQ(OsWindowCreate(&owner, u"x", 10, 10, false), nullptr);
    EXPECT_EQ(OsWindowPump(false), 0u);
    TArray<char16_t> text;
    EXPECT_EQ(std::u16string(OsClipboardGetText(16, &text)), u"");
    // These last two calls give nothing to compare; they have to return without window services.
    OsClipboardSetText(u"kept nowhere");
    OsHideTopmostWindow();
}

TEST(WindowNoDisplayDeathTest, DummyDriverMeansNoDialog) {
    // The statements run in child processes, so the installed services and the changed environment
    // do not reach the other tests.
    EXPECT_EXIT(
        {
            OsWindowApiSet(PlatWindowGetApi());
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            TextOwner owner;
            _exit(OsWindowCreate(&owner, u"x", 10, 10, false) == nullptr && OsWindowPump(false) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // Without a chosen driver the window library looks for a display itself, and with these
    // variables gone it is told of none.
    EXPECT_EXIT(
        {
            OsWindowApiSet(PlatWindowGetApi());
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            TextOwner owner;
            _exit(OsWindowCreate(&owner, u"x", 10, 10, false) == nullptr ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(AppInfoTest, UserDataPathIsSetOnce) {
    char16_t dir[MAX_PATH];
    PathGetTempDir(dir, MAX_PATH);
    char16_t first[MAX_PATH], second[MAX_PATH];
    StrPrintf(first, MAX_PATH, u"%soswindow_first_%d", dir, (int)getpid());
    StrPrintf(second, MAX_PATH, u"%soswindow_second_%d", dir, (int)getpid());
    OsSetUserDataPath(first);
    // The second path is ignored altogether: it is neither returned nor created as a directory.
    OsSetUserDataPath(second);
    char16_t got[MAX_PATH];
    OsGetUserDataPath(got, MAX_PATH);
    EXPECT_EQ(StrCmp(got, first), 0);
    EXPECT_TRUE(PathIsDirectory(first));
    EXPECT_FALSE(PathIsDirectory(second));
    PathRemoveDirectory(first, 0);
}

TEST(AppInfoTest, NameFlagsAndPrecision) {
    EXPECT_EQ(OsGetAppFlags(), 0u);
    std::u16string longName(300, u'n');
    OsSetAppName(longName.c_str(), 1);
    // The name is cut to 255 characters, which with the terminator makes 256.
    EXPECT_EQ(StrLen(OsGetAppName()), 255u);
    EXPECT_EQ(OsGetAppFlags(), 1u);
    // The name and flags belong to the whole process, so ordinary ones are put in place of the
    // test's.
    OsSetAppName(u"Tarnhollow", 0);

    unsigned original = OsFpuGetPrecision();
    // Setting returns the value that was in force before, so each call checks the one ahead of it.
    // The original is put back at the end.
    EXPECT_EQ(OsFpuSetPrecision(0x000), original);
    EXPECT_EQ(OsFpuGetPrecision(), 0x000u);
    EXPECT_EQ(OsFpuSetPrecision(0x200), 0x000u);
    EXPECT_EQ(OsFpuGetPrecision(), 0x200u);
    OsFpuSetPrecision(original);
    EXPECT_EQ(OsFpuGetPrecision(), original);
}

}  // namespace
