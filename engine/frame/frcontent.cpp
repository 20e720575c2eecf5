// The content part: the layers of each frame, the repaint list, opacity and
// fades, the caret and the darkening behind modal frames.
#include "engine/frame/frcontent.h"

#include <cmath>

#include "base/rtl/log.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grbuild.h"

namespace {

using RepaintList = TListDeclare<FrameContentPart, &FrameContentPart::repaintLink>;
using FadeList = TListDeclare<FrameContentPart, &FrameContentPart::fadeLink>;
using DarkeningList = TListDeclare<FrameDarkening, &FrameDarkening::link>;

// A frame painted this often in one update is left for the next one.
constexpr uint32_t MAX_PAINTS_PER_UPDATE = 4;

// The list is allocated on first use and never deleted, so it exists before any static
// initialisation needs it and no destructor runs at exit. The other list accessors follow the same
// pattern.
RepaintList& Repaints() {
    static auto& list = *new RepaintList;
    return list;
}
FadeList& Fades() {
    static auto& list = *new FadeList;
    return list;
}
// Uses the same fadeLink as Fades, so a part is either fading or waiting for destruction, never
// both; linking it into one list takes it out of the other.
FadeList& Destroys() {
    static auto& list = *new FadeList;
    return list;
}
DarkeningList& Darkenings() {
    static auto& list = *new DarkeningList;
    return list;
}

// Mask of the layers Repaint is painting at the moment, 0 outside a repaint. The add functions
// assert against it.
uint32_t s_layerInvalid;
float s_caretTime;
// 1 while the caret is in its shown half of the blink, 0 in the hidden half.
uint32_t s_caretPhase = 1;
// The part of the focused frame, or null. It is cleared on loss of focus and on destruction, so
// BlinkCaret never reaches a dead part.
FrameContentPart* s_caretPart;
// Shared by the quads of all darkenings; it lives exactly as long as s_darkeningCount is above
// zero.
HGrMaterial s_material;
uint32_t s_darkeningCount;
// Stamped into a part at its first paint of an update, so paint counts restart without a walk over
// every frame.
uint32_t s_updateSerial;

const uint32_t s_layerColor[FRAME_CONTENT_LAYERS] = {0xFF000000, 0xFF202020, 0xFF808080, 0xFFFFFFFF, 0xFF808080,
                                                      0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF, 0x20000000, 0x20000000};

FrameContentPart* PartOf(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    if (!frameId)
        return nullptr;
    Frame* frame = FrameFromId(frameId);
    return frame ? &frame->content : nullptr;
}

// Returns the result as well as asserting it, because callers go on to use the layer as a shift
// count and an array index.
bool LayerOk(uint32_t layer) {
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    return layer < FRAME_CONTENT_LAYERS;
}

// Clamps, then rounds to the nearest step: 0.5 gives 127.5 and so 128, while 0.001 gives 0.255 and
// so 0. A NaN becomes 0, since fmax returns its other operand.
uint32_t AlphaOf(float opacity) {
    return (uint32_t)std::lround(std::fmin(std::fmax(opacity, 0.0f), 1.0f) * 255.0f);
}

// FrameRenderDrop comes before the closes because the render cache's command list is built from
// these same models. An empty layer returns early and leaves the cache alone.
void ReleaseLayer(TArray<HGrModel>* models) {
    if (!models->Count())
        return;
    FrameRenderDrop();
    for (uint32_t i = models->Count(); i-- > 0;)
        HandleClose((*models)[i]);
    models->Clear();
}

// Only layers that have an entry are visited, so a mask with bits beyond the last layer, such as
// FRAME_CONTENT_ALL_LAYERS, does no harm.
void ReleaseLayers(FrameContentPart* part, uint32_t mask) {
    for (uint32_t layer = 0; layer < part->layers.Count(); ++layer) {
        if (mask & (1u << layer))
            ReleaseLayer(&part->layers[layer]);
    }
}

void SetLayerVisible(FrameContentPart* part, uint32_t layer, bool visible) {
    if (layer >= part->layers.Count())
        return;
    for (HGrModel model : part->layers[layer])
        GrModelSetVisible(model, visible);
}

void ShowCaret(FrameContentPart* part, bool shown) {
    SetLayerVisible(part, FRAME_CONTENT_CARET_LAYER, shown);
}

// The current frustum attached to the models of the layers in the mask.
void AttachFrustum(FrameContentPart* part, uint32_t mask) {
    for (uint32_t layer = 0; layer < part->layers.Count(); ++layer) {
        const TArray<HGrModel>& models = part->layers[layer];
        if ((mask & (1u << layer)) && models.Count())
            GrModelsSetFrustum(models.Count(), models.Ptr());
    }
}

// Lets RenewTransforms skip setting up a draw transform that no model would use.
bool HasModels(const FrameContentPart* part, uint32_t mask) {
    for (uint32_t layer = 0; layer < part->layers.Count(); ++layer) {
        if ((mask & (1u << layer)) && part->layers[layer].Count())
            return true;
    }
    return false;
}

// The two clip groups need different draw transforms, and AttachFrustum takes whichever is
// current, so each group is attached before the next transform is set. A mask of 0x41 splits into
// 0x01 for the parent's clip (layer 0) and 0x40 for the frame's own (layer 6).
void RenewTransforms(FrameContentPart* part, uint32_t mask) {
    if (HasModels(part, mask & FRAME_CONTENT_PARENT_CLIP_LAYERS)) {
        FrameSetDrawTransformParentClip(part->frame);
        AttachFrustum(part, mask & FRAME_CONTENT_PARENT_CLIP_LAYERS);
    }
    if (HasModels(part, mask & FRAME_CONTENT_OWN_CLIP_LAYERS)) {
        FrameSetDrawTransformOwnClip(part->frame);
        AttachFrustum(part, mask & FRAME_CONTENT_OWN_CLIP_LAYERS);
    }
}

// Masks add up until the part is painted: calls with 0x40 and 0x80 lead to one paint of 0xC0. With
// a single repaintLink the part is queued once, however often it is invalidated.
void MakeInvalid(FrameContentPart* part, uint32_t mask) {
    ASSERTMSG(mask, "layerFlags");
    part->invalid |= mask;
    Repaints().LinkTail(part);
}

// Every layer of the frame and of its descendants, each descendant before
// its parent, siblings in creation order.
void InvalidateSubtree(Frame* frame) {
    for (Frame* child = FrameFirstChild(frame); child; child = FrameNextChild(child))
        InvalidateSubtree(child);
    MakeInvalid(&frame->content, FRAME_CONTENT_ALL_LAYERS);
}

// The darkening's alpha after `elapsed` seconds: from nothing to 51 of 255
// within a quarter second, quickly at first.
uint32_t DarkeningAlpha(float elapsed) {
    // c falls from 1 to 0 over the quarter second. At 0.125 s it is 0.5, giving (0.2 - 0.05) * 255
    // = 38.25, so 38. The fmax holds c at 0 afterwards; a negative c would be squared and lower
    // the alpha again.
    float c = std::fmax(0.0f, (0.25f - elapsed) * 4.0f);
    return (uint32_t)std::lround((0.2f - 0.2f * c * c) * 255.0f);
}

// Runs each time layer 0 of a modal frame is painted. The quad belongs to that frame's part but
// covers the root's window, and its alpha comes from the elapsed time, so a rebuild does not
// restart the darkening.
void BuildDarkening(FrameContentPart* part) {
    FrameDarkening* d = part->darkening;
    if (d->quad) {
        FrameRenderDrop();
        HandleClose(d->quad);
        d->quad = nullptr;
    }
    Frame* root = FrameGetRoot();
    const FrameRect& w = root->rect.m_window;
    const FrameRect& c = root->rect.m_client;
    // The root's window rectangle relative to its client origin: a window from 0 to 800 with a
    // client area from 10 to 790 gives -10 to 790.
    FrameRect r = {w.x0 - c.x0, w.y0 - c.y0, w.x1 - c.x0, w.y1 - c.y0};
    d->quad = FrameModelQuad(&r, {0, 0}, {1, 1}, s_material);
    ASSERTMSG(d->quad, "m_model");
    // The root's transform is used, not the modal frame's, as the quad must reach beyond that
    // frame. RenewTransforms does not visit the quad, because it is not stored in the layers.
    FrameSetDrawTransformOwnClip(root);
    GrModelSetFrustum(d->quad);
    GrModelSetAlpha(d->quad, DarkeningAlpha(d->elapsed));
    // The quad is drawn with layer 0, which then has an entry.
    if (!part->layers.Count())
        part->layers.SetCount(1);
}

// Declared ahead because ApplyToChildren and ApplyOpacity call each other down the tree.
void ApplyOpacity(Frame* frame, float x);

// Passes the frame's effective opacity x on to its children. A marker walks them because opacity
// and state handlers may change the child list meanwhile. Popups and overlays are skipped: their
// opacity chain starts at themselves, as in FrameGetEffectiveOpacity.
void ApplyToChildren(Frame* frame, float x) {
    FrameId id = frame->msg.m_id;
    FrameMarker* marker = FrameMarkerCreate();
    FrameMarkerStart(marker, frame, FRAME_RELATION_CHILD_FIRST);
    while (Frame* child = FrameAdvanceMarker(FRAME_RELATION_CHILD_NEXT, marker)) {
        if (!(child->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)))
            ApplyOpacity(child, child->content.opacity * x);
        // A handler run for the child may have destroyed this frame too. The loop ends by break
        // rather than return so that the marker is still destroyed.
        if (!FrameAlive(id, frame))
            break;
    }
    FrameMarkerDestroy(marker);
}

