// The install choice: shown when the program starts from another place than
// where it is installed.
#include "alert/alertctl.h"
#include "base/os/exe/exeio.h"
#include "base/os/osstr.h"
#include "base/rtl/path.h"
#include "const/constapi.h"
#include "download/download.h"
#include "download/dnint.h"

namespace {

constexpr uint32_t TEXT_TITLE = 27;
constexpr uint32_t TEXT_INSTALLED_AT = 0;
constexpr uint32_t TEXT_WHAT_TO_DO = 1;
constexpr uint32_t TEXT_RUN = 3;
constexpr uint32_t TEXT_REINSTALL = 4;
constexpr uint32_t TEXT_UNINSTALL = 5;
constexpr uint32_t GREY = 0xFF464646;
constexpr uint32_t LIGHT = 0xFFE0E0E0;
constexpr uint32_t FORMAT = 128;
constexpr uint32_t NO_ANSWER = 0xFFFFFFFF;
constexpr uint32_t WAIT_MS = 10;

class DnChoiceDlg : public DnDialog {
public:
    void Command(uint32_t code) override {
        if (code >= 1 && code <= 3)
            m_answer = code - 1;
    }
    uint32_t m_answer = NO_ANSWER;
};

}  // namespace

uint32_t DownloadInstallDialog(const char16_t* installedPath, uint32_t uninstallMode) {
    DnChoiceDlg dialog;
    dialog.Create(ConstTextEmbGet(TEXT_TITLE), DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT, true);
    DnAddStandardControls(&dialog);
    char path[MAX_PATH * 3];
    OsStrToNarrow(path, installedPath ? installedPath : u"", sizeof(path));
    dialog.AddControl(new DnPanel({54, 204, 466, 228}, 0xFF949088));
    dialog.AddControl(new DnFrame({54, 204, 466, 228}, 0xFF404040));
    dialog.AddControl(new DnPicture(&s_dnPictures[DN_PICTURE_FOLDER], {61, 208, 77, 224}));
    dialog.AddControl(new DnLabel(path, 0, {81, 208, 464, 226}, 0xFF000000, 0));
    dialog.AddControl(new DnLabel(ConstTextEmbGet(TEXT_INSTALLED_AT), 0, {54, 180, 502, 204}, GREY, FORMAT));
    if (uninstallMode) {
        dialog.AddControl(new DnLabel(ConstTextEmbGet(TEXT_WHAT_TO_DO), 0, {54, 264, 502, 288}, GREY, FORMAT));
    } else {
        dialog.AddControl(new DnLabel(ConstTextEmbGet(TEXT_WHAT_TO_DO), 0, {54, 240, 502, 264}, GREY, FORMAT));
        dialog.AddControl(
            new DnCommand(ConstTextEmbGet(TEXT_RUN), 1, 0, {54, 264, 502, 288}, GREY, LIGHT, FORMAT));
    }
    dialog.AddControl(new DnCommand(ConstTextEmbGet(TEXT_REINSTALL), 2, 0, {54, 288, 502, 312}, GREY, LIGHT, FORMAT));
    dialog.AddControl(new DnCommand(ConstTextEmbGet(TEXT_UNINSTALL), 3, 0, {54, 312, 502, 336}, GREY, LIGHT, FORMAT));
    dialog.FocusNext(false, false);
    dialog.Redraw();
    if (!DnCanWait(dialog)) {
        // Nobody to ask: the program runs from where it is (an uninstall
        // that nobody confirms does not happen), unless it is ending.
        dialog.Destroy();
        return uninstallMode || DnStopRequested() ? DOWNLOAD_INSTALL_CLOSED : DOWNLOAD_INSTALL_RUN;
    }
    while (dialog.m_answer == NO_ANSWER) {
        if (!DnCanWait(dialog)) {
            dialog.Destroy();
            return DOWNLOAD_INSTALL_CLOSED;
        }
        // Not blocked in the window system until a message comes: a quit
        // from a terminal is seen between messages.
        OsWindowPump(false);
        DnWatch(DN_WATCH_CHOICE, &dialog);
        if (dialog.m_answer == NO_ANSWER)
            ExeSleep(WAIT_MS);
    }
    dialog.Destroy();
    return dialog.m_answer;
}
