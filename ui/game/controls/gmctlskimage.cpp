/*
 * Draws a skill's icon inside a frame cell and stacks effect children over it. The window
 * procedure stores one SkillImage per frame, and its messages change the skill, the agent and the
 * overlays. Material and model are built on demand by EnsureModel and thrown away by DropDrawing
 * when skill or desaturation changes. Textures, geosets and the empty materials are shared by the
 * class and live from its registration to its unregistration. UpdateOverlays decides which
 * competing overlays are visible, and UpdateRequirements maintains the marks for combos and
 * weapons.
 */
#include "ui/game/controls/gmctlskimage.h"

#include <cmath>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmargin.h"
#include "engine/frame/frmouse.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "ui/game/controls/gmctlskimageeffect.h"

using Controls::SkillImage;

// Shared by the images of the class: ClassInit fills these and ClassShutdown closes and nulls
// them, so they are null outside that span.
HGrTexture SkillImage::sm_desaturationFallbackTexture = nullptr;
HGrTexture SkillImage::sm_framesTexture = nullptr;
HGrMaterial SkillImage::sm_emptySkillMaterial = nullptr;
HGrMaterial SkillImage::sm_emptySkillDesaturatedMaterial = nullptr;
HGrGeoset SkillImage::sm_iconGeosets[SKILL_IMAGE_GEOSETS] = {};

namespace {

// The first id that is out of range: SetSkill accepts 1 to 3432 and shows anything from 3433 on as
// no skill.
constexpr uint32_t SKILLS_HELD = 3433;
constexpr uint32_t ICON_RENDER_LAYER = 6;
constexpr uint32_t ICON_LAYER = 5;
// Bit 5, or 0x20, stands for content layer 5 in paint and invalidate masks. ICON_RENDER_LAYER is a
// separate number, which goes to the model.
constexpr uint32_t ICON_LAYER_MASK = 1u << ICON_LAYER;
constexpr uint32_t FALLBACK_COLOR = 0xC0404040;
constexpr uint32_t ICON_RENDER_FLAGS = 994;
constexpr uint32_t CAP_CONVERT = 0x8000;
constexpr uint32_t CAP_KEEP = 0x200;

// An empty table stands in until services are installed, so the pointer is not null, but its
// entries are and have to be tested before a call.
const GmSkImageServices s_none = {};
const GmSkImageServices* s_services = &s_none;

// Cells of the frames texture by geoset: top-left pixel.
constexpr uint32_t CELLS[SKILL_IMAGE_GEOSETS][2] = {
    {0, 56},   {56, 56},  {112, 56}, {168, 56}, {0, 112},  {56, 112},
    {112, 0},  {168, 0},  {0, 0},    {56, 0},   {112, 112}, {168, 112},
};

// Two texture coordinate sets: the first addresses the icon, the second the cell in the frames
// texture. The field order has to match the vertex format given to GrGeosetCreate.
struct IconVertex {
    float x, y, z;
    float u0, v0, u1, v1;
};

// Builds a unit square that Paint scales to the frame's size, so one geoset per cell serves icons
// of any size. The icon's coordinates run from 0.0625 to 0.9375, which cuts a sixteenth off each
// edge.
HGrGeoset BuildIconGeoset(uint32_t g) {
    const float px = (float)CELLS[g][0], py = (float)CELLS[g][1];
    // Cells are 56 pixels wide in a 256 pixel texture, pulled in by half a texel so that filtering
    // does not pick up the neighbouring cell. For geoset 1, which starts at pixel 56, u runs from
    // 0.2207 to 0.4355.
    const float fu0 = px / 256 + 1.0f / 512, fu1 = (px + 56) / 256 - 1.0f / 512;
    // The y axis points up while v grows downwards, so the bottom vertices take the larger v.
    const float fvBottom = (py + 56) / 256 - 1.0f / 512, fvTop = py / 256 + 1.0f / 512;
    const IconVertex v[4] = {
        {0, 0, 0, 0.0625f, 0.9375f, fu0, fvBottom},
        {1, 0, 0, 0.9375f, 0.9375f, fu1, fvBottom},
        {0, 1, 0, 0.0625f, 0.0625f, fu0, fvTop},
        {1, 1, 0, 0.9375f, 0.0625f, fu1, fvTop},
    };
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | (GR_FVF_TEXCOORD0 << 0) | (GR_FVF_TEXCOORD0 << 1), v, 6, indices, 0);
}