// x is the effective opacity, ancestors included. The transparent state is settled first, then the
// frame's own models, then the children; after each step that can run handlers the frame is
// checked by id before it is touched again.
void ApplyOpacity(Frame* frame, float x) {
    FrameId id = frame->msg.m_id;
    uint32_t a = AlphaOf(x);
    // Acts only when the rounded alpha crosses zero in either direction; the one call flips the
    // bit both ways. An opacity of 0.001 rounds to alpha 0 and so already counts as transparent.
    if ((a == 0) != !!(frame->state & FRAME_STATE_TRANSPARENT)) {
        FrameStateChange(frame, 0, 0, FRAME_STATE_TRANSPARENT);
        if (!FrameAlive(id, frame))
            return;
    }
    // Such a frame applies the opacity itself, and its models are left alone. The message carries
    // the address of a local, valid only during the dispatch.
    if (frame->state & FRAME_STATE_CUSTOM_OPACITY) {
        FrameMsgDispatch(frame, FRAME_MSG_OPACITY, (uintptr_t)&x, 0);
        if (!FrameAlive(id, frame))
            return;
    } else {
        for (TArray<HGrModel>& layer : frame->content.layers) {
            for (HGrModel model : layer)
                GrModelSetAlpha(model, a);
        }
    }
    ApplyToChildren(frame, x);
}

