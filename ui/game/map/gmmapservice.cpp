/*
 * Holds the one table of game callbacks that the map code reads through GmMapGetServices. It
 * starts out neutral, so queries have answers before a table is installed, and passing null later
 * brings the neutral answers back.
 */
#include "ui/game/map/gmmapservice.h"

#include "const/constgame.h"

namespace {

// Until the program installs its table: no map, no quest, nothing unlocked.
const GmMapServices NEUTRAL = [] {
    GmMapServices s = {};
    s.isObserver = [] { return 0u; };
    s.mapKind = [] { return 0u; };
    s.mapId = [] { return MISSIONS; };
    s.mapFlags = [] { return 0u; };
    s.unlockedChapters = [] { return 0u; };
    s.localPlayerFlag11 = [] { return 0u; };
    s.activeQuest = [](uint32_t*) { return false; };
    s.exploredDims = [](uint32_t* x, uint32_t* y) { *x = *y = 0; };
    s.exploredCell = [](uint32_t, uint32_t) { return false; };
    s.travelBit = [](uint32_t) { return false; };
    s.mapRect = [](MathRect* rect) { *rect = {}; };
    s.guildLocationValue = [] { return 0u; };
    s.footprintGrid = [](uint32_t* w, uint32_t* h) -> const uint16_t* {
        *w = *h = 0;
        return nullptr;
    };
    return s;
}();

// Must stay below NEUTRAL: objects in one file are initialized in order of definition, and this
// one copies it.
GmMapServices s_services = NEUTRAL;

}  // namespace

void GmMapSetServices(const GmMapServices* services) {
    s_services = services ? *services : NEUTRAL;
}

const GmMapServices& GmMapGetServices() {
    return s_services;
}
