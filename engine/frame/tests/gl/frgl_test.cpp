// A frame drawn on the OpenGL device in a window of a private Xvfb: a label
// in a world font and an image of an image list made from the world's
// placeholder art read back as a numpy composition of the glyph records and
// the art, read by the test itself (frglcompose.py), within 1/255.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frint.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/frame/frupdate.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "tests/support/testarchive.h"
#include "tests/support/testcommand.h"

namespace {

// The frame system's pixel unit is one pixel from this screen size on.
constexpr uint32_t WIDTH = 1024, HEIGHT = 768;
constexpr int TOLERANCE = 1;
constexpr uint32_t UNSURE = 1;

// The frame (bottom-left corner and size, frame units = pixels, y up), its
// image (a cell of the art) at its bottom-left and its label to the right,
// at the top.
constexpr float FRAME_X = 100, FRAME_Y = 600, FRAME_W = 400, FRAME_H = 64;
constexpr float LABEL_X = 40;
constexpr uint32_t ART_ID = 10050, ART_SIDE = 128, CELL = 32, INDEX = 5;
constexpr uint32_t TEXT_COLOUR = 0xCCEEDD88, BACKGROUND = 0xFF203040;
const std::u16string LABEL = u"Tarn Hollow, 47 gift";
constexpr uint32_t FONT_HEIGHT = 16;

int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return worst;
}

struct Painted {
    HFrameImageList list = nullptr;
    std::u16string label;
};
Painted s_painted;

int32_t LabelProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
    if (!hdr->frameId || hdr->msgId != FRAME_MSG_PAINT)
        return 0;
    const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
    const FrameRect image = {0, 0, (float)CELL, (float)CELL};
    if (paint->layers & (1u << 4))
        FrameAddContentImage(hdr->frameId, &image, s_painted.list, INDEX, 4, nullptr);
    const FrameRect label = {LABEL_X, 0, paint->width, paint->height};
    if (paint->layers & (1u << FRAME_CONTENT_TEXT_LAYER))
        FrameDrawText(hdr->frameId, s_painted.label.c_str(), (uint32_t)s_painted.label.size(), &label, 0,
                      FRAME_TEXT_STYLE_DEFAULT, 0, TEXT_COLOUR, nullptr, nullptr, FRAME_CONTENT_TEXT_LAYER);
    return 0;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::u16string Wide(const std::filesystem::path& path) {
    std::string narrow = path.string();
    return {narrow.begin(), narrow.end()};
}

class FrameGl : public GlCoreTest {
protected:
    FrameGl() : GlCoreTest(WIDTH, HEIGHT) {}

    std::filesystem::path dir;

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("tqframegl-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        GlCoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The window at the screen's corner, so that all of it is read back.
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, 6, 0);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, 7, 0);
        ASSERT_TRUE(GrDeviceValidate(device));
        FrameIdsReset();
        FrameFontReset();
        FrameFormReset();
        FrameUpdateReset(true);
        FrameApplyScreenSize(WIDTH, HEIGHT);
        FrameCreateRoot();
        // Frame units, y up, over the whole window.
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float screen[4] = {0, 0, (float)WIDTH, (float)HEIGHT};
        GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, screen, 1.0f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }
    void TearDown() override {
        if (device) {
            if (Frame* root = FrameRootOrNull())
                FrameObjectDestroy(root);
            FrameFreeReleasedIds();
            if (s_painted.list)
                HandleClose(s_painted.list);
            s_painted = {};
            FrameContentReset();
            FrameUpdateReset(false);
            FrameReleaseModels();
            FrameFontReset();
            FrameFormReset();
        }
        GlCoreTest::TearDown();
        std::filesystem::remove_all(dir);
    }
};