// Inverts the interpolation in AdvanceFades: the elapsed time at which the fade would have the
// current opacity. From 1 to 0 over 2 s with opacity 0.25 it gives 1.5 s. An opacity outside the
// range gives a time outside it: from 0.5 to 1 over 2 s at opacity 0 gives -2 s, so the fade runs
// on at the same rate without a jump.
float FadeStartElapsed(const FrameContentPart* part) {
    float d = part->fadeDuration;
    if (d > 0 && part->targetOpacity != part->sourceOpacity)
        return d * (part->opacity - part->sourceOpacity) / (part->targetOpacity - part->sourceOpacity);
    // With no duration or equal ends there is nothing to divide by; the full duration makes the
    // fade end at its next advance.
    return d;
}

// Moves both rectangles to the client origin: a client from 30 to 130 inside a window from 20 to
// 140 gives a width of 100 and a window from -10 to 110.
FramePaintMsg PaintRecord(Frame* frame) {
    const FrameRect& c = frame->rect.m_client;
    const FrameRect& w = frame->rect.m_window;
    FramePaintMsg msg = {};
    msg.width = c.x1 - c.x0;
    msg.height = c.y1 - c.y0;
    msg.client = {0, 0, msg.width, msg.height};
    msg.window = {w.x0 - c.x0, w.y0 - c.y0, w.x1 - c.x0, w.y1 - c.y0};
    FrameGetNonclientElements(frame->msg.m_id, &msg.clickElement, &msg.trackElement);
    return msg;
}

// Releases the invalid layers, lets the frame refill them through messages, then attaches
// transforms to the new models. Handlers may destroy the frame at either message, hence the checks
// by id and pointer.
void Repaint(FrameContentPart* part) {
    Frame* frame = part->frame;
    FrameId id = frame->msg.m_id;
    FramePaintMsg msg = PaintRecord(frame);
    const FrameRect& w = frame->rect.m_window;
    // A hidden or empty frame keeps no models. Its invalid mask stays set, so those layers are
    // still due when a later repaint finds the frame visible.
    if (!FrameIsVisibleRecord(frame) || w.x0 >= w.x1 || w.y0 >= w.y1) {
        ReleaseLayers(part, FRAME_CONTENT_ALL_LAYERS);
        return;
    }
    ReleaseLayers(part, part->invalid);
    // The mask is copied and cleared before any handler runs. An invalidation made during painting
    // then shows up as a new one and is not wiped out with the old.
    uint32_t painting = part->invalid;
    s_layerInvalid = painting;
    part->invalid = 0;
    msg.layers = painting;
    // The background goes in before the paint message, so it comes first among the models of layer
    // 0. The message gives no place for the model, so the layer owns it.
    if (painting & 1) {
        if (part->darkening)
            BuildDarkening(part);
        FrameContentMsg content = {0, 0, msg.window, 0, nullptr};
        FrameMsgDispatch(frame, FRAME_MSG_CONTENT, (uintptr_t)&content, 0);
    }
    if (FrameAlive(id, frame))
        FrameMsgDispatch(frame, FRAME_MSG_PAINT, (uintptr_t)&msg, 0);
    if (FrameAlive(id, frame)) {
        // Must follow the paint message, since only then do the models exist.
        RenewTransforms(part, painting);
        // A handler invalidated its own frame while painting. MakeInvalid has already queued the
        // part again; MAX_PAINTS_PER_UPDATE stops this from going round forever.
        if (part->invalid)
            LogMsg(LOG_WARNING, "Frame: Cyclical model invalidation detected (layers:%u)", part->invalid);
    }
    s_layerInvalid = 0;
}

