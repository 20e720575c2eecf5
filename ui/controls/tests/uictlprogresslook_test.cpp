// The progress looks as the recording back end sees them: which art each
// part draws, in which layer, where and in which colour.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "const/constprog.h"
#include "engine/controls/ctlprogress.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frscript.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "engine/text/textapi.h"
#include "ui/controls/uictlprogress.h"

namespace {

// The stack buffer holds two name characters and a terminator, and the return copies them into a
// string. The recording back end knows textures by name, so the tests pass each numeric id through
// here before comparing it or setting its size.
std::u16string Art(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return name;
}

// One recorded model flattened to the values the tests compare. A model without vertices keeps the
// inverted start bounds (1e9 to -1e9), so it cannot match an expected rectangle by chance.
struct Drawn {
    std::u16string file;  // empty for text and solids made in memory
    uint32_t color;
    FrameRect bounds;
    bool text;
    float uMin;  // the leftmost texture coordinate
    uint32_t texOp;
};

// Fixture that lets the real frame system lay out and paint a progress control, then reads the
// recorded models back layer by layer. Time moves only through Tick, so fades stand still between
// steps.
class UiCtlProgressLookTest : public FrameScriptTest {
protected:
    PropContext* m_property = nullptr;
    void SetUp() override {
        FrameScriptTest::SetUp();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        const char16_t* files[1] = {u"body.fnt"};
        const FrameFontRange ranges[1] = {{32, 0x10000}};
        Coord2u extents = {6, 12};
        FrameRegisterFont(0, 0, 0, 0x1000, &extents, 1, files, ranges);
        FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
        // The back end loads no image files, so each texture is given its size here. Piece widths
        // and texture coordinates depend on these sizes: the arrow sheet's 32 texels are what make
        // its second image start at 10/32. Both ends of each id range are included.
        struct ArtDims {
            uint32_t first, last, w, h;
        } arts[] = {{205419, 205422, 256, 16}, {205423, 205425, 32, 32}, {205426, 205436, 16, 16},
                    {205437, 205437, 32, 32},  {205438, 205441, 16, 16}, {198581, 198583, 16, 16},
                    {31522, 31522, 32, 16}};
        for (const ArtDims& a : arts)
            for (uint32_t id = a.first; id <= a.last; ++id)
                GrFakeSetFileDims(Art(id).c_str(), {a.w, a.h});
    }
    // The property context is cleared as the current one before it is destroyed, so no dangling
    // pointer stays current. The base class goes first, while the context its frames were made
    // under still exists.
    void TearDown() override {
        FrameScriptTest::TearDown();
        TextBuffersRelease();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    // Broadcasts one update of the given length to the frames, with no real clock involved.
    // Successive calls add up: 0.1 and then 0.15 puts a fade 0.25 s after its start.
    static void Tick(float seconds) {
        FrameUpdateMsg msg = {seconds, seconds};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, (uintptr_t)&msg, 0);
    }
    // Creates a bar at the origin with its range and value set, maximum first so that the value
    // arrives when its range is already known. Sizes are those of the outer frame; a look with a
    // client border has less room for its fill.
    static FrameId Bar(FrameProc proc, float w, float h, uint32_t value, uint32_t maximum, uint32_t styles = 0) {
        FrameId id = FrameCreate(0, styles, 1, proc, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {w, h};
        FrameSetPosition(id, &at, &size);
        FrameSendMsg(id, CTL_PROGRESS_MSG_SET_MAX, maximum, 0);
        FrameSendMsg(id, CTL_PROGRESS_MSG_SET_CURRENT, value, 0);
        return id;
    }
    // What the layer holds after the frame system's own repaint.
    static std::vector<Drawn> Layer(FrameId id, uint32_t layer, bool repaintAll = true) {
        // Passing false leaves repainting to whatever the control itself invalidated. A part that
        // forgot to react to a change then still shows its old geometry, which PartsFollowTheValue
        // relies on to catch it.
        if (repaintAll)
            FrameInvalidateContent(id);
        // Layout has to run before the content update, because the parts are painted to the
        // rectangle that layout works out.
        FrameLayoutRun();
        FrameContentUpdate(0);
        std::vector<Drawn> out;
        // A layer may have no model list at all; the null check in the loop then yields an empty
        // vector, the same result as a list with no models.
        const TArray<HGrModel>* models = FrameContentLayer(id, layer);
        for (uint32_t i = 0; models && i < models->Count(); ++i) {
            GrFakeModel* m = GrFakeModelOf((*models)[i]);
            // Bounds and uMin start inverted, so the first vertex replaces them whatever its
            // coordinates are. Text keeps its colour in its own record, other models in the model
            // colour.
            Drawn d = {u"", m->isText ? m->text.color : m->modelColor, {1e9f, 1e9f, -1e9f, -1e9f}, m->isText, 1e9f, 0};
            // Only the first texture of the material names the art. Without one the file stays
            // empty.
            if (m->material && !m->material->layers.empty() && m->material->layers[0])
                d.file = m->material->layers[0]->file;
            if (m->material && !m->material->texOps.empty())
                d.texOp = m->material->texOps[0];
            // Vertices lie in one flat float array, five per vertex: x and y at offsets 0 and 1,
            // the horizontal texture coordinate at 3. A quad of 20 floats is visited at 0, 5, 10
            // and 15, and the v + 4 bound stops before an incomplete vertex.
            if (m->geoset)
                for (size_t v = 0; v + 4 < m->geoset->vertices.size(); v += 5) {
                    d.bounds.x0 = std::min(d.bounds.x0, m->geoset->vertices[v]);
                    d.bounds.x1 = std::max(d.bounds.x1, m->geoset->vertices[v]);
                    d.bounds.y0 = std::min(d.bounds.y0, m->geoset->vertices[v + 1]);
                    d.bounds.y1 = std::max(d.bounds.y1, m->geoset->vertices[v + 1]);
                    d.uMin = std::min(d.uMin, m->geoset->vertices[v + 3]);
                }
            out.push_back(d);
        }
        return out;
    }
    // Keeps drawing order and repeats, so a fill in three pieces gives the same name three times.
    // Solids stay in the list as empty names; only text is dropped.
    static std::vector<std::u16string> Files(const std::vector<Drawn>& drawn) {
        std::vector<std::u16string> out;
        for (const Drawn& d : drawn)
            if (!d.text)
                out.push_back(d.file);
        return out;
    }
    // Union of the models that are not text: pieces 0 to 5, 5 to 94 and 94 to 98 give 0 to 98.
    // With nothing drawn the result stays inverted, so a comparison with a real rectangle fails
    // instead of passing.
    static FrameRect Span(const std::vector<Drawn>& drawn) {
        FrameRect r = {1e9f, 1e9f, -1e9f, -1e9f};
        for (const Drawn& d : drawn) {
            if (d.text)
                continue;
            r = {std::min(r.x0, d.bounds.x0), std::min(r.y0, d.bounds.y0), std::max(r.x1, d.bounds.x1),
                 std::max(r.y1, d.bounds.y1)};
        }
        return r;
    }
    // The bar's own rectangle: where a full fill lies.
    static FrameRect Client(FrameId id) {
        // Runs layout first so that a position set just before is already reflected in the
        // rectangle returned.
        FrameLayoutRun();
        return FrameScriptTest::Client(id);
    }
};

std::string Str(const FrameRect& r) {
    return std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) + "," +
           std::to_string(r.y1);
}

}  // namespace

