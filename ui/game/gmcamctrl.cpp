/*
 * Implements the camera's behaviours, one controller class per kind, picked by
 * GmCamCreateController. A constructor prepares the shared GmCamParams, Update then sets goals and
 * limits each frame and mostly hands them to GmCamSolve, and Detach puts back limits or flags for
 * the next controller. Update returns 1 when it produced a view and 0 when it could not. Rotate
 * and Zoom in the base class move the goals, and the classes override them to turn the character
 * too, to take over from an automatic motion or to ignore input. World queries go through
 * GmCamWorld, whose entries may be null.
 */
#include "ui/game/gmcamctrl.h"

#include <cmath>
#include <vector>

#include "ui/game/gmcamera.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr float TURN_PER_UNIT = 0.0013962634f;  // 0.08 degrees at speed 1
// Distance the goal moves for one notch of zoom.
constexpr float ZOOM_PER_NOTCH = 93.75f;

const GmCamWorld& World() {
    return GmCamGetWorld();
}

// Agent 0 and an unset validate service both count as invalid, so the controllers that ask give no
// view then.
bool Valid(uint32_t agent) {
    return agent && World().validate && World().validate(agent);
}

Coord2f Facing(uint32_t agent) {
    Coord2f f{0.0f, 1.0f};
    // The fallback is written again because a failed query may have changed f.
    if (World().facing && !World().facing(agent, &f))
        f = Coord2f{0.0f, 1.0f};
    return f;
}

float Height(uint32_t agent) {
    float h = World().height ? World().height(agent) : 0.0f;
    return std::isfinite(h) ? h : 0.0f;
}

bool LookDirection(Coord2f* out) {
    return World().lookDirection && World().lookDirection(out);
}

// Turns the yaw into a unit vector for the character. A yaw that is not finite is dropped, as its
// cosine and sine would be NaN.
void SetLookDirection(float yaw) {
    if (World().setLookDirection && std::isfinite(yaw))
        World().setLookDirection(Coord2f{std::cos(yaw), std::sin(yaw)});
}

// Yaw of the current view; unset points give minus infinity parts.
float ViewYaw(const GmCamParams& p) {
    // The height part is 0 because yaw depends on x and y alone. Subtracting two infinite points
    // gives NaN, which is replaced before atan2; two minus infinities then give -3/4 of PI, a
    // finite yaw.
    Coord3f d{p.target.current.x - p.eye.current.x, p.target.current.y - p.eye.current.y, 0.0f};
    MathVecNanTo(&d, -GM_CAM_UNSET);
    return std::atan2(d.y, d.x);
}

// Starts a controller from the remembered yaw and distance. The unwrap comes after the new goal
// yaw is in place, since that is what it has to work on.
void RestoreSavedView(GmCamParams* p) {
    p->flags |= GM_CAM_FLAG_REMEMBER;
    p->goalYaw = p->m_persistentAngle;
    p->goalDistance = p->savedDistance;
    GmCamUnwrapYaw(p);
}

// Remembers which of two skills are active on the subject; other skills are ignored. If both are
// on, the high view wins, as FocusPoint tests it first.
struct BuffFlags {
    bool highView = false;  // 2504
    bool lowFocus = false;  // 3401
    void Set(uint32_t skill, bool on) {
        if (skill == GM_CAM_SKILL_HIGH_VIEW)
            highView = on;
        else if (skill == GM_CAM_SKILL_LOW_FOCUS)
            lowFocus = on;
    }
};

void BuffLimits(GmCamParams* p, const BuffFlags& buffs) {
    p->minDistance = buffs.highView ? 400.0f : 25.0f;
    p->maxDistance = buffs.highView ? 550.0f : 900.0f;
}

// The first-person lock comes before the buffs and pins the distance between 1 and 2. Once it is
// off, the next call brings the ordinary limits back.
void DistanceLimits(GmCamParams* p, const BuffFlags& buffs) {
    if (GmCamGetFirstPerson()->lock) {
        p->minDistance = 1.0f;
        p->maxDistance = 2.0f;
    } else {
        BuffLimits(p, buffs);
    }
}

// Finds the point to look at and the subject's facing. Smaller z is higher up, so subtracting
// raises the point. On false neither output has been written.
bool FocusPoint(uint32_t subject, const BuffFlags& buffs, bool follow, Coord3f* focus, Coord2f* facing) {
    Coord3f pos;
    if (!World().position || !World().position(subject, &pos))
        return false;
    *facing = Facing(subject);
    if (buffs.highView) {
        // The high view looks at a point 150 ahead of the subject and 180 above its position.
        pos.x += 150.0f * facing->x;
        pos.y += 150.0f * facing->y;
        pos.z -= 180.0f;
    } else if (buffs.lowFocus) {
        pos.z -= 80.0f;
    } else {
        // The focus sits at 92 percent of the height, or at 33 percent while status bit 0x2000 is
        // set. A height of 100 gives 92 or 33 above the position. Just Follow passes follow as
        // true.
        bool low = follow && World().status && (World().status(subject) & 0x2000);
        pos.z -= (low ? 0.33f : 0.92f) * Height(subject);
    }
    *focus = pos;
    return true;
}

// Turns the goal yaw toward a second agent; the follow rate drops to 3.
bool LookAtAgent(GmCamParams* p, uint32_t subject, uint32_t lookAt, float* tension) {
    if (!subject || !lookAt || !World().position)
        return false;
    Coord3f a, b;
    // On failure the goal yaw and the rate are untouched, so the caller goes on with its own.
    if (!World().position(subject, &a) || !World().position(lookAt, &b))
        return false;
    GmCamSetGoalYawFromDirection(p, Coord2f{b.x - a.x, b.y - a.y});
    *tension = 3.0f;
    return true;
}

