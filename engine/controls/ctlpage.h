// The tabbed control: a row (or rows) of tab buttons over a stack of pages,
// exactly one page shown; clicking a tab shows its page. Page codes are
// child codes from 0 up; the tab of page p is the child ~p. The looks of the
// tabs and pages come from the metrics query (message 78), which a class
// above may answer. Also the drag model: one graphics model shown in a frame
// that never catches the mouse.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/gr/grmodel.h"

constexpr uint32_t CTL_PAGE_STYLE_HIDE_SINGLE_TAB = 0x2000;
constexpr uint32_t CTL_PAGE_STYLE_FIT_PAGE_HEIGHT = 0x8000;
constexpr uint32_t CTL_PAGE_STYLE_FIT_PAGE_WIDTH = 0x10000;
constexpr uint32_t CTL_PAGE_STYLE_WRAP_TABS = 0x20000;

constexpr uint32_t CTL_PAGE_MSG_ADD = 70;          // first: const CtlPageAdd*; second: FrameId*
constexpr uint32_t CTL_PAGE_MSG_DISABLE = 71;      // first: page code
constexpr uint32_t CTL_PAGE_MSG_ENABLE = 72;       // first: page code
constexpr uint32_t CTL_PAGE_MSG_GET_CURRENT = 73;  // second: int32_t*
constexpr uint32_t CTL_PAGE_MSG_GET_FRAME = 74;    // first: page code; second: FrameId*
constexpr uint32_t CTL_PAGE_MSG_GET_CODE = 75;     // first: button code; second: int32_t*
constexpr uint32_t CTL_PAGE_MSG_IS_ENABLED = 76;   // first: page code; second: uintptr_t*
constexpr uint32_t CTL_PAGE_MSG_SHOW = 77;         // first: page code
constexpr uint32_t CTL_PAGE_MSG_METRICS = 78;      // first: nonzero while a lone tab is hidden; second: CtlPageMetrics*

constexpr uint32_t CTL_PAGE_NOTIFY_CHOSEN = 6;  // value: the page code
constexpr uint32_t CTL_PAGE_NOTIFY_PAGE = 7;    // value: the page code; param: const CtlPageNotice*

struct CtlPageAdd {
    void* buttonParam;
    uint32_t pageStyles;
    int32_t pageCode;
    FrameProc pageProc;
    void* pageParam;
};

struct CtlPageMetrics {
    FrameProc pageProc;
    FrameProc buttonProc;
    float leftInset, spacing, gap, tabHeight, minTabWidth;
};

struct CtlPageNotice {
    int32_t pageCode;
    uint32_t notifyId;
    uint32_t data;
    uintptr_t param;
};

constexpr bool IsBtnCode(int32_t code) {
    return code < 0;
}

int32_t CtlPageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

FrameId CtlPageAddPage(FrameId frameId, const CtlPageAdd* add);
int32_t CtlPageGetCurrent(FrameId frameId);
FrameId CtlPageGetPageFrame(FrameId frameId, int32_t pageCode);
int32_t CtlPageGetPageCode(FrameId frameId, int32_t btnCode);
int CtlPageIsPageEnabled(FrameId frameId, int32_t pageCode);
void CtlPageShowPage(FrameId frameId, int32_t pageCode);

constexpr uint32_t CTL_DRAG_MODEL_MSG_SET = 70;  // first: const HGrModel*

// Create parameter: const HGrModel* (pointing at a handle or at null).
int32_t CtlDragModelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