namespace {

// Each edge is checked on its own without stopping the test, so one run reports every wrong edge
// along with the full rectangle. The tolerance covers float rounding only; a shift of one pixel
// fails.
void ExpectNear(const FrameRect& got, const FrameRect& want, const std::string& name) {
    EXPECT_NEAR(got.x0, want.x0, 0.01) << name << " " << Str(got);
    EXPECT_NEAR(got.y0, want.y0, 0.01) << name << " " << Str(got);
    EXPECT_NEAR(got.x1, want.x1, 0.01) << name << " " << Str(got);
    EXPECT_NEAR(got.y1, want.y1, 0.01) << name << " " << Str(got);
}

// Skin and colour id pick the fill: the stat skins, the team fills tinted
// with the team's colour, or none. The ends keep their width (5 and 4) and
// the middle stretches to the value (half of the 196 inside the border).
TEST_F(UiCtlProgressLookTest, StatFillsBySkinAndTeam) {
    // An art of 0 means that no fill is expected. Colour 0 expects the same tint as colour 7, so
    // it stands for a default rather than a colour of its own. The OR forces full alpha, whatever
    // alpha the colour table holds.
    struct Row {
        uint32_t skin, colorId, art, tint;
    } rows[] = {
        {0, 8, 205426, 0xFFFFFFFF}, {6, 8, 205432, 0xFFFFFFFF}, {7, 8, 205434, 0xFFFFFFFF},
        {8, 8, 205436, 0xFFFFFFFF}, {9, 8, 0, 0},
        {5, 0, 205435, ConstColorGetArgb(7) | 0xFF000000}, {5, 3, 205435, ConstColorGetArgb(3) | 0xFF000000},
        {5, 7, 205435, ConstColorGetArgb(7) | 0xFF000000}, {4, 3, 0, 0},
    };
    // Guards the table: if these two colours were equal, the team rows could not show that the
    // tint follows the colour id.
    EXPECT_NE(ConstColorGetArgb(3), ConstColorGetArgb(7));
    for (const Row& r : rows) {
        std::string name = std::to_string(r.skin) + "/" + std::to_string(r.colorId);
        FrameId stat = Bar(UiCtlProgressStatProc, 200, 20, 50, 100);
        EXPECT_TRUE(Layer(stat, 4).empty()) << name << ": a new stat bar shows no fill";
        FrameSendMsg(stat, UI_CTL_PROGRESS_MSG_COLOR_ID, r.colorId, 0);
        FrameSendMsg(stat, UI_CTL_PROGRESS_MSG_STAT_SKIN, r.skin, 0);
        std::vector<Drawn> fill = Layer(stat, 4);
        if (!r.art) {
            EXPECT_TRUE(fill.empty()) << name;
        } else {
            ASSERT_EQ(fill.size(), 3u) << name;
            // Coordinates are relative to the client area, 196 by 16 inside a border of 2. A value
            // of 50 out of 100 ends the fill at 98; the right end takes the last 4, so the middle
            // runs from 5 to 94. The order left, middle, right is checked too.
            FrameRect pieces[3] = {{0, 0, 5, 16}, {5, 0, 94, 16}, {94, 0, 98, 16}};
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(fill[i].file, Art(r.art)) << name;
                EXPECT_EQ(fill[i].color, r.tint) << name;
                ExpectNear(fill[i].bounds, pieces[i], name);
            }
        }
        FrameDestroy(stat);
    }
    // Out of range arguments are the caller's fault.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrameId stat = Bar(UiCtlProgressStatProc, 200, 20, 50, 100);
    // The largest values accepted are 9 for the skin and 8 for the colour, both used in the table
    // above, so 10 and 9 are the first ones outside. The statement dies in a child process, which
    // leaves this bar usable for the next check.
    EXPECT_DEATH(FrameSendMsg(stat, UI_CTL_PROGRESS_MSG_STAT_SKIN, 10, 0), "UI_CTL_PROGRESS_STAT_SKINS");
    EXPECT_DEATH(FrameSendMsg(stat, UI_CTL_PROGRESS_MSG_COLOR_ID, 9, 0), "COLOR_IDS");
    FrameDestroy(stat);
}

