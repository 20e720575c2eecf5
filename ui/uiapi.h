// The user interface's start and stop, the root frame with its window
// buttons, options and quit dialogs, the frame-rate limit and the UI state
// that the rest of the client asks for.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/gr/gralias.h"
#include "engine/sound/sndapi.h"
#include "param/login.h"
#include "ui/game/uistate.h"

struct LogQueue;
struct PrefValueMapping;

// Broadcasts owned by the root (the shared ones: ui/game/uistate.h).
constexpr uint32_t UI_MSG_LAUNCH_URL = 0x1000017B;     // first: const char* address
constexpr uint32_t UI_MSG_URL_DECLINED = 0x1000017C;   // first: const char* address
constexpr uint32_t UI_MSG_URL_OPENED = 0x1000017D;
constexpr uint32_t UI_MSG_FORCED_RETURN = 0x1000017E;  // first: the value
constexpr uint32_t UI_MSG_FORCED_RETURN_GET = 0x10000180;  // second: uint32_t*
constexpr uint32_t UI_MSG_QUIT_ASK = 0x1000016C;
constexpr uint32_t UI_MSG_OPTIONS_TOGGLE = 0x1000016D;

// Children of the root.
constexpr int32_t UI_ROOT_CHILD_OPTIONS = 0;
constexpr int32_t UI_ROOT_CHILD_QUIT = 1;
constexpr int32_t UI_ROOT_CHILD_GAME = 2;
constexpr int32_t UI_ROOT_CHILD_EXIT = 3;
constexpr int32_t UI_ROOT_CHILD_RESTORE = 4;
constexpr int32_t UI_ROOT_CHILD_MIN = 5;
constexpr int32_t UI_ROOT_CHILD_RATING = 6;
constexpr int32_t UI_ROOT_CHILD_URL = 8;
constexpr int32_t UI_ROOT_CHILD_FORCED_RETURN = 9;
// The game frame's layer among the root's children: the lowest.
constexpr int32_t UI_ROOT_GAME_LAYER = -1;

// Key actions the root acts on (the key remap table's commands).
constexpr uint32_t UI_KEY_DEBUG = 41;
constexpr uint32_t UI_KEY_PRESENTATION = 72;
constexpr uint32_t UI_KEY_QUIT = 135;
constexpr uint32_t UI_KEY_OPTIONS = 141;
constexpr uint32_t UI_KEY_SCREENSHOT = 174;
constexpr uint32_t UI_KEY_ALT_LANGUAGE = 187;
constexpr uint32_t UI_KEY_OPTIONS_IN_GAME = 193;

// The world's form file ("SCREEN", "UiRoot", "UiOptions" ...), by archive id.
constexpr uint32_t UI_FORM_FILE_ID = 10040;
// The art of the root: the six cursors, the window buttons (six 21 x 21
// images), the message dialogs' three icons and the markup text's list
// bullet.
constexpr uint32_t UI_ART_CURSORS[6] = {402101, 402102, 402103, 402104, 402105, 402106};
constexpr uint32_t UI_ART_WINDOW_BUTTONS = 402107;
constexpr uint32_t UI_ART_DLG_ICONS = 402108;
constexpr uint32_t UI_ART_LIST_BULLET = 402109;

constexpr char16_t UI_PRODUCT_NAME[] = u"Tarnhollow";

// 1 started, 0 not (the event context is then told to quit). The start
// record is kept for the process's lifetime.
uint32_t UiInitialize(LogQueue* startupLog, const LoginRecord* record);
// Creates the device and sets a mode; 1 when one validated. The device is
// handed out either way: the caller closes it.
uint32_t UiStart(HGrDevice* device, uint32_t safeVideo);
void UiShutdown();
void UiCreateRootFrame();
const LoginRecord* UiGetStartRecord();

// 0..10 (UiState): what the first screen of the game frame answers.
uint32_t UiGetState();
// 0: no request (uncapped unless the options cap it).
void UiSetFrameRateLimit(uint32_t fps);

// The interface sound stored under the archive file id.
HSound UiPlaySound(uint32_t fileId, bool second = false);

void UiLaunchUrlId(uint32_t urlId);
void UiLaunchUrl(const char* address);
void UiLaunchUrlW(const char16_t* address);
bool UiIsWikiUrl(const char* address);

constexpr uint32_t UI_ANCHOR_LEFT = 2, UI_ANCHOR_TOP = 4, UI_ANCHOR_RIGHT = 8, UI_ANCHOR_BOTTOM = 16;
uint32_t UiGetAnchorFlags(const float point[2], const float size[2], const float screen[2], bool keepEdge);

// The default procedure of the mapped value preferences: no defaults until
// the game view offers its table (UiPrefSetDefaultsProvider).
void UiPrefGetDefaults(uint32_t pref, const PrefValueMapping** table, uint32_t* count);
void UiPrefSetDefaultsProvider(void (*provider)(uint32_t pref, const PrefValueMapping** table, uint32_t* count));

struct UiContext {
    uint32_t accountKey[4];
    uint32_t loginMinute;
    uint32_t lastNoticeMinute;
};
UiContext* UiContextGet();
void UiContextSetAccount(const uint32_t key[4]);

// The root frame's procedure and the class pushed on it for the quit and
// options dialogs.
int32_t UiRootFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiRootMenuProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// What the quit question's Quit calls where there is no game to leave (the
// login screen, character select): the program's quit. Tests set their own;
// null puts the program's back.
void UiRootSetQuitProc(void (*quit)());