// The label and the art's image composed by the oracle (want.bin), and the
// art as the download stores it (its whole chain); false when no oracle.
bool Compose(const std::filesystem::path& dir, std::vector<uint8_t>* stored) {
    std::string python = TestPythonWith(TQ_PYTHON, "freetype, numpy");
    if (python.empty())
        return false;
    // The label's glyph raster starts at the text's snapped left and top.
    const int tx = (int)(FRAME_X + LABEL_X), ty = (int)HEIGHT - (int)(FRAME_Y + FRAME_H);
    const int ix = (int)FRAME_X, iy = (int)HEIGHT - (int)FRAME_Y - (int)CELL;
    std::ostringstream codes;
    for (size_t i = 0; i < LABEL.size(); ++i)
        codes << (i ? "," : "") << std::hex << (uint32_t)LABEL[i];
    std::ostringstream command;
    command << python << " " << TQ_FRAMEGL_COMPOSE << " " << TQ_FRAMEGL_TOOLS << " " << dir.string()
            << " dejavu-sans " << FONT_HEIGHT << " " << 33 << " " << codes.str() << " " << std::hex << TEXT_COLOUR
            << std::dec << " " << tx << " " << ty << " " << ART_ID << " " << INDEX << " " << CELL << " " << ix << " "
            << iy << " " << WIDTH << " " << HEIGHT << " " << std::hex << BACKGROUND;
    std::string out;
    EXPECT_TRUE(TestCommandOutput(command.str(), &out)) << command.str();
    std::vector<uint8_t> art = ReadFile(dir / "art.atex");
    TArray<uint8_t> chain;
    EXPECT_TRUE(GrImageExpandAtex((uint32_t)art.size(), art.data(), &chain, nullptr));
    stored->assign(chain.Ptr(), chain.Ptr() + chain.Count());
    return true;
}

// The label's font, the frame and its list, from the art file named.
FrameId Build(const std::filesystem::path& dir, const char16_t* artName) {
    const Coord2u cellDims = {CELL, CELL}, artDims = {ART_SIDE, ART_SIDE};
    s_painted.list = FrameImageListCreate(0, GR_TEXOP_ADD, 0, &cellDims, &artDims, artName, 16);
    EXPECT_TRUE(s_painted.list);
    s_painted.label = LABEL;
    // The world's range of the face at its height, the font table's way.
    const std::u16string fontName = Wide(dir / "font.bin");
    const Coord2u extents = {FONT_HEIGHT * 3 / 2, FONT_HEIGHT};
    const char16_t* files[1] = {fontName.c_str()};
    const FrameFontRange ranges[1] = {{33, 127}};
    FrameRegisterFont(0, 0, 0, 0, &extents, 1, files, ranges);
    FrameRegisterTextStyle(0, 0, 0, TEXT_COLOUR, nullptr);

    FrameId frame = FrameCreate(0, 0, 0, LabelProc, nullptr, nullptr);
    const Coord2f at = {FRAME_X, FRAME_Y}, size = {FRAME_W, FRAME_H};
    FrameSetPosition(frame, &at, &size);
    return frame;
}

// One frame drawn and presented; the picture read back when asked.
void Draw(HGrDevice device, FrameId frame, std::vector<uint32_t>* drawn) {
    FrameLayoutRun();
    FrameContentUpdate(0);
    std::vector<HGrModel> models;
    for (uint32_t layer : {4u, FRAME_CONTENT_TEXT_LAYER})
        if (const TArray<HGrModel>* list = FrameContentLayer(frame, layer))
            models.insert(models.end(), list->begin(), list->end());
    ASSERT_EQ(2u, models.size());
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &BACKGROUND);
    GrDeviceRenderModels(device, (uint32_t)models.size(), models.data(), 0);
    if (drawn) {
        const Coord2u dims = {WIDTH, HEIGHT};
        drawn->resize(WIDTH * HEIGHT);
        GrDeviceCapture(device, 0, &dims, drawn->data());
    }
    GrDeviceEndFrame(device);
}

