// The alerts: without a display they do not wait; on a display (a private
// Xvfb) the keyboard and the mouse answer them through real window events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "alert/alert.h"
#include "base/os/osinput.h"
#include "base/os/osshell.h"
#include "base/os/oswindow.h"
#include "engine/gr/fake/grdevfake.h"
#include "platform/window/platinput.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"

namespace {

// A window that nobody answers would wait for ever: past the limit the
// test program ends with a failure instead.
class Watchdog {
public:
    explicit Watchdog(int seconds)
        : m_thread([this, seconds] {
              std::unique_lock<std::mutex> lock(m_lock);
              if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_stop; })) {
                  std::fprintf(stderr, "the window was never answered\n");
                  std::exit(1);  // atexit stops the private display
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_stop = false;
    std::thread m_thread;
};

bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The window services with the dialog's window events watched: clicks are
// played once the dialog's window has taken the focus, not after a pause
// that a loaded machine outlasts.
std::mutex s_lock;
std::condition_variable s_changed;
unsigned s_activations;

bool NextEventWatched(PlatEvent* event, bool wait) {
    bool got = PlatWindowGetApi()->windowNextEvent(event, wait);
    if (got && event->type == PLAT_EVENT_ACTIVATE) {
        std::lock_guard<std::mutex> lock(s_lock);
        ++s_activations;
        s_changed.notify_all();
    }
    return got;
}

const PlatWindowApi* WatchedApi() {
    static PlatWindowApi api = [] {
        PlatWindowApi copy = *PlatWindowGetApi();
        copy.windowNextEvent = NextEventWatched;
        return copy;
    }();
    return &api;
}

// Plays xdotool commands (`$W` names the dialog's window) once the alert's
// window is up and focused: it finds the window by its title, focuses it and
// waits until the dialog has seen the focus, then plays them. The newest window of the title
// that can be mapped wins, a focus the dialog never saw is given again, and
// commands whose effect (`took`) does not show are played again. Keys and
// clicks go through the X test extension (as a user's), never to a named
// window, which would make them synthetic events that SDL passes by. Only
// polls, each wait bounded by what it waits for, never a fixed pause: the
// test's watchdog ends a run that never gets on, and `stop` (the dialog has
// answered) ends the player.
void PlayWhenShown(const std::string& commands, const std::function<bool()>& took = nullptr,
                   const std::atomic<bool>* stop = nullptr) {
    const std::string focus = "W=$(xdotool search --name '^Tarnhollow$' | tail -1); "
                              "[ -n \"$W\" ] && xdotool windowmap --sync $W && "
                              "xdotool windowfocus --sync $W";
    while (!stop || !stop->load()) {
        if (std::system(("(" + focus + ") >/dev/null 2>&1").c_str()) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        {
            std::unique_lock<std::mutex> lock(s_lock);
            if (!s_changed.wait_for(lock, std::chrono::seconds(2), [] { return s_activations > 0; }))
                continue;
        }
        // Not focused again: a focus given anew is reported to the dialog
        // only after a delay, and keys typed meanwhile are lost.
        std::system(("(W=$(xdotool search --name '^Tarnhollow$' | tail -1); [ -n \"$W\" ] && xdotool " + commands +
                     ") >/dev/null 2>&1")
                        .c_str());
        if (!took)
            return;
        for (int i = 0; i < 100; ++i) {
            if (took())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

// Runs the player beside the dialog that the test's thread shows.
class Player {
public:
    explicit Player(std::function<void()> play) {
        {
            std::lock_guard<std::mutex> lock(s_lock);
            s_activations = 0;
        }
        m_thread = std::thread(std::move(play));
    }
    ~Player() { m_thread.join(); }

private:
    std::thread m_thread;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Alert, WithoutADisplayNothingWaitsAndTheQuestionTakesItsDefault) {
    OsWindowApiSet(nullptr);
    AlertShow("The graphics driver reported an error.", 3);
    EXPECT_EQ(AlertAsk("Do you want to continue?", "detail", 3), 1u);
}

class AlertScreen : public testing::Test {
protected:
    void SetUp() override {
        if (!EnsureDisplay() || !Have("xdotool"))
            GTEST_SKIP() << "no X display with xdotool";
        setenv("LC_ALL", "C.UTF-8", 1);  // English texts; a locale every system has
        OsWindowApiSet(PlatWindowGetApi());
        OsInputApiSet(PlatInputGetApi());
        if (!PlatWindowAvailable())
            GTEST_SKIP() << "no window services";
        GrDevFakeReset();
    }
    void TearDown() override {
        OsShellSetOpener(nullptr);
        OsInputApiSet(nullptr);
        OsWindowApiSet(nullptr);
        GrDevFakeReset();
        unsetenv("LC_ALL");
    }
};

TEST_F(AlertScreen, TabAndShiftTabWrapAndEnterAnswersWithTheFocusedButton) {
    struct Case {
        const char* keys;
        uint32_t answer;
    } cases[] = {
        {"Return", 1},                                                // Yes has the focus first
        {"Tab Return", 0},                                            // No
        {"Tab Tab Tab Return", 1},                                    // past the link, round to Yes
        {"shift+Tab shift+Tab Return", 0},                            // back round to the link, then No
        {"Tab shift+Tab shift+Tab shift+Tab Tab Tab space", 1},       // Space presses too
        {"Escape", 0},                                                // closes, as the close button
    };
    // The keys are typed once the dialog has seen its window take the focus.
    // The pointer rests in a corner, off the dialog: a control it hovered
    // over would take the focus after a moment, wherever the keys had put it.
    OsWindowApiSet(WatchedApi());
    ASSERT_EQ(std::system("xdotool mousemove --sync 0 0 >/dev/null 2>&1"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Watchdog watchdog(120);
        std::atomic<bool> answered{false};
        uint32_t answer;
        {
            Player player([&c, &answered] { PlayWhenShown(std::string("key --delay 40 ") + c.keys, nullptr, &answered); });
            answer = AlertAsk("Do you want to continue?", "You can change this later.", 3);
            answered = true;
        }
        EXPECT_EQ(answer, c.answer);
    }
}

TEST_F(AlertScreen, TheLinkOpensItsAddressAndMinimisesTheDevicesWindow) {
    char folder[] = "/tmp/tqalert.XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string script = std::string(folder) + "/opener", out = std::string(folder) + "/out";
    {
        std::ofstream s(script);
        s << "#!/bin/sh\necho \"$1\" >> " << out << "\n";
    }
    ASSERT_EQ(std::system(("chmod +x " + script).c_str()), 0);
    OsShellSetOpener(script.c_str());
    GrDevFakeSet(true, nullptr);
    OsWindowApiSet(WatchedApi());
    // The link of a question lies at (16, 96, 584, 128); No at (304, 167).
    // Clicks that reach a window the system has just replaced are lost: the
    // link's is played again until the address has been opened.
    Watchdog watchdog(120);
    {
        Player player([&out] {
            PlayWhenShown("mousemove --sync --window $W 40 110 click 1", [&out] { return !ReadFile(out).empty(); });
            PlayWhenShown("mousemove --sync --window $W 330 178 click 1");
        });
        EXPECT_EQ(AlertAsk("Your video card is not supported.", "", 3), 0u);
    }
    EXPECT_GE(GrDevFakeWindowReads(), 1u);
    const std::string text = ReadFile(out);
    EXPECT_NE(text.find("http"), std::string::npos) << text;
    std::system((std::string("rm -rf ") + folder).c_str());
}

}  // namespace
