// Test hooks of the OpenGL implementation of the Direct3D-9-shaped service.
#pragma once

#include <cstddef>
#include <string>

#include "platform/d3d9/d3d9.h"

// Makes the device lost, as when the display is taken from it: presents and
// read-backs answer D3DERR_DEVICELOST until a reset succeeds.
void D3d9GlSimulateLoss(D3d9Device* device);
// The display cannot tell its desktop mode, as when the window system does
// not answer; false restores the display's own answers.
void D3d9GlSimulateNoDesktopMode(bool on);

// The GLSL vertex program the device makes of a vertex shader token stream
// of at most `available` tokens; false, with the reason, for a stream it
// refuses. With clip control the depth range of clip space is 0 to w.
bool D3d9GlVertexShaderSource(const uint32_t* tokens, size_t available, bool clipControl, std::string* source,
                              std::string* why);
