// The install window: connecting to the file servers with a creeping bar,
// the choice of the installation folder, the download, and the failure
// pages.
#include <algorithm>

#include "alert/alertctl.h"
#include "base/os/exe/exetime.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/rtl/path.h"
#include "const/constapi.h"
#include "download/download.h"
#include "download/dnsplashint.h"
#include "net/filecli/filecli.h"

namespace {

constexpr uint32_t TEXT_TITLE = 27;
constexpr uint32_t TEXT_CONNECT_FAILED = 8;
constexpr uint32_t TEXT_INSTALL_FAILED = 9;
constexpr uint32_t TEXT_CHANGE = 12;
constexpr uint32_t TEXT_OK = 13;
constexpr uint32_t TEXT_CONNECTING = 15;
constexpr uint32_t TEXT_DOWNLOADING = 16;
// The bar creeps at least this long even when the servers answer at once. With READY_AFTER_MS on
// top, a successful connection keeps its page for 1250 ms or more.
constexpr uint32_t SHINE_AFTER_MS = 750;
constexpr uint32_t READY_AFTER_MS = 500;
// The price of the bar's first unit, scaled: it takes 4000 / DOWNLOAD_PROGRESS_FULL milliseconds.
constexpr uint32_t CREEP_START = 4000;
constexpr OsRect EMBLEM = {415, 292, 495, 356};
constexpr uint32_t FACE = 0xFFD4D0C8;
constexpr uint32_t BLACK = 0xFF000000;
constexpr uint32_t GREY = 0xFF464646;

// A machine of pages driven from two sides: Update advances the current page and pumps messages on
// each pass, while Command moves off the pages that wait for a button. The usual path is
// connecting, folder, prepare, download; a folder on record skips the folder page, and a failed
// preparation leads to it. A failure page ends in DN_INSTALL_PAGE_END, where Update answers false.
// Building a page does not change m_page, so whoever switches pages has to set both.
class DnInstallDlg : public DnSplashDialog {
public:
    DnInstallDlg(char16_t* folder, unsigned chars) : m_folder(folder), m_folderChars(chars) {}

    // False means the window is finished: it was closed, its failure was acknowledged, or it needs
    // an answer that nobody can give.
    bool Update(uint32_t state, const FileCliProgress* progress) override {
        if (WasClosed())
            return false;
        if (!m_page) {
            BuildConnectingPage();
            m_page = DN_INSTALL_PAGE_CONNECTING;
        }
        switch (m_page) {
            case DN_INSTALL_PAGE_CONNECTING:
                // Any state numbered above FILECLI_STATE_COMPLETE counts as a failure, here and on
                // the download page, so the order of those values matters.
                if (state > FILECLI_STATE_COMPLETE) {
                    ShowFailure(TEXT_CONNECT_FAILED);
                } else if (Animate(state == FILECLI_STATE_CONNECTED || state == FILECLI_STATE_COMPLETE)) {
                    char16_t installed[MAX_PATH];
                    if (DnOsGet()->getInstalledPath(MAX_PATH, installed) && installed[0]) {
                        // A folder on record is no one's answer today:
                        // without a screen the reinstall is not made.
                        if (!DnCanWait(*this)) {
                            if (!DnStopRequested())
                                DnSetStartFailure(DOWNLOAD_FAILURE_UNCONFIRMED);
                            return false;
                        }
                        BuildDownloadPage();
                        m_page = DN_INSTALL_PAGE_PREPARE;
                    } else {
                        BuildFolderPage();
                        m_page = DN_INSTALL_PAGE_FOLDER;
                    }
                }
                break;
            // Runs a pass after the download page was drawn, so that page is already up while the
            // folder is prepared.
            case DN_INSTALL_PAGE_PREPARE:
                if (DnOsGet()->prepareFolder(Window(), m_folderChars, m_folder)) {
                    BuildDownloadPage();
                    m_page = DN_INSTALL_PAGE_DOWNLOAD;
                } else {
                    BuildFolderPage();
                    m_page = DN_INSTALL_PAGE_FOLDER;
                }
                break;
            case DN_INSTALL_PAGE_DOWNLOAD:
                if (state > FILECLI_STATE_COMPLETE) {
                    ShowFailure(TEXT_CONNECT_FAILED);
                } else {
                    uint32_t value = ITrackComputeProgress(progress);
                    // Building the page set m_lastValue to 0 along with the new bar, so a progress
                    // of 0 causes no redraw.
                    if (value != m_lastValue) {
                        m_lastValue = value;
                        SetControlValue(DN_CODE_BAR, value);
                        Redraw();
                    }
                }
                break;
            case DN_INSTALL_PAGE_END:
                return false;
            default:
                break;
        }
        // Never blocked until a message comes, on the folder page either:
        // the start-up's passes see a quit from a terminal.
        OsWindowPump(false);
        // Without anybody to answer, nobody has chosen to install (menu
        // entries, the folder, the records): the start ends, as a failure
        // does.
        if (!DnCanWait(*this)) {
            if (m_page == DN_INSTALL_PAGE_FOLDER) {
                // A quit is nobody's refusal.
                if (!DnStopRequested())
                    DnSetStartFailure(DOWNLOAD_FAILURE_UNCONFIRMED);
                return false;
            }
            if (m_page == DN_INSTALL_PAGE_FAILURE)
                return false;
        }
        // Tested again because the pump may have run Command or closed the window: OK on a failure
        // page ends the loop in this same pass.
        return m_page != DN_INSTALL_PAGE_END && !WasClosed();
    }

