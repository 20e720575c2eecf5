// Start and stop of the character composites, and the names other parts of
// the program know the composite calls by.
#pragma once

// Loads the composite data file; after the archive is open.
void CompositeInitialize();
// Empties the texture caches; also for screens that want them dropped.
void CompositeShutdown();

// The start-up sequence's name of CompositeInitialize.
inline void CompositeStartup() {
    CompositeInitialize();
}
