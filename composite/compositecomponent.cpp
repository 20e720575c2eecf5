#include "composite/compositecomponent.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "composite/data/compositecache.h"
#include "composite/data/compositedata.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlmtlkey.h"

namespace {

void Blit(HGrTexture dest, HGrTexture source, const CompositeBlitStep& step, uint32_t mode) {
    GrTextureBlt(dest, &step.dest, source, &step.source, 0, mode);
}

// Unlike ITextureBlit, this leaves without a log entry when the model has no texture for blitId.
// The handle obtained from the model is closed after the last step.
void PlainBlit(HModel model, HGrTexture source, uint32_t profession, uint32_t sex, uint32_t blitId,
               uint32_t component, uint32_t resolution, uint32_t mode) {
    HGrTexture dest = nullptr;
    ModelGetTexture(model, blitId, &dest, nullptr);
    if (!dest)
        return;
    std::vector<CompositeBlitStep> steps;
    CompositeBox box;
    CompositeGetBlitSteps(profession, sex, blitId, component, resolution, &steps, &box);
    for (const CompositeBlitStep& step : steps)
        Blit(dest, source, step, mode);
    HandleClose(dest);
}

}  // namespace

CICompositeColor::CICompositeColor(const float values[5]) {
    std::memcpy(m_value, values, sizeof(m_value));
}

void CICompositeColor::Apply(HGrTexture texture) const {
    GrTextureAdjust(texture, m_value[0], m_value[1], m_value[2], m_value[3], m_value[4]);
}

void CICompositeComponent::Init() {
    // Zeroing releases nothing, so this suits a new or cleared component. Set relies on the null
    // handles left here, as it closes any texture that is not null. Giving the class a virtual
    // method would make this line wipe its vtable pointer.
    std::memset(this, 0, sizeof(*this));
}

void CICompositeComponent::Set(uint32_t id, uint32_t sex, uint32_t resolution, bool* pending) {
    ASSERT(resolution < 2);
    const CompositeRecord& record = CompositeDataGetRecord(id);
    m_fileBase = sex == 1 ? COMPOSITE_FILE_GEOMETRY_SEX1 : COMPOSITE_FILE_GEOMETRY_SEX0;
    // Header bit n tells whether file slot n is filled. From m_fileBase on, the slots are
    // geometry, armour, armour mask, skin and skin mask.
    auto has = [&](uint32_t slot) { return (record.header & (1u << slot)) != 0; };
    uint32_t flags = (record.header & COMPOSITE_HDR_OVERLAY) ? COMPOSITE_COMP_OVERLAY : 0;
    if (resolution == 1)
        flags |= COMPOSITE_COMP_HALF;
    // An item record takes a colour only where it has the matching mask, or for skin also where
    // the header asks for it; records of lower types take both colours whatever masks they have.
    if (CompositeRecordType(record) >= COMPOSITE_TYPE_FIRST_ITEM) {
        if (has(m_fileBase + 2))
            flags |= COMPOSITE_COMP_ARMOR_COLOR;
        if (has(m_fileBase + 4) || (record.header & COMPOSITE_HDR_SKIN_COLOR))
            flags |= COMPOSITE_COMP_SKIN_COLOR;
    } else {
        flags |= COMPOSITE_COMP_ARMOR_COLOR | COMPOSITE_COMP_SKIN_COLOR;
    }
    m_id = id;
    m_geometry = record.file[m_fileBase];
    const uint32_t cacheFlags = resolution == 1 ? COMPOSITE_CACHE_HALF : COMPOSITE_CACHE_PLACEHOLDER;
    for (uint32_t i = 0; i < 4; ++i) {
        // The old handle goes even where the new record has no such texture, so a reused component
        // does not paint parts of its former id. Colours are not touched here and carry over to
        // the new id.
        if (m_texture[i]) {
            HandleClose(m_texture[i]);
            m_texture[i] = nullptr;
        }
        if (!has(m_fileBase + 1 + i))
            continue;
        uint32_t placeholder = 0;
        m_texture[i] = CompositeCacheGetTexture(record.file[m_fileBase + 1 + i], cacheFlags, &placeholder);
        // Texture 2, the skin, sets bit 7 (5 + 2).
        if (placeholder)
            flags |= 1u << (COMPOSITE_COMP_PENDING_SHIFT + i);
    }
    m_flags = flags;
    if (pending)
        *pending = (m_flags & COMPOSITE_COMP_PENDING) != 0;
}

void CICompositeComponent::Clear() {
    m_flags = m_fileBase = m_id = m_geometry = 0;
    for (HGrTexture& t : m_texture) {
        if (t)
            HandleClose(t);
        t = nullptr;
    }
    ClearColors();
}

void CICompositeComponent::ClearColors() {
    delete m_armorColor;
    delete m_skinColor;
    m_armorColor = m_skinColor = nullptr;
}

uint32_t CICompositeComponent::GetGeometry(bool* overlay) const {
    ASSERT(m_id);
    if (overlay)
        *overlay = (m_flags & COMPOSITE_COMP_OVERLAY) != 0;
    return m_geometry;
}

void CICompositeComponent::SetColors(const float values[5]) {
    delete m_armorColor;
    delete m_skinColor;
    // Two separate objects, because each pointer is deleted on its own.
    m_armorColor = new CICompositeColor(values);
    m_skinColor = new CICompositeColor(values);
}

