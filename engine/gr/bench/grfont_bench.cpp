// Text models of 100 labels of 20 characters beside FreeType rendering the
// same labels of its face into one bitmap.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grfont.h"

namespace {

// Times two ways of producing the same 100 labels: as text models from the engine's font, and as
// glyph bitmaps from FreeType merged into one 1024 x 768 byte buffer. Both benchmarks take their
// text from one deterministic function before timing starts, so they process equal strings. Fonts
// and faces are opened outside the timed loops and closed after them.
constexpr int LABELS = 100;
constexpr int CHARS = 20;

std::vector<std::u16string> Labels() {
    std::vector<std::u16string> labels;
    const std::u16string words = u"Tarnhollow gate keeper sells iron swords and old maps to travellers ";
    // The text has 68 characters, so starts run from 0 to 47 and a full 20 characters always
    // remain. Label 7 starts at 49 % 48 = 1; the starts repeat from label 48 on.
    for (int i = 0; i < LABELS; ++i)
        labels.push_back(words.substr((size_t)(i * 7) % (words.size() - CHARS), CHARS));
    return labels;
}

void BM_GrFontBuildModel(benchmark::State& state) {
    const std::vector<std::u16string> labels = Labels();
    HGrFont font = GrFontCreateDefault();
    const float clip[4] = {0, 0, 1024, 768};
    const uint32_t color = 0xFFFFE080;
    std::vector<HGrModel> models(LABELS);
    for (auto _ : state) {
        for (int i = 0; i < LABELS; ++i) {
            const float pos[2] = {10.0f, 740.0f - 7.0f * (float)i};
            models[(size_t)i] = GrFontBuildModel(font, labels[(size_t)i].c_str(), CHARS, 21, pos, clip, &color, 0);
        }
        // Models are closed inside the timed loop and before the frame ends, so each iteration
        // builds all labels anew.
        for (HGrModel m : models)
            HandleClose(m);
        GrFontEndFrame();
    }
    HandleClose(font);
}
BENCHMARK(BM_GrFontBuildModel)->Unit(benchmark::kMicrosecond);

void BM_FreeTypeRenderLabels(benchmark::State& state) {
    const std::vector<std::u16string> labels = Labels();
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) ||
        FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face)) {
        state.SkipWithError("FreeType cannot open the face");
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, 16);
    std::vector<uint8_t> bitmap(1024 * 768);
    for (auto _ : state) {
        for (int i = 0; i < LABELS; ++i) {
            int penX = 10;
            const int baseline = 20 + 7 * i;
            for (char16_t ch : labels[(size_t)i]) {
                // A nonzero result is an error; that character is skipped without moving the pen.
                if (FT_Load_Char(face, ch, FT_LOAD_RENDER))
                    continue;
                const FT_Bitmap& bm = face->glyph->bitmap;
                for (unsigned r = 0; r < bm.rows; ++r) {
                    const int y = baseline - face->glyph->bitmap_top + (int)r;
                    if (y < 0 || y >= 768)
                        continue;
                    for (unsigned c = 0; c < bm.width; ++c) {
                        const int x = penX + face->glyph->bitmap_left + (int)c;
                        if (x >= 0 && x < 1024)
                            bitmap[(size_t)y * 1024 + (size_t)x] |= bm.buffer[r * (unsigned)bm.pitch + c];
                    }
                }
                // The advance is in 1/64 pixel, so the shift gives whole pixels: 640 becomes 10.
                penX += (int)(face->glyph->advance.x >> 6);
            }
        }
        benchmark::DoNotOptimize(bitmap.data());
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeRenderLabels)->Unit(benchmark::kMicrosecond);

}  // namespace
