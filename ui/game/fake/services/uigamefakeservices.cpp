#include "ui/game/fake/services/uigamefakeservices.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ui/dialog/uierror.h"

namespace {

UiGameFake s_fake;
UiGameServices s_services;
const UiErrorSources ERROR_SOURCES = {
    [] { return s_fake.territory; },
    [](uint8_t out[UI_ERROR_ADDRESS_BYTES]) { memset(out, 0, UI_ERROR_ADDRESS_BYTES); },
};

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_fake.calls.push_back(line);
}

int32_t ScreenProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->frameId && hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000)
        s_fake.screenMsgs.push_back({FrameGetCode(hdr->frameId), hdr->msgId});
    return FrameDefProc(hdr, first, second);
}

}  // namespace

UiGameFake& UiGameFakeInstall() {
    s_fake = UiGameFake();
    s_services = UiGameServices();
    for (FrameProc& proc : s_services.screens)
        proc = ScreenProc;
    s_services.pregameState = [](FrameId) { return s_fake.pregameState; };
    s_services.downloadSetMode = [](uint32_t mode) { Log("downloadSetMode %u", mode); };
    s_services.downloadRaisePending = [] { Log("downloadRaisePending"); };
    s_services.downloadCancelRequests = [] { Log("downloadCancelRequests"); };
    s_services.missionReconnectMatchesDistrict = [] { return s_fake.reconnectMatches; };
    s_services.missionDeleteReconnect = [] { Log("missionDeleteReconnect"); };
    s_services.missionCancelPrepare = [] { Log("missionCancelPrepare"); };
    s_services.missionPrepareCreation = [](const void* t) { Log("missionPrepareCreation %d", t != nullptr); };
    s_services.missionRedirect = [](uint32_t gameType, uint32_t map, int32_t territory, uint32_t district,
                                    int32_t language) {
        Log("missionRedirect %u %u %d %u %d", gameType, map, territory, district, language);
    };
    s_services.missionTravelByKey = [](uint32_t gameType, const uint32_t key[4]) {
        Log("missionTravelByKey %u %x", gameType, key[0]);
    };
    s_services.missionRetry = [] { Log("missionRetry"); };
    s_services.missionReconnect = [] {
        Log("missionReconnect");
        return s_fake.reconnectResult;
    };
    s_services.missionSendReady = [] { Log("missionSendReady"); };
    s_services.missionInParty = [] { return s_fake.inParty; };
    s_services.missionIsPartyLeader = [] { return s_fake.partyLeader; };
    s_services.missionIsObserver = [] { return s_fake.observer; };
    s_services.missionGetModeFlag = [] { return s_fake.modeFlag; };
    s_services.missionGetDistrictMapId = [] { return s_fake.districtMap; };
    s_services.missionGetRegionType = [](uint32_t) { return s_fake.regionType; };
    s_services.missionHasPendingGame = [] { return false; };
    s_services.partyTravelByKey = [](const uint32_t key[4], bool user) {
        Log("partyTravelByKey %x %d", key[0], user);
    };
    s_services.partyTravelToMap = [](uint32_t map, int32_t territory, uint32_t district, uint8_t language,
                                     bool user) {
        Log("partyTravelToMap %u %d %u %u %d", map, territory, district, language, user);
    };
    s_services.partyTravelDefault = [](bool user) { Log("partyTravelDefault %d", user); };
    s_services.logout = [] { Log("logout"); };
    s_services.statusIndicatorEnable = [](uint32_t on) { Log("statusIndicatorEnable %u", on); };
    s_services.sendCharacterSummary = [](uint32_t map, uint32_t value) { Log("sendCharacterSummary %u %u", map, value); };
    s_services.skillIconsPreload = [](uint32_t f, uint32_t c) { Log("skillIconsPreload %u %u", f, c); };
    s_services.mapLoad = [](const char16_t*, uint32_t mapId, uint32_t music, const void*, float) {
        Log("mapLoad %u %u", mapId, music);
        return s_fake.mapLoads;
    };
    s_services.mapShutdown = [] { Log("mapShutdown"); };
    s_services.missionGetMapKind = [] { return s_fake.mapKind; };
    s_services.missionGetCurrentRegionType = [] { return s_fake.regionType2; };
    s_services.missionGetDistrictLanguage = [] { return s_fake.districtLanguage; };
    s_services.currentTerritory = [] { return s_fake.territory; };
    s_services.prefSetValue = [](uint32_t pref, uint32_t value) { Log("prefSetValue %u %d", pref, (int32_t)value); };
    s_services.cancelDownloads = [] { Log("cancelDownloads"); };
    s_services.summaryGet = [](uint32_t* profession, uint32_t items[], uint32_t capacity, uint32_t* count) {
        *profession = s_fake.profession;
        *count = 0;
        for (uint32_t item : s_fake.items)
            if (*count < capacity)
                items[(*count)++] = item;
        return s_fake.hasSummary;
    };
    s_services.itemKnown = [](uint32_t item) { return item <= 1000; };
    UiGameSetServices(&s_services);
    UiErrorSetSources(&ERROR_SOURCES);
    return s_fake;
}

void UiGameFakeRemove() {
    UiGameSetServices(nullptr);
    UiErrorSetSources(nullptr);
}
