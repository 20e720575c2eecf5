// Any bytes as a font range file: the range loaded through GrFontAddRange
// with automatic levels, texts of its characters measured and built into
// text models, and the idle unloading and reloading.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/rtl/handle.h"
#include "engine/gr/grfont.h"

namespace {

const std::u16string& FilePath() {
    static const std::u16string s_path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "tq_grfont_fuzz.fnt").string();
        return std::u16string(p.begin(), p.end());
    }();
    return s_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    {
        std::string narrow(FilePath().begin(), FilePath().end());
        std::ofstream(narrow, std::ios::binary | std::ios::trunc).write((const char*)data, (std::streamsize)size);
    }
    const uint32_t metrics[2] = {12, 21};
    HGrFont font = GrFontCreate(1, metrics);
    GrFontAddRange(font, 33, 127, FilePath().c_str());
    GrFontAddRange(font, 127, 33, FilePath().c_str());
    char16_t text[24];
    for (int i = 0; i < 24; ++i)
        text[i] = (char16_t)(32 + (i < (int)size ? data[i] % 96 : i));
    uint32_t chars = 0;
    float width = 0;
    GrFontMeasureText(font, text, 24, 100, 21, 0x2, &chars, &width);
    const float pos[2] = {3, 4}, clip[4] = {0, 0, 200, 30};
    const uint32_t color = 0xFF80C0E0;
    for (uint32_t flags : {0x0u, 0x1u, 0x8u, 0x10u, 0x40u, 0x182u}) {
        HGrModel model = GrFontBuildModel(font, text, 24, 21, pos, clip, &color, flags);
        HandleClose(model);
    }
    GrFontEndFrame();
    HandleClose(font);
    return 0;
}
