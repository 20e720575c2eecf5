// What every window of the download layer shares.
#include <cstdarg>

#include "alert/alertctl.h"
#include "base/os/ossysteminfo.h"
#include "base/rtl/str.h"
#include "const/constapi.h"
#include "download/dnint.h"

namespace {

const uint32_t STRIPES[] = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};
constexpr OsRect PICTURE_AREA = {28, 50, 488, 186};
constexpr unsigned CODE_PAGE_TRADITIONAL_CHINESE = 3;
constexpr unsigned LANGUAGE_TRADITIONAL_CHINESE = 6;

}  // namespace

// The large picture needs both the code page language and the user language to be Traditional
// Chinese; if only one matches, the ordinary picture is used. The result points into s_dnPictures,
// so callers must not free it.
const AlertPicture* DnStartupPicture() {
    bool large = OsGetCodePageLanguage() == CODE_PAGE_TRADITIONAL_CHINESE &&
                 OsGetUserLanguage() == LANGUAGE_TRADITIONAL_CHINESE;
    return &s_dnPictures[large ? DN_PICTURE_STARTUP_LARGE : DN_PICTURE_STARTUP];
}

void DnAddStandardControls(DnDialog* dialog) {
    const OsRect window = {0, 0, DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT};
    const AlertPicture* picture = DnStartupPicture();
    // The 4 is the number of entries in STRIPES; change both together.
    dialog->AddControl(new DnPattern(window, STRIPES, 4));
    dialog->AddControl(new DnPicture(picture, DnPictureFit(PICTURE_AREA, picture, window)));
}

// The arguments after textId must fit the format string it names, which the compiler cannot check.
void DnFormatText(char* dest, unsigned bytes, uint32_t textId, ...) {
    va_list args;
    va_start(args, textId);
    StrPrintfVA(dest, bytes, ConstTextEmbGet(textId), args);
    va_end(args);
}
