/*
 * Runs the loading screen as a frame procedure. Creation caps the frame rate, starts the map's
 * downloads and builds the child frames; update messages then refresh the bar and texts, and
 * layout messages place them. The ready message starts a fade that destroys the frame, and
 * destruction stops the tracking. The state sits in file statics, so only one screen may exist at
 * a time. Calls to the neighbours go through s_services, which has to be set before the frame is
 * created.
 */
#include "ui/loading/ldframe.h"

#include <cmath>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlimg.h"
#include "engine/controls/ctlprogress.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frupdate.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictlprogress.h"

namespace {

constexpr uint32_t FLAG_CONTENTS = 0x1;
// Set when the fade starts and cleared by the next OnCreate. While it is set, updates do nothing
// and a further ready message is ignored.
constexpr uint32_t FLAG_FADING = 0x2;

constexpr uint32_t MODE_WINDOWED = 2;
constexpr uint32_t SERVER_IP_COLOR = 0xFF7F7F7F;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t MANIFEST_SET = 1;
constexpr uint32_t LD_PROGRESS_SKIN = 1;
constexpr uint32_t TEXT_CHARS = 64;
constexpr uint32_t ADDRESS_CHARS = 64;
constexpr float BAND_TOP_SHARE = 0.13020833f;
constexpr float BAR_WIDTH_SHARE = 0.8f;
constexpr float STATUS_GAP = 4;
// Texture flags of the picture's and the top band's art.
constexpr uint32_t PICTURE_TEXTURE_FLAGS = 16;
constexpr uint32_t BAND_TOP_TEXTURE_FLAGS = 48;
constexpr int32_t PICTURE_LAYER = -100;

LdServices s_none;
// Points at a table of nulls until one is installed, so the pointer itself needs no test, only the
// entry about to be called.
const LdServices* s_services = &s_none;

uint32_t s_count;
FrameId s_frame;
uint32_t s_mapId;
uint32_t s_savedFrameLimit;
uint32_t s_flags;
uint32_t s_lastToken;
uint32_t s_lastRefresh;

// For services whose result is not needed. The do/while makes the macro a single statement, so it
// can stand in an unbraced if.
#define CALL(fn, ...)                    \
    do {                                 \
        if (s_services->fn)              \
            s_services->fn(__VA_ARGS__); \
    } while (0)

void CopyText(const char16_t* coded, char16_t* out, uint32_t chars) {
    StrCopy(out, coded, chars);
}

FrameId CreateText(FrameId parent, uint32_t styles, int32_t code, const char16_t* coded, const char16_t* name) {
    CtlTextCreateParam param = {coded};
    return FrameCreate(parent, styles, code, CtlTextProc, &param, name);
}

void SetColor(FrameId text, uint32_t color) {
    FrameSendMsg(text, CTLTEXT_MSG_SET_COLOR, (uintptr_t)&color, 0);
}

// Replaces any earlier picture child, then tries a live render and falls back to the region's art.
void CreatePicture(FrameId frame, uint32_t live) {
    if (FrameId old = FrameGetChild(frame, LD_CHILD_PICTURE))
        FrameDestroy(old);
    FrameId picture = FrameCreate(frame, 0x2080, LD_CHILD_PICTURE, CtlImgProc, nullptr, nullptr);
    if (!picture)
        return;
    FrameSetLayer(picture, PICTURE_LAYER);
    CtlImgImage image = {};
    Coord2f size = {0, 0};
    if (live && s_mapId != LD_MAP_NO_LIVE_PICTURE && s_services->liveRender)
        image.material = s_services->liveRender(s_mapId, &size);
    if (image.material) {
        // A live render is shown whole, without the inset the art gets below.
        image.texOrigin = {0, 0};
        image.texSize = {1, 1};
    } else {
        // A map without a region gives 0, which LdRegionArt turns into the default art.
        uint32_t region = s_services->mapRegion ? s_services->mapRegion(s_mapId) : 0;
        LogMsg(LOG_NOTE, "Loading screen: map %u, region art %u", s_mapId, LdRegionArt(region));
        if (s_services->artMaterial)
            image.material =
                s_services->artMaterial(LdRegionArt(region), PICTURE_TEXTURE_FLAGS, &size);
        if (!image.material) {
            LogMsg(LOG_WARNING, "Loading screen: no loading art for region %u", region);
            return;
        }
        // Half a texel in on the near sides, a whole one on the far sides,
        // so that filtering never reaches the edge rows.
        image.texOrigin = {0.5f / size.x, 0.5f / size.y};
        // For art of 128 x 64 the origin is (0.0039, 0.0078) and the size (0.9883, 0.9766), so the
        // far edges lie at 0.9922 and 0.9844. The origin is subtracted because this is an extent,
        // not an end point.
        image.texSize = {1.0f - 1.0f / size.x - image.texOrigin.x, 1.0f - 1.0f / size.y - image.texOrigin.y};
    }
    image.naturalSize = size;
    FrameSendMsg(picture, CTLIMG_MSG_SET_IMAGE, (uintptr_t)&image, 0);
    HandleCloseSafe(image.material);
}

void CreateBandTop(FrameId frame) {
    Coord2f size = {0, 0};
    HGrMaterial material = s_services->artMaterial ? s_services->artMaterial(LD_ART_BAND_TOP, BAND_TOP_TEXTURE_FLAGS, &size)
                                                   : HGrMaterial{};
    CtlImgImage image = {material, {1, 1}, {0, 0}, size};
    // The child is created even without art, just with no image, so the layout still finds it.
    FrameCreate(frame, 0x100, LD_CHILD_BAND_TOP, CtlImgProc, material ? &image : nullptr, nullptr);
    HandleCloseSafe(material);
}

void CreateContents(FrameId frame) {
    // A map without a name gives 0, which is replaced by the empty text's id below.
    uint32_t nameText = s_services->mapNameText ? s_services->mapNameText(s_mapId) : 0;
    FrameId mission = CreateText(frame, 0x24000, LD_CHILD_MISSION, TextMakeCoded(nameText ? nameText : LD_TEXT_EMPTY),
                                 u"Mission");
    SetColor(mission, WHITE);
    FrameSetTextStyle(mission, 8);
    FrameSetLayer(mission, 1);

    FrameId bar = FrameCreate(frame, 0x2100, LD_CHILD_PROGRESS, UiCtlProgressActionProc, nullptr, nullptr);
    FrameSetLayer(bar, 1);
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_SKIN, LD_PROGRESS_SKIN, 0);