// Makes the view as it stands the goal, so the swing toward the facing ends here. The remembered
// angle follows, because the next controller may start from it through RestoreSavedView.
void FacingDetach(GmCamParams* p, const BuffFlags& buffs) {
    float yaw = ViewYaw(*p);
    p->goalYaw = p->yaw = yaw;
    if (p->flags & GM_CAM_FLAG_REMEMBER)
        p->m_persistentAngle = yaw;
    BuffLimits(p, buffs);
}

// Walks the goal distance back toward 275 once the player has left the
// zoom alone for a minute.
void ZoomDrift(GmCamParams* p, float dt) {
    // Moves 5 units a second and stops at 275 without passing it. With dt 0.1, a distance of 400
    // changes by max(-0.5, -125) = -0.5, and 275.2 by max(-0.5, -0.2) = -0.2. The infinite
    // zoomTimer is part of the condition; zooming sets that timer to 0.
    if (p->clickSelectTimer > 60.0f && p->selectTimer >= 60.0f && std::isinf(p->zoomTimer) &&
        p->goalDistance > 275.0f)
        p->goalDistance += std::fmax(-5.0f * dt, 275.0f - p->goalDistance);
}

// True once a quarter of a second has passed on both timers, so automatic turning does not fight
// the player's input.
bool TimersSettled(const GmCamParams& p) {
    return p.cameraInputTimer > 0.25f && p.resetTimer > 0.25f;
}

// Turns the camera and makes the character look the same way, except in free look, where the
// character keeps its direction. The yaw before the turn is kept in lastCharacterYaw.
void CharacterTurningRotate(GmCamController* self, GmCamParams* p, uint32_t flags, float dx, float dy) {
    if (p->flags & GM_CAM_FLAG_FREE_LOOK) {
        // The qualified name calls the base version directly. A plain self->Rotate would be
        // virtual and come back here through the override without end.
        self->GmCamController::Rotate(p, flags, dx, dy);
        return;
    }
    p->lastCharacterYaw = p->goalYaw;
    self->GmCamController::Rotate(p, flags, dx, dy);
    SetLookDirection(p->goalYaw);
}

// While the first-person lock is on, zooming in does nothing and zooming
// out counts toward the release.
bool LockedZoom(float notches) {
    // Returns true when the lock has taken the input, so the caller must not zoom as well.
    GmCamFirstPerson* fp = GmCamGetFirstPerson();
    if (!fp->lock)
        return false;
    if (notches < 0.0f)
        fp->release += -notches;
    return true;
}

// Opens the lock once more than 2 notches of zooming out have gathered. The count drains by 0.5 a
// second, so slow single notches do not add up: three quick ones reach 3 and open it, exactly two
// do not.
void LockRelease(GmCamController* self, GmCamParams* p, float dt) {
    GmCamFirstPerson* fp = GmCamGetFirstPerson();
    if (!fp->lock)
        return;
    if (fp->release > 2.0f) {
        // Cleared before the Zoom call below, or LockedZoom would swallow that notch and count it
        // toward a new release.
        fp->lock = false;
        fp->release = 0.0f;
        self->Zoom(p, -1.0f);
    } else if (fp->release > 0.0f) {
        fp->release = std::fmax(0.0f, fp->release - dt * 2.0f * 0.25f);
    }
}

// Kind 0: normal play.
class Follow : public GmCamController {
public:
    Follow(GmCamParams* p, uint32_t lookAt) : m_lookAt(lookAt) {
        RestoreSavedView(p);
        Coord2f look;
        // If neither timer shows recent input, the character's look direction replaces the
        // restored yaw, and the remembered angle with it.
        if (p->cameraInputTimer >= 0.25f && p->resetTimer >= 0.25f && LookDirection(&look)) {
            float yaw = std::atan2(look.y, look.x);
            if (std::isfinite(yaw)) {
                p->goalYaw = yaw;
                p->m_persistentAngle = yaw;
                GmCamUnwrapYaw(p);
            }
        }
    }
    int Update(GmCamParams* p, float dt, uint32_t subject) override {
        if (!Valid(subject))
            return 0;
        // Runs before DistanceLimits, so a release in this frame already gets the ordinary limits.
        LockRelease(this, p, dt);
        Coord3f focus;
        Coord2f facing;
        if (!FocusPoint(subject, m_buffs, true, &focus, &facing))
            return 0;
        float rate = 6.0f;
        // With a valid look-at agent the goal yaw is set toward it, and the steps that line camera
        // and character up are skipped.
        if (!LookAtAgent(p, subject, m_lookAt, &rate)) {
            // The timers count up from their event, so the smaller one is the more recent. This is
            // true when turning started after the last camera input and the last selection.
            bool turnedLast = p->turnStartTimer < p->cameraInputTimer && p->turnStartTimer < p->selectTimer;
            Coord2f look;
            bool aligned = LookDirection(&look) && GmCamIsAlignedWithCharacter(*p, look);
            // Once aligned, the camera counts as aligned for as long as turning is the latest
            // action, even while the character has turned away from the view. Any later camera
            // input or selection ends that.
            m_aligned = aligned || (m_aligned && turnedLast);
            if (turnedLast && m_aligned) {
                if (World().setLookDirection)
                    World().setLookDirection(facing);
                // The look direction follows the facing in any case, but the camera swings along
                // just when the character moved recently.
                if (World().movedRecently && World().movedRecently())
                    GmCamSetGoalYawFromDirection(p, facing);
            }
        }
        DistanceLimits(p, m_buffs);
        return GmCamSolve(p, dt, rate, focus, facing, GmCamGetFovTunable()) ? 1 : 0;
    }
    void OnBuffAdded(uint32_t skill) override { m_buffs.Set(skill, true); }
    void OnBuffRemoved(uint32_t skill) override { m_buffs.Set(skill, false); }
    // Goes to the buff limits and not through DistanceLimits, so the lock's range of 1 to 2 is not
    // left behind.
    void Detach(GmCamParams* p) override { BuffLimits(p, m_buffs); }
    void Rotate(GmCamParams* p, uint32_t flags, float dx, float dy) override {
        CharacterTurningRotate(this, p, flags, dx, dy);
    }
    void Zoom(GmCamParams* p, float notches) override {
        if (LockedZoom(notches))
            return;
        // Taken before the zoom, then the character is turned to the goal yaw as Rotate does.
        p->lastCharacterYaw = p->goalYaw;
        GmCamController::Zoom(p, notches);
        SetLookDirection(p->goalYaw);
        // 25 is the minimum set by BuffLimits, so the exact comparison matches a distance resting
        // on that limit. Under the high view the minimum is 400. From the next Update the lock
        // narrows the range to 1 to 2.
        if (p->goalDistance == 25.0f)
            GmCamGetFirstPerson()->lock = true;
    }

private:
    uint32_t m_lookAt;
    BuffFlags m_buffs;
    bool m_aligned = true;
};

