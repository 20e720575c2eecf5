// The start of the user interface: the device and its mode, the video card
// check, the frame system on the device, languages, sound settings, fonts
// and the shared art; the shut-down; the frame-rate limit.
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "alert/alert.h"
#include "base/os/oswindow.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/time.h"
#include "chat/ctapi.h"
#include "const/constapi.h"
#include "const/constkey.h"
#include "engine/controls/ctldlgmsg.h"
#include "engine/controls/ctltextml.h"
#include "engine/event/evtapi.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/ddi.h"
#include "engine/gr/grdev.h"
#include "engine/services/postproc/postproc.h"
#include "param/param.h"
#include "pref/prapi.h"
#include "pref/prconst.h"
#include "ui/uiapi.h"
#include "ui/uifont.h"
#include "ui/uiint.h"
#include "ui/game/gmapi.h"
#include "ui/game/gmcontext.h"
#include "ui/uidistrict.h"
#include "ui/uilang.h"
#include "ui/uistartservices.h"

namespace {

constexpr uint32_t PREF_VALUE_CAMERA_FOV = 36;
constexpr uint32_t PREF_VALUE_CAMERA_ROTATION_SPEED = 37;

// An empty table that stands in when no services are set, so s_startServices is never null and
// only its entries need testing.
const UiStartServices s_noStartServices = {};
const UiStartServices* s_startServices = &s_noStartServices;

// Calls a service only when its entry is set. The arguments are not evaluated otherwise, so a
// RecordEnum passed here neither runs nor logs for a missing service. The do/while form makes the
// macro a single statement that is fine in an if/else.
#define START_CALL(fn, ...)                     \
    do {                                        \
        if (s_startServices->fn)                \
            s_startServices->fn(__VA_ARGS__);   \
    } while (0)

// A copy made by UiInitialize, so the caller's record need not outlive that call.
LoginRecord s_startRecord;
// Set once FrameInitialize has run. UiShutdown tests it because a refused start never gets that
// far.
bool s_frameStarted;
// Owned here: made by UiContextCreate, deleted by UiContextDestroy and null in between.
UiContext* s_context;

// Fatal alert texts and their addresses.
constexpr uint32_t TEXT_START_FAILED = 59, TEXT_DRIVER_ERROR = 58;
constexpr uint32_t TEXT_CARD_WARNING = 57, TEXT_CARD_QUESTION = 56;
// Passed to AlertShow together with the matching text.
constexpr uint32_t URL_START_FAILED = 1, URL_DRIVER_ERROR = 6;

constexpr uint32_t NOSHADER_CAPS = 0xC08000;
constexpr uint32_t COLOUR_BITS = 24;
// The bounds UiFrameRateLimit clamps to, in frames per second, and the refresh rate assumed when
// the device gives none.
constexpr uint32_t LIMIT_MAX = 400, LIMIT_MIN = 15, REFRESH_DEFAULT = 60;

// One vendor's device numbers from low to high, both ends included; a single card has low equal to
// high.
struct WarnRange {
    uint32_t vendor, low, high;
};
// Cards warned about on every start.
constexpr WarnRange ALWAYS_WARNED[] = {
    {0x10DE, 0x0020, 0x0020}, {0x10DE, 0x0028, 0x002D}, {0x10DE, 0x002E, 0x002F},
    {0x10DE, 0x00A0, 0x00A0}, {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
// A card of any vendor outside this list is warned about once, whatever its device number.
constexpr uint32_t KNOWN_VENDORS[] = {0x1002, 0x10DE, 0x8086};
// Cards of the known vendors warned about once (LastDevice).
constexpr WarnRange WARNED[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57}, {0x1002, 0x5159, 0x515A},
    {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157}, {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A},
    {0x8086, 0x1132, 0x1132}, {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x0100, 0x010F}, {0x10DE, 0x0110, 0x011F}, {0x10DE, 0x0150, 0x015F},
};

bool InRanges(const WarnRange* ranges, size_t count, uint32_t vendor, uint32_t device) {
    for (size_t i = 0; i < count; ++i) {
        if (ranges[i].vendor == vendor && device >= ranges[i].low && device <= ranges[i].high)
            return true;
    }
    return false;
}

// Only shows the alert. Ending the program is left to the caller, which follows up with EvtQuit.
void Fatal(uint32_t text, uint32_t url) {
    AlertShow(ConstTextEmbGet(text), url);
}

constexpr uint32_t UI_PREF_VALUE_LANGUAGE = 10;
constexpr uint32_t UI_PREF_VALUE_LANGUAGE_AUDIO = 11;
constexpr uint32_t UI_PREF_FLAG_AUDIO_MATCHES_TEXT = 19;
// The login layer's posted district counts.
constexpr uint32_t UI_POST_DISTRICT_COUNTS = 27;
// StartLanguage tries languages 0 to 10 when the preferred one is not allowed.
constexpr uint32_t UI_START_LANGUAGES = 11;

// The language rules read the interface state from the root.
UiLanguageHost s_languageHost;

}  // namespace

void UiOnPosted(const EventInfo* info, const void* payload) {
    EvtPostData post;
    // The post header must fit before it is copied out; shorter posts are dropped without a log
    // line.
    if (!info || info->bytes < sizeof(post))
        return;
    // Copied rather than read in place, so the payload needs no particular alignment.
    memcpy(&post, payload, sizeof(post));
    if (post.code != UI_POST_DISTRICT_COUNTS)
        return;
    // The subtraction cannot wrap, because the check above ensures that info->bytes is at least
    // the header's size. Adding post.bytes to the header size instead could overflow with a
    // damaged count.
    if (post.bytes > info->bytes - sizeof(post)) {
        LogMsg(LOG_ERROR, "User interface: district counts of %u bytes in a post of %u", post.bytes, info->bytes);
        return;
    }
    DistrictCountsOnAnswer((const uint8_t*)payload + sizeof(post), post.bytes);
}

namespace {

// The preferred language if the rules allow it, else the first they allow.
uint32_t StartLanguage(uint32_t preferred, uint32_t use) {
    if (UiLanguageCanUse(preferred, use, nullptr))
        return preferred;
    // The lowest allowed number wins; if none is allowed, 0 is returned all the same.
    for (uint32_t language = 0; language < UI_START_LANGUAGES; ++language)
        if (UiLanguageCanUse(language, use, nullptr))
            return language;
    return 0;
}

void OnDriverError(const EventInfo*, const void*) {
    Fatal(TEXT_DRIVER_ERROR, URL_DRIVER_ERROR);
    LogMsg(LOG_ERROR, "Driver internal error encountered.");
    EvtQuit();
}

// UiStartOnDevice calls this for both modes, so the shared picture settings are the same whether
// the device ends up full screen or windowed.
void SetModeValues(HGrDevice device, uint32_t mode, const UiStartSettings& s) {
    GrDeviceSetModeMetric(device, mode, UI_METRIC_GAMMA, s.gamma);
    GrDeviceSetModeMetric(device, mode, UI_METRIC_VSYNC, s.vsync);
    GrDeviceSetModeMetric(device, mode, UI_METRIC_ANTIALIAS, s.multiSample);
    GrDeviceSetModeMetric(device, mode, GR_METRIC_SHADER_QUALITY, s.shaderQuality);
    GrDeviceSetModeMetric(device, mode, UI_METRIC_TEX_FILTER, s.texFilter);
}

// The mode is set before it is validated and is not put back on failure. UiStartOnDevice relies on
// the next attempt to replace it.
bool TryMode(HGrDevice device, uint32_t mode) {
    GrDeviceSetMode(device, mode);
    return GrDeviceValidate(device) != 0;
}

// 1 the card may be used, 0 the user refused it.
uint32_t CheckCard(HGrDevice device) {
    uint32_t lastDevice = PrefGetValue(UI_PREF_VALUE_LAST_DEVICE);
    const uint32_t before = lastDevice;
    const uint32_t warns = UiCardWarns(GrDeviceGetMetric(device, UI_METRIC_VENDOR_ID),
                                       GrDeviceGetMetric(device, UI_METRIC_DEVICE_ID), &lastDevice);
    // Stored before the question is asked, so the once-only warning has been recorded even if the
    // user then refuses the card.
    if (lastDevice != before)
        PrefSetValue(UI_PREF_VALUE_LAST_DEVICE, lastDevice);
    if (!warns)
        return 1;
    // The device window is out of the way while the question is up; the validation at the end
    // brings it back.
    if (void* window = GrDeviceGetWindow(device))
        OsWindowMinimizeSystem(window);
    if (!AlertAsk(ConstTextEmbGet(TEXT_CARD_WARNING), ConstTextEmbGet(TEXT_CARD_QUESTION), 0))
        return 0;
    // Validating again brings the window back.
    return GrDeviceValidate(device) ? 1 : 0;
}

// Gathers preferences and command-line options into one value that UiStartOnDevice may change
// without touching the stored preferences.
UiStartSettings ReadSettings() {
    UiStartSettings s;
    s.screenX = PrefGetValue(UI_PREF_VALUE_SCREEN_X);
    s.screenY = PrefGetValue(UI_PREF_VALUE_SCREEN_Y);
    s.refresh = PrefGetValue(UI_PREF_VALUE_REFRESH);
    s.windowX = PrefGetValue(UI_PREF_VALUE_WINDOW_POS_X);
    s.windowY = PrefGetValue(UI_PREF_VALUE_WINDOW_POS_Y);
    s.windowW = PrefGetValue(UI_PREF_VALUE_WINDOW_X);
    s.windowH = PrefGetValue(UI_PREF_VALUE_WINDOW_Y);
    s.gamma = PrefGetValue(UI_PREF_VALUE_GAMMA);
    s.vsync = PrefGetFlag(UI_PREF_FLAG_VSYNC);
    s.multiSample = (uint32_t)PrefGetEnum(UI_PREF_ENUM_MULTISAMPLE);
    s.shaderQuality = (uint32_t)PrefGetEnum(UI_PREF_ENUM_SHADER_QUALITY);
    s.texFilter = PrefGetValue(UI_PREF_VALUE_TEX_FILTER);
    s.windowedPref = PrefGetFlag(UI_PREF_FLAG_WINDOWED) != 0;
    s.windowedOption = ParamGetFlag(UI_PARAM_WINDOWED) != 0;
    s.mce = ParamGetFlag(UI_PARAM_MCE) != 0;
    s.windowedFullscreen = PrefGetFlag(UI_PREF_FLAG_WINDOWED_FULLSCREEN) != 0;
    s.borderless = PrefGetValue(UI_PREF_VALUE_BORDERLESS);
    return s;
}

}  // namespace

const LoginRecord* UiGetStartRecord() {
    return &s_startRecord;
}

// For callers that run between UiContextCreate and UiContextDestroy; outside that span the
// assertion fires.
UiContext* UiContextGet() {
    ASSERTMSG(s_context, "s_context");
    return s_context;
}

void UiContextCreate() {
    ASSERTMSG(!s_context, "!s_context");
    s_context = new UiContext{};
    // Both times start at the same minute, here and again when the account changes.
    s_context->loginMinute = s_context->lastNoticeMinute = TimeGetMinutes();
    DistrictCountsCreate();
    GmContextCreate();
}

// Takes things down in the reverse order of UiContextCreate. Does nothing without a context, so a
// second call is harmless.
void UiContextDestroy() {
    if (!s_context)
        return;
    GmContextDestroy();
    DistrictCountsDestroy();
    delete s_context;
    s_context = nullptr;
}

// Drops what belongs to the previous account when another one logs in. The same key again returns
// early and keeps the counts, the game context and the login time.
void UiContextSetAccount(const uint32_t key[4]) {
    UiContext* context = UiContextGet();
    // The size comes from the context's member, because key is only a pointer here despite its
    // array form.
    if (!memcmp(context->accountKey, key, sizeof(context->accountKey)))
        return;
    DistrictCountsClear();
    GmContextReset();
    memcpy(context->accountKey, key, sizeof(context->accountKey));
    context->loginMinute = context->lastNoticeMinute = TimeGetMinutes();
}

// Groups the adapter's modes by width, height and colour bits, each group with its refresh rates.
UiModeTable UiBuildModeTable(uint32_t interfaceId, uint32_t adapter) {
    UiModeTable table;
    uint32_t w, h, bits, refresh;
    for (uint32_t i = 0; GrDeviceEnumModes(interfaceId, adapter, i, &w, &h, &bits, &refresh); ++i) {
        std::vector<uint32_t>& rates = table[{w, h, bits}];
        // Inserting at the lower bound keeps the rates ascending and without duplicates: 75, 60,
        // 75 becomes 60, 75. The binary search in UiStartOnDevice depends on this order.
        auto at = std::lower_bound(rates.begin(), rates.end(), refresh);
        if (at == rates.end() || *at != refresh)
            rates.insert(at, refresh);
    }
    return table;
}

// Returns 1 when the user should be asked about the card. lastDevice is both read and written: it
// holds the card seen at the previous check and receives the new one, and CheckCard stores it.
uint32_t UiCardWarns(uint32_t vendor, uint32_t card, uint32_t* lastDevice) {
    // No vendor is no card the lists could name (a software device): nothing
    // to warn about, but worth a line.
    if (!vendor) {
        LogMsg(LOG_NOTE, "User interface: the device names no vendor; no card check");
        return 0;
    }
    // Comes before the comparison with lastDevice, so these cards warn each time and do not change
    // the remembered card.
    if (InRanges(ALWAYS_WARNED, std::size(ALWAYS_WARNED), vendor, card))
        return 1;
    // The once-only rule. Card 0x2562 of vendor 0x8086 is remembered and warned about the first
    // time; at the next start it equals lastDevice and passes.
    if (card == *lastDevice)
        return 0;
    *lastDevice = card;
    // Two reasons to warn: the vendor is not a known one, or it is known and the card is in
    // WARNED. A known vendor's unlisted card is remembered but gives no warning.
    return std::find(std::begin(KNOWN_VENDORS), std::end(KNOWN_VENDORS), vendor) == std::end(KNOWN_VENDORS) ||
           InRanges(WARNED, std::size(WARNED), vendor, card);
}

// Sets the metrics of both modes, then tries modes until one validates: the preferred full screen,
// the window, and last a list of plain full-screen sizes. Returns 1 at the first success and 0 if
// none works. It can change s, which UiStart uses to update the preferences.
uint32_t UiStartOnDevice(HGrDevice device, uint32_t interfaceId, UiStartSettings* s, uint32_t safeVideo) {
    const UiModeTable modes = UiBuildModeTable(interfaceId, 0);
    uint32_t width = s->screenX, height = s->screenY, refresh = 0;
    auto group = modes.find({width, height, COLOUR_BITS});
    // Safe video, or a size the adapter does not list, gives 800 x 600 with refresh 0 in place of
    // the user's values.
    if (group == modes.end() || safeVideo) {
        width = 800;
        height = 600;
    } else if (std::binary_search(group->second.begin(), group->second.end(), s->refresh)) {
        // The preferred rate is kept only if the adapter lists it for this size. With rates 60 and
        // 75, a preference of 75 is used, while 85 leaves refresh at 0.
        refresh = s->refresh;
    }
    const uint32_t windowed[][2] = {{GR_METRIC_WINDOW_X, s->windowX},
                                    {GR_METRIC_WINDOW_Y, s->windowY},
                                    {GR_METRIC_WIDTH, s->windowW},
                                    {GR_METRIC_HEIGHT, s->windowH}};
    for (const auto& m : windowed)
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, m[0], m[1]);
    const uint32_t full[][2] = {{GR_METRIC_WIDTH, width},
                                {GR_METRIC_HEIGHT, height},
                                {UI_METRIC_REFRESH, refresh},
                                {GR_METRIC_COLOR_BITS, COLOUR_BITS}};
    for (const auto& m : full)
        GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, m[0], m[1]);
    // Done for both modes before the first attempt, since a failed full screen goes straight on to
    // the window.
    SetModeValues(device, GR_MODE_FULLSCREEN, *s);
    SetModeValues(device, GR_MODE_WINDOWED, *s);
    GrDeviceSetTitle(device, UI_PRODUCT_NAME);

    // The mce option tries full screen even when a window is preferred or asked for. A failure
    // here is not final and falls through to the window.
    if (s->mce || (!s->windowedPref && !s->windowedOption)) {
        if (TryMode(device, GR_MODE_FULLSCREEN))
            return 1;
    }
    // Turns the older flag into borderless value 2. Clearing the flag tells UiStart that the
    // change took place; if full screen already succeeded above, this is not reached and the
    // preference stays as it was.
    if (s->windowedFullscreen) {
        s->borderless = 2;
        s->windowedFullscreen = false;
    }
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, s->borderless);
    if (TryMode(device, GR_MODE_WINDOWED))
        return 1;

    // The last attempts drop antialiasing and the chosen refresh rate, so that a value the device
    // rejects cannot fail every size in turn.
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, UI_METRIC_ANTIALIAS, 0);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, UI_METRIC_ANTIALIAS, 0);
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, UI_METRIC_REFRESH, 0);
    // Width, height and colour bits, from the largest to the smallest. They are tried in full
    // screen even if the user prefers a window, because the window has already failed.
    const uint32_t fallbacks[][3] = {{1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16}};
    for (const auto& f : fallbacks) {
        GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, f[0]);
        GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, f[1]);
        GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, f[2]);
        if (TryMode(device, GR_MODE_FULLSCREEN))
            return 1;
    }
    return 0;
}

