// The sound system's quality and the world's listener, occlusion and
// per-frame calls, for tests that run views and maps beside the recording.
#include "engine/sound/fake/sndfake.h"
#include "engine/sound/sndapi.h"

namespace {

int32_t s_quality = 2;

}  // namespace

int32_t SndGetQuality() {
    return s_quality;
}

void SndFakeSetQuality(int32_t quality) {
    s_quality = quality;
}

void SndSetListener(const float*, const float*) {}
void SndSetOcclusionWorld(const SndOcclusionWorld*) {}
uint32_t SndUpdate() {
    return 0;
}
void SndStopAll(uint32_t) {}