// A fill change cross-fades over 0.2 s from the previous fill (layer 5),
// not from none and not in the faint style, which draws every model at
// alpha 60.
TEST_F(UiCtlProgressLookTest, StatFillCrossFade) {
    FrameId stat = Bar(UiCtlProgressStatProc, 200, 20, 50, 100);
    FrameSendMsg(stat, UI_CTL_PROGRESS_MSG_STAT_SKIN, 0, 0);
    EXPECT_TRUE(Layer(stat, 5).empty()) << "from none: at once";
    FrameSendMsg(stat, UI_CTL_PROGRESS_MSG_STAT_SKIN, 1, 0);
    // The new fill takes over layer 4 at once and whole; only the old one changes its alpha, in
    // layer 5.
    EXPECT_EQ(Files(Layer(stat, 4)), std::vector<std::u16string>(3, Art(205427)));
    std::vector<Drawn> fading = Layer(stat, 5);
    ASSERT_EQ(fading.size(), 3u);
    EXPECT_EQ(fading[0].file, Art(205426));
    EXPECT_EQ(fading[0].color >> 24, 255u);
    Tick(0.1f);
    fading = Layer(stat, 5);
    ASSERT_EQ(fading.size(), 3u);
    // Half of the 0.2 s has passed, so alpha is half of 255, or 127.5. The tolerance of 1 accepts
    // rounding either way.
    EXPECT_NEAR((double)(fading[0].color >> 24), 128, 1);
    // The total of 0.25 s goes clearly past the end, so the result does not hang on how the float
    // steps add up.
    Tick(0.15f);
    EXPECT_TRUE(Layer(stat, 5).empty());
    UiCtlProgressStatState st;
    ASSERT_TRUE(UiCtlProgressGetStatState(stat, &st));
    EXPECT_EQ(st.fill, 1u);
    // The count of fill sources is one past the last valid index and serves as the value for no
    // fading fill. The state has to return to it, not merely stop drawing.
    EXPECT_EQ(st.fadingFill, FILL_SOURCE_INDICES);
    FrameDestroy(stat);

    FrameId faint = Bar(UiCtlProgressStatProc, 200, 20, 50, 100, UI_CTL_PROGRESS_STYLE_FAINT);
    // The same two steps that start a cross-fade in the normal style: the first fill comes from
    // none, the second replaces a visible one.
    FrameSendMsg(faint, UI_CTL_PROGRESS_MSG_STAT_SKIN, 0, 0);
    FrameSendMsg(faint, UI_CTL_PROGRESS_MSG_STAT_SKIN, 2, 0);
    EXPECT_TRUE(Layer(faint, 5).empty()) << "no cross-fade in the faint style";
    for (uint32_t layer : {4u, 6u})
        for (const Drawn& d : Layer(faint, layer))
            EXPECT_EQ(d.color >> 24, UI_CTL_PROGRESS_FAINT_ALPHA) << layer;
    FrameDestroy(faint);
}