// Kind 2: circles the fallen character until the player takes over.
class Death : public GmCamController {
public:
    Death(GmCamParams* p, uint32_t subject) {
        float b = std::atan2(Facing(subject).y, Facing(subject).x);
        float a = ViewYaw(*p);
        // Picks the shorter way round from the view yaw a to the facing b. For a = 0.5 and b = 1.5
        // the yaw grows; for a = -3 and b = 3 the gap of 6 is more than PI, so it shrinks.
        m_direction = ((a < b) == (std::fabs(b - a) < PI)) ? 1.0f : -1.0f;
        p->minDistance = 150.0f;
        // The orbit is not a view to remember, so the saved angle and distance stay as they were.
        p->flags &= ~GM_CAM_FLAG_REMEMBER;
        p->farPitch = 0.7853982f;
        p->nearPitch = 0.2617994f;
        p->solveMode = 0;
        p->nearDistance = 150.0f;
        p->farDistance = 700.0f;
        p->goalHeightOffset = 0.0f;
        // Without a usable view yaw the orbit starts from the character's facing.
        p->goalYaw = std::isfinite(a) ? a : b;
        p->goalDistance = 700.0f;
        GmCamUnwrapYaw(p);
    }
    int Update(GmCamParams* p, float dt, uint32_t subject) override {
        if (!Valid(subject) || !World().position)
            return 0;
        Coord3f pos;
        if (!World().position(subject, &pos))
            return 0;
        // 0.04 radians a second makes a full circle in about 157 seconds. The orbit factor is 0
        // once the player has taken over.
        if (m_orbiting != 0.0f && std::isfinite(p->goalYaw))
            p->goalYaw += dt * 0.04f * m_direction;
        bool flat = World().statsFlags && (World().statsFlags(subject) & 0x10);
        float wanted = flat ? 0.0f : -0.92f * Height(subject);
        float step = 100.0f * dt;
        // The height offset moves at most 100 units a second toward its target. For a height of
        // 100 the target is -92, reached after 0.92 seconds.
        m_height += std::fmax(-step, std::fmin(step, wanted - m_height));
        p->goalHeightOffset = m_height;
        return GmCamSolve(p, dt, 0.2f, pos, Facing(subject), GmCamGetFovTunable()) ? 1 : 0;
    }
    // Minimum distance is the one limit the constructor changed, so it is the one put back.
    void Detach(GmCamParams* p) override { p->minDistance = 25.0f; }
    void Rotate(GmCamParams* p, uint32_t flags, float dx, float dy) override {
        TakeOver(p);
        GmCamController::Rotate(p, flags, dx, dy);
    }
    void Zoom(GmCamParams* p, float notches) override {
        TakeOver(p);
        GmCamController::Zoom(p, notches);
    }

private:
    // Stops the orbit for good, since nothing sets the factor again, and leaves solve mode 0
    // before the base class applies the input.
    void TakeOver(GmCamParams* p) {
        m_orbiting = 0.0f;
        if (p->solveMode == 0)
            p->solveMode = 1;
    }
    float m_direction = 1.0f;
    float m_orbiting = 1.0f;
    float m_height = 0.0f;
};

// Kind 6: the camera swings behind the walking character.
class FacingCam : public GmCamController {
public:
    // Steer derives from this class and shares its buffs, its Detach and its disabled Zoom.
    explicit FacingCam(GmCamParams* p) { RestoreSavedView(p); }
    int Update(GmCamParams* p, float dt, uint32_t subject) override {
        if (!Valid(subject))
            return 0;
        Coord3f focus;
        Coord2f facing;
        if (!FocusPoint(subject, m_buffs, false, &focus, &facing))
            return 0;
        // Follows the facing once the input timers have settled. The low rate of 0.8 below,
        // against 6 in Follow, makes the swing slow.
        if (TimersSettled(*p))
            GmCamSetGoalYawFromDirection(p, facing);
        ZoomDrift(p, dt);
        DistanceLimits(p, m_buffs);
        return GmCamSolve(p, dt, 0.8f, focus, facing, GmCamGetFovTunable()) ? 1 : 0;
    }
    void OnBuffAdded(uint32_t skill) override { m_buffs.Set(skill, true); }
    void OnBuffRemoved(uint32_t skill) override { m_buffs.Set(skill, false); }
    void Detach(GmCamParams* p) override { FacingDetach(p, m_buffs); }
    // Rotation and zoom input are ignored; the facing alone steers this camera.
    void Rotate(GmCamParams*, uint32_t, float, float) override {}
    void Zoom(GmCamParams*, float) override {}

protected:
    BuffFlags m_buffs;
};

// True while the player wants the view left alone, by preference or through input on either timer
// within the last second.
bool HoldView(const GmCamParams& p) {
    return (World().holdViewPreference && World().holdViewPreference()) || p.cameraInputTimer < 1.0f ||
           p.resetTimer < 1.0f;
}

