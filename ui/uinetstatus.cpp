/*
 * Runs two small frames: a network indicator with a ping image, a download icon and a tooltip, and
 * a clock. Readings come through a replaceable table of source functions. A one-second timer that
 * each handler rearms fetches the ping and rebuilds the tooltip, or refreshes the clock, while the
 * per-frame update watches downloads and shows or hides the icon. The enable flag, the tracking
 * flag and the ping images are shared by all indicators; the rest of the state belongs to the
 * frame and lives from its create message to its destroy message.
 */
#include "ui/uinetstatus.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/os/exe/exeaddr.h"
#include "base/os/ostime.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "const/constprog.h"
#include "download/download.h"
#include "engine/controls/ctlimg.h"
#include "engine/controls/ctllayout.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtimer.h"
#include "engine/frame/frtip.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtex.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliapi.h"
#include "net/gamelib/gcapi.h"
#include "pref/prapi.h"
#include "ui/uitip.h"

namespace {

constexpr uint32_t PERF_COUNTER = 4;
constexpr uint32_t PERF_PERIOD = 3;
constexpr uint32_t TEXT_LINE_BREAK = 2;
constexpr uint32_t TEXT_NO_TIME = 0;

// The fields are read in the order they lie in the server bytes, so the reads cannot be
// rearranged. Family and ip both zero means no server; the port does not count.
bool RealServerText(char16_t* text, uint32_t chars) {
    uint8_t server[MISSION_SERVER_BYTES];
    MissionCliGetGameServer(server);
    ByteReader reader(server, MISSION_SERVER_BYTES);
    NetAddress address = {};
    address.family = reader.U16();
    address.port = reader.U16();
    address.ip = reader.U32();
    reader.Bytes(address.reserved, sizeof(address.reserved));
    if (!address.family && !address.ip)
        return false;
    ExeAddrToString(&address, text, chars, 0);
    return text[0] != 0;
}

uint32_t RealTimeFormatFlags() {
    return OsGetTimeFormatFlags();
}

// Asked on every tick, so a changed preference shows within about a second.
uint32_t RealClockMode() {
    return PrefGetValue(UI_CLOCK_PREF);
}

// Matched to the fields of UiNetStatusSources by position, so the order here must follow that
// struct.
const UiNetStatusSources s_realSources = {
    GcGetPing,         DownloadGetActivity, DownloadGetPendingBytes, DownloadBeginMap,
    DownloadEndMap,    GrPerfGetCounter,    RealServerText,          RealTimeFormatFlags,
    RealClockMode,     TimeGetFileTime,     MissionCliGetServerTime,
};
const UiNetStatusSources* s_sources = &s_realSources;

HFrameImageList s_imageList;
uint32_t s_enabled = 1;
// Set between the source's beginTracking and endTracking calls, which keeps the two paired.
uint32_t s_tracking;

// ping holds the latest figure, then the average. sinceChange starts at infinity so that the
// linger test cannot hold before a first download has been seen.
struct Indicator {
    Ui::CLayout layout;
    uint32_t ping[2] = {};
    uint32_t pendingBytes = 0;
    uint32_t downloadShown = 0;
    uint32_t pingClass = UI_NETSTAT_NO_PING;
    float sinceChange = std::numeric_limits<float>::infinity();
    std::u16string tipText;  // what the tooltip was last given
};

struct Clock {
    Ui::CLayout layout;
};

// Both codes can be 0 because the children have different parents.
constexpr int32_t CHILD_DOWNLOAD = 0;
constexpr int32_t CHILD_TEXT = 0;

// Lets UiStatusIndicatorGetState find an indicator by its frame id; entries are added on create
// and removed on destroy.
std::vector<std::pair<FrameId, Indicator*>> s_live;

// Null before the create message has stored the object and after destroy has cleared it.
Indicator* IndicatorOf(const FrameMsgHdr* hdr) {
    return (hdr->param && *hdr->param) ? static_cast<Indicator*>(*hdr->param) : nullptr;
}

void EndTracking() {
    s_tracking = 0;
    s_sources->endTracking();
}

void RebuildTip(FrameId frameId, Indicator* self) {
    char16_t server[33] = {};
    // Passing 32 for a buffer of 33 leaves the last character zero.
    bool hasServer = s_sources->getServerText(server, 32);
    UiNetStatusFigures figures = {s_sources->getPerf(PERF_COUNTER, PERF_PERIOD), self->ping[0], self->ping[1],
                                  hasServer ? server : nullptr, self->pendingBytes};
    UiNetStatusTip tip;
    UiNetStatusBuildTip(figures, &tip);
    // The painted image depends only on the ping class, so the frame is redrawn just when that
    // changes.
    if (tip.pingClass != self->pingClass) {
        self->pingClass = tip.pingClass;
        FrameInvalidateContent(frameId);
    }
    // Setting a tip replaces the one in view, whose text then decodes anew:
    // only a changed text is worth it.
    std::u16string text(tip.text, tip.chars);
    if (text == self->tipText && FrameHasTip(frameId) == (tip.chars != 0))
        return;
    self->tipText = text;
    if (tip.chars) {
        // The size is in bytes and includes the terminator: 10 characters make 22 bytes.
        FrameSetTip(frameId, 0, UiTipTextProc, tip.text, (tip.chars + 1) * sizeof(char16_t));
        Coord2f offset = {0.0f, 0.0f};
        FrameSetTipPos(frameId, 3, 12, &offset);
    } else {
        FrameKillTip(frameId);
    }
}

// Decides on each frame whether the download icon is wanted. It starts tracking when activity
// appears, keeps the icon while bytes change, activity lasts or the linger time runs, then hides
// it and ends tracking.
void OnFrameTime(FrameId frameId, Indicator* self, float seconds) {
    self->sinceChange += seconds;
    uint32_t wanted = 0;
    bool changed = false;
    uint32_t pending = self->pendingBytes;
    if (s_enabled) {
        uint32_t active = s_sources->getActivity();
        if (!s_tracking && active) {
            // Restarting the linger time here gets the icon shown in this same frame, even if the
            // pending figure has not moved yet.
            self->sinceChange = 0.0f;
            s_tracking = 1;
            s_sources->beginTracking(0, 0);
        }
        if (s_tracking) {
            s_sources->getPendingBytes(&pending);
            changed = pending != self->pendingBytes;
            // The linger time bridges pauses between files, so the icon does not flicker when
            // activity stops briefly.
            wanted = (changed || self->sinceChange <= UI_NETSTAT_LINGER || active) ? 1 : 0;
        }
    }
    if (wanted != self->downloadShown) {
        self->downloadShown = wanted;
        FrameShow(FrameGetChild(frameId, CHILD_DOWNLOAD), (int)wanted);
        // A slow download is what players ask about: the log says when it showed.
        if (wanted)
            LogMsgW(LOG_NOTE, u"Network status: download icon shown, %u bytes to come", pending);
        else
            LogMsgW(LOG_NOTE, u"Network status: download icon hidden");
        // Ending tracking with the icon lets the next activity begin a new tracked download.
        if (!wanted && s_tracking)
            EndTracking();
    }
    // The tooltip takes the new figure with the timer's next rebuild: on a
    // slow link the figure changes many times a second, and a tip replaced
    // that often never shows its text.
    if (changed) {
        self->sinceChange = 0.0f;
        self->pendingBytes = pending;
    }
}

void CreateIndicator(FrameId frameId, Indicator* self) {
    self->layout.SetFrame(frameId);
    FrameSetMouseFlags(frameId, 0x10, 0x28);
    // Taken before the first update so that bytes already pending do not count as a change.
    s_sources->getPendingBytes(&self->pendingBytes);
    FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
    char16_t name[3];
    FileIdToName(UI_NETSTAT_DOWNLOAD_ART, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 0);
    uint32_t op = 7, flags = 0;
    int32_t set = 0, transform = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, &set, &transform, 0x180, GR_SORT_DEFAULT);
    // The local texture handle is closed once the material is built, and the material's once the
    // image child is created; the indicator stores neither.
    HandleCloseSafe(texture);
    CtlImgImage image = {material, {1.0f, 1.0f}, {0.0f, 0.0f}, {16.0f, 16.0f}};
    FrameId child = FrameCreate(frameId, 0x100, CHILD_DOWNLOAD, CtlImgProc, &image, nullptr);
    HandleCloseSafe(material);
    FrameShow(child, 0);
    FrameSetTimer(frameId, 0, 1.0f);
    // No ping has been fetched yet, so this first tooltip has no ping line and no ping image is
    // painted until a timer tick brings a figure.
    RebuildTip(frameId, self);
    // The tip's texts asked for now: on a slow link a file arriving later
    // waits behind the download the tip is there to tell of.
    if (!self->tipText.empty())
        TextDecode(self->tipText.c_str(), [](void*, const char16_t*) {}, nullptr);
}