// The cap's part runs from the cap to the maximum; a vertical bar fills
// from the bottom up.
TEST_F(UiCtlProgressLookTest, StatCapAndVerticalBar) {
    // The cap's part shares layer 5 with the fading fill. The single skin change here comes from
    // none and starts no fade, so what that layer holds is the cap alone.
    FrameId stat = Bar(UiCtlProgressStatProc, 200, 20, 50, 100);
    FrameSendMsg(stat, UI_CTL_PROGRESS_MSG_STAT_SKIN, 0, 0);
    FrameSendMsg(stat, UI_CTL_PROGRESS_MSG_CAP, 80, 0);
    std::vector<Drawn> cap = Layer(stat, 5);
    ASSERT_EQ(cap.size(), 3u);
    EXPECT_EQ(cap[0].file, Art(205433));
    ExpectNear(Span(cap), {157, 0, 196, 16}, "cap");  // 156.8 snapped to the pixel
    // From a cap of 100 to a maximum of 100 there is no length left, and the part must vanish
    // rather than draw its end pieces.
    FrameSendMsg(stat, UI_CTL_PROGRESS_MSG_CAP, 100, 0);
    EXPECT_TRUE(Layer(stat, 5).empty()) << "a cap at the maximum";
    FrameDestroy(stat);

    FrameId vertical = Bar(UiCtlProgressStatProc, 20, 100, 25, 100);
    FrameSendMsg(vertical, UI_CTL_PROGRESS_MSG_STAT_SKIN, 3, 0);
    std::vector<Drawn> fill = Layer(vertical, 4);
    ASSERT_FALSE(fill.empty());
    EXPECT_EQ(fill[0].file, Art(205429));
    // The client area is 16 by 96, and a quarter of 96 is 24. Y grows upwards, so a fill from 0 to
    // 24 sits at the bottom.
    ExpectNear(Span(fill), {0, 0, 16, 24}, "vertical");
    FrameDestroy(vertical);
}

