// The game frame "Game": the root's child 2 and the one place that decides
// which screen the client shows. It turns the login layer's, the mission
// client's and the agents' broadcasts and its screens' notifications into
// screen changes and travel requests, and answers the UI state.
#pragma once

#include <cstdint>

#include "const/constgame.h"  // MISSIONS
#include "engine/frame/frapi.h"
#include "ui/game/uigameframeproc.h"
#include "ui/game/uistate.h"

// Child codes.
enum : int32_t {
    UI_GAME_CHILD_LOADING = 0,
    UI_GAME_CHILD_ACCOUNT_CREATE = 1,
    UI_GAME_CHILD_ACCOUNT_EDIT = 2,
    UI_GAME_CHILD_CHAR_CREATE = 3,
    UI_GAME_CHILD_STORE = 4,
    UI_GAME_CHILD_PREGAME = 5,
    CONTROL_GAME_VIEW = 6,
    UI_GAME_CHILD_OFFER = 7,
    UI_GAME_CHILD_NET_CANCEL_CREATE = 8,
    UI_GAME_CHILD_RECONNECT = 9,
    UI_GAME_CHILD_RECONNECT_LOGIN = 10,
    UI_GAME_CHILD_MESSAGE = 11,
    UI_GAME_CHILD_QUESTION = 12,
    UI_GAME_CHILD_NET_CANCEL_TRAVEL = 13,
    UI_GAME_CHILD_ERROR_ACCOUNT = 14,
    UI_GAME_CHILD_ERROR_LOGIN = 15,
    UI_GAME_CHILD_ERROR_REQUEST = 16,
    UI_GAME_CHILD_ERROR_DONE = 17,
};

// Broadcasts the game frame takes (besides those of ui/game/uistate.h).
enum : uint32_t {
    UI_MSG_LOADING_DONE = 0x10000075,
    UI_MSG_SEND_READY = 0x1000008D,
    UI_MSG_CHAR_CREATE_READY = 0x10000093,
    UI_MSG_MAP_LOADED = 0x10000096,
    UI_MSG_SEND_SUMMARY = 0x10000099,
    UI_MSG_SHOW_MESSAGE = 0x100000A8,
    UI_MSG_REQUEST_DONE = 0x1000010E,
    UI_MSG_REQUEST_FAILED = 0x10000110,
    UI_MSG_PRELOAD_SKILLS = 0x10000111,
    UI_MSG_QUESTION = 0x1000013C,
    UI_MSG_ENTER_WORLD = 0x1000016F,
    UI_MSG_TRAVEL_DEFAULT_MAP = 0x10000176,
    UI_MSG_TRAVEL_KEY = 0x10000177,
    UI_MSG_TRAVEL_DISTRICT_MAP = 0x10000178,
    UI_MSG_TRAVEL_HOME = 0x10000179,
    UI_MSG_TRAVEL_MAP = 0x1000017A,
};
// UI_MSG_PRELOAD_SKILLS's record.
struct UiSkillIconReport {
    uint32_t count;
    const uint32_t* fileIds;
};
// Broadcast by the game frame.
constexpr uint32_t UI_MSG_TRAVEL_CANCELLED = 0x10000171;
constexpr uint32_t UI_MSG_HANDLES_RESULT = 0x10000168;
constexpr uint32_t UI_MSG_CREATE_PENDING = 0x10000167;

constexpr int32_t TERRITORY_ANY = -3;
constexpr int32_t TERRITORY_INTERNATIONAL = -2;
constexpr uint32_t UI_TRAVEL_USER_MAP = 549;

enum UiTravelKind : uint32_t {
    UI_TRAVEL_BY_KEY = 0,
    UI_TRAVEL_BY_MAP = 1,
    UI_TRAVEL_DEFAULT = 2,
    UI_TRAVEL_NONE = 3,
};

// Nine words, kept as the last travel.
struct UiTravelRecord {
    uint32_t key[4];
    uint32_t district;  // 0: any
    int32_t language;   // -1: any
    uint32_t map;       // MISSIONS: none
    int32_t territory;  // -3 any, -2 international
    uint32_t kind;
};
UiTravelRecord UiTravelByKey(const uint32_t key[4]);
UiTravelRecord UiTravelByMap(uint32_t map);
UiTravelRecord UiTravelByMapIn(uint32_t map, int32_t territory, int32_t language, uint32_t district);
UiTravelRecord UiTravelNone();

