/*
 * Shows part of a material's texture as a single quad and keeps the rectangle that the whole image
 * covers, so that points can be converted between frame and image. CtlImgProc keeps one ImgRecord
 * per frame from creation to destruction and hands new images, texture transforms and painting to
 * the helpers. Painting works out the quad and stores the rectangle, and both conversions read it
 * later, so their answers follow the last painted size. CtlImgProc returns 0 for every message.
 */
#include "engine/controls/ctlimg.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctlapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"

namespace {

struct ImgRecord {
    Coord2f naturalSize;
    // Where the whole image lies in frame units, cropped parts included, so it can reach past the
    // frame. Set by Build alone.
    FrameRect imageRect;
    // The record's own reference, or null when there is nothing to paint.
    HGrMaterial material;
    Coord2f texSize;
    Coord2f texOrigin;
    TArray<CtlImgTexTransform> transforms{4};
};

// Takes a reference of its own to the material, so the caller still releases the one it passed. A
// null material is allowed and leaves the frame unpainted, but prop itself must not be null.
// Content and layout are both invalidated because painting uses the texture area while measuring
// uses the natural size.
void SetImage(FrameId frameId, ImgRecord* rec, const CtlImgImage* prop) {
    ASSERTMSG(prop, "prop");
    HandleCloseSafe(rec->material);
    rec->material = prop->material ? static_cast<HGrMaterial>(HandleDuplicate(prop->material)) : nullptr;
    rec->texSize = prop->texSize;
    rec->texOrigin = prop->texOrigin;
    rec->naturalSize = prop->naturalSize;
    FrameInvalidateContent(frameId);
    FrameInvalidateLayout(frameId);
    FrameUpdateLayout(frameId);
}

void Build(FrameId frameId, ImgRecord* rec, float w, float h) {
    FrameUpdateLayout(frameId);
    // A zero side leaves no aspect ratio to keep.
    if (rec->naturalSize.x <= 0 || rec->naturalSize.y <= 0 || w <= 0 || h <= 0)
        return;
    uint32_t styles = FrameTestStyles(frameId, CTLIMG_STYLE_FILL | CTLIMG_STYLE_FILL_ORIGIN | CTLIMG_STYLE_FIT);
    float a = rec->naturalSize.x / rec->naturalSize.y;
    float f = w / h;
    FrameRect quad = {0, 0, w, h};
    Coord2f texSize = rec->texSize, texPos = rec->texOrigin;
    // When filling, sx and sy are the visible shares of the image, and at least one of them is 1.
    // A 200 x 100 image in a 100 x 100 frame has a = 2 and f = 1, so sx = 0.5 and the whole image
    // is 200 wide. Centred, it spans x from -50 to 150, the texture origin moves by a quarter of
    // the texture width and that width is halved. CTLIMG_STYLE_FILL wins when both fill styles are
    // set.
    if (styles & (CTLIMG_STYLE_FILL | CTLIMG_STYLE_FILL_ORIGIN)) {
        float sx = a >= f ? f / a : 1;
        float sy = a >= f ? 1 : a / f;
        float iw = w / sx, ih = h / sy;
        if (styles & CTLIMG_STYLE_FILL) {
            float x0 = (w - iw) * 0.5f, y0 = (h - ih) * 0.5f;
            rec->imageRect = {x0, y0, x0 + iw, y0 + ih};
            texPos.x += 0.5f * rec->texSize.x * (1 - sx);
            texPos.y += 0.5f * rec->texSize.y * (1 - sy);
        } else {
            rec->imageRect = {0, 0, iw, ih};
        }
        texSize = {rec->texSize.x * sx, rec->texSize.y * sy};
    } else if (styles & CTLIMG_STYLE_FIT) {
        // When fitting, sx and sy are the shares of the frame that the image covers. The same 200
        // x 100 image in a 100 x 100 frame gets sy = 0.5 and spans y from 25 to 75.
        float sx = a >= f ? 1 : a / f;
        float sy = a >= f ? f / a : 1;
        float x0 = (1 - sx) * w * 0.5f, y0 = (1 - sy) * h * 0.5f;
        quad = {x0, y0, x0 + w * sx, y0 + h * sy};
        rec->imageRect = quad;
    } else {
        rec->imageRect = quad;
    }
    HGrModel model = nullptr;
    // The model is asked for only when there are transforms to put on it.
    FrameAddContentQuad(frameId, &quad, rec->material, &texPos, &texSize, 5,
                        rec->transforms.Count() ? &model : nullptr);
    if (!model)
        return;
    for (const CtlImgTexTransform& t : rec->transforms) {
        // Each stage starts from the identity, or the transforms of earlier records would multiply
        // into it.
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformMultiplyBasis(GR_TRANSFORM_TEXTURE, t.row0, t.row1, t.row2);
        GrModelSetTexTransform(model, t.stage);
    }
    HandleClose(model);
}

// Replaces the whole set: a count of zero clears it, while a null set returns before the old one
// is touched. The records are copied, and they take effect at the next paint.
void SetTransforms(FrameId frameId, ImgRecord* rec, const CtlImgTexTransforms* set) {
    ASSERTMSG(set, "transforms");
    ASSERTMSG(!set || !set->count || set->transforms, "transforms->records");
    if (!set || (set->count && !set->transforms))
        return;
    rec->transforms.Clear();
    for (uint32_t i = 0; i < set->count; ++i) {
        const CtlImgTexTransform& t = set->transforms[i];
        // A model has one transform per texture stage of the device.
        ASSERTMSG(t.stage < CTLIMG_TEXTURE_STAGES, "stage < CTLIMG_TEXTURE_STAGES");
        if (t.stage >= CTLIMG_TEXTURE_STAGES)
            continue;
        rec->transforms.Add(t);
    }
    FrameInvalidateContent(frameId);
}

}  // namespace

