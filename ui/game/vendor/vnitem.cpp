/*
 * Runs an item control whose per-frame object holds one item id and turns it into a picture, a
 * name, a tip and, in the detail form, a description. VnItemDispatch ties the object to its frame:
 * it makes it on create, deletes it on destroy and sends other messages to OnMsg, falling back to
 * the frame's default. Init must run after the object is stored, because it sets the first item by
 * a message to its own frame. Setting an item stores the id first and then refreshes everything
 * that reads it; pages vary the result by overriding GetShowFlags, Update or SetTip.
 */
#include "ui/game/vendor/vnitem.h"

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frform.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictllook.h"
#include "ui/game/vendor/vnservice.h"

namespace {

constexpr uint32_t CHILD_STYLES = 0x300;
constexpr uint32_t SHOW_FLAGS = 77;
constexpr uint32_t SHOW_FLAGS_DESC = 79;
constexpr uint32_t PICTURE_SIZE = 2;
constexpr uint32_t PICTURE_FLAGS = 2;
// Holds the plain value as well: 66 is 64 + 2.
constexpr uint32_t PICTURE_FLAGS_MARKED = 66;
constexpr uint32_t PICTURE_MSG_DISPLAY = 73;
constexpr uint32_t PICTURE_MSG_ITEM = 75;
// Equipment slots run from 0 to 8, so 9 stands for none.
constexpr uint32_t VN_ITEM_NO_EQUIP_SLOT = 9;
// The tip opens towards the wider side of the screen: left of an item in
// its right half, else right of it.
constexpr uint32_t TIP_ANCHOR_RIGHT_HALF = FRAME_TIP_Y0 | FRAME_TIP_X0;
constexpr uint32_t TIP_ALIGN_RIGHT_HALF = FRAME_TIP_X1 | FRAME_TIP_Y1;
constexpr uint32_t TIP_ANCHOR_LEFT_HALF = FRAME_TIP_Y0 | FRAME_TIP_X1;
constexpr uint32_t TIP_ALIGN_LEFT_HALF = FRAME_TIP_X0 | FRAME_TIP_Y1;

// Item names and descriptions are built from what the server sent: one the
// text module would refuse shows as none.
const char16_t* Checked(const char16_t* text) {
    return text && TextValidateCoded(text) ? text : nullptr;
}

}  // namespace

bool VnItem::IsDetail() const {
    return FrameTestStyles(m_frame, VN_ITEM_STYLE_DETAIL) != 0;
}

// The base leaves the flags as they are. An override may change them in place, and Update notices
// by comparing with what it asked.
void VnItem::GetShowFlags(uint32_t* flags) {
    ASSERTMSG(flags, "itemShowFlags");
}

// Rebuilds the picture and texts from the current item id. The base ignores the argument; it is
// there for overrides, and is true when a new item was set and false for a change to the same one.
void VnItem::Update(bool) {
    // A dye or a slot may have come with the change.
    RefreshPicture();
    uint32_t flags = m_descParam ? SHOW_FLAGS_DESC : SHOW_FLAGS;
    // Kept because GetShowFlags may overwrite flags.
    const uint32_t asked = flags;
    GetShowFlags(&flags);
    const VnServices& s = VnGetServices();
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    if (s.itemText && m_itemId)
        s.itemText(m_itemId, flags, m_descParam, &name, &description);
    name = Checked(name);
    // Without an item, a text service or a valid name, the control shows the "none" text, so no
    // older name stays behind.
    if (FrameId text = FrameGetChild(m_frame, VN_ITEM_NAME))
        CtlTextMlSetCodedText(text, name ? name : TextMakeCoded(VN_ITEM_TEXT_NONE));
    // Init makes a description child in the detail form alone.
    if (!IsDetail())
        return;
    // The description goes with the flags the base chose.
    if (flags != asked && s.itemText && m_itemId) {
        // If an override turned 77 into another value, the first call's description was built with
        // that value. It is dropped and asked for again with 77, while the name from the first
        // call stays.
        const char16_t* ignored = nullptr;
        description = nullptr;
        s.itemText(m_itemId, asked, m_descParam, &ignored, &description);
    }
    description = Checked(description);
    if (FrameId text = FrameGetChild(m_frame, VN_ITEM_DESC))
        CtlTextMlSetCodedText(text, description ? description : TextMakeCoded(VN_ITEM_TEXT_NONE));
}

