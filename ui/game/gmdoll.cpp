/*
 * Runs a frame that shows a turnable, zoomable character model over an optional scrolling
 * background. GmDollProc keeps one Doll per frame in the frame's param slot, turns mouse input
 * into yaw and zoom, passes control messages to DollControl and calls Draw to render. Model work
 * goes through the function table s_dollServices, which all dolls share and whose entries may be
 * null, so each is tested before use. A doll shows either a player it builds itself or a composite
 * handed to it. Camera values are springs that Draw advances, and a framing asked for before the
 * model has loaded waits until Draw can apply it.
 */
#include "ui/game/gmdoll.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/rtl/file.h"
#include "base/rtl/rtlassert.h"
#include "engine/frame/frcursor.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frcache.h"
#include "engine/services/smoothdamp.h"
#include "ui/game/gmitemhelpers.h"

namespace {

constexpr float DOLL_PI = 3.14159265358979f;
constexpr float DOLL_FOV_MIN = 0.17453294f;  // 10 degrees
// Radians per unit of mouse x: a motion of 100 turns the doll by 0.2.
constexpr float DOLL_DRAG_TURN = 0.002f;
// ZoomBy doubles its argument, so a motion of 100 gives 0.1 here and changes the zoom by 0.2.
constexpr float DOLL_DRAG_ZOOM = 0.001f;
constexpr uint32_t DOLL_BUTTON_RIGHT_HELD = 2;
// The same height that Reframe uses at zoom 0 for a doll with DOLL_STYLE_FIT_HEIGHT. Up is
// negative z in this file.
constexpr float DOLL_FOCUS_START_Z = -34;

GmDollServices s_dollServices = {};

const GmDollServices& DollSvc() {
    return s_dollServices;
}

// key selects the attach points to read, and depth is subtracted from the first point's z, so a
// positive depth aims higher. An infinite fov asks ComputeRow to work the angle out from the
// model's size. height raises or lowers the eye, and face also turns the camera to the front of
// the attach point.
struct DollFraming {
    uint32_t key;
    float depth, fov, height;
    bool face;
};
// The row number is the framing id in messages, so the order is fixed; DOLL_FRAMINGS, one past the
// end, stands for no framing.
const DollFraming DOLL_FRAMING_ROWS[DOLL_FRAMINGS] = {
    {0x8ebf, 8.7f, 0.22f, 0, false},
    {0x8ebf, -13.5f, 0.51f, 0, true},
    {0x9a20, -9.5f, 0.53f, 0, false},
    {0x9a20, 0.1f, INFINITY, 0, false},
    {0x9a20, 0.0f, 0.09f, 0, false},
    {0x9a20, 0.1f, 0.18f, -27.7f, false},
    {0x2483cc, 34.0f, DOLL_FOV_DEFAULT, 0, false},
    {0x5f19ea9b, 3.7f, 0.42f, 0, false},
    {0x932b878, 3.7f, 0.42f, 0, false},
    {0x8ebf, 0.0f, 0.33f, 0, false},
    {0x8ebf, -20.0f, 0.5f, 0, false},
    {0x9a20, 0.0f, 0.22f, 0, false},
    {0x932a411, 12.0f, 0.4f, 0, false},
    {0x932b878, 0.0f, 0.25f, 0, false},
};

// turn and tilt are radians relative to the viewing direction, so the lights move with the camera;
// light 0 is turned by about 14.5 degrees.
struct DollLight {
    float diffuse, ambient, turn, tilt;
};
const DollLight DOLL_LIGHTS[2] = {{0.347f, 1.0f, 0.253866f, 0.507732f}, {0.323232f, 0, 0, 0}};

// yaw and facing are filled in for face rows and stay 0 otherwise.
struct DollRowResult {
    Coord3f point = {0, 0, 0};
    float fov = DOLL_FOV_DEFAULT;
    bool face = false;
    float yaw = 0, facing = 0;
};

// Owns its composite, player and model handles, which CloseAll releases. Settings such as items,
// emblem and hidden parts outlive those handles, so a later model can be given them again.
struct Doll {
    FrameId frame = 0;
    uint32_t styles = 0;
    uint32_t appearance = 0;
    bool background = false;
    UiSpring colour[4];  // blue, green, red, alpha
    float opacity = 1;
    float scroll = 0;
    UiSpring3 focus;
    // What the equipment is put on: a duplicate of player, or of a handle passed to SetComposite.
    GmDollHandle composite = nullptr;
    // A set bit hides a part; the services take the inverse, so 0x5 is sent as 0xFFFFFFFA.
    uint32_t hiddenParts = 0;
    GmDollHandle player = nullptr;
    UiSpring fov;
    uint32_t items[DOLL_EQUIP_SLOTS] = {};
    uint32_t dyes[DOLL_EQUIP_SLOTS] = {};
    GmDollHandle model = nullptr;
    // Set by the first Draw that finds the model loaded, and cleared by CloseAll so that the next
    // model goes through the same step.
    bool posed = false;
    bool capture = true;
    UiSpring zoom;
    // The framing that the zoom blends towards; DOLL_FRAMINGS means the user cannot zoom.
    uint32_t autoRow = DOLL_FRAMINGS;
    UiSpring yaw;
    float freeze = 0;
    std::optional<GmDollEmblem> emblem;
    uint32_t teamColor = 0;
    uint32_t flags = 0;
    float heightOffset = 0;
    uint32_t framing = DOLL_FRAMINGS;
    // A request that arrived before the model was loaded, with pendingSnap beside it; a newer
    // request replaces it.
    uint32_t pendingRow = DOLL_FRAMINGS;
    bool pendingSnap = false;
    bool altBounds = false;
    float radius = 0;
    // Opacity asked for before there was a model to take it.
    std::optional<float> pendingOpacity;