// Pixels that differ from the composition (the first few reported when
// asked); *inked counts those the composition sets apart from the clear.
uint32_t Wrong(const std::filesystem::path& dir, const std::vector<uint32_t>& drawn, bool report,
               uint32_t* inked = nullptr) {
    std::vector<uint8_t> bytes = ReadFile(dir / "want.bin");
    EXPECT_EQ(bytes.size(), (size_t)WIDTH * HEIGHT * 4);
    if (bytes.size() != (size_t)WIDTH * HEIGHT * 4 || drawn.size() != (size_t)WIDTH * HEIGHT)
        return WIDTH * HEIGHT;
    uint32_t wrong = 0, compared = 0;
    if (inked)
        *inked = 0;
    for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
        const uint32_t want = (uint32_t)bytes[4 * i] | (uint32_t)bytes[4 * i + 1] << 8 |
                              (uint32_t)bytes[4 * i + 2] << 16 | (uint32_t)bytes[4 * i + 3] << 24;
        if (want == UNSURE)
            continue;
        ++compared;
        if (inked)
            *inked += Distance(want, BACKGROUND) > TOLERANCE;
        if (Distance(drawn[i], want) > TOLERANCE && ++wrong <= 12 && report)
            ADD_FAILURE() << "pixel (" << i % WIDTH << ", " << i / WIDTH << ") 0x" << std::hex
                          << (drawn[i] & 0xFFFFFF) << ", composed 0x" << want;
    }
    if (report) {
        EXPECT_EQ(0u, wrong) << "of " << compared;
    }
    return wrong;
}

TEST_F(FrameGl, AWorldFontLabelAndAnImageListImageDrawAsTheirComposition) {
    std::vector<uint8_t> stored;
    if (!Compose(dir, &stored))
        GTEST_SKIP() << "no python3-freetype and numpy";
    {
        std::ofstream file(dir / "art-full.atex", std::ios::binary);
        file.write((const char*)stored.data(), (std::streamsize)stored.size());
    }
    const std::u16string artName = Wide(dir / "art-full.atex");
    FrameId frame = Build(dir, artName.c_str());
    ASSERT_TRUE(s_painted.list);

    std::vector<uint32_t> drawn;
    // The art file may need a frame or two to arrive.
    for (int pass = 0; pass < 3; ++pass)
        Draw(device, frame, &drawn);
    uint32_t inked = 0;
    Wrong(dir, drawn, true, &inked);
    // Both the label's ink and the image show.
    EXPECT_GT(inked, CELL * CELL + 100);
}

// The art is an archive file that is not there yet when the list is made and
// drawn (as the download brings the interface's art after it starts): once
// it arrives, the image shows without the list being made again.
TEST_F(FrameGl, AnImageListWhoseArtArrivesLaterDrawsTheArtOnceItIsThere) {
    std::vector<uint8_t> stored;
    if (!Compose(dir, &stored))
        GTEST_SKIP() << "no python3-freetype and numpy";
    static const FileArchiveApi s_memoryApi = TestArchiveApi();
    FileSetArchiveApi(&s_memoryApi);
    HArchive archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_TRUE(archive);
    // The default archive belongs to the process, not the drawing context.
    PropContext* drawing = PropContextGet();
    PropContextSet(nullptr);
    ArchiveSetDefault(archive);
    PropContextSet(drawing);
    char16_t artName[3];
    FileIdToName(ART_ID, artName);
    FrameId frame = Build(dir, artName);
    ASSERT_TRUE(s_painted.list);

    std::vector<uint32_t> drawn;
    for (int pass = 0; pass < 30; ++pass)
        Draw(device, frame, pass == 29 ? &drawn : nullptr);
    EXPECT_GT(Wrong(dir, drawn, false), 0u) << "the image showed before its art arrived";

    HFile file = FileOpen(artName, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, stored.data(), (uint32_t)stored.size());
    HandleClose(file);
    // The texture pass visits a waiting file every ten frames.
    bool shown = false;
    for (int pass = 0; pass < 300 && !shown; ++pass) {
        Draw(device, frame, pass % 10 == 9 ? &drawn : nullptr);
        shown = pass % 10 == 9 && !Wrong(dir, drawn, false);
    }
    Wrong(dir, drawn, true);

    // The list and its page go before the archive.
    HandleClose(s_painted.list);
    s_painted.list = nullptr;
    FrameObjectDestroy(FrameRootOrNull());
    FrameCreateRoot();
    FrameReleaseModels();
    PropContextSet(nullptr);
    HandleClose(archive);
    PropContextSet(drawing);
    FileSetArchiveApi(nullptr);
}

