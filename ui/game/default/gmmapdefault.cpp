// The world map's neighbours as the program has them: the mission client's
// map and account, the character client's quest, explored grid and travel
// unlocks, the loaded map's rectangle and the guild client's location value.
#include "ui/game/default/gmmapdefault.h"

#include "base/rtl/bitarray.h"
#include "char/charmap.h"
#include "char/charquery.h"
#include "char/charquest.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "guild/guildcli.h"
#include "mission/cli/mscliapi.h"
#include "ui/game/map/gmmapservice.h"

namespace {

const GmMapServices s_mapDefault = [] {
    GmMapServices s = {};
    s.isObserver = MissionCliIsObserver;
    s.mapKind = MissionCliGetMap;
    s.mapId = MissionCliGetMapId;
    s.mapFlags = MissionCliGetMapFlags;
    s.unlockedChapters = MissionCliGetUnlockedChapters;
    s.localPlayerFlag11 = CharCliLocalPlayerFlag11;
    s.activeQuest = [](uint32_t* mission) { return CharCliGetActiveQuest(nullptr, nullptr, mission) != 0; };
    s.exploredDims = [](uint32_t* x, uint32_t* y) {
        const uint32_t* dims = CharCliGetMapBits();
        *x = dims[0];
        *y = dims[1];
    };
    s.exploredCell = CharCliMapIsExplored;
    s.travelBit = [](uint32_t mission) { return BitArrayTest(CharCliGetTravelBits(), mission); };
    s.mapRect = [](MathRect* rect) {
        *rect = {};
        if (MapIsCreated())
            MapGetRect(rect);
    };
    s.guildLocationValue = GuildCliGetLocationValue;
    // footprintGrid waits for the agent view's footprints.
    return s;
}();

}  // namespace

const GmMapServices& GmMapServicesDefault() {
    return s_mapDefault;
}

void GmMapServicesInstallDefault() {
    GmMapSetServices(&s_mapDefault);
}
