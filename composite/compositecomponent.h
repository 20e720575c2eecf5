// One composite id of a player composite: its geometry, its four part
// textures (armour, armour mask, skin, skin mask) and the colours applied
// when the part is painted into the model's blit textures.
#pragma once

#include <cstdint>

#include "composite/compositelayout.h"
#include "base/rtl/handle.h"
#include "engine/gr/grtypes.h"

// The model handle, without the model headers (whose constants the
// constant tables repeat).
DECLARE_HANDLE(HModel);

constexpr uint32_t COMPOSITE_BLIT_SKIN = 0;
constexpr uint32_t COMPOSITE_BLIT_ARMOR = 1;
constexpr uint32_t COMPOSITE_BLIT_EMBLEM = 2;

// Component flags.
constexpr uint32_t COMPOSITE_COMP_ARMOR_COLOR = 0x1;
constexpr uint32_t COMPOSITE_COMP_SKIN_COLOR = 0x2;
constexpr uint32_t COMPOSITE_COMP_HALF = 0x8;
constexpr uint32_t COMPOSITE_COMP_OVERLAY = 0x10;
constexpr uint32_t COMPOSITE_COMP_PENDING_SHIFT = 5;  // bits 5..8: texture i is a stand-in
constexpr uint32_t COMPOSITE_COMP_PENDING = 0xF << COMPOSITE_COMP_PENDING_SHIFT;

// The five values of GrTextureAdjust.
class CICompositeColor {
public:
    explicit CICompositeColor(const float values[5]);
    virtual ~CICompositeColor() = default;
    virtual void Apply(HGrTexture texture) const;
    float m_value[5];
};

class CICompositeComponent {
public:
    void Init();
    // Fills the component from a composite id (non-zero, below the record
    // count); pending reports textures that are still stand-ins.
    void Set(uint32_t id, uint32_t sex, uint32_t resolution, bool* pending);
    void Clear();
    uint32_t GetGeometry(bool* overlay) const;
    void SetColors(const float values[5]);
    // Drops both colours: the part is painted as it is.
    void ClearColors();
    void SetArmorColor(const uint8_t record[5]);
    void SetSkinColor(const uint8_t record[5]);
    // Asks the cache again for stand-in textures; true while any remains.
    bool RefreshTextures();
    void ApplyTextures(HModel model, uint32_t profession, uint32_t sex, uint32_t component, uint32_t resolution);

    uint32_t m_flags;
    uint32_t m_fileBase;
    uint32_t m_id;
    uint32_t m_geometry;
    HGrTexture m_texture[4];
    CICompositeColor* m_armorColor;
    CICompositeColor* m_skinColor;
};

namespace Composite {
// Paints a part texture into the model's blit texture at the component's
// rectangles, coloured (through the mask's alpha when there is one).
void ITextureBlit(HModel model, HGrTexture source, uint32_t profession, uint32_t sex, uint32_t blitId,
                  uint32_t component, uint32_t resolution, uint32_t mode, const CICompositeColor* color,
                  HGrTexture mask);
}  // namespace Composite
