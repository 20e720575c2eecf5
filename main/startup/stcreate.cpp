// The game context's start (its create handler) and the handlers it
// registers for quitting, activation and updates.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/os/install/ininstall.h"
#include "base/os/oslock.h"
#include "base/os/oswindow.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "composite/composite.h"
#include "account/cli/acctcli.h"
#include "chat/ctapi.h"
#include "char/charevent.h"
#include "char/charmsg.h"
#include "char/charskill.h"
#include "cinematic/cinecli.h"
#include "comm/commcli.h"
#include "gadget/gadgetcli.h"
#include "guild/guildcli.h"
#include "item/cli/itemcli.h"
#include "mission/cli/mscliapi.h"
#include "party/cli/partycli.h"
#include "const/constgame.h"
#include "download/download.h"
#include "engine/agent/agent.h"
#include "engine/event/evtapi.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/model/amet/mdleffects.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/model.h"
#include "engine/sound/sndcompat.h"
#include "engine/text/textapi.h"
#include "main/startup/startup.h"
#include "main/startup/stint.h"
#include "net/filecli/filecli.h"
#include "net/gamelib/gcapi.h"
#include "pref/prapi.h"
#include "trade/tradecli.h"
#include "ui/fake/uistartupfake.h"

namespace {

// Whether the application is in the foreground; only the game context's
// thread touches it.
uint32_t s_active;
// The model clock's advances at the last update: a change is the game
// view's frames.
uint32_t s_clockAdvancesSeen;

constexpr uint32_t FULL_SCREEN = 0;

// Frames nobody can see come less often; the frame-rate limit of a window
// that is seen stays as it was chosen.
void FollowSight() {
    EvtSetUnseenFrameRate(OsWindowAnySeen() ? 0 : STARTUP_UNSEEN_FRAME_RATE);
}

// The character module's sounds at a point of the map (it does not link the
// sound system). A stopped sound is not heard of again: its handle goes too.
const CharSoundOps s_charSounds = {
    .play3d = [](const char16_t* name, uint32_t flags, const float position[3]) {
        return (uintptr_t)SndPlay3d(name, flags, position, 0.0f);
    },
    .stop =
        [](uintptr_t sound, uint32_t fadeMs) {
            SndStop((HSound)sound, fadeMs);
            HandleCloseSafe((const void*)sound);
        },
    .release =
        [](uintptr_t sound) {
            if (SndIsActive((HSound)sound))
                return false;
            HandleCloseSafe((const void*)sound);
            return true;
        },
};

void Activate(uint32_t active) {
    s_active = active;
    SndSetActive(active);
    UiSetFrameRateLimit(active ? 0 : STARTUP_FRAME_RATE);
}

}  // namespace

void StartupChooseSoundDevice() {
    if (ParamGetFlag(STARTUP_FLAG_NOSOUND)) {
        SndSetDevice(STARTUP_SND_NONE);
    } else if (ParamGetFlag(STARTUP_FLAG_MUTE)) {
        SndSetDevice(STARTUP_SND_MUTED);
    } else if (ParamGetFlag(STARTUP_FLAG_DSOUND)) {
        SndSetDevice(STARTUP_SND_DSOUND);
    } else if (ParamGetFlag(STARTUP_FLAG_SNDASIO)) {
        SndSetVar(STARTUP_SND_VAR_ASIO, 1);
        SndSetDevice(STARTUP_SND_ENGINE);
    } else if (ParamGetFlag(STARTUP_FLAG_SNDWINMM)) {
        SndSetVar(STARTUP_SND_VAR_WINMM, 1);
        SndSetDevice(STARTUP_SND_ENGINE);
    } else if (ParamGetFlag(STARTUP_FLAG_SNDFASTBUF)) {
        SndSetVar(STARTUP_SND_VAR_FASTBUF, 1);
    }
}

namespace {

void Quit(const char* what) {
    StartupFail(what);
    EvtQuit();
}

}  // namespace

