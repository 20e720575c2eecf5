/*
 * Fills a service table with captureless lambdas that share one static record: calls with an
 * effect append a formatted line to it, and most queries read their answer from it.
 * UiGameFakeInstall resets the record and the table, then registers pointers to the table and to
 * the error sources. A test sets fields through the returned reference after installing, and the
 * next service call sees them. UiGameFakeRemove clears both registrations but leaves the record
 * readable.
 */
#include "ui/game/fake/services/uigamefakeservices.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "ui/dialog/uierror.h"

namespace {

UiGameFake s_fake;
UiGameServices s_services;
// The territory is read when the source is asked, so it follows later changes to the record.
const UiErrorSources ERROR_SOURCES = {
    [] { return s_fake.territory; },
    [](uint8_t out[UI_ERROR_ADDRESS_BYTES]) { memset(out, 0, UI_ERROR_ADDRESS_BYTES); },
};

// Null gives an empty string. Each unit from 0x80 up becomes one '?', so a surrogate pair gives
// two.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? (char)*text : '?';
    return out;
}

// The attribute has the compiler check the arguments from the second on against the format. It
// sits on a separate declaration because GCC does not accept it in this place on a definition.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    // vsnprintf cuts longer text to 511 characters and still terminates it.
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_fake.calls.push_back(line);
}

// Records first, then passes each message on to FrameDefProc, so recording does not change how a
// frame behaves.
int32_t ScreenProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // The upper bound is exclusive. Messages below FRAME_MSG_EX are not recorded here, which keeps
    // the list to those a test sends on purpose.
    if (hdr->frameId && hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000)
        s_fake.screenMsgs.push_back({FrameGetCode(hdr->frameId), hdr->msgId});
    // The create parameter is read as the first pointer of the block that the message's first
    // argument points to; without a block, null is recorded.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE)
        s_fake.created.push_back({FrameGetCode(hdr->frameId), first ? *reinterpret_cast<void* const*>(first) : nullptr});
    return FrameDefProc(hdr, first, second);
}

}  // namespace