// Kind 4: analog steering.
class Steer : public FacingCam {
public:
    // Starts with the current hold state, so a hold already in force does not count as a change in
    // the first Update.
    Steer(GmCamParams* p, uint32_t lookAt) : FacingCam(p), m_lookAt(lookAt), m_holding(HoldView(*p)) {}
    int Update(GmCamParams* p, float dt, uint32_t subject) override {
        if (!Valid(subject))
            return 0;
        Coord3f focus;
        Coord2f facing;
        if (!FocusPoint(subject, m_buffs, false, &focus, &facing))
            return 0;
        float rate = 0.7f;
        if (!LookAtAgent(p, subject, m_lookAt, &rate)) {
            bool hold = HoldView(*p);
            if (!hold) {
                GmCamSetGoalYawFromDirection(p, facing);
            } else {
                rate = 8.0f;
                // At the change into holding, the goal is set once to the view on screen, so the
                // camera stops there rather than finishing its swing. Later frames of the same
                // hold leave the goal to the player's input.
                if (!m_holding) {
                    float yaw = ViewYaw(*p);
                    p->goalYaw = p->yaw = yaw;
                    if (p->flags & GM_CAM_FLAG_REMEMBER)
                        p->m_persistentAngle = yaw;
                }
            }
            m_holding = hold;
        }
        DistanceLimits(p, m_buffs);
        return GmCamSolve(p, dt, rate, focus, facing, GmCamGetFovTunable()) ? 1 : 0;
    }
    // Input is refused while the camera is tied to a look-at agent. The last argument is false
    // here, where the base Rotate passes true.
    void Rotate(GmCamParams* p, uint32_t, float dx, float dy) override {
        if (m_lookAt)
            return;
        float speed = GmCamGetRotationSpeed();
        if (dx != 0.0f)
            GmCamTurnGoalYaw(p, speed * -dx * TURN_PER_UNIT, false);
        if (dy != 0.0f)
            GmCamTurnGoalPitch(p, speed * -dy * TURN_PER_UNIT, false);
    }

private:
    uint32_t m_lookAt;
    bool m_holding;
};

// Kind 5: key walking; the camera follows the character's look direction.
class Walk : public GmCamController {
public:
    explicit Walk(GmCamParams* p) { RestoreSavedView(p); }
    int Update(GmCamParams* p, float dt, uint32_t subject) override {
        if (!Valid(subject))
            return 0;
        LockRelease(this, p, dt);
        Coord3f focus;
        Coord2f facing;
        if (!FocusPoint(subject, m_buffs, false, &focus, &facing))
            return 0;
        // Set to the facing again on failure, since a failed query may have written to it.
        Coord2f look = facing;
        if (!LookDirection(&look))
            look = facing;
        // Free look leaves the goal yaw to the player, even when the timers have settled.
        if (TimersSettled(*p) && !(p->flags & GM_CAM_FLAG_FREE_LOOK))
            GmCamSetGoalYawFromDirection(p, look);
        ZoomDrift(p, dt);
        DistanceLimits(p, m_buffs);
        return GmCamSolve(p, dt, 8.0f, focus, look, GmCamGetFovTunable()) ? 1 : 0;
    }
    void OnBuffAdded(uint32_t skill) override { m_buffs.Set(skill, true); }
    void OnBuffRemoved(uint32_t skill) override { m_buffs.Set(skill, false); }
    void Detach(GmCamParams* p) override { BuffLimits(p, m_buffs); }
    void Rotate(GmCamParams* p, uint32_t flags, float dx, float dy) override {
        GmCamController::Rotate(p, flags, dx, dy);
        // The flag is read after the base call, and the character gets the yaw that the call has
        // just produced.
        if (!(p->flags & GM_CAM_FLAG_FREE_LOOK))
            SetLookDirection(p->goalYaw);
    }
    void Zoom(GmCamParams* p, float notches) override {
        // Zooming here does not turn the character, and it does not switch the first-person lock
        // on as Follow does.
        if (!LockedZoom(notches))
            GmCamController::Zoom(p, notches);
    }

private:
    BuffFlags m_buffs;
};

// Kind 1: the cut-scene's own camera.
class Cinematic : public GmCamController {
public:
    int Update(GmCamParams* p, float dt, uint32_t) override {
        Coord3f eye, target;
        float fov = 0.0f;
        uint32_t flags = 0;
        if (!World().cinematicStep || !World().cinematicStep(dt, &eye, &target, &fov, &flags))
            return 0;
        // Handled before the view is checked, so the request goes out even when this step's view
        // is unusable.
        if (flags & 1u)
            GmCamRequestModeClear(0);
        // The cut-scene comes from the server: a view the solve cannot use
        // keeps the last one.
        bool finite = std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z) &&
                      std::isfinite(target.x) && std::isfinite(target.y) && std::isfinite(target.z);
        // Writing !(fov > 0) rather than fov <= 0 also refuses NaN; the last test refuses
        // infinity.
        if (!finite || !(fov > 0.0f) || !std::isfinite(fov))
            return 0;
        // Mirrors the eye through the target in x and y and keeps its height. An eye at (0, 0, 50)
        // with the target at x = 100, y = 0 gives (200, 0, 50).
        Coord3f back{2 * target.x - eye.x, 2 * target.y - eye.y, eye.z};
        // Without bit 2 the view cuts: current and goal get the same value, so nothing is left to
        // glide. With the bit the old view moves smoothly to the new one.
        if (!(flags & 2u)) {
            p->eye.current = p->eye.goal = eye;
            p->backEye.current = p->backEye.goal = back;
            p->target.current = p->target.goal = target;
            p->fov = p->goalFov = fov;
        } else {
            GmCamSmoothOrbit(&p->eye, dt, eye, target);
            GmCamSmoothOrbit(&p->backEye, dt, back, target);
            GmCamSmoothPoint(&p->target, dt, GM_CAM_UNSET, 10.0f, target, true);
            GmCamSmoothFov(&p->fov, &p->goalFov, dt, fov);
        }
        return 1;
    }
    void Rotate(GmCamParams*, uint32_t, float, float) override {}
    void Zoom(GmCamParams*, float) override {}
};

