// The alerts: without a display they do not wait; on a display (a private
// Xvfb) the keyboard and the mouse answer them through real window events.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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

bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs xdotool in the background once the alert's window is up: it finds the
// window by its title, focuses it and plays the actions. Keys and clicks go
// through the X test extension (as a user's), never to a named window,
// which would make them synthetic events that SDL passes by. "$W" is the
// window in the actions.
void PlayWhenShown(const std::string& actions) {
    std::string command = "(W=$(xdotool search --sync --name '^Tarnhollow$' | head -1); "
                          "xdotool windowmap --sync $W windowfocus --sync $W; " +
                          actions + ") >/dev/null 2>&1 &";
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
        setenv("LC_ALL", "en_US.UTF-8", 1);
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
        PlayWhenShown(std::string("xdotool key --delay 40 ") + c.keys);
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
    PlayWhenShown("xdotool mousemove --window $W 40 110; xdotool click 1; sleep 0.3; "
                  "xdotool mousemove --window $W 330 178; xdotool click 1");
    EXPECT_EQ(AlertAsk("Your video card is not supported.", "", 3), 0u);
    EXPECT_EQ(GrDevFakeWindowReads(), 1u);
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