    // Current and target start out equal, so nothing drifts before a target is set. The zoom gets
    // twice the smoothing time of the other springs.
    Doll() {
        focus.smoothTime = 0.25f;
        focus.current[2] = focus.target[2] = DOLL_FOCUS_START_Z;
        fov = {0.25f, DOLL_FOV_DEFAULT, DOLL_FOV_DEFAULT, 0};
        zoom = {0.5f, 0, 0, 0};
        yaw = {0.25f, DOLL_YAW_DEFAULT, DOLL_YAW_DEFAULT, 0};
        for (UiSpring& c : colour)
            c.smoothTime = 0.25f;
    }
    // True when the doll shows a composite handed in from outside. Messages about the player then
    // store their value at most, and do not build a player over it.
    bool Plain() const { return composite && !player; }

    // The handles are nulled after closing, so calling this twice does no harm.
    void CloseAll() {
        if (composite && DollSvc().compositeClose)
            DollSvc().compositeClose(composite);
        if (player && DollSvc().compositeClose)
            DollSvc().compositeClose(player);
        if (model && DollSvc().modelClose)
            DollSvc().modelClose(model);
        composite = player = model = nullptr;
        posed = false;
    }
    void ApplyEmblem() {
        const GmDollServices& s = DollSvc();
        if (!player)
            return;
        // There are three outcomes: nothing to show or the flag set clears the emblem, an emblem
        // is sent together with the team colour, and a team colour alone is sent by itself.
        if (flags & DOLL_FLAG_NO_EMBLEM || (!emblem && !teamColor)) {
            if (s.clearEmblem)
                s.clearEmblem(player);
        } else if (emblem) {
            if (s.setEmblem)
                s.setEmblem(player, &*emblem, teamColor);
        } else if (s.setEmblemColor) {
            s.setEmblemColor(player, teamColor);
        }
    }
    // Records the change first and then sends the full item and dye arrays, with slot naming the
    // one that changed. Without a composite the record is still kept, and ApplyAllSlots sends it
    // once there is one.
    void EquipStep(uint32_t slot, uint32_t item, uint32_t dye, bool idle) {
        if (styles & DOLL_STYLE_NO_EQUIPMENT)
            return;
        items[slot] = item;
        dyes[slot] = dye;
        if (!composite || !DollSvc().equipSlot)
            return;
        // Packs the bits for the service: an idle step with slot 7 hidden gives 2 + 4 = 6.
        const uint32_t equipFlags = (idle ? 2 : 0) | (flags & DOLL_FLAG_HIDE_SLOT4 ? 1 : 0) |
                                    (flags & DOLL_FLAG_HIDE_SLOT7 ? 4 : 0) | (flags & DOLL_FLAG_HIDE_SLOT8 ? 8 : 0);
        uint32_t shown[DOLL_EQUIP_SLOTS];
        // On a handed-in composite, slots that fail the mask test are sent as 0, while items keeps
        // the real ids.
        for (uint32_t i = 0; i < DOLL_EQUIP_SLOTS; ++i)
            shown[i] = Plain() && !GmItemEquipMaskHasLowBits(1u << i) ? 0 : items[i];
        DollSvc().equipSlot(composite, model, shown, dyes, slot, equipFlags);
    }
    void ApplyAllSlots() {
        const GmDollServices& s = DollSvc();
        for (uint32_t i = 0; i < DOLL_EQUIP_SLOTS; ++i) {
            // An item that fails validation, or cannot be validated, becomes 0 both in the call
            // and in the stored array.
            const uint32_t item = items[i] && s.itemValid && s.itemValid(items[i]) ? items[i] : 0;
            EquipStep(i, item, dyes[i], false);
        }
        // Scales the model to a height of 72, so a top minus bottom of 90 gives a scale of 0.8; a
        // zero height is skipped to avoid dividing by it.
        if ((styles & DOLL_STYLE_FIT_HEIGHT) && model && s.modelBounds && s.modelSetScale) {
            float top = 0, bottom = 0;
            s.modelBounds(model, altBounds ? 1 : 0, &top, &bottom);
            if (top - bottom != 0)
                s.modelSetScale(model, 72 / (top - bottom));
        }
        // The idle flag is sent once, after all slots are in place, by repeating slot 0.
        EquipStep(0, items[0], dyes[0], true);
    }
    // Does nothing if a player exists. Callers must rule out a plain doll first, because composite
    // is overwritten here without being closed.
    void BuildPlayer() {
        const GmDollServices& s = DollSvc();
        if (player || !s.playerCreate)
            return;
        const uint32_t word = appearance ? appearance : (s.defaultAppearance ? s.defaultAppearance() : 0);
        GmDollHandle newModel = nullptr;
        player = s.playerCreate(styles & DOLL_STYLE_ALT_COMPOSITE ? 7 : 6, styles & DOLL_STYLE_HIGH_RESOLUTION, word,
                                &newModel);
        if (!player)
            return;
        model = newModel;
        ApplyEmblem();
        if (hiddenParts && s.setPartMasks)
            s.setPartMasks(player, ~hiddenParts);
        // Emblem and part masks are set on player before it is duplicated; the equipment then goes
        // onto the duplicate.
        composite = s.duplicate ? s.duplicate(player) : nullptr;
        ApplyAllSlots();
        ApplyPendingOpacity();
    }
    void ApplyPendingOpacity() {
        if (pendingOpacity && model && DollSvc().modelSetVariant) {
            // Turns 0..1 into 0..255, rounding down, so 0.5 becomes 127. The request is cleared
            // afterwards, so each one is sent once.
            DollSvc().modelSetVariant(model, (uint32_t)std::floor(std::clamp(*pendingOpacity, 0.0f, 1.0f) * 255));
            pendingOpacity.reset();
        }
    }

