// Screenshots: the capture at raised detail, the numbered names in the
// "Screens" folder and the JPEG or BMP file.
#include "ui/uiscreenshot.h"

#include <string>
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/os/install/ininstall.h"
#include "base/os/ospath.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "comm/commcli.h"
#include "engine/frame/frcursor.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grimage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/textapi.h"
#include "param/param.h"
#include "ui/uistartservices.h"

namespace {

// The chat channel that UiScreenshotComplete uses for both of its messages, the saved path and the
// failure to find a name.
constexpr uint32_t CHAT_CHANNEL_NOTICE = 10;
constexpr unsigned PARAM_BMP = 1;
// NameNumber reads exactly this many digits, so a parsed number is at most 999 and fits the used
// table of UI_SCREENSHOT_NAMES entries.
constexpr uint32_t NAME_DIGITS = 3;
// The capture's raised detail.
constexpr uint32_t CAPTURE_MAP_QUALITY = 3;
constexpr uint32_t CAPTURE_SHADOW_QUALITY = 3;
// The order matters: entry i here belongs to textureLod[i] in Capture, both when the values are
// saved and when they are put back.
constexpr uint32_t LOD_MODES[] = {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED};

// What UiScreenshotBegin found before raising the detail, kept until Restore writes it back. The
// saved values mean something only while pending is set; Restore zeroes the whole struct.
struct Capture {
    bool pending;
    bool hidCursor;
    uint32_t reflections;
    uint32_t texQuality;
    uint32_t shadows;
    uint32_t textureLod[2];
};
Capture s_capture;

// Asked for on each use, so a table installed later by UiSetStartServices takes effect at once.
// The reference is valid even with no table installed, but single entries can be null, so callers
// test each one before calling it.
const UiStartServices& Services() {
    return UiGetStartServices();
}

// The three digits before the name's extension; false for any other name.
bool NameNumber(const char16_t* name, uint32_t* number) {
    const char16_t* dot = nullptr;
    // Keeps the last dot, so in "a.b123.jpg" the digits are looked for before ".jpg".
    for (const char16_t* c = name; *c; ++c)
        if (*c == u'.')
            dot = c;
    if (!dot)
        return false;
    const size_t stem = (size_t)(dot - name);
    // Without this check the loop below would start reading before the beginning of a short name
    // such as "a1.jpg".
    if (stem < NAME_DIGITS)
        return false;
    uint32_t value = 0;
    for (const char16_t* c = dot - NAME_DIGITS; c != dot; ++c) {
        if (*c < u'0' || *c > u'9')
            return false;
        // For "tq042.jpg" the value goes 0, 4, 42. The number is stored only after all three
        // digits have passed, so a rejected name leaves the caller's variable alone.
        value = value * 10 + (uint32_t)(*c - u'0');
    }
    *number = value;
    return true;
}

// ExeFileOpen takes a notice callback; the write below is made with IO_FLAG_SYNC and its result is
// read from the return value, so there is nothing to do here.
void IgnoreNotice(IoFile*, uint32_t, IoFileTransfer*, uintptr_t*) {}

// The file layer reports whether every byte was taken.
bool WriteWhole(const char16_t* path, const TArray<uint8_t>& data) {
    char16_t fullPath[MAX_PATH];
    if (!PathFromString(fullPath, path, MAX_PATH))
        return false;
    int error = 0;
    uint64_t size = 0, time = 0;
    IoFile* file = ExeFileOpen(fullPath, IgnoreNotice, &error, IO_OPEN_WRITE, 0, 0, &size, &time);
    if (!file)
        return false;
    const bool written = ExeFileWrite(file, 0, data.Ptr(), data.Count(), IO_FLAG_SYNC, nullptr) == 0;
    // Closed after a failed write as well as a good one; the result was taken beforehand, so
    // closing does not change what is returned.
    ExeFileClose(file, data.Count());
    return written;
}

// The path with its extension replaced by ".bmp"; false when it does not fit.
bool BmpPath(uint32_t chars, char16_t* path) {
    const char16_t* ext = PathFindExtension(path);
    // Without an extension the new one goes at the end of the string.
    const size_t at = ext && *ext ? (size_t)(ext - path) : StrLen(path);
    // Five characters are needed from this position: the four of ".bmp" and the terminator. The
    // path is still unchanged when this fails.
    if (at + 5 > chars)
        return false;
    StrCopy(path + at, u".bmp", (unsigned)(chars - at));
    return true;
}

// The path as the player knows it (the system's separators), in the
// characters a literal parameter holds.
std::u16string Literal(const char16_t* text) {
    std::u16string out;
    for (; *text; ++text)
        out += *text == u'\\' ? u'/' : *text < STRING_CHAR_FIRST ? u'?' : *text;
    return out;
}

// Only what can be read back is raised: it is put back afterwards.
bool MapRaised() {
    return Services().mapPrefGet && Services().mapPrefSet;
}
bool ShadowsRaised() {
    return Services().agentShadowGet && Services().agentShadowSet;
}

// Sets both values first and applies them once, so the map does not go through a state with only
// one of them changed. UiScreenshotBegin uses it to raise and Restore to put back.
void SetMapPrefs(uint32_t reflections, uint32_t texQuality) {
    if (!MapRaised())
        return;
    Services().mapPrefSet(UI_MAP_PREF_TEX_QUALITY, texQuality);
    Services().mapPrefSet(UI_MAP_PREF_REFLECTIONS, reflections);
    if (Services().mapApplyPrefs)
        Services().mapApplyPrefs();
}

// Undoes UiScreenshotBegin from the values in s_capture. It must run only for a begun capture,
// since otherwise it would write zeroes over the player's settings; both callers check pending
// first.
void Restore() {
    if (s_capture.hidCursor) {
        FrameShowCursor(1);
        if (Services().agentViewsSuspend)
            Services().agentViewsSuspend(false);
    }
    if (Services().modelForceFullDetail)
        Services().modelForceFullDetail(false);
    SetMapPrefs(s_capture.reflections, s_capture.texQuality);
    if (ShadowsRaised())
        Services().agentShadowSet(s_capture.shadows);
    if (GrDeviceExists())
        for (uint32_t i = 0; i < 2; ++i)
            GrDeviceSetModeMetric(nullptr, LOD_MODES[i], UI_METRIC_TEXTURE_LOD, s_capture.textureLod[i]);
    // Comes last because the lines above still read the saved values. It also clears pending,
    // which lets the next UiScreenshotBegin start.
    s_capture = {};
}

}  // namespace

