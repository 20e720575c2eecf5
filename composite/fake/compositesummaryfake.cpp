#include "composite/fake/compositesummaryfake.h"

#include <cstring>

void CompositeGetSummary(const Composite* composite, uint32_t summary[COMPOSITE_SUMMARY_WORDS]) {
    // The stand-in holds no composites, so every summary is the empty one.
    (void)composite;
    memset(summary, 0, COMPOSITE_SUMMARY_WORDS * sizeof(uint32_t));
}