    const uint32_t statusStyles[2] = {0x80100, 0x8100};
    // Relies on the two status children having consecutive codes: i = 0 makes the left one (4), i
    // = 1 the right one (5).
    for (int32_t i = 0; i < 2; ++i) {
        FrameId status = CreateText(frame, statusStyles[i], LD_CHILD_STATUS_LEFT + i, TextMakeCoded(LD_TEXT_WAITING),
                                    nullptr);
        FrameSetTextStyle(status, 8);
        FrameSetLayer(status, 1);
    }
    FrameCreate(frame, 0x80, LD_CHILD_BAND_BOTTOM, LdBandProc, nullptr, nullptr);
    CreateBandTop(frame);
    FrameApplyForm(frame, u"Loading");
    s_flags |= FLAG_CONTENTS;
}

void OnCreate(FrameId frame, const LdCreateParam* param) {
    ASSERTMSG(!s_count++, "!count++");
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
    // Read before the two calls below overwrite the limit; OnDestroy needs the old value.
    if (s_services->getFrameLimit)
        s_savedFrameLimit = s_services->getFrameLimit(MODE_WINDOWED);
    CALL(setFrameLimit, 0, LD_FRAME_LIMIT);
    CALL(setFrameLimit, MODE_WINDOWED, LD_FRAME_LIMIT);

    FrameId ip = CreateText(frame, 0, LD_CHILD_SERVER_IP, nullptr, u"ServerIp");
    // Hidden until the address is known; OnFrameTime takes the hidden state as the sign that it
    // still has to ask.
    FrameShow(ip, 0);
    SetColor(ip, SERVER_IP_COLOR);
    FrameSetTextStyle(ip, 2);
    FrameSetLayer(ip, 2);

    s_frame = frame;
    // The statics outlive a screen, so a fading flag left by the previous one would block every
    // update of this one.
    s_flags = 0;
    // The game frame hands over three words; a missing record travels to
    // map 0 with the region art rather than failing the screen.
    LdCreateParam p = param ? *param : LdCreateParam{0, 0, 0};
    // Must be set before CreatePicture and CreateContents, which both read the map from here and
    // not from a parameter.
    s_mapId = p.mapId;
    CreatePicture(frame, p.livePicture);
    FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
    // Old requests are cancelled before the manifest is requested; the other way round, the cancel
    // could take the new request with it.
    CALL(cancelDownloads);
    CALL(raisePending);
    CALL(requestManifestSet, MANIFEST_SET);
    CALL(trackStart, p.downloadSet, 1);
    s_lastToken = 0;
    // Dated back by one interval so that the first update need not wait: created at 5000 ms this
    // holds 4900, and an update at 5000 already passes the 100 ms test.
    s_lastRefresh = TimeGet() - LD_REFRESH_MS;
    CreateContents(frame);
}

