// The image-list control: one image of an image list, such as an icon.
// Mouse-transparent when created; with mouse flags set by its user it tells
// its parent of presses, hovering and the end of a drag.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"

constexpr uint32_t CTL_IMAGE_LIST_MSG_GET_IMAGE = 70;  // second: CtlImageListImage*
constexpr uint32_t CTL_IMAGE_LIST_MSG_GET_INDEX = 71;  // second: uintptr_t*
constexpr uint32_t CTL_IMAGE_LIST_MSG_SET_INDEX = 72;  // first: the index
constexpr uint32_t CTL_IMAGE_LIST_MSG_SET_IMAGE = 73;  // first: const CtlImageListImage*

constexpr uint32_t CTL_IMAGE_LIST_NOTIFY_HOVER = 6;    // value: entered 1, left 0
constexpr uint32_t CTL_IMAGE_LIST_NOTIFY_PRESS = 7;    // param: the mouse record
constexpr uint32_t CTL_IMAGE_LIST_NOTIFY_DRAG_END = 8;

constexpr int32_t CTL_IMAGE_LIST_NO_IMAGE = -1;

struct CtlImageListImage {
    HFrameImageList imageList;
    int32_t index;
};

// Create parameter: a const CtlImageListImage* or null.
int32_t CtlImageListProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// A new reference to the list (the caller releases it) and the index.
void CtlImageListGetImage(FrameId frameId, CtlImageListImage* image);
void CtlImageListSetImage(FrameId frameId, const CtlImageListImage* image);