// The device is handed out even when the result is 0, so a caller that sees a failure still has a
// device to close. It is null only if the device could not be created.
uint32_t UiStart(HGrDevice* out, uint32_t safeVideo) {
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
    *out = device;
    if (!device)
        return 0;
    UiStartSettings settings = ReadSettings();
    // Remembered before the call, because UiStartOnDevice may clear the flag in settings.
    const bool migrate = settings.windowedFullscreen;
    const uint32_t result = UiStartOnDevice(device, DDI_INTERFACE_D3D9, &settings, safeVideo);
    if (migrate && !settings.windowedFullscreen) {
        // Both preferences are written together, so the next start reads the borderless value
        // directly and does not convert again.
        PrefSetValue(UI_PREF_VALUE_BORDERLESS, settings.borderless);
        PrefSetFlag(UI_PREF_FLAG_WINDOWED_FULLSCREEN, 0);
    }
    return result;
}

void UiStartLanguages(const UiLanguageHost* base) {
    // Copied so that uiState can be replaced without altering the caller's host. The copy is
    // static because UiLanguageSetHost is given its address.
    s_languageHost = base ? *base : *UiLanguageHostDefault();
    s_languageHost.uiState = UiGetState;
    UiLanguageSetHost(&s_languageHost);
    // The host is set first, since the rules StartLanguage asks about read the interface state
    // through it.
    const uint32_t text = StartLanguage(PrefGetValue(UI_PREF_VALUE_LANGUAGE), LANGUAGE_USE_TEXT);
    // When audio follows the text, it starts from the text preference and not from the language
    // just chosen, as the rules are asked separately for audio and may allow a different one.
    const uint32_t audio = StartLanguage(PrefGetFlag(UI_PREF_FLAG_AUDIO_MATCHES_TEXT)
                                             ? PrefGetValue(UI_PREF_VALUE_LANGUAGE)
                                             : PrefGetValue(UI_PREF_VALUE_LANGUAGE_AUDIO),
                                         LANGUAGE_USE_AUDIO);
    UiLanguageStartup(text, audio);
}

