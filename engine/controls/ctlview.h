// The scrolling view: one content page inside a clipping container, an
// optional header above it, and scroll bars that come and go as the page
// fits or not. Control messages the view does not know go to its page.
#pragma once

#include <cstdint>

#include "engine/controls/ctlscroll.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"

constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_BOTTOM = 0x8000;
constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_LEFT = 0x10000;
constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_RIGHT = 0x20000;
constexpr uint32_t CTL_VIEW_STYLE_SCROLL_ON_TOP = 0x40000;
constexpr uint32_t CTL_VIEW_STYLE_BARS_ALWAYS = 0x80000;
constexpr uint32_t CTL_VIEW_STYLE_PAGE_RIGHT = 0x4000;
constexpr uint32_t CTL_VIEW_STYLE_PAGE_BOTTOM = 0x2000;

// Child codes.
constexpr int32_t CTL_VIEW_CHILD_CONTAINER = 0;
constexpr int32_t CTL_VIEW_CHILD_HEADER = 1;
constexpr int32_t CTL_VIEW_CHILD_HSCROLL = 2;
constexpr int32_t CTL_VIEW_CHILD_VSCROLL = 3;

constexpr uint32_t CTL_VIEW_MSG_SHOW_HEADER = 0x7ffffff3;
constexpr uint32_t CTL_VIEW_MSG_SET_VSCROLL_POS = 0x7ffffff4;
constexpr uint32_t CTL_VIEW_MSG_SET_PAGE = 0x7ffffff5;
constexpr uint32_t CTL_VIEW_MSG_SET_STEP = 0x7ffffff6;
constexpr uint32_t CTL_VIEW_MSG_SET_HSCROLL_POS = 0x7ffffff7;
constexpr uint32_t CTL_VIEW_MSG_SET_HEADER = 0x7ffffff8;
constexpr uint32_t CTL_VIEW_MSG_ENSURE_VISIBLE = 0x7ffffff9;
constexpr uint32_t CTL_VIEW_MSG_SHOW_BARS = 0x7ffffffa;
constexpr uint32_t CTL_VIEW_MSG_GET_VSCROLL = 0x7ffffffb;
constexpr uint32_t CTL_VIEW_MSG_GET_PAGE = 0x7ffffffc;
constexpr uint32_t CTL_VIEW_MSG_SCROLL_SKIN = 0x7ffffffd;  // second: FrameProc*
constexpr uint32_t CTL_VIEW_MSG_GET_HSCROLL = 0x7ffffffe;
constexpr uint32_t CTL_VIEW_MSG_GET_HEADER = 0x7fffffff;

// After a layout that changed the page's size; param: const CtlViewPageSized*.
constexpr uint32_t CTL_VIEW_NOTIFY_PAGE_SIZED = 0x7fffffff;

// The create parameter, and a new page or header.
struct CtlViewPage {
    uint32_t styles;
    FrameProc proc;
    void* param;
};

struct CtlViewScroll {
    int32_t pageSize, min, max, position;
};

struct CtlViewPageSized {
    float width, height;
    CtlViewScroll horizontal, vertical;
};

int32_t CtlViewProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

void CtlViewShowHeader(FrameId frameId, int show);
void CtlViewSetVertScrollPos(FrameId frameId, int32_t position);
void CtlViewSetHorzScrollPos(FrameId frameId, int32_t position);
void CtlViewSetPage(FrameId frameId, uint32_t styles, FrameProc proc, void* param);
void CtlViewSetHeader(FrameId frameId, uint32_t styles, FrameProc proc, void* param);
void CtlViewSetScrollStep(FrameId frameId, int32_t step);
// The rectangle in page coordinates.
void CtlViewEnsureVisible(FrameId frameId, const FrameRect* rect);
void CtlViewShowScrollBars(FrameId frameId, int show);
CtlViewScroll CtlViewGetVertScroll(FrameId frameId);
CtlViewScroll CtlViewGetHorzScroll(FrameId frameId);
FrameId CtlViewGetPage(FrameId frameId);
FrameId CtlViewGetHeader(FrameId frameId);
