// Formats random result records of random request kinds into error texts,
// and in half the runs creates the error dialog from them: the text must be
// a valid coded string and the record is read only within its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "engine/text/textapi.h"
#include "ui/dialog/uierror.h"
#include "ui/dialog/uierrordlg.h"

namespace {

// Input: u8 kind index, u8 flags, u8 territory, 24 bytes of the stored
// reconnection server, then the record.
constexpr size_t HEADER = 3 + UI_ERROR_ADDRESS_BYTES;
const uint32_t KINDS[] = {13, 14, 16, 18, 22, 29, 30, 31, 35, 37, 55, 59, 60, 203};

int32_t s_territory;
uint8_t s_reconnect[UI_ERROR_ADDRESS_BYTES];
int32_t Territory() {
    return s_territory;
}
void Reconnect(uint8_t out[UI_ERROR_ADDRESS_BYTES]) {
    memcpy(out, s_reconnect, UI_ERROR_ADDRESS_BYTES);
}
const UiErrorSources SOURCES = {Territory, Reconnect};
void NoUrl(uint32_t) {}

FrameId Setup() {
    // The key registrations the dialogs' buttons leave are the frame
    // system's statics; freed before those go at exit.
    atexit([] { FrameKeyReset(); });
    PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
    UiErrorSetSources(&SOURCES);
    UiErrorDlgSetUrlLauncher(NoUrl);
    FrameApplyScreenSize(1024, 768);
    FrameGetId(FrameCreateRoot());
    return FrameCreate(0, 0, 2, FrameDefProc, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FrameId s_parent = Setup();
    if (size < HEADER)
        return 0;
    uint8_t pick = data[0];
    uint32_t kind = pick < sizeof(KINDS) / sizeof(KINDS[0]) * 16 ? KINDS[pick % (sizeof(KINDS) / sizeof(KINDS[0]))]
                                                              : (uint32_t)pick * 0x01010101u;
    bool dialog = data[1] & 1;
    s_territory = (int8_t)data[2];
    memcpy(s_reconnect, data + 3, UI_ERROR_ADDRESS_BYTES);
    size -= HEADER;
    // A copy of exactly the record's size, so that ASan sees a read past it.
    std::unique_ptr<uint8_t[]> record(new uint8_t[size ? size : 1]);
    memcpy(record.get(), data + HEADER, size);

    uint32_t code = 0;
    const char16_t* text = UiErrorFormat(kind, size ? record.get() : nullptr, size, &code);
    if (!text || !TextValidateCoded(text))
        __builtin_trap();
    if (dialog) {
        FrameId id = UiErrorCreateDialogEvent(s_parent, 16, kind, record.get(), size);
        if (!id)
            __builtin_trap();
        FrameDestroy(id);
        FrameFreeReleasedIds();
    }
    TextBuffersRelease();
    return 0;
}