int32_t CtlImgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId || !hdr->param)
        return 0;
    auto* rec = static_cast<ImgRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            rec = new ImgRecord{};
            *hdr->param = rec;
            // Clears the mouse flags, so presses and hovering arrive only after the user of the
            // control sets some.
            FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
            // The message carries the address of the create parameter, hence the extra
            // indirection.
            const auto* prop = first ? *reinterpret_cast<const CtlImgImage* const*>(first) : nullptr;
            if (prop)
                SetImage(hdr->frameId, rec, prop);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (rec) {
                HandleCloseSafe(rec->material);
                delete rec;
                *hdr->param = nullptr;
            }
            return 0;
        default: break;
    }
    if (!rec)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_PAINT: {
            const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
            if ((paint->layers & 0x20) && rec->material)
                Build(hdr->frameId, rec, paint->width, paint->height);
            break;
        }
        // The record is not read again after these notifications, which matters if a handler
        // destroys the frame.
        case FRAME_MSG_MOUSE_DOWN: FrameNotify(hdr->frameId, CTLIMG_NOTIFY_PRESSED, 0, first); break;
        case FRAME_MSG_HOVER: FrameNotify(hdr->frameId, CTLIMG_NOTIFY_HOVER, (uint32_t)first, 0); break;
        case FRAME_MSG_DRAG_END: FrameNotify(hdr->frameId, CTLIMG_NOTIFY_DRAG_END, 0, first); break;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasureMsg*>(first);
            // The natural size is only ever scaled down, keeping its shape. With 400 x 200 and a
            // limit of 200 x 50, the width step gives 200 x 100 and the height step then gives 100
            // x 50.
            Coord2f size = rec->naturalSize;
            if (size.x > m->width && size.x > 0) {
                size.y *= m->width / size.x;
                size.x = m->width;
            }
            if (size.y > m->height && size.y > 0) {
                size.x *= m->height / size.y;
                size.y = m->height;
            }
            *m->size = size;
            break;
        }
        case CTLIMG_MSG_IMAGE_TO_FRAME: {
            const auto* uv = reinterpret_cast<const Coord2f*>(first);
            auto* out = reinterpret_cast<Coord2f*>(second);
            const FrameRect& r = rec->imageRect;
            // v runs against the frame's y, so v = 0 lies on y1. With an image rectangle of x -50
            // to 150 and y 0 to 100, (0.25, 0) becomes (0, 100).
            out->x = uv->x * (r.x1 - r.x0) + r.x0;
            out->y = (1 - uv->y) * (r.y1 - r.y0) + r.y0;
            break;
        }
        case CTLIMG_MSG_FRAME_TO_IMAGE: {
            const auto* p = reinterpret_cast<const Coord2f*>(first);
            auto* out = reinterpret_cast<Coord2f*>(second);
            const FrameRect& r = rec->imageRect;
            float w = r.x1 - r.x0, h = r.y1 - r.y0;
            // The rectangle is empty until something has been painted, and dividing by its sides
            // would fail.
            if (w == 0 || h == 0)
                *out = {0, 0};
            else
                *out = {(p->x - r.x0) / w, 1 - (p->y - r.y0) / h};
            break;
        }
        case CTLIMG_MSG_SET_IMAGE: SetImage(hdr->frameId, rec, reinterpret_cast<const CtlImgImage*>(first)); break;
        case CTLIMG_MSG_SET_TEX_TRANSFORMS:
            SetTransforms(hdr->frameId, rec, reinterpret_cast<const CtlImgTexTransforms*>(first));
            break;
        default: break;
    }
    return 0;
}

void CtlImgSetImage(FrameId frameId, HGrMaterial material, const Coord2f* naturalSize, const Coord2f* texSize,
                    const Coord2f* texOrigin) {
    // The initialiser follows the member order of CtlImgImage, which differs from the parameter
    // order. All three pointers are read at once and must not be null.
    CtlImgImage image = {material, *texSize, *texOrigin, *naturalSize};
    FrameSendMsg(frameId, CTLIMG_MSG_SET_IMAGE, (uintptr_t)&image, 0);
}
