// Frame classes that give any frame the shared art: a panel under it, a
// bullet before its text, and a small three-state button.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"

// A 128 x 128 panel drawn as a nine-part frame under the frame (content
// layer 0); the frame's client area sits 8 in from the left, 14 from the top,
// 16 from the right and 10 from the bottom.
constexpr uint32_t UI_ART_PANEL = 402111;
int32_t UiArtPanelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// A 16 x 16 bullet left of where the frame's text starts (the client area's
// top left corner), in content layer 0.
constexpr uint32_t UI_ART_BULLET = 402109;
int32_t UiArtBulletProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// A button 32 x 16 in size showing one of three images of a 128 x 16 art:
// disabled, lit (under the mouse, ticked or pushed), at rest.
constexpr uint32_t UI_ART_STATE_BUTTON = 402112;
constexpr uint32_t UI_ART_STATE_BUTTON_REST = 0;
constexpr uint32_t UI_ART_STATE_BUTTON_LIT = 1;
constexpr uint32_t UI_ART_STATE_BUTTON_DISABLED = 2;
int32_t UiArtStateButtonProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The image the button shows now.
uint32_t UiArtStateButtonImage(FrameId id);
// The shared list, null while the class is not registered.
HFrameImageList UiArtStateButtonGetImageList();