    bool ComputeRow(uint32_t r, DollRowResult* out);
    void SetFraming(uint32_t row, bool snap);
    void Reframe();
    void ZoomBy(float amount);
    void SetAppearance(uint32_t word);
    void SetComposite(GmDollHandle handle, bool alt);
    void Draw(float seconds);
};

// Works out where a framing aims, and fails without touching out if the row is out of range or the
// model is not loaded. On success it also changes the doll: the model may be posed, and
// heightOffset and perhaps radius are updated.
bool Doll::ComputeRow(uint32_t r, DollRowResult* out) {
    const GmDollServices& s = DollSvc();
    if (r >= DOLL_FRAMINGS || !model || !s.modelIsLoaded || !s.modelIsLoaded(model))
        return false;
    // The points read below depend on the pose, so this comes before them.
    if (s.modelIsPosed && !s.modelIsPosed(model) && s.modelPose)
        s.modelPose(model);
    const DollFraming& row = DOLL_FRAMING_ROWS[r];
    out->fov = row.fov;
    out->face = row.face;
    Coord3f focusPoint = {0, 0, 0};
    float focusRadius = 0;
    const bool hasFocus = s.modelFocusPoint && s.modelFocusPoint(model, &focusPoint, &focusRadius);
    std::vector<Coord3f> positions, directions;
    // A focus point from the model replaces the attach point as the aim, but a face row still
    // needs the attach point's direction.
    if ((!hasFocus || row.face) && s.modelAttachPoints)
        s.modelAttachPoints(model, row.key, &positions, &directions);
    const Coord3f firstPosition = positions.empty() ? Coord3f{0, 0, 0} : positions[0];
    const Coord3f firstDirection = directions.empty() ? Coord3f{0, 1, 0} : directions[0];
    if (hasFocus) {
        out->point = focusPoint;
        radius = focusRadius;
    } else {
        // With an attach point at z = -60, row 0 aims at -68.7 and row 1 at -46.5.
        out->point = {firstPosition.x, firstPosition.y, firstPosition.z - row.depth};
    }
    if (row.face) {
        out->yaw = std::fmod(yaw.current, 2 * DOLL_PI);
        const float facing = std::atan2(-firstDirection.y, -firstDirection.x);
        float best = facing;
        // Picks the equivalent angle nearest the current yaw, so the spring takes the short way
        // round. With yaw 6.0 and facing 0.1 the candidates are -6.18 and 6.38, and 6.38 wins with
        // a turn of 0.38 instead of 5.9.
        for (float candidate : {facing - 2 * DOLL_PI, facing + 2 * DOLL_PI})
            if (std::fabs(candidate - out->yaw) < std::fabs(best - out->yaw))
                best = candidate;
        out->facing = best;
    }
    if (std::isinf(row.fov)) {
        const float scale = s.modelScale ? s.modelScale(model) : 1;
        float half = 0;
        if (hasFocus) {
            half = scale * radius;
        } else {
            float top = 0, bottom = 0;
            if (s.modelBounds)
                s.modelBounds(model, 1, &top, &bottom);
            // top counts upwards while z is negative upwards, hence the minus sign. A top of 80 at
            // scale 1 and a point at z = -40 give 0.7 * 40 = 28.
            half = 0.7f * std::fabs(-scale * top - firstPosition.z);
        }
        // The full angle that spans half on either side of the axis at DOLL_DISTANCE, never under
        // 10 degrees so that a tiny model does not fill the view.
        out->fov = std::max(2 * std::atan2(half, DOLL_DISTANCE), DOLL_FOV_MIN);
    }
    heightOffset = row.height;
    return true;
}

// Sets the spring targets for a framing, and with snap moves the current values there too. If the
// row cannot be computed yet, the request is stored for Draw. Passing DOLL_FRAMINGS therefore
// cancels a waiting request, since ComputeRow refuses it and the stored row becomes none.
void Doll::SetFraming(uint32_t row, bool snap) {
    DollRowResult res;
    if (!ComputeRow(row, &res)) {
        pendingRow = row;
        pendingSnap = snap;
        return;
    }
    if (altBounds)
        res.fov = DOLL_FOV_MIN;
    framing = row;
    // Tracks the zoom value that a snap should land on in each branch below.
    float z = 0;
    auto aim = [&] {
        for (int i = 0; i < 3; ++i)
            focus.target[i] = (&res.point.x)[i];
        fov.target = res.fov;
        if (res.face) {
            // Replaces the yaw by its wrapped equivalent, because facing was chosen relative to
            // that value; the picture does not change.
            yaw.current = res.yaw;
            yaw.target = res.facing;
        }
    };
    if (row == autoRow) {
        aim();
        zoom.target = 1;
        z = 1;
    } else if (row == DOLL_FRAMING_WHOLE && autoRow != DOLL_FRAMINGS) {
        // With a zoom row set, the whole view is zoom 0 of the same blend, so there is nothing to
        // aim. A target above 0.9 is sent back to 0, while a partial zoom such as 0.5 is kept.
        z = zoom.target;
        if (z > 0.9f)
            zoom.target = z = 0;
    } else {
        zoom.target = 0;
        aim();
        z = 0;
    }
    if (snap) {
        fov.current = fov.target;
        yaw.current = yaw.target;
        for (int i = 0; i < 3; ++i)
            focus.current[i] = focus.target[i];
        zoom.current = z;
    }
}

// Places the camera between the resting view at zoom 0 and the autoRow framing at zoom 1. If that
// row cannot be computed, the present focus and field of view serve as the far end.
void Doll::Reframe() {
    Coord3f point = {focus.current[0], focus.current[1], focus.current[2]};
    float f = fov.current;
    DollRowResult res;
    if (ComputeRow(autoRow, &res)) {
        point = res.point;
        f = res.fov;
    }
    f = (f - DOLL_FOV_DEFAULT) * zoom.current + DOLL_FOV_DEFAULT;
    const float d = (styles & DOLL_STYLE_FIT_HEIGHT) ? 34 : 40.12f;
    const Coord3f start = {0, 0, -d};
    for (int i = 0; i < 3; ++i) {
        // With a start of -34, a point at z = -60 and zoom 0.5, the focus lands at -47.
        const float v = (&start.x)[i] + ((&point.x)[i] - (&start.x)[i]) * zoom.current;
        // Current and target are written together, so the focus and fov springs stand still and
        // the zoom spring alone drives the movement.
        focus.current[i] = focus.target[i] = v;
    }
    fov.current = fov.target = f;
}

void Doll::ZoomBy(float amount) {
    // Both ends of the spring move, so the zoom follows the hand without lag: 0.3 with an amount
    // of 0.1 becomes 0.5, and the range is 0 to 1.
    zoom.current = zoom.target = std::clamp(zoom.current + 2 * amount, 0.0f, 1.0f);
    DollRowResult res;
    if (autoRow != DOLL_FRAMINGS && ComputeRow(autoRow, &res))
        Reframe();
}

void Doll::SetAppearance(uint32_t word) {
    const uint32_t old = appearance;
    // Stored before the plain check and before BuildPlayer, which reads it when it creates a
    // player.
    appearance = word;
    if (Plain())
        return;
    const GmDollServices& s = DollSvc();
    BuildPlayer();
    if (!player)
        return;
    // If the player cannot take the new word in place, it is thrown away and built again with it.
    if (s.setAppearance && !s.setAppearance(player, word)) {
        CloseAll();
        BuildPlayer();
    }
    // Slot 3 the profession, slot 5 the body size (4 bits each).
    auto slot = [](uint32_t w, uint32_t i) { return (w >> (4 * i)) & 0xF; };
    // Handles a body that changed size within the same profession, such as slot 5 going from 2 to
    // 3: pose and camera are brought up to date at once.
    if (slot(old, 3) == slot(word, 3) && slot(old, 5) != slot(word, 5) && model && s.modelIsLoaded &&
        s.modelIsLoaded(model)) {
        if (s.modelPose)
            s.modelPose(model);
        if (autoRow != DOLL_FRAMINGS)
            Reframe();
        // A height change never shows a camera swing.
        for (int i = 0; i < 3; ++i)
            focus.current[i] = focus.target[i];
        fov.current = fov.target;
    }
}

// The handle is duplicated, so the caller keeps its own. A null handle brings the player back if a
// plain composite was shown; otherwise the doll stays empty until something calls for a player.
void Doll::SetComposite(GmDollHandle handle, bool alt) {
    // Must be read before CloseAll, which nulls the handles it depends on.
    const bool wasPlain = Plain();
    CloseAll();
    altBounds = alt;
    const GmDollServices& s = DollSvc();
    if (handle) {
        composite = s.duplicate ? s.duplicate(handle) : nullptr;
        model = composite && s.compositeModel ? s.compositeModel(composite) : nullptr;
        ApplyAllSlots();
        ApplyPendingOpacity();
    } else if (wasPlain) {
        BuildPlayer();
    }
}

void Doll::Draw(float seconds) {
    if (!model)
        return;
    // A negative or non-finite step would spoil the springs for good, so it counts as no time
    // passed.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const GmDollServices& s = DollSvc();
    UiSmoothDampStep(&fov, seconds);
    UiSmoothDampStep(&yaw, seconds);
    UiSmoothDampStep(&zoom, seconds);
    UiSmoothDampStep3(&focus, seconds);
    if (background) {
        for (UiSpring& c : colour)
            UiSmoothDampStep(&c, seconds);
        // Moves 0.1 per second and wraps at 4096, which keeps the float small enough to go on
        // advancing smoothly.
        scroll = std::fmod(scroll + seconds / 10, 4096.0f);
    }
    if (!posed && s.modelIsLoaded && s.modelIsLoaded(model)) {
        if (s.modelIsPosed && !s.modelIsPosed(model) && s.modelPose)
            s.modelPose(model);
        posed = true;
        if (pendingRow != DOLL_FRAMINGS) {
            const uint32_t row = pendingRow;
            // Cleared before the call, because SetFraming may store the row again if it still
            // cannot be computed.
            pendingRow = DOLL_FRAMINGS;
            SetFraming(row, pendingSnap);
        }
    }
    DollRowResult res;
    // Runs after the springs have stepped, so it uses this frame's zoom. The follow framing
    // instead pins the focus to the model's point in each frame, without smoothing.
    if (autoRow != DOLL_FRAMINGS) {
        Reframe();
    } else if (framing == DOLL_FRAMING_FOLLOW && ComputeRow(DOLL_FRAMING_FOLLOW, &res)) {
        for (int i = 0; i < 3; ++i)
            focus.current[i] = focus.target[i] = (&res.point.x)[i];
    }
    GmDollScene scene = {};
    scene.frame = frame;
    scene.model = model;
    scene.focus = {focus.current[0], focus.current[1], focus.current[2]};
    scene.eye = GmDollEye(yaw.current, scene.focus, zoom.current, heightOffset);
    scene.fov = fov.current;
    scene.yaw = yaw.current;
    scene.zoom = zoom.current;
    GmDollLightDirections(yaw.current, scene.lightDirection);
    // Halves both lights when the service reports material detail: light 0 has a diffuse value of
    // 0.347 * 1.5 = 0.5205, or about 0.26 halved.
    const float c = s.materialDetail && s.materialDetail() ? 0.5f : 1.0f;
    for (int i = 0; i < 2; ++i) {
        scene.diffuseIntensity[i] = DOLL_LIGHTS[i].diffuse * 1.5f * c;
        scene.ambientIntensity[i] = DOLL_LIGHTS[i].ambient * c;
    }
    scene.animateSeconds = seconds;
    // While time is left the model gets no animation time, and the frame that uses up the rest is
    // still frozen. Camera and background keep moving.
    if (freeze > 0) {
        freeze -= seconds;
        scene.animateSeconds = 0;
    }
    scene.animate = hiddenParts != 0xFFFFFFFF;
    scene.background = background;
    if (background) {
        auto channel = [&](int i) { return (uint32_t)std::floor(std::clamp(colour[i].current, 0.0f, 255.0f)); };
        // The top byte comes from opacity, and below it lie red, green and blue from springs 2, 1
        // and 0.
        scene.backgroundArgb = ((uint32_t)std::floor(std::clamp(opacity, 0.0f, 1.0f) * 255) << 24) |
                               (channel(2) << 16) | (channel(1) << 8) | channel(0);
        scene.textureScroll = scroll;
    }
    if (s.draw)
        s.draw(scene);
}

// The zoom button and the wheel are claimed just while a zoom row is set, so otherwise the doll
// does not ask for them.
uint32_t DollMouseFlags(const Doll& d) {
    uint32_t f = FRAME_MOUSE_BUTTON0 | FRAME_MOUSE_HOVER;
    if (d.capture)
        f |= FRAME_MOUSE_BUTTON2;
    if (d.autoRow != DOLL_FRAMINGS)
        f |= FRAME_MOUSE_BUTTON1 | FRAME_MOUSE_WHEEL;
    return f;
}

// Depending on the message, first is either the value itself or a pointer to the caller's data,
// which words views as 32-bit values. Returns 0 for a known message, even if nothing was done, and
// -1 for others.
int32_t DollControl(Doll& d, uint32_t msg, uintptr_t first) {
    const GmDollServices& s = DollSvc();
    const auto* words = reinterpret_cast<const uint32_t*>(first);
    switch (msg) {
        case DOLL_MSG_SET_FREEZE_TIME:
            if (first)
                d.freeze = *reinterpret_cast<const float*>(first);
            return 0;
        case DOLL_MSG_SET_APPEARANCE: d.SetAppearance((uint32_t)first); return 0;
        case DOLL_MSG_SET_BACKGROUND_COLOR:
            if (!d.background || !words)
                return 0;
            for (int i = 0; i < 4; ++i) {
                // Byte 0 is blue, so 0x00FF8000 sets blue 0, green 128 and red 255. A nonzero
                // second word skips the fade.
                d.colour[i].target = (float)((words[0] >> (8 * i)) & 0xFF);
                if (words[1])
                    d.colour[i].current = d.colour[i].target;
            }
            return 0;
        case DOLL_MSG_SET_HIDDEN_PARTS:
            if ((uint32_t)first == d.hiddenParts)
                return 0;
            d.hiddenParts = (uint32_t)first;
            // The mask is already stored at this point, so a player built later still gets it.
            if (d.Plain())
                return 0;
            d.BuildPlayer();
            if (d.player && s.setPartMasks)
                s.setPartMasks(d.player, ~d.hiddenParts);
            return 0;
        case DOLL_MSG_SET_COMPOSITE:
        case DOLL_MSG_SET_COMPOSITE_ALT_BOUNDS: {
            const auto* handle = reinterpret_cast<const GmDollHandle*>(first);
            d.SetComposite(handle ? *handle : nullptr, msg == DOLL_MSG_SET_COMPOSITE_ALT_BOUNDS);
            return 0;
        }
        case DOLL_MSG_SET_EQUIP_SLOT:
            // The slot is the caller's; a slot past the nine is dropped.
            if (words && words[1] < DOLL_EQUIP_SLOTS)
                d.EquipStep(words[1], words[0], words[2], false);
            return 0;
        case DOLL_MSG_SET_INTERACTION: {
            if (!words)
                return 0;
            d.capture = words[0] != 0;
            // Anything past the last row is clamped to DOLL_FRAMINGS and so turns zooming off.
            // This and capture must be set before the mouse flags are derived from them.
            d.autoRow = std::min(words[2], DOLL_FRAMINGS);
            FrameSetMouseFlags(d.frame, DollMouseFlags(d), 0xFFFFFFFF);
            if (words[1]) {
                char16_t name[3];
                FileIdToName(DOLL_CURSOR_ROTATE, name);
                const int32_t hotSpot[2] = {16, 16};
                FrameSetCursorArt(d.frame, name, hotSpot);
            } else {
                FrameResetCursor(d.frame);
            }
            return 0;
        }
        case DOLL_MSG_SET_OPACITY: {
            if (!first)
                return 0;
            const float opacity = *reinterpret_cast<const float*>(first);
            d.opacity = opacity;
            // Asked before a model exists: it takes it when it comes.
            d.pendingOpacity = opacity;
            d.ApplyPendingOpacity();
            return 0;
        }
        case DOLL_MSG_SET_EMBLEM:
            if (first)
                d.emblem = *reinterpret_cast<const GmDollEmblem*>(first);
            else
                d.emblem.reset();
            [[fallthrough]];
        case DOLL_MSG_SET_TEAM_COLOR:
            // An emblem message falls through to here and skips this test, so it is applied even
            // when the team colour is unchanged.
            if (msg == DOLL_MSG_SET_TEAM_COLOR) {
                if ((uint32_t)first == d.teamColor)
                    return 0;
                d.teamColor = (uint32_t)first;
            }
            if (d.Plain())
                return 0;
            if (!d.player) {
                d.BuildPlayer();  // applies the emblem itself
                return 0;
            }
            // With the flag set there is nothing to send; the new values stay stored until the
            // flag is cleared, which applies them.
            if (!(d.flags & DOLL_FLAG_NO_EMBLEM))
                d.ApplyEmblem();
            return 0;
        case DOLL_MSG_SET_FLAGS: {
            if (!words)
                return 0;
            const uint32_t old = d.flags;
            // The first word clears bits and the second sets them: flags 6 with clear 2 and set 8
            // become 12, so bits 2 and 8 have changed.
            d.flags = (d.flags & ~words[0]) | words[1];
            const uint32_t changed = old ^ d.flags;
            if (!changed)
                return 0;
            if ((changed & DOLL_FLAG_NO_EMBLEM) && d.player)
                d.ApplyEmblem();
            if (d.composite) {
                const uint32_t slots[3][2] = {
                    {DOLL_FLAG_HIDE_SLOT4, 4}, {DOLL_FLAG_HIDE_SLOT7, 7}, {DOLL_FLAG_HIDE_SLOT8, 8}};
                // Resends the same item for each slot whose hide bit flipped; EquipStep reads the
                // new flags, so they must be stored before this.
                for (const auto& [bit, slot] : slots)
                    if (changed & bit)
                        d.EquipStep(slot, d.items[slot], d.dyes[slot], false);
            }
            return 0;
        }
        case DOLL_MSG_SET_FRAMING:
            if (words)
                d.SetFraming(std::min(words[0], DOLL_FRAMINGS), words[1] != 0);
            return 0;
        case DOLL_MSG_SET_COMPOSITE_ITEM:
            if (!words || d.Plain())
                return 0;
            // The item belongs to the player, so one is built first if needed; an index at or past
            // the limit is dropped.
            d.BuildPlayer();
            if (d.player && words[0] < DOLL_COMPOSITE_ITEM_LIMIT && s.setItem)
                s.setItem(d.player, words[0], words[2], words[1]);
            return 0;
        default: return -1;
    }
}

}  // namespace