// The frame around the bar (large style: 205437 grown by 7 left and top
// over the whole frame), the text with the rate arrows after or before it,
// and the highlight frames.
TEST_F(UiCtlProgressLookTest, StatFramesTextArrowsAndHighlights) {
    FrameId stat = Bar(UiCtlProgressStatProc, 200, 20, 50, 100, CTL_PROGRESS_STYLE_VALUES);
    std::vector<Drawn> frame = Layer(stat, 6);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].file, Art(205438));
    // Measured from the client area, this is the full 200 by 20 frame: the border of 2 puts its
    // corner at -2, -2.
    ExpectNear(frame[0].bounds, {-2, -2, 198, 18}, "frame");
    FrameId large = Bar(UiCtlProgressStatProc, 200, 20, 50, 100, UI_CTL_PROGRESS_STYLE_LARGE_FRAME);
    ExpectNear(Client(large), {0, 0, 200, 20}, "no client border");
    frame = Layer(large, 6);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].file, Art(205437));
    // With no client border the origin is the frame's own corner. Growing by 7 moves the left edge
    // to -7 and, with y upwards, the top from 20 to 27; the right and bottom edges stay.
    ExpectNear(frame[0].bounds, {-7, 0, 200, 27}, "large frame");
    FrameDestroy(large);

    float textHeight = FrameGetTextHeight(stat);
    // The arrow sizes below are measured against this height, so a height of zero would let an
    // arrow with no size pass.
    ASSERT_GT(textHeight, 0);
    // The size of the rate gives the number of arrows and its sign picks the image and the side.
    // The third field is not used when no arrow is expected.
    struct Row {
        int32_t rate;
        uint32_t arrows;
        float uMin;  // image 1 (right) starts at 10 of 32
    } rows[] = {{3, 3, 10.0f / 32}, {-2, 2, 0}, {0, 0, 0}};
    for (const Row& r : rows) {
        // Going through the signed pointer type first keeps -2 intact when it travels in an
        // unsigned message argument.
        FrameSendMsg(stat, UI_CTL_PROGRESS_MSG_RATE, (uintptr_t)(intptr_t)r.rate, 0);
        std::vector<Drawn> drawn = Layer(stat, 8);
        // Arrows and text share layer 8, so they are separated by the text flag before being
        // counted.
        std::vector<Drawn> arrows, text;
        for (const Drawn& d : drawn)
            (d.text ? text : arrows).push_back(d);
        ASSERT_FALSE(text.empty()) << r.rate;
        EXPECT_EQ(text[0].color, 0xFFF0F0F0u);
        ASSERT_EQ(arrows.size(), r.arrows) << r.rate;
        // The text is centred on 98, the middle of the 196 wide client area, and each arrow has to
        // stay more than 8 units clear of that point on its own side.
        for (size_t i = 0; i < arrows.size(); ++i) {
            std::string name = std::to_string(r.rate) + " #" + std::to_string(i);
            EXPECT_EQ(arrows[i].file, Art(31522)) << name;
            // Texture and pixel snapping: within half a texel and one pixel.
            EXPECT_NEAR(arrows[i].uMin, r.uMin, 0.5 / 32 + 1e-4) << name;
            EXPECT_NEAR(arrows[i].bounds.y1 - arrows[i].bounds.y0, textHeight, 1) << name;
            // An arrow is as tall as the text and keeps its image's shape of 10 by 16: a text
            // height of 12 gives a width of 7.5.
            EXPECT_NEAR(arrows[i].bounds.x1 - arrows[i].bounds.x0, textHeight * 10 / 16, 1) << name;
            // Beside the text ("50 / 100", centred), never over it.
            if (r.rate > 0)
                EXPECT_GT(arrows[i].bounds.x0, 98 + 8) << name;
            else
                EXPECT_LT(arrows[i].bounds.x1, 98 - 8) << name;
        }
    }

    // With both highlights on, a third art replaces the pair, so one model is expected, not two.
    // The rows run on the same bar, and the last one also proves that switching both off clears
    // the layer.
    struct Highlight {
        bool one, two;
        uint32_t art;
    } highlights[] = {{true, false, 205439}, {false, true, 205440}, {true, true, 205441}, {false, false, 0}};
    for (const Highlight& h : highlights) {
        FrameSendMsg(stat, UI_CTL_PROGRESS_MSG_HIGHLIGHT1, h.one, 0);
        FrameSendMsg(stat, UI_CTL_PROGRESS_MSG_HIGHLIGHT2, h.two, 0);
        std::vector<Drawn> drawn = Layer(stat, 9);
        std::string name = std::to_string(h.one) + std::to_string(h.two);
        if (!h.art) {
            EXPECT_TRUE(drawn.empty()) << name;
            continue;
        }
        ASSERT_EQ(drawn.size(), 1u) << name;
        EXPECT_EQ(drawn[0].file, Art(h.art)) << name;
        ExpectNear(drawn[0].bounds, {-2, -2, 198, 18}, name);
    }
    FrameDestroy(stat);
}