// Kind 3: game masters fly the eye with the keys.
class FreeFly : public GmCamController {
public:
    explicit FreeFly(GmCamParams* p) {
        // The flight starts at the eye, or at the target if the eye is unset. If both are unset,
        // Update puts the point at the subject.
        m_point = p->eye.current;
        if (!std::isfinite(m_point.x) || !std::isfinite(m_point.y) || !std::isfinite(m_point.z))
            m_point = p->target.current;
        p->flags |= GM_CAM_FLAG_REMEMBER;
        p->goalHeightOffset = 0.0f;
        p->goalYaw = p->m_persistentAngle;
        p->goalDistance = p->savedDistance;
        GmCamUnwrapYaw(p);
        p->flags |= GM_CAM_FLAG_NO_SIGHT | GM_CAM_FLAG_NO_TERRAIN_PITCH;
        // Detach undoes this call and the two flags set above.
        if (World().setTerrainBudget)
            World().setTerrainBudget(1);
    }
    int Update(GmCamParams* p, float dt, uint32_t subject) override {
        if (!Valid(subject))
            return 0;
        uint32_t keys = GmCamGetFreeKeys();
        float F = GmCamGetFlySpeedFactor();
        // The factor is 0.05 degrees, so m_turn from 50 to 5000 means 2.5 to 250 degrees a second
        // at a speed factor of 1.
        float turn = m_turn * 0.0008726647f * dt;
        if (keys & 0x80)
            GmCamTurnGoalYaw(p, turn, true);
        if (keys & 0x100)
            GmCamTurnGoalYaw(p, -turn, true);
        if (keys & 0x200)
            GmCamTurnGoalPitch(p, turn, true);
        if (keys & 0x400)
            GmCamTurnGoalPitch(p, -turn, true);
        Coord3f d{p->target.current.x - p->eye.current.x, p->target.current.y - p->eye.current.y,
                  p->target.current.z - p->eye.current.z};
        float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // With eye and target in one place, or unset, the direction is zero: the four keys that
        // use it do nothing and the two height keys still work.
        d = (len > 0.0f && std::isfinite(len)) ? Coord3f{d.x / len, d.y / len, d.z / len} : Coord3f{0, 0, 0};
        if (!std::isfinite(m_point.x) || !std::isfinite(m_point.y) || !std::isfinite(m_point.z)) {
            if (!World().position || !World().position(subject, &m_point))
                return 0;
        }
        float m = m_move * dt;
        if (keys & 0x1)
            m_point = Coord3f{m_point.x + d.x * m, m_point.y + d.y * m, m_point.z + d.z * m};
        if (keys & 0x2)
            m_point = Coord3f{m_point.x - d.x * m, m_point.y - d.y * m, m_point.z - d.z * m};
        // Sideways is the view direction turned by 90 degrees in the plane. It is not made unit
        // length again, so it slows as the view tilts up or down.
        if (keys & 0x4)
            m_point = Coord3f{m_point.x - d.y * m, m_point.y + d.x * m, m_point.z};
        if (keys & 0x8)
            m_point = Coord3f{m_point.x + d.y * m, m_point.y - d.x * m, m_point.z};
        if (keys & 0x10)
            m_point.z -= m * 0.2f;
        if (keys & 0x20)
            m_point.z += m * 0.2f;
        // Speeds up by 1750 a second while a movement key is held and slows twice as fast after.
        // At F = 1, going from 50 to 5000 takes about 2.8 seconds and the way back about 1.4. The
        // result is used from the next frame on.
        m_move = (keys & 0x3f) ? std::fmin(m_move + 1750.0f * dt * F, 5000.0f * F)
                               : std::fmax(m_move - 3500.0f * dt * F, 50.0f * F);
        m_turn = (keys & 0x780) ? std::fmin(m_turn + 1750.0f * dt * F, 5000.0f * F)
                                : std::fmax(m_turn - 3500.0f * dt * F, 50.0f * F);
        // Once per press of the report key.
        if ((keys & 0x40) && !m_reportLatch)
            GmCamReportPosition(p);
        m_reportLatch = (keys & 0x40) != 0;
        // Set in every frame here, unlike in Observe, whose constructor sets its limits once.
        p->minDistance = 25.0f;
        p->maxDistance = 900.0f;
        return GmCamSolve(p, dt, 6.0f, m_point, Coord2f{0, 1}, GM_CAM_DEFAULT_FOV) ? 1 : 0;
    }
    void Detach(GmCamParams* p) override {
        if (World().setTerrainBudget)
            World().setTerrainBudget(0);
        p->flags &= ~(GM_CAM_FLAG_NO_SIGHT | GM_CAM_FLAG_NO_TERRAIN_PITCH);
    }
    void Rotate(GmCamParams* p, uint32_t flags, float dx, float dy) override {
        CharacterTurningRotate(this, p, flags, dx, dy);
    }
    void Zoom(GmCamParams* p, float notches) override {
        p->lastCharacterYaw = p->goalYaw;
        GmCamController::Zoom(p, notches);
        SetLookDirection(p->goalYaw);
    }

private:
    Coord3f m_point;
    float m_move = 50.0f;
    float m_turn = 50.0f;
    bool m_reportLatch = false;
};

