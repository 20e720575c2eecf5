// Lays out arbitrary 16-bit text in rectangles, with layout and effect
// flags, styles and start positions taken from the input, and checks what
// the layout reports: every character counted once, no line drawing more
// than it consumed, the lines in order and within the text.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/array.h"
#include "engine/frame/frint.h"
#include "engine/frame/frtext.h"

namespace {

struct Header {
    int16_t rect[4];
    int16_t position[2];
    uint8_t layoutFlags;
    uint8_t effectFlags;
    uint8_t style;
    uint8_t options;  // 1: a position; 2: a length; 4: a tall rectangle; 8: models
};

void Setup() {
    FrameApplyScreenSize(1024, 768);
    const char16_t* files[2] = {u"latin.fnt", u"wide.fnt"};
    const FrameFontRange ranges[2] = {{32, 0x3000}, {0x3000, 0x10000}};
    const Coord2u small = {6, 12}, large = {9, 18};
    FrameRegisterFont(0, 0, 0, 0, &small, 2, files, ranges);
    FrameRegisterFont(0, 0, 1, 0x40, &large, 2, files, ranges);
    FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, u"Body");
    FrameRegisterTextStyle(1, 1, 0x08, 0xFF808080, u"Header1");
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
    uint32_t textLength = 0;
    while (text[textLength])
        ++textLength;

    float scale = (h.options & 4) ? 60.0f : 1.0f;
    FrameRect rect = {h.rect[0] * scale, h.rect[1] * scale, h.rect[2] * scale, h.rect[3] * scale};
    Coord2f position = {(float)h.position[0], (float)h.position[1]};
    FrameRect bounds;
    uint32_t chars = 0xFFFFFFFF;
    TArray<FrameTextLine> lines;
    FrameTextParams params = {FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_LINES, &bounds,
                              &chars, &lines, &position};
    if (h.options & 1)
        params.flags |= FRAME_TEXT_PARAM_POSITION;
    uint32_t length = (h.options & 2) ? (uint32_t)h.position[0] & 0xFF : 0xFFFFFFFF;
    TArray<HGrModel> models;
    int32_t style = h.style % 3 == 2 ? FRAME_TEXT_STYLE_DEFAULT : h.style % 3;
    FrameTextLayout(0, text.Ptr(), length, &rect, h.layoutFlags, style, h.effectFlags, 0, &params,
                    (h.options & 8) ? &models : nullptr);

    uint32_t limit = length < textLength ? length : textLength;
    uint32_t consumed = 0;
    if (lines.Count() > 1000 || chars > limit)
        __builtin_trap();
    for (const FrameTextLine& line : lines) {
        if (line.text != text.Ptr() + consumed || line.drawn > line.consumed)
            __builtin_trap();
        consumed += line.consumed;
    }
    if (consumed != chars)
        __builtin_trap();
    for (HGrModel model : models)
        HandleClose(model);
    return 0;
}