UiGameFake& UiGameFakeInstall() {
    // Assigning keeps the address, so a reference from an earlier install stays valid but now
    // shows the fresh record.
    s_fake = UiGameFake();
    s_services = UiGameServices();
    // All screens share one procedure, so the child code is what tells them apart in the record.
    for (FrameProc& proc : s_services.screens)
        proc = ScreenProc;
    s_services.pregameState = [](FrameId) { return s_fake.pregameState; };
    s_services.downloadSetMode = [](uint32_t mode) { Log("downloadSetMode %u", mode); };
    s_services.downloadRaisePending = [] { Log("downloadRaisePending"); };
    s_services.downloadCancelRequests = [] { Log("downloadCancelRequests"); };
    s_services.missionReconnectMatchesDistrict = [] { return s_fake.reconnectMatches; };
    s_services.missionDeleteReconnect = [] { Log("missionDeleteReconnect"); };
    s_services.missionCancelPrepare = [] { Log("missionCancelPrepare"); };
    // Logs 1 or 0 for whether a pointer was given; its contents are not read.
    s_services.missionPrepareCreation = [](const void* t) { Log("missionPrepareCreation %d", t != nullptr); };
    s_services.missionRedirect = [](uint32_t gameType, uint32_t map, int32_t territory, uint32_t district,
                                    int32_t language) {
        Log("missionRedirect %u %u %d %u %d", gameType, map, territory, district, language);
    };
    // Only the first word of the key is logged, in hex: type 2 with key[0] = 31 gives
    // "missionTravelByKey 2 1f".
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
    // The first entry for the map wins, and a map without an entry gets regionType. With regions
    // {{877, 3}} and regionType 0, map 877 answers 3 and map 878 answers 0.
    s_services.missionGetRegionType = [](uint32_t map) {
        for (auto [m, region] : s_fake.regions)
            if (m == map)
                return region;
        return s_fake.regionType;
    };
    // Fixed answer; no field of the record changes it.
    s_services.missionHasPendingGame = [] { return false; };
    s_services.missionLeave = [] { Log("missionLeave"); };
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
    // Builds one line from a list of any length: ids {5, 6} give "skillIconsPreload 2 5 6". Null
    // ids log the count alone.
    s_services.skillIconsPreload = [](uint32_t count, const uint32_t* ids) {
        std::string line = "skillIconsPreload " + std::to_string(count);
        for (uint32_t i = 0; ids && i < count; ++i)
            line += " " + std::to_string(ids[i]);
        Log("%s", line.c_str());
    };
    // Logged before the answer, so a load that is told to fail still appears in the calls.
    s_services.mapLoad = [](const char16_t* name) {
        Log("mapLoad %s", Narrow(name).c_str());
        return s_fake.mapLoads;
    };
    s_services.mapShutdown = [] { Log("mapShutdown"); };
    s_services.missionGetMapKind = [] { return s_fake.mapKind; };
    s_services.missionGetCurrentRegionType = [] { return s_fake.regionType2; };
    s_services.missionGetDistrictLanguage = [] { return s_fake.districtLanguage; };
    s_services.currentTerritory = [] { return s_fake.territory; };
    // The value is printed as signed, so 0xFFFFFFFF reads as -1.
    s_services.prefSetValue = [](uint32_t pref, uint32_t value) { Log("prefSetValue %u %d", pref, (int32_t)value); };
    s_services.cancelDownloads = [] { Log("cancelDownloads"); };
    // Copies as many items as fit and counts only those: items {5, 6} with capacity 1 write 5 and
    // a count of 1. The outputs are written even when the answer is false, so callers must go by
    // the return value.
    s_services.summaryGet = [](uint32_t* profession, uint32_t items[], uint32_t capacity, uint32_t* count) {
        *profession = s_fake.profession;
        *count = 0;
        for (uint32_t item : s_fake.items)
            if (*count < capacity)
                items[(*count)++] = item;
        return s_fake.hasSummary;
    };
    s_services.itemKnown = [](uint32_t item) { return item <= 1000; };
    s_services.startRecord = []() -> const LoginRecord* { return s_fake.start; };
    // The pointer refers to the record's own string, so changing accountName or installing again
    // can invalidate it.
    s_services.missionGetAccountName = [] { return s_fake.accountName.c_str(); };
    s_services.missionSetAccountName = [](const char16_t* n) { Log("missionSetAccountName %s", Narrow(n).c_str()); };
    s_services.missionSetCharName = [](const char16_t* n) { Log("missionSetCharName %s", Narrow(n).c_str()); };
    s_services.missionSetCharKey = [](const uint8_t key[16]) { Log("missionSetCharKey %u", key[0]); };
    s_services.crashSetAccount = [](const char16_t* n) { Log("crashSetAccount %s", Narrow(n).c_str()); };
    // Writes just the first key byte and a terminated one-letter name, whatever hasCharacter says;
    // the remaining key bytes keep what the caller had in them.
    s_services.currentCharacter = [](uint8_t key[16], char16_t name[21]) {
        key[0] = 9;
        name[0] = u'C';
        name[1] = 0;
        return s_fake.hasCharacter;
    };
    s_services.friendStart = [] { Log("friendStart"); };
    s_services.friendStop = [] { Log("friendStop"); };
    s_services.friendSetStatus = [](uint32_t status) { Log("friendSetStatus %u", status); };
    s_services.chatLogClose = [] { Log("chatLogClose"); };
    s_services.skillCacheAddRef = [] { Log("skillCacheAddRef"); };
    s_services.skillCacheRelease = [] { Log("skillCacheRelease"); };
    s_services.skillCacheTrim = [] { Log("skillCacheTrim"); };
    // The bytes themselves are not parsed: kind and size are logged, and the prepared summary is
    // copied out even when the answer is a failure.
    s_services.summaryParse = [](uint32_t kind, const uint8_t*, uint32_t bytes, UiGameCharSummary* out) {
        Log("summaryParse %u %u", kind, bytes);
        *out = s_fake.summary;
        return s_fake.summaryParses;
    };
    s_services.optionResetMap = [] { return s_fake.resetMap; };
    s_services.optionStartMap = [] { return s_fake.startMap; };
    s_services.preferredDistrict = [](int32_t* territory, int32_t* language) {
        *territory = s_fake.preferredTerritory;
        *language = s_fake.preferredLanguage;
    };
    s_services.territoryReachable = [](int32_t) { return s_fake.reachable; };
    s_services.openUrl = [](uint32_t id) { Log("openUrl %u", id); };
    s_services.textLanguage = [] { return s_fake.textLanguage; };
    s_services.installTerritory = [] { return s_fake.installTerritory; };
    s_services.installSetTerritory = [](int32_t t) { Log("installSetTerritory %d", t); };
    s_services.contextSetAccount = [](const uint8_t key[16]) { Log("contextSetAccount %u", key[0]); };
    s_services.prefResetLoginFlags = [] { Log("prefResetLoginFlags"); };
    s_services.guildRefresh = [] { Log("guildRefresh"); };
    s_services.prefLoadServerBlob = [] { Log("prefLoadServerBlob"); };
    s_services.districtCountsPrune = [] { Log("districtCountsPrune"); };
    // The refused language is written whatever the reason is, so the two fields can be set
    // independently.
    s_services.languageRefused = [](uint32_t* language) {
        *language = s_fake.refusedLanguage;
        return s_fake.refusedReason;
    };
    s_services.languageRevalidate = [] { Log("languageRevalidate"); };
    // Flags other than UI_PREF_FLAG_OFFER read as off.
    s_services.prefGetFlag = [](uint32_t flag) { return flag == UI_PREF_FLAG_OFFER && s_fake.offerFlag; };
    s_services.soundStopAll = [](uint32_t ms) { Log("soundStopAll %u", ms); };
    s_services.mapSetId = [](uint32_t id) { Log("mapSetId %u", id); };
    s_services.soundSetMapId = [](uint32_t id) { Log("soundSetMapId %u", id); };
    s_services.soundSetMusicState = [](uint32_t state) { Log("soundSetMusicState %u", state); };
    s_services.agentSetWorldToMap = [] { Log("agentSetWorldToMap"); };
    s_services.agentViewsReset = [] { Log("agentViewsReset"); };
    // Keeps the request for the test and returns the yaw as the eye's x. A caller that passes this
    // eye on makes the yaw visible in the map lines below: yaw 0.5 then logs "mapWarmRender 0.5
    // 1".
    s_services.cameraEye = [](float x, float y, float yaw, float eye[3], float target[3]) {
        s_fake.cameraPoint[0] = x;
        s_fake.cameraPoint[1] = y;
        s_fake.cameraPoint[2] = yaw;
        eye[0] = yaw;
        eye[1] = eye[2] = 0;
        target[0] = target[1] = target[2] = 1;
    };
    s_services.mapUpdate = [](const float eye[3], const float*, const float up[3]) {
        Log("mapUpdate %g %g", eye[0], up[2]);
    };
    s_services.mapWarmRender = [](const float eye[3], const float target[3]) {
        Log("mapWarmRender %g %g", eye[0], target[0]);
    };
    // Registered last, once the table is filled.
    UiGameSetServices(&s_services);
    UiErrorSetSources(&ERROR_SOURCES);
    return s_fake;
}

void UiGameFakeRemove() {
    UiGameSetServices(nullptr);
    UiErrorSetSources(nullptr);
}
