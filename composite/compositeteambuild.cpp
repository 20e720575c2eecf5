// The painted team texture of emblems and capes, and the dyed interface
// pictures of item models.
#include <algorithm>
#include <iterator>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "composite/compositeconst.h"
#include "composite/compositeobj.h"
#include "composite/compositeobjint.h"
#include "composite/compositeteam.h"
#include "composite/data/compositecache.h"
#include "engine/gr/grtex.h"
#include "engine/gr/gruitex.h"
#include "engine/gr/img/imgfmt.h"

namespace {

constexpr uint32_t UI_TEXTURE_FLAGS = 0x70;
constexpr uint32_t UI_DEFAULT_TEXTURE = 54560;
constexpr uint32_t UI_DEFAULT_MASK = 54561;
constexpr uint32_t UI_TEXTURE_SIZE = 64;
const Coord2u s_origin = {0, 0};

void Adjust(HGrTexture t, const float v[5]) {
    GrTextureAdjust(t, v[0], v[1], v[2], v[3], v[4]);
}

// Id 0 stands for a layer that has no file; it must stop here because the cache asserts a non-zero
// id. The caller closes the handle it gets.
HGrTexture Cached(uint32_t fileId, uint32_t flags) {
    return fileId ? CompositeCacheGetTexture(fileId, flags, nullptr) : nullptr;
}

// An id of 0 or past the nameable range leaves the name empty. The caller tells a failed load by
// the null texture.
void LoadUi(uint32_t fileId, HGrTexture* texture, HGrTexture* mask) {
    char16_t name[3] = {};
    if (fileId && fileId <= FILE_ID_MAX_NAMED)
        FileIdToName(fileId, name);
    UiTextureLoad(name, texture, UI_TEXTURE_FLAGS, mask, UI_TEXTURE_FLAGS);
}

}  // namespace

// Paints from the bottom up: cape base, background colour, detail, pattern, emblem. Each layer is
// copied over what is already there, so the order of the blocks decides what covers what. Without
// a tabard the work ends after the background colour.
void CompositeBuildTeamTexture(HGrTexture texture, uint32_t resolution, uint32_t teamColor,
                               const CompositeTabard* tabard) {
    ASSERTMSG(texture, "texture");
    ASSERTMSG(teamColor || tabard, "teamColor || tabard");
    // At resolution 1 both flags together ask for the full file with its top level removed, not
    // for the low-resolution twin.
    const uint32_t cacheFlags = resolution == 1 ? COMPOSITE_CACHE_HALF | COMPOSITE_CACHE_PLACEHOLDER : 0;
    uint32_t baseFile = 0, patternFile = 0;
    CompositeCapeTextures(tabard ? tabard->capeStyle : 0, &baseFile, &patternFile);
    HGrTexture base = Cached(baseFile, cacheFlags);
    if (base)
        GrTextureCopy(texture, &s_origin, base, 0);

    // Colours and styles come from the server: one the tables do not hold
    // leaves its layer out.
    float v[5];
    // A non-zero team colour wins over the guild's background colour. The tabard is read only when
    // the team colour is 0, where the assertion above requires one.
    const bool background = teamColor ? CompositeTeamColorValues(teamColor, 0.0f, v)
                                      : CompositeGuildColorValues(tabard->backgroundColor, v);
    if (background)
        Adjust(texture, v);
    else
        LogMsg(LOG_ERROR, "Composite: team colour %u or background colour %u unknown", teamColor,
               tabard ? tabard->backgroundColor : 0);

    if (tabard) {
        HGrTexture detail = Cached(CompositeCapeDetail(tabard->detailStyle), cacheFlags);
        if (detail && base) {
            const bool colored = teamColor ? CompositeTeamColorValues(teamColor, 0.25f, v)
                                           : CompositeGuildColorValues(tabard->patternColor, v);
            HGrTexture copy = GrTextureDuplicate(base);
            // The detail goes into the duplicate of the base before the colour does; the result is
            // then laid over the background. An unknown pattern colour skips only the adjustment.
            GrTextureCopy(copy, &s_origin, detail, 4);
            if (colored)
                Adjust(copy, v);
            GrTextureCopy(texture, &s_origin, copy, 3);
            HandleClose(copy);
        }
        HandleCloseSafe(detail);

        // Checked here because CompositeGetPatternStyle asserts on a style out of range: 13 is
        // painted, 14 is logged and skipped, and 0 means no pattern.
        if (tabard->patternStyle > COMPOSITE_PATTERN_STYLES) {
            LogMsg(LOG_ERROR, "Composite: cape pattern style %u unknown", tabard->patternStyle);
        } else if (tabard->patternStyle) {
            HGrTexture pattern = Cached(patternFile, cacheFlags);
            if (pattern) {
                HGrTexture copy = GrTextureDuplicate(pattern);
                // The copy is used twice: first as loaded, in mode 5, then adjusted and unpacked,
                // in mode 3. Adjusting it earlier would change the first pass as well.
                GrTextureCopy(texture, &s_origin, copy, 5);
                float style[5];
                CompositeGetPatternStyle(tabard->patternStyle, style);
                Adjust(copy, style);
                GrTextureUnpack(copy, 1);
                GrTextureCopy(texture, &s_origin, copy, 3);
                HandleClose(copy);
                HandleClose(pattern);
            }
        }

        HGrTexture emblem = Cached(CompositeGuildEmblem(tabard->emblem), cacheFlags);
        if (emblem) {
            // Both passes use the same position, so the coloured emblem lands exactly on the first
            // one. The passes follow the same order as the pattern's.
            const Coord2u at = {CompositeEmblemX(resolution), 0};
            HGrTexture copy = GrTextureDuplicate(emblem);
            GrTextureCopy(texture, &at, copy, 5);
            if (CompositeGuildColorValues(tabard->emblemColor, v))
                Adjust(copy, v);
            GrTextureUnpack(copy, 1);
            GrTextureCopy(texture, &at, copy, 3);
            HandleClose(copy);
            HandleClose(emblem);
        }
    }
    HandleCloseSafe(base);
}