// The icon over its frame: the frames cell blended over the icon by its
// alpha; desaturated, the icon is first greyed by the fallback colour.
HGrMaterial SkillImageCreateMaterial(HGrTexture icon, bool desaturated) {
    // Without its art (an archive that lacks it) the icon draws nothing.
    if (!icon || !SkillImage::sm_framesTexture || !SkillImage::sm_desaturationFallbackTexture)
        return nullptr;
    // The grey layer goes between icon and frame, so the frame keeps its colours. Icon and grey
    // read coordinate set 0, the frame reads set 1.
    if (desaturated) {
        HGrTexture textures[3] = {icon, SkillImage::sm_desaturationFallbackTexture, SkillImage::sm_framesTexture};
        const uint32_t ops[3] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
        const uint32_t flags[3] = {0, 0, 0};
        const int32_t sets[3] = {0, 0, 1}, transforms[3] = {0, 0, 0};
        return GrMaterialCreate(3, textures, ops, flags, sets, transforms, ICON_RENDER_FLAGS, 0);
    }
    HGrTexture textures[2] = {icon, SkillImage::sm_framesTexture};
    const uint32_t ops[2] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND};
    const uint32_t flags[2] = {0, 0};
    const int32_t sets[2] = {0, 1}, transforms[2] = {0, 0};
    return GrMaterialCreate(2, textures, ops, flags, sets, transforms, ICON_RENDER_FLAGS, 0);
}

// The row is cleared first, so a caller that ignores a false result works with type 0 and no flags
// and ends in its default case.
bool Row(uint32_t skill, GmSkImageRow* row) {
    *row = {};
    return skill && s_services->row && s_services->row(skill, row);
}

// Creates the shared drawing objects when the frame class is registered. The cache reference is
// taken first because the conversion and the empty icon go through the cache, and the frames
// texture must exist before the empty materials are made from it.
void ClassInit() {
    SkillImageCacheAddRef();
    SkillImage::sm_desaturationFallbackTexture = GrTextureCreateSolid(FALLBACK_COLOR);
    char16_t name[3];
    FileIdToName(SKILL_IMAGE_FRAMES_ART, name);
    SkillImage::sm_framesTexture = GrTextureCreateFromFile(name, GR_TEXTURE_FULL_DETAIL);
    const uint32_t caps = s_services->deviceCaps ? s_services->deviceCaps() : 0;
    // Conversion is skipped just when CAP_CONVERT is set and CAP_KEEP is clear. Caps of 0x8000
    // skip it; 0, which is also the value without a caps service, and 0x8200 turn on DXT1 at 64 by
    // 64. It is set before the first icon is requested.
    if (!((caps & CAP_CONVERT) && !(caps & CAP_KEEP))) {
        const uint32_t format = GR_FMT_DXT1;
        const Coord2u dims = {64, 64};
        SkillImage::s_iconTextureCache->SetConversion(&format, &dims);
    }
    HGrTexture empty = nullptr;
    SkillImage::s_iconTextureCache->AddRef(SKILL_IMAGE_EMPTY_ART, &empty);
    SkillImage::sm_emptySkillDesaturatedMaterial = SkillImageCreateMaterial(empty, true);
    SkillImage::sm_emptySkillMaterial = SkillImageCreateMaterial(empty, false);
    // This closes the local handle alone; the cache's own reference to the empty art is held until
    // ClassShutdown releases it.
    HandleCloseSafe(empty);
    // Counts down from the last index to 0: the test reads g before the decrement, so the unsigned
    // value does not wrap inside the body. The assertion catches a second registration without a
    // shutdown between.
    for (uint32_t g = SKILL_IMAGE_GEOSETS; g-- > 0;) {
        ASSERTMSG(!SkillImage::sm_iconGeosets[g], "!sm_iconGeosets[g]");
        SkillImage::sm_iconGeosets[g] = BuildIconGeoset(g);
    }
}

// Undoes ClassInit. The cache is released last, because releasing the empty art and clearing the
// conversion still need it.
void ClassShutdown() {
    HandleCloseSafe(SkillImage::sm_desaturationFallbackTexture);
    SkillImage::sm_desaturationFallbackTexture = nullptr;
    SkillImage::s_iconTextureCache->Release(SKILL_IMAGE_EMPTY_ART);
    HandleCloseSafe(SkillImage::sm_emptySkillMaterial);
    HandleCloseSafe(SkillImage::sm_emptySkillDesaturatedMaterial);
    HandleCloseSafe(SkillImage::sm_framesTexture);
    SkillImage::sm_emptySkillMaterial = SkillImage::sm_emptySkillDesaturatedMaterial = nullptr;
    SkillImage::sm_framesTexture = nullptr;
    for (uint32_t g = SKILL_IMAGE_GEOSETS; g-- > 0;) {
        HandleCloseSafe(SkillImage::sm_iconGeosets[g]);
        SkillImage::sm_iconGeosets[g] = nullptr;
    }
    SkillImage::s_iconTextureCache->SetConversion(nullptr, nullptr);
    SkillImageCacheRelease();
}

// Children are looked up by code each time instead of being stored, so one that has been destroyed
// leaves no stale id behind. A result of 0 means the overlay is absent, which the callers use as
// state.
FrameId Child(const SkillImage* image, int32_t code) {
    return FrameGetChild(image->m_frameId, code);
}

