/*
 * Draws a character, with an optional background picture, into one of a ring of render targets
 * whose materials show the result. Create sets up the whole ring or nothing, and Next picks the
 * index to draw into. Rendering aims a camera at the model's attach point, gives background and
 * character their own frustums and draws both in one sub-frame. It puts the transforms and device
 * state back afterwards and leaves the back buffer bound.
 */
#include "ui/char/uichportrait.h"

#include <cmath>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "ui/char/uichmodel.h"

namespace {

// Pictures and backgrounds: loaded as they are, clamped, drawn without
// culling. The background writes no depth and goes first (sort 1), so the
// character always stands in front of it.
constexpr uint32_t PICTURE_LAYER_FLAGS = 0x180, PICTURE_MATERIAL_FLAGS = 0x180;
constexpr uint32_t BACKGROUND_MATERIAL_FLAGS = 0x1C0, BACKGROUND_SORT = 1;
constexpr float UNIT_RECT[4] = {0, 0, 1, 1};
constexpr float WHOLE[4] = {0, 0, 1, 1};

HGrMaterial MakeMaterial(HGrTexture texture, uint32_t materialFlags, uint32_t sort) {
    const uint32_t op = GR_TEXOP_LOAD, layer = PICTURE_LAYER_FLAGS;
    const int32_t set = 0, transform = 0;
    return GrMaterialCreate(1, &texture, &op, &layer, &set, &transform, materialFlags, sort);
}

// Binding the target once shows whether the device can draw into it.
bool TryTarget(HGrTexture target) {
    GrDeviceSetRenderTargetTexture(nullptr, target, 0);
    const bool ok = GrDeviceEndSubFrame(nullptr) != 0;
    // The target is unbound whether or not the test passed, so a failed one does not stay on the
    // device.
    GrDeviceSetRenderTargetTexture(nullptr, nullptr, 1);
    return ok;
}

}  // namespace

UiCharPortraitCamera UiCharPortraitCameraFor(const Coord3f* point) {
    UiCharPortraitCamera c;
    c.target = point ? *point : UI_CHPORTRAIT_DEFAULT_TARGET;
    // The eye moves with the target, so each character is seen from the same direction and
    // distance whatever its height.
    c.eye = {c.target.x + UI_CHPORTRAIT_EYE_OFFSET.x, c.target.y + UI_CHPORTRAIT_EYE_OFFSET.y,
             c.target.z + UI_CHPORTRAIT_EYE_OFFSET.z};
    c.up = {0, 0, -1};
    // Half the width of the view at the given depth: a field of view of 90 degrees would give
    // exactly the depth, as tan 45 is 1. The rectangle is square like the targets, so the picture
    // is not stretched.
    const float half = std::tan(UI_CHPORTRAIT_FOV / 2) * UI_CHPORTRAIT_DEPTH;
    c.rect[0] = -half;
    c.rect[1] = -half;
    c.rect[2] = half;
    c.rect[3] = half;
    c.depth = UI_CHPORTRAIT_DEPTH;
    return c;
}

bool UiCharPortraits::Create() {
    // Closes what an earlier call made and nulls both arrays, which the material check in the loop
    // relies on.
    Release();
    if (!GrDeviceExists() || !(GrDeviceGetMetric(nullptr, GR_METRIC_DEVICE_CAPS) & UI_CHPORTRAIT_DEVICE_CAP))
        return false;
    const Coord2u dims = {UI_CHPORTRAIT_SIZE, UI_CHPORTRAIT_SIZE};
    for (uint32_t i = 0; i < UI_CHPORTRAIT_TARGETS; ++i) {
        m_targets[i] = GrTextureCreateRenderTarget(&dims, 0);
        if (m_targets[i] && TryTarget(m_targets[i]))
            m_materials[i] = MakeMaterial(m_targets[i], PICTURE_MATERIAL_FLAGS, GR_SORT_DEFAULT);
        // One check covers three failures: no texture, a target the device cannot draw into, or no
        // material. In each case the slot is still null.
        if (!m_materials[i]) {
            LogMsg(LOG_WARNING, "Character selector: render target %u failed; the cards show no portraits", i);
            // Also closes the targets made in earlier rounds, so the ring is never left half
            // built.
            Release();
            return false;
        }
    }
    // Starts at the last index so that the first Next wraps round to 0.
    m_last = UI_CHPORTRAIT_TARGETS - 1;
    m_on = true;
    return true;
}

