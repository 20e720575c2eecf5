/*
 * Answers the sight calls from one record shared by every instance, not from geometry. A test
 * reaches it through SightFakeGet, sets blockAt or adds keys, runs the code under test, then reads
 * back what was asked. The record outlives the instances, so SightFakeReset is needed between
 * tests that must not see each other's values.
 */
#include "engine/map/sight/fake/sightfake.h"

#include <cstring>

#include "base/rtl/rtlassert.h"

struct SightInstance {
    MathRect rect1, rect2;
};

namespace {

SightFakeRecord s_record;

}  // namespace

SightInstance* SightCreate(const MathRect& rect1, const MathRect& rect2) {
    return new SightInstance{rect1, rect2};
}

SightInstance* SightImport(const MathRect& rect1, const MathRect& rect2, uint32_t bytes, const void* data) {
    ASSERTMSG(data || !bytes, "bloatData || !bloatDataLength");
    return SightCreate(rect1, rect2);
}

uint32_t SightBloat(MapBloatState*, uint32_t, uint32_t bytes, const void* data, const SightBuildInputs*, MsProgress*,
                    TArray<uint8_t>* output) {
    ASSERTMSG(data || !bytes, "stripData || !stripDataLength");
    ASSERTMSG(output, "buffer");
    if (bytes)
        output->Append((const uint8_t*)data, bytes);
    return 1;
}

void SightDestroy(SightInstance* sight) {
    delete sight;
}

uint32_t SightQueryLine(SightInstance* sight, const Coord3f& from, const Coord3f& to, uint32_t flags,
                        float* fraction, float radius) {
    ASSERTMSG(sight, "sight");
    ++s_record.queries;
    // A mask of 0 is recorded as the default 8, so a test sees the effective mask.
    s_record.lastFlags = flags ? flags : SIGHT_DEFAULT_FLAGS;
    s_record.lastRadius = radius;
    s_record.lastFrom = from;
    s_record.lastTo = to;
    // Negated so that a NaN blockAt also counts as no solid. On that path *fraction keeps the
    // caller's value; a blockAt of 0.25 is written out and 1 returned.
    if (!(s_record.blockAt < 1.0f))
        return 0;
    *fraction = s_record.blockAt;
    return 1;
}

void SightSetPlacementState(SightInstance* sight, uint32_t key, uint32_t value) {
    ASSERTMSG(sight, "sight");
    // Only keys the test has already put in values are updated; others are ignored, not added.
    const auto found = s_record.values.find(key);
    if (found != s_record.values.end())
        found->second = value;
}

SightFakeRecord& SightFakeGet() {
    return s_record;
}

void SightFakeReset() {
    // Assigns into the same object, so references from SightFakeGet stay valid.
    s_record = SightFakeRecord();
}
