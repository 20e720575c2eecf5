/*
 * Holds one overlay handle together with the terrain it belongs to. Setting replaces the pair;
 * reading and releasing act only for that same terrain, so destroying another one leaves the
 * overlay alone.
 */
#include "engine/map/mapterrainlater.h"

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trn.h"

namespace {

const TerrainInstance* s_terrain = nullptr;
HGrTexture s_overlay = nullptr;

}  // namespace

void TerrainSetOverlayTexture(TerrainInstance* terrain, HGrTexture texture) {
    ASSERTMSG(terrain, "terrainPtr");
    // Duplicated before the old handle is closed, so passing the held texture again cannot drop
    // its last reference.
    HGrTexture kept = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    if (s_overlay)
        HandleClose(s_overlay);
    s_terrain = terrain;
    s_overlay = kept;
    // The terrain draws it in display mode 1.
    TrnSetOverlayTexture(terrain, texture);
}

HGrTexture TerrainGetOverlayTexture(const TerrainInstance* terrain) {
    return terrain && terrain == s_terrain ? s_overlay : nullptr;
}

void TerrainReleaseOverlayTexture(const TerrainInstance* terrain) {
    if (!terrain || terrain != s_terrain)
        return;
    if (s_overlay)
        HandleClose(s_overlay);
    s_overlay = nullptr;
    s_terrain = nullptr;
}
