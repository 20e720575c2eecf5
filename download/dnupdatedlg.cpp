// The update window of a normal start: progress of the start-up download,
// and a failure page when no file server can be reached or the new program
// cannot be put in place.
#include "alert/alertctl.h"
#include "base/os/exe/exetime.h"
#include "const/constapi.h"
#include "download/download.h"
#include "download/dnsplashint.h"
#include "net/filecli/filecli.h"

namespace {

constexpr uint32_t TEXT_TITLE = 27;
constexpr uint32_t TEXT_CONNECT_FAILED = 8;
constexpr uint32_t TEXT_INSTALL_FAILED = 9;
constexpr uint32_t TEXT_OK = 13;
constexpr uint32_t TEXT_CONNECTING = 14;
constexpr uint32_t TEXT_MEGABYTES = 17;
constexpr uint32_t TEXT_KILOBYTES = 18;
constexpr uint32_t TEXT_DECOMPRESSING = 19;
constexpr uint32_t TEXT_LOADING = 20;
constexpr uint32_t TEXT_FAILED = 21;
constexpr uint32_t TEXT_FILE_LEFT = 22;
constexpr uint32_t TEXT_FILES_LEFT = 23;
// The shortest time between two changes of the shown progress, except at 100 percent.
constexpr uint32_t REDRAW_MS = 200;
constexpr unsigned TEXT_BYTES = 64;
constexpr uint32_t NONE = 0xFFFFFFFF;

// The page only moves forward: 0 before the first Update, then progress, perhaps failure, and the
// end. The failure page is laid over the progress controls, which stay in the window.
class DnUpdateDlg : public DnSplashDialog {
public:
    // Called once per pass of the start-up loop, which destroys the window when this returns
    // false. The first call builds the progress page.
    bool Update(uint32_t state, const FileCliProgress* progress) override {
        if (m_page == DN_UPDATE_PAGE_END || WasClosed())
            return false;
        if (!m_page) {
            BuildProgressPage();
            m_page = DN_UPDATE_PAGE_PROGRESS;
        }
        if (m_page == DN_UPDATE_PAGE_PROGRESS) {
            ShowProgress(state, progress);
            // States above complete are failures. Leaving the progress page also ends the calls to
            // ShowProgress.
            if (state > FILECLI_STATE_COMPLETE) {
                AddFailurePage(TEXT_CONNECT_FAILED);
                m_page = DN_UPDATE_PAGE_FAILURE;
            }
        }
        // Pumping can close the window or end the page through Command, so both are tested again
        // afterwards.
        OsWindowPump(false);
        // Nobody can confirm a failure that cannot be shown.
        if (m_page == DN_UPDATE_PAGE_FAILURE && !DnCanWait(*this))
            return false;
        return m_page != DN_UPDATE_PAGE_END && !WasClosed();
    }

    // False before the first Update and on the failure page, so an update is applied only while
    // progress is on show.
    bool Ready() const override { return m_page == DN_UPDATE_PAGE_PROGRESS; }

    void ShowInstallFailure() override {
        // A second call would add the same controls again.
        if (m_page == DN_UPDATE_PAGE_FAILURE)
            return;
        AddFailurePage(TEXT_INSTALL_FAILED);
        m_page = DN_UPDATE_PAGE_FAILURE;
    }

    // Only marks the end; Update reports it, and the window is deleted by its owner, not from
    // within its own command.
    void Command(uint32_t code) override {
        if (code == DN_COMMAND_UPDATE_OK)
            m_page = DN_UPDATE_PAGE_END;
    }

private:
    // The two labels share one rectangle. The files label stays empty until ShowProgress has a
    // count.
    void BuildProgressPage() {
        DnAddStandardControls(this);
        AddControl(new DnLabel(ConstTextEmbGet(TEXT_CONNECTING), DN_CODE_STATUS, {28, 234, 484, 254}, 0xFFE0E0E0, 32));
        AddControl(new DnLabel("", DN_CODE_FILES, {28, 234, 484, 254}, 0xFFE0E0E0, 34));
        AddControl(new DnPercentBar(DN_CODE_PERCENT, {28, 254, 484, 278}, 0xFF464646, 0xFFE0E0E0));
        FocusNext(false, false);
    }

