/*
 * Keeps one heap record per control in the pointer that hdr->param addresses, and answers the get
 * and set messages from it. Create allocates the record and destroy frees it, and both then go on
 * to FrameDefProc. A setter stores its value and invalidates the content so that the frame is
 * drawn again, while a getter writes through the address in the second argument.
 */
#include "ui/game/gmitemimage.h"

#include "base/rtl/rtlassert.h"
#include "engine/frame/frcontent.h"
#include "ui/game/gmitemhelpers.h"

namespace {

// Marks a count that no owner has set, so GET_COUNT asks the item services instead. Zero cannot be
// the mark, because zero is a count an owner may set.
constexpr uint32_t IMAGE_NO_COUNT = 0xFFFFFFFF;

struct ItemImage {
    uint32_t item = 0;
    uint32_t type = 0;
    uint32_t count = IMAGE_NO_COUNT;
    uint32_t display = 0;
    uint32_t key = 0;
};

}  // namespace

int32_t GmCtlItemImageProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY || !hdr->frameId || !hdr->param)
        return FrameDefProc(hdr, first, second);
    auto*& image = *reinterpret_cast<ItemImage**>(hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(!image, "!m_image");
            image = new ItemImage;
            // The first argument addresses a pointer to the parameter, hence the two steps. With
            // either of them null, item and type stay 0.
            const auto* create = first ? *reinterpret_cast<const GmItemImageCreate* const*>(first) : nullptr;
            if (create) {
                image->item = create->item;
                image->type = create->type;
            }
            break;
        }
        case FRAME_MSG_DESTROY:
            delete image;
            image = nullptr;
            break;
        default:
            break;
    }
    // There is no record before create, nor after the destroy case above has freed it.
    if (!image)
        return FrameDefProc(hdr, first, second);
    auto out = [second](uint32_t value) {
        ASSERTMSG(second, "out");
        *reinterpret_cast<uint32_t*>(second) = value;
        return 0;
    };
    switch (hdr->msgId) {
        case GM_ITEM_IMAGE_MSG_GET_ITEM: return out(image->item);
        case GM_ITEM_IMAGE_MSG_GET_COUNT: {
            if (image->count != IMAGE_NO_COUNT)
                return out(image->count);
            const GmItemServices& s = GmItemGetServices();
            // A quantity is looked up for type 0 alone. An unlock (type 2) with no count set
            // reports 0, and after SET_COUNT with 5 it reports 5.
            const bool held = image->type == 0 && image->item && s.itemValid && s.itemValid(image->item);
            return out(held && s.quantity ? s.quantity(image->item) : 0);
        }
        case GM_ITEM_IMAGE_MSG_SET_COUNT:
            // The cast cuts a 64-bit -1 down to IMAGE_NO_COUNT, which brings back the looked-up
            // quantity.
            ASSERTMSG((uint32_t)first <= ITEM_STACK_SIZE_MAX || (uint32_t)first == IMAGE_NO_COUNT,
                      "count <= ITEM_STACK_SIZE_MAX");
            image->count = (uint32_t)first;
            FrameInvalidateContent(hdr->frameId);
            return 0;
        case GM_ITEM_IMAGE_MSG_SET_DISPLAY:
            image->display = (uint32_t)first;
            FrameInvalidateContent(hdr->frameId);
            return 0;
        case GM_ITEM_IMAGE_MSG_GET_DISPLAY: return out(image->display);
        case GM_ITEM_IMAGE_MSG_SET_KEY:
            image->key = (uint32_t)first;
            FrameInvalidateContent(hdr->frameId);
            return 0;
        case GM_ITEM_IMAGE_MSG_GET_KEY: return out(image->key);
        case GM_ITEM_IMAGE_MSG_SET_ITEM: {
            const auto* set = reinterpret_cast<const GmItemImageItem*>(first);
            ASSERTMSG(set, "item");
            image->item = set->item;
            image->type = set->type;
            FrameInvalidateContent(hdr->frameId);
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}
