// Arbitrary 16-bit text as decoded markup: through the parameter readers on
// their own, then measured and laid out by a markup text control (which
// makes its link buttons and image controls), and drawn. Checks that the
// readers never move past the text and that the measured size is sane.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frint.h"
#include "engine/frame/frtext.h"
#include "tests/support/testarchive.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

struct Header {
    uint16_t width, height;
    uint8_t styles;
    uint8_t reader;
};

FrameId s_control;

void Quiet(int, const char16_t*) {}

void Setup() {
    // Image tags name archive files: the archive is there, and empty.
    static const FileArchiveApi s_memoryApi = TestArchiveApi();
    FileSetArchiveApi(&s_memoryApi);
    int error = 0;
    HArchive archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        __builtin_trap();
    ArchiveSetDefault(archive);
    FrameApplyScreenSize(1024, 768);
    FrameCreateRoot();
    const char16_t* files[1] = {u"latin.fnt"};
    const FrameFontRange ranges[1] = {{32, 0x10000}};
    const Coord2u small = {6, 12}, large = {9, 18};
    FrameRegisterFont(0, 0, 0, 0, &small, 1, files, ranges);
    FrameRegisterFont(0, 0, 1, 0, &large, 1, files, ranges);
    FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, u"Body");
    FrameRegisterTextStyle(1, 1, 0x08, 0xFF808080, u"Header1");
    GrFakeSetFileDims(u"bullet.tga", {16, 16});
    Coord2f art = {16, 16}, pos = {0, 0}, view = {16, 16}, offset = {0, 3};
    CtlTextMlSetBullet(u"bullet.tga", &art, &pos, &view, &offset);
    LogSinkInstall(Quiet);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_ready = (Setup(), true);
    (void)s_ready;
    Header h;
    if (size < sizeof(h))
        return 0;
    memcpy(&h, data, sizeof(h));
    data += sizeof(h);
    size -= sizeof(h);
    TArray<char16_t> text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.Add((char16_t)(data[i] | data[i + 1] << 8));
    text.Add(0);
    const char16_t* end = text.Ptr() + text.Count() - 1;

    // The readers alone, from the start of the text.
    const char16_t* p = text.Ptr();
    switch (h.reader % 3) {
        case 0: {
            CtlTextMl::TagParams params;
            CtlTextMl::ConvertParamSeries(&p, &params);
            if (*p && *p != '>')
                __builtin_trap();
            break;
        }
        case 1: {
            uint32_t value;
            CtlTextMl::ConvertParamUnsigned(&p, &value, true);
            break;
        }
        case 2: {
            Coord2f coordinate;
            CtlTextMl::ConvertParamCoordinateFloat(&p, &coordinate);
            break;
        }
    }
    if (p < text.Ptr() || p > end)
        __builtin_trap();

    // Measure, layout and drawing of the text as a control's decoded text.
    uint32_t styles = (uint32_t)(h.styles & 7) << 13;
    s_control = FrameCreate(0, styles, 1, CtlTextMlProc, nullptr, nullptr);
    Coord2f at = {0, 0}, frameSize = {(float)(h.width % 2000) + 1, (float)(h.height % 2000) + 1};
    FrameSetPosition(s_control, &at, &frameSize);
    FrameTextTagMsg msg = {0, text.Ptr()};
    FrameMsgDispatch(FrameFromId(s_control), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
    Coord2f measured, max = frameSize;
    FrameMeasure(&measured, s_control, &max);
    if (!std::isfinite(measured.x) || !std::isfinite(measured.y) || measured.x < 0 || measured.y < 0)
        __builtin_trap();
    FrameLayoutRun();
    FrameContentUpdate(0);
    FrameDestroy(s_control);
    FrameFreeReleasedIds();
    return 0;
}
