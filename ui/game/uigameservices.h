// What the game frame asks of its neighbours: the mission and party
// clients, the download layer and the screens it creates. The program
// installs the real ones; tests install the recording fake (ui/game/fake).
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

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

    // Party client travel.
    void (*partyTravelByKey)(const uint32_t key[4], bool user);
    void (*partyTravelToMap)(uint32_t map, int32_t territory, uint32_t district, uint8_t language, bool user);
    void (*partyTravelDefault)(bool user);

    void (*logout)();
    void (*statusIndicatorEnable)(uint32_t on);
    void (*sendCharacterSummary)(uint32_t map, uint32_t value);
    void (*skillIconsPreload)(uint32_t first, uint32_t count);

    // The map: loads it and warms its resources (camera yaw record and
    // distance as the mission client gave them); true on success.
    bool (*mapLoad)(const char16_t* fileName, uint32_t mapId, uint32_t musicFlag, const void* yaw, float distance);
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
};

// Null: none (every call is skipped).
void UiGameSetServices(const UiGameServices* services);
const UiGameServices& UiGameGetServices();