    // True only once prepareFolder has succeeded, and false again if a failure page replaces the
    // download.
    bool Ready() const override { return m_page == DN_INSTALL_PAGE_DOWNLOAD; }

    void ShowInstallFailure() override { ShowFailure(TEXT_INSTALL_FAILED); }

    void Command(uint32_t code) override {
        switch (code) {
            // Each command checks its page first, so one that arrives after the page has changed
            // does nothing. The folder page is rebuilt because its label holds the old path.
            case DN_COMMAND_CHANGE:
                if (m_page == DN_INSTALL_PAGE_FOLDER && DnOsGet()->browseFolder(m_folderChars, m_folder))
                    BuildFolderPage();
                break;
            // Only requests the preparation; the next Update does it, outside the button's
            // handler.
            case DN_COMMAND_FOLDER_OK:
                if (m_page == DN_INSTALL_PAGE_FOLDER) {
                    BuildDownloadPage();
                    m_page = DN_INSTALL_PAGE_PREPARE;
                }
                break;
            case DN_COMMAND_FAILURE_OK:
                if (m_page == DN_INSTALL_PAGE_FAILURE)
                    m_page = DN_INSTALL_PAGE_END;
                break;
            default:
                break;
        }
    }

    // The connecting page's bar: creeping while the servers do not answer,
    // full with a shine once they do. True once the shine has run a while.
    bool Animate(bool connected) {
        const uint32_t now = ExeTimeGetMs();
        // The clock starts at the first pass, not when the page is built. A separate flag marks
        // this because 0 can be a valid time.
        if (!m_pageStarted) {
            m_pageStarted = true;
            m_pageStart = now;
        }
        uint32_t value = 0;
        if (connected && now - m_pageStart >= SHINE_AFTER_MS) {
            // Done once, or every pass would add another picture and busy bar.
            if (!m_connected) {
                m_connected = true;
                m_connectedAt = now;
                AddControl(new DnPicture(&s_dnPictures[DN_PICTURE_EMBLEM], EMBLEM));
                AddControl(new DnBusyBar(DN_CODE_BUSY, EMBLEM, 0xFFE0E0E0, 0xFF6A6A6A, 0xFF404040));
            }
            // One step per 2 ms, so the shine reaches 250 by the time the page is ready.
            SetControlValue(DN_CODE_BUSY, (now - m_connectedAt) / 2);
            value = DOWNLOAD_PROGRESS_FULL;
        } else {
            // Each unit costs a little longer than the one before.
            uint64_t b = now - m_pageStart;
            // b is the elapsed time not yet spent, c the price of the next unit times
            // DOWNLOAD_PROGRESS_FULL.
            uint64_t c = CREEP_START;
            // The loop counts a unit before it tests, so it must not start until the first unit is
            // paid for.
            if (b * DOWNLOAD_PROGRESS_FULL >= CREEP_START) {
                do {
                    b -= std::min<uint64_t>(b, c / DOWNLOAD_PROGRESS_FULL);
                    // Whole-number division adds 4000 / 1024 = 3 at first, so the prices run 4000,
                    // 4003, 4006 and the bar keeps slowing down.
                    c += c / 1024;
                    ++value;
                } while (b * DOWNLOAD_PROGRESS_FULL / c && value < DOWNLOAD_PROGRESS_FULL);
            }
        }
        // During the shine the bar stays full, but the busy bar moves and needs a redraw on every
        // pass.
        if (value != m_lastValue || m_connected) {
            m_lastValue = value;
            SetControlValue(DN_CODE_BAR, value);
            Redraw();
        }
        return m_connected && now - m_connectedAt >= READY_AFTER_MS;
    }

private:
    void Rebuild() {
        RemoveControls();
        DnAddStandardControls(this);
    }