// The text child starts without a string and gets its first one from the timer, a second later.
void CreateClock(FrameId frameId, Clock* self) {
    self->layout.SetFrame(frameId);
    CtlTextCreateParam param = {nullptr};
    FrameId text = FrameCreate(frameId, 0xA4000, CHILD_TEXT, CtlTextProc, &param, nullptr);
    FrameSetTextStyle(text, 11);
    FrameSendMsg(text, CTLTEXT_MSG_SET_FLAGS, 24, 0);
    FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
    FrameRegisterMsg(frameId, FRAME_MSG_UPDATE);
    FrameSetTimer(frameId, 0, 1.0f);
}

// Mode 1 shows local time and mode 2 server time with the universal flag; any other mode hides the
// text. The timer is rearmed first, in every mode, so a hidden clock still notices when it is
// switched on.
void ClockTick(FrameId frameId) {
    FrameSetTimer(frameId, 0, 1.0f);
    uint32_t flags = s_sources->getTimeFormatFlags();
    uint32_t mode = s_sources->getClockMode();
    uint64_t time = TEXT_NO_TIME;
    FrameId text = FrameGetChild(frameId, CHILD_TEXT);
    if (mode == 1) {
        time = s_sources->getLocalTime();
    } else if (mode == 2) {
        time = s_sources->getServerTime();
        flags |= CONST_CLOCK_UNIVERSAL;
    }
    FrameShow(text, mode == 1 || mode == 2);
    FrameSendMsg(text, CTLTEXT_MSG_SET_CODED, (uintptr_t)ConstTimeFormatClock(time, flags), 0);
}