// Makes an effect child with its mouse flags cleared. The layer sets the stacking: callers give
// each code a number of its own, from 0 for the pending mark to 14 for the capture effect. Returns
// 0 if the frame could not be created.
FrameId CreateChild(SkillImage* image, int32_t code, int32_t layer, FrameProc proc, void* param,
                    uint32_t styles = 0x80) {
    FrameId child = FrameCreate(image->m_frameId, styles, code, proc, param, nullptr);
    if (!child)
        return 0;
    FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
    FrameSetLayer(child, layer);
    return child;
}

// Frees this image's model and material and invalidates its content layer, so that the next paint
// rebuilds them through EnsureModel. Needed after a change of skill or desaturation, since the
// built objects would otherwise be reused as they are.
void DropDrawing(SkillImage* image) {
    HandleCloseSafe(image->iconModel);
    HandleCloseSafe(image->material);
    image->iconModel = nullptr;
    image->material = nullptr;
    FrameInvalidateContentLayers(image->m_frameId, ICON_LAYER_MASK);
}

// Settles which overlays may be seen together. The cover hides clock, pulse and adrenaline; a
// clock hides the pulse. The mask collects what is shown, and the idle effect appears when it
// stays 0. With clock, pulse and adrenaline present and no cover, the clock gives 0x8, the pulse
// is hidden, adrenaline makes it 0x9 and the idle effect is off. Call it after one of these
// children comes or goes.
void UpdateOverlays(SkillImage* image) {
    uint32_t mask = 0;
    FrameId cover = Child(image, SKILL_IMAGE_CHILD_COVER);
    if (cover)
        mask |= 0x2;
    if (FrameId clock = Child(image, SKILL_IMAGE_CHILD_CLOCK)) {
        FrameShow(clock, mask == 0);
        if (!mask)
            mask |= 0x8;
    }
    bool pulseShown = false;
    if (FrameId pulse = Child(image, SKILL_IMAGE_CHILD_PULSE)) {
        pulseShown = mask == 0;
        FrameShow(pulse, pulseShown);
        if (pulseShown)
            mask |= 0x4;
    }
    if (FrameId adrenaline = Child(image, SKILL_IMAGE_CHILD_ADRENALINE)) {
        // Tests cover and pulse instead of the mask, so adrenaline remains visible next to a
        // clock.
        const bool show = !cover && !pulseShown;
        FrameShow(adrenaline, show);
        if (show)
            mask |= 0x1;
    }
    if (FrameId requirements = Child(image, SKILL_IMAGE_CHILD_REQUIREMENTS)) {
        uint32_t failed = 0;
        // The child holds the failed state and writes it through the pointer; a failure does not
        // hide other overlays but does suppress the idle effect.
        FrameSendMsg(requirements, SKILL_EFFECT_MSG_SET, 0, (uintptr_t)&failed);
        if (failed)
            mask |= 0x10;
    }
    // Unlike the overlays above, which are shown and hidden, the idle child is created and
    // destroyed. image->idle is just the request; the mask can overrule it.
    const bool idleShown = image->idle && !mask;
    FrameId idle = Child(image, SKILL_IMAGE_CHILD_IDLE);
    if (idleShown && !idle)
        CreateChild(image, SKILL_IMAGE_CHILD_IDLE, 7, SkillImageEffectImageProc, nullptr);
    else if (!idleShown && idle)
        FrameDestroy(idle);
}

// Works out the combo the skill provides, the combo it needs and the weapon it needs, and hands
// them to one child. Without the warning style the needed combo is passed on whether met or not,
// and the weapon is not looked up. With the style, requirements that are met are dropped, leaving
// the unmet ones and a failed flag.
void UpdateRequirements(SkillImage* image, uint32_t styles) {
    const bool warn = (styles & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS) != 0;
    const uint32_t provided = SkillImageGetProvidedCombo(image->skill);
    uint32_t required = SKILL_IMAGE_COMBO_NONE, weapon = SKILL_IMAGE_WEAPON_NONE;
    bool comboUnmet = false, weaponUnmet = false, failed = false;
    SkillImageGetComboRequirement(image->skill, image->agent, &required, &comboUnmet);
    if (warn) {
        SkillImageGetWeaponRequirement(image->skill, image->agent, &weapon, &weaponUnmet);
        if (!comboUnmet)
            required = SKILL_IMAGE_COMBO_NONE;
        if (!weaponUnmet)
            weapon = SKILL_IMAGE_WEAPON_NONE;
        failed = comboUnmet || weaponUnmet;
    }
    FrameId child = Child(image, SKILL_IMAGE_CHILD_REQUIREMENTS);
    // With nothing to mark the child is removed, and the overlays are settled again because its
    // failed state may have been holding back the idle effect.
    if (provided == SKILL_IMAGE_COMBO_NONE && required == SKILL_IMAGE_COMBO_NONE && weapon == SKILL_IMAGE_WEAPON_NONE) {
        if (child) {
            FrameDestroy(child);
            UpdateOverlays(image);
        }
        return;
    }
    if (!child)
        child = CreateChild(image, SKILL_IMAGE_CHILD_REQUIREMENTS, 1, SkillImageEffectRequirementsProc, nullptr);
    if (!child)
        return;
    const uint32_t values[4] = {provided, required, weapon, failed ? 1u : 0u};
    uint32_t changed = 0;
    // The child reports through the second pointer whether the values changed anything, which
    // spares the overlay pass on repeated updates.
    FrameSendMsg(child, SKILL_EFFECT_MSG_SET_2, (uintptr_t)values, (uintptr_t)&changed);
    if (changed)
        UpdateOverlays(image);
}

