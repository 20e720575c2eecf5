// A prop's model, made the first time the prop is seen and dressed with its
// textures, animation, display mode and placement.
#include <cmath>
#include <limits>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grtex.h"
#include "engine/map/props/propsint.h"
#include "engine/map/props/propsvis.h"
#include "engine/services/postproc/postproc.h"

namespace {

// The same value as the next constant but a different flag word: this one is passed to
// ModelCreate, the other is tested against what ModelGetFileFlags answers.
constexpr uint32_t MODEL_OPTION = 0x40;
constexpr uint32_t MODEL_FILE_NEVER_FADES = 0x40;
constexpr uint32_t PROPS_MODEL_LAYER = 3;

}  // namespace

// Needs modelData set, and overwrites prop->model without closing an earlier handle, so call it
// only for a prop that holds no model.
void PropsLoadModel(Props* props, Prop* prop) {
    ASSERTMSG(prop->modelData, "prop->modelData");
    HGrTexture blits[MODEL_NUM_TEX_BLITIDS] = {};
    if (prop->hasTexture)
        blits[3] = GrTextureCreateFromFile(prop->textureName.c_str(), 0);
    if (prop->flags & PROP_FLAG_CUBE_MAP) {
        HGrTexture sample = PropsCubeSampleTexture(prop->position);
        // The sample comes without a new reference, while the loop further down closes every slot,
        // so the slot needs a reference of its own.
        if (sample)
            blits[4] = (HGrTexture)HandleDuplicate(sample);
    }
    if (prop->flags & PROP_FLAG_POSTPROC) {
        HGrTexture target = PostProcGetRenderTarget(3);
        if (target)
            blits[5] = (HGrTexture)HandleDuplicate(target);
    }
    const float position[3] = {prop->position.x, prop->position.y, prop->position.z};
    prop->model = ModelCreate(prop->modelData->name.c_str(), position,
                              (prop->flags & PROP_FLAG_MODEL_OPTION) ? MODEL_OPTION : 0, blits);
    ModelPlayAnim(prop->model, prop->animId, prop->animFlags);
    if (prop->callbackIndex || prop->colorIndex) {
        HGrTexture blit = nullptr, source = nullptr;
        uint32_t flag = 1;
        // Slot 2 is tried first and slot 1 only when it gives no blit; flag remembers which one
        // answered, for the restore and the callback.
        ModelGetTexture(prop->model, 2, &blit, &source);
        HandleCloseSafe(source);
        if (!blit) {
            flag = 0;
            ModelGetTexture(prop->model, 1, &blit, &source);
            HandleCloseSafe(source);
        }
        if (blit) {
            ModelRestoreBlitTexture(prop->model, flag ? 2 : 1);
            // Index 0 means none in both tables, and a callback wins: with callbackIndex 2 and
            // colorIndex 5 only the callback runs.
            if (prop->callbackIndex) {
                const PropCallbackEntry& e = props->callbacks[prop->callbackIndex];
                if (e.callback)
                    e.callback(blit, e.userValue, flag);
            } else {
                const float* v = props->colors[prop->colorIndex].values;
                GrTextureAdjust(blit, v[0], v[1], v[2], v[3], v[4]);
            }
            HandleClose(blit);
        }
    }
    if (prop->flags & (PROP_FLAG_ALWAYS_VISIBLE | PROP_FLAG_HAS_ID))
        ModelSetImpostorDistance(prop->model, std::numeric_limits<float>::infinity());
    PropsApplyVisMode(props, prop, props->visMode);
    for (HGrTexture& t : blits)
        HandleCloseSafe(t);
    PropModelData* data = prop->modelData;
    // Bounds belong to the model data, which props of one name share, so only the first one loaded
    // reads them. This must come before the grid link, which uses the radius: 40 at scale 1.5
    // links a circle of 60.
    if (!(data->flags & PROP_MODEL_BOUNDS_READ)) {
        ModelGetBoundingCylinder(prop->model, 0, &data->radius, &data->height, &data->base);
        data->flags |= PROP_MODEL_BOUNDS_READ;
        if (ModelGetFileFlags(prop->model) & MODEL_FILE_NEVER_FADES)
            data->flags |= PROP_MODEL_NEVER_FADES;
    }
    const float forward[3] = {prop->forward.x, prop->forward.y, prop->forward.z};
    const float up[3] = {prop->up.x, prop->up.y, prop->up.z};
    ModelSetPosition(prop->model, position, forward, up);
    if (prop->scale != 1.0f)
        ModelSetScale(prop->model, prop->scale);
    // Always-visible props reach the lists without the grid; linking them
    // too would only find them twice.
    if (!(prop->flags & PROP_FLAG_ALWAYS_VISIBLE) && props->gridMade)
        PartitionSetCircle(&props->grid, prop, Coord2f{prop->position.x, prop->position.y},
                           std::fabs(data->radius * prop->scale));
    ModelSetLayer(prop->model, PROPS_MODEL_LAYER);
}