// The margins span the whole parent, so the flags alone decide where in it the child sits.
void PlaceChild(FrameId frameId, int32_t code, const FrameLayoutMsg* msg, uint32_t marginFlags) {
    FrameId child = FrameGetChild(frameId, code);
    if (!child)
        return;
    (void)child;
    FrameRect margins = {0.0f, 0.0f, msg->width, msg->height};
    FramePlaceInMargins(child, marginFlags, &margins, nullptr);
}

}  // namespace

// Null returns to the real sources. The table is not copied and must outlive its use.
void UiNetStatusSetSources(const UiNetStatusSources* sources) {
    s_sources = sources ? sources : &s_realSources;
}

// Switching off ends tracking at once, while the icon goes with each indicator's next frame
// update. Switching on during a download starts tracking again on the next update.
void UiStatusIndicatorEnable(uint32_t flag) {
    s_enabled = flag;
    if (!flag && s_tracking)
        EndTracking();
}

uint32_t UiStatusIndicatorIsEnabled() {
    return s_enabled;
}

// Builds one coded string: performance always, then ping, server and pending bytes where there is
// something to tell. It also derives the ping class that picks the indicator's image.
void UiNetStatusBuildTip(const UiNetStatusFigures& figures, UiNetStatusTip* tip) {
    TArray<char16_t> text;
    TextMakeCodedInArrayV(&text, TEXT_NETSTAT_PERF, TEXT_PARAM_NUM1, figures.perf, TEXT_PARAM_END);
    if (figures.latestPing || figures.averagePing) {
        TextAppendCodedInArray(&text, TEXT_LINE_BREAK);
        TextAppendCodedInArray(&text, TEXT_LINE_BREAK);
        TextAppendCodedInArrayV(&text, TEXT_NETSTAT_PING, TEXT_PARAM_NUM1, figures.latestPing, TEXT_PARAM_NUM1 + 1,
                                figures.averagePing, TEXT_PARAM_END);
        // The class comes from the latest ping alone: 249 gives 0, 250 gives 1 and 750 gives 2.
        tip->pingClass = figures.latestPing < 250 ? 0 : figures.latestPing < 750 ? 1 : 2;
    } else {
        tip->pingClass = UI_NETSTAT_NO_PING;
    }
    if (figures.serverText && figures.serverText[0]) {
        TextAppendCodedInArray(&text, TEXT_LINE_BREAK);
        TextAppendCodedInArrayV(&text, TEXT_NETSTAT_SERVER, TEXT_PARAM_STR1, figures.serverText, TEXT_PARAM_END);
    }
    if (figures.pendingBytes) {
        TextAppendCodedInArray(&text, TEXT_LINE_BREAK);
        TextAppendCodedInArray(&text, TEXT_LINE_BREAK);
        // The unit changes at 1000 KB, so 1023999 bytes read as 999 KB. Above that a tenth is
        // worked out in whole numbers: 2560000 bytes give 2 and 25 % 10 = 5, shown as 2.5 MB.
        if (figures.pendingBytes < 1024000)
            TextAppendCodedInArrayV(&text, TEXT_NETSTAT_KB, TEXT_PARAM_NUM1, figures.pendingBytes >> 10,
                                    TEXT_PARAM_END);
        else
            TextAppendCodedInArrayV(&text, TEXT_NETSTAT_MB, TEXT_PARAM_NUM1, figures.pendingBytes / 1024000,
                                    TEXT_PARAM_NUM1 + 1, (figures.pendingBytes / 102400) % 10, TEXT_PARAM_END);
    }
    size_t chars = text.Count() ? std::char_traits<char16_t>::length(text.Ptr()) : 0;
    // A text too long for the fixed buffer is cut so that the terminator still fits.
    if (chars >= sizeof(tip->text) / sizeof(tip->text[0]))
        chars = sizeof(tip->text) / sizeof(tip->text[0]) - 1;
    std::memcpy(tip->text, text.Ptr(), chars * sizeof(char16_t));
    tip->text[chars] = 0;
    tip->chars = (uint32_t)chars;
}

