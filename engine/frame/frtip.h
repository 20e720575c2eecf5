// Tooltips: a frame may carry a tooltip description (procedure, create
// parameter, styles, placement). At most one tooltip shows, as the root's
// child with code -1, a popup kept on top; it follows the frame under the
// mouse.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/frame/frapi.h"

// Anchor and align flags.
constexpr uint32_t FRAME_TIP_Y0 = 0x1;
constexpr uint32_t FRAME_TIP_X0 = 0x2;
constexpr uint32_t FRAME_TIP_X1 = 0x4;
constexpr uint32_t FRAME_TIP_Y1 = 0x8;

constexpr int32_t FRAME_TIP_CODE = -1;

// With createBytes the create data is copied; else the pointer is kept.
void FrameSetTip(FrameId frameId, uint32_t styles, FrameProc frameProc, const void* createParam,
                 uint32_t createBytes);
void FrameSetTipPos(FrameId frameId, uint32_t anchorFlags, uint32_t alignFlags, const Coord2f* offset);
void FrameKillTip(FrameId frameId);
// The tooltip in view measured and placed again, for a content whose size
// changed after it showed (a text decoded since).
void FrameTipPlaceAgain();
int FrameHasTip(FrameId frameId);
// The tooltip frame shown now, 0 when none.
FrameId FrameGetTipFrame();