// The bar look: base and marker fills, rate arrows from the middle and the
// border grown by 3; new colours fade in over 0.5 s from the one shown.
TEST_F(UiCtlProgressLookTest, BarLookColoursFadeIn) {
    FrameId bar = Bar(UiCtlProgressBarProc, 200, 20, 50, 100);
    // These messages carry the address of a colour, not the colour itself. That is why a null
    // argument can be told apart from a black or transparent colour and is fatal, as the end of
    // the test checks.
    uint32_t fillColor = 0xFF2040C0, borderColor = 0xFF000000;
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_FILL_COLOR, (uintptr_t)&fillColor, 0);
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_BORDER_COLOR, (uintptr_t)&borderColor, 0);
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_RATE, (uintptr_t)(intptr_t)-2, 0);
    // The four layers are read before time moves, so the colours seen are those at the very start
    // of the fade.
    std::vector<Drawn> base = Layer(bar, 4), marker = Layer(bar, 5), arrows = Layer(bar, 6), border = Layer(bar, 8);
    ASSERT_EQ(base.size(), 3u);
    EXPECT_EQ(base[0].file, Art(198581));
    EXPECT_EQ(base[0].color, 0xFFFFFFFFu) << "the fade starts from the colour shown";
    ExpectNear(Span(base), {0, 0, 98, 16}, "base");
    ASSERT_EQ(marker.size(), 3u);
    EXPECT_EQ(marker[0].file, Art(198582));
    ASSERT_EQ(arrows.size(), 2u);
    // A negative rate runs to the left: the first arrow's right edge touches the middle of the
    // client area at 98, and the second does not start there.
    EXPECT_NEAR(arrows[0].bounds.x1, 98, 0.01) << "no text: from the middle";
    ASSERT_EQ(border.size(), 1u);
    EXPECT_EQ(border[0].file, Art(198583));
    // The client area of 196 by 16 grown by 3 on each side.
    ExpectNear(border[0].bounds, {-3, -3, 199, 19}, "border");
    Tick(0.25f);
    // Halfway through 0.5 s from white to black: 127.5 per channel, rounded up to 0x80, with alpha
    // full at both ends.
    EXPECT_EQ(Layer(bar, 8)[0].color, 0xFF808080u);
    EXPECT_EQ(Layer(bar, 4)[0].color, UiCtlProgressMixColor(0xFFFFFFFF, fillColor, 0.5f));
    Tick(0.3f);
    EXPECT_EQ(Layer(bar, 8)[0].color, borderColor);
    EXPECT_EQ(Layer(bar, 4)[0].color, fillColor);
    // A new colour mid-fade starts from what is shown, not from the old target.
    uint32_t white = 0xFFFFFFFF;
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_BORDER_COLOR, (uintptr_t)&white, 0);
    Tick(0.25f);
    FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_BORDER_COLOR, (uintptr_t)&borderColor, 0);
    // Black to white is half done, so grey is shown when the target turns back to black. No time
    // passes after that message, so this is the new fade's first colour; a fade starting from the
    // old target would show white here.
    EXPECT_EQ(Layer(bar, 8)[0].color, 0xFF808080u);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_BORDER_COLOR, 0, 0), "borderColor");
    EXPECT_DEATH(FrameSendMsg(bar, UI_CTL_PROGRESS_MSG_FILL_COLOR, 0, 0), "fillColor");
    FrameDestroy(bar);
}

// The action bar's frame (205424 grown by 3, 3, 4, 2) and its two flash
// looks, shown only while a flash runs.
TEST_F(UiCtlProgressLookTest, ActionFrameAndFlashLooks) {
    FrameId action = Bar(UiCtlProgressActionProc, 200, 20, 50, 100);
    // The border is 4 at the sides and 2 at top and bottom, which leaves 192 by 16 for the fill.
    ExpectNear(Client(action), {4, 2, 196, 18}, "client border");
    std::vector<Drawn> frame = Layer(action, 8);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].file, Art(205424));
    // Relative to the client area: 3 out on the left and bottom, 192 + 4 = 196 on the right and 16
    // + 2 = 18 at the top.
    ExpectNear(frame[0].bounds, {-3, -3, 196, 18}, "frame");
    // Over the fill and the percentage: blended by the art's alpha, never opaque.
    EXPECT_EQ(frame[0].texOp, 7u);
    EXPECT_TRUE(Layer(action, 9).empty());
    struct Row {
        uint32_t msg, art;
    } rows[] = {{UI_CTL_PROGRESS_MSG_FLASH, 205423}, {UI_CTL_PROGRESS_MSG_FLASH2, 205425}};
    for (const Row& r : rows) {
        FrameSendMsg(action, r.msg, 0, 0);
        // After 0.2 s the flash is at full alpha, and 1.2 s after its start it is gone. Each row
        // therefore ends with layer 9 empty, and the second flash is not mixed up with the first.
        Tick(0.2f);
        std::vector<Drawn> flash = Layer(action, 9);
        ASSERT_EQ(flash.size(), 1u) << r.msg;
        EXPECT_EQ(flash[0].file, Art(r.art)) << r.msg;
        EXPECT_EQ(flash[0].color >> 24, 255u) << r.msg;
        Tick(1.0f);
        EXPECT_TRUE(Layer(action, 9).empty()) << r.msg;
    }
    FrameDestroy(action);
}

