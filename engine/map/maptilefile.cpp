// The terrain tile file a downloaded tile image becomes.
#include "base/rtl/rtlassert.h"
#include "engine/map/map.h"
#include "engine/map/terrain/trntiletex.h"

uint32_t MapBuildTerrainTextureFile(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    ASSERTMSG(output, "output");
    output->Clear();
    return TrnTileBuildFile(bytes, data, output);
}
