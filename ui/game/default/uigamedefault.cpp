#include "ui/game/default/uigamedefault.h"

#include "agentview/avfacade.h"
#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "const/constgame.h"
#include "download/download.h"
#include "engine/agent/agent.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/sound/sndapi.h"
#include "friend/friendapi.h"
#include "mission/cli/mscliapi.h"
#include "net/gamelib/gcaccount.h"
#include "party/cli/partycli.h"
#include "ui/char/uichsummary.h"
#include "ui/game/controls/gmctlskimage.h"
#include "ui/game/default/gmviewdefault.h"
#include "ui/game/uigameframe.h"

namespace {

// The agent view runs over a loaded map, from the map's agents' reset to
// the map's end.
bool s_agentViewStarted = false;

void StopAgentView() {
    if (!s_agentViewStarted)
        return;
    s_agentViewStarted = false;
    GmViewDefaultReleaseAgentModels();
    AvShutdown();
}

UiGameServices Build() {
    UiGameServices s = {};
    s.downloadSetMode = DownloadSetMode;
    s.downloadCancelRequests = DownloadCancelRequests;
    s.cancelDownloads = DownloadCancelRequests;
    s.missionReconnectMatchesDistrict = [] { return MissionCliReconnectRecordMatches(MissionCliGetCharId()) != 0; };
    s.missionDeleteReconnect = MissionCliDeleteReconnectRecord;
    s.missionRedirect = [](uint32_t gameType, uint32_t map, int32_t territory, uint32_t district, int32_t language) {
        MissionCliRequestMap(gameType, map, territory, district, (uint32_t)language);
    };
    s.missionTravelByKey = MissionCliRequestGameType;
    s.missionRetry = MissionCliRetryRequest;
    s.missionReconnect = MissionCliReconnect;
    s.missionIsObserver = [] { return MissionCliIsObserver() != 0; };
    s.missionGetModeFlag = MissionCliGetModeFlag;
    // The chosen character's summary, read as the character select reads
    // it (the short forms of old accounts and the whole 64-byte field
    // included): where it last was (district key and map), its profession
    // and worn items. Bytes that are no summary leave the travel to its
    // default.
    s.summaryParse = [](uint32_t, const uint8_t* blob, uint32_t bytes, UiGameCharSummary* out) {
        UiCharSummary summary;
        if (!blob || !summary.Decode(bytes, blob, nullptr))
            return false;
        *out = {};
        for (uint32_t i = 0; i < 4; ++i)
            out->lastKey[i] = ByteLoadU32(summary.instanceId + 4 * i);
        out->lastMap = summary.map;
        out->profession = (summary.appearance >> 20) & 0xF;
        out->itemCount = summary.items.Count();
        for (uint32_t i = 0; i < summary.items.Count(); ++i)
            out->items[i] = summary.items[i].compositeId;
        return true;
    };
    s.missionGetRegionType = [](uint32_t map) -> uint32_t {
        return map < MISSIONS ? ConstMissionGetRegionType(ConstMissionGetClientData(map)) : 0;
    };
    s.missionHasPendingGame = [] { return MissionCliIsGameRequestPending() != 0; };
    s.missionLeave = MissionCliLeaveGameServer;
    s.partyTravelByKey = PartyCliTravelKind0;
    s.partyTravelToMap = PartyCliTravelKind1;
    s.partyTravelDefault = PartyCliTravelKind2;
    s.logout = GcLogout;
    s.missionGetMapKind = MissionCliGetMap;
    s.missionGetCurrentRegionType = MissionCliGetMapRegionType;
    s.missionGetDistrictLanguage = MissionCliGetDistrictLanguage;
    s.currentTerritory = [] { return (int32_t)GcGetCurrentTerritory(); };
    s.missionGetAccountName = MissionCliGetAccountName;
    s.missionSetAccountName = MissionCliSetAccountName;
    s.missionSetCharName = MissionCliSetCharName;
    s.missionSetCharKey = MissionCliSetCharId;
    s.soundStopAll = SndStopAll;
    // The map the mission client names once the game server has described it.
    s.mapLoad = [](const char16_t* fileName) { return MapLoad(fileName, nullptr, nullptr); };
    // The agents live on the map just loaded: the server places them within
    // its rectangle, and a position outside the agent world is refused.
    s.agentSetWorldToMap = [] {
        if (!MapIsCreated())
            return;
        MapRect map;
        MapGetRect(&map);
        const float rect[4] = {map.x0, map.y0, map.x1, map.y1};
        if (!AgentSetWorldDims(rect))
            LogMsg(LOG_ERROR, "Game frame: the map's rectangle holds no agents");
    };
    // The agents of the map before go with it, and their views: the next
    // map's server creates its own, with the same ids, and a second
    // creation of a live id is refused. The views start over the new map.
    s.agentViewsReset = [] {
        // The agents first: their owners take their views down with them.
        AgentRemoveAll(1);
        StopAgentView();
        if (MapIsCreated()) {
            AvStartup();
            s_agentViewStarted = true;
        }
    };
    // Leaving the world, and the frame's end, free the map that was loaded
    // and the agents on it; the next travel's map starts from none.
    s.mapShutdown = [] {
        if (!MapIsCreated())
            return;
        AgentRemoveAll(1);
        StopAgentView();
        MapUnload();
    };
    // The friend list lives as long as the game frame: it hears the posted
    // results while the frame is up, and reports the player offline on its
    // way out.
    s.friendStart = FriendCliStartup;
    s.friendStop = FriendCliShutdown;
    s.friendSetStatus = FriendCliSetStatus;
    // The skill icons outlive each game view: the frame keeps the cache,
    // fills it while a map loads and trims it when the view goes.
    s.skillCacheAddRef = SkillImageCacheAddRef;
    s.skillCacheRelease = SkillImageCacheRelease;
    s.skillCacheTrim = SkillImageCacheTrim;
    s.skillIconsPreload = SkillImageCachePreload;
    return s;
}

const UiGameServices s_default = Build();

}  // namespace

const UiGameServices& UiGameServicesDefault() {
    return s_default;
}

void UiGameServicesInstallDefault() {
    UiGameSetServices(&s_default);
}