// The marked value needs the item flag and also a dye or a real equipment slot. A flagged item
// without dye in slot 4 gives 66; with slot 9 it gives 2. Missing data or services fall back to
// the plain value.
uint32_t VnItem::PictureFlags() const {
    const VnServices& s = VnGetServices();
    uint32_t value = 0, flags = 0;
    if (!m_itemId || !s.itemData || !s.itemData(m_itemId, &value, &flags) || !(flags & VN_ITEM_FLAG_ONE_PER_CRAFT))
        return PICTURE_FLAGS;
    const bool dyed = s.dyeColor && s.dyeColor(m_itemId);
    const bool slot = s.equipSlot && s.equipSlot(m_itemId) != VN_ITEM_NO_EQUIP_SLOT;
    return dyed || slot ? PICTURE_FLAGS_MARKED : PICTURE_FLAGS;
}

void VnItem::RefreshPicture() {
    FrameId image = FrameGetChild(m_frame, VN_ITEM_IMAGE);
    // There is no image child when the services offered no picture procedure at Init.
    if (!image)
        return;
    // The display word is set before the redraw is requested, so the new drawing uses it.
    FrameSendMsg(image, PICTURE_MSG_DISPLAY, PictureFlags(), 0);
    FrameInvalidateContent(image);
}

void VnItem::SetTip() {
    const VnServices& s = VnGetServices();
    if (!s.itemTip)
        return;
    const uint32_t record[2] = {m_itemId, VN_ITEM_TIP_FLAGS};
    FrameSetTip(m_frame, 0, s.itemTip, record, sizeof(record));
}

// Picks the side by the control's centre in root coordinates. With a root 1600 wide, a centre at
// 900 lies past 800 and counts as the right half; exactly 800 counts as the left. It does nothing
// in the detail form or before a tip is set.
void VnItem::PlaceTip() {
    if (IsDetail() || !FrameHasTip(m_frame))
        return;
    Coord2f size = {0, 0}, root = {0, 0}, centre = {0, 0};
    FrameGetLayout(m_frame, nullptr, &size, nullptr, nullptr);
    FrameGetLayout(0, nullptr, &root, nullptr, nullptr);
    const Coord2f middle = {size.x * 0.5f, size.y * 0.5f};
    FrameMapPoint(&centre, m_frame, &middle, 0);
    const bool rightHalf = centre.x > root.x * 0.5f;
    const Coord2f offset = {0, 0};
    FrameSetTipPos(m_frame, rightHalf ? TIP_ANCHOR_RIGHT_HALF : TIP_ANCHOR_LEFT_HALF,
                   rightHalf ? TIP_ALIGN_RIGHT_HALF : TIP_ALIGN_LEFT_HALF, &offset);
}

void VnItem::Init(const uint32_t* createParam) {
    FrameRegisterMsg(m_frame, VN_MSG_ITEM_PICTURE);
    FrameRegisterMsg(m_frame, VN_MSG_ITEM_CHANGED);
    if (FrameProc picture = VnGetServices().itemImage) {
        uint32_t param[4] = {PICTURE_SIZE, 0, 0, 0};
        FrameCreate(m_frame, CHILD_STYLES, VN_ITEM_IMAGE, picture, param, u"ImgItem");
    }
    FrameCreate(m_frame, CHILD_STYLES, VN_ITEM_NAME, CtlTextMlProc, nullptr, u"TxtName");
    FrameId selection = FrameCreate(m_frame, CHILD_STYLES, VN_ITEM_SELECTION, GmCtlSelectionProc, nullptr,
                                    u"Selection");
    FrameSetLayer(selection, -1);
    if (IsDetail())
        FrameCreate(m_frame, 0x40000, VN_ITEM_DESC, CtlTextMlProc, nullptr, u"TxtDesc");
    if (FrameTestStyles(m_frame, VN_ITEM_STYLE_FORM))
        FrameApplyForm(m_frame, IsDetail() ? u"VnItem-Detail" : u"VnItem");
    // Sent as a message instead of a direct call, so a derived control's own procedure sees it
    // too. A missing parameter or an item id of 0 leaves the control empty.
    if (createParam && createParam[0])
        FrameSendMsg(m_frame, VN_ITEM_MSG_SET, (uintptr_t)createParam, 0);
}

