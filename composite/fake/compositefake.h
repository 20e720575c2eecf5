// A recording stand-in of the composite subsystem's start and stop; each
// call writes one log line, "Composite stand-in: ...".
#pragma once

#include <cstdint>

void CompositeStartup();
void CompositeShutdown();

struct CompositeFakeRecord {
    uint32_t startupCalls;
    uint32_t shutdownCalls;
};
const CompositeFakeRecord& CompositeFakeGet();
void CompositeFakeReset();
