// The diagnostics window: a row per test with its status, and one button
// (Cancel, then View results). The run posts its progress to the window's
// thread, which drains the posts between window messages.
#include <deque>
#include <mutex>

#include "alert/alertctl.h"
#include "base/os/exe/exeevent.h"
#include "base/os/exe/exethread.h"
#include "base/os/ospath.h"
#include "base/os/osshell.h"
#include "base/os/osstr.h"
#include "base/os/oswindow.h"
#include "base/rtl/log.h"
#include "base/rtl/product.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"
#include "net/diaglib/diaglib.h"
#include "net/diaglib/diagint.h"

namespace {

constexpr unsigned PATH_CHARS = 260;
constexpr uint32_t BUTTON_ID = 2;
constexpr uint32_t LABEL_ID = 2000;
constexpr uint32_t STATUS_ID = 3000;
// Longest pause between two pumps of a shown window.
constexpr uint32_t PUMP_MS = 20;
constexpr uint32_t FACE = 0xFFECE9D8;
constexpr uint32_t BLACK = 0xFF000000;

// Dialog units of the layout, in pixels of its 8-point font.
constexpr int DuX(int units) {
    // Integer arithmetic rounds down: DuX(190) is 285 and DuY(100) is 162.
    return units * 3 / 2;
}
constexpr int DuY(int units) {
    return units * 13 / 8;
}
constexpr int WIDTH = DuX(190);
constexpr int HEIGHT = DuY(100);

// Copied into the run when it starts, so a change during a run affects the next one.
uint16_t s_ports[2] = {6112, 80};
void (*s_windowHook)(uint32_t message, uint32_t wparam, uint32_t lparam);

struct Post {
    uint32_t message, wparam, lparam;
};

// The window's state goes from running to done, by way of canceling if the button is pressed.
// Button presses and posts both end in End(), which the loop of DiagLibRun watches. It is used on
// the window's thread alone; the run's thread reaches it through posts.
class DiagDialog : public AlertDialog {
public:
    void Command(uint32_t code) override {
        if (code == BUTTON_ID)
            Button();
    }

    // The button and the close box.
    void Button() {
        // The flag is set before the event, so a thread woken by the event already finds it set.
        // Further presses while canceling do nothing.
        if (Value() == DIAG_STATE_RUNNING) {
            m_run->canceled = true;
            ExeEventSet(m_run->cancelEvent);
            SetButton("Canceling");
            m_value = DIAG_STATE_CANCELING;
        } else if (Value() == DIAG_STATE_DONE) {
            End(1);
        }
    }

    void SetButton(const char* text) {
        if (AlertControl* button = FindControl(BUTTON_ID))
            button->SetText(text);
        SetDirty();
    }

    void Handle(const Post& post) {
        switch (post.message) {
            case DIAG_MSG_ROW:
                if (post.wparam < DIAG_TESTS) {
                    m_status[post.wparam]->SetText(post.lparam ? "Complete" : "Testing...");
                    SetDirty();
                }
                break;
            case DIAG_MSG_STATE:
                // Done replaces canceling too, so a canceled run still offers its results as long
                // as the window is shown.
                m_value = post.wparam;
                if (post.wparam == DIAG_STATE_DONE) {
                    SetButton("&View results");
                    // Nobody can look at the results without a window.
                    if (!IsShown())
                        End(0);
                }
                break;
            case DIAG_MSG_END:
                End(0);
                break;
        }
    }

    // Just records the outcome; the loop in DiagLibRun leaves when it next tests m_ended. Result 1
    // opens the log there, 0 does not.
    void End(uint32_t result) {
        m_result = result;
        m_ended = true;
    }

    uint32_t Value() const { return m_value; }

    DiagRun* m_run = nullptr;
    AlertLabel* m_status[DIAG_TESTS] = {};
    bool m_ended = false;
    uint32_t m_result = 0;
};

// Guards s_posts, which the run's thread fills and the window's thread empties.
std::mutex s_postLock;
std::deque<Post> s_posts;
ExeEvent* s_postEvent;
DiagDialog* s_dialog;

// Called on the run's thread. The post is queued before the event is set, so a woken window finds
// it. If the event is set before the window starts to wait, that wait returns at once.
void PostToWindow(uint32_t message, uint32_t wparam, uint32_t lparam) {
    {
        std::lock_guard<std::mutex> guard(s_postLock);
        s_posts.push_back({message, wparam, lparam});
    }
    ExeEventSet(s_postEvent);
}

// Handed to the run's thread, which deletes it. The path is a copy, while the run stays owned by
// DiagLibRun.
struct RunParams {
    DiagRun* run;
    char16_t logPath[PATH_CHARS];
};

uint32_t DiagProc(ExeThreadRecord* record) {
    RunParams* params = static_cast<RunParams*>(record->data);
    DiagRunAll(params->run, params->logPath, PostToWindow);
    delete params;
    return 0;
}

}  // namespace

const char16_t* DiagGetLogFileName() {
    return u"NetworkDiag.log";
}

void DiagSetPortPair(uint16_t first, uint16_t second) {
    s_ports[0] = first;
    s_ports[1] = second;
}

void DiagSetWindowHook(void (*hook)(uint32_t message, uint32_t wparam, uint32_t lparam)) {
    s_windowHook = hook;
}

