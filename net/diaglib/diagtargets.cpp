/*
 * Keeps the fixed tables behind the tests: hosts by target number, labels by test number and trace
 * commands by range of system class. The results point to string literals, so callers do not free
 * them. A target or test number must be in range, which is asserted, while an unlisted class just
 * gives an empty list.
 */
#include "base/rtl/rtlassert.h"
#include "net/diaglib/diagint.h"

namespace {

// The game network's own endpoints; a local world answers them through its
// name overrides.
const char16_t* const s_targets[DIAG_TARGETS] = {
    u"Diag1.tarnhollow.example",
    u"File1.tarnhollow.example",
    u"Auth1.tarnhollow.example",
    u"Portal1.tarnhollow.example",
};

const char* const s_labels[DIAG_TESTS] = {
    "Gathering adapter settings",   "Detecting network connections", "Discovering external address",
    "Checking server connectivity", "Tracing network paths",         "Running DirectX diagnostic",
};

// Both ends of the class range belong to it.
struct TraceCommand {
    unsigned firstClass;
    unsigned lastClass;
    const char* command;
};

// The older classes' tools exist only where those systems run.
const TraceCommand s_traces[] = {
    {0, 1, "tracert -w 500"},
    {2, 2, "pathping -w 500 -q 3"},
    {3, 3, "tracepath -n"},
};

}  // namespace

const char16_t* DiagTargetHost(unsigned target) {
    ASSERT(target < DIAG_TARGETS);
    return s_targets[target];
}

const char* DiagTestLabel(unsigned test) {
    ASSERT(test < DIAG_TESTS);
    return s_labels[test];
}

// Needs max of at least 1: one slot is kept for the closing null, and commands that do not fit are
// dropped. Class 4 matches no row, so commands[0] is null and the count 0.
unsigned DiagTraceCommands(unsigned osClass, const char** commands, unsigned max) {
    unsigned count = 0;
    for (const TraceCommand& trace : s_traces) {
        if (osClass >= trace.firstClass && osClass <= trace.lastClass && count + 1 < max)
            commands[count++] = trace.command;
    }
    commands[count] = nullptr;
    return count;
}