// The show messages: the child exists exactly while asked to show.
void ShowChild(SkillImage* image, int32_t code, int32_t layer, FrameProc proc, bool show) {
    // A repeated show or hide does nothing, so an effect that is already running is not restarted.
    FrameId child = Child(image, code);
    if (show && !child)
        CreateChild(image, code, layer, proc, nullptr);
    else if (!show && child)
        FrameDestroy(child);
}

// Switches the image to another skill: drops the drawing, trades the icon reference in the cache,
// then refreshes the progress colour and the requirement marks. The same id again returns early
// and leaves running effects alone.
void SetSkill(SkillImage* image, uint32_t skill, uint32_t styles) {
    // Every window's skill ids pass through here, most of them the server's
    // (bar slots, effects, heroes' bars): one past the table shows no skill.
    if (skill >= SKILLS_HELD) {
        LogMsg(LOG_WARNING, "Skill image: no skill %u, shown as none", skill);
        skill = 0;
    }
    if (skill == image->skill)
        return;
    image->skill = skill;
    DropDrawing(image);
    // The pending child was created for the old icon's file id, so it goes with it; Paint makes a
    // new one if the new file is missing too.
    if (FrameId pending = Child(image, SKILL_IMAGE_CHILD_PENDING))
        FrameDestroy(pending);
    // A nonzero m_skillIconFileId means exactly one cache reference is held. Clearing it with the
    // release keeps Destroy from releasing the same file twice.
    if (image->m_skillIconFileId) {
        SkillImage::s_iconTextureCache->Release(image->m_skillIconFileId);
        image->m_skillIconFileId = 0;
    }
    if (skill) {
        const uint32_t file = s_services->iconFileId ? s_services->iconFileId(skill) : 0;
        // An id above the nameable range is logged and left at 0, so no cache reference is taken
        // and the image draws with the empty material.
        if (file && file <= FILE_ID_MAX_NAMED) {
            image->m_skillIconFileId = file;
            // Passes no output pointer: this registers the use, and EnsureModel fetches the
            // texture later.
            SkillImage::s_iconTextureCache->AddRef(file, nullptr);
        } else if (file) {
            LogMsg(LOG_WARNING, "Skill image: skill %u names no icon file (%u)", skill, file);
        }
    }
    if (FrameId progress = Child(image, SKILL_IMAGE_CHILD_PROGRESS))
        FrameSendMsg(progress, SKILL_EFFECT_MSG_SET, SkillImageGetTypeColor(skill, styles), 0);
    UpdateRequirements(image, styles);
}

// Builds whatever is missing of material and model and leaves the rest. If the icon texture is not
// there yet the material stays null, no model is made, and the next paint tries again.
void EnsureModel(SkillImage* image, uint32_t styles) {
    if (!image->material) {
        if (image->skill && image->m_skillIconFileId) {
            HGrTexture icon = nullptr;
            SkillImage::s_iconTextureCache->GetTexture(image->m_skillIconFileId, &icon);
            image->material = SkillImageCreateMaterial(icon, image->desaturated != 0);
            HandleCloseSafe(icon);
        } else {
            HGrMaterial empty = image->desaturated ? SkillImage::sm_emptySkillDesaturatedMaterial
                                                   : SkillImage::sm_emptySkillMaterial;
            // The shared material is duplicated so that each image owns its handle, and
            // DropDrawing can close it without knowing where it came from.
            image->material = empty ? static_cast<HGrMaterial>(HandleDuplicate(empty)) : nullptr;
        }
    }
    if (!image->iconModel && image->material) {
        HGrGeometry geoset = SkillImage::sm_iconGeosets[SkillImageGetGeoset(image->skill, styles)];
        image->iconModel = GrModelCreate(1, &geoset, &image->material, nullptr, nullptr);
        if (image->iconModel)
            GrModelSetLayer(image->iconModel, ICON_RENDER_LAYER);
    }
}