// Kind 7: an observer's camera over a subject or a map marker.
class Observe : public GmCamController {
public:
    Observe(GmCamParams* p, uint32_t subject, uint32_t marker) : m_agent(subject) {
        p->minDistance = 150.0f;
        p->maxDistance = 1400.0f;
        p->flags |= GM_CAM_FLAG_NO_SIGHT | GM_CAM_FLAG_HIGH_EYE;
        // The flag is set when a remembering controller was active before. It is cleared here, so
        // going from one observer kind to the other keeps the yaw and distance on screen.
        if (p->flags & GM_CAM_FLAG_REMEMBER) {
            p->farPitch = 0.6283185f;
            p->nearPitch = 0.2617994f;
            p->solveMode = 0;
            p->nearDistance = 150.0f;
            p->farDistance = 1400.0f;
            p->flags &= ~GM_CAM_FLAG_REMEMBER;
            p->goalHeightOffset = 0.0f;
            p->goalYaw = ViewYaw(*p);
            p->goalDistance = 700.0f;
            GmCamUnwrapYaw(p);
        }
        Coord3f point{0, 0, 0};
        // The body is empty because the position query has already filled the point. Otherwise a
        // marker is used, with its height taken from the ground, and failing both the point stays
        // at the origin.
        if (subject && World().position && World().position(subject, &point)) {
        } else if (!subject && marker && World().markerPosition && World().markerPosition(marker, &point)) {
            const GmCamGround& g = GmCamGetGround();
            float alt = g.altitude ? g.altitude(point.x, point.y) : 0.0f;
            point.z = std::isfinite(alt) ? alt : 0.0f;
        }
        point.z -= 100.0f;
        m_point.goal = point;
        const Coord3f& t = p->target.current;
        // Starting at the point already looked at lets the camera glide to the subject instead of
        // jumping.
        m_point.current = (std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z)) ? t : point;
    }
    int Update(GmCamParams* p, float dt, uint32_t subject) override {
        // Another subject means the camera missed a replacement.
        if (subject != m_agent)
            return 0;
        // Without a position for the subject, or with a marker alone, the stored goal stays in
        // use.
        Coord3f goal = m_point.goal;
        if (subject && World().position && World().position(subject, &goal))
            goal.z -= 100.0f;
        GmCamSmoothPoint(&m_point, dt, GM_CAM_UNSET, 2.5f, goal, false);
        return GmCamSolve(p, dt, 6.0f, m_point.current, Coord2f{0, 1}, GmCamGetFovTunable()) ? 1 : 0;
    }
    void Detach(GmCamParams* p) override {
        p->flags &= ~(GM_CAM_FLAG_NO_SIGHT | GM_CAM_FLAG_HIGH_EYE);
        p->minDistance = 25.0f;
        p->maxDistance = 900.0f;
    }

private:
    uint32_t m_agent;
    GmCamPoint m_point;
};

// Kind 9: frames the player with the partner of a paired skill.
class Pair : public GmCamController {
public:
    explicit Pair(GmCamParams* p) {
        RestoreSavedView(p);
        p->maxDistance = 900.0f;
        p->minDistance = 25.0f;
    }
    int Update(GmCamParams* p, float dt, uint32_t subject) override {
        if (!Valid(subject) || !World().position)
            return 0;
        Coord3f focus;
        if (!World().position(subject, &focus))
            return 0;
        float h = Height(subject);
        focus.z -= 0.92f * h;
        Coord2f facing = Facing(subject);
        // The same test as in Follow: turning is more recent than camera input and selection.
        bool turnedLast = p->turnStartTimer < p->cameraInputTimer && p->turnStartTimer < p->selectTimer;
        Coord2f look;
        bool aligned = LookDirection(&look) && GmCamIsAlignedWithCharacter(*p, look);
        m_aligned = aligned || (m_aligned && turnedLast);
        uint32_t partner = World().partner ? World().partner() : 0;
        Coord3f other;
        // Without a usable partner the player is framed alone, and the limits are set again
        // because an earlier frame may have left 600 to 800.
        if (!partner || partner == subject || !World().position(partner, &other)) {
            if (turnedLast && m_aligned && World().setLookDirection)
                World().setLookDirection(facing);
            p->minDistance = 25.0f;
            p->maxDistance = 900.0f;
            return GmCamSolve(p, dt, 6.0f, focus, facing, GmCamGetFovTunable()) ? 1 : 0;
        }
        p->minDistance = 600.0f;
        p->maxDistance = 800.0f;
        // Raised by the player's height, not the partner's, so both ends of the line get the same
        // lift before the midpoint is taken.
        other.z -= 0.92f * h;
        Coord3f lookAt{focus.x + 0.5f * (other.x - focus.x), focus.y + 0.5f * (other.y - focus.y),
                       focus.z + 0.5f * (other.z - focus.z)};
        // About 11.5 degrees. The line from player to partner is turned by it, so the camera does
        // not look straight along that line and one does not cover the other.
        const float a = -0.2007129f;
        float wx = other.x - focus.x, wy = other.y - focus.y;
        Coord2f w{wx * std::cos(a) - wy * std::sin(a), wy * std::cos(a) + wx * std::sin(a)};
        if (turnedLast && TimersSettled(*p)) {
            float yaw = std::atan2(w.y, w.x);
            if (std::isfinite(yaw)) {
                p->goalYaw = yaw;
                p->m_persistentAngle = yaw;
                GmCamUnwrapYaw(p);
            }
        }
        return GmCamSolve(p, dt, 6.0f, lookAt, w, GmCamGetFovTunable()) ? 1 : 0;
    }
    void Rotate(GmCamParams* p, uint32_t flags, float dx, float dy) override {
        // Leaves whatever solve mode was set before the base class applies the input. The
        // character is not turned.
        p->solveMode = 1;
        GmCamController::Rotate(p, flags, dx, dy);
    }
    void Zoom(GmCamParams* p, float notches) override {
        p->solveMode = 1;
        GmCamController::Zoom(p, notches);
    }

private:
    bool m_aligned = false;
};

