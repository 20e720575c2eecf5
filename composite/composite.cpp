/*
 * Loads the composite records at start-up and flushes the composite cache at shutdown.
 */
#include "composite/composite.h"

#include "composite/data/compositecache.h"
#include "composite/data/compositedata.h"

void CompositeInitialize() {
    CompositeDataLoad(COMPOSITE_DATA_FILE_ID);
}

void CompositeShutdown() {
    CompositeCacheFlush();
}