// Arguments of the request-failed broadcast: eight words.
struct UiRequestFailed {
    uint32_t code;
    uint8_t address[24];
    uint32_t flags;
};

// Arguments of the map-loaded broadcast.
struct UiMapLoaded {
    const char16_t* fileName;
    uint32_t mapId;
    uint32_t musicFlag;
    // Where the camera looks first: the point on the map and the yaw.
    float cameraX;
    float cameraY;
    float cameraYaw;
    uint32_t connectFlags;
    uint32_t* result;
};

// Value preferences of the last visited district.
constexpr uint32_t UI_PREF_DISTRICT_LANGUAGE = 3;
constexpr uint32_t UI_PREF_DISTRICT_TERRITORY = 4;
constexpr uint32_t UI_PREF_DISTRICT_LANGUAGE_NON_INTL = 5;
constexpr uint32_t UI_PREF_DISTRICT_TERRITORY_NON_INTL = 6;
constexpr uint32_t UI_DISTRICT_LANGUAGES = 18;
constexpr int32_t UI_TERRITORIES = 7;

// The game frame's state, for its neighbours and tests.
uint32_t UiGameGetFlags();
uint32_t UiGameGetMissionConnectFlags();
uint32_t UiGameGetDownloadMode();
const UiTravelRecord& UiGameGetLastTravel();
void UiGameTravel(const UiTravelRecord& record, bool user);
// Sends the controlled player's summary for the map (877: the current one).
// A summary with a profession above 10 or an item the composite tables do
// not hold is logged and not sent.
void UiGameSendCharacterSummary(uint32_t map, uint32_t value);
constexpr uint32_t UI_SUMMARY_PROFESSION_MAX = 10;
constexpr uint32_t UI_SUMMARY_ITEMS_MAX = 32;

// A character summary as parsed: what travel and the checks read of it.
struct UiGameCharSummary {
    uint32_t lastKey[4];
    uint32_t lastMap;
    uint32_t profession;
    uint32_t items[UI_SUMMARY_ITEMS_MAX];
    uint32_t itemCount;
};
// The summary last parsed for a travel (empty when it did not parse or
// held a bad profession or item).
const UiGameCharSummary& UiGameGetSummary();

constexpr uint32_t UI_FRIEND_STATUS_TRAVEL = 4;
constexpr uint32_t UI_OPTION_START_MAP = 54;
constexpr uint32_t UI_REGION_NO_TRAVEL = 21;
// Builds the travel of a character entering the world: a given map, else a
// given key, else the "resetmap" option, the command line's start map, the
// summary's last district or map, else map 0; then travels.
void UiGameBuildTravel(uint32_t map, const uint32_t key[4], uint32_t friendStatus, uint32_t summaryKind,
                       const uint8_t* summary, uint32_t summaryBytes);

// The login layer's record of a completed login (pregame notification 11).
constexpr uint32_t UI_ACCOUNT_NAME_CHARS = 64;
struct UiLoginComplete {
    uint8_t accountKey[16];
    char16_t accountName[UI_ACCOUNT_NAME_CHARS];  // need not end within the field
    int32_t territory;                            // -1 none, 0..6, -2 international
};
void UiGameOnLoginComplete(const UiLoginComplete& record);

// A chosen or created character (pregame notification 12, creation 8).
constexpr uint32_t UI_CHAR_NAME_CHARS = 20;
struct UiCharChosen {
    uint8_t key[16];
    char16_t name[UI_CHAR_NAME_CHARS];  // need not end within the field
    uint32_t map;
    uint32_t friendStatus;
    uint32_t summaryKind;
    const uint8_t* summary;
    uint32_t summaryBytes;
};

// Pregame messages.
constexpr uint32_t UI_PREGAME_MSG_LOGIN_DONE = 80;
constexpr uint32_t UI_PREGAME_MSG_AUTO_LOGIN = 79;
constexpr uint32_t UI_TEXT_LANGUAGE_REFUSED = 1382;
constexpr uint32_t UI_PREF_FLAG_OFFER = 37;
constexpr uint32_t UI_URL_ACCOUNT_EDIT = 48;
constexpr uint32_t UI_URL_ACCOUNT_CREATE = 26;

// Automatic login's data for the pregame (message 79).
struct UiAutoLogin {
    const char16_t* accountName;
    const char16_t* password;
    const char16_t* characterName;
};