void CICompositeComponent::SetArmorColor(const uint8_t record[5]) {
    delete m_armorColor;
    float values[5];
    CompositeUnpackColorRecord(record, values);
    m_armorColor = new CICompositeColor(values);
}

void CICompositeComponent::SetSkinColor(const uint8_t record[5]) {
    delete m_skinColor;
    float values[5];
    CompositeUnpackColorRecord(record, values);
    m_skinColor = new CICompositeColor(values);
}

bool CICompositeComponent::RefreshTextures() {
    if (!(m_flags & COMPOSITE_COMP_PENDING))
        return false;
    ASSERT(m_id);
    const CompositeRecord& record = CompositeDataGetRecord(m_id);
    // The size flag is rebuilt from m_flags so that the same resolution is requested as in Set;
    // COMPOSITE_CACHE_PLACEHOLDER is not passed this time.
    const uint32_t cacheFlags = (m_flags & COMPOSITE_COMP_HALF) ? COMPOSITE_CACHE_HALF : 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t bit = 1u << (COMPOSITE_COMP_PENDING_SHIFT + i);
        if (!(m_flags & bit))
            continue;
        uint32_t placeholder = 0;
        HGrTexture t = CompositeCacheGetTexture(record.file[m_fileBase + 1 + i], cacheFlags, &placeholder);
        if (placeholder) {
            HandleClose(t);
            continue;
        }
        if (m_texture[i])
            HandleClose(m_texture[i]);
        m_texture[i] = t;
        m_flags &= ~bit;
    }
    return (m_flags & COMPOSITE_COMP_PENDING) != 0;
}

void CICompositeComponent::ApplyTextures(HModel model, uint32_t profession, uint32_t sex, uint32_t component,
                                         uint32_t resolution) {
    ASSERT(model);
    // Colouring needs both the flag Set derived from the record and a colour object; with either
    // absent the part goes through PlainBlit.
    if (m_texture[2]) {
        if ((m_flags & COMPOSITE_COMP_SKIN_COLOR) && m_skinColor)
            Composite::ITextureBlit(model, m_texture[2], profession, sex, COMPOSITE_BLIT_SKIN, component, resolution,
                                    1, m_skinColor, m_texture[3]);
        else
            PlainBlit(model, m_texture[2], profession, sex, COMPOSITE_BLIT_SKIN, component, resolution, 1);
    }
    if (m_texture[0]) {
        if ((m_flags & COMPOSITE_COMP_ARMOR_COLOR) && m_armorColor)
            Composite::ITextureBlit(model, m_texture[0], profession, sex, COMPOSITE_BLIT_ARMOR, component,
                                    resolution, 0, m_armorColor, m_texture[1]);
        else
            PlainBlit(model, m_texture[0], profession, sex, COMPOSITE_BLIT_ARMOR, component, resolution, 0);
    }
}

namespace Composite {

void ITextureBlit(HModel model, HGrTexture source, uint32_t profession, uint32_t sex, uint32_t blitId,
                  uint32_t component, uint32_t resolution, uint32_t mode, const CICompositeColor* color,
                  HGrTexture mask) {
    ASSERT(profession < 11);
    ASSERT(blitId < MODEL_NUM_TEX_BLITIDS);
    ASSERT(component < COMPOSITE_PART_COMPONENTS);
    ASSERT(resolution < 2);
    ASSERT(color);
    HGrTexture dest = nullptr;
    ModelGetTexture(model, blitId, &dest, nullptr);
    if (!dest) {
        LogMsg(LOG_ERROR, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blitId);
        return;
    }
    std::vector<CompositeBlitStep> steps;
    CompositeBox box;
    // Nothing of the component lies in this blit texture.
    if (!CompositeGetBlitSteps(profession, sex, blitId, component, resolution, &steps, &box)) {
        // dest is already open, so this exit has to close it too.
        HandleClose(dest);
        return;
    }
    HGrTexture colored = nullptr;
    // The adjustment changes the texture it is given, so it runs on a working copy: ApplyTextures
    // passes in the component's own handles, which are painted again on later calls. With a mask,
    // the copy joins source and mask in one DXT5 texture sized from the box that
    // CompositeGetBlitSteps filled.
    if (mask) {
        const Coord2u dims = CompositeMaskTextureDims(box.right - box.left, box.bottom - box.top);
        const Coord2u origin = {0, 0};
        colored = GrTextureCreateEmpty(GR_FMT_DXT5, &dims, 0, 0);
        GrTextureCopy(colored, &origin, source, 0);
        GrTextureCopy(colored, &origin, mask, 4);
    } else {
        colored = GrTextureDuplicate(source);
    }
    color->Apply(colored);
    // Blended by the mask's alpha, keeping the blit texture's own alpha; a
    // blit texture without alpha has none to keep.
    const uint32_t format = CompositeBlitFormat(blitId);
    // The range test comes first so that ImgFmtClassify is asked only about formats below
    // GR_FORMATS.
    const bool destAlpha = format < GR_FORMATS && (ImgFmtClassify(format) & IMG_FMT_ALPHA);
    const uint32_t overMode = destAlpha ? GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA : GR_BLT_BLEND;
    for (const CompositeBlitStep& step : steps) {
        if (mask) {
            // Uncoloured first, then the coloured part through the mask's alpha.
            Blit(dest, source, step, mode);
            Blit(dest, colored, step, overMode);
        } else {
            Blit(dest, colored, step, mode);
        }
    }
    HandleClose(colored);
    HandleClose(dest);
}

}  // namespace Composite