// Stops the download tracking and update messages that OnCreate started, and brings the count back
// to zero, which the next OnCreate's assertion requires.
void OnDestroy(FrameId frame) {
    ASSERTMSG(s_count && !--s_count, "!--count");
    CALL(setFrameLimit, 0, s_savedFrameLimit);
    CALL(setFrameLimit, MODE_WINDOWED, s_savedFrameLimit);
    CALL(trackStop);
    FrameUnregisterMsg(frame, FRAME_MSG_UPDATE);
    s_frame = 0;
}

// Runs on each update message. Once the fade has begun it returns at once, so the last figures
// stay on screen while it fades.
void OnFrameTime(FrameId frame) {
    if (s_flags & FLAG_FADING)
        return;
    FrameId ip = FrameGetChild(frame, LD_CHILD_SERVER_IP);
    if (ip && !FrameIsShown(ip) && s_services->serverAddress) {
        char16_t address[ADDRESS_CHARS];
        // Asked again at each update until it succeeds; showing the text then ends the asking.
        if (s_services->serverAddress(address, ADDRESS_CHARS)) {
            CtlTextSetText(ip, address);
            FrameShow(ip, 1);
        }
    }
    if (!s_services->getProgress)
        return;
    uint32_t token = 0, percent = 0, state = 0, bytes = 0, rate = 0, filesLeft = 0;
    s_services->getProgress(&token, &percent, &state, &bytes, &rate, &filesLeft);
    uint32_t now = TimeGet();
    // The signed difference survives the tick counter wrapping: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // A change that arrives too early is not lost, because the token is stored only when the
    // figures are shown, so a later update still sees it as new.
    if ((int32_t)(now - s_lastRefresh) < (int32_t)LD_REFRESH_MS || token == s_lastToken)
        return;
    s_lastRefresh = now;
    s_lastToken = token;
    FrameSendMsg(FrameGetChild(frame, LD_CHILD_PROGRESS), CTL_PROGRESS_MSG_SET_CURRENT, percent, 0);
    char16_t text[TEXT_CHARS];
    // On false the buffer has not been written, so it must not reach the control.
    if (LdFrameStatusText(state, bytes, rate, text, TEXT_CHARS))
        CtlTextSetCodedText(FrameGetChild(frame, LD_CHILD_STATUS_LEFT), text);
    LdFrameFilesText(filesLeft, text, TEXT_CHARS);
    CtlTextSetCodedText(FrameGetChild(frame, LD_CHILD_STATUS_RIGHT), text);
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use. Null brings back the empty
// table, and the band is switched along with the screen.
void LdSetServices(const LdServices* services) {
    s_services = services ? services : &s_none;
    LdBandSetServices(services);
}

const LdServices& LdGetServices() {
    return *s_services;
}

// Region 1 gives 266001 and region 26 gives 266026; 0, 27 and anything above give the default,
// 266000.
uint32_t LdRegionArt(uint32_t region) {
    return region >= 1 && region <= LD_REGIONS ? LD_ART_REGION_FIRST + region - 1 : LD_ART_REGION_DEFAULT;
}

bool LdFrameStatusText(uint32_t state, uint32_t bytes, uint32_t rate, char16_t* out, uint32_t chars) {
    // Rounds to the nearest KB: 1535 bytes per second gives 1, 1536 gives 2. The sum is 64 bits
    // wide because adding 512 to a rate near the 32-bit limit would wrap to almost nothing.
    uint32_t kbRate = (uint32_t)(((uint64_t)rate + 512) / 1024);
    switch (state) {
        case 0: CopyText(TextMakeCoded(LD_TEXT_WAITING), out, chars); return true;
        case 2: {
            // Up to 999 KB is shown as KB. Above that the whole MB and one tenth go in as separate
            // numbers, counting 1000 KB to the MB and cutting, not rounding: k = 2529 gives 2 and
            // 5.
            uint32_t k = bytes / 1024;
            if (k < 1000)
                CopyText(TextMakeCodedV(LD_TEXT_KB, TEXT_PARAM_NUM1, k, TEXT_PARAM_NUM1 + 1, kbRate, TEXT_PARAM_END),
                         out, chars);
            else
                CopyText(TextMakeCodedV(LD_TEXT_MB, TEXT_PARAM_NUM1, k / 1000, TEXT_PARAM_NUM1 + 1, (k / 100) % 10,
                                        TEXT_PARAM_NUM1 + 2, kbRate, TEXT_PARAM_END),
                         out, chars);
            return true;
        }
        case 3: CopyText(TextMakeCoded(LD_TEXT_STATE3), out, chars); return true;
        case 4: CopyText(TextMakeCoded(LD_TEXT_STATE4), out, chars); return true;
        case 5: CopyText(TextMakeCoded(LD_TEXT_STATE5), out, chars); return true;
        default:
            // The download layer's states are its own; one the screen does
            // not know leaves the text as it was.
            LogMsg(LOG_WARNING, "Loading screen: no text for download state %u", state);
            return false;
    }
}

void LdFrameFilesText(uint32_t filesLeft, char16_t* out, uint32_t chars) {
    // The all-ones value means the count is unknown and shows the empty text; a count of 0 still
    // goes through the normal text.
    if (filesLeft == 0xFFFFFFFFu)
        CopyText(TextMakeCoded(LD_TEXT_EMPTY), out, chars);
    else
        CopyText(TextMakeCodedV(LD_TEXT_FILES_LEFT, TEXT_PARAM_NUM1, filesLeft, TEXT_PARAM_END), out, chars);
}

// The bar is placed first because the status texts hang from its position and width. Any child may
// be absent; without a bar the texts are placed as if it had no height.
void LdFrameLayout(FrameId frame, float w, float h) {
    FrameId bar = FrameGetChild(frame, LD_CHILD_PROGRESS);
    Coord2f barSize = {BAR_WIDTH_SHARE * w, 0};
    if (bar) {
        Coord2f maximum = {BAR_WIDTH_SHARE * w, h};
        FrameMeasure(&barSize, bar, &maximum);
        // Only the height is taken from the measurement; the width goes back to the fixed share of
        // the screen.
        barSize.x = BAR_WIDTH_SHARE * w;
    }
    // y runs upwards: the bar's top lies h / 48 below the screen's top.
    float barTop = h - h / 48;
    // On a 1024 x 768 screen the bar is 819.2 wide and starts at x = 102.4, with its top at 768 -
    // 16 = 752.
    Coord2f barPos = {(w - barSize.x) / 2, barTop - barSize.y};
    if (bar)
        FrameSetPosition(bar, &barPos, &barSize);

    FrameId left = FrameGetChild(frame, LD_CHILD_STATUS_LEFT);
    FrameId right = FrameGetChild(frame, LD_CHILD_STATUS_RIGHT);
    Coord2f none = {0, 0}, leftSize = {0, 0}, rightSize = {0, 0};
    if (left)
        FrameMeasure(&leftSize, left, &none);
    if (right)
        FrameMeasure(&rightSize, right, &none);
    float textTop = barPos.y - STATUS_GAP;
    if (left) {
        Coord2f pos = {barPos.x, textTop - leftSize.y};
        FrameSetPosition(left, &pos, &leftSize);
    }
    if (right) {
        Coord2f pos = {barPos.x + barSize.x - rightSize.x, textTop - rightSize.y};
        FrameSetPosition(right, &pos, &rightSize);
        // The right text is hidden when it would run into the left one, and shown again by a later
        // layout with enough room. With w = 1000 the bar spans 100 to 900; a left text 300 wide
        // leaves room for a right text of up to 500.
        FrameShow(right, barPos.x + leftSize.x <= pos.x);
    }
    if (FrameId band = FrameGetChild(frame, LD_CHILD_BAND_TOP)) {
        // The share is 100 / 768, so the band is 100 high on a screen of 768 and scales with other
        // heights.
        Coord2f size = {w, h * BAND_TOP_SHARE};
        Coord2f pos = {0, h - size.y};
        FrameSetPosition(band, &pos, &size);
    }
}

int32_t LdFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // first points to the creation parameter pointer, hence the double indirection. Either
            // level may be null; OnCreate then fills in zeros.
            OnCreate(id, first ? *reinterpret_cast<const LdCreateParam* const*>(first) : nullptr);
            break;
        case FRAME_MSG_DESTROY: OnDestroy(id); break;
        case FRAME_MSG_LAYOUT: {
            const auto* m = reinterpret_cast<const FrameLayoutMsg*>(first);
            if (m)
                LdFrameLayout(id, m->width, m->height);
            break;
        }
        case LD_MSG_GAME_READY:
            // The flag keeps a repeated ready message from starting the fade again. This message
            // and the update return 0 here, while the others go on to FrameDefProc.
            if (!(s_flags & FLAG_FADING)) {
                s_flags |= FLAG_FADING;
                FrameFadeOpacity(id, 1.0f, 0.0f, LD_FADE_SECONDS, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
            }
            return 0;
        case FRAME_MSG_UPDATE: OnFrameTime(id); return 0;
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
