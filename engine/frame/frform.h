// Forms: the layout of a dialog's controls within a reference size, from
// form files (profile files, one form per section) or registered by code.
// Applying a form to a frame gives each child that the form names a control
// spec; the layout pass then places the child by it, scaling from the
// reference size to the parent's actual size. Form coordinates count from
// the top-left corner, y downwards.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/frame/frapi.h"

// Anchor letters of a control: B, L, R, T and S.
constexpr uint32_t FORM_ANCHOR_BOTTOM = 0x1;
constexpr uint32_t FORM_ANCHOR_LEFT = 0x2;
constexpr uint32_t FORM_ANCHOR_RIGHT = 0x4;
constexpr uint32_t FORM_ANCHOR_TOP = 0x8;
constexpr uint32_t FORM_ANCHOR_SCREEN = 0x10;  // relative to the screen, not the parent
// The spec's key is a child code (forms registered by code).
constexpr uint32_t FORM_SPEC_CHILD_CODE = 0x80000000;

// A control of a form registered by code; the values are stored in 16 bits.
struct FrameFormControl {
    int32_t childCode;
    int32_t x, y;
    uint32_t width, height;
    uint32_t flags;
    uint32_t minWidth, minHeight;
};

// Whole units, counted from a top-left corner, y downwards.
struct FormPoint {
    int32_t x, y;
};

// Loads every form of a profile file (a path or an archive file-id path);
// problems are logged and the load goes on where it can.
void FrameLoadFormFile(const char16_t* filename);
// Registers the form unless one of the same name exists, then applies it.
void FrameApplyFormControls(FrameId frameId, const char16_t* formName, uint32_t width, uint32_t height,
                            uint32_t formControlCount, const FrameFormControl* formControls);
// Gives the frame's children the form's control specs; frame 0 is the root.
void FrameApplyForm(FrameId frameId, const char16_t* formName);

// What the layout asks of a frame's control spec; zeros without one.
Coord2u FormControlMinSize(const Frame* frame);
Coord2u FormControlDefSize(const Frame* frame, uint32_t parentWidth, uint32_t parentHeight);
// parentOrigin: the parent's top-left corner from the screen's top-left.
FormPoint FormControlPosition(const Frame* frame, FormPoint parentOrigin, Coord2u parentSize, Coord2u frameSize);
// The reference size of the form applied to the frame.
Coord2u FormOwnSize(const Frame* frame);
