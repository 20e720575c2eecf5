// Test hooks of the OpenGL implementation of the Direct3D-9-shaped service.
#pragma once

#include "platform/d3d9/d3d9.h"

// Makes the device lost, as when the display is taken from it: presents and
// read-backs answer D3DERR_DEVICELOST until a reset succeeds.
void D3d9GlSimulateLoss(D3d9Device* device);
// The display cannot tell its desktop mode, as when the window system does
// not answer; false restores the display's own answers.
void D3d9GlSimulateNoDesktopMode(bool on);