// Takes the head anew on each turn, because painting one frame may queue, unlink or destroy
// others. The loop ends only when no part is left that may still be painted in this update.
void RepaintAll() {
    ++s_updateSerial;
    RepaintList waiting;
    while (FrameContentPart* part = Repaints().Head()) {
        Repaints().Unlink(part);
        if (part->paintSerial != s_updateSerial) {
            part->paintSerial = s_updateSerial;
            part->paints = 0;
        }
        // The part is set aside with its invalid mask intact. Put back into the list being
        // drained, it would keep the loop running without end.
        if (part->paints == MAX_PAINTS_PER_UPDATE) {
            waiting.LinkTail(part);
            continue;
        }
        ++part->paints;
        Repaint(part);
    }
    // Linking into one list removes the part from the other, so the head of the waiting list moves
    // on and the order is kept.
    while (FrameContentPart* part = waiting.Head())
        Repaints().LinkTail(part);
}

// Each part is unlinked before its frame is destroyed, and the head is read afresh, as a
// destruction may take further waiting frames with it.
void DestroyFaded() {
    while (FrameContentPart* part = Destroys().Head()) {
        Destroys().Unlink(part);
        FrameObjectDestroy(part->frame);
    }
}

// Toggles once more than half a second has gathered. The remainder is dropped, so a single step of
// 1.2 s toggles once, not twice.
void BlinkCaret(float seconds) {
    s_caretTime += seconds;
    if (s_caretTime <= 0.5f)
        return;
    // Passes the opposite of the current phase, which is the phase set just below.
    if (s_caretPart)
        ShowCaret(s_caretPart, !s_caretPhase);
    s_caretPhase = !s_caretPhase;
    s_caretTime = 0;
}

// All fades move to a local list first, so each advances at most once per update. A fade started
// by a handler meanwhile goes straight into Fades and first advances in the next update.
void AdvanceFades(float seconds) {
    FadeList walking;
    while (FrameContentPart* part = Fades().Head())
        walking.LinkTail(part);
    while (FrameContentPart* part = walking.Head()) {
        // Back in the fade list before foreign code runs: a frame destroyed
        // meanwhile takes its link with it.
        Fades().LinkTail(part);
        Frame* frame = part->frame;
        FrameId id = frame->msg.m_id;
        part->fadeElapsed += seconds;
        // With a duration of 2 s and 0.5 s elapsed, t is 0.25, so a fade from 1 to 0 stands at
        // 0.75. A zero duration gives t = 1 at once.
        float t = part->fadeDuration > 0 ? std::fmin(part->fadeElapsed / part->fadeDuration, 1.0f) : 1.0f;
        float opacity = part->sourceOpacity + t * (part->targetOpacity - part->sourceOpacity);
        part->opacity = std::fmin(std::fmax(opacity, 0.0f), 1.0f);
        ApplyOpacity(frame, FrameGetEffectiveOpacity(part));
        // Also covers a handler that started a new fade on this frame: its elapsed time is then
        // usually below the new duration and the part stays linked.
        if (!FrameAlive(id, frame) || part->fadeElapsed < part->fadeDuration)
            continue;
        // Destruction waits for DestroyFaded in the next update, so no frame is destroyed in the
        // middle of this walk.
        if (part->fadeFlags & FRAME_FADE_DESTROY)
            Destroys().LinkTail(part);
        else
            Fades().Unlink(part);
        // Comes last and goes by id; the part is not touched after this call.
        if (part->fadeFlags & FRAME_FADE_FOCUS)
            FrameSetFocus(id);
    }
}

// Time counts even while there is no quad, so one built later starts at the right alpha. After a
// quarter second the darkening leaves the list but stays with its frame at full strength.
void AgeDarkenings(float seconds) {
    DarkeningList aging;
    while (FrameDarkening* d = Darkenings().Head())
        aging.LinkTail(d);
    while (FrameDarkening* d = aging.Head()) {
        d->elapsed += seconds;
        if (d->quad)
            GrModelSetAlpha(d->quad, DarkeningAlpha(d->elapsed));
        if (d->elapsed >= 0.25f)
            aging.Unlink(d);
        else
            Darkenings().LinkTail(d);
    }
}

// Common entry check of the add functions: null for an unknown frame or a layer out of range. The
// range is tested first because the layer is then used as a shift count.
FrameContentPart* Painting(FrameId frameId, uint32_t layer) {
    FrameContentPart* part = PartOf(frameId);
    if (!part || !LayerOk(layer))
        return nullptr;
    ASSERTMSG(s_layerInvalid & (1u << layer), "s_layerInvalid & 1 << layer");
    return part;
}

// A model built for a layer: transform 0 from an identity on the world stack,
// then kept by the layer or shared with the caller.
void AddBuilt(FrameContentPart* part, HGrModel built, uint32_t layer, HGrModel* model) {
    // Nothing was built: the caller's place is set to null and the layer stays as it was.
    if (!built) {
        if (model)
            *model = nullptr;
        return;
    }
    GrTransformPush(2);
    GrTransformIdentity(2);
    GrModelSetTransform(built, 0);
    GrTransformPop(2, 1);
    // Without an out pointer the layer takes the handle itself. With one it takes a duplicate, so
    // layer and caller each hold a handle and close their own.
    FrameContentAddModels(part, 1, &built, layer, model == nullptr);
    if (model)
        *model = built;
}

