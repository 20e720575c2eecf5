#include "engine/map/mapterrainlater.h"

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/fake/trnfake.h"
#include "engine/map/terrain/trn.h"

namespace {

const Terrain* s_terrain = nullptr;
HGrTexture s_overlay = nullptr;

}  // namespace

void TerrainSetOverlayTexture(Terrain* terrain, HGrTexture texture) {
    ASSERTMSG(terrain, "terrainPtr");
    HGrTexture kept = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    if (s_overlay)
        HandleClose(s_overlay);
    s_terrain = terrain;
    s_overlay = kept;
    // The imported terrain draws it in display mode 1.
    if (TerrainInstance* real = TrnFakeInstance(terrain))
        TrnSetOverlayTexture(real, texture);
}

HGrTexture TerrainGetOverlayTexture(const Terrain* terrain) {
    return terrain && terrain == s_terrain ? s_overlay : nullptr;
}

void TerrainReleaseOverlayTexture(const Terrain* terrain) {
    if (!terrain || terrain != s_terrain)
        return;
    if (s_overlay)
        HandleClose(s_overlay);
    s_overlay = nullptr;
    s_terrain = nullptr;
}