// Keeps the pointer and copies nothing, so the table must live as long as it is set. Null goes
// back to the empty table.
void UiSetStartServices(const UiStartServices* services) {
    s_startServices = services ? services : &s_noStartServices;
}

const UiStartServices& UiGetStartServices() {
    return *s_startServices;
}

namespace {

// The start record reaches us as bytes and may be damaged; the terrain
// stops on a quality it does not know. A value that is none of the
// preference's options gives way to the preference's own.
uint32_t RecordEnum(uint32_t pref, uint32_t value) {
    // Without a row for the preference no value can be confirmed, and its own stored value is
    // used.
    if (const PrefEnumRow* row = PrefEnumInfo(pref)) {
        for (uint32_t i = 0; i < row->optionCount; ++i)
            if ((uint32_t)row->options[i] == value)
                return value;
    }
    const uint32_t own = (uint32_t)PrefGetEnum(pref);
    LogMsg(LOG_WARNING, "User interface: start record's preference %u is %u, no option of it; %u kept", pref, value,
           own);
    return own;
}

}  // namespace

// Brings the interface up in dependent steps: context and record, device and mode, card check,
// frame system, then languages, settings and art. Returns 1 when all is up. On 0 the device is
// closed and the quit requested, but the context stays until UiShutdown.
uint32_t UiInitialize(LogQueue*, const LoginRecord* record) {
    UiContextCreate();
    s_startRecord = record ? *record : LoginRecord{};

    HGrDevice device = nullptr;
    const uint32_t started = UiStart(&device, s_startRecord.modifiersHeld);
    // The common way out of a failed start. The device can be null here, when UiStart could not
    // create one.
    auto refuse = [&] {
        if (device)
            HandleClose(device);
        EvtQuit();
        return 0u;
    };
    // The alert belongs to this failure alone: a user who refuses the card has already answered a
    // question and gets no second message.
    if (!started) {
        Fatal(TEXT_START_FAILED, URL_START_FAILED);
        return refuse();
    }
    if (!CheckCard(device))
        return refuse();
    // Registered only once the card is accepted, so a refused start has no handlers. UiShutdown
    // removes both.
    EvtRegisterHandler(EVENT_APP_MESSAGE, OnDriverError, 0);
    EvtRegisterHandler(EVENT_POST, UiOnPosted, 0);

    // Comes before the calls further down that pass a null device in place of this one.
    GrDeviceSetCurrent(device);
    // The capabilities go before the frame system starts on the device, so it does not start with
    // them enabled.
    if (ParamGetFlag(UI_PARAM_NOSHADERS))
        GrDeviceDisableCaps(device, NOSHADER_CAPS);
    FrameInitialize(device);
    s_frameStarted = true;

    UiStartLanguages(nullptr);
    UiLanguageRegisterFiles();
    FrameSetUiScale(PrefGetEnum(UI_PREF_ENUM_UI_SCALE));
    // Needs the window while device is still ours; the handle is closed right after.
    SndSetWindow((uintptr_t)GrDeviceGetWindow(device));
    // The device is current: the frame system and the graphics core hold it.
    HandleClose(device);
    if (ParamGetFlag(UI_PARAM_NOUI))
        FrameShowCursor(0);

    FrameSetKeyRemapTable(FRAME_KEYS, ConstKeyGetDefaultBindings());
    // Without it every frame is drawn without the screen effects.
    if (s_startRecord.prefFlag44)
        PostProcInitialize();
    START_CALL(mapPrefSet, UI_MAP_PREF_REFLECTIONS, RecordEnum(PREF_ENUM_REFLECTIONS, s_startRecord.prefEnum2));
    START_CALL(mapPrefSet, UI_MAP_PREF_TEX_QUALITY, RecordEnum(PREF_ENUM_TERRAIN_QUALITY, s_startRecord.prefEnum5));
    START_CALL(mapPrefSet, UI_MAP_PREF_NO_LOD, s_startRecord.prefFlag84);
    START_CALL(mapApplyPrefs);
    GmApiSetCameraFov((float)PrefGetValue(PREF_VALUE_CAMERA_FOV));
    // The preference is a percentage: 150 gives a speed of 1.5.
    GmApiSetCameraRotationSpeed((float)PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED) / 100.0f);
    START_CALL(agentShadowSet, RecordEnum(PREF_ENUM_SHADOW_QUALITY, s_startRecord.prefEnum4));

    // Volumes are percentages.
    const LoginRecord& r = s_startRecord;
    SndSetMasterVolume((float)r.prefValue39 / 100.0f);
    // Pairs of a sound channel and its volume from the record; a stored 80 is set as 0.8.
    const uint32_t volumes[][2] = {{3, r.prefValue27}, {0, r.prefValue24}, {1, r.prefValue26},
                                   {4, r.prefValue25}, {2, r.prefValue28}};
    for (const auto& v : volumes)
        SndSetVolume(v[0], (float)v[1] / 100.0f);
    SndSetQuality((int32_t)r.prefValue19);
    SndSetOptimizeStereo(s_startRecord.prefFlag78 != 0);
    SndSetHardware3d(s_startRecord.prefFlag56 != 0);
    SndSetEax(s_startRecord.prefFlag54 != 0);
    SndSetGlobalFocus(s_startRecord.prefFlag55 != 0);

    // Set for both modes, so a later switch between window and full screen keeps the texture
    // detail.
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, UI_METRIC_TEXTURE_DETAIL, s_startRecord.prefValue22);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, UI_METRIC_TEXTURE_DETAIL, s_startRecord.prefValue22);
    START_CALL(impostorsInitialize, (GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) & UI_CAP_RENDER_TARGETS) != 0);

    UiFontRegister();
    // Used for one name at a time: the form file is loaded before the buffer is filled again for
    // the bullet.
    char16_t path[3];
    FileIdToName(UI_FORM_FILE_ID, path);
    FrameLoadFormFile(path);

    FileIdToName(UI_ART_LIST_BULLET, path);
    const Coord2f bulletSize = {16, 16}, bulletAt = {0, 0}, bulletOffset = {0, 0};
    // bulletSize is passed twice, for two of the function's size arguments, so both are 16 x 16.
    CtlTextMlSetBullet(path, &bulletSize, &bulletAt, &bulletSize, &bulletOffset);
    // Whispers wait, held, for the game view.
    ChatStartup();
    return 1;
}