// Builds and places the icon when the paint covers its layer, then checks whether the icon file is
// still awaited.
void Paint(SkillImage* image, const FramePaintMsg* paint, uint32_t styles) {
    if (!(paint->layers & ICON_LAYER_MASK))
        return;
    EnsureModel(image, styles);
    if (image->iconModel && paint->width > 0 && paint->height > 0) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        // The geoset is a unit square with its origin at the corner, so the frame's size is the
        // scale itself: 56 by 56 stretches it to 56 units each way. The push and pop leave the
        // caller's world transform as it was.
        const Coord3f scale = {paint->width, paint->height, 1}, offset = {0, 0, 0};
        GrTransformScaleOffset(GR_TRANSFORM_WORLD, &scale, &offset);
        GrModelSetTransform(image->iconModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        FrameSetContentModels(image->m_frameId, 1, &image->iconModel, ICON_LAYER);
    }
    // The file id travels in the creation parameter. A missing archive service counts as a missing
    // file, and the child check prevents a second pending mark on later paints.
    if (image->m_skillIconFileId && !Child(image, SKILL_IMAGE_CHILD_PENDING) &&
        !(s_services->archiveHasFile && s_services->archiveHasFile(image->m_skillIconFileId))) {
        CreateChild(image, SKILL_IMAGE_CHILD_PENDING, 0, SkillImageEffectPendingProc,
                    reinterpret_cast<void*>((uintptr_t)image->m_skillIconFileId));
    }
}

// Frees what the image owns without invalidating the frame, which is going away. The cache pointer
// is tested because it may be gone already.
void Destroy(SkillImage* image) {
    HandleCloseSafe(image->iconModel);
    HandleCloseSafe(image->material);
    if (image->m_skillIconFileId && SkillImage::s_iconTextureCache)
        SkillImage::s_iconTextureCache->Release(image->m_skillIconFileId);
    delete image;
}

// Copies two floats out of a message. A null pointer gives 0 and 0, which the progress and clock
// messages take as a request to remove their child.
const float* Pair(uintptr_t first, float pair[2]) {
    pair[0] = pair[1] = 0;
    if (first) {
        pair[0] = reinterpret_cast<const float*>(first)[0];
        pair[1] = reinterpret_cast<const float*>(first)[1];
    }
    return pair;
}

}  // namespace

// Stores the pointer, not a copy, so the table must stay alive. Install it before the frame class
// is registered, because ClassInit asks for the device caps once.
void GmSkImageSetServices(const GmSkImageServices* services) {
    s_services = services ? services : &s_none;
}

const GmSkImageServices& GmSkImageGetServices() {
    return *s_services;
}

// Makes a textured rectangle from left, bottom, right and top, with texPos at the upper left of
// the picture since v grows downwards. Returns null if geoset or model cannot be made.
HGrModel SkillImageCreateQuad(const float rect[4], HGrMaterial material, const Coord2f& texPos,
                              const Coord2f& texSize) {
    ASSERTMSG(material, "material");
    struct QuadVertex {
        float x, y, z, u, v;
    };
    const QuadVertex v[4] = {
        {rect[0], rect[1], 0, texPos.x, texPos.y + texSize.y},
        {rect[2], rect[1], 0, texPos.x + texSize.x, texPos.y + texSize.y},
        {rect[0], rect[3], 0, texPos.x, texPos.y},
        {rect[2], rect[3], 0, texPos.x + texSize.x, texPos.y},
    };
    const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, v, 6, indices, 0);
    if (!geoset)
        return nullptr;
    HGrGeometry geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // The local geoset handle is closed whether or not the model was made; from here on the
    // geometry lives through the model.
    HandleClose(geoset);
    if (model)
        GrModelSetLayer(model, ICON_RENDER_LAYER);
    return model;
}

// Picks the progress colour. No skill gives white, and without the type-frame style skills share
// one colour. An id without a row falls to the default colour.
uint32_t SkillImageGetTypeColor(uint32_t skill, uint32_t styles) {
    GmSkImageRow row;
    if (!skill)
        return 0xFFFFFFFF;
    if (!(styles & GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME))
        return 0xFFC3C1BB;
    Row(skill, &row);
    switch (row.type) {
        case 4: return 0xFFE93DB5;
        case 8: return 0xFFDFB13E;
        case 6: return row.profession == 10 ? 0xFFBE9F49 : 0xFFA8D438;
        default: return 0xFF4E9C49;
    }
}

// Picks the frame cell as an even base plus 1 when flag 0x4 is set. With the type-frame style,
// type 6 of profession 10 with that flag gives 10 + 1 = 11, the last row of CELLS; without the
// style the result is 8 or 9. A new base must stay within SKILL_IMAGE_GEOSETS.
uint32_t SkillImageGetGeoset(uint32_t skill, uint32_t styles) {
    if (!skill)
        return 8;
    GmSkImageRow row;
    Row(skill, &row);
    const uint32_t elite = (row.flags & 0x4) ? 1 : 0;
    if (!(styles & GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME))
        return 8 + elite;
    switch (row.type) {
        case 8: return 0 + elite;
        case 6: return (row.profession == 10 ? 10 : 2) + elite;
        case 4: return 4 + elite;
        default: return 6 + elite;
    }
}