// Texts laid out in rectangles by the frame system (lines broken at spaces
// and line breaks, cut when single-line or too long, aligned across and
// down), drawn on the device, read back as tools/tests/text_picture.py
// composes them; the composition with another gap between glyphs or
// another colour must not pass.
struct TextCase {
    FrameRect rect;
    uint32_t flags;
    uint32_t colour;
    std::u16string text;
};
const TextCase TEXT_CASES[] = {
    // Broken into lines at the top left; the last word moves down whole.
    {{40, 560, 200, 700}, 0, 0xFFEEDD88, u"Tarnhollow waits beyond the ford; bring rope, lanterns and salt."},
    // Centred both ways.
    {{300, 560, 620, 700}, 0x1 | 0x4, 0xFF70C0FF, u"Crossing to Varrow Deep, 3 of 12 files"},
    // To the right and the bottom, a line break of its own, half opaque.
    {{660, 560, 1000, 700}, 0x2 | 0x8, 0xA0FF8040, u"Server 127.0.0.1\nWaiting (wave 7)"},
    // One line, cut where the width ends.
    {{40, 400, 150, 440}, 0x10, 0xFFFFFFFF, u"Avenue of the Lanterns"},
    // A word longer than the width is cut; the next word goes on.
    {{300, 380, 360, 460}, 0, 0xFFC0FFC0, u"Wallbreakerstone ox"},
    // A rectangle lower than the font: the line hangs below it.
    {{660, 420, 900, 428}, 0x1, 0xFFFFE0A0, u"Low box, AVA WAVy"},
};

int32_t TextsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
    if (!hdr->frameId || hdr->msgId != FRAME_MSG_PAINT)
        return 0;
    const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
    if (!(paint->layers & (1u << FRAME_CONTENT_TEXT_LAYER)))
        return 0;
    for (const TextCase& c : TEXT_CASES)
        FrameDrawText(hdr->frameId, c.text.c_str(), (uint32_t)c.text.size(), &c.rect, c.flags,
                      FRAME_TEXT_STYLE_DEFAULT, 0, c.colour, nullptr, nullptr, FRAME_CONTENT_TEXT_LAYER);
    return 0;
}

// text_picture.py's picture of the cases (want.bin), with the gap between
// glyphs replaced when spacing >= 0 and every colour replaced when colour is
// not 0; false when there is no oracle.
bool ComposeTexts(const std::filesystem::path& dir, int spacing = -1, uint32_t colour = 0) {
    std::string python = TestPythonWith(TQ_PYTHON, "freetype, numpy");
    if (python.empty())
        return false;
    std::ostringstream command;
    command << python << " " << TQ_FRAMEGL_TEXT_PICTURE << " " << TQ_FRAMEGL_TOOLS << " " << dir.string() << " "
            << WIDTH << " " << HEIGHT << " " << std::hex << BACKGROUND << std::dec << " dejavu-sans " << FONT_HEIGHT;
    if (spacing >= 0)
        command << " " << spacing;
    command << " --";
    for (const TextCase& c : TEXT_CASES) {
        command << " " << c.rect.x0 << " " << c.rect.y0 << " " << c.rect.x1 << " " << c.rect.y1 << " " << c.flags
                << " " << std::hex << (colour ? colour : c.colour) << " ";
        for (size_t i = 0; i < c.text.size(); ++i)
            command << (i ? "," : "") << (uint32_t)c.text[i];
        command << std::dec;
    }
    std::string out;
    EXPECT_TRUE(TestCommandOutput(command.str(), &out)) << command.str() << "\n" << out;
    return true;
}

