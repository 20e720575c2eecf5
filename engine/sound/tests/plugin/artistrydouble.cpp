/*
 * Plays the part of the plug-in library with one shared state block. Tests reach it through
 * ArtistryDoubleState to set results and limits, and the exported calls obey those and count
 * themselves there.
 */
#include "engine/sound/tests/artistrydouble.h"

#include "engine/sound/artistry/artistryplugin.h"

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// in a build that hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
ArtistryDouble s_state = ArtistryDoubleDefaults();
}  // namespace

EXPORT ArtistryDouble* ArtistryDoubleState() {
    return &s_state;
}

EXPORT int32_t ArtistryInitialize() {
    ++s_state.initialized;
    return s_state.initResult;
}

EXPORT void ArtistryDestroy() {
    ++s_state.destroyed;
}

EXPORT void ArtistrySetLogging(int32_t) {}

EXPORT int32_t ArtistryStart(const int32_t* params) {
    // Parameters are recorded even when the start is refused; only a non-zero result counts as
    // started.
    for (int i = 0; i < 6; ++i)
        s_state.params[i] = params[i];
    if (s_state.startResult)
        ++s_state.started;
    return s_state.startResult;
}

EXPORT void ArtistryStop() {
    ++s_state.stopped;
}

EXPORT int32_t ArtistryGetFormat(WAVEFORMATEX* format) {
    if (s_state.formatResult)
        *format = s_state.format;
    return s_state.formatResult;
}

EXPORT uint32_t ArtistryGetData(void* buffer, uint32_t bytes) {
    ++s_state.getDataCalls;
    // Gives the least of what remains, what was asked and chunk. dataLimit must not drop below
    // produced, or this unsigned difference wraps.
    uint32_t n = s_state.dataLimit - s_state.produced;
    n = n < bytes ? n : bytes;
    n = n < s_state.chunk ? n : s_state.chunk;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = ArtistryDoubleByte(s_state.produced + i);
    s_state.produced += n;
    // Overclaim makes the reported count exceed the bytes written, but a dry source still reports
    // 0.
    return n ? n + s_state.overclaim : 0;
}

#ifndef ARTISTRY_DOUBLE_PARTIAL
EXPORT int32_t ArtistryGetVolume(uint32_t instance) {
    // Subtracting the instance shows which one was asked about: volume -100 gives -103 for
    // instance 3.
    return s_state.volume - (int32_t)instance;
}
#endif