// The row's combo field takes precedence over its type. The returned index uses the numbering of
// SkillImageGetComboRequirement, where combo 3 is also index 0.
uint32_t SkillImageGetProvidedCombo(uint32_t skill) {
    GmSkImageRow row;
    if (!skill || !Row(skill, &row))
        return SKILL_IMAGE_COMBO_NONE;
    switch (row.combo) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 0;
        default: break;
    }
    switch (row.type) {
        case 4: return 4;
        case 6: return 3;
        case 25: return 5;
        default: return SKILL_IMAGE_COMBO_NONE;
    }
}

void SkillImageGetComboRequirement(uint32_t skill, uint32_t agent, uint32_t* index, bool* unmet) {
    *index = SKILL_IMAGE_COMBO_NONE;
    *unmet = false;
    GmSkImageRow row;
    const uint32_t controlled = s_services->controlledAgent ? s_services->controlledAgent() : 0;
    // Requirements are judged for the controlled agent alone; for others the outputs keep their
    // defaults of none and met. Agent 0 is refused even when no agent is controlled, where both
    // would be 0.
    if (!agent || agent != controlled || !skill || !Row(skill, &row))
        return;
    const uint32_t required = row.comboRequirement & 0x1F;
    if (!required)
        return;
    // Stays 0 without a valid target of allegiance 2 or 3, so that any requirement then counts as
    // unmet.
    uint32_t satisfied = 0;
    const uint32_t target = s_services->targetAgent ? s_services->targetAgent() : 0;
    if (target && s_services->agentValid && s_services->agentValid(target)) {
        const uint32_t allegiance = s_services->allegiance ? s_services->allegiance(target) : 0;
        if (allegiance == 2 || allegiance == 3) {
            const uint32_t combo = s_services->comboState ? s_services->comboState(target) : 0;
            const uint32_t status = s_services->status ? s_services->status(target) : 0;
            if (combo == 3)
                satisfied |= 0x1;
            if (combo == 1)
                satisfied |= 0x2;
            if (combo == 2)
                satisfied |= 0x4;
            if (status & 0x80)
                satisfied |= 0x8;
            if (status & 0x800)
                satisfied |= 0x10;
        }
    }
    // Pairs of requirement bit and index, searched in order, so the first required bit supplies
    // the index. If 0x2 is required and the target's combo is 3, satisfied is 0x1, the index is 1
    // and the requirement is unmet.
    static constexpr uint32_t ORDER[5][2] = {{0x2, 1}, {0x4, 2}, {0x1, 0}, {0x8, 3}, {0x10, 4}};
    for (const auto& o : ORDER) {
        if (required & o[0]) {
            *index = o[1];
            break;
        }
    }
    *unmet = (required & ~satisfied) != 0;
}

// Translates the row's weapon mask into one index and compares it with what the agent holds. The
// index is still given when the requirement is met; UpdateRequirements decides whether to show it.
void SkillImageGetWeaponRequirement(uint32_t skill, uint32_t agent, uint32_t* index, bool* unmet) {
    *index = SKILL_IMAGE_WEAPON_NONE;
    *unmet = false;
    GmSkImageRow row;
    if (!agent || !skill || !Row(skill, &row) || !row.weaponRequirement)
        return;
    const uint32_t need = row.weaponRequirement;
    // Masks holding a whole group get a group index, 4 or 5, and must be tested before the single
    // bits, as 0xB9 would otherwise match 0x1 and return index 0.
    if ((need & 0xB9) == 0xB9) {
        *index = 4;
    } else if ((need & 0x46) == 0x46) {
        *index = 5;
    } else {
        static constexpr uint32_t ORDER[7][2] = {{0x1, 0}, {0x2, 1}, {0x8, 2}, {0x10, 3}, {0x20, 6}, {0x40, 7},
                                                 {0x80, 8}};
        for (const auto& o : ORDER) {
            if (need & o[0]) {
                *index = o[1];
                break;
            }
        }
    }
    // With no index there is nothing to compare, and an observer gets the index without a warning.
    if (*index == SKILL_IMAGE_WEAPON_NONE || (s_services->isObserver && s_services->isObserver()))
        return;
    // An item type not listed, or no item at all, leaves bit at 0, which matches no mask and so
    // counts as unmet. Type 15 gives 0x10 and satisfies a need of 0x10 or of 0xB9.
    uint32_t type = 0, bit = 0;
    if (s_services->weaponItemType && s_services->weaponItemType(agent, &type)) {
        switch (type) {
            case 2: bit = 0x1; break;
            case 5: bit = 0x2; break;
            case 15: bit = 0x10; break;
            case 22:
            case 26: bit = 0x4; break;
            case 27: bit = 0x80; break;
            case 32: bit = 0x8; break;
            case 35: bit = 0x20; break;
            case 36: bit = 0x40; break;
            default: break;
        }
    }
    *unmet = (need & bit) == 0;
}

