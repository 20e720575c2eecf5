// The vendor item control "VnItem": one item's name, selection highlight
// and, in its detail form (style 0x1000), its description. Each page derives
// its own control from it.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t VN_ITEM_STYLE_DETAIL = 0x1000;
constexpr uint32_t VN_ITEM_STYLE_FORM = 0x2000;

constexpr int32_t VN_ITEM_IMAGE = 0;
constexpr int32_t VN_ITEM_SELECTION = 1;
constexpr int32_t VN_ITEM_DESC = 2;
constexpr int32_t VN_ITEM_NAME = 3;

constexpr uint32_t VN_ITEM_MSG_DESELECT = 70;
constexpr uint32_t VN_ITEM_MSG_SELECT = 71;
constexpr uint32_t VN_ITEM_MSG_FORGET = 72;
constexpr uint32_t VN_ITEM_MSG_GET_INFO = 73;   // second: uint32_t* (the item id)
constexpr uint32_t VN_ITEM_MSG_GET_ID = 74;     // second: uint32_t*
constexpr uint32_t VN_ITEM_MSG_SET = 75;        // first: const uint32_t* (the item id first)
constexpr uint32_t VN_ITEM_MSG_SET_DESC = 76;   // first: the description parameter
constexpr uint32_t VN_ITEM_MSG_QUANTITY = 77;   // second: uint32_t*

// To the parent: a click, a double click.
constexpr uint32_t VN_ITEM_NOTIFY_CLICK = 7;
constexpr uint32_t VN_ITEM_NOTIFY_DOUBLE_CLICK = 8;

// An item changed; the picture of an item arrived ({item id}).
constexpr uint32_t VN_MSG_ITEM_CHANGED = 0x10000104;
constexpr uint32_t VN_MSG_ITEM_PICTURE = 0x10000172;

constexpr uint32_t VN_ITEM_TEXT_NONE = 1;
constexpr uint32_t VN_ITEM_TIP_FLAGS = 255;

class VnItem {
public:
    explicit VnItem(FrameId frame) : m_frame(frame) {}
    virtual ~VnItem() = default;
    virtual void GetShowFlags(uint32_t* flags);
    virtual void Update(bool full);
    virtual void SetTip();

    // The base's children and registrations, after the subclass made its
    // own; sets the item of the create parameter.
    void Init(const uint32_t* createParam);
    // The base's messages; false for the ones it leaves to the frame's
    // default.
    bool OnMsg(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second, int32_t* result);
    bool IsDetail() const;
    // The picture's display word: 66 for an inscribed item with a dye or an
    // equipment slot, else 2.
    uint32_t PictureFlags() const;
    void RefreshPicture();
    // A list entry's tip opens towards the screen's wider side.
    void PlaceTip();

    FrameId m_frame;
    uint32_t m_itemId = 0;
    uint32_t m_descParam = 0;
};

// The frame procedure body every item control shares: the instance made on
// create by `make` (the subclass then creates its children and calls
// Init), freed on destroy; the rest to the instance.
int32_t VnItemDispatch(VnItem* (*make)(FrameId), const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

int32_t VnItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