// Copies the table, so the caller's may go away, and null empties it. Existing dolls use the new
// entries from their next call on.
void GmDollSetServices(const GmDollServices* services) {
    s_dollServices = services ? *services : GmDollServices{};
}

const GmDollServices& GmDollGetServices() {
    return s_dollServices;
}

// Blends between two eye positions around the focus. At zoom 0 the eye is 13.4 above it and
// slightly closer in, 0.99254614 being the cosine of 7 degrees; at zoom 1 it is level with the
// focus apart from heightOffset. Yaw 0 puts the eye on the positive x side.
Coord3f GmDollEye(float yaw, const Coord3f& focus, float zoom, float heightOffset) {
    const Coord3f h = {DOLL_DISTANCE * std::cos(yaw), DOLL_DISTANCE * std::sin(yaw), 0};
    const Coord3f nearEye = {focus.x + 0.99254614f * h.x, focus.y + 0.99254614f * h.y, focus.z - 13.405627f};
    const Coord3f farEye = {focus.x + h.x, focus.y + h.y, focus.z + heightOffset};
    return {nearEye.x + (farEye.x - nearEye.x) * zoom, nearEye.y + (farEye.y - nearEye.y) * zoom,
            nearEye.z + (farEye.z - nearEye.z) * zoom};
}

