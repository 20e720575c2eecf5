// The vendor frame: the dialog that an NPC's services open, one tab page
// per service descriptor (message 70), in the order they arrive. A page's
// close request (notification 6) destroys the frame; choosing a tab tells
// every page (message 70 without a parameter).
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr int32_t VN_CTL_PAGE = 0;
constexpr uint32_t VN_PAGE_STYLES = 0x2280;
constexpr uint32_t VN_MSG_ADD_SERVICE = 70;

int32_t VnFrameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// A service's page and the text id of its tab; a service without a page
// (7, those not built, those beyond the table) answers null.
struct VnServicePage {
    FrameProc proc;
    uint32_t tabText;
};
VnServicePage VnGetServicePage(uint32_t service);
