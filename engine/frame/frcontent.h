// Content layers: a frame shows itself through graphics-core models kept in
// ten layers. A layer is built only when it has been invalidated, in answer
// to the paint message, and its models stay until it is invalidated again.
// The frame's opacity, and its ancestors', is applied to its models; fades
// change it over time; the focused frame's caret (layer 7) blinks; modal
// frames darken the screen behind them.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"

constexpr uint32_t FRAME_CONTENT_LAYERS = 10;
constexpr uint32_t FRAME_CONTENT_TEXT_LAYER = 6;
constexpr uint32_t FRAME_CONTENT_CARET_LAYER = 7;
// Layers drawn against the parent's visible clip (0-3 and 9) and against the
// frame's own snapped clip (4-8).
constexpr uint32_t FRAME_CONTENT_PARENT_CLIP_LAYERS = 0x20F;
constexpr uint32_t FRAME_CONTENT_OWN_CLIP_LAYERS = 0x1F0;
constexpr uint32_t FRAME_CONTENT_ALL_LAYERS = 0xFFFFFFFF;

constexpr uint32_t FRAME_MSG_CONTENT = 1;   // first: FrameContentMsg*
constexpr uint32_t FRAME_MSG_PAINT = 8;     // first: FramePaintMsg*
constexpr uint32_t FRAME_MSG_OPACITY = 33;  // first: const float* (the effective opacity)

// Fade flags.
constexpr uint32_t FRAME_FADE_DESTROY = 0x1;  // destroy the frame when the fade ends
constexpr uint32_t FRAME_FADE_FOCUS = 0x2;    // give it the keyboard focus when the fade ends
constexpr uint32_t FRAME_FADE_FROM_SOURCE = 0x4;  // start at the source opacity

// Message 1: add content of a kind over the rectangle to the layer; the
// model is stored in *model when the sender gives a place for it.
struct FrameContentMsg {
    uint32_t kind;
    uint32_t value;
    FrameRect rect;
    uint32_t layer;
    HGrModel* model;
};

// Message 8: the layers to paint and the frame's rectangles, relative to its
// client origin, with the non-client element states.
struct FramePaintMsg {
    uint32_t layers;
    float width, height;
    FrameRect client;  // {0, 0, width, height}
    FrameRect window;
    int32_t clickElement;
    int32_t trackElement;
};

struct FrameContentPart;

// Operations of the frame system's parts.
// Adds the models to a layer being painted; with `owned` the layer takes the
// handles, else it takes references of its own.
void FrameContentAddModels(FrameContentPart* part, uint32_t count, const HGrModel* models, uint32_t layer,
                           bool owned);
// element 0, 2: every layer invalid; 1, 3: the transforms renewed; 4: the
// layers of the mask invalid.
void FrameContentInvalidate(FrameContentPart* part, uint32_t element, uint32_t layerMask);
// Appends the layer's models (for layer 0 the darkening first) to the
// buffer; 0 when the frame has no entry for the layer.
uint32_t FrameContentCollect(FrameContentPart* part, uint32_t layer, TArray<HGrModel>* buffer);
void FrameContentSetOpacity(FrameContentPart* part, float opacity);
void FrameContentFade(FrameContentPart* part, float sourceOpacity, float targetOpacity, float seconds,
                      uint32_t flags);
float FrameGetEffectiveOpacity(const FrameContentPart* part);
// Once per rendered frame, before the render cache draws: repaints, the
// destruction of faded frames, the caret, the fades and the darkening.
void FrameContentUpdate(float seconds);

// The public entries. Content may be added only while its layer is being
// painted; without an out pointer the layer takes over the model, with one
// the caller owns the handle stored there.
void FrameAddContentImage(FrameId frameId, const FrameRect* rect, HFrameImageList imgList, uint32_t index,
                          uint32_t layer, HGrModel* model);
// texPos and texSize in texture coordinates (0 to 1).
void FrameAddContentQuad(FrameId frameId, const FrameRect* rect, HGrMaterial material, const Coord2f* texPos,
                         const Coord2f* texSize, uint32_t layer, HGrModel* model);
void FrameAddContentSolid(FrameId frameId, const FrameRect* rect, uint32_t color, uint32_t flags, uint32_t layer,
                          HGrModel* model);
// A cut of an art file (texture position and size in pixels of the art).
void FrameAddContentArt(FrameId frameId, const FrameRect* rect, const char16_t* artFilename,
                        const Coord2f* artDims, const Coord2f* texPos, const Coord2f* texSize, uint32_t texOp,
                        uint32_t flags, uint32_t layer, HGrModel* model);
// A nine-part border from an art file.
void FrameAddContentArtFrame(FrameId frameId, const FrameRect* rect, const FrameInsets* corners,
                             const char16_t* artFilename, const Coord2f* artDims, uint32_t texOp, uint32_t flags,
                             uint32_t layer, HGrModel* model);
void FrameAddContentArtFrameThirds(FrameId frameId, const FrameRect* rect, const char16_t* artFilename,
                                   const Coord2f* artDims, uint32_t texOp, uint32_t flags, uint32_t layer,
                                   HGrModel* model);
// Appends the models; the layer takes references of its own.
void FrameSetContentModels(FrameId frameId, uint32_t modelCount, const HGrModel* models, uint32_t layer);
// Lays the text out with the frame's text style and adds its models to the
// layer; without a model array the layer owns them, with one it takes
// references to those this call appended.
void FrameDrawText(FrameId frameId, const char16_t* text, uint32_t length, const FrameRect* rect,
                   uint32_t layoutFlags, int32_t style, uint32_t effectFlags, uint32_t color,
                   FrameTextParams* params, TArray<HGrModel>* models, uint32_t layer);
struct FrameDrawTextRecord {
    const char16_t* text;
    uint32_t length;
    FrameRect rect;
    uint32_t layoutFlags;
    uint32_t effectFlags;
    FrameTextParams* params;
    TArray<HGrModel>* models;
};
// Into the text layer with the frame's style and the style's colour.
void FrameDrawTextParams(FrameId frameId, const FrameDrawTextRecord* record);
void FrameInvalidateContent(FrameId frameId);
void FrameInvalidateContentLayers(FrameId frameId, uint32_t layerFlags);
void FrameSetOpacity(FrameId frameId, float opacity);
float FrameGetOpacity(FrameId frameId);
void FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds, uint32_t flags);
// Message 1 with {kind, value, rectangle, layer, out model}.
int32_t FrameSendMsgRect(FrameId frameId, uint32_t kind, uint32_t value, const FrameRect* rect, uint32_t layer,
                         HGrModel* model);
// A frame procedure that answers message 1 with a quad of its layer's colour.
int32_t FrameLayerColorProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// What tests look at: a layer's models, the frames waiting for a repaint
// (by id, in order), the caret's phase and the darkening of a modal frame.
const TArray<HGrModel>* FrameContentLayer(FrameId frameId, uint32_t layer);
uint32_t FrameContentInvalidLayers(FrameId frameId);
void FrameContentRepaintOrder(TArray<FrameId>* out);
HGrModel FrameContentDarkening(FrameId frameId);
