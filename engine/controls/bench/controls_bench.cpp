// Measuring a 10 KiB tooltip written in markup through the markup text
// control (its measure pass: tags, run states and one frame text layout per
// run), beside one frame text layout of the same characters without tags.
#include <benchmark/benchmark.h>

#include <string>

#include "base/rtl/prop.h"
#include "engine/controls/bench/ctlbench.h"
#include "engine/controls/ctltextmlproc.h"
#include "engine/frame/frint.h"
#include "engine/frame/frtext.h"

namespace {

// Each benchmark builds its text once before the timed loop and then repeats a single measuring
// call at this wrap width, so only that call is timed. The markup side hands its text to a control
// frame, while the plain side strips the tags first and calls the text layout directly.
// ControlsBenchSetup at the end supplies the root, fonts and styles, and has to run before either
// creates a frame or lays out text.
constexpr float WIDTH = 320;

std::u16string Tooltip() {
    std::u16string text;
    const char16_t* pieces[] = {
        u"<c=@ItemRare>Lantern of the Quiet Ford</c><br>",
        u"<c=@ItemDull>Bound when picked up</c><br>",
        u"A lamp that burns without oil. <b>Light radius</b> +<c=#A0F5F8>12</c><p>",
        u"<indent>While held: <u>walking speed</u> +5% at night.</indent><br>",
        u"<li>Requires <a=7 text=\"rank\">Lamplighter rank 3</a></li><li>Sells for 40 coins</li>",
        u"<font=$Header2>Story</font><br>It was found in the reeds below the old mill, still warm. ",
    };
    for (size_t i = 0; text.size() < 5120; ++i)
        text += pieces[i % std::size(pieces)];
    // The loop stops at or past 5120 units, and this cuts to exactly 5120; at two bytes each that
    // is the 10 KiB.
    text.resize(5120);
    // The cut may leave a tag open at the end: it ends there.
    return text;
}

// Drops everything from '<' to '>', attribute text included, so "<b>Light</b>" becomes "Light". A
// tag cut off at the end never closes and is dropped too. Since <br> and <p> leave nothing behind,
// the plain text has fewer forced breaks than the markup.
std::u16string WithoutTags(const std::u16string& text) {
    std::u16string out;
    bool inTag = false;
    for (char16_t c : text) {
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
        else if (!inTag)
            out += c;
    }
    return out;
}

void Setup() { ControlsBenchSetup(); }

void BM_MarkupTooltipMeasure(benchmark::State& state) {
    Setup();
    std::u16string text = Tooltip();
    FrameId id = FrameCreate(0, 0, 1, CtlTextMlProc, nullptr, nullptr);
    FrameTextTagMsg decoded = {0, text.c_str()};
    // The frame was created without text, so the markup is delivered here, once, as an already
    // decoded text message. The string outlives the frame, which is destroyed before the function
    // returns.
    FrameMsgDispatch(FrameFromId(id), FRAME_MSG_TEXT_TAG, (uintptr_t)&decoded, 0);
    Coord2f max = {WIDTH, 100000};
    for (auto _ : state) {
        Coord2f size;
        FrameMeasure(&size, id, &max);
        benchmark::DoNotOptimize(size);
    }
    FrameDestroy(id);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size() * 2);
}
BENCHMARK(BM_MarkupTooltipMeasure);

void BM_PlainTextLayoutOfTheSameCharacters(benchmark::State& state) {
    Setup();
    std::u16string text = WithoutTags(Tooltip());
    FrameRect rect = {0, 0, WIDTH, 100000};
    for (auto _ : state) {
        FrameRect bounds;
        uint32_t chars = 0;
        FrameTextParams params = {FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS, &bounds, &chars, nullptr, nullptr};
        FrameTextLayout(0, text.c_str(), 0xFFFFFFFF, &rect, 0, 0, 0, 0, &params, nullptr);
        benchmark::DoNotOptimize(bounds);
    }
    // Counts the bytes of the tagged text, not of the shorter stripped one, so both benchmarks
    // report 10,240 bytes per pass and their throughputs compare directly.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Tooltip().size() * 2);
}
BENCHMARK(BM_PlainTextLayoutOfTheSameCharacters);

}  // namespace

void ControlsBenchSetup() {
    // The static's initializer runs on the first call only, so every benchmark can call this
    // without registering a font twice.
    static bool s_done = [] {
        FrameApplyScreenSize(1024, 768);
        FrameCreateRoot();
        const char16_t* files[1] = {u"latin.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        const Coord2u small = {6, 12}, large = {9, 18};
        FrameRegisterFont(0, 0, 0, 0, &small, 1, files, ranges);
        FrameRegisterFont(0, 0, 1, 0, &large, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, u"Body");
        // The tooltip's <font=$Header2> tag asks for this style by name, so the two spellings must
        // agree.
        FrameRegisterTextStyle(1, 1, 0, 0xFFFFFFFF, u"Header2");
        PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
        return true;
    }();
    (void)s_done;
}
