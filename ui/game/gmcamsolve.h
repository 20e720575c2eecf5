// The camera's parameters and the solve every controller but the cut-scene
// one ends with: goals approached at the follow rate, an eye behind the
// focus and its mirror in front, kept out of the ground and out of sight
// blockers, then smoothed.
// World x and y lie on the ground and z grows downward; a yaw y and pitch p
// look along (cos p cos y, cos p sin y, sin p), so the eye sits at focus -
// distance x that. Unset points and angles are +infinity.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "base/rtl/rtlmath.h"

constexpr float GM_CAM_UNSET = std::numeric_limits<float>::infinity();
constexpr float GM_CAM_PITCH_LIMIT = 0.9424779f;  // 54 degrees
constexpr float GM_CAM_DEFAULT_FOV = 1.3089970f;  // 75 degrees

// Parameter flags.
constexpr uint32_t GM_CAM_FLAG_FREE_LOOK = 1u << 0;
constexpr uint32_t GM_CAM_FLAG_INVERT_Y = 1u << 1;
constexpr uint32_t GM_CAM_FLAG_NO_SIGHT = 1u << 2;
constexpr uint32_t GM_CAM_FLAG_HIGH_EYE = 1u << 3;
constexpr uint32_t GM_CAM_FLAG_NO_TERRAIN_PITCH = 1u << 4;
constexpr uint32_t GM_CAM_FLAG_REMEMBER = 1u << 5;

struct GmCamPoint {
    Coord3f current{GM_CAM_UNSET, GM_CAM_UNSET, GM_CAM_UNSET};
    Coord3f goal{GM_CAM_UNSET, GM_CAM_UNSET, GM_CAM_UNSET};
};

struct GmCamParams {
    uint32_t solveMode = 1;  // 0: the goal pitch follows the goal distance
    float farPitch = 0.5235988f;
    float nearPitch = -0.3926991f;
    float farDistance = 900.0f;
    float nearDistance = 25.0f;
    float yaw = GM_CAM_UNSET;
    float pitch = 0.0f;
    float distance = 400.0f;
    float heightOffset = 0.0f;
    uint32_t flags = 0;
    float lastCharacterYaw = 0.0f;
    float m_persistentAngle = GM_CAM_UNSET;
    float savedPitch = 0.224f;
    float savedDistance = 400.0f;
    float tension = 6.0f;
    // Seconds since each event.
    float turnStartTimer = GM_CAM_UNSET;
    float cameraInputTimer = GM_CAM_UNSET;
    float selectTimer = GM_CAM_UNSET;
    float clickSelectTimer = GM_CAM_UNSET;
    float resetTimer = 0.0f;
    float zoomTimer = GM_CAM_UNSET;
    float goalYaw = GM_CAM_UNSET;
    float goalPitch = 0.224f;
    float goalDistance = 400.0f;
    float maxDistance = 900.0f;
    float minDistance = 25.0f;
    float goalHeightOffset = 0.0f;
    GmCamPoint eye, backEye, target;
    float fov = GM_CAM_DEFAULT_FOV;
    float goalFov = GM_CAM_DEFAULT_FOV;
    std::vector<Coord3f> profile;  // scratch of the terrain pitch
};

// What the solve asks of the map. A missing call skips its step: tests and
// a camera without a map run on the flat world.
struct GmCamGround {
    // Altitude (z) of whatever stands under a point.
    float (*altitude)(float x, float y) = nullptr;
    // The terrain under the segment from -> to as points (x, y, z) in order.
    bool (*terrainLine)(const Coord3f& from, const Coord3f& to, std::vector<Coord3f>* points) = nullptr;
    // True when something blocks the sight from -> to; fraction of the way.
    bool (*lineOfSight)(const Coord3f& from, const Coord3f& to, float distance, float* fraction) = nullptr;
    // The point raised until a sphere of the radius around it clears the
    // terrain.
    Coord3f (*clearTerrain)(const Coord3f& point, float radius) = nullptr;
    // Altitude (z) of the bare terrain under a point, bridges and floors
    // left out.
    float (*terrainAltitude)(float x, float y) = nullptr;
};

void GmCamSetGround(const GmCamGround& ground);
const GmCamGround& GmCamGetGround();

// Moves the parameters one frame toward their goals for a focus point and
// facing (2-D, used only while the goal yaw is unset). False, with nothing
// changed, when an input is not a finite number.
bool GmCamSolve(GmCamParams* params, float dt, float rate, const Coord3f& focus, const Coord2f& facing, float fov);

float GmCamPitchForDistance(const GmCamParams& params, float distance);
float GmCamApproachAngle(float current, float goal, float rate, float dt);
float GmCamApproachValue(float current, float goal, float rate, float dt);
float GmCamWrapAngle(float a);
float GmCamTerrainPitch(GmCamParams* params, const Coord2f& direction, float pitch, float distance,
                        const Coord3f& focus);

void GmCamSmoothPoint(GmCamPoint* point, float dt, float maxSpeed, float rate, const Coord3f& newGoal, bool snap);
// Moves a point around a centre by radius, azimuth (the shorter way) and
// elevation; the same 500-unit snap as points.
void GmCamSmoothOrbit(GmCamPoint* point, float dt, const Coord3f& newGoal, const Coord3f& centre);
void GmCamSmoothFov(float* current, float* goal, float dt, float newGoal);

// A sphere (centre, radius) moving along a unit direction for a length:
// where along it the sphere first touches the triangle a, b, c (its front
// faces (c - b) x (a - b)); negative when it does not within the length.
float GmCamSweepSphereTriangle(const Coord3f& centre, float radius, const Coord3f& direction, float length,
                               const Coord3f& a, const Coord3f& b, const Coord3f& c);

// Goal adjusters; with the remember flag each new goal is also saved.
void GmCamTurnGoalYaw(GmCamParams* params, float a, bool setCurrent);
void GmCamTurnGoalPitch(GmCamParams* params, float a, bool setCurrent);
void GmCamMoveGoalDistance(GmCamParams* params, float a, bool setCurrent);
void GmCamSetGoalYawFromDirection(GmCamParams* params, const Coord2f& direction);
void GmCamUnwrapYaw(GmCamParams* params);
// The goal yaw within a degree of the character's look direction.
bool GmCamIsAlignedWithCharacter(const GmCamParams& params, const Coord2f& lookDirection);
