// The game frame with the pregame, on the program's own service tables, under
// the mission client's messages repeated and out of order: creation-ready
// (the broadcast of every server query) twice, after a travel began, during
// a load; loads, map-loaded records, game entries, request results and
// failures, travels, returns, the child screens' notifications and frame
// time. What must hold: no crash and no assertion; the state answer is
// always one of the frame's states.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/os/install/ininstall.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "chat/ctapi.h"
#include "const/constgame.h"
#include "download/download.h"
#include "engine/event/evtint.h"
#include "engine/text/textapi.h"
#include "main/startup/stint.h"
#include "base/rtl/file.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/ddi.h"
#include "engine/gr/grcmdint.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtransform.h"
#include "main/mainservices.h"
#include "pref/prapi.h"
#include "mission/cli/mscliapi.h"
#include "mission/cli/mscliint.h"
#include "tests/support/testarchive.h"
#include "ui/dialog/uidlgnetcancel.h"
#include "ui/game/uigameframe.h"
#include "ui/game/uigameframeproc.h"
#include "ui/uiapi.h"
#include "ui/uiint.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= (uint32_t)Byte() << (8 * i);
        return w;
    }
};

void Check(bool ok, const char* what = "") {
    if (!ok) {
        fprintf(stderr, "mainframes_fuzz: %s\n", what);
        abort();
    }
}

FrameId s_parent;

EvtContext* s_context;
uint32_t s_clock = 1000;

// The mission client's own reach into the network and download layers stays
// quiet: no server is there.
const MissionNetOps s_quiet = {
    [](uint32_t, uint32_t, uint32_t, uint32_t, const char16_t*, const uint8_t*, const uint8_t*, uint32_t) {},
    [] {},
    [](uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) {},
    [](uint32_t) {},
    [] {},
    [](uint32_t, const void*) {},
    [](uint32_t, const uint32_t*, uint32_t) {},
    [](void (*)(), uint32_t) {},
    [](void (*)()) {},
    [] {},
    [] { return 0u; },
    [](uint32_t) { return 0u; },
};

void OnCreate(const EventInfo*, const void*) {
    s_context = EventContextGetActive();
}

// The game's context, as start-up leaves it: the modules' slots, the event
// context whose handlers the friend list and mission client register, the
// archive (in memory), the frame system; then the program's tables.
FrameId Setup() {
    atexit([] { FrameKeyReset(); });
    if (getenv("MAINFRAMES_LOG"))
        LogSinkInstall([](int, const char16_t* text) {
            for (; *text; ++text)
                fputc(*text < 128 ? (int)*text : '?', stderr);
            fputc('\n', stderr);
        });
    IoApi api = *IoApiGet();
    api.initialize = [] {};
    api.requestShutdown = [] {};
    IoApiSet(api);
    ExeTimeSetSource([] { return s_clock; });
    EvtSetFrameRate(0);
    StartupRegisterContexts();
    EvtContextCreate(OnCreate, 0, nullptr, nullptr);
    EvtSchedule(s_clock, 1);
    Check(s_context != nullptr, "the game's context");
    static const FileArchiveApi s_memory = TestArchiveApi();
    FileSetArchiveApi(&s_memory);
    ArchiveSetDefault(ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr));
    // The download layer's own archive, which the loading screen's tracking
    // saves through.
    Check(DownloadArchiveOpen(1) != 0, "the download layer's archive");
    PropContextSet(s_context->property);
    TextSetStringCount(TEXT_STRING_IDS, ConstTextGetSecurityTable());
    // The registry stand-in and the user's files in a folder of the run's own.
    static char home[] = "/tmp/tqmainframesXXXXXX";
    Check(mkdtemp(home) != nullptr, "the user's folder");
    atexit([] { std::filesystem::remove_all(home); });
    setenv("XDG_CONFIG_HOME", home, 1);
    setenv("XDG_DATA_HOME", home, 1);
    static const char* const texts[INSTALL_STRINGS] = {"TARNHOLLOW", "", "", "", "", "", "", "", "", "", "", "", "",
                                                       "",           ""};
    InstallInit(texts, nullptr);
    PrefSetMappingProc(UiPrefGetDefaults);
    PrefInitialize();
    UiContextCreate();
    // The chat runs from the interface's start, as in the program.
    ChatStartup();
    // A device the screens can ask for metrics: its back end takes every
    // record (nothing is drawn here).
    GrTransformStacksInit();
    GrDdiSetInterfaceEntry(DDI_INTERFACE_D3D9, [](uint32_t, uint32_t, const void*) { return (uint32_t)DDI_RESULT_OK; });
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
    Check(device != nullptr, "the device");
    GrDeviceSetCurrent(device);
    // The device goes before the graphics core's statics do.
    static HGrDevice s_device = device;
    atexit([] { HandleClose(s_device); });
    FrameApplyScreenSize(1024, 768);
    FrameGetId(FrameCreateRoot());
    MainInstallServices();
    MissionCliSetNet(&s_quiet);
    return FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, FrameDefProc, nullptr, nullptr);
}

