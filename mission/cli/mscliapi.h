// The mission client: the client's copy of the map the local player is on,
// the parties of the current game, the moves between game servers, the
// mission manifests and the named server values. Its record lives in
// property slot 17; every call works on the calling thread's context.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct MissionCliContext;

constexpr uint32_t MISSION_MAP_OUTPOST = 0;
constexpr uint32_t MISSION_MAP_GAME = 1;
constexpr uint32_t MISSION_MAPS = 2;
constexpr uint32_t MISSION_DISTRICT_LANGUAGE_NONE = 18;
constexpr uint32_t PLAYER_FLAG_CONNECTED = 0x2;
constexpr uint32_t MISSION_SERVER_BYTES = 24;
constexpr uint32_t MISSION_CHAR_ID_BYTES = 16;
constexpr uint32_t MISSION_CHAR_NAME_UNITS = 20;
constexpr uint32_t MISSION_ACCOUNT_NAME_UNITS = 64;

// UI messages (0x10000000 + n).
constexpr uint32_t MISSION_UI_BASE = 0x10000000;
enum MissionUiMsg : uint32_t {
    MISSION_UI_MASKS = MISSION_UI_BASE + 0x06,
    MISSION_UI_NOTICE = MISSION_UI_BASE + 0x29,
    MISSION_UI_FEATS = MISSION_UI_BASE + 0x84,
    MISSION_UI_PLAYER_FLAGS = MISSION_UI_BASE + 0x8a,
    MISSION_UI_SERVER_QUERY = MISSION_UI_BASE + 0x93,
    MISSION_UI_RECORD_391 = MISSION_UI_BASE + 0x94,
    MISSION_UI_VALUE_394 = MISSION_UI_BASE + 0x95,
    MISSION_UI_MAP_LOAD = MISSION_UI_BASE + 0x96,
    MISSION_UI_VALUE_395 = MISSION_UI_BASE + 0x97,
    MISSION_UI_VALUE_403 = MISSION_UI_BASE + 0x98,
    MISSION_UI_VALUE_432 = MISSION_UI_BASE + 0x99,
    MISSION_UI_TEXT = MISSION_UI_BASE + 0xa0,
    MISSION_UI_TEXT_411 = MISSION_UI_BASE + 0xa8,
    MISSION_UI_SCORE_SET = MISSION_UI_BASE + 0xaf,
    MISSION_UI_SCORE_REMOVED = MISSION_UI_BASE + 0xb0,
    MISSION_UI_DISTRICT = MISSION_UI_BASE + 0xc3,
    MISSION_UI_GAME_CLOSED = MISSION_UI_BASE + 0x10e,
    MISSION_UI_CONNECT = MISSION_UI_BASE + 0x10f,
    MISSION_UI_GAME_RESULT = MISSION_UI_BASE + 0x110,
    MISSION_UI_SKILL_FILES = MISSION_UI_BASE + 0x111,
};

// Message 0x29's record.
struct GameNoticeRecord {
    const char16_t* text;
    const char16_t* secondText;
    uint32_t zero;
    float time;
    uint32_t colour;
};

// Message 0x96's record; a frame that takes the map sets *result.
struct MapLoadRecord {
    const char16_t* mapFileName;
    uint32_t mapId;
    uint32_t map;
    float x;
    float y;
    float angle;
    uint32_t value;
    uint32_t* result;
};

// Context and registration.
void MissionContextRegister();
MissionCliContext* MissionCliContextCreate();
void MissionCliContextDestroy(MissionCliContext* context);
void MissionCliReset();
// The message rows of the game channel (after the item module's).
void MissionCliRegisterMessages();

