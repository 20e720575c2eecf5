#include "ui/fake/uigamefake.h"

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "download/download.h"
#include "engine/agent/agent.h"
#include "engine/event/evtapi.h"
#include "engine/frame/frapi.h"
#include "mission/cli/mscliapi.h"
#include "mission/msnteam.h"
#include "net/gamelib/gcaccount.h"

namespace {

constexpr uint32_t MAP_IDS = 877;

UiGameFakeRecord s_record;
Frame* s_view;

// The loading screen's and then the game view's download display, each
// frame from the entry on: the download layer runs its completion callbacks
// (the manifest's "done", which the server waits for before the map is
// entered) only when its progress is read.
void ViewUpdate(const EventInfo*, const void*) {
    uint32_t bytes = 0;
    DownloadGetTrackedBytes(&bytes);
}

int32_t ViewProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
    if (hdr->msgId != MISSION_UI_MAP_LOAD || !first)
        return 0;
    const MapLoadRecord* load = (const MapLoadRecord*)first;
    *load->result = 1;
    ++s_record.mapsTaken;
    s_record.lastMapId = load->mapId;
    EvtUnregisterHandler(EVENT_UPDATE, ViewUpdate);
    EvtRegisterHandler(EVENT_UPDATE, ViewUpdate, 0);
    LogMsg(LOG_NOTE, "Game view stand-in: map %u kind %u district %d taken", load->mapId, load->map,
           (int)MissionCliGetDistrict());
    // The stand-in loads no map: the agents live on its square; the server
    // places them only after the map is entered.
    const float rect[4] = {-8192.0f, -8192.0f, 8192.0f, 8192.0f};
    if (PropGet(PROP_SLOT_AGENT) && AgentSetWorldDims(rect)) {
        ++s_record.agentWorlds;
        LogMsg(LOG_NOTE, "Game view stand-in: agent world %g %g %g %g, start %g %g", rect[0], rect[1], rect[2],
               rect[3], load->x, load->y);
    } else {
        LogMsg(LOG_ERROR, "Game view stand-in: no agent world for map %u", load->mapId);
    }
    return 0;
}

}  // namespace

void UiGameFakeEnter() {
    GcCharacterSummary summary;
    // A context made without the mission client (some start-up tests).
    if (!PropGet(PROP_SLOT_MISSION) || !GcGetCharacterSummaryByIndex(0, &summary))
        return;
    ++s_record.enters;
    if (!s_view) {
        Frame* root = FrameCreateRoot();
        s_view = FrameObjectCreate(root, 0, 1, ViewProc, nullptr, u"GameViewStandIn");
        FrameRegisterMsg(FrameGetId(s_view), MISSION_UI_MAP_LOAD);
    }
    EvtUnregisterHandler(EVENT_UPDATE, ViewUpdate);
    EvtRegisterHandler(EVENT_UPDATE, ViewUpdate, 0);
    MissionCliSetCharName(summary.name);
    MissionCliSetCharId(summary.id);
    for (uint32_t map = 0; map < MAP_IDS; ++map) {
        const uint32_t gameType = MissionCliGetGameType(map, 0);
        if (gameType < GAME_TYPES) {
            LogMsgW(LOG_NOTE, u"Game view stand-in: entering with %s", summary.name);
            MissionCliRequestMap(gameType, map, -3, 0, (uint32_t)-1);
            return;
        }
    }
}

const UiGameFakeRecord& UiGameFakeGet() {
    return s_record;
}