// Returns a handle the caller must close. The picture comes back as loaded when there is no mask
// or the dye changes nothing; otherwise a new texture is composed. It can be null if the default
// picture fails to load too.
HGrTexture LoadUiTexture(uint32_t fileId, uint32_t itemFlags, uint16_t dye, uint8_t tint) {
    uint32_t file = fileId;
    // With this flag fileId is a composite id, and the picture belongs to the geometry that the
    // controlled player would show for it.
    if (itemFlags & COMPOSITE_ITEM_FLAG_COMPOSITE)
        file = CompositeItemGeometry(fileId, CompositeControlledPlayer());
    if (!file) {
        LogMsg(LOG_ERROR, "LoadUiTexture(): Composite %u does not have geometry.", fileId);
        // Sixteen opaque white pixels fill the single 4 by 4 level, so an item without geometry
        // still gets a texture.
        uint32_t white[16];
        std::fill(std::begin(white), std::end(white), 0xFFFFFFFFu);
        const void* levels[1] = {white};
        const Coord2u dims = {4, 4};
        return GrTextureCreate(levels, GR_FMT_ARGB_8888, &dims, 1, 0);
    }
    HGrTexture texture = nullptr, mask = nullptr;
    LoadUi(file, &texture, &mask);
    if (!texture) {
        // A mask that came without its picture is dropped, so that the default picture is paired
        // with the default mask.
        HandleCloseSafe(mask);
        mask = nullptr;
        HGrTexture unused = nullptr;
        LoadUi(UI_DEFAULT_TEXTURE, &texture, &unused);
        HandleCloseSafe(unused);
        LoadUi(UI_DEFAULT_MASK, &mask, &unused);
        HandleCloseSafe(unused);
        LogMsg(LOG_ERROR, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", file);
    }
    if (!mask)
        return texture;
    if (!texture || CompositeDyeIsIdentity(dye, itemFlags)) {
        HandleClose(mask);
        return texture;
    }
    float v[5];
    CompositeDyeUnpack(dye, itemFlags, tint, v);
    HGrTexture copy = GrTextureDuplicate(texture);
    Adjust(copy, v);
    // The mask goes in after the dye, so the adjustment does not touch what the mask writes.
    GrTextureCopy(copy, &s_origin, mask, 4);
    const Coord2u dims = {UI_TEXTURE_SIZE, UI_TEXTURE_SIZE};
    HGrTexture out = GrTextureCreateEmpty(GR_FMT_DXT3, &dims, 0, UI_TEXTURE_FLAGS);
    // The undyed picture goes down first and the dyed copy over it. The source is closed only
    // after this last read.
    GrTextureCopy(out, &s_origin, texture, 0);
    HandleClose(texture);
    GrTextureCopy(out, &s_origin, copy, 3);
    HandleClose(copy);
    HandleClose(mask);
    return out;
}

HGrTexture CompositeLoadUiTexture(uint32_t fileId) {
    ASSERTMSG(fileId, "fileId");
    return LoadUiTexture(fileId, COMPOSITE_ITEM_FLAG_DYE_MIX, 0, 0);
}

HGrTexture CompositeLoadFileUiTexture(uint32_t fileId, uint32_t itemFlags) {
    // Id 0 is accepted for a plain file and ends in the white texture; a composite id must be
    // non-zero.
    ASSERTMSG(fileId || !(itemFlags & COMPOSITE_ITEM_FLAG_COMPOSITE), "fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)");
    return LoadUiTexture(fileId, itemFlags | COMPOSITE_ITEM_FLAG_DYE_MIX, 0, 0);
}

HGrTexture CompositeLoadDyedUiTexture(uint32_t fileId, uint32_t itemFlags, uint16_t dye, uint8_t tint) {
    ASSERTMSG(fileId || !(itemFlags & COMPOSITE_ITEM_FLAG_COMPOSITE), "fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)");
    return LoadUiTexture(fileId, itemFlags | COMPOSITE_ITEM_FLAG_DYE_MIX, dye, tint);
}
