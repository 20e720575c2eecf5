// A stand-in for the game camera until its own code lands: it looks at the
// agent view's focus agent (else the player's controlled character), else
// at the map's centre, from a fixed offset behind (towards -y) and above, with
// a field of view of 75 degrees. No modes, no input, no collision.
#pragma once

#include <cstdint>

// Behind and above the subject, in world units (up is -z): looking down
// some 12 degrees, so that the top of the view shows the sky over the
// horizon.
constexpr float GM_CAM_STAND_IN_BEHIND = 600.0f;
constexpr float GM_CAM_STAND_IN_ABOVE = 188.0f;
// The point looked at stands this high over the ground.
constexpr float GM_CAM_STAND_IN_CHEST = 60.0f;

// Where the subject stands: the focus agent's ground point, else the map's
// centre; false without a map.
using GmCamStandInSubject = bool (*)(float out[3]);
// The program's subject (agent module and map); tests give their own.
bool GmCamStandInDefaultSubject(float out[3]);
void GmCamStandInSetSubject(GmCamStandInSubject subject);

// The field of view it looks with (degrees; 75 until set) and the
// rotation speed factor (kept for the real camera: at least 0.001).
void GmCamStandInSetFov(float degrees);
void GmCamStandInSetRotationSpeed(float speed);
float GmCamStandInGetRotationSpeed();

// Fills the eye, target and field of view; without a subject they are left
// as they were.
void GmCamStandInUpdate(float eye[3], float target[3], float* fov);
