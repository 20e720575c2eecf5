/*
 * Answers each line-of-sight query from a record the test sets and keeps the last query's ends and
 * flags. Whether a map exists lives in the environment fake's record, which a reset here leaves
 * alone.
 */
#include "engine/map/fake/maplosfake.h"

#include "engine/map/fake/mapenvfake.h"

namespace {

MapLosFakeRecord s_record;

}  // namespace

bool MapQueryLineOfSight(const float from[3], const float to[3], uint32_t flags, float, float* fraction) {
    ++s_record.queries;
    s_record.lastFlags = flags;
    for (int i = 0; i < 3; ++i) {
        s_record.lastFrom[i] = from[i];
        s_record.lastTo[i] = to[i];
    }
    if (fraction)
        *fraction = s_record.blocked ? s_record.fraction : 1.0f;
    return s_record.blocked;
}

MapLosFakeRecord& MapLosFakeGet() {
    return s_record;
}

void MapLosFakeReset() {
    s_record = MapLosFakeRecord{};
}

void MapLosFakeSetCreated(bool created) {
    MapEnvFakeGet().created = created;
}