TEST_F(FrameGl, TextsInRectanglesDrawAsTheirComposition) {
    if (!ComposeTexts(dir))
        GTEST_SKIP() << "no python3-freetype and numpy";
    const std::u16string fontName = Wide(dir / "font.bin");
    const Coord2u extents = {FONT_HEIGHT * 3 / 2, FONT_HEIGHT};
    const char16_t* files[1] = {fontName.c_str()};
    const FrameFontRange ranges[1] = {{33, 127}};
    FrameRegisterFont(0, 0, 0, 0, &extents, 1, files, ranges);
    FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, nullptr);
    FrameId frame = FrameCreate(0, 0, 0, TextsProc, nullptr, nullptr);
    const Coord2f at = {0, 0}, size = {(float)WIDTH, (float)HEIGHT};
    FrameSetPosition(frame, &at, &size);

    FrameLayoutRun();
    FrameContentUpdate(0);
    const TArray<HGrModel>* models = FrameContentLayer(frame, FRAME_CONTENT_TEXT_LAYER);
    ASSERT_TRUE(models);
    // Lines: 3 + 1 + 2 + 1 + 2 + 1 at the least.
    EXPECT_GE(models->Count(), 10u);
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &BACKGROUND);
    GrDeviceRenderModels(device, models->Count(), models->Ptr(), 0);
    std::vector<uint32_t> drawn(WIDTH * HEIGHT);
    const Coord2u dims = {WIDTH, HEIGHT};
    GrDeviceCapture(device, 0, &dims, drawn.data());
    GrDeviceEndFrame(device);

    uint32_t inked = 0;
    Wrong(dir, drawn, true, &inked);
    EXPECT_GT(inked, 3000u);
    // The same pictures composed wrongly: a glyph gap of one pixel more, and
    // another colour.
    ASSERT_TRUE(ComposeTexts(dir, (FONT_HEIGHT + 23) / 24 + 1));
    EXPECT_GT(Wrong(dir, drawn, false), 500u) << "a wrong advance passed";
    ASSERT_TRUE(ComposeTexts(dir, -1, 0xFFEEDD89));
    EXPECT_GT(Wrong(dir, drawn, false), 0u) << "a wrong colour passed";
}

}  // namespace

namespace {

// Texts with each effect the glyph pages draw (and two the frame system
// reduces: soft shadow with shadow keeps the soft one, bold with shadow keeps
// bold), read back as text_picture.py composes them from the converters'
// rules; a composition without the effects, or with the plain shadow for the
// soft one, must not pass.
struct EffectCase {
    FrameRect rect;
    uint32_t flags;
    uint32_t effects;
    uint32_t colour;
    std::u16string text;
};
const EffectCase EFFECT_CASES[] = {
    {{40, 680, 500, 710}, 0, 0x1, 0xFFEEDD88, u"Bold: Tarnhollow 42%"},
    {{40, 640, 500, 670}, 0, 0x4, 0xFF70C0FF, u"Inverse: Varrow Deep"},
    {{40, 600, 500, 630}, 0, 0x8, 0xFFFFFFFF, u"Outline: AVA WAVy 7"},
    // Channels that four bits keep by the image library's rounding.
    {{520, 600, 1000, 630}, 0, 0, 0xFF7F5D3B, u"Plain: 127.0.0.1 grey"},
    {{40, 560, 500, 590}, 0, 0x10, 0xFFF0F0F0, u"Shadow: 19 KB received"},
    {{40, 520, 500, 550}, 0, 0x20, 0xFFC0FFC0, u"Shadow below: files left"},
    {{40, 480, 500, 510}, 0x1 | 0x4, 0x40, 0xFFF0F0F0, u"Soft shadow 10%"},
    {{40, 440, 500, 470}, 0, 0x50, 0xA0FF8040, u"Soft over shadow, half seen"},
    {{40, 400, 500, 430}, 0, 0x11, 0xFFFFE0A0, u"Bold over shadow"},
};

int32_t EffectsProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t) {
    if (!hdr->frameId || hdr->msgId != FRAME_MSG_PAINT)
        return 0;
    const auto* paint = reinterpret_cast<const FramePaintMsg*>(first);
    if (!(paint->layers & (1u << FRAME_CONTENT_TEXT_LAYER)))
        return 0;
    for (const EffectCase& c : EFFECT_CASES)
        FrameDrawText(hdr->frameId, c.text.c_str(), (uint32_t)c.text.size(), &c.rect, c.flags,
                      FRAME_TEXT_STYLE_DEFAULT, c.effects, c.colour, nullptr, nullptr, FRAME_CONTENT_TEXT_LAYER);
    return 0;
}

