// The alerts: without a display they do not wait; on a display (a private
// Xvfb) the keyboard and the mouse answer them through real window events.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// Types keys in the background once the alert's window is up: it finds the
// window by its title, focuses it and plays the keys. Keys and clicks go
// through the X test extension (as a user's), never to a named window,
// which would make them synthetic events that SDL passes by. The pause after
// the focus lets the window take it before the first key.
void TypeWhenShown(const std::string& keys) {
    // The window system may replace the first window it made for the dialog
    // with another of the same title: the newest one that can be mapped wins.
    std::string command = "(for i in $(seq 100); do "
                          "W=$(xdotool search --name '^Tarnhollow$' | tail -1); "
                          "[ -n \"$W\" ] && xdotool windowmap --sync $W && break; sleep 0.1; done; "
                          "xdotool windowfocus --sync $W; sleep 0.3; xdotool key --delay 40 " +
                          keys + ") >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TypeWhenShown(c.keys);
        Watchdog watchdog(30);
        EXPECT_EQ(AlertAsk("Do you want to continue?", "You can change this later.", 3), c.answer);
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
    // The link of a question lies at (16, 96, 584, 128); No at (304, 167).
    // Clicks that reach a window the system has just replaced are lost: the
    // pair is played again while the question is there.
    const std::string play = "(for i in $(seq 30); do "
                             "W=$(xdotool search --name '^Tarnhollow$' | tail -1); "
                             "if [ -n \"$W\" ] && xdotool windowmap --sync $W; then sleep 0.3; "
                             "xdotool mousemove --window $W 40 110 && sleep 0.2 && xdotool click 1 && sleep 0.3 && "
                             "xdotool mousemove --window $W 330 178 && sleep 0.2 && xdotool click 1; sleep 0.5; "
                             "xdotool search --name '^Tarnhollow$' || break; fi; sleep 0.1; done) >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(play.c_str()), 0);
    Watchdog watchdog(30);
    EXPECT_EQ(AlertAsk("Your video card is not supported.", "", 3), 0u);
    EXPECT_GE(GrDevFakeWindowReads(), 1u);
    std::string text;
    for (int i = 0; i < 200 && text.empty(); ++i) {
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(text.find("http"), std::string::npos) << text;
    std::system((std::string("rm -rf ") + folder).c_str());
}

}  // namespace
