// Map 0's walls from the terrain outline: the insertion order.
#include <utility>

#include "base/rtl/random.h"
#include "engine/map/path/pathbuild.h"

// A fixed shuffle, so every machine inserts the walls in one order and builds
// the same bytes; the random order keeps the decomposition near n log n.
void PathFloodShuffle(PathBuildSegment* segments, uint32_t count) {
    RandGen gen;
    RandInit(&gen, 0);
    for (uint32_t k = count; k-- > 0;)
        std::swap(segments[k], segments[RandNext(&gen) % count]);
}
