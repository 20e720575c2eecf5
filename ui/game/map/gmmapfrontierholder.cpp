// The map view's frontier: its types, the parameters the world map draws
// with, and the control points from the locations' holders.
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "ui/game/map/gmmapfrontier.h"
#include "ui/game/map/gmmapquery.h"

namespace {

constexpr float TEXTURE_SCALE = 0.5f;
constexpr float FALLOFF_INPUT = 20.0f, FALLOFF_START = 500.0f, FALLOFF_END = 1000.0f;
constexpr float CELL = 25.0f;
constexpr float ALPHA_START = 0.17f, ALPHA_END = 0.18f;

}  // namespace

void GmMapFrontierCreate(GmMapFrontierHolder* holder, uint32_t world) {
    ASSERT(holder);
    ASSERT(!holder->frontier);
    holder->world = world;
    holder->frontier = new CGmMapFrontier();
    CGmMapFrontier* f = holder->frontier;
    if (world == GM_MAP_FACTION_WORLD) {
        for (uint32_t type = 0; type < GM_MAP_FRONTIER_TYPES; ++type)
            f->AddType(type, TEXTURE_SCALE);
    }
    f->SetFalloff(FALLOFF_INPUT, FALLOFF_START, FALLOFF_END, 0.0f);
    f->SetCellSize(CELL);
    f->SetAlphaBand(ALPHA_START, ALPHA_END);
    GmMapFrontierUpdatePoints(holder);
}

void GmMapFrontierDestroy(GmMapFrontierHolder* holder) {
    ASSERT(holder);
    delete holder->frontier;
    holder->frontier = nullptr;
}

void GmMapFrontierUpdatePoints(GmMapFrontierHolder* holder) {
    ASSERT(holder && holder->frontier);
    if (holder->world >= GM_MAP_WORLDS_DRAWN)
        return;
    uint32_t count = 0;
    const uint32_t* missions = ConstMissionGetWorldMissions(holder->world, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t mission = missions[i];
        if (mission >= MISSIONS)
            continue;
        const uint32_t* row = ConstMissionGetClientData(mission);
        const uint32_t x = row[MISSION_WORD_MAP_X], y = row[MISSION_WORD_MAP_Y];
        if (!x || !y)
            continue;
        const uint32_t faction = GmMapGetMissionFaction(mission);
        if (faction >= GM_MAP_FRONTIER_TYPES)
            holder->frontier->RemoveControlPoint(mission);
        else
            holder->frontier->SetControlPoint(mission, faction, (float)x, -(float)y);
    }
}