// Continues after the largest number in use rather than filling gaps: with 1 and 5 taken the
// answer is 6. Gaps are used only once 999 is taken, so with 1, 2 and 999 the answer is 3.
uint32_t UiScreenshotNextNumber(const char16_t* const* names, uint32_t count) {
    bool used[UI_SCREENSHOT_NAMES] = {};
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t number = 0;
        if (!names[i] || !NameNumber(names[i], &number))
            continue;
        used[number] = true;
        if (number > largest)
            largest = number;
    }
    // 999 + 1 is not below 1000, so a folder that holds number 999 goes on to the search for a
    // gap.
    if (largest + 1 < UI_SCREENSHOT_NAMES)
        return largest + 1;
    for (uint32_t n = 1; n < UI_SCREENSHOT_NAMES; ++n)
        if (!used[n])
            return n;
    return 0;
}

uint32_t UiScreenshotMakePathIn(const char16_t* folder, uint32_t chars, char16_t* path) {
    ASSERT(folder);
    ASSERT(path);
    ASSERT(chars);
    // Emptied first, so each early return leaves the caller an empty string and not an old path.
    path[0] = 0;
    if (PathCreateDirectory(folder, PATH_CREATE_ALL) != PATH_CREATE_OK)
        return 0;
    char16_t pattern[MAX_PATH];
    // The pattern accepts any three-character extension, so "tq005.bmp" takes number 5 just as
    // "tq005.jpg" does, and a later picture cannot get the same number under another extension.
    OsPathJoin(pattern, MAX_PATH, folder, UI_SCREENSHOT_PATTERN);
    TArray<PathFindEntry> files;
    PathFindFiles(&files, pattern, PATH_FIND_FILES);
    // Holds pointers into the entries of files and not copies, so files must stay unchanged until
    // the number has been found.
    std::vector<const char16_t*> names;
    names.reserve(files.Count());
    for (const PathFindEntry& entry : files)
        names.push_back(PathFindFileName(entry.m_path));
    const uint32_t number = UiScreenshotNextNumber(names.data(), (uint32_t)names.size());
    if (!number)
        return 0;
    // The longest result, "tq999.jpg", is 9 characters and a terminator.
    char16_t name[16];
    StrPrintf(name, 16, u"tq%03u.jpg", number);
    char16_t joined[MAX_PATH];
    OsPathJoin(joined, MAX_PATH, folder, name);
    if (StrLen(joined) + 1 > chars)
        return 0;
    StrCopy(path, joined, chars);
    return 1;
}

