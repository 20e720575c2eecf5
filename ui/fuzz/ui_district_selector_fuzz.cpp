// District counts answers and districts as servers send them, through the
// selector on the real frame system: the account, the owner's district,
// answers of any content, picks, openings and the dialog's lists. Nothing
// may stop the program, and every item offered names a real region.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/controls/ctldroplist.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "ui/uictldistrict.h"
#include "ui/uidistrict.h"
#include "ui/uiterritory.h"

namespace {

// Hands out the input byte by byte. Past the end U8 gives 0, so a step cut short still completes
// with zeros; U32 puts the first byte lowest, so 0C 00 00 00 reads as 12.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t U8() { return at < size ? data[at++] : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= U8() << (8 * i);
        return v;
    }
    bool More() const { return at < size; }
};

// Kept at file scope because the host's lambdas capture nothing. The account, language and region
// are set anew for each input; s_current stays the same.
int32_t s_account = 0;
uint32_t s_language = 0, s_region = 0;
UiDistrict s_current = {12, 0, 0, 1};

const UiDistrictHost s_host = {
    [] { return s_account; },
    [] { return s_language; },
    [](uint32_t pref) { return pref * 3u; },
    [](uint32_t) { return s_region; },
    [](UiDistrict* out) { *out = s_current; },
};
const DistrictCountsHost s_counts = {
    [] { return true; },
    [] {},
    [](uint32_t) { return 0u; },
    [](uint32_t, uint32_t, uint32_t) {},
};

// An id of 0 means no list and passes. Items of the dialog kind are skipped; the others must name
// a territory whose region is below UI_DISTRICT_REGIONS.
void CheckItems(FrameId list) {
    for (uint32_t i = 0; list && i < CtlDropListGetCount(list); ++i) {
        const uint32_t data = CtlDropListGetItemData(list, i);
        if (UiDistrictItemKind(data) != UI_DISTRICT_KIND_DIALOG &&
            UiDistrictRegionOf(UiDistrictItemTerritory(data)) >= UI_DISTRICT_REGIONS)
            abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static's initialiser runs on the first input only, so the root, the hosts and the
    // district counts live on across inputs.
    static PropContext* property = [] {
        PropContext* p = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(p);
        TimeModeContext();
        const uint64_t start = TimeSecondsToFile(0);
        TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 1000);
        FrameApplyScreenSize(1024, 768);
        static Frame* root = FrameCreateRoot();
        // The frame system's own lists go with the root at the end.
        atexit([] {
            FrameObjectDestroy(root);
            FrameKeyReset();
        });
        UiDistrictSetHost(&s_host);
        DistrictCountsSetHost(&s_counts);
        DistrictCountsCreate();
        return p;
    }();
    (void)property;
    Input in{data, size};
    s_account = (int32_t)(int8_t)in.U8();
    s_language = in.U8() % 20;
    s_region = in.U8() % 2 ? UI_REGION_TYPE_OWN_DISTRICTS : 0;
    const uint32_t styles = in.U8() % 2 ? UI_DISTRICT_STYLE_IN_GAME : 0;
    FrameId selector = FrameCreate(0, styles, 1, UiCtlDistrictProc, nullptr, nullptr);
    // A step can end with the selector gone, so its id is tested before each round; the limit of
    // 64 steps bounds the time one input takes.
    for (int steps = 0; in.More() && steps < 64 && FrameIsValid(selector); ++steps) {
        FrameId list = FrameGetChild(selector, UI_DISTRICT_CHILD_LIST);
        switch (in.U8() % 7) {
            case 0: {
                const UiDistrict d = {in.U8() % 2 ? 12u : in.U32(), (int32_t)(int8_t)in.U8(), in.U8(), in.U32()};
                FrameSendMsg(selector, UI_DISTRICT_MSG_SET, (uintptr_t)&d, 0);
                break;
            }
            case 1: {
                // The bytes come from the input, then status, map and key are overwritten, which
                // leaves the counts arbitrary. The request goes out before the answer because an
                // answer is kept only for a key that was asked for.
                std::vector<uint8_t> record(DISTRICT_ANSWER_BYTES);
                for (uint8_t& b : record)
                    b = (uint8_t)in.U8();
                ByteStoreU32(&record[DISTRICT_ANSWER_STATUS], 0);
                ByteStoreU32(&record[DISTRICT_ANSWER_MAP], 12);
                const uint32_t key = (uint32_t)(int32_t)(int8_t)in.U8();
                ByteStoreU32(&record[DISTRICT_ANSWER_KEY], key);
                DistrictCountsRequest(12, key);
                DistrictCountsOnAnswer(record.data(), (uint32_t)record.size());
                break;
            }
            case 2:
                // The player picks only while the list takes input.
                if (list && FrameIsEnabled(list) && CtlDropListGetCount(list)) {
                    // The count was tested above, so the remainder never divides by 0. The
                    // selection is set first and announced second, so a handler that reads the
                    // list finds the index it is told.
                    const uint32_t index = in.U8() % CtlDropListGetCount(list);
                    FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, index, 0);
                    FrameNotify(list, CTL_DROPLIST_NOTIFY_SELECTION, index, 0);
                }
                break;
            case 3:
                if (list && FrameIsEnabled(list))
                    FrameNotify(list, CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
                break;
            case 4:
                // Without a confirm child no further byte is taken, so what the following bytes
                // mean depends on the selector's state. With one, the notification code is 9, 10
                // or 11.
                if (FrameId confirm = FrameGetChild(selector, UI_DISTRICT_CHILD_CONFIRM))
                    FrameNotify(confirm, 9 + in.U8() % 3, 0, 0);
                break;
            case 5:
                if (FrameId dialog = FrameGetChild(selector, UI_DISTRICT_CHILD_DIALOG)) {
                    const int32_t code = (int32_t)(in.U8() % 5);
                    FrameId child = FrameGetChild(dialog, code);
                    // Codes from UI_DISTRICT_DLG_CHILD_NUMBER up are taken as drop lists. The code
                    // is tested before the count is asked for, so no list call reaches another
                    // kind of child; a disabled or empty list gets the plain notification below
                    // instead.
                    if (child && code >= UI_DISTRICT_DLG_CHILD_NUMBER && FrameIsEnabled(child) &&
                        CtlDropListGetCount(child)) {
                        const uint32_t index = in.U8() % CtlDropListGetCount(child);
                        FrameSendMsg(child, CTL_DROPLIST_MSG_SELECT, index, 0);
                        FrameNotify(child, CTL_DROPLIST_NOTIFY_SELECTION, index, 0);
                    } else if (child) {
                        FrameNotify(child, 6, 0, 0);
                    }
                }
                break;
            default: {
                const uint32_t word = in.U8() % 2;
                FrameBroadcastMsg(in.U8() % 2 ? UI_MSG_DISTRICT_PARTY_TRAVEL : UI_MSG_DISTRICT_TRAVEL_CANCELLED,
                                  (uintptr_t)&word, 0);
                break;
            }
        }
        CheckItems(FrameGetChild(selector, UI_DISTRICT_CHILD_LIST));
    }
    if (FrameIsValid(selector))
        FrameDestroy(selector);
    // The counts are created once per process and outlive the selector, so they are emptied here
    // to keep one input's answers out of the next.
    DistrictCountsClear();
    return 0;
}
