// What the game frame asks of its neighbours: the mission and party
// clients, the download layer and the screens it creates. The program
// installs the real ones; tests install the recording fake (ui/game/fake).
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

struct LoginRecord;
struct UiGameCharSummary;

struct UiGameServices {
    // Screens by child code (0 loading ... 7 offer, 9 and 10 reconnect);
    // null: the code has no screen yet and nothing is created.
    FrameProc screens[11];
    // The pregame's answer to its message 78 (1, 2, 3 or 5).
    uint32_t (*pregameState)(FrameId pregame);

    void (*downloadSetMode)(uint32_t mode);
    void (*downloadRaisePending)();
    void (*downloadCancelRequests)();

    // Mission client.
    // Whether the stored reconnection record holds the current district key.
    bool (*missionReconnectMatchesDistrict)();
    void (*missionDeleteReconnect)();
    void (*missionCancelPrepare)();
    void (*missionPrepareCreation)(const void* templateRecord);
    void (*missionRedirect)(uint32_t gameType, uint32_t map, int32_t territory, uint32_t district, int32_t language);
    void (*missionTravelByKey)(uint32_t gameType, const uint32_t key[4]);
    void (*missionRetry)();
    uint32_t (*missionReconnect)();
    void (*missionSendReady)();
    bool (*missionInParty)();
    bool (*missionIsPartyLeader)();
    bool (*missionIsObserver)();
    uint32_t (*missionGetModeFlag)();
    uint32_t (*missionGetDistrictMapId)();
    uint32_t (*missionGetRegionType)(uint32_t map);
    bool (*missionHasPendingGame)();
    // Leaves the game server; the closed connection ends the game.
    void (*missionLeave)();

    // Party client travel.
    void (*partyTravelByKey)(const uint32_t key[4], bool user);
    void (*partyTravelToMap)(uint32_t map, int32_t territory, uint32_t district, uint8_t language, bool user);
    void (*partyTravelDefault)(bool user);

    void (*logout)();
    void (*statusIndicatorEnable)(uint32_t on);
    void (*sendCharacterSummary)(uint32_t map, uint32_t value);
    // The icons of the map being loaded (count file ids).
    void (*skillIconsPreload)(uint32_t count, const uint32_t* fileIds);

    // Loads the map by file name; true on success.
    bool (*mapLoad)(const char16_t* fileName);
    // Shuts the map down (the game frame's map shut-down).
    void (*mapShutdown)();
    // The current map: kind (0 outpost), region type, district language and
    // territory.
    uint32_t (*missionGetMapKind)();
    uint32_t (*missionGetCurrentRegionType)();
    uint32_t (*missionGetDistrictLanguage)();
    int32_t (*currentTerritory)();
    void (*prefSetValue)(uint32_t pref, uint32_t value);
    void (*cancelDownloads)();

    // The controlled player's composite summary: its profession and items;
    // false when there is none.
    bool (*summaryGet)(uint32_t* profession, uint32_t items[], uint32_t capacity, uint32_t* count);
    // Whether the composite tables hold the item.
    bool (*itemKnown)(uint32_t item);
    // Login, the travel a character starts with, the map's warm-up, the
    // friend client and the chat log.
    // The start record (command line and preferences); null: none.
    const LoginRecord* (*startRecord)();
    const char16_t* (*missionGetAccountName)();
    void (*missionSetAccountName)(const char16_t* name);
    // At most 20 characters.
    void (*missionSetCharName)(const char16_t* name);
    void (*missionSetCharKey)(const uint8_t key[16]);
    void (*crashSetAccount)(const char16_t* name);
    // The current character's summary key and name (20 characters); false
    // when there is none.
    bool (*currentCharacter)(uint8_t key[16], char16_t name[21]);
    void (*friendStart)();
    void (*friendStop)();
    void (*friendSetStatus)(uint32_t status);
    void (*chatLogClose)();
    void (*skillCacheAddRef)();
    void (*skillCacheRelease)();
    // Frees the idle icons beyond those kept for the next game view.
    void (*skillCacheTrim)();
    // Parses a character's summary blob; false when it does not parse.
    bool (*summaryParse)(uint32_t kind, const uint8_t* blob, uint32_t bytes, UiGameCharSummary* out);
    // The "resetmap" option and the start map of the command line
    // (MISSIONS: none).
    bool (*optionResetMap)();
    uint32_t (*optionStartMap)();
    void (*preferredDistrict)(int32_t* territory, int32_t* language);
    // Whether the account may visit the territory.
    bool (*territoryReachable)(int32_t territory);
    void (*openUrl)(uint32_t urlId);
    uint32_t (*textLanguage)();
    int32_t (*installTerritory)();
    void (*installSetTerritory)(int32_t territory);
    // Login complete.
    void (*contextSetAccount)(const uint8_t key[16]);
    void (*prefResetLoginFlags)();
    void (*guildRefresh)();
    void (*prefLoadServerBlob)();
    // 0 when the current text language is allowed, else the reason it is
    // refused, with the refused language.
    uint32_t (*languageRefused)(uint32_t* language);
    void (*languageRevalidate)();
    bool (*prefGetFlag)(uint32_t flag);
    // The map's warm-up before its first real frame.
    void (*soundStopAll)(uint32_t fadeMs);
    void (*mapSetId)(uint32_t mapId);
    void (*soundSetMapId)(uint32_t mapId);
    void (*soundSetMusicState)(uint32_t state);
    void (*agentSetWorldToMap)();
    void (*agentViewsReset)();
    void (*cameraEye)(float x, float y, float yaw, float eye[3], float target[3]);
    void (*mapUpdate)(const float eye[3], const float target[3], const float up[3]);
    // Renders reflection and map once into a throw-away model list with
    // basic materials forced, then ends the device sub-frame.
    void (*mapWarmRender)(const float eye[3], const float target[3]);
    // A request completed: the interface forgets stale district counts.
    void (*districtCountsPrune)();
};

// Null: none (every call is skipped).
void UiGameSetServices(const UiGameServices* services);
const UiGameServices& UiGameGetServices();
