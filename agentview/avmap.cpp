/*
 * Caches at start-up the kind of map and the region and flags of its mission table row, so that
 * later queries read statics and do not ask the source again. The source has to be set before
 * AvMapStartup, which is where its functions are called. Shutdown drops the cached values but
 * keeps the source. Ground points come from the map itself and need no start-up here.
 */
#include "agentview/avmap.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "engine/map/mapquery.h"

namespace {

AvMapSource s_source;
bool s_started;
uint32_t s_kind = AV_MAP_NOT_STARTED;
uint32_t s_rowType;
uint32_t s_rowFlags;

}  // namespace

void AvMapSetSource(const AvMapSource& source) {
    s_source = source;
}

const AvMapSource& AvMapGetSource() {
    return s_source;
}

void AvMapStartup() {
    s_kind = s_source.mapKind ? s_source.mapKind() : AV_MAP_GAME;
    uint32_t mapId = s_source.mapId ? s_source.mapId() : 0;
    // The map id is the server's: one the table does not hold has no row.
    if (mapId < MISSIONS) {
        const uint32_t* row = ConstMissionGetClientData(mapId);
        s_rowType = ConstMissionGetRegion(row);
        s_rowFlags = ConstMissionGetFlags(row);
    } else {
        LogMsg(2, "AvMapStartup: map %u has no row", mapId);
        s_rowType = 0;
        s_rowFlags = 0;
    }
    s_started = true;
}

void AvMapShutdown() {
    s_started = false;
    s_kind = AV_MAP_NOT_STARTED;
    s_rowType = 0;
    s_rowFlags = 0;
}

uint32_t AvMapGetKind() {
    return s_kind;
}

uint32_t AvMapGetRowFlags() {
    // Before start-up the flags would read as zero, just like those of a map without a row, so
    // asking early is an assertion.
    ASSERTMSG(s_started, "row");
    return s_rowFlags;
}

uint32_t AvMapGetRowType() {
    ASSERTMSG(s_started, "row");
    return s_rowType;
}

void AvMapGroundPoint(Coord3f* out, const AgentPoint& position) {
    ASSERT(out);
    MapPos pos{position.x, position.y, position.plane, 0};
    *out = {position.x, position.y, MapGetAltitude(pos, 1.0f)};
}