bool DiagWindowShown() {
    ASSERT(s_dialog);
    return s_dialog->IsShown();
}

const char* DiagButtonText() {
    ASSERT(s_dialog);
    return s_dialog->FindControl(BUTTON_ID)->Text();
}

void DiagPressButton() {
    ASSERT(s_dialog);
    s_dialog->Command(BUTTON_ID);
}

void DiagCloseWindow() {
    ASSERT(s_dialog);
    s_dialog->CloseWindow();
}

uint32_t DiagWindowState() {
    ASSERT(s_dialog);
    return s_dialog->Value();
}

const char* DiagRowStatus(unsigned row) {
    ASSERT(s_dialog && row < DIAG_TESTS);
    return s_dialog->m_status[row]->Text();
}

// Shows the window and blocks until it ends, with the tests on a thread of their own. One run at a
// time: s_dialog must be null on entry and is cleared on the way out.
void DiagLibRun(const char16_t* logPath) {
    ASSERT(logPath);
    ASSERT(!s_dialog);
    DiagRun run;
    // Manual reset, so a cancel stays visible to each later wait of the run.
    run.cancelEvent = ExeEventCreate(true, false);
    ASSERT(run.cancelEvent && "s_cancelEvent");
    run.testEvent = ExeEventCreate(false, false);
    ASSERT(run.testEvent && "s_testEvent");
    run.canceled = false;
    run.ports[0] = s_ports[0];
    run.ports[1] = s_ports[1];
    s_postEvent = ExeEventCreate(false, false);
    ASSERT(s_postEvent);

    DiagDialog dialog;
    s_dialog = &dialog;
    dialog.m_run = &run;
    char title[256];
    Utf8Encode(title, ProductGetName(), sizeof(title));
    dialog.Create(title, WIDTH, HEIGHT, true);
    dialog.AddControl(new AlertPanel({0, 0, (int)dialog.Width(), (int)dialog.Height()}, FACE));
    for (unsigned row = 0; row < DIAG_TESTS; ++row) {
        // Rows are ten units apart: row 0 starts at pixel 16, row 1 at 32 and row 5 at 97, above
        // the button at 130.
        int top = DuY(10 + 10 * (int)row);
        dialog.AddControl(
            new AlertLabel(DiagTestLabel(row), LABEL_ID + row, {DuX(10), top, DuX(140), top + DuY(8)}, BLACK, 0));
        // Also kept by row number, since Handle sets the status texts through this array.
        dialog.m_status[row] = new AlertLabel("", STATUS_ID + row, {DuX(140), top, WIDTH, top + DuY(8)}, BLACK, 0);
        dialog.AddControl(dialog.m_status[row]);
    }
    dialog.AddControl(new AlertButton("&Cancel", BUTTON_ID, ALERT_CTL_DEFAULT, {DuX(70), DuY(80), DuX(120), DuY(92)},
                                      FACE, BLACK));
    dialog.m_value = DIAG_STATE_RUNNING;

    RunParams* params = new RunParams{&run, {}};
    StrCopy(params->logPath, logPath, PATH_CHARS);
    ExeThreadHandle* thread = ThreadCreate(DiagProc, params, u"Diag");

    bool closeSeen = false;
    while (!dialog.m_ended) {
        if (dialog.IsShown())
            OsWindowPump(false);
        // Handled once, as if the button were pressed: during a run it cancels, and after the run
        // it ends the dialog with result 1.
        if (dialog.WasClosed() && !closeSeen) {
            closeSeen = true;
            dialog.Button();
        }
        std::deque<Post> posts;
        {
            std::lock_guard<std::mutex> guard(s_postLock);
            // Taking the whole queue in one swap keeps the lock short and leaves it free while the
            // posts and the hook are handled.
            posts.swap(s_posts);
        }
        for (const Post& post : posts) {
            dialog.Handle(post);
            // Called after Handle, so the hook sees the state and row texts that the post
            // produced.
            if (s_windowHook)
                s_windowHook(post.message, post.wparam, post.lparam);
        }
        // A shown window needs regular pumping, so the wait is short. Without one, just a post can
        // bring news, and the wait has no limit.
        if (posts.empty() && !dialog.m_ended)
            ExeEventWait(s_postEvent, dialog.IsShown() ? PUMP_MS : EXE_INFINITE);
    }
    // The window's end cancels whatever still runs.
    run.canceled = true;
    ExeEventSet(run.cancelEvent);
    // The thread uses the run, its events and the post event, so it must be gone before any of
    // them is closed.
    ThreadWaitAndClose(thread);
    dialog.Destroy();
    s_dialog = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_postLock);
        // Drops posts that came after the loop ended, or the next run would start by handling
        // them. No more can arrive once the thread has ended.
        s_posts.clear();
    }
    ExeEventClose(s_postEvent);
    s_postEvent = nullptr;
    ExeEventClose(run.testEvent);
    ExeEventClose(run.cancelEvent);
    // Opened last, when the run's thread has ended and no longer works on the log.
    if (dialog.m_result == 1) {
        char path[PATH_CHARS * 3];
        if (OsPathToNative(logPath, path, sizeof(path)))
            OsShellOpen(path);
    }
}