namespace {

// v turned about a unit axis by an angle.
Coord3f DollRotate(const Coord3f& v, const Coord3f& a, float angle) {
    // Expands the axis-angle rotation matrix, which holds for an axis of length 1.
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    return {(t * a.x * a.x + c) * v.x + (t * a.x * a.y - s * a.z) * v.y + (t * a.x * a.z + s * a.y) * v.z,
            (t * a.x * a.y + s * a.z) * v.x + (t * a.y * a.y + c) * v.y + (t * a.y * a.z - s * a.x) * v.z,
            (t * a.x * a.z - s * a.y) * v.x + (t * a.y * a.z + s * a.x) * v.y + (t * a.z * a.z + c) * v.z};
}

}  // namespace

// Starts from the horizontal direction in which the camera looks, turns it about the vertical and
// then tilts it towards up. At yaw 0 light 1, with neither turn nor tilt, gives (-1, 0, 0), and
// light 0 gets a z of about -0.49.
void GmDollLightDirections(float yaw, Coord3f out[2]) {
    const Coord3f up = {0, 0, -1};
    for (int i = 0; i < 2; ++i) {
        const Coord3f v = DollRotate({-std::cos(yaw), -std::sin(yaw), 0}, up, DOLL_LIGHTS[i].turn);
        // v × up, normalised.
        Coord3f axis = {v.y * up.z - v.z * up.y, v.z * up.x - v.x * up.z, v.x * up.y - v.y * up.x};
        const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        if (length > 0)
            axis = {axis.x / length, axis.y / length, axis.z / length};
        out[i] = DollRotate(v, axis, DOLL_LIGHTS[i].tilt);
    }
}

