// The recording implementation of the device window: windows, monitors and
// cursors in memory, as Win32 keeps them (a move sends its move and size
// messages at once; a frame adds its insets around the client area), every
// call written to a log, and state that tests read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/platdevwin.h"

const PlatDevWindowApi* PlatDevWinRecApi();

struct PlatDevWinRecMonitor {
    PlatRect rect;
    PlatRect work;
};

struct PlatDevWinRecProfile {
    // The first is the primary monitor. Default: one of 1024 x 768 whose
    // work area leaves 40 pixels for a task bar at the bottom.
    std::vector<PlatDevWinRecMonitor> monitors;
    // A frame's distances between outer and client edges: left, top (the
    // caption), right, bottom.
    PlatRect insets = {4, 24, 4, 4};
    bool createFails = false;
};
PlatDevWinRecProfile PlatDevWinRecDefaultProfile();
void PlatDevWinRecSetProfile(const PlatDevWinRecProfile& profile);

struct PlatDevWinRecWindow {
    std::string title;
    uint32_t style = 0;
    bool visible = false;
    bool minimized = false;
    PlatRect outer = {};
    PlatCursor* classCursor = nullptr;
};
// False for a window that is not (or no longer) there.
bool PlatDevWinRecGet(PlatWindow* window, PlatDevWinRecWindow* out);
// Minimises or restores a window as its user would (no message is sent).
void PlatDevWinRecSetMinimized(PlatWindow* window, bool minimized);

// A cursor's pixels as the window system shows them: 0xAARRGGBB, alpha 0
// where the mask hides the pixel, and its hot spot. Its number names it in
// the log ("c3") and is never given again, though its address may be.
struct PlatDevWinRecCursor {
    std::vector<uint32_t> argb;
    int hotX = 0, hotY = 0;
    uint32_t number = 0;
};
bool PlatDevWinRecCursorGet(PlatCursor* cursor, PlatDevWinRecCursor* out);
// The cursor shown now (null: none) and the window the pointer is held in.
PlatCursor* PlatDevWinRecCurrentCursor();
PlatWindow* PlatDevWinRecClip();
uint32_t PlatDevWinRecQuitPosts();

// The calls since the last clear, one line each ("move(w1, 0, 0, 640, 480)").
const std::vector<std::string>& PlatDevWinRecLog();
void PlatDevWinRecClearLog();
// Windows and cursors not yet destroyed.
uint32_t PlatDevWinRecLiveObjects();
// Forgets everything and restores the default profile; objects left are
// reported and freed.
void PlatDevWinRecReset();
