// The music plug-in's status on the sound page: an icon with a tip while a
// plug-in is installed, nothing without one.
#include "base/rtl/handle.h"
#include "base/rtl/file.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlimglist.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/sound/sndapi.h"
#include "engine/text/textapi.h"
#include "ui/uioptions.h"
#include "ui/uitip.h"

namespace uiartistry {

constexpr uint32_t ART = 153578;
constexpr int32_t IMAGE = 0;

struct StatusRow {
    int32_t status, image;
    uint32_t tip;
};
// Maps a plug-in status to its icon and tip text: status 2 shows image 3 with string 482. A status
// without a row, such as 0, shows nothing.
const StatusRow ROWS[] = {{1, 1, 481}, {2, 3, 482}, {3, 0, 483}};

HFrameImageList s_images;
// Read when a status frame is created. Proc doesn't ask again later, so a frame keeps the icon it
// started with.
int32_t (*s_source)() = SndGetMusicPluginState;

const StatusRow* RowOf(int32_t status) {
    for (const StatusRow& r : ROWS) {
        if (r.status == status)
            return &r;
    }
    return nullptr;
}

int32_t Proc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_REGISTERED: {
            char16_t name[3];
            FileIdToName(ART, name);
            Coord2u image = {64, 64}, art = {128, 128};
            // Art of 128 x 128 cut into 64 x 64 images gives four, numbered 0 to 3; ROWS uses 0, 1
            // and 3. The list belongs to the class and is shared by its frames until the class is
            // unregistered.
            s_images = FrameImageListCreate(2, 7, 0, &image, &art, name, 4);
            return 0;
        }
        case FRAME_MSG_CLASS_UNREGISTERED:
            HandleCloseSafe(s_images);
            s_images = nullptr;
            return 0;
        case FRAME_MSG_CREATE: {
            const StatusRow* row = RowOf(s_source ? s_source() : 0);
            // Without a row neither icon nor tip is made, and the measure below then answers 0 by
            // 0.
            if (!row)
                break;
            const CtlImageListImage image = {s_images, row->image};
            FrameCreate(id, 0, IMAGE, CtlImageListProc, const_cast<CtlImageListImage*>(&image), nullptr);
            const char16_t* tip = TextMakeCoded(row->tip);
            // The size is in bytes and counts the terminator, hence the + 1 before the
            // multiplication.
            FrameSetTip(id, 0, UiTipTextProc, tip, (uint32_t)((StrLen(tip) + 1) * sizeof(char16_t)));
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto* msg = reinterpret_cast<const FrameMeasureMsg*>(first);
            Coord2f size = {};
            if (FrameId image = FrameGetChild(id, IMAGE))
                FrameGetNaturalSize(&size, image);
            if (msg->size)
                *msg->size = size;
            return 1;
        }
        default: break;
    }
    return FrameDefProc(hdr, first, second);
}

}  // namespace uiartistry

int32_t UiArtistryStatusProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second) {
    return uiartistry::Proc(hdr, first, second);
}

// Takes effect for frames created afterwards; null puts the sound engine's own state back.
void UiArtistryStatusSetSource(int32_t (*status)()) {
    uiartistry::s_source = status ? status : SndGetMusicPluginState;
}