void UiCharPortraits::Release() {
    for (uint32_t i = 0; i < UI_CHPORTRAIT_TARGETS; ++i) {
        HandleCloseSafe(m_materials[i]);
        HandleCloseSafe(m_targets[i]);
        // Nulling the handles lets this run again, as Create does on entry, without closing
        // anything twice.
        m_materials[i] = nullptr;
        m_targets[i] = nullptr;
    }
    m_on = false;
}

// Goes round the ring, so an index comes back after UI_CHPORTRAIT_TARGETS calls and drawing into
// it then replaces the older picture.
uint32_t UiCharPortraits::Next() {
    m_last = (m_last + 1) % UI_CHPORTRAIT_TARGETS;
    return m_last;
}

HGrModel UiCharPortraitCreateBackground(uint32_t artFileId) {
    if (!GrDeviceExists())
        return nullptr;
    char16_t name[3];
    FileIdToName(artFileId, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 0);
    if (!texture)
        return nullptr;
    HGrMaterial material = MakeMaterial(texture, BACKGROUND_MATERIAL_FLAGS, BACKGROUND_SORT);
    // The local handle is closed before the material is checked, so the failure path leaks
    // nothing. The material is treated the same way below, and the caller receives only the model
    // to close.
    HandleClose(texture);
    if (!material)
        return nullptr;
    HGrModel model = GrBuildRect(UNIT_RECT, 0.5f, 1, material);
    HandleClose(material);
    return model;
}

void UiCharPortraitRender(HGrTexture target, const UiChModel* model, HGrModel background,
                          void (*setModelView)(const Coord3f* eye, const Coord3f* direction)) {
    TArray<Coord3f> points, directions;
    if (model)
        model->FindAttachPoints(UI_CHPORTRAIT_ATTACH_KEY, &points, &directions);
    // Without a model, or when it has no such attach point, the camera uses its default target.
    const UiCharPortraitCamera c = UiCharPortraitCameraFor(points.Count() ? &points[0] : nullptr);
    // These two pushes are undone by the last two pops; a return added in between would leave the
    // portrait's camera on the stacks.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspectiveRect(GR_TRANSFORM_PROJECTION, c.rect, c.depth);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &c.eye, &c.target, &c.up);
    if (setModelView) {
        Coord3f direction = {c.target.x - c.eye.x, c.target.y - c.eye.y, c.target.z - c.eye.z};
        // The callback gets a unit vector from the eye to the target, not the raw offset.
        MathNormalize3(&direction);
        setModelView(&c.eye, &direction);
    }
    // Portraits are drawn every frame the carousel turns: the list keeps its
    // room between drawings.
    static thread_local std::vector<HGrModel> drawn;
    drawn.clear();
    if (background) {
        // The rectangle fills the target under its own orthographic frustum,
        // set with each drawing as the characters' are.
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, UNIT_RECT, 1.0f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        // Has to run while the orthographic transforms are on top; the pops after it bring back
        // the perspective that the character's models need.
        GrModelSetFrustum(background);
        GrModelSetTransform(background, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        drawn.push_back(background);
    }
    if (model) {
        // The background keeps its own frustum; only the character's models
        // take the portrait's.
        const size_t first = drawn.size();
        // The handles still belong to the model, which holds them only until its next animation
        // step, so they are borrowed for this drawing and not closed here.
        for (void* h : model->Models())
            drawn.push_back(static_cast<HGrModel>(h));
        if (drawn.size() > first)
            GrModelsSetFrustum((uint32_t)(drawn.size() - first), drawn.data() + first);
    }
    GrDeviceSetRenderTargetTexture(nullptr, target, 1);
    // The scene's haze and viewport are not the portrait's; the back
    // buffer is left with the whole viewport, as it is between scenes.
    GrDevicePushState(nullptr);
    const uint32_t black = 0;
    GrDeviceSetHaze(nullptr, &black, 0, 0);
    GrDeviceSetHazeHeight(nullptr, 0, 0);
    GrDeviceSetViewport(nullptr, WHOLE);
    // Clears depth but not colour, so it is the background that covers the target's earlier
    // picture.
    GrDeviceBeginSubFrame(nullptr, GR_CLEAR_DEPTH, &black);
    // The sub-frame is begun and ended even with nothing to draw, so the depth clear still takes
    // place.
    if (!drawn.empty())
        GrDeviceRenderModels(nullptr, (uint32_t)drawn.size(), drawn.data(), 0);
    GrDeviceEndSubFrame(nullptr);
    // Back to the back buffer before the viewport is set, so that the whole viewport applies
    // there.
    GrDeviceSetRenderTargetTexture(nullptr, nullptr, 1);
    GrDeviceSetViewport(nullptr, WHOLE);
    GrDevicePopState(nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}
