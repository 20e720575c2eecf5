// The camera's tunables as the interface root and the options dialogs set
// them from the preferences.
#pragma once

// "CameraFov", in degrees.
void GmApiSetCameraFov(float degrees);
// "CameraRotationSpeed" / 100.
void GmApiSetCameraRotationSpeed(float speed);