// Current map and player.
uint32_t MissionCliGetMap();
uint32_t MissionCliGetMapId();
uint32_t MissionCliGetPlayerMapId();
int32_t MissionCliGetDistrict();
uint32_t MissionCliGetDistrictLanguage();
uint32_t MissionCliGetPlayerId();
uint32_t MissionCliIsConnected();
uint32_t MissionCliGetPlayerFlag2();
uint32_t MissionCliIsGameMaster();
uint32_t MissionCliIsObserver();
uint32_t MissionCliGetModeFlag();
uint32_t MissionCliIsGameRequestPending();
// The ready notice the game server waits for, once the map is connected and
// described (at most once a map).
void MissionCliSendPendingReady();
// The current map's row; 0 without a map.
uint32_t MissionCliGetMapFlags();
uint32_t MissionCliGetMapRegionType();
uint32_t MissionCliGetMapCategory();
uint32_t MissionCliIsMapClass5();
uint32_t MissionCliGetGameType(uint32_t mission, uint32_t flag);
uint32_t MissionCliIsHomeTerritoryAsian();
uint32_t MissionCliIsTerritoryOpen();
uint64_t MissionCliGetServerTime();
uint32_t MissionCliGetSummaryValue();

// Account masks.
uint32_t MissionCliGetUnlockedChapters();
uint32_t MissionCliGetAccessMaskA();
uint32_t MissionCliGetAccessMaskB();
void MissionCliResetAccessMasks();

// Selected character and account.
void MissionCliSetCharId(const uint8_t id[MISSION_CHAR_ID_BYTES]);
const uint8_t* MissionCliGetCharId();
void MissionCliSetCharName(const char16_t* name);
const char16_t* MissionCliGetCharName();
void MissionCliSetAccountName(const char16_t* name);
const char16_t* MissionCliGetAccountName();

// Parties of the current game (only on a game map).
const char16_t* MissionCliGetPartyName(uint32_t partyId);
uint32_t MissionCliGetPartyValue(uint32_t partyId);
uint32_t MissionCliGetPartyAccountInfo(uint32_t partyId);
uint32_t MissionCliGetPartyInfoValue(uint32_t partyId);
const uint32_t* MissionCliGetPartyGuildInfo(uint32_t partyId);
uint32_t MissionCliGetPartySecondValue(uint32_t partyId);
uint32_t MissionCliGetPartyCount();
uint32_t MissionCliGetTeamParty(uint32_t teamToken, uint32_t n);
void MissionCliFillPartyList(TArray<uint32_t>* array);
uint32_t MissionCliValidateTeam(uint32_t teamToken);

// Score timers.
uint32_t MissionCliGetScoreTime(uint32_t index);

// Messages to the server.
void MissionCliSendNewCharacter(const char16_t* name, const uint8_t value[8]);
void MissionCliSetTextLanguage(uint32_t language);
void MissionCliSetDataLanguage(uint32_t language);

// Game server requests and connections.
void MissionCliRequestLeave(const void* arg);
void MissionCliRequestGameType(uint32_t gameType, const uint32_t values[4]);
void MissionCliRequestMap(uint32_t gameType, uint32_t map, int32_t territory, uint32_t value, uint32_t secondValue);
void MissionCliRetryRequest();
void MissionCliCancelRequests();
void MissionCliLeaveGameServer();
void MissionCliConnect(uint32_t gameValue, uint32_t map, uint32_t kindFlag, const uint8_t server[MISSION_SERVER_BYTES],
                       uint32_t value, uint32_t secondValue, uint32_t announce);
void MissionCliGetGameServer(uint8_t out[MISSION_SERVER_BYTES]);
void MissionCliRegisterEvents();
void MissionCliDisconnect();

// Reconnect record.
void MissionCliStartReconnectRefresh();
void MissionCliWriteReconnectRecord();
uint32_t MissionCliReconnect();
uint32_t MissionCliReconnectRecordMatches(const uint8_t id[MISSION_CHAR_ID_BYTES]);
void MissionCliGetReconnectServer(uint8_t out[MISSION_SERVER_BYTES]);
void MissionCliDeleteReconnectRecord();

// Manifests, mission bits and named values.
void MissionCliSendMissionMask();
void MissionCliCancelManifest();
void MissionCliSetMissionVersion(uint32_t mission, uint32_t version);
uint32_t MissionBitsLoad();
void MissionBitsSave();
uint32_t MissionCliGetConfigValue(const char* name, uint32_t defaultValue);
