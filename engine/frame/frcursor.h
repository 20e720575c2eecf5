// Cursors: the hover frame's own cursor art, else one of six system cursors
// (the non-client part selects the resize shapes). Drawn by the operating
// system through the graphics device when the adapter has a hardware cursor
// (capability bit 6), else as a textured model on top of the interface.
// Also the drag frame, which follows the cursor during a drag.
#pragma once

#include <cstdint>

#include "engine/event/evtos.h"
#include "engine/frame/frapi.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"

constexpr uint32_t FRAME_CURSORS = 6;
constexpr uint32_t FRAME_CURSOR_DEFAULT = 0;
constexpr uint32_t FRAME_CURSOR_SIZE_WE = 2;      // left and right edges
constexpr uint32_t FRAME_CURSOR_SIZE_NS = 3;      // top and bottom edges
constexpr uint32_t FRAME_CURSOR_SIZE_NESW = 4;    // top-right and bottom-left corners
constexpr uint32_t FRAME_CURSOR_SIZE_NWSE = 5;    // top-left and bottom-right corners
constexpr uint32_t FRAME_ADAPTER_HARDWARE_CURSOR = 0x40;

struct FrameCursorArt {
    int32_t hotSpot[2];
    HGrMaterial material;
    HGrTexture texture;
    uint32_t dirty;
};

void FrameSetCursor(FrameId frameId, uint32_t cursor);
void FrameSetCursorTexture(FrameId frameId, HGrTexture texture);
void FrameSetCursorFile(FrameId frameId, const char16_t* filename);
void FrameSetCursorArt(FrameId frameId, const char16_t* filename, const int32_t hotSpot[2]);
void FrameResetCursor(FrameId frameId);
void FrameSetSystemCursorArt(uint32_t cursor, const char16_t* filename, const int32_t hotSpot[2]);
void FrameShowCursor(int show);

// Parts of the frame system.
void FrameCursorSelect(Frame* frame);
void FrameCursorSetSystem(uint32_t cursor);
void FrameCursorMoved(const EvtMouseData* event);
// Each rendered frame, after the interface: the software cursor is drawn or
// a changed hardware cursor sent.
void FrameCursorRender();
// The device cursor's art, changed outside the frame's drawing: the device
// takes a new cursor texture only between sub-frames.
void FrameCursorApplyArt();
void FrameCursorDisplayChanged();
// EVENT_MOUSE_RELATIVE: the cursor hides while relative mouse mode is on.
void FrameCursorOnMouseRelative(const EventInfo* info, const void* payload);

// The drag frame: a popup child of the root (code -2) that passes hit tests
// through, placed at the cursor minus the offset.
FrameId FrameCreateDragFrame(uint32_t styles, FrameProc frameProc, void* createParam, const Coord2f* size,
                             const Coord2f* offset);
// 0 without a drag frame; else 1 when it closed, 0 when it refused.
int FrameCloseDragFrame();

// What the cursor part shows (tests): the active art, whether the cursor is
// drawn as a model, its show count.
const FrameCursorArt* FrameCursorActiveArt();
const FrameCursorArt* FrameCursorSystemArt(uint32_t cursor);
HGrModel FrameCursorModel();
int32_t FrameCursorShowCount();