FrameRect Snapped(const FrameRect* rect) {
    FrameRect r;
    FrameSnapRect(&r, rect);
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Operations of the frame system

void FrameContentPartCreate(Frame* frame) {
    FrameContentPart* part = &frame->content;
    part->frame = frame;
    // The part is queued directly rather than through MakeInvalid, so its invalid mask keeps its
    // initial value.
    Repaints().LinkTail(part);
}

// Repeated calls are harmless: a frame that is not modal or already has a darkening returns at
// once. That keeps s_darkeningCount equal to the number of darkenings, which
// FrameContentPartDestroy relies on when it counts down.
void FrameContentAddDarkening(Frame* frame) {
    if (!(frame->styles & FRAME_STYLE_MODAL) || frame->content.darkening)
        return;
    // The first darkening creates the shared material; later ones only raise the count.
    if (!s_darkeningCount++) {
        ASSERTMSG(!s_material, "!s_material");
        uint32_t black = 0xFF000000;
        HGrTexture texture = GrTextureCreateSolidEx(black, 0x30);
        uint32_t texOp = 7, texFlags = 18;
        s_material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0x3E0, 10);
        HandleClose(texture);
    }
    auto* d = new FrameDarkening;
    d->owner = &frame->content;
    frame->content.darkening = d;
    Darkenings().LinkTail(d);
}

void FrameContentStateChanged(Frame* frame, uint32_t newState, uint32_t changed) {
    FrameContentPart* part = &frame->content;
    if (changed & FRAME_STATE_FOCUSED) {
        bool focused = (newState & FRAME_STATE_FOCUSED) != 0;
        // The caret appears at once on focus, and the reset time and phase give it a full half
        // second before it first blinks off.
        ShowCaret(part, focused);
        s_caretTime = 0;
        s_caretPhase = 1;
        // Only the current holder clears the pointer. If the new frame has gained focus before the
        // old one loses it, the pointer already names the new part and must stay.
        if (focused)
            s_caretPart = part;
        else if (s_caretPart == part)
            s_caretPart = nullptr;
    }
    // Descendants are included because their visibility changes with the frame's: Repaint frees
    // the models of those now hidden and rebuilds those now shown.
    if (FrameVisibilityChanged(newState, changed))
        InvalidateSubtree(frame);
}

void FrameContentPartDestroy(Frame* frame) {
    FrameContentPart* part = &frame->content;
    ReleaseLayers(part, FRAME_CONTENT_ALL_LAYERS);
    if (FrameDarkening* d = part->darkening) {
        if (d->quad) {
            FrameRenderDrop();
            HandleClose(d->quad);
        }
        delete d;
        part->darkening = nullptr;
        ASSERTMSG(s_material, "s_material");
        // The last darkening closes the material and resets it to null, which
        // FrameContentAddDarkening asserts before creating a new one.
        if (!--s_darkeningCount) {
            HandleClose(s_material);
            s_material = nullptr;
        }
    }
    if (s_caretPart == part)
        s_caretPart = nullptr;
    // Unlinked through the link itself, because the part may be in Fades, in Destroys or in the
    // local list of a running AdvanceFades; likewise for the repaint lists.
    ListUnlink(&part->fadeLink);
    ListUnlink(&part->repaintLink);
    part->layers.Destroy();
}

// Only empties the lists and forgets the caret. Models, darkenings and the shared material are
// freed per frame in FrameContentPartDestroy.
void FrameContentReset() {
    Repaints().UnlinkAll();
    Fades().UnlinkAll();
    Destroys().UnlinkAll();
    Darkenings().UnlinkAll();
    s_layerInvalid = 0;
    s_caretTime = 0;
    s_caretPhase = 1;
    s_caretPart = nullptr;
}

// The path by which models enter a layer. It grows the layer array on demand, gives the models the
// frame's present opacity and drops the cached command list, which does not know them yet.
void FrameContentAddModels(FrameContentPart* part, uint32_t count, const HGrModel* models, uint32_t layer,
                           bool owned) {
    ASSERTMSG(count, "modelCount");
    ASSERTMSG(models, "models");
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    ASSERTMSG(s_layerInvalid & (1u << layer), "s_layerInvalid & 1 << layer");
    if (part->layers.Count() <= layer)
        part->layers.SetCount(layer + 1);
    TArray<HGrModel>& target = part->layers[layer];
    // Taken from the whole parent chain, so content painted in the middle of a fade matches what
    // is already on screen.
    uint32_t a = AlphaOf(FrameGetEffectiveOpacity(part));
    bool custom = (part->frame->state & FRAME_STATE_CUSTOM_OPACITY) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        HGrModel model = owned ? models[i] : static_cast<HGrModel>(HandleDuplicate(models[i]));
        target.Add(model);
        // Frames with custom opacity apply it themselves, so their models get no alpha here; at
        // 255 the call is spared.
        if (!custom && a != 255)
            GrModelSetAlpha(model, a);
    }
    FrameRenderDrop();
    // A new caret model starts hidden unless this frame holds the caret and the blink is in its
    // shown half.
    if (layer == FRAME_CONTENT_CARET_LAYER && !(part == s_caretPart && s_caretPhase))
        ShowCaret(part, false);
}

