/*
 * Holds the installer's table of texts and hands them out by index, as stored or converted into
 * the caller's buffer; IInStrSetStrings must run before the lookups give anything but empty
 * strings.
 */
#include "base/os/install/instring.h"

#include <iterator>

#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/rtl/rtlassert.h"

namespace {

const char* s_installStrings[INSTALL_STRINGS];
char16_t s_localizedGameName[MAX_PATH];

}  // namespace

void IInStrSetStrings(const char* const texts[INSTALL_STRINGS]) {
    ASSERT(texts);
    for (unsigned i = 0; i < INSTALL_STRINGS; ++i)
        s_installStrings[i] = texts[i];
    OsStrToWide(s_localizedGameName, texts[INSTALL_STR_GAME_NAME] ? texts[INSTALL_STR_GAME_NAME] : "", MAX_PATH);
}

const char* IInStrGet(unsigned index) {
    ASSERTMSG(index < std::size(s_installStrings), "index < arrsize(s_installStrings)");
    // Where ASSERTMSG lets execution go on, a bad index or null text still gives a string.
    if (index >= std::size(s_installStrings) || !s_installStrings[index])
        return "";
    return s_installStrings[index];
}

char16_t* IInStrGetW(unsigned index, unsigned chars, char16_t* dest) {
    OsStrToWide(dest, IInStrGet(index), chars);
    return dest;
}

const char16_t* IInStrGetLocalizedGameName() {
    return s_localizedGameName;
}
