// Loads arbitrary UTF-16 text as a form file, applies every form it defined
// to a frame with children named by the form's keys, and lays them out in
// parents of sizes taken from the input. Nothing in a form file may be
// fatal, and the rectangles must come out valid.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/services/profile.h"
#include "engine/frame/frform.h"
#include "engine/frame/frint.h"

namespace {

constexpr uint32_t MAX_SECTIONS = 8;
constexpr uint32_t MAX_KEYS = 32;

bool Valid(const FrameRect& r) {
    return r.x0 <= r.x1 && r.y0 <= r.y1;
}

void Check(const Frame* frame) {
    const FrameRectPart& p = frame->rect;
    if (!Valid(p.m_window) || !Valid(p.m_client) || !Valid(p.m_clip))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first four bytes size the parents; the rest is the text, the mark
    // put in front unless the fifth byte is odd.
    uint16_t parentWidth = size >= 2 ? (uint16_t)(data[0] | data[1] << 8) % 2048 : 400;
    uint16_t parentHeight = size >= 4 ? (uint16_t)(data[2] | data[3] << 8) % 2048 : 300;
    size_t skip = size >= 4 ? 4 : size;
    data += skip;
    size -= skip;
    TArray<char16_t> text;
    if (!(size && (data[0] & 1)))
        text.Add(0xFEFF);
    for (size_t i = 0; i + 1 < size; i += 2)
        text.Add((char16_t)(data[i] | data[i + 1] << 8));

    FrameIdsReset();
    FrameFormReset();
    FrameApplyScreenSize(1024, 768);
    Frame* root = FrameCreateRoot();

    HProfile profile = ProfileCreate();
    ProfileParseText(profile, text.Ptr(), text.Count());
    FrameLoadFormProfile(profile);

    std::vector<Frame*> frames;
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    uint32_t sectionCount = 0;
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        if (sectionCount++ == MAX_SECTIONS)
            break;
        Frame* parent = FrameObjectCreate(root, 0, (int32_t)sectionCount, nullptr, nullptr, nullptr);
        frames.push_back(parent);
        Coord2f at = {(float)(sectionCount * 7), (float)(sectionCount * 5)};
        Coord2f dims = {(float)parentWidth, (float)parentHeight};
        FrameSetPosition(FrameGetId(parent), &at, &dims);
        HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
        uint32_t keyCount = 0;
        while (const char16_t* key = ProfileKeyEnumNext(keys)) {
            if (keyCount++ == MAX_KEYS)
                break;
            frames.push_back(FrameObjectCreate(parent, 0, (int32_t)keyCount, nullptr, nullptr, key));
        }
        HandleClose(keys);
        FrameApplyForm(FrameGetId(parent), section);
    }
    HandleClose(sections);
    HandleClose(profile);

    FrameLayoutRun();
    for (const Frame* frame : frames)
        Check(frame);
    // Measuring asks the forms' own sizes.
    for (Frame* frame : frames)
        FrameRectMeasure(frame, {0, 0});

    FrameObjectDestroy(root);
    FrameFreeReleasedIds();
    FrameRectQueueReset();
    return 0;
}