    void BuildConnectingPage() {
        Rebuild();
        AddControl(new DnLabel(ConstTextEmbGet(TEXT_CONNECTING), 0, {60, 298, 502, 326}, GREY, 256));
        AddControl(new DnBar(DN_CODE_BAR, {80, 330, 404, 334}, GREY));
        // Makes Animate take a new start time and add the shine's controls again, since Rebuild
        // has removed them.
        m_pageStarted = false;
        m_connected = false;
        m_lastValue = 0;
        FocusNext(false, false);
        Redraw();
    }

    void BuildFolderPage() {
        Rebuild();
        // The folder as the system writes it.
        char folder[MAX_PATH * 4];
        // If the system's form cannot be made, the stored path is shown converted as it stands.
        if (!OsPathToNative(m_folder, folder, sizeof(folder)))
            OsStrToNarrow(folder, m_folder, sizeof(folder));
        AddControl(new DnPicture(&s_dnPictures[DN_PICTURE_EMBLEM], EMBLEM));
        AddControl(new DnShade(&s_dnPictures[DN_PICTURE_BAND], {0, 214, 512, 298}));
        AddControl(new DnPanel({15, 230, 404, 254}, FACE));
        AddControl(new DnFrame({15, 230, 404, 254}, 0xFF404040));
        AddControl(new DnPicture(&s_dnPictures[DN_PICTURE_FOLDER], {22, 234, 38, 252}));
        AddControl(new DnLabel(folder, 0, {42, 234, 402, 252}, BLACK, 0));
        AddControl(new DnButton(ConstTextEmbGet(TEXT_OK), DN_COMMAND_FOLDER_OK, ALERT_CTL_DEFAULT, {417, 258, 496, 282},
                                FACE, BLACK));
        AddControl(new DnButton(ConstTextEmbGet(TEXT_CHANGE), DN_COMMAND_CHANGE, 0, {417, 230, 496, 254}, FACE, BLACK));
        FocusNext(false, false);
        Redraw();
    }

    void BuildDownloadPage() {
        Rebuild();
        AddControl(new DnPicture(&s_dnPictures[DN_PICTURE_EMBLEM], EMBLEM));
        AddControl(new DnLabel(ConstTextEmbGet(TEXT_DOWNLOADING), 0, {60, 298, 502, 326}, GREY, 256));
        AddControl(new DnBar(DN_CODE_BAR, {80, 330, 404, 334}, GREY));
        m_lastValue = 0;
        FocusNext(false, false);
        Redraw();
    }

    void ShowFailure(uint32_t textId) {
        Rebuild();
        if (textId == TEXT_INSTALL_FAILED)
            AddControl(new DnPicture(&s_dnPictures[DN_PICTURE_EMBLEM], EMBLEM));
        AddControl(new DnPanel({32, 158, 480, 294}, 0xF0804040));
        AddControl(new DnFrame({32, 158, 480, 294}, BLACK));
        AddControl(new DnLabel(ConstTextEmbGet(textId), 0, {36, 162, 458, 290}, 0xFFFFFFFF, 48));
        AddControl(new DnButton(ConstTextEmbGet(TEXT_OK), DN_COMMAND_FAILURE_OK, 0, {388, 258, 468, 282}, FACE, BLACK));
        FocusNext(false, false);
        Redraw();
        // From here Update ignores the file client's state and waits for OK, or ends at once when
        // nobody can answer.
        m_page = DN_INSTALL_PAGE_FAILURE;
    }

    // The caller's buffer, not a copy: it must outlive the dialog. Browsing and preparing are
    // handed it directly, so the user's choice reaches the caller through it.
    char16_t* m_folder;
    // The buffer's capacity in char16_t units, not bytes.
    unsigned m_folderChars;
    bool m_pageStarted = false;
    // Meaningful only while m_pageStarted is set, as m_connectedAt is only with m_connected.
    uint32_t m_pageStart = 0;
    bool m_connected = false;
    uint32_t m_connectedAt = 0;
};

}  // namespace

// The window comes back without a page; the first Update builds it. The object is allocated here
// and not kept, so releasing it is up to the receiver.
DnSplashDialog* DnInstallDlgCreate(char16_t* folder, unsigned chars) {
    auto* dialog = new DnInstallDlg(folder, chars);
    dialog->Create(ConstTextEmbGet(TEXT_TITLE), DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT, true);
    return dialog;
}