// Returns false and leaves the state untouched when the frame is not a live indicator.
bool UiStatusIndicatorGetState(FrameId frameId, UiNetStatusState* state) {
    for (const auto& [id, self] : s_live) {
        if (id != frameId)
            continue;
        *state = {self->pingClass, self->pendingBytes, self->downloadShown, self->sinceChange, s_tracking, s_enabled};
        return true;
    }
    return false;
}

// Class and create messages are handled first because no indicator object exists for them yet; the
// remaining messages need one and otherwise go to the default procedure.
int32_t UiStatusIndicatorProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTERED: {
            ASSERTMSG(!s_imageList, "!s_imageList");
            char16_t name[3];
            FileIdToName(UI_NETSTAT_ART, name);
            // The art is one row of four 16 by 16 images; ping classes 0 to 2 pick the first
            // three.
            Coord2u image = {16, 16}, art = {64, 16};
            s_imageList = FrameImageListCreate(17, 7, 0, &image, &art, name, 3);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_imageList);
            s_imageList = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            auto* self = new Indicator;
            *hdr->param = self;
            // The object is stored and listed before its children are made, so a message sent
            // during creation already finds it.
            s_live.emplace_back(id, self);
            CreateIndicator(id, self);
            return 0;
        }
        default:
            break;
    }
    Indicator* self = IndicatorOf(hdr);
    if (!self)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT:
            if (self->pingClass < UI_NETSTAT_NO_PING && s_imageList) {
                const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
                // The image is added only when layer bit 0 is among those being painted.
                if (paint->layers & 1)
                    FrameAddContentImage(id, &paint->client, s_imageList, self->pingClass, 0, nullptr);
            }
            return FrameDefProc(hdr, first, second);
        case FRAME_MSG_DESTROY:
            // The list entry goes before the object, so UiStatusIndicatorGetState cannot reach
            // freed memory. The cleared slot then sends later messages to the default procedure.
            std::erase_if(s_live, [self](const auto& entry) { return entry.second == self; });
            delete self;
            *hdr->param = nullptr;
            return FrameDefProc(hdr, first, second);
        case FRAME_MSG_LAYOUT:
            PlaceChild(id, CHILD_DOWNLOAD, reinterpret_cast<const FrameLayoutMsg*>(first), 2);
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto* msg = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (msg->size)
                *msg->size = {16.0f, 16.0f};
            return 1;
        }
        case FRAME_MSG_TIMER:
            // Each firing sets the next one. The ping is fetched before the rebuild so that the
            // tooltip carries this second's figures, along with the pending bytes OnFrameTime
            // stored.
            FrameSetTimer(id, 0, 1.0f);
            s_sources->getPing(&self->ping[0], &self->ping[1]);
            RebuildTip(id, self);
            return 0;
        case FRAME_MSG_UPDATE:
            OnFrameTime(id, self, reinterpret_cast<const FrameUpdateMsg*>(first)->raw);
            return 0;
        default:
            return FrameDefProc(hdr, first, second);
    }
}

// Works like the indicator's procedure but needs no class resources, and its size comes from its
// layout instead of being fixed.
int32_t UiClockProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE && hdr->param) {
        auto* self = new Clock;
        *hdr->param = self;
        CreateClock(id, self);
        return 0;
    }
    Clock* self = (hdr->param && *hdr->param) ? static_cast<Clock*>(*hdr->param) : nullptr;
    if (!self)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete self;
            *hdr->param = nullptr;
            return FrameDefProc(hdr, first, second);
        case FRAME_MSG_LAYOUT:
            PlaceChild(id, CHILD_TEXT, reinterpret_cast<const FrameLayoutMsg*>(first), 0x62);
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto* msg = reinterpret_cast<const FrameMeasureMsg*>(first);
            if (msg->size)
                *msg->size = self->layout.Measure({msg->width, msg->height});
            return 1;
        }
        case FRAME_MSG_TIMER:
            ClockTick(id);
            return 0;
        default:
            return FrameDefProc(hdr, first, second);
    }
}
