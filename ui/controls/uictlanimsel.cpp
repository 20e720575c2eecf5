// The animated selection: two bands of the selection art round a frame's
// edge, the inner one's texture sliding along it.
#include <cmath>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frtimer.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "ui/controls/uictlsmall.h"

namespace {

// One object per frame, kept in the frame's param slot from FRAME_MSG_CREATE to FRAME_MSG_DESTROY.
// offset is in texture widths and stays from 0 up to 1. band is a fraction of the frame's side,
// because the models are built on a unit square: 0.1 on a 200 by 100 frame gives 20 at the left
// and right but 10 at the top and bottom.
struct AnimSelection {
    FrameId frame;
    float offset;
    float speed;
    float band;
    // One model a band: the outer band stays, the inner one slides.
    HGrModel bands[2];
};

struct BandVertex {
    float x, y, z, u, v;
};

// Builds a closed ring as one model, or returns null when the geoset or the material could not be
// made. Both of those handles are closed here either way; the caller owns the model.
HGrModel BuildBand(float band, HGrTexture texture, float vOuter, float vInner, uint32_t texFlags) {
    // Round the unit square from the top left, clockwise, back to the start.
    const float outer[5][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};
    const float b = band, c = 1 - band;
    const float inner[5][2] = {{b, c}, {c, c}, {c, b}, {b, b}, {b, c}};
    // Corner k has its outer vertex at 2k and its inner one at 2k + 1. The first corner is stored
    // twice, since it needs u = 0 at the start and u = 1 at the end.
    BandVertex vertices[10];
    for (uint32_t k = 0; k < 5; ++k) {
        const float u = 0.25f * (float)k;
        vertices[2 * k] = {outer[k][0], outer[k][1], 0, u, vOuter};
        vertices[2 * k + 1] = {inner[k][0], inner[k][1], 0, u, vInner};
    }
    uint16_t indices[24];
    for (uint16_t k = 0; k < 4; ++k) {
        // For k = 0 the quad is 0, 2, 1, 1, 2, 3: two triangles that share an edge. For k = 3 it
        // ends at vertices 8 and 9, so no index has to wrap.
        const uint16_t a = (uint16_t)(2 * k), i = (uint16_t)(a + 1), na = (uint16_t)(a + 2), ni = (uint16_t)(a + 3);
        const uint16_t quad[6] = {a, na, i, i, na, ni};
        for (uint16_t q = 0; q < 6; ++q)
            indices[6 * k + q] = quad[q];
    }
    HGrGeoset geoset = GrGeosetCreate(10, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 24, indices, 0);
    uint32_t op = GR_TEXOP_LOAD;
    int32_t set = 0, transform = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &texFlags, &set, &transform, 0, GR_SORT_DEFAULT);
    HGrModel model = geoset && material ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    return model;
}

// Stores the current offset in the sliding model as a shift of u. An offset of 0.25 moves the art
// by one side of the frame, as u grows by a quarter per side.
void Slide(const AnimSelection& a) {
    if (!a.bands[1])
        return;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    const float row0[4] = {1, 0, 0, -a.offset}, row1[4] = {0, 1, 0, 0}, row2[4] = {0, 0, 1, 0};
    GrTransformMultiplyBasis(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrModelSetTexTransform(a.bands[1], 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

AnimSelection* Create(FrameId id, uint32_t styles) {
    const bool thin = (styles & UI_ANIM_SELECTION_STYLE_THIN) != 0;
    auto* a = new AnimSelection{id, 0, thin ? UI_ANIM_SELECTION_SPEED_THIN : UI_ANIM_SELECTION_SPEED,
                                thin ? UI_ANIM_SELECTION_BAND_THIN : UI_ANIM_SELECTION_BAND, {}};
    char16_t name[3];
    FileIdToName(UI_ART_ANIM_SELECTION, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 0);
    if (texture) {
        // Both models cover the same ring and differ in the half of the texture they show: v from
        // 1 to 0.5 here, from 0.5 to 0 for the sliding one, which alone gets the transform flag.
        a->bands[0] = BuildBand(a->band, texture, 1.0f, 0.5f, 0);
        a->bands[1] = BuildBand(a->band, texture, 0.5f, 0.0f, GR_TEXFLAG_TRANSFORM);
        HandleCloseSafe(texture);
    }
    // If the texture failed to load, both models are still null; the timer runs all the same, and
    // the null checks in Slide and in the paint code skip the drawing.
    Slide(*a);
    FrameSetTimer(id, UI_ANIM_SELECTION_TIMER, UI_ANIM_SELECTION_TICK);
    return a;
}

void Destroy(AnimSelection* a) {
    // Popped off a frame that stays, the tick must not go on.
    if (FrameIsValid(a->frame))
        FrameKillTimer(a->frame, UI_ANIM_SELECTION_TIMER);
    for (HGrModel& model : a->bands)
        HandleCloseSafe(model);
    delete a;
}

}  // namespace

int32_t UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    const FrameId id = hdr->frameId;
    auto* a = static_cast<AnimSelection*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERTMSG(!a, "!obj");
            if (!a)
                *hdr->param = Create(id, hdr->styles);
            break;
        case FRAME_MSG_DESTROY:
            if (a)
                Destroy(a);
            *hdr->param = nullptr;
            break;
        case FRAME_MSG_TIMER: {
            const auto* t = reinterpret_cast<const FrameTimerMsg*>(first);
            // Other timers on the same frame belong to other classes and go on to the default
            // handling.
            if (!a || t->key != UI_ANIM_SELECTION_TIMER)
                break;
            // The timer is set anew on each tick to keep the animation going.
            FrameSetTimer(id, UI_ANIM_SELECTION_TIMER, UI_ANIM_SELECTION_TICK);
            // The step follows the elapsed time, so a late tick moves the art further instead of
            // slowing it down.
            const float moved = a->offset + a->speed * t->elapsed;
            // Keeps the fraction only: 0.95 + 0.1 gives 1.05 and becomes 0.05.
            a->offset = moved - std::floor(moved);
            Slide(*a);
            FrameInvalidateContentLayers(id, 1u << UI_ANIM_SELECTION_LAYER);
            return 0;
        }
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if (a && (paint->layers & (1u << UI_ANIM_SELECTION_LAYER)) && paint->width > 0 && paint->height > 0) {
                GrTransformPush(GR_TRANSFORM_WORLD);
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                // The models span 0 to 1 on both axes, so scaling by width and height makes the
                // ring fit the frame. An empty frame was ruled out above.
                const Coord3f scale = {paint->width, paint->height, 1}, offset = {0, 0, 0};
                GrTransformScaleOffset(GR_TRANSFORM_WORLD, &scale, &offset);
                // Both models must take the transform before the pop below discards it.
                for (HGrModel model : a->bands)
                    if (model)
                        GrModelSetTransform(model, 0);
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
                for (HGrModel model : a->bands)
                    if (model)
                        FrameSetContentModels(id, 1, &model, UI_ANIM_SELECTION_LAYER);
            }
            break;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