void StartupUiFailureText(bool screen, const char* display, const char* wayland, char* text, size_t bytes) {
    if (screen) {
        snprintf(text, bytes, "the user interface could not start");
    } else if ((!display || !*display) && (!wayland || !*wayland)) {
        snprintf(text, bytes, "no display to show the game on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    } else {
        const bool x = display && *display;
        snprintf(text, bytes, "no display to show the game on (%s \"%s\" cannot be opened)",
                 x ? "DISPLAY" : "WAYLAND_DISPLAY", x ? display : wayland);
    }
}

void StartupSeedFromFileTime(uint64_t fileTime, uint32_t* a, uint32_t* b) {
    uint32_t lo = (uint32_t)fileTime;
    uint32_t hi = (uint32_t)(fileTime >> 32);
    uint32_t mixA = ((hi << 22) | (lo >> 10)) ^ ~lo;
    uint32_t mixB = ~hi ^ lo;
    uint8_t bytes[4];
    ByteStoreU32(bytes, mixA);
    *a = HashBytes32(bytes, 4);
    ByteStoreU32(bytes, mixB);
    *b = HashBytes32(bytes, 4);
}

const char* StartupDownloadFailure(uint32_t failure) {
    switch (failure) {
        case DOWNLOAD_FAILURE_NONE: return nullptr;
        case DOWNLOAD_FAILURE_SERVERS: return "no file server could be reached";
        case DOWNLOAD_FAILURE_RIGHTS: return "no rights to install or update the program";
        case DOWNLOAD_FAILURE_UPDATE: return "the new program could not be put in place";
        case DOWNLOAD_FAILURE_ARCHIVE: return "the data archive could not be opened";
        case DOWNLOAD_FAILURE_RUNNING: return "another copy is running and does not answer";
        case DOWNLOAD_FAILURE_UNCONFIRMED:
            return "nobody confirmed the installation (there is no screen to ask on); start the program with a "
                   "screen, or from an installed copy";
        case DOWNLOAD_FAILURE_MISSING: {
            static char s_text[64];
            StrPrintfA(s_text, sizeof(s_text), "file %u is on no file server", DownloadGetMissingFile());
            return s_text;
        }
        default: return "the data archive could not be made ready";
    }
}

uint32_t StartupOpenArchive() {
    return DownloadStart(!StartupIsInstalledHere(), ParamGetFlag(STARTUP_FLAG_IMAGE),
                         ParamGetFlag(STARTUP_FLAG_UPDATE) | ParamGetFlag(STARTUP_FLAG_REPAIR), 0,
                         ParamGetFlag(STARTUP_FLAG_FQDN));
}

void StartupOnCreate(const EventInfo* info, const void* payload) {
    EvtRegisterHandler(EVENT_QUIT, StartupOnQuit, 0);
    EvtRegisterHandler(EVENT_ACTIVATE_APP, StartupOnActivateApp, 0);
    EvtRegisterHandler(EVENT_ACTIVATE, StartupOnActivate, 0);
    EvtRegisterHandler(EVENT_DEACTIVATE, StartupOnDeactivate, 0);
    EvtRegisterHandler(EVENT_UPDATE, StartupOnUpdate, 0);
    EvtSetFrameRate(STARTUP_FRAME_RATE);
    FollowSight();

    uint32_t a, b;
    StartupSeedFromFileTime(TimeGetFileTime(), &a, &b);
    RandomSeed(a, b);

    TextSetStringCount(STARTUP_STRING_COUNT, ConstTextGetSecurityTable());
    ModelSetStartupOption(1);
    if (EvtIsPlayback())
        ModelForceDetail(true);

    int32_t territory = InstallGetTerritory();
    if (territory < 0 || territory > STARTUP_TERRITORY_MAX)
        InstallSetTerritory(PrefGetValue(STARTUP_PREF_TERRITORY));

    if (!StartupOpenArchive()) {
        const char* what = StartupDownloadFailure(DownloadGetStartFailure());
        if (!what) {
            EvtQuit();
            return;
        }
        return Quit(what);
    }
    StartupSetCompositeSources(true);
    CompositeStartup();
    if (!GcStartup(FileClientGetPort()))
        return Quit("the network layer could not start");
    // The network start made the game channel afresh: the account and
    // character rows join it before any game connection.
    CommCliRegisterMessages();
    AccountCliRegisterMessages();
    CharMsgRegisterAll();
    CineCliRegisterMessages();
    GadgetCliRegisterMessages();
    GuildCliRegisterMessages();
    ItemCliRegisterMessages();
    MissionCliRegisterMessages();
    PartyCliRegisterMessages();
    TradeCliRegisterMessages();
    MissionCliRegisterEvents();

    // The record from the creation data: a replayed one is checked like any
    // other bytes read from a file.
    EvtCreateData create = {};
    LoginRecord record;
    bool whole = info && info->bytes >= sizeof(create);
    if (whole) {
        memcpy(&create, payload, sizeof(create));
        whole = create.bytes <= info->bytes - sizeof(create) &&
                LoginRecordRead((const uint8_t*)payload + sizeof(create), create.bytes, &record);
    }
    if (!whole) {
        LogMsg(LOG_ERROR, "Start-up: creation data of %u bytes is no login record", create.bytes);
        return Quit("the login record is damaged");
    }
    // Without a user interface there is no way to go on, nor out. The user
    // interface keeps the record (the login's password) as it needs it.
    const bool uiStarted = UiInitialize(StartupGetLogQueue(), &record);
    MemWipe(&record, sizeof(record));
    if (!uiStarted) {
        char why[256];
        StartupUiFailureText(OsWindowAvailable(), getenv("DISPLAY"), getenv("WAYLAND_DISPLAY"), why, sizeof(why));
        return Quit(why);
    }
    // The interface's start reads the model effects table (its stand-in
    // does not).
    ModelEffectsLoad(MODEL_EFFECTS_FILE_ID, nullptr);

    StartupChooseSoundDevice();
    char16_t path[3];
    FileIdToName(STARTUP_FILE_SND_CATEGORIES, path);
    SndLoadCategories(path);
    FileIdToName(STARTUP_FILE_SND_SETTINGS, path);
    SndLoadSettings(path);
    SndInitialize(0);
    CharCliSetSoundOps(&s_charSounds);
    // Skills preload their effects' models as they come onto a bar.
    CharSkillSetPreload(ModelPreload);

    UiCreateRootFrame();
    if (ParamGetFlag(STARTUP_FLAG_LODFULL)) {
        ModelForceFullDetail(true);
        ModelForceDetail(true);
    }
    DownloadStartupComplete();
    // The login screen has the password now; start-up's download (which
    // may start the program again with the same line) is over.
    LoginForgetPassword();
}

void StartupOnQuit(const EventInfo*, const void*) {
    EvtSetUnseenFrameRate(0);
    PrefFlushLocal();
    UiShutdown();
    AgentRemoveAll(1);
    GcShutdown();
    // The interface's stop ends the chat too; without one, it ends here.
    ChatShutdown();
    // The character module outlives the model cache and the sound system.
    CharSkillSetPreload(nullptr);
    CharCliSetSoundOps(nullptr);
    CompositeShutdown();
    StartupSetCompositeSources(false);
    ModelShutdown();
    SndShutdown();
}

void StartupOnActivateApp(const EventInfo* info, const void* payload) {
    uint32_t active = 0;
    if (!info || info->bytes < sizeof(active))
        return;
    memcpy(&active, payload, sizeof(active));
    // No device before the user interface makes one: nothing is full screen.
    if (GrDeviceExists() && GrDeviceGetMode(nullptr) == FULL_SCREEN)
        StartupSetActive(active);
}

void StartupOnUpdate(const EventInfo*, const void*) {
    UiSetFrameRateLimit(s_active ? 0 : STARTUP_FRAME_RATE);
    FollowSight();
    // Until the game view advances the model clock every frame, the models
    // skills preload finish here once their files are in; once it does, its
    // clock runs them, and a second pass each frame would only repeat it.
    const uint32_t advances = ModelClockAdvances();
    if (advances == s_clockAdvancesSeen)
        ModelPreloadUpdate();
    s_clockAdvancesSeen = advances;
    // A second copy asks this one to come to the front: without a window
    // pump (no screen, or the start-up window gone) it is heard here.
    InstanceLockPoll();
}

void StartupOnDeactivate(const EventInfo*, const void*) {
    if (s_active)
        Activate(0);
}

void StartupOnActivate(const EventInfo*, const void*) {
    if (!s_active)
        Activate(1);
}

void StartupSetActive(uint32_t active) {
    if (s_active != (active != 0))
        Activate(active != 0);
}

uint32_t StartupIsActive() {
    return s_active;
}
