// The selector's portraits: each card of a character shows the character
// drawn into one of eight small render targets over its region's art.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"

class UiChModel;

constexpr uint32_t UI_CHPORTRAIT_TARGETS = 8;
constexpr uint32_t UI_CHPORTRAIT_SIZE = 128;
// Device metric 19: rendering into textures works.
constexpr uint32_t UI_CHPORTRAIT_DEVICE_CAP = 0x80000;
// The character's portrait point; without one the camera looks here.
constexpr uint32_t UI_CHPORTRAIT_ATTACH_KEY = 39456;
constexpr Coord3f UI_CHPORTRAIT_DEFAULT_TARGET = {0, 0, -60};
constexpr Coord3f UI_CHPORTRAIT_EYE_OFFSET = {0, 77.07708f, 27.727728f};
constexpr float UI_CHPORTRAIT_FOV = 0.21055f;
constexpr float UI_CHPORTRAIT_DEPTH = 1000;

struct UiCharPortraitCamera {
    Coord3f eye, target, up;
    float rect[4];  // the square perspective rectangle at depth
    float depth;
};
// The camera for a character whose portrait point is at `point` (null: it
// has none).
UiCharPortraitCamera UiCharPortraitCameraFor(const Coord3f* point);

// The pool of render targets, each with its material, used round robin.
class UiCharPortraits {
public:
    UiCharPortraits() = default;
    ~UiCharPortraits() { Release(); }
    UiCharPortraits(const UiCharPortraits&) = delete;
    UiCharPortraits& operator=(const UiCharPortraits&) = delete;

    // Creates the targets when the device can render into textures, binding
    // each once; one that fails releases them all. False: no portraits.
    bool Create();
    void Release();
    bool On() const { return m_on; }
    // The target after the last one used (after 7 comes 0).
    uint32_t Next();
    HGrTexture Target(uint32_t index) const { return m_targets[index]; }
    HGrMaterial Material(uint32_t index) const { return m_materials[index]; }

private:
    HGrTexture m_targets[UI_CHPORTRAIT_TARGETS] = {};
    HGrMaterial m_materials[UI_CHPORTRAIT_TARGETS] = {};
    uint32_t m_last = UI_CHPORTRAIT_TARGETS - 1;
    bool m_on = false;
};

// A card's background: its region art on a rectangle that fills the target
// under the orthographic frustum it is drawn with. Null without a device.
HGrModel UiCharPortraitCreateBackground(uint32_t artFileId);

// Draws the character over the background into the target. The model
// view goes to `setModelView` (may be null).
void UiCharPortraitRender(HGrTexture target, const UiChModel* model, HGrModel background,
                          void (*setModelView)(const Coord3f* eye, const Coord3f* direction));