    // The panel's rectangle encloses the status, files and percent controls.
    void AddFailurePage(uint32_t textId) {
        AddControl(new DnPanel({20, 180, 492, 340}, 0xC0C02040));
        AddControl(new DnFrame({20, 180, 492, 340}, 0xFFC02040));
        AddControl(new DnLabel(ConstTextEmbGet(textId), 0, {24, 184, 470, 334}, 0xFFFFFFE0, 48));
        AddControl(new DnButton(ConstTextEmbGet(TEXT_OK), DN_COMMAND_UPDATE_OK, ALERT_CTL_DEFAULT, {400, 308, 484, 332},
                                0xE0E0E0C0, 0x20202020));
        FocusNext(false, false);
        Redraw();
    }

    void ShowProgress(uint32_t state, const FileCliProgress* progress) {
        uint32_t token, percent, status, bytes, rate, filesLeft;
        // Asked on every pass, even if nothing is redrawn, because the tracker advances only when
        // it is called.
        ITrackGetStatus(state, progress, &token, &percent, nullptr, &status, &bytes, &rate, &filesLeft);
        const uint32_t now = ExeTimeGetMs();
        // The first call always draws. Later ones need a changed token and 200 ms since the last
        // change, but 100 percent does not wait, so the full bar is seen before the window goes.
        if (m_shown && (((int32_t)(now - m_lastChange) < (int32_t)REDRAW_MS && percent != 100) || token == m_lastToken))
            return;
        m_shown = true;
        m_lastChange = now;
        m_lastToken = token;
        m_lastValue = percent;
        SetControlValue(DN_CODE_PERCENT, percent);
        char text[TEXT_BYTES];
        // Rounded to the nearest: 1535 bytes per second show as 1, 1536 as 2.
        const uint32_t kbPerSecond = (rate + 512) / 1024;
        switch (status) {
            case DOWNLOAD_STATUS_DOWNLOADING:
                // Kilobytes run up to 999. From there a megabyte is 1024000 bytes, with one
                // decimal cut off, not rounded: 2560000 bytes give 2 and 5.
                if (bytes < 1024000)
                    DnFormatText(text, sizeof(text), TEXT_KILOBYTES, bytes / 1024, kbPerSecond);
                else
                    DnFormatText(text, sizeof(text), TEXT_MEGABYTES, bytes / 1024000, (bytes / 102400) % 10,
                                 kbPerSecond);
                break;
            case DOWNLOAD_STATUS_DECOMPRESSING: DnFormatText(text, sizeof(text), TEXT_DECOMPRESSING); break;
            case DOWNLOAD_STATUS_LOADING: DnFormatText(text, sizeof(text), TEXT_LOADING); break;
            case DOWNLOAD_STATUS_FAILED: DnFormatText(text, sizeof(text), TEXT_FAILED); break;
            default: DnFormatText(text, sizeof(text), TEXT_CONNECTING); break;
        }
        SetControlText(DN_CODE_STATUS, text);
        // Without a known count the line is cleared, so that an old number does not stay. One file
        // has a text of its own.
        if (filesLeft == NONE)
            text[0] = 0;
        else
            DnFormatText(text, sizeof(text), filesLeft == 1 ? TEXT_FILE_LEFT : TEXT_FILES_LEFT, filesLeft);
        SetControlText(DN_CODE_FILES, text);
    }

    bool m_shown = false;
    uint32_t m_lastChange = 0;
    uint32_t m_lastToken = 0;
};

}  // namespace

// The caller owns the window; DnSplashDestroy deletes it. Its pages are added by Update, not here.
DnSplashDialog* DnUpdateDlgCreate() {
    auto* dialog = new DnUpdateDlg;
    dialog->Create(ConstTextEmbGet(TEXT_TITLE), DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT, true);
    return dialog;
}