// Kind 8: the observer's overview follows the fight around the subject
// and turns toward the largest other group.
class Overview : public GmCamController {
public:
    Overview(GmCamParams* p, uint32_t subject, uint32_t marker) : m_agent(subject) {
        p->minDistance = 500.0f;
        p->maxDistance = 2250.0f;
        p->flags |= GM_CAM_FLAG_NO_SIGHT | GM_CAM_FLAG_HIGH_EYE;
        // Works as in Observe: an observer that takes over from another keeps its yaw and
        // distance.
        if (p->flags & GM_CAM_FLAG_REMEMBER) {
            p->farPitch = 0.7853982f;
            p->nearPitch = 0.3926991f;
            p->solveMode = 0;
            p->nearDistance = 500.0f;
            p->farDistance = 2250.0f;
            p->flags &= ~GM_CAM_FLAG_REMEMBER;
            p->goalHeightOffset = 0.0f;
            p->goalYaw = ViewYaw(*p);
            p->goalDistance = 500.0f;
            GmCamUnwrapYaw(p);
        }
        Coord3f point{0, 0, 0};
        if (subject && World().position && World().position(subject, &point)) {
        } else if (!subject && marker && World().markerPosition && World().markerPosition(marker, &point)) {
            const GmCamGround& g = GmCamGetGround();
            float alt = g.altitude ? g.altitude(point.x, point.y) : 0.0f;
            point.z = std::isfinite(alt) ? alt : 0.0f;
        }
        point.z -= 100.0f;
        m_point.goal = point;
        const Coord3f& t = p->target.current;
        m_point.current = (std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z)) ? t : point;
    }
    int Update(GmCamParams* p, float dt, uint32_t subject) override {
        if (subject != m_agent)
            return 0;
        // Set back to the last goal if the query fails, as it may have written to S.
        Coord3f S = m_point.goal;
        if (subject && World().position && !World().position(subject, &S))
            S = m_point.goal;
        Coord3f c1 = GroupCentre(S, 0.0f, 168.0f, 0);
        // A centre equal to the old goal already includes the lift of 100; lifting it again in
        // each frame would make the camera climb.
        if (!(c1.x == m_point.goal.x && c1.y == m_point.goal.y && c1.z == m_point.goal.z))
            c1.z -= 100.0f;
        uint32_t token = subject && World().teamToken ? World().teamToken(subject) : 0;
        // The other group lies in a ring of 1000 to 2000 around the first and leaves out the
        // subject's team. Token 0 leaves nobody out. If nobody is there, c2 equals c1 and the view
        // stays on c1.
        Coord3f c2 = GroupCentre(c1, 1000.0f, 2000.0f, token);
        Coord3f look = c1;
        // The mean of agents on opposite sides of the ring can fall inside it, and then gives no
        // direction worth turning to.
        if (HorizontalSq(c2, c1) > 1000.0f * 1000.0f) {
            const float step = PI / 4;
            // Rounded to steps of 45 degrees, so small moves of the group do not sway the camera.
            // A direction of 1.0 becomes 1.27 steps, so 1 step or 0.785.
            float yaw = std::round(std::atan2(c2.y - c1.y, c2.x - c1.x) / step) * step;
            look = Coord3f{c1.x + 600.0f * std::cos(yaw), c1.y + 600.0f * std::sin(yaw), c1.z};
        }
        const Coord3f& eye = p->eye.current;
        float wantedYaw = std::atan2(look.y - eye.y, look.x - eye.x);
        if (!std::isfinite(wantedYaw))
            wantedYaw = std::isfinite(p->goalYaw) ? p->goalYaw : 0.0f;
        float dx = c1.x - m_point.current.x, dy = c1.y - m_point.current.y, dz = c1.z - m_point.current.z;
        float far2 = dx * dx + dy * dy + dz * dz;
        // Pulls out to 2250 when the fight has moved 2000 or more from the point in view, and
        // comes back to 500 as the point catches up.
        float wantedDistance = far2 >= 2000.0f * 2000.0f ? 2250.0f : 500.0f;
        float wantedPitch = GmCamPitchForDistance(*p, wantedDistance);

        if (!std::isfinite(p->goalYaw))
            p->goalYaw = wantedYaw;
        float yawError = GmCamWrapAngle(wantedYaw - p->goalYaw);
        // The turn speed builds up to 2 while the error is above 11.25 degrees and dies down to 0
        // within it, so the camera starts and stops gently.
        m_yawSpeed = std::fabs(yawError) <= 0.19634955f ? std::fmax(0.0f, m_yawSpeed - dt)
                                                          : std::fmin(2.0f, m_yawSpeed + dt);
        float t = p->cameraInputTimer;
        // Gives the player the camera for 2 seconds after input and takes it back over the next 5:
        // 0 at 2 seconds, 0.5 at 4.5, 1 from 7 on.
        float g = t >= 7.0f ? 1.0f : std::fmax(0.0f, t - 2.0f) * 0.2f;
        // The share of the error taken per frame is capped at 1, so a long frame cannot turn past
        // the wanted yaw.
        GmCamTurnGoalYaw(p, std::fmin(1.0f, m_yawSpeed * g * dt) * yawError, false);
        p->solveMode = 1;
        float k = std::fmin(1.0f, g * dt);
        p->goalPitch += k * (wantedPitch - p->goalPitch);
        p->goalPitch = std::fmax(-GM_CAM_PITCH_LIMIT, std::fmin(GM_CAM_PITCH_LIMIT, p->goalPitch));
        p->goalDistance += k * (wantedDistance - p->goalDistance);
        p->goalDistance = std::fmax(p->minDistance, std::fmin(p->maxDistance, p->goalDistance));

        // 28224 is 168 squared, the radius used for the subject's own group. Within it the point
        // slows to rest, outside it speeds up.
        m_pointSpeed = far2 <= 28224.0f ? std::fmax(0.0f, m_pointSpeed - dt) : std::fmin(2.0f, m_pointSpeed + dt);
        float ratio = p->goalDistance / 500.0f;
        // The speed limit grows with the square of the distance: 300 at 500, and 1800 at 2250,
        // where 4.5 squared is cut to 6.
        GmCamSmoothPoint(&m_point, dt, std::fmin(6.0f, ratio * ratio) * 300.0f, m_pointSpeed * 0.8f, c1, false);
        return GmCamSolve(p, dt, 6.0f, m_point.current, Coord2f{0, 1}, GmCamGetFovTunable()) ? 1 : 0;
    }
    void Detach(GmCamParams* p) override {
        p->flags &= ~(GM_CAM_FLAG_NO_SIGHT | GM_CAM_FLAG_HIGH_EYE);
        p->minDistance = 25.0f;
        p->maxDistance = 900.0f;
    }

