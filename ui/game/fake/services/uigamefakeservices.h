// Recording stand-ins of the game frame's neighbours: every call is logged
// as a line ("downloadSetMode 3"), answers come from the fields below, and
// the screens are frames that log what they are sent. The error texts
// read their account territory and stored server from it as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame/frapi.h"
#include "param/login.h"
#include "ui/game/uigameframe.h"
#include "ui/game/uigameservices.h"

struct UiGameFake {
    std::vector<std::string> calls;
    // Answers.
    bool reconnectMatches = false;
    uint32_t reconnectResult = 0;
    bool inParty = false;
    bool partyLeader = true;
    bool observer = false;
    uint32_t modeFlag = 0;
    uint32_t districtMap = 877;
    uint32_t regionType = 0;
    uint32_t pregameState = 2;
    bool mapLoads = true;
    uint32_t mapKind = 1;
    uint32_t regionType2 = 0;  // of the current map
    uint32_t districtLanguage = 0;
    int32_t territory = 0;
    // The summary: none when hasSummary is false; items above 1000 are
    // unknown to the composite tables.
    bool hasSummary = true;
    uint32_t profession = 1;
    std::vector<uint32_t> items = {5, 6};
    // Login, travel building and warm-up answers.
    LoginRecord* start = nullptr;  // the start record, none when null
    std::u16string accountName;    // the mission client's
    bool summaryParses = true;
    UiGameCharSummary summary = {};
    bool resetMap = false;
    uint32_t startMap = 877;
    int32_t preferredTerritory = 2;
    int32_t preferredLanguage = 4;
    bool reachable = true;
    uint32_t textLanguage = 0;
    int32_t installTerritory = 0;
    uint32_t refusedReason = 0;
    uint32_t refusedLanguage = 0;
    bool offerFlag = false;
    bool hasCharacter = true;
    // Regions by map where they differ from regionType.
    std::vector<std::pair<uint32_t, uint32_t>> regions;
    // The point and yaw the camera's first eye was asked for.
    float cameraPoint[3] = {0, 0, 0};
    // Messages the screens received: (child code, message).
    std::vector<std::pair<int32_t, uint32_t>> screenMsgs;
    // The screens created: (child code, create parameter).
    std::vector<std::pair<int32_t, const void*>> created;
};

// Installs the fake as the game frame's services; a fresh record each time.
UiGameFake& UiGameFakeInstall();
void UiGameFakeRemove();
