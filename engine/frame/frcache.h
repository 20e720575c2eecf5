// The drawing order of the frames: the root's tree by layers, then the
// popups, then the overlays. It serves the mouse's hit tests and the keys'
// precedence, and is rebuilt only when something invalidates it.
#pragma once

#include <cstdint>

// Raises (show) or lowers the interface show count; frames with
// FRAME_STATE_INTERFACE are left out of the drawing order while it is
// negative.
void FrameShowInterface(int show);
int FrameIsInterfaceShown();