// Elements 1 and 3 keep the models and only attach new transforms, at once and without messages.
// The others queue a repaint for the next pass. The mask is read for element 4 only.
void FrameContentInvalidate(FrameContentPart* part, uint32_t element, uint32_t layerMask) {
    switch (element) {
        case 0:
        case 2: MakeInvalid(part, FRAME_CONTENT_ALL_LAYERS); break;
        case 1:
        case 3: RenewTransforms(part, FRAME_CONTENT_ALL_LAYERS); break;
        case 4: MakeInvalid(part, layerMask); break;
        default: ASSERT_SWITCH(element);
    }
}

// The result tells whether the layer has an entry, not whether it holds models: an emptied layer
// still returns 1. The buffer receives the bare handles without new references, so they must not
// be used after the layer is released.
uint32_t FrameContentCollect(FrameContentPart* part, uint32_t layer, TArray<HGrModel>* buffer) {
    if (layer == 0 && part->darkening && part->darkening->quad)
        buffer->Add(part->darkening->quad);
    if (layer >= part->layers.Count())
        return 0;
    const TArray<HGrModel>& models = part->layers[layer];
    buffer->Append(models.Ptr(), models.Count());
    return 1;
}

// Multiplies up the parent chain, stopping after a popup or overlay. A frame at 0.5 under a parent
// at 0.5 gives 0.25, but a popup at 0.8 stays at 0.8 whatever its parent has.
float FrameGetEffectiveOpacity(const FrameContentPart* part) {
    float x = 1.0f;
    for (const Frame* f = part->frame; f; f = FrameGetParent(f)) {
        x *= f->content.opacity;
        if (f->styles & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            break;
    }
    return std::fmin(std::fmax(x, 0.0f), 1.0f);
}

void FrameContentSetOpacity(FrameContentPart* part, float opacity) {
    ASSERTMSG(opacity >= 0.0f, "opacity >= 0.0f");
    ASSERTMSG(opacity <= 1.0f, "opacity <= 1.0f");
    // Written as a negated range test so that a NaN, which fails every comparison, is refused as
    // well.
    if (!(opacity >= 0.0f && opacity <= 1.0f) || opacity == part->opacity)
        return;
    part->opacity = opacity;
    // A running fade continues from the new value.
    if (part->fadeLink.IsLinked())
        part->fadeElapsed = FadeStartElapsed(part);
    ApplyOpacity(part->frame, FrameGetEffectiveOpacity(part));
}

// Starting part way shortens a fade: from 0 to 1 over 2 s at a current opacity of 0.25, it begins
// at 0.5 s and lasts 1.5 s. Even with zero seconds it ends only at the next AdvanceFades.
void FrameContentFade(FrameContentPart* part, float sourceOpacity, float targetOpacity, float seconds,
                      uint32_t flags) {
    ASSERTMSG(seconds >= 0.0f, "seconds >= 0.0f");
    ASSERTMSG(sourceOpacity >= 0.0f, "sourceOpacity >= 0.0f");
    ASSERTMSG(sourceOpacity <= 1.0f, "sourceOpacity <= 1.0f");
    ASSERTMSG(targetOpacity >= 0.0f, "targetOpacity >= 0.0f");
    ASSERTMSG(targetOpacity <= 1.0f, "targetOpacity <= 1.0f");
    Frame* frame = part->frame;
    FrameId id = frame->msg.m_id;
    if (flags & FRAME_FADE_FROM_SOURCE) {
        FrameContentSetOpacity(part, sourceOpacity);
        if (!FrameAlive(id, frame))
            return;
    }
    part->fadeDuration = seconds;
    part->fadeFlags = flags;
    part->sourceOpacity = sourceOpacity;
    part->targetOpacity = targetOpacity;
    // Must follow the four assignments, since FadeStartElapsed reads them from the part.
    part->fadeElapsed = FadeStartElapsed(part);
    // Also takes the part out of Destroys, so a new fade cancels a destruction still pending from
    // an earlier one.
    Fades().LinkTail(part);
}

// The order matters: a frame whose fade ends here is destroyed only in the next update, and layers
// invalidated after RepaintAll also wait until then.
void FrameContentUpdate(float seconds) {
    RepaintAll();
    DestroyFaded();
    BlinkCaret(seconds);
    AdvanceFades(seconds);
    AgeDarkenings(seconds);
}

// ---------------------------------------------------------------------------
// Public entries

void FrameAddContentImage(FrameId frameId, const FrameRect* rect, HFrameImageList imgList, uint32_t index,
                          uint32_t layer, HGrModel* model) {
    ASSERTMSG(rect, "rect");
    ASSERTMSG(imgList, "imgList");
    FrameContentPart* part = Painting(frameId, layer);
    if (!part || !rect || !imgList)
        return;
    Coord2f texDims, texPos;
    // The material handle is this function's own to close once the quad is built.
    HGrMaterial material = FrameImageListGetImage(imgList, index, &texDims, &texPos);
    FrameRect r = Snapped(rect);
    HGrModel built = FrameModelQuad(&r, texPos, {texPos.x + texDims.x, texPos.y + texDims.y}, material);
    HandleClose(material);
    AddBuilt(part, built, layer, model);
}

void FrameAddContentQuad(FrameId frameId, const FrameRect* rect, HGrMaterial material, const Coord2f* texPos,
                         const Coord2f* texSize, uint32_t layer, HGrModel* model) {
    ASSERTMSG(rect, "rect");
    ASSERTMSG(material, "material");
    ASSERTMSG(texPos && texSize, "texPos && texSize");
    FrameContentPart* part = Painting(frameId, layer);
    if (!part || !rect || !material || !texPos || !texSize)
        return;
    FrameRect r = Snapped(rect);
    // Position and size become two corners: a position of 0.25 with a size of 0.5 spans 0.25 to
    // 0.75.
    HGrModel built = FrameModelQuad(&r, *texPos, {texPos->x + texSize->x, texPos->y + texSize->y}, material);
    AddBuilt(part, built, layer, model);
}

void FrameAddContentSolid(FrameId frameId, const FrameRect* rect, uint32_t color, uint32_t flags, uint32_t layer,
                          HGrModel* model) {
    ASSERTMSG(rect, "rect");
    FrameContentPart* part = Painting(frameId, layer);
    if (!part || !rect)
        return;
    HGrMaterial material = GrMaterialCreateSolid(color, 0x3E0, flags);
    FrameRect r = Snapped(rect);
    HGrModel built = FrameModelQuad(&r, {0, 0}, {1, 1}, material);
    HandleClose(material);
    AddBuilt(part, built, layer, model);
}

// Only a null pointer makes this return false. The power-of-two sizes and the width being at least
// the height are asserted but do not change the result.
static bool ArtOk(const char16_t* artFilename, const Coord2f* artDims) {
    ASSERTMSG(artDims, "artDims");
    if (!artDims)
        return false;
    ASSERTMSG(MathIsPow2((uint32_t)artDims->x), "MathIsPow2(artDims.x)");
    ASSERTMSG(MathIsPow2((uint32_t)artDims->y), "MathIsPow2(artDims.y)");
    ASSERTMSG(artDims->x >= artDims->y, "artDims.x >= artDims.y");
    ASSERTMSG(artFilename, "artFilename");
    return artFilename != nullptr;
}

void FrameAddContentArt(FrameId frameId, const FrameRect* rect, const char16_t* artFilename,
                        const Coord2f* artDims, const Coord2f* texPos, const Coord2f* texSize, uint32_t texOp,
                        uint32_t flags, uint32_t layer, HGrModel* model) {
    ASSERTMSG(rect, "rect");
    ASSERTMSG(texPos && texSize, "texPos && texSize");
    FrameContentPart* part = Painting(frameId, layer);
    if (!part || !rect || !texPos || !texSize || !ArtOk(artFilename, artDims))
        return;
    FrameRect r = Snapped(rect);
    // Tested after snapping, as a thin rectangle may lose its last width or height there. No model
    // is built and the caller gets null.
    if (r.x0 == r.x1 || r.y0 == r.y1) {
        if (model)
            *model = nullptr;
        return;
    }
    HGrModel built = FrameModelArtImage(&r, artFilename, *artDims, *texPos, *texSize, texOp, flags);
    AddBuilt(part, built, layer, model);
}

void FrameAddContentArtFrame(FrameId frameId, const FrameRect* rect, const FrameInsets* corners,
                             const char16_t* artFilename, const Coord2f* artDims, uint32_t texOp, uint32_t flags,
                             uint32_t layer, HGrModel* model) {
    ASSERTMSG(rect, "rect");
    ASSERTMSG(corners, "corners");
    FrameContentPart* part = Painting(frameId, layer);
    if (!part || !rect || !corners || !ArtOk(artFilename, artDims))
        return;
    FrameRect r = Snapped(rect);
    HGrModel built = FrameModelNinePart(&r, corners, artFilename, *artDims, texOp, flags);
    AddBuilt(part, built, layer, model);
}

void FrameAddContentArtFrameThirds(FrameId frameId, const FrameRect* rect, const char16_t* artFilename,
                                   const Coord2f* artDims, uint32_t texOp, uint32_t flags, uint32_t layer,
                                   HGrModel* model) {
    ASSERTMSG(artDims, "artDims");
    if (!artDims)
        return;
    // The thirds are not rounded: art of 64 by 32 gives corners of about 21.33 by 10.67.
    FrameInsets corners = {artDims->x / 3, artDims->y / 3, artDims->x / 3, artDims->y / 3};
    FrameAddContentArtFrame(frameId, rect, &corners, artFilename, artDims, texOp, flags, layer, model);
}

// A count of zero is accepted and does nothing; only a nonzero count with a null array trips the
// assert.
void FrameSetContentModels(FrameId frameId, uint32_t modelCount, const HGrModel* models, uint32_t layer) {
    ASSERTMSG(!modelCount || models, "!modelCount || models");
    FrameContentPart* part = PartOf(frameId);
    if (!part || !LayerOk(layer) || !modelCount || !models)
        return;
    FrameContentAddModels(part, modelCount, models, layer, false);
}

void FrameDrawText(FrameId frameId, const char16_t* text, uint32_t length, const FrameRect* rect,
                   uint32_t layoutFlags, int32_t style, uint32_t effectFlags, uint32_t color,
                   FrameTextParams* params, TArray<HGrModel>* models, uint32_t layer) {
    ASSERTMSG(text, "text");
    ASSERTMSG(rect, "rect");
    FrameContentPart* part = Painting(frameId, layer);
    if (!part || !text || !rect)
        return;
    FrameTellTextShown(frameId, text, length);
    TArray<HGrModel> temporary;
    TArray<HGrModel>* target = models ? models : &temporary;
    // Models already in the caller's array must not be added again: with 3 present and 2 appended
    // by the layout, only those from index 3 go to the layer.
    uint32_t first = target->Count();
    FrameTextLayout(part->frame->text, text, length, rect, layoutFlags, style, effectFlags, color, params, target);
    // The temporary array's handles pass to the layer, while the caller's array keeps its own and
    // the layer duplicates them. Text that yields no models skips the call, which asserts a
    // nonzero count.
    if (target->Count() > first)
        FrameContentAddModels(part, target->Count() - first, target->Ptr() + first, layer, !models);
}

void FrameDrawTextParams(FrameId frameId, const FrameDrawTextRecord* record) {
    ASSERTMSG(record, "params");
    if (!record)
        return;
    FrameDrawText(frameId, record->text, record->length, &record->rect, record->layoutFlags,
                  FRAME_TEXT_STYLE_DEFAULT, record->effectFlags, 0, record->params, record->models,
                  FRAME_CONTENT_TEXT_LAYER);
}

void FrameInvalidateContent(FrameId frameId) {
    if (FrameContentPart* part = PartOf(frameId))
        FrameContentInvalidate(part, 4, FRAME_CONTENT_ALL_LAYERS);
}

void FrameInvalidateContentLayers(FrameId frameId, uint32_t layerFlags) {
    ASSERTMSG(layerFlags, "flags");
    FrameContentPart* part = PartOf(frameId);
    // An empty mask stops here, because MakeInvalid would still queue the part with nothing to
    // paint.
    if (part && layerFlags)
        FrameContentInvalidate(part, 4, layerFlags);
}

void FrameSetOpacity(FrameId frameId, float opacity) {
    if (FrameContentPart* part = PartOf(frameId))
        FrameContentSetOpacity(part, opacity);
}

// The frame's own opacity without its ancestors', or 0 for an unknown frame.
float FrameGetOpacity(FrameId frameId) {
    FrameContentPart* part = PartOf(frameId);
    return part ? part->opacity : 0.0f;
}

void FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds, uint32_t flags) {
    if (FrameContentPart* part = PartOf(frameId))
        FrameContentFade(part, sourceOpacity, targetOpacity, seconds, flags);
}