uint32_t UiScreenshotMakePath(uint32_t chars, char16_t* path) {
    ASSERT(path);
    ASSERT(chars);
    path[0] = 0;
    char16_t userData[MAX_PATH];
    if (!InstallGetUserDataPath(userData, MAX_PATH))
        return 0;
    char16_t folder[MAX_PATH];
    OsPathJoin(folder, MAX_PATH, userData, UI_SCREENSHOT_FOLDER);
    return UiScreenshotMakePathIn(folder, chars, path);
}

uint32_t UiScreenshotWrite(uint32_t chars, char16_t* path, const uint8_t* pixels, uint32_t width, uint32_t height,
                           bool bmp) {
    ASSERT(path);
    ASSERT(pixels);
    // An empty picture is refused before anything is allocated or written.
    if (!width || !height)
        return 0;
    const Coord2u dims = {width, height};
    // "ARGB 8888" in memory is what the JPEG writer reads as "XRGB 8888".
    uint8_t* const source[1] = {const_cast<uint8_t*>(pixels)};
    if (!bmp) {
        TArray<uint8_t> jpeg;
        if (GrImageWriteMemory(&jpeg, u"jpg", source, nullptr, GR_FMT_XRGB_8888, &dims, 1) && WriteWhole(path, jpeg))
            return 1;
        LogMsgW(LOG_WARNING, u"Screenshot: no JPEG written to %s, a BMP instead", path);
    }
    // From here on path names the BMP, and the caller sees the change. That is how
    // UiScreenshotComplete reports the file that was really written.
    if (!BmpPath(chars, path))
        return 0;
    uint8_t** rgb = GrImageAlloc(GR_FMT_RGB_888, &dims, 1, nullptr);
    if (!rgb)
        return 0;
    // The BMP is written without an alpha channel, so the pixels are first converted into a buffer
    // of their own; the caller's pixels are only read.
    GrImageBlt(rgb, nullptr, GR_FMT_RGB_888, source, nullptr, GR_FMT_ARGB_8888, &dims, 1, 0);
    TArray<uint8_t> file;
    const bool written =
        GrImageWriteMemory(&file, u"bmp", rgb, nullptr, GR_FMT_RGB_888, &dims, 1) && WriteWhole(path, file);
    // Freed whether or not the file was written; the encoded bytes in file do not depend on the
    // outcome here.
    GrImageFree(rgb);
    return written ? 1 : 0;
}