// A child of the game frame tells it something, as the screens do.
void Notify(FrameId game, Input& in) {
    static const int32_t CODES[] = {UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_NET_CANCEL_CREATE,
                                    UI_GAME_CHILD_NET_CANCEL_TRAVEL, UI_GAME_CHILD_CHAR_CREATE,
                                    UI_GAME_CHILD_ACCOUNT_EDIT, UI_GAME_CHILD_RECONNECT, UI_GAME_CHILD_QUESTION};
    const int32_t code = CODES[in.Byte() % std::size(CODES)];
    const FrameId child = FrameGetChild(game, code);
    if (!child)
        return;
    const uint32_t id = 6 + in.Byte() % 9;
    static uint8_t summary[64];
    static UiLoginComplete login;
    static UiCharChosen chosen;
    uintptr_t param = 0;
    if (code == UI_GAME_CHILD_PREGAME && id == 11) {
        for (uint8_t& b : login.accountKey)
            b = in.Byte() % 2;
        login.accountName[0] = u'a';
        login.territory = (int32_t)(in.Byte() % 10) - 3;
        param = (uintptr_t)&login;
    } else if ((code == UI_GAME_CHILD_PREGAME && id == 12) || (code == UI_GAME_CHILD_CHAR_CREATE && id == 8)) {
        chosen = {};
        chosen.key[0] = in.Byte() % 2;
        chosen.name[0] = u'c';
        chosen.map = in.Byte() % 2 ? MISSIONS : in.Word() % (MISSIONS + 4);
        chosen.friendStatus = in.Byte() % 6;
        for (uint8_t& b : summary)
            b = in.Byte();
        chosen.summary = in.Byte() % 2 ? summary : nullptr;
        chosen.summaryBytes = in.Byte() % 70;
        param = (uintptr_t)&chosen;
    } else if (code == UI_GAME_CHILD_PREGAME && id == 13) {
        param = in.Byte() % 2 ? (uintptr_t)u"name" : 0;
    } else if (code == UI_GAME_CHILD_PREGAME && id == 14) {
        param = in.Byte() % 2;
    }
    FrameNotify(child, id, 0, param);
}

void Broadcast(Input& in) {
    static uint32_t words[4];
    static uint32_t result;
    static UiMapLoaded loaded;
    static UiRequestFailed failed;
    for (uint32_t& w : words)
        w = in.Word();
    switch (in.Byte() % 14) {
        // The server's query: the mission client's creation-ready.
        case 0:
        case 1: FrameBroadcastMsg(UI_MSG_CHAR_CREATE_READY, 0, 0); break;
        case 2: FrameBroadcastMsg(UI_MSG_LOADING_BEGIN, (uintptr_t)words, 0); break;
        case 3:
            // A map that is not in the archive: the load fails.
            loaded = {in.Byte() % 2 ? u"none" : nullptr, in.Byte(), in.Byte() % 2u, 0, 0, 0, in.Byte() % 2u, &result};
            FrameBroadcastMsg(UI_MSG_MAP_LOADED, (uintptr_t)&loaded, 0);
            break;
        case 4: FrameBroadcastMsg(in.Byte() % 2 ? UI_MSG_GAME_ENTER : UI_MSG_AGENT_INIT_REPORTING, 0, 0); break;
        case 5: FrameBroadcastMsg(UI_MSG_REQUEST_DONE, in.Byte() % 9, 0); break;
        case 6: {
            failed = {};
            static const uint32_t CODES[] = {0, 1, 5, 106, 116, 187, 7, 42};
            failed.code = CODES[in.Byte() % std::size(CODES)];
            failed.flags = in.Word();
            FrameBroadcastMsg(UI_MSG_REQUEST_FAILED, (uintptr_t)&failed, 0);
            break;
        }
        case 7: FrameBroadcastMsg(UI_MSG_RETURN_TO_PREGAME, in.Byte() % 2, in.Byte() % 2); break;
        case 8: FrameBroadcastMsg(UI_MSG_ENTER_WORLD, 0, 0); break;
        case 9: {
            static const uint32_t TRAVELS[] = {UI_MSG_TRAVEL_DEFAULT_MAP, UI_MSG_TRAVEL_KEY, UI_MSG_TRAVEL_DISTRICT_MAP,
                                               UI_MSG_TRAVEL_HOME, UI_MSG_TRAVEL_MAP};
            words[0] %= MISSIONS + 2;
            FrameBroadcastMsg(TRAVELS[in.Byte() % std::size(TRAVELS)], (uintptr_t)words, 0);
            break;
        }
        case 10: FrameBroadcastMsg(UI_MSG_LOADING_DONE, 0, 0); break;
        case 11: {
            uint32_t state = UI_STATE_NONE;
            FrameBroadcastMsg(UI_MSG_STATE, 0, (uintptr_t)&state);
            Check(state <= UI_STATE_NONE);
            break;
        }
        case 12: FrameBroadcastMsg(UI_MSG_SEND_SUMMARY, (uintptr_t)words, 0); break;
        default: FrameBroadcastMsg(UI_MSG_SEND_READY, 0, 0); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FrameId s_root = (s_parent = Setup());
    (void)s_root;
    Input in = {data, size};
    const FrameId game = FrameCreate(s_parent, FRAME_STYLE_FILL_PARENT, UI_ROOT_CHILD_GAME, UiGameFrameProc, nullptr,
                                     u"Game");
    Check(game != 0);
    for (int steps = 0; in.More() && steps < 300; ++steps) {
        switch (in.Byte() % 4) {
            case 0:
            case 1: Broadcast(in); break;
            case 2: Notify(game, in); break;
            default: {
                // Frame time reaches the frames that asked for it.
                FrameUpdateMsg update = {};
                FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&update, 0);
                break;
            }
        }
        FrameFreeReleasedIds();
    }
    FrameDestroy(game);
    FrameFreeReleasedIds();
    // What the program's frame loop releases after every frame.
    TextBuffersRelease();
    return 0;
}