int32_t GmDollProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    // Answered ahead of the checks below, since it concerns the class and needs no doll.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        // The doll draws itself, and takes the mouse in -1..1 of its frame.
        auto* query = reinterpret_cast<FrameClassQuery*>(first);
        if (query && query->styles)
            *query->styles |= FRAME_STYLE_CLIP_SELF;
        return FrameDefProc(hdr, first, second);
    }
    if (!hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    // A reference to the frame's own slot, so the assignments at create and destroy are seen by
    // later messages.
    auto*& doll = *reinterpret_cast<Doll**>(hdr->param);
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!doll, "!m_doll");
        doll = new Doll;
        doll->frame = id;
        doll->styles = hdr->styles;
        doll->background = hdr->styles & DOLL_STYLE_BACKGROUND;
        FrameSetMouseFlags(id, DollMouseFlags(*doll), 0xFFFFFFFF);
        return FrameDefProc(hdr, first, second);
    }
    // Covers messages that arrive before creation or after destruction.
    if (!doll)
        return FrameDefProc(hdr, first, second);
    Doll& d = *doll;
    const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(first);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY: {
            d.CloseAll();
            // From here on d refers to freed memory, so this case must not use it again; the
            // nulled slot sends later messages to the default handler.
            delete doll;
            doll = nullptr;
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (mouse)
                FrameNotify(id, DOLL_NOTIFY_BUTTON_DOWN, mouse->button, first);
            break;
        case FRAME_MSG_HOVER: FrameNotify(id, DOLL_NOTIFY_HOVER, (uint32_t)first, 0); break;
        case FRAME_MSG_MOUSE_MOTION:
            if (!mouse)
                break;
            // Current and target move together so the turn follows the mouse directly. Holding
            // exactly the right button leaves the yaw alone, and a vertical motion then just
            // zooms.
            if (mouse->buttonState != DOLL_BUTTON_RIGHT_HELD)
                d.yaw.current = d.yaw.target = d.yaw.current - DOLL_DRAG_TURN * mouse->x;
            if (d.autoRow != DOLL_FRAMINGS)
                d.ZoomBy(DOLL_DRAG_ZOOM * mouse->y);
            break;
        case FRAME_MSG_MOUSE_WHEEL:
            if (mouse && d.autoRow != DOLL_FRAMINGS)
                d.ZoomBy(DOLL_DRAG_ZOOM * (float)(int32_t)mouse->button);
            break;
        case FRAME_MSG_CUSTOM_RENDER:
            if (first)
                d.Draw(reinterpret_cast<const FrameCustomRenderMsg*>(first)->seconds);
            break;
        default:
            // Messages in the doll's own range end here with 0, known or not, and do not reach the
            // default handler.
            if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < DOLL_MSG_EX) {
                DollControl(d, hdr->msgId, first);
                return 0;
            }
            break;
    }
    return FrameDefProc(hdr, first, second);
}