// Also works after a refused start: the context may exist without a frame system, and
// s_frameStarted tells the two cases apart.
void UiShutdown() {
    // Takes back the bullet that UiInitialize set, before the frames and the device go.
    CtlTextMlSetBullet(nullptr, nullptr, nullptr, nullptr, nullptr);
    EvtUnregisterHandler(EVENT_APP_MESSAGE, OnDriverError);
    EvtUnregisterHandler(EVENT_POST, UiOnPosted);
    // Clears the host set by UiStartLanguages, whose uiState asks the root for its state, before
    // the root is destroyed.
    UiLanguageSetHost(nullptr);
    SndSetWindow(0);
    // The frames go before the frame system; the event system lets the
    // device go when the context ends.
    UiRootDestroy();
    // Its render targets and passes are the device's: they go before it,
    // as do the impostors' sheets.
    PostProcShutdown();
    START_CALL(impostorsShutdown);
    if (s_frameStarted) {
        FrameShutdown();
        // Cleared so that a second shut-down does not end the frame system twice.
        s_frameStarted = false;
    }
    UiContextDestroy();
    // After the frames: the game view turns the names off and holds the
    // whispers as it goes.
    ChatShutdown();
}

// Works out the limit from its arguments alone. The request, or 400 if it is 0, is lowered by the
// command-line option or, without one, by the preference; then it is clamped and compared with the
// refresh rate.
uint32_t UiFrameRateLimit(uint32_t requested, uint32_t refresh, bool vsync, bool device, uint32_t fpsOption,
                          uint32_t fpsLimitPref) {
    uint32_t limit = requested ? requested : LIMIT_MAX;
    bool clamp = true;
    // The option replaces the preference and does not add to it. With an option of 144 and a
    // preference of 1, which alone would give 30, the limit is 144.
    if (fpsOption) {
        limit = std::min(limit, fpsOption);
    } else {
        switch (fpsLimitPref) {
            case 1:
            case 2: {
                const uint32_t cap = fpsLimitPref == 1 ? 30 : 60;
                // Only lowers: a request of 20 stays 20 under a cap of 30. The clamp is skipped
                // after a cap, since 30 and 60 already lie within 15 to 400.
                if (limit > cap) {
                    limit = cap;
                    clamp = false;
                }
                break;
            }
            case 3: limit = std::min(limit, refresh); break;
            default: break;
        }
    }
    // 0 counts as no limit given and becomes 400, not 15; an option of 5 becomes 15.
    if (clamp) {
        if (!limit || limit > LIMIT_MAX)
            limit = LIMIT_MAX;
        else if (limit < LIMIT_MIN)
            limit = LIMIT_MIN;
    }
    // With vsync the display already holds the rate to its refresh, so a limit that is no lower
    // becomes 0. At 60 Hz a limit of 144 gives 0, while 30 stays 30.
    if (device && vsync && limit >= refresh)
        limit = 0;
    return limit;
}

// Collects the current mode's refresh rate and vsync, lets UiFrameRateLimit decide and passes the
// result to the event system. Without a device it works with 60 and no vsync.
void UiSetFrameRateLimit(uint32_t requested) {
    const bool device = GrDeviceExists();
    uint32_t refresh = REFRESH_DEFAULT;
    bool vsync = false;
    if (device) {
        const uint32_t mode = GrDeviceGetMode(nullptr);
        if (mode < GR_MODES) {
            // The metric can be 0, which is what UiStartOnDevice sets when no listed rate was
            // chosen. The default of 60 then stays, as a refresh of 0 would make any limit count
            // as reaching it.
            if (uint32_t r = GrDeviceGetModeMetric(nullptr, mode, UI_METRIC_REFRESH))
                refresh = r;
            vsync = GrDeviceGetModeMetric(nullptr, mode, UI_METRIC_VSYNC) != 0;
        }
    }
    const uint32_t limit = UiFrameRateLimit(requested, refresh, vsync, device, ParamGetValue(UI_PARAM_FPS),
                                            (uint32_t)PrefGetEnum(UI_PREF_ENUM_FPS_LIMIT));
    EvtSetFrameRate(limit);
}
