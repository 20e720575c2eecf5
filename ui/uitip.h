// Tooltip frame procedures. A tip frame shows a markup text as its child 0:
// UiTipTextProc a fixed coded text (the create parameter), UiTipProc the
// text of a content object that a factory makes and that may renew the text
// while the tip is open.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/frame/frapi.h"

// Width limits of a tip: 400 units, 200 with the first style, 600 with the
// second (the first wins).
constexpr uint32_t UI_TIP_STYLE_NARROW = 0x1000;
constexpr uint32_t UI_TIP_STYLE_WIDE = 0x2000;
constexpr float UI_TIP_WIDTH = 400;
constexpr float UI_TIP_WIDTH_NARROW = 200;
constexpr float UI_TIP_WIDTH_WIDE = 600;
constexpr int32_t UI_TIP_CHILD_TEXT = 0;

class CUiTipContent {
public:
    virtual ~CUiTipContent() = default;
    virtual const char16_t* GetText() = 0;
    // Every message the tip procedure does not handle itself; true when the
    // text changed and must be shown again.
    virtual bool OnFrameMsg(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) = 0;
    // Appends the broadcast messages the tip must receive.
    virtual void GetMsgIds(TArray<uint32_t>* ids) = 0;
};

// UiTipProc's create parameter: the factory is given this record's address,
// so a factory's own data follows it in a larger record.
struct UiTipCreateParam {
    CUiTipContent* (*factory)(const UiTipCreateParam* param);
};

int32_t UiTipTextProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiTipProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