uint32_t UiScreenshotSave(uint32_t chars, char16_t* path) {
    if (!GrDeviceExists())
        return 0;
    const uint32_t mode = GrDeviceGetMode(nullptr);
    // Guards the metric lookups below against a mode number outside the known modes.
    if (mode >= GR_MODES)
        return 0;
    const uint32_t width = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WIDTH);
    const uint32_t height = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_HEIGHT);
    if (!width || !height)
        return 0;
    const Coord2u dims = {width, height};
    uint8_t** bits = GrImageAlloc(GR_FMT_ARGB_8888, &dims, 1, nullptr);
    if (!bits)
        return 0;
    // The buffer has the size of the current mode, read just above, and the capture fills its
    // single level.
    GrDeviceCapture(nullptr, GR_FMT_ARGB_8888, &dims, bits[0]);
    const uint32_t written = UiScreenshotWrite(chars, path, bits[0], width, height, ParamGetFlag(PARAM_BMP) != 0);
    GrImageFree(bits);
    return written;
}

bool UiScreenshotIsPending() {
    return s_capture.pending;
}

// Saves every setting before raising any, then waits for a render. UiScreenshotComplete or
// UiScreenshotCancel must follow, as only they restore the settings.
void UiScreenshotBegin(bool keepCursor) {
    // A second begin would save the raised values as if they were the player's own, and Restore
    // would then leave them raised.
    if (s_capture.pending)
        return;
    s_capture.hidCursor = !keepCursor;
    if (!keepCursor) {
        FrameShowCursor(0);
        if (Services().agentViewsSuspend)
            Services().agentViewsSuspend(true);
    }
    if (Services().modelForceFullDetail)
        Services().modelForceFullDetail(true);
    if (MapRaised()) {
        s_capture.reflections = Services().mapPrefGet(UI_MAP_PREF_REFLECTIONS);
        s_capture.texQuality = Services().mapPrefGet(UI_MAP_PREF_TEX_QUALITY);
    }
    if (ShadowsRaised())
        s_capture.shadows = Services().agentShadowGet();
    const bool device = GrDeviceExists();
    for (uint32_t i = 0; i < 2; ++i)
        s_capture.textureLod[i] = device ? GrDeviceGetModeMetric(nullptr, LOD_MODES[i], UI_METRIC_TEXTURE_LOD) : 0;
    SetMapPrefs(CAPTURE_MAP_QUALITY, CAPTURE_MAP_QUALITY);
    // Shadows are never lowered for the picture: a setting of 1 becomes 3, while a setting above 3
    // stays as it is.
    if (ShadowsRaised())
        Services().agentShadowSet(s_capture.shadows > CAPTURE_SHADOW_QUALITY ? s_capture.shadows
                                                                              : CAPTURE_SHADOW_QUALITY);
    if (device)
        for (uint32_t mode : LOD_MODES)
            GrDeviceSetModeMetric(nullptr, mode, UI_METRIC_TEXTURE_LOD, 0);
    s_capture.pending = true;
}

void UiScreenshotComplete() {
    ASSERTMSG(s_capture.pending, "s_waitComplete");
    // Keeps Restore from running on zeroed values should execution go on past the assertion.
    if (!s_capture.pending)
        return;
    char16_t path[MAX_PATH];
    // With no name the picture is skipped, but the settings still have to come back, so all three
    // outcomes run on to Restore.
    if (!UiScreenshotMakePath(MAX_PATH, path)) {
        CommCliDisplayText(CHAT_CHANNEL_NOTICE, TextMakeCoded(UI_SCREENSHOT_TEXT_NO_NAME));
    } else if (UiScreenshotSave(MAX_PATH, path)) {
        const std::u16string literal = Literal(path);
        CommCliDisplayText(CHAT_CHANNEL_NOTICE, TextMakeCodedV(UI_SCREENSHOT_TEXT_SAVED, TEXT_PARAM_STR1,
                                                               literal.c_str(), TEXT_PARAM_END));
    } else {
        LogMsgW(LOG_WARNING, u"Screenshot: %s not written", path);
    }
    Restore();
}

void UiScreenshotCancel() {
    if (s_capture.pending)
        Restore();
}
