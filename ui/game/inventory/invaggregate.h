// The aggregate window (floating dialog 19): the carried bags 0 to 3 in one
// scrolling column, separate and captioned, or as one continuous grid when
// flag preference 87 is set.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t INV_AGGREGATE_PREF_CONTINUOUS = 87;
constexpr uint32_t INV_AGGREGATE_BAGS = 4;
constexpr uint32_t INV_AGGREGATE_STYLES_SEPARATE = 0x2000;
constexpr uint32_t INV_AGGREGATE_STYLES_CONTINUOUS = 0x7000;
// A bag's item left it (re-read the bags).
constexpr uint32_t INV_AGGREGATE_MSG_BAG_ITEM_GONE = 0x100000e6;
// A flag preference changed: {flag, value}.
constexpr uint32_t INV_AGGREGATE_MSG_PREF_FLAG = 0x1000013f;

int32_t InvAggregateProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
// The frame list of bag windows inside the window's view (child 0).
FrameId InvAggregateGetList(FrameId window);