// Class messages are answered first, as they concern the shared objects and no single frame. For
// frame messages param is the address of the slot that holds the SkillImage pointer. Most cases
// return 0 themselves; those that break go on to the default procedure.
int32_t GmCtlSkImageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTERED: ClassInit(); return 0;
        case FRAME_MSG_CLASS_UNREGISTERED: ClassShutdown(); return 0;
        default: break;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& image = *reinterpret_cast<SkillImage**>(hdr->param);
    const FrameId id = hdr->frameId;
    const uint32_t styles = hdr->styles;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!image, "!m_image");
        image = new SkillImage{};
        image->m_frameId = id;
        UpdateRequirements(image, styles);
        // These messages can change whether a requirement is met, so they are registered under the
        // warning style alone. Their handlers below assert that style.
        if (styles & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS) {
            for (uint32_t msg : {0x10000009u, 0x1000000Au, 0x10000020u, 0x100000EDu, 0x100000F0u})
                FrameRegisterMsg(id, msg);
        }
        return FrameDefProc(hdr, first, second);
    }
    // Covers messages that arrive before creation or after the destroy case has nulled the slot.
    if (!image)
        return FrameDefProc(hdr, first, second);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            Destroy(image);
            image = nullptr;
            break;
        case FRAME_MSG_PAINT: Paint(image, reinterpret_cast<const FramePaintMsg*>(first), styles); break;
        case FRAME_MSG_NOTIFY_PARENT: {
            const auto* n = reinterpret_cast<const FrameNotifyRec*>(first);
            // Notification 6 from the clock removes it, after which the overlays are settled again
            // so that a hidden pulse or the idle effect can return.
            if (n && n->controlId == SKILL_IMAGE_CHILD_CLOCK && n->notifyId == 6) {
                FrameDestroy(n->frameId);
                UpdateOverlays(image);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            if (FrameId key = Child(image, SKILL_IMAGE_CHILD_KEY)) {
                const auto* size = reinterpret_cast<const FrameLayoutMsg*>(first);
                FrameRect margins = {0, 0, size ? size->width : 0, size ? size->height : 0};
                FramePlaceInMargins(key, 9, &margins, nullptr);
            }
            break;
        }
        case GM_CTL_SKILL_IMAGE_MSG_PLAY_CAPTURE:
            // One flourish at a time: a repeated message starts it again
            // rather than stacking another.
            if (FrameId running = Child(image, SKILL_IMAGE_CHILD_CAPTURE))
                FrameDestroy(running);
            CreateChild(image, SKILL_IMAGE_CHILD_CAPTURE, 14, SkillCaptureEffectProc, nullptr);
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_GET_ICON_MODEL: {
            auto* out = reinterpret_cast<GmSkImageIconModel*>(first);
            ASSERTMSG(out, "out");
            // The model may be asked for before the first paint, so it is built here if needed.
            // The caller gets a clone, which later drops of this image's own model do not close;
            // without art the result is null.
            EnsureModel(image, styles);
            *out = {image->iconModel ? GrModelClone(image->iconModel) : nullptr, 0, 0, 1, 1};
            return 0;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SET_AGENT:
            if ((uint32_t)first != image->agent) {
                image->agent = (uint32_t)first;
                UpdateRequirements(image, styles);
            }
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE: {
            const auto* a = reinterpret_cast<const uint32_t*>(first);
            const uint32_t charged = a ? a[0] : 0, required = a ? a[1] : 0;
            FrameId child = Child(image, SKILL_IMAGE_CHILD_ADRENALINE);
            // Reaching the requirement removes the child. Null input reads as 0 of 0 and ends here
            // too, so the division below has a nonzero divisor: 50 of 100 gives 0.5.
            if (charged >= required) {
                if (child) {
                    FrameDestroy(child);
                    UpdateOverlays(image);
                }
                return 0;
            }
            if (!child) {
                child = CreateChild(image, SKILL_IMAGE_CHILD_ADRENALINE, 3, SkillImageEffectAdrenalineProc, nullptr);
                UpdateOverlays(image);
            }
            const float progress = (float)charged / (float)required;
            FrameSendMsg(child, SKILL_EFFECT_MSG_SET, (uintptr_t)&progress, 0);
            return 0;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER:
            ASSERTMSG(first, "seconds");
            // The timer has meaning just for an adrenaline child that exists; otherwise the
            // message is dropped.
            if (FrameId child = Child(image, SKILL_IMAGE_CHILD_ADRENALINE))
                FrameSendMsg(child, SKILL_EFFECT_MSG_SET_2, first, 0);
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_0:
            ShowChild(image, SKILL_IMAGE_CHILD_MARK, 8, SkillImageEffectMarkProc, first != 0);
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED:
            // Both sides are reduced to true or false, so a different nonzero value does not cause
            // a rebuild.
            if ((first != 0) != (image->desaturated != 0)) {
                image->desaturated = first != 0;
                DropDrawing(image);
            }
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS: {
            float pair[2];
            Pair(first, pair);
            FrameId child = Child(image, SKILL_IMAGE_CHILD_PROGRESS);
            // A value that is no number counts as none.
            if (!(pair[0] > 0)) {
                if (child)
                    FrameDestroy(child);
                return 0;
            }
            if (!child) {
                child = CreateChild(image, SKILL_IMAGE_CHILD_PROGRESS, 2, SkillImageEffectProgressProc, nullptr);
                // The colour is sent once at creation; SetSkill sends it again when the skill
                // changes.
                FrameSendMsg(child, SKILL_EFFECT_MSG_SET, SkillImageGetTypeColor(image->skill, styles), 0);
            }
            FrameSendMsg(child, SKILL_EFFECT_MSG_SET_2, (uintptr_t)pair, 0);
            return 0;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_4:
            ShowChild(image, SKILL_IMAGE_CHILD_COVER, 11, SkillImageEffectCoverProc, first != 0);
            // The cover takes precedence over other overlays, so they have to be settled again
            // whenever it comes or goes.
            UpdateOverlays(image);
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_5:
            ShowChild(image, SKILL_IMAGE_CHILD_IMAGE_5, 12, SkillImageEffectImageProc, first != 0);
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_SET_KEY: {
            const uint32_t key = (uint32_t)first;
            ASSERTMSG(key <= SKILL_IMAGE_KEY_NONE, "keyIndex <= 117");
            FrameId child = Child(image, SKILL_IMAGE_CHILD_KEY);
            if (key == SKILL_IMAGE_KEY_NONE) {
                if (child)
                    FrameDestroy(child);
                return 0;
            }
            if (!child)
                child = CreateChild(image, SKILL_IMAGE_CHILD_KEY, 10, SkillImageEffectKeyProc, nullptr, 0x100);
            FrameSendMsg(child, SKILL_EFFECT_MSG_SET, key, 0);
            return 0;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_8:
            ShowChild(image, SKILL_IMAGE_CHILD_IMAGE_8, 13, SkillImageEffectImageProc, first != 0);
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_9:
            ShowChild(image, SKILL_IMAGE_CHILD_PULSE, 6, SkillImageEffectPulseProc, first != 0);
            UpdateOverlays(image);
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_10:
            ShowChild(image, SKILL_IMAGE_CHILD_MARK_10, 9, SkillImageEffectMarkProc, first != 0);
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_SET_CLOCK: {
            float pair[2];
            Pair(first, pair);
            FrameId child = Child(image, SKILL_IMAGE_CHILD_CLOCK);
            // The server's times: a clock without a finite, positive length
            // has nothing to show (the clock holds the program to elapsed
            // time within its length).
            if (!(pair[0] > 0) || !(pair[1] > 0) || !std::isfinite(pair[0]) || !std::isfinite(pair[1])) {
                if (child) {
                    FrameDestroy(child);
                    UpdateOverlays(image);
                }
                return 0;
            }
            if (!child) {
                child = CreateChild(image, SKILL_IMAGE_CHILD_CLOCK, 4, SkillImageEffectClockProc, nullptr);
                // The overlays are settled when the clock appears, not on each new time, since its
                // presence is what matters to them.
                UpdateOverlays(image);
            }
            FrameSendMsg(child, SKILL_EFFECT_MSG_SET, (uintptr_t)pair, 0);
            return 0;
        }
        case GM_CTL_SKILL_IMAGE_MSG_SHOW_OVERLAY_14:
            ShowChild(image, SKILL_IMAGE_CHILD_IMAGE_14, 5, SkillImageEffectImageProc, first != 0);
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_SET_IDLE:
            if ((first != 0) != (image->idle != 0)) {
                image->idle = first != 0;
                UpdateOverlays(image);
            }
            return 0;
        case GM_CTL_SKILL_IMAGE_MSG_SET_SKILL: SetSkill(image, (uint32_t)first, styles); return 0;
        case 0x10000009: {
            ASSERTMSG(styles & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS, "style 0x2000");
            const auto* rec = reinterpret_cast<const uint32_t*>(first);
            const uint32_t target = s_services->targetAgent ? s_services->targetAgent() : 0;
            // The record's first value names the agent concerned; the combo requirement depends on
            // the current target, so other agents are ignored.
            if (rec && rec[0] == target)
                UpdateRequirements(image, styles);
            return 0;
        }
        case 0x1000000A:
        case 0x10000020:
            ASSERTMSG(styles & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS, "style 0x2000");
            UpdateRequirements(image, styles);
            return 0;
        case 0x100000ED:
        case 0x100000F0: {
            ASSERTMSG(styles & GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS, "style 0x2000");
            const auto* rec = reinterpret_cast<const uint32_t*>(first);
            const uint32_t inventory =
                image->agent && s_services->agentInventory ? s_services->agentInventory(image->agent) : 0;
            // An update is needed when the record names the inventory of the image's agent and its
            // third value is 0. The agent test keeps an image without an agent from matching
            // inventory 0.
            if (rec && image->agent && rec[0] == inventory && rec[2] == 0)
                UpdateRequirements(image, styles);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
