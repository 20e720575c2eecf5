/*
 * Answers questions about a model's sequences and attach points through the model module's
 * queries. The two attach point functions share one scratch array, which must be empty on entry
 * and is cleared before they return; AvUtilShutdown releases it.
 */
#include <limits>

#include "agentview/avseq.h"
#include "base/rtl/array.h"
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"
#include "engine/model/mdlhandle.h"

namespace {

TArray<Coord3f>& ActionPoints() {
    static TArray<Coord3f> s_actionPoints;
    return s_actionPoints;
}

}  // namespace

int32_t AvSeqGetIndex(HModel model, uint32_t hash, uint32_t variant) {
    uint32_t count = 0, first = 0;
    ModelFindSequences(model, hash, &count, &first);
    if (!count)
        return -1;
    if (count == 1)
        return (int32_t)first;
    // Variants run in a circle: with three sequences, variant 5 gives (5 - 1) % 3 = 1, the second
    // one. A lone sequence has returned above without drawing a random number.
    uint32_t pick = variant ? (variant - 1) % count : RandomGet() % count;
    return (int32_t)(first + pick);
}

float AvSeqGetLength(HModel model, int32_t sequence) {
    if (sequence == -1)
        return 1.0f;
    ModelSequenceInfo info{};
    ModelGetSequenceInfo(model, (uint32_t)sequence, &info);
    return info.duration;
}

float AvSeqGetTriggerTime(HModel model, int32_t sequence, uint32_t kind) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    if (sequence == -1)
        return inf;
    // The first match in list order wins, whatever the times of later ones.
    for (const ModelSequenceEvent& e : ModelGetSequenceEvents(model, (uint32_t)sequence))
        if (e.kind == kind)
            return e.time;
    return inf;
}

uint32_t AvGetAttachPoint(HModel model, uint32_t key, Coord3f* point) {
    TArray<Coord3f>& found = ActionPoints();
    ASSERTMSG(!found.Count(), "!s_actionPoints.Count()");
    ModelFindAttachPoints(model, key, &found, nullptr);
    uint32_t ok = found.Count() ? 1 : 0;
    *point = ok ? found[0] : Coord3f{0, 0, 0};
    found.Clear();
    return ok;
}

uint32_t AvGetAttachPoints(HModel model, uint32_t key, uint32_t n, Coord3f* points) {
    TArray<Coord3f>& found = ActionPoints();
    ASSERTMSG(!found.Count(), "!s_actionPoints.Count()");
    ModelFindAttachPoints(model, key, &found, nullptr);
    // With too few points the caller's array is left untouched, unlike AvGetAttachPoint, which
    // writes zeros.
    uint32_t ok = found.Count() >= n ? 1 : 0;
    for (uint32_t i = 0; ok && i < n; ++i)
        points[i] = found[i];
    found.Clear();
    return ok;
}

void AvUtilShutdown() {
    ActionPoints().Destroy();
}