private:
    static float HorizontalSq(const Coord3f& a, const Coord3f& b) {
        return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
    }
    // Mean position of the agents between inner and outer around the point,
    // leaving out one team; the point itself when none.
    Coord3f GroupCentre(const Coord3f& point, float inner, float outer, uint32_t excludedToken) {
        m_reusableAgentArray.clear();
        // The query takes a square, so agents in its corners are sorted out by the circle test in
        // the loop.
        if (World().agentsInRect)
            World().agentsInRect(MathRect{point.x - outer, point.y - outer, point.x + outer, point.y + outer}, 0x88,
                                 &m_reusableAgentArray);
        Coord3f sum{0, 0, 0};
        uint32_t count = 0;
        for (uint32_t agent : m_reusableAgentArray) {
            if (excludedToken && World().teamToken && World().teamToken(agent) == excludedToken)
                continue;
            Coord3f pos;
            if (!World().position || !World().position(agent, &pos))
                continue;
            float d2 = HorizontalSq(pos, point);
            // Written as a negated range so that a NaN distance is left out as well.
            if (!(d2 >= inner * inner && d2 <= outer * outer))
                continue;
            sum = Coord3f{sum.x + pos.x, sum.y + pos.y, sum.z + pos.z};
            ++count;
        }
        m_reusableAgentArray.clear();
        if (!count)
            return point;
        return Coord3f{sum.x / (float)count, sum.y / (float)count, sum.z / (float)count};
    }

    uint32_t m_agent;
    float m_yawSpeed = 1.0f;
    float m_pointSpeed = 1.0f;
    // Kept as a member so its memory is used again, as GroupCentre runs twice a frame. It is empty
    // between calls.
    std::vector<uint32_t> m_reusableAgentArray;
    GmCamPoint m_point;
};

}  // namespace

// Rotation wins if both flags are set. Input that is not finite is dropped before it can spoil the
// goals.
void GmCamController::Rotate(GmCamParams* p, uint32_t flags, float dx, float dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    if (flags & GM_CAM_ROTATE) {
        float speed = GmCamGetRotationSpeed();
        if (dx != 0.0f)
            GmCamTurnGoalYaw(p, speed * -dx * TURN_PER_UNIT, true);
        if (dy != 0.0f)
            GmCamTurnGoalPitch(p, speed * -dy * TURN_PER_UNIT, true);
    } else if ((flags & GM_CAM_ROTATE_DRAG_ZOOM) && dy != 0.0f) {
        // Dragging inward slows down near the subject: k is 1 from a distance of 400 up, 0.5 at
        // 212.5 and 0.2 from 100 down. Dragging outward keeps full speed.
        float k = 1.0f;
        if (dy > 0.0f)
            k = std::fmax(0.2f, std::fmin(1.0f, (p->goalDistance - 25.0f) / 375.0f));
        GmCamMoveGoalDistance(p, -dy * 750.0f * k, true);
        p->zoomTimer = 0.0f;
    }
}

// Positive notches bring the camera closer: 2 notches shorten the goal distance by 187.5.
// Resetting the timer keeps ZoomDrift from undoing the player's choice.
void GmCamController::Zoom(GmCamParams* p, float notches) {
    if (notches == 0.0f || !std::isfinite(notches))
        return;
    GmCamMoveGoalDistance(p, -notches * ZOOM_PER_NOTCH, true);
    p->zoomTimer = 0.0f;
}

// Names the kinds whose classes handle the buff calls: Follow, Steer through FacingCam, Walk and
// FacingCam. A new class that does so has to be added here.
bool GmCamControllerTakesBuffs(uint32_t kind) {
    return kind == 0 || kind == 4 || kind == 5 || kind == 6;
}

// The constructors, Cinematic's aside, write to params at once, so the old controller's Detach has
// to run before this call, or it would overwrite limits such as Observe's 150 to 1400. An unknown
// kind gets Follow.
std::unique_ptr<GmCamController> GmCamCreateController(uint32_t kind, GmCamParams* params, uint32_t subject,
                                                       uint32_t lookAt, uint32_t marker) {
    switch (kind) {
    case 1:
        return std::make_unique<Cinematic>();
    case 3:
        return std::make_unique<FreeFly>(params);
    case 7:
        return std::make_unique<Observe>(params, subject, marker);
    case 8:
        return std::make_unique<Overview>(params, subject, marker);
    case 9:
        return std::make_unique<Pair>(params);
    case 2:
        return std::make_unique<Death>(params, subject);
    case 4:
        return std::make_unique<Steer>(params, lookAt);
    case 5:
        return std::make_unique<Walk>(params);
    case 6:
        return std::make_unique<FacingCam>(params);
    default:
        return std::make_unique<Follow>(params, lookAt);
    }
}
