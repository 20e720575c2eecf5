// Small services of the root that every screen uses: interface sounds, web
// addresses, anchor flags for placing a frame by a point, and the defaults
// of the mapped value preferences.
#include <cstring>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/frame/frapi.h"
#include "pref/prconst.h"
#include "ui/uiapi.h"

namespace {

constexpr uint32_t SOUND_FLAGS = 0x2042, SOUND_FLAGS_SECOND = 0x2062;
constexpr uint32_t URL_ID_NONE = 0, URL_IDS = 52;

void (*s_defaultsProvider)(uint32_t, const PrefValueMapping**, uint32_t*);

// Until the game view offers its table, the one pair every mapped value has.
void StandInDefaults(uint32_t, const PrefValueMapping** table, uint32_t* count) {
    static const PrefValueMapping s_only[] = {{0, 0}};
    *table = s_only;
    *count = 1;
}

}  // namespace

HSound UiPlaySound(uint32_t fileId, bool second) {
    char16_t path[3];
    FileIdToName(fileId, path);
    return SndPlay(path, second ? SOUND_FLAGS_SECOND : SOUND_FLAGS);
}

void UiLaunchUrl(const char* address) {
    ASSERTMSG(address && address[0], "url[0]");
    if (address && address[0])
        FrameBroadcastMsg(UI_MSG_LAUNCH_URL, (uintptr_t)address, 0);
}

void UiLaunchUrlW(const char16_t* address) {
    std::string utf8;
    for (const char16_t* p = address; p && *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            utf8 += (char)c;
        } else if (c < 0x800) {
            utf8 += (char)(0xC0 | (c >> 6));
            utf8 += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += (char)(0xE0 | (c >> 12));
            utf8 += (char)(0x80 | ((c >> 6) & 0x3F));
            utf8 += (char)(0x80 | (c & 0x3F));
        } else {
            utf8 += (char)(0xF0 | (c >> 18));
            utf8 += (char)(0x80 | ((c >> 12) & 0x3F));
            utf8 += (char)(0x80 | ((c >> 6) & 0x3F));
            utf8 += (char)(0x80 | (c & 0x3F));
        }
    }
    UiLaunchUrl(utf8.c_str());
}

void UiLaunchUrlId(uint32_t urlId) {
    ASSERTMSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERTMSG(urlId < URL_IDS, "urlId < URL_IDS");
    // The web addresses of the ids are the site's; this build knows one.
    char address[64];
    StrPrintfA(address, sizeof(address), "https://www.tarnhollow.example/?id=%u", urlId);
    UiLaunchUrl(address);
}

bool UiIsWikiUrl(const char* address) {
    return address && strstr(address, "wiki.") != nullptr;
}

void UiPrefGetDefaults(uint32_t pref, const PrefValueMapping** table, uint32_t* count) {
    *table = nullptr;
    *count = 0;
    (s_defaultsProvider ? s_defaultsProvider : StandInDefaults)(pref, table, count);
}

void UiPrefSetDefaultsProvider(void (*provider)(uint32_t, const PrefValueMapping**, uint32_t*)) {
    s_defaultsProvider = provider;
}
