#include "base/os/exe/errdump/edcrashdlg.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/os/exe/errdump/edmail.h"
#include "base/os/exe/errdump/ederror.h"
#include "base/os/exe/errdump/tests/smtppeer.h"
#include "base/os/oswindow.h"
#include "platform/window/platdevwin.h"
#include "platform/window/platwindow.h"
#include "tests/support/testdisplay.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Plays the user: waits for the dialog window, then clicks and types.
class User {
public:
    struct Step {
        enum Kind { CLICK, TYPE, KEY } kind;
        int x, y;           // dialog units
        const char* text;   // TYPE
        SDL_Keycode key;    // KEY
        Uint32 window;      // SDL window id (1: the crash dialog, 2: the message box)
    };
    explicit User(std::vector<Step> steps) : m_steps(std::move(steps)) {
        m_thread = std::thread([this] { Run(); });
    }
    ~User() {
        m_stop = true;
        m_thread.join();
    }

private:
    static bool WindowExists(Uint32 id) { return SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetWindowFromID(id); }
    void Run() {
        for (const Step& s : m_steps) {
            // The box comes after the mailer's process has run: on a loaded
            // machine that can take many seconds.
            for (int i = 0; i < 6000 && !m_stop && !WindowExists(s.window); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            if (m_stop)
                return;
            SDL_Event e;
            memset(&e, 0, sizeof(e));
            switch (s.kind) {
                case Step::CLICK:
                    e.type = SDL_MOUSEBUTTONDOWN;
                    e.button.windowID = s.window;
                    e.button.button = SDL_BUTTON_LEFT;
                    e.button.state = SDL_PRESSED;
                    e.button.x = s.x * 3 / 2 + 4;
                    e.button.y = s.y * 13 / 8 + 4;
                    break;
                case Step::TYPE:
                    e.type = SDL_TEXTINPUT;
                    e.text.windowID = s.window;
                    strncpy(e.text.text, s.text, sizeof(e.text.text) - 1);
                    break;
                case Step::KEY:
                    e.type = SDL_KEYDOWN;
                    e.key.windowID = s.window;
                    e.key.state = SDL_PRESSED;
                    e.key.keysym.sym = s.key;
                    break;
            }
            SDL_PushEvent(&e);
        }
    }
    std::vector<Step> m_steps;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct CrashDialogTest : testing::Test {
    static void SetUpTestSuite() { s_display = EnsureDisplay(); }
    // This program shows dialogs: it installs the window services as the
    // program's start-up does.
    void SetUp() override { OsWindowApiSet(PlatWindowGetApi()); }
    void TearDown() override { OsWindowApiSet(nullptr); }
    static bool s_display;
};
bool CrashDialogTest::s_display;

TEST(CrashDialogNoUiTest, WithoutAUserInterfaceTheDialogIsSkipped) {
    // Nothing named the application: the call returns at once.
    char report[64] = "report";
    CrashDialogShow("Tq", "Assertion", "a.cpp", 1, sizeof(report), report);
    EXPECT_STREQ(report, "report");
}

TEST(CrashDialogNoUiTest, WithoutWindowServicesTheDialogIsSkipped) {
    // An interactive program whose start-up installed no window services
    // behaves as one without a display.
    EXPECT_EXIT(
        {
            OsSetAppName(u"Tarnhollow", 0);
            OsWindowApiSet(nullptr);
            char report[64] = "report";
            CrashDialogShow("Tq", "Assertion", "a.cpp", 1, sizeof(report), report);
            _exit(strcmp(report, "report") == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(CrashDialogTest, AssertionReportIsMailedWithTheUsersNotes) {
    if (!s_display)
        GTEST_SKIP() << "no display";
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string key = std::string("CRASHDLG_TEST_DIR_") + info->name();
    std::string dir;
    if (const char* inherited = getenv(key.c_str())) {
        dir = inherited;
    } else {
        char pattern[] = "/tmp/crashdlg_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv(key.c_str(), dir.c_str(), 1);
    }
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    std::string transcript = dir + "/transcript";

    EXPECT_EXIT(
        {
            SmtpPeer peer(SmtpPeer::NORMAL, transcript);
            std::string endpoint = "127.0.0.1:" + std::to_string(peer.Port());
            ErrMailSetDeployment(endpoint.c_str(), "crash@example.test", "dev@example.test", "example.test");
            OsSetAppName(u"Tarnhollow", 0);
            User user({
                {User::Step::CLICK, 10, 49, nullptr, 0, 1},   // details
                {User::Step::TYPE, 0, 0, "It fell over", 0, 1},
                {User::Step::CLICK, 212, 49, nullptr, 0, 1},  // send
                {User::Step::KEY, 0, 0, nullptr, SDLK_RETURN, 2},
            });
            ASSERT(!"dialog flow");
        },
        testing::ExitedWithCode(1), "Assertion: !\"dialog flow\"");

    std::string mail = ReadAll(transcript);
    EXPECT_NE(mail.find("rcpt to:<dev@example.test>\r\n"), std::string::npos);
    EXPECT_NE(mail.find("Subject: Error:Assertion errdump_tests (edcrashdlg_test.cpp:"), std::string::npos);
    EXPECT_NE(mail.find(") (notes)\r\n"), std::string::npos);
    EXPECT_NE(mail.find("\r\n\r\n*--> Crash <--*\r\nAssertion: !\"dialog flow\"\r\n"), std::string::npos);
    EXPECT_NE(mail.find("*--> Email from <--*\r\ncrashreport@kelvasti.com\r\n\r\nUser notes:\r\nIt fell over\r\n"),
              std::string::npos);
    EXPECT_NE(mail.find("\r\n.\r\nquit\r\n"), std::string::npos);
    // The log and the dump were written as without a dialog.
    EXPECT_NE(ReadAll(dir + "/Tarnhollow/Kelvasti.log").find("Assertion: !\"dialog flow\""), std::string::npos);
    EXPECT_EQ(ReadAll(dir + "/Tarnhollow/Crash.dmp").substr(0, 4), "MDMP");
    (void)!system(("rm -rf '" + dir + "'").c_str());
    unsetenv(key.c_str());
}

TEST_F(CrashDialogTest, DontSendClosesWithoutMail) {
    if (!s_display)
        GTEST_SKIP() << "no display";
    EXPECT_EXIT(
        {
            OsSetAppName(u"Tarnhollow", 0);
            int code;
            {
                // The user's thread is joined before the exit.
                User user({{User::Step::CLICK, 339, 49, nullptr, 0, 1}});
                std::vector<char> report(4096, 0);
                strcpy(report.data(), "the report");
                CrashDialogShow("Tq", "Assertion", "a.cpp", 1, (uint32_t)report.size(), report.data());
                // No mail block was placed: the text is whole.
                code = strcmp(report.data(), "the report") == 0 ? 0 : 3;
            }
            _exit(code);
        },
        testing::ExitedWithCode(0), "");
}

intptr_t GameProc(PlatWindow*, uint32_t, uint64_t, int64_t) {
    return 0;
}

// The game's window, full screen (top-most, without a pointer), and a crash
// the user answers with "don't send": 0 when the dialog showed over the
// game with a pointer.
int ShowOverGame() {
    OsSetAppName(u"Tarnhollow", 0);
    const PlatDevWindowApi* win = PlatDevWindowSdlApi();
    PlatRect outer = {0, 0, 320, 240};
    PlatWindow* game = win->create("Tarnhollow", &outer, GameProc, nullptr);
    if (!game)
        return 2;
    win->setStyle(game, PLAT_STYLE_TOPMOST);
    win->show(game, true);
    SDL_ShowCursor(SDL_DISABLE);
    // The user's thread is joined before the answer.
    User user({{User::Step::CLICK, 339, 49, nullptr, 0, 2}});  // in the second window
    std::vector<char> report(4096, 0);
    CrashDialogShow("Tq", "Assertion", "a.cpp", 1, (uint32_t)report.size(), report.data());
    return !win->isVisible(game) && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE ? 0 : 3;
}

TEST_F(CrashDialogTest, TheDialogShowsOverATopMostGameWindowWithAPointer) {
    if (!s_display)
        GTEST_SKIP() << "no display";
    EXPECT_EXIT(_exit(ShowOverGame()), testing::ExitedWithCode(0), "");
}

}  // namespace