// Other messages, and a message without a record, go to FrameDefProc. Painting checks the layer
// before it indexes the colour table.
int32_t FrameLayerColorProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId != FRAME_MSG_CONTENT || !first)
        return FrameDefProc(hdr, first, second);
    const auto* add = reinterpret_cast<const FrameContentMsg*>(first);
    ASSERTMSG(add->layer < FRAME_CONTENT_LAYERS, "add.layer < arrsize(s_layerColor)");
    FrameContentPart* part = Painting(hdr->frameId, add->layer);
    if (!part)
        return 0;
    HGrMaterial material = GrMaterialCreateSolid(s_layerColor[add->layer], 0x3E0, 0);
    FrameRect r = Snapped(&add->rect);
    HGrModel built = FrameModelQuad(&r, {0, 0}, {1, 1}, material);
    HandleClose(material);
    AddBuilt(part, built, add->layer, add->model);
    return 0;
}

// ---------------------------------------------------------------------------
// Views for tests

const TArray<HGrModel>* FrameContentLayer(FrameId frameId, uint32_t layer) {
    // Null means the layer never got an entry; a layer that was filled and then released gives an
    // empty array instead.
    FrameContentPart* part = PartOf(frameId);
    return part && layer < part->layers.Count() ? &part->layers[layer] : nullptr;
}

uint32_t FrameContentInvalidLayers(FrameId frameId) {
    FrameContentPart* part = PartOf(frameId);
    return part ? part->invalid : 0;
}

// Appends to the array without clearing it, and leaves the list as it is.
void FrameContentRepaintOrder(TArray<FrameId>* out) {
    for (FrameContentPart* part = Repaints().Head(); part; part = Repaints().Next(part))
        out->Add(part->frame->msg.m_id);
}

// Null also for a modal frame whose layer 0 has not been painted yet, since BuildDarkening makes
// the quad only then.
HGrModel FrameContentDarkening(FrameId frameId) {
    FrameContentPart* part = PartOf(frameId);
    return part && part->darkening ? part->darkening->quad : nullptr;
}
