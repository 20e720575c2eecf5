/*
 * Builds and runs two modal dialogs, one that informs and one that asks Yes or No. Each lives on
 * the stack, receives its controls, pumps messages until a command or a closed window ends the
 * wait, and is then destroyed. AlertWindow keeps the address id in m_value and the chosen code in
 * m_done, which both stops the loop and gives AlertAsk its answer.
 */
#include "alert/alert.h"

#include "alert/alertctl.h"
#include "base/os/oswindow.h"
#include "base/rtl/log.h"
#include "base/services/url.h"
#include "const/constapi.h"
#include "engine/gr/grdev.h"

namespace {

constexpr unsigned WIDTH = 600;
constexpr unsigned HEIGHT = 200;
constexpr uint32_t FACE = 0xFFECE9D8;
constexpr uint32_t BLACK = 0xFF000000;
constexpr uint32_t LINK = 0xFF003399;
constexpr uint32_t LINK_HOVER = 0xFFFF3300;
constexpr uint32_t CODE_LINK = 1;
constexpr uint32_t CODE_OK = 2;  // Yes in a question
constexpr uint32_t CODE_NO = 3;
constexpr uint32_t TEXT_TITLE = 52;
constexpr uint32_t TEXT_YES = 53;
constexpr uint32_t TEXT_NO = 54;
constexpr uint32_t TEXT_OK = 55;
constexpr unsigned URL_CHARS = 256;

class AlertWindow : public AlertDialog {
public:
    explicit AlertWindow(unsigned urlId) { m_value = urlId; }

    void Command(uint32_t code) override {
        if (code == CODE_LINK) {
            // Opening the address leaves m_done alone, so the dialog stays up and still wants its
            // answer.
            if (GrDeviceExists())
                OsWindowMinimizeSystem(GrDeviceGetWindow(nullptr));
            UrlOpenId(m_value);
        } else if (code == CODE_OK || code == CODE_NO) {
            // Both codes are non-zero, so storing either one ends Run.
            m_done = code;
            CloseWindow();
        }
    }

    // Until a command ends it or the window is gone.
    void Run() {
        while (!m_done && IsShown() && OsWindowPump(true)) {
        }
    }
};

AlertControl* Link(unsigned urlId, const OsRect& rect) {
    char url[URL_CHARS];
    UrlBuildDefault(urlId, URL_CHARS, url);
    return new AlertLink(url, CODE_LINK, rect, LINK, LINK_HOVER, 0);
}

}  // namespace

void AlertShow(const char* text, unsigned urlId) {
    AlertWindow dialog(urlId);
    dialog.Create(ConstTextEmbGet(TEXT_TITLE), WIDTH, HEIGHT, false);
    // The panel goes first because controls draw in the order added, and it would cover the
    // others. The nullptr ends the argument list.
    AlertDialogAddControls(
        &dialog, new AlertPanel({0, 0, (int)WIDTH, (int)HEIGHT}, FACE),
        new AlertLabel(text, 0, {16, 16, 584, 128}, BLACK, ALERT_FMT_WRAP),
        new AlertButton(ConstTextEmbGet(TEXT_OK), CODE_OK, ALERT_CTL_DEFAULT, {262, 167, 338, 190}, FACE, BLACK),
        Link(urlId, {16, 128, 584, 144}), nullptr);
    if (!dialog.IsShown())
        LogMsg(LOG_WARNING, "Alert without a display: %s", text ? text : "");
    dialog.Run();
    dialog.Destroy();
}

uint32_t AlertAsk(const char* text, const char* detail, unsigned urlId) {
    AlertWindow dialog(urlId);
    dialog.Create(ConstTextEmbGet(TEXT_TITLE), WIDTH, HEIGHT, false);
    AlertDialogAddControls(
        &dialog, new AlertPanel({0, 0, (int)WIDTH, (int)HEIGHT}, FACE),
        new AlertLabel(text, 0, {16, 16, 584, 96}, BLACK, ALERT_FMT_WRAP),
        new AlertLabel(detail, 0, {16, 128, 584, 144}, BLACK, ALERT_FMT_WRAP),
        new AlertButton(ConstTextEmbGet(TEXT_YES), CODE_OK, ALERT_CTL_DEFAULT, {220, 167, 296, 190}, FACE, BLACK),
        new AlertButton(ConstTextEmbGet(TEXT_NO), CODE_NO, 0, {304, 167, 380, 190}, FACE, BLACK),
        Link(urlId, {16, 96, 584, 128}), nullptr);
    // Tested before Run: afterwards a missing window would mean that the user closed it, which
    // counts as No.
    if (!dialog.IsShown()) {
        LogMsg(LOG_WARNING, "Question without a display, answered yes: %s", text ? text : "");
        dialog.Destroy();
        return 1;
    }
    dialog.Run();
    dialog.Destroy();
    // Escape closes the window without going through Command, so m_done is not CODE_OK and the
    // result is 0.
    return dialog.m_done == CODE_OK ? 1 : 0;
}