// A value change repaints every part that depends on it, through the
// frame system alone: the action bar's fading skin and the flash bar's
// two rectangles.
TEST_F(UiCtlProgressLookTest, PartsFollowTheValue) {
    for (uint32_t art : {205419u, 205421u})
        GrFakeSetFileDims(Art(art).c_str(), {256, 16});
    FrameId action = Bar(UiCtlProgressActionProc, 200, 20, 50, 100);
    FrameSendMsg(action, UI_CTL_PROGRESS_MSG_SKIN, 0, 0);
    // Replacing a visible skin starts a cross-fade. The test never ticks, so the old skin stays in
    // layer 5 for both values.
    FrameSendMsg(action, UI_CTL_PROGRESS_MSG_SKIN, 2, 0);
    // This full repaint also settles what creation and the skin changes left pending. The reads
    // below then show only what the value change itself repainted. Half of the 192 wide client
    // area is 96.
    ExpectNear(Span(Layer(action, 5)), {0, 0, 96, 16}, "fading skin at 50");
    FrameSendMsg(action, CTL_PROGRESS_MSG_SET_CURRENT, 100, 0);
    ExpectNear(Span(Layer(action, 5, false)), {0, 0, 192, 16}, "fading skin at 100");
    ExpectNear(Span(Layer(action, 4, false)), {0, 0, 192, 16}, "skin at 100");

    FrameId flash = Bar(UiCtlProgressFlashProc, 101, 10, 50, 100);
    float before = Span(Layer(flash, 1)).x1;
    FrameSendMsg(flash, CTL_PROGRESS_MSG_SET_CURRENT, 100, 0);
    float after = Span(Layer(flash, 1, false)).x1;
    // From half to full of a bar 101 wide is a growth of about 50. Asking for more than 40 leaves
    // room for edges and snapping, yet fails if the rectangles keep their old width.
    EXPECT_GT(after, before + 40) << before;
    FrameDestroy(flash);
    FrameDestroy(action);
}

// Every look measures to the width asked, the height of its text + 2 (the
// flash bar: three pixel units).
TEST_F(UiCtlProgressLookTest, Measure) {
    struct Row {
        FrameProc proc;
        bool flash;
    } rows[] = {{UiCtlProgressActionProc, false}, {UiCtlProgressBarProc, false}, {UiCtlProgressStatProc, false},
                {UiCtlProgressFlashProc, true}};
    for (const Row& r : rows) {
        FrameId id = Bar(r.proc, 200, 20, 1, 2);
        Coord2f size = {0, 0};
        // The width asked, 150, differs from the 200 the bar was given, so the answer must come
        // from the request and not from the current size. The result is written through the
        // pointer into a size that starts at zero, so a look that does not answer fails.
        FrameMeasureMsg m = {150, 0, &size};
        FrameMsgDispatch(FrameFromId(id), FRAME_MSG_MEASURE, (uintptr_t)&m, 0);
        EXPECT_FLOAT_EQ(size.x, 150);
        EXPECT_FLOAT_EQ(size.y, r.flash ? 3 * FrameGetPixelUnit() : FrameGetTextHeight(id) + 2);
        // Each look is built on the common progress class, which is what lets Bar send the same
        // maximum and value messages to all of them.
        EXPECT_TRUE(FrameHasClass(id, CtlProgressProc));
        FrameDestroy(id);
    }
}

}  // namespace
