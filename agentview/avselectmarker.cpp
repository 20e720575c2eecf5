/*
 * Loads the two ring textures and builds ring overlays from them. The texture handles sit in file
 * statics that are filled on first use, so SelectMarkerStartup merely brings the file reads
 * forward, and SelectMakeMarker loads a texture whose static is still null. Each overlay goes to
 * the caller and no record of it is kept here.
 */
#include "agentview/avselectmarker.h"

#include <iterator>

#include "agentview/avseq.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtex.h"

namespace {

HGrTexture s_texSelect;
HGrTexture s_texSelectDashed;

// A missing texture must not cost the player the ring: a plain white one
// stands in (logged).
HGrTexture Load(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    HGrTexture texture = GrTextureCreateFromFile(name, GR_TEXTURE_NO_MIPS);
    if (texture)
        return texture;
    AvLog(2, u"Selection marker texture %u missing", fileId);
    return GrTextureCreateSolidEx(0xFFFFFFFF, GR_TEXTURE_NO_MIPS);
}

HGrTexture Texture(HGrTexture* texture, uint32_t fileId) {
    if (!*texture)
        *texture = Load(fileId);
    return *texture;
}

}  // namespace

void SelectMarkerStartup() {
    Texture(&s_texSelect, SELECT_TEXTURE_FILE);
    Texture(&s_texSelectDashed, SELECT_TEXTURE_DASHED_FILE);
}

// The handles are nulled as well as closed, because Texture takes a non-null handle as loaded and
// would hand out a closed one.
void SelectMarkerShutdown() {
    for (HGrTexture* t : {&s_texSelect, &s_texSelectDashed}) {
        if (*t)
            HandleClose(*t);
        *t = nullptr;
    }
}

HMapOverlay SelectMakeMarker(float size, uint32_t art) {
    ASSERTMSG(art < SELECT_ART, "art < SELECT_ART");
    if (art == 0) {
        HGrTexture t = Texture(&s_texSelectDashed, SELECT_TEXTURE_DASHED_FILE);
        const uint32_t modes[1] = {6};
        HMapOverlay o = MapOverlayCreateSized(size, 1, &t, modes);
        // 0.7853982 is a quarter of pi, an eighth of a full turn.
        const MapOverlayParam params[] = {{0, MAP_OVERLAY_SPIN_SPEED, 0.7853982f}};
        MapOverlaySetParams(o, (uint32_t)std::size(params), params);
        return o;
    }
    HGrTexture t = Texture(&s_texSelect, SELECT_TEXTURE_FILE);
    if (art == 1) {
        // The same texture lies in both layers. They swing in size with equal amplitude and
        // frequency, and the phase of 1.5 on layer 1 keeps them from moving as one ring.
        const HGrTexture textures[2] = {t, t};
        const uint32_t modes[2] = {6, 6};
        HMapOverlay o = MapOverlayCreateSized(size, 2, textures, modes);
        const MapOverlayParam params[] = {
            {0, MAP_OVERLAY_SIZE_AMPLITUDE, 0.25f}, {0, MAP_OVERLAY_SIZE_FREQUENCY, 0.33333334f},
            {1, MAP_OVERLAY_SIZE_AMPLITUDE, 0.25f}, {1, MAP_OVERLAY_SIZE_FREQUENCY, 0.33333334f},
            {1, MAP_OVERLAY_SIZE_PHASE, 1.5f},
        };
        MapOverlaySetParams(o, (uint32_t)std::size(params), params);
        return o;
    }
    // Art 2 is all that the assertion leaves: a single layer without animation.
    const uint32_t modes[1] = {2};
    return MapOverlayCreateSized(size, 1, &t, modes);
}
