// The render cache: the order in which the frames are drawn (the root's tree
// by layers, then the popups, then the overlays) and the flat list of drawing
// commands built from their content layers. Both persist between rendered
// frames and are rebuilt only when something invalidates them; each
// rendered frame replays the command list. The order also serves the
// mouse's hit tests and the keys' precedence.
#pragma once

#include <cstdint>

constexpr uint32_t FRAME_MSG_CUSTOM_RENDER = 49;  // first: FrameCustomRenderMsg*

// Message 49, to frames of style FRAME_STYLE_CLIP_SELF: the current viewport
// in fractions of the screen and the frame time; the frame draws itself.
struct FrameCustomRenderMsg {
    float x0, y0, x1, y1;
    float seconds;
};

// Raises (show) or lowers the interface show count; frames with
// FRAME_STATE_INTERFACE are left out of the drawing order while it is
// negative.
void FrameShowInterface(int show);
int FrameIsInterfaceShown();
// Draws the frames: the command list rebuilt when it is invalid, then
// replayed; the viewport is the whole target afterwards.
void FrameRender(float seconds);

// The command list (tests): {type, index, count}; type 0 draws `count`
// models from `index` of the command models, 1 sends message 49 to frame
// `index`, 2 and 3 set the viewport to that frame's snapped or visible clip.
struct FrameRenderCommand {
    uint32_t type;
    uint32_t index;
    uint32_t count;
};
uint32_t FrameRenderCommandCount();
const FrameRenderCommand* FrameRenderCommands();