// True means handled, with a result of 0. False passes the message on to the default procedure,
// even where the case has already acted on it, as with mouse presses, placing and hovering.
bool VnItem::OnMsg(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second, int32_t* result) {
    *result = 0;
    switch (hdr->msgId) {
        case VN_ITEM_MSG_DESELECT:
        case VN_ITEM_MSG_SELECT:
            if (FrameId selection = FrameGetChild(m_frame, VN_ITEM_SELECTION))
                FrameSendMsg(selection, GM_CTL_SELECTION_MSG_SELECT, hdr->msgId == VN_ITEM_MSG_SELECT, 0);
            return true;
        // Clears the id alone; the texts and picture stay until the next update. Change and
        // picture broadcasts are ignored from here on.
        case VN_ITEM_MSG_FORGET: m_itemId = 0; return true;
        case VN_ITEM_MSG_GET_INFO:
            ASSERTMSG(second, "itemInfo");
            *reinterpret_cast<uint32_t*>(second) = m_itemId;
            return true;
        case VN_ITEM_MSG_GET_ID:
            ASSERTMSG(second, "itemId");
            *reinterpret_cast<uint32_t*>(second) = m_itemId;
            return true;
        case VN_ITEM_MSG_SET: {
            const auto* record = reinterpret_cast<const uint32_t*>(first);
            if (!record)
                return true;
            // Stored before anything else, because the tip and Update read the id from the member.
            m_itemId = record[0];
            if (FrameId image = FrameGetChild(m_frame, VN_ITEM_IMAGE)) {
                const uint32_t picture[3] = {0, m_itemId, 0};
                FrameSendMsg(image, PICTURE_MSG_ITEM, (uintptr_t)picture, 0);
            }
            if (!IsDetail()) {
                // The tip comes first, as PlaceTip returns early for a frame without one.
                SetTip();
                PlaceTip();
            }
            Update(true);
            return true;
        }
        case VN_ITEM_MSG_SET_DESC:
            // Setting the same parameter again costs no refresh.
            if ((uint32_t)first != m_descParam) {
                m_descParam = (uint32_t)first;
                Update(false);
            }
            return true;
        case VN_MSG_ITEM_CHANGED: {
            // {item}: a record of 32-bit words.
            if (!first || !m_itemId)
                return true;
            ByteReader reader(reinterpret_cast<const void*>(first), sizeof(uint32_t));
            const uint32_t item = reader.U32();
            // The broadcast reaches controls of other items too, so the id decides whether to
            // rebuild.
            if (reader.Ok() && item == m_itemId)
                Update(false);
            return true;
        }
        case VN_MSG_ITEM_PICTURE: {
            uint32_t item = 0;
            // A picture that arrives late needs no new texts, so this refreshes the image and not
            // the whole control.
            if (m_itemId && VnReadWords(first, 1, &item) && item == m_itemId)
                RefreshPicture();
            return true;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(first);
            // A double click replaces the click for that press; the parent gets one notification
            // or the other.
            if (m && m->button == 0)
                FrameNotify(m_frame, m->doubleClick ? VN_ITEM_NOTIFY_DOUBLE_CLICK : VN_ITEM_NOTIFY_CLICK, m_itemId,
                            0);
            return false;
        }
        // Moving the control may carry it into the other half of the screen, so the tip's side is
        // chosen again.
        case FRAME_MSG_PLACED: PlaceTip(); return false;
        case FRAME_MSG_HOVER:
            if (!IsDetail())
                if (FrameId selection = FrameGetChild(m_frame, VN_ITEM_SELECTION))
                    FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HOVER, FrameIsMouseOver(m_frame), 0);
            return false;
        default: return false;
    }
}

// Does not call Init on create: the caller does so once this returns, which lets a derived control
// make its own children first.
int32_t VnItemDispatch(VnItem* (*make)(FrameId), const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    if (!hdr->frameId)
        return FrameDefProc(hdr, first, second);
    auto* self = static_cast<VnItem*>(*hdr->param);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!self, "!*hdr.param");
        *hdr->param = make(hdr->frameId);
        return FrameDefProc(hdr, first, second);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The destructor is virtual, so whatever make returned is destroyed as its own type. The
        // cleared param keeps later messages away from it.
        delete self;
        *hdr->param = nullptr;
        return FrameDefProc(hdr, first, second);
    }
    int32_t result = 0;
    if (self && self->OnMsg(hdr, first, second, &result))
        return result;
    return FrameDefProc(hdr, first, second);
}

namespace {

VnItem* MakeBase(FrameId frame) {
    auto* item = new VnItem(frame);
    return item;
}

}  // namespace

int32_t VnItemProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    int32_t result = VnItemDispatch(MakeBase, hdr, first, second);
    // The object exists only now that the dispatch has stored it. For a frame id of 0 nothing was
    // stored, hence the first test. The message passes the address of a pointer to the item words.
    if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE)
        static_cast<VnItem*>(*hdr->param)->Init(*reinterpret_cast<const uint32_t* const*>(first));
    return result;
}
