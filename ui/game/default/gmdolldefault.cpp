/*
 * Draws character dolls and gives the doll code one table of functions for making, dressing,
 * posing and closing them. The table is filled once by BuildDollServices and handed over by
 * pointer. Most entries cast an opaque handle to a composite or model and pass the call on. Draw
 * lights the doll, sets the camera from the scene, animates the model to collect what it consists
 * of, and renders that list. The light zone and the list are shared between dolls, so each draw
 * sets them up afresh.
 */
#include "ui/game/default/gmdolldefault.h"

#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "char/charquery.h"
#include "composite/compositechoice.h"
#include "composite/compositeobj.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlhandle.h"
#include "item/cli/itemcli.h"

namespace {

HModel DollM(GmDollHandle h) {
    return static_cast<HModel>(h);
}

constexpr float DOLL_FAR = 250;
// One row per light: diffuse colour, then ambient, as 0xAARRGGBB. The second light's ambient is 0,
// so it adds no ambient colour whatever intensity the scene gives.
constexpr uint32_t DOLL_LIGHT_RGB[2][2] = {{0xffd1a486, 0xff626270}, {0xff7dcdff, 0}};

// Drops the top byte and writes red, green, blue: 0xffd1a486 becomes {0xd1, 0xa4, 0x86}.
void Rgb(uint32_t argb, uint8_t out[3]) {
    out[0] = (uint8_t)(argb >> 16);
    out[1] = (uint8_t)(argb >> 8);
    out[2] = (uint8_t)argb;
}

// One light zone for every doll: a doll draws whole within its turn.
struct DollLights {
    HGrLightZone zone = nullptr;
    HGrLight lights[2] = {};
};
// Creates the zone and its lights at the first call, black until Draw colours them. If the zone
// can't be made the lights stay null and the next call tries again. Draw calls this after its
// device check, so creation has a device to work with.
DollLights& Lights() {
    static DollLights lights;
    if (!lights.zone) {
        lights.zone = GrLightZoneCreate(1);
        const uint8_t black[3] = {0, 0, 0};
        for (HGrLight& light : lights.lights)
            light = lights.zone ? GrLightCreateInZone(lights.zone, 0, black, 0) : nullptr;
    }
    return lights;
}

void Draw(const GmDollScene& scene) {
    if (!GrDeviceExists() || !scene.model)
        return;
    DollLights& lights = Lights();
    // The zone is part of the loop condition because without one both lights are null. Colours,
    // intensities and directions are set at each draw, since the previous doll may have left other
    // values in these shared lights.
    for (int i = 0; i < 2 && lights.zone; ++i) {
        uint8_t rgb[3];
        Rgb(DOLL_LIGHT_RGB[i][0], rgb);
        GrLightSetDiffuse(lights.lights[i], rgb, scene.diffuseIntensity[i]);
        Rgb(DOLL_LIGHT_RGB[i][1], rgb);
        GrLightSetAmbient(lights.lights[i], rgb, scene.ambientIntensity[i]);
        GrLightSetDirection(lights.lights[i], &scene.lightDirection[i], 0);
    }
    // Both transform stacks are pushed here and popped at the end, so the caller's transforms come
    // back. A return added in between would leave them unbalanced.
    GrTransformPush(0);
    GrTransformPush(1);
    GrTransformIdentity(0);
    GrTransformIdentity(1);
    // Up is negative z, so a point with a smaller z appears higher on the doll's picture.
    const Coord3f up = {0, 0, -1};
    GrTransformLookAt(1, &scene.eye, &scene.focus, &up);
    FrameSetProjection(scene.frame, scene.fov, DOLL_FAR, 0);
    Coord3f viewPoint, viewDirection;
    // The view point and direction are worked out backwards from the transforms, so this must come
    // after the look-at and the projection. The model code is given them before the model is
    // animated.
    GrTransformUnprojectPoint(&viewPoint, 0, 0, 0);
    GrTransformUnprojectDirection(&viewDirection, 0, 0);
    ModelViewSet(viewPoint.x, viewPoint.y, viewPoint.z, viewDirection.x, viewDirection.y, viewDirection.z);
    // Static so that its storage is reused from draw to draw. It must be cleared first, or the
    // last doll's models would be rendered again.
    static std::vector<HGrModel> list;
    list.clear();
    // ModelAnimate advances the model and fills the list. With animate off the list stays empty
    // and nothing is rendered.
    if (scene.animate)
        ModelAnimate(DollM(scene.model), scene.animateSeconds, &list, 0);
    if (!list.empty()) {
        GrModelsSetFrustum((uint32_t)list.size(), list.data());
        if (lights.zone)
            GrModelsSetLightZone((uint32_t)list.size(), list.data(), lights.zone);
        GrDeviceRenderModels(nullptr, (uint32_t)list.size(), list.data(), 0);
    }
    GrTransformPop(0, 1);
    GrTransformPop(1, 1);
}

GmDollServices BuildDollServices() {
    GmDollServices s = {};
    s.playerCreate = [](uint32_t kind, bool highResolution, uint32_t appearance, GmDollHandle* model) {
        // Without composite data for the look the composites stop the
        // program: the doll then shows nothing.
        CompositeChoice choice;
        // On failure *model is left unwritten, so the caller has to look at the returned handle
        // before using the model.
        if (!CompositeChoose(0, CompositeAppearanceUnpack(appearance), &choice)) {
            LogMsg(LOG_WARNING, "Doll: no composite assets for appearance %08x", appearance);
            return (GmDollHandle) nullptr;
        }
        const float at[3] = {0, 0, 0};
        HModel created = nullptr;
        // Yields two handles: the composite as the result and its model through the pointer. The
        // table has a separate close entry for each.
        HCompositePlayer player = CompositePlayerCreate(kind, highResolution ? 1 : 0, appearance, at, &created, nullptr);
        *model = created;
        return (GmDollHandle)player;
    };
    s.setAppearance = [](GmDollHandle player, uint32_t appearance) {
        return CompositeSetAppearance(static_cast<HCompositePlayer>(player), appearance, nullptr);
    };
    s.setItem = [](GmDollHandle player, uint32_t item, uint32_t dye, uint32_t extra) {
        // The dye keeps its low 16 bits and extra its low 8, so an extra of 0x101 would arrive as
        // 1.
        CompositeSetItem(static_cast<HCompositePlayer>(player), item, (uint16_t)dye, (uint8_t)extra);
    };
    s.setEmblem = [](GmDollHandle player, const GmDollEmblem* emblem, uint32_t teamColor) {
        const CompositeTabard tabard = {emblem->words[0], emblem->words[1], emblem->words[2], emblem->words[3],
                                        emblem->words[4], emblem->words[5], emblem->words[6]};
        CompositeSetTabard(static_cast<HComposite>(player), &tabard, teamColor);
    };
    s.setEmblemColor = [](GmDollHandle player, uint32_t teamColor) {
        CompositeSetTeamColor(static_cast<HComposite>(player), teamColor);
    };
    s.clearEmblem = [](GmDollHandle player) { CompositeClearEmblem(static_cast<HComposite>(player)); };
    s.duplicate = [](GmDollHandle composite) { return (GmDollHandle)HandleDuplicate(composite); };
    s.compositeModel = [](GmDollHandle composite) {
        return (GmDollHandle)CompositeGetModel(static_cast<HComposite>(composite));
    };
    s.compositeClose = [](GmDollHandle composite) { HandleCloseSafe(composite); };
    s.modelClose = [](GmDollHandle model) { HandleCloseSafe(model); };
    // One slot's item on the composite; the hands' pairing and the hidden
    // slots wait for the character model's own equip step.
    s.equipSlot = [](GmDollHandle composite, GmDollHandle, const uint32_t items[DOLL_EQUIP_SLOTS],
                     const uint32_t dyes[DOLL_EQUIP_SLOTS], uint32_t slot, uint32_t) {
        // The arrays hold the whole outfit and slot picks one entry from each, so slot must be
        // below DOLL_EQUIP_SLOTS.
        CompositeSetSlotItem(static_cast<HComposite>(composite), slot, items[slot], (uint16_t)dyes[slot]);
    };
    s.modelIsLoaded = [](GmDollHandle model) { return ModelIsLoaded(DollM(model)) != 0; };
    s.modelIsPosed = [](GmDollHandle model) { return ModelHasPosedAttachPoints(DollM(model)) != 0; };
    // A step of zero seconds with no list to fill: it poses the model without moving its animation
    // on or collecting anything to draw.
    s.modelPose = [](GmDollHandle model) { ModelAnimate(DollM(model), 0, nullptr, 0); };
    s.modelAttachPoints = [](GmDollHandle model, uint32_t key, std::vector<Coord3f>* positions,
                             std::vector<Coord3f>* directions) {
        // The engine fills its own array type, so the points are copied over. The assignments
        // replace what the caller's vectors held, and finding no points leaves both empty.
        TArray<Coord3f> p, d;
        ModelFindAttachPoints(DollM(model), key, &p, &d);
        positions->assign(p.Ptr(), p.Ptr() + p.Count());
        directions->assign(d.Ptr(), d.Ptr() + d.Count());
    };
    s.modelBounds = [](GmDollHandle model, uint32_t record, float* top, float* bottom) {
        // The call needs a place for the radius, which the doll does not use.
        float radius = 0;
        ModelGetBoundingCylinder(DollM(model), record, &radius, top, bottom);
    };
    s.modelScale = [](GmDollHandle model) { return ModelGetScale(DollM(model)); };
    s.modelSetScale = [](GmDollHandle model, float scale) { ModelSetScale(DollM(model), scale); };
    s.itemValid = [](uint32_t item) { return ItemCliValidate(item) != 0; };
    s.defaultAppearance = [] { return CharCliSummaryMakeSlot(3, 1); };
    s.draw = Draw;
    return s;
}

// Built during static initialization, so another file's static initializers must not count on it
// being filled yet.
const GmDollServices s_dollDefault = BuildDollServices();

}  // namespace

const GmDollServices& GmDollServicesDefault() {
    return s_dollDefault;
}

void GmDollServicesInstallDefault() {
    GmDollSetServices(&s_dollDefault);
}