// text_picture.py's picture of the effect cases, each case's effects
// replaced by replace(effects); false when there is no oracle.
bool ComposeEffects(const std::filesystem::path& dir, uint32_t (*replace)(uint32_t) = nullptr) {
    std::string python = TestPythonWith(TQ_PYTHON, "freetype, numpy");
    if (python.empty())
        return false;
    std::ostringstream command;
    command << python << " " << TQ_FRAMEGL_TEXT_PICTURE << " " << TQ_FRAMEGL_TOOLS << " " << dir.string() << " "
            << WIDTH << " " << HEIGHT << " " << std::hex << BACKGROUND << std::dec << " dejavu-sans " << FONT_HEIGHT
            << " --";
    for (const EffectCase& c : EFFECT_CASES) {
        command << " " << c.rect.x0 << " " << c.rect.y0 << " " << c.rect.x1 << " " << c.rect.y1 << " " << c.flags
                << ":" << (replace ? replace(c.effects) : c.effects) << " " << std::hex << c.colour << " ";
        for (size_t i = 0; i < c.text.size(); ++i)
            command << (i ? "," : "") << (uint32_t)c.text[i];
        command << std::dec;
    }
    std::string out;
    EXPECT_TRUE(TestCommandOutput(command.str(), &out)) << command.str() << "\n" << out;
    return true;
}

TEST_F(FrameGl, TextEffectsDrawAsTheirComposition) {
    if (!ComposeEffects(dir))
        GTEST_SKIP() << "no python3-freetype and numpy";
    const std::u16string fontName = Wide(dir / "font.bin");
    const Coord2u extents = {FONT_HEIGHT * 3 / 2, FONT_HEIGHT};
    const char16_t* files[1] = {fontName.c_str()};
    const FrameFontRange ranges[1] = {{33, 127}};
    FrameRegisterFont(0, 0, 0, 0, &extents, 1, files, ranges);
    FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, nullptr);
    FrameId frame = FrameCreate(0, 0, 0, EffectsProc, nullptr, nullptr);
    const Coord2f at = {0, 0}, size = {(float)WIDTH, (float)HEIGHT};
    FrameSetPosition(frame, &at, &size);

    FrameLayoutRun();
    FrameContentUpdate(0);
    const TArray<HGrModel>* models = FrameContentLayer(frame, FRAME_CONTENT_TEXT_LAYER);
    ASSERT_TRUE(models);
    EXPECT_EQ(models->Count(), std::size(EFFECT_CASES));
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &BACKGROUND);
    GrDeviceRenderModels(device, models->Count(), models->Ptr(), 0);
    std::vector<uint32_t> drawn(WIDTH * HEIGHT);
    const Coord2u dims = {WIDTH, HEIGHT};
    GrDeviceCapture(device, 0, &dims, drawn.data());
    GrDeviceEndFrame(device);

    uint32_t inked = 0;
    Wrong(dir, drawn, true, &inked);
    EXPECT_GT(inked, 2000u);
    ASSERT_TRUE(ComposeEffects(dir, [](uint32_t) { return 0u; }));
    EXPECT_GT(Wrong(dir, drawn, false), 1000u) << "texts without their effects passed";
    ASSERT_TRUE(ComposeEffects(dir, [](uint32_t e) { return e == 0x40 ? 0x10u : e; }));
    EXPECT_GT(Wrong(dir, drawn, false), 50u) << "the plain shadow passed for the soft one";
}

}  // namespace
