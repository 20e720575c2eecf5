/*
 * Runs the layout builder inside a scripted control and compares measured sizes and placed
 * rectangles with values worked out by hand or printed by a Python model. Build stores the builder
 * calls and creates the parent frame, Child adds frames under the codes those calls name, then
 * Measure asks the layout directly, or FrameLayoutRun places the frames and Placed reads the
 * result. The script and the last control built are static, shared by the helpers, so a test works
 * with one parent at a time.
 */
#include <sstream>

#include "engine/controls/ctlinstance.h"
#include "engine/frame/tests/frscript.h"
#include "tests/support/testcommand.h"

namespace {

using Ui::CLayout;

// A control whose layout a test describes by builder calls.
class ScriptLayout : public CtlInstance {
public:
    // Static because CtlInstanceProc<ScriptLayout> is handed to FrameCreate without a parameter,
    // so a test has no other way to pass its script to the new instance.
    static inline std::function<void(CLayout*)> s_build;
    static inline ScriptLayout* s_last = nullptr;
    void BuildLayout(CLayout* layout) override {
        s_last = this;
        if (s_build)
            s_build(layout);
    }
};

class CtlLayoutTest : public FrameScriptTest {
protected:
    FrameId parent = 0;
    // The statics outlive the fixture. Clearing them before the base teardown drops a script whose
    // captured references may point at locals of the finished test.
    void TearDown() override {
        ScriptLayout::s_build = nullptr;
        ScriptLayout::s_last = nullptr;
        FrameScriptTest::TearDown();
    }
    // The script is stored before FrameCreate, so it is in place whenever the new control asks for
    // its layout. The default height of 200 is the top edge in the expected rectangles.
    void Build(std::function<void(CLayout*)> build, float width = 300, float height = 200) {
        ScriptLayout::s_build = std::move(build);
        parent = FrameCreate(0, 0, 30, CtlInstanceProc<ScriptLayout>, nullptr, nullptr);
        Coord2f at = {0, 0}, size = {width, height};
        FrameSetPosition(parent, &at, &size);
    }
    FrameId Child(int32_t code, float w, float h) {
        FrameId id = Make(parent, 0, code);
        s_answers[id].measure = {w, h};
        return id;
    }
    CLayout& Layout() { return ScriptLayout::s_last->m_layout; }
    Coord2f Measure(float w = 0, float h = 0) { return Layout().Measure({w, h}); }
    // The rectangle the layout gave the frame (its placement rule anchored
    // left and bottom), which is what it asked for even where the frame
    // system later widens an empty extent to the natural size.
    FrameRect Placed(FrameId id) {
        FramePosition p;
        FrameGetPosition(id, &p);
        EXPECT_EQ(p.anchors, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return {p.left, p.bottom, p.right, p.top};
    }
};

// Corners are lower left, then upper right, with y growing upward: a frame at the top of the
// parent ends at y1 = 200.
void ExpectRect(const FrameRect& r, float x0, float y0, float x1, float y1) {
    EXPECT_FLOAT_EQ(r.x0, x0);
    EXPECT_FLOAT_EQ(r.y0, y0);
    EXPECT_FLOAT_EQ(r.x1, x1);
    EXPECT_FLOAT_EQ(r.y1, y1);
}

// Consuming frames add their heights, 10 + 20 + 30 = 60, and each starts where the one above ends.
// Without consuming, the height is the largest one, 30, and the frames share the top edge at 200.
// The width is the widest child, 70, either way.
TEST_F(CtlLayoutTest, ColumnOfThreeFramesStacksOnlyWhenConsuming) {
    for (bool consume : {true, false}) {
        Build([consume](CLayout* l) {
            l->BeginColumn(0, 0, true);
            for (int code = 0; code < 3; ++code)
                l->AddFrame(code, 0, 0, consume);
            l->End();
        });
        FrameId a = Child(0, 40, 10), b = Child(1, 70, 20), c = Child(2, 50, 30);
        Coord2f size = Measure();
        EXPECT_EQ(size.x, 70.0f);
        EXPECT_EQ(size.y, consume ? 60.0f : 30.0f);
        FrameLayoutRun();
        if (consume) {
            ExpectRect(Placed(a), 0, 190, 40, 200);
            ExpectRect(Placed(b), 0, 170, 70, 190);
            ExpectRect(Placed(c), 0, 140, 50, 170);
        } else {
            ExpectRect(Placed(c), 0, 170, 50, 200);
            ExpectRect(Placed(b), 0, 180, 70, 200);
        }
        FrameDestroy(parent);
    }
}

TEST_F(CtlLayoutTest, SpacesAddAlongTheirContainer) {
    struct Case {
        bool row;
        Coord2f size;
    } cases[] = {{true, {40 + 15, 10}}, {false, {40, 10 + 15}}};
    for (const Case& c : cases) {
        Build([&](CLayout* l) {
            if (c.row)
                l->BeginRow(0, 0, true);
            else
                l->BeginColumn(0, 0, true);
            l->AddFrame(0, 0, 0, true);
            l->AddSpace(15, 0, 0);
            l->End();
        });
        Child(0, 40, 10);
        Coord2f size = Measure();
        EXPECT_EQ(size.x, c.size.x) << (c.row ? "row" : "column");
        EXPECT_EQ(size.y, c.size.y) << (c.row ? "row" : "column");
        FrameDestroy(parent);
    }
}

// Counting the hidden 60x20 frame gives max(40, 60) = 60 by 10 + 20 = 30; leaving it out gives
// 40x10.
TEST_F(CtlLayoutTest, HiddenFramesCountOnlyWhenAsked) {
    for (bool count : {false, true}) {
        Build([count](CLayout* l) {
            l->BeginColumn(0, 0, true);
            l->AddFrame(0, 0, 0, true);
            l->AddFrame(1, 0, 0, true)->SetCountWhenHidden(count);
            l->End();
        });
        Child(0, 40, 10);
        FrameId hidden = Child(1, 60, 20);
        FrameShow(hidden, 0);
        Coord2f size = Measure();
        EXPECT_EQ(size.x, count ? 60.0f : 40.0f);
        EXPECT_EQ(size.y, count ? 30.0f : 10.0f);
        FrameDestroy(parent);
    }
}

// A 0 in the fixed dimensions leaves that axis to measurement, so the width stays at the child's
// 45 while the height becomes 20 instead of 70.
TEST_F(CtlLayoutTest, FixedHeightKeepsTheMeasuredWidth) {
    Build([](CLayout* l) {
        l->BeginColumn(0, 0, true);
        l->AddFrame(0, 0, 0, true)->SetDims({0, 20}, CLayout::DIMS_FIXED);
        l->End();
    });
    FrameId a = Child(0, 45, 70);
    Coord2f size = Measure();
    EXPECT_EQ(size.x, 45.0f);
    EXPECT_EQ(size.y, 20.0f);
    FrameLayoutRun();
    ExpectRect(Placed(a), 0, 180, 45, 200);
}

TEST_F(CtlLayoutTest, ZeroMaximumMeansUnbounded) {
    Build([](CLayout* l) {
        l->BeginRow(0, 0, true);
        l->AddFrame(0, 0, 0, true);
        l->End();
    });
    Child(0, 5000, 3000);
    Coord2f size = Measure(0, 0);
    EXPECT_EQ(size.x, 5000.0f);
    EXPECT_EQ(size.y, 3000.0f);
    size = Measure(100, 0);
    EXPECT_EQ(size.x, 100.0f) << "clipped to a given maximum";
}

// Margins of 30 on both sides of a width of 40 leave -20, which has to become an empty extent, not
// a rectangle turned inside out.
TEST_F(CtlLayoutTest, AFrameSmallerThanItsMarginsGetsAnEmptyArea) {
    Build(
        [](CLayout* l) {
            l->BeginColumn(3, 3, true)->SetMargins({30, 30, 30, 30});
            l->AddFrame(0, 3, 0, true);
            l->AddSpace(10, 0, 0);
            l->End();
        },
        40, 40);
    FrameId a = Child(0, 20, 20);
    FrameLayoutRun();
    FrameRect r = Placed(a);
    EXPECT_EQ(r.x1 - r.x0, 0.0f) << "no room is left inside the margins";
}

// Each EXPECT_DEATH statement runs in a child process, so the layouts here go on unchanged from
// one check to the next. The first script lacks its End, which measuring finds out.
TEST_F(CtlLayoutTest, MisuseAsserts) {
    Build([](CLayout* l) {
        l->BeginColumn(0, 0, true);
        l->AddFrame(0, 0, 0, true);
    });
    Child(0, 10, 10);
    EXPECT_DEATH(Measure(), "node == NULL");
    CLayout layout;
    EXPECT_DEATH(layout.AddFrame(0, 0, 0, true), "m_nodes.Count\\(\\) != 0");
    EXPECT_DEATH(layout.End(), "m_nodes.Count\\(\\)");
    EXPECT_DEATH(CLayout::PlacementFlags(4, 0, true), "hPlace");
    layout.BeginColumn(0, 0, true);
    EXPECT_DEATH(layout.AddSpace(5, 3, 0), "FILL_H \\| FILL_V");
    layout.End();
    EXPECT_DEATH(layout.Measure({10, 10}), "m_frameId");
    layout.SetFrame(parent);
    // A surplus End after the column is closed does not assert by itself, as the node list is not
    // empty. Measuring catches it, since the walk must finish exactly on the last node.
    layout.End();
    EXPECT_DEATH(layout.Measure({10, 10}), "index == m_nodes.Count\\(\\) - 1");
}

// Random nested layouts against the model in ctllayout_model.py.
TEST_F(CtlLayoutTest, RandomLayoutsMatchTheModel) {
    // The model prints, for each case, the parent size and the measuring maximum, one line per
    // builder call, the expected measure, place lines with a frame code and rectangle, and finally
    // done. The module asked for belongs to Python's standard library, so a missing interpreter
    // fails the test instead of skipping it.
    std::string python = PythonWith("random");
    ASSERT_FALSE(python.empty());
    std::string output;
    ASSERT_TRUE(TestCommandOutput(python + " " + TQ_LAYOUT_MODEL + " 51 300", &output));
    std::istringstream in(output);
    std::string word;
    int cases = 0;
    while (in >> word) {
        ASSERT_EQ(word, "case");
        float width, height, maxW, maxH;
        in >> width >> height >> maxW >> maxH;
        struct FrameLine {
            int32_t code;
            bool hidden;
            Coord2f natural;
        };
        std::vector<std::function<void(CLayout*)>> steps;
        std::vector<FrameLine> frames;
        std::string caseText;
        Coord2f expectMeasure = {-1, -1};
        for (;;) {
            in >> word;
            std::string line;
            std::getline(in, line);
            caseText += word + line + "\n";
            std::istringstream args(line);
            if (word == "col" || word == "row") {
                uint32_t h, v, c;
                args >> h >> v >> c;
                bool row = word == "row";
                // Captures by value, because the numbers parsed here are gone by the time Build
                // runs the steps.
                steps.push_back([=](CLayout* l) {
                    if (row)
                        l->BeginRow(h, v, c);
                    else
                        l->BeginColumn(h, v, c);
                });
            } else if (word == "frame") {
                int32_t code, dimsType;
                uint32_t h, v, c, hidden, countHidden;
                float dx, dy, ml, mb, mr, mt, sw, sh;
                args >> code >> h >> v >> c >> dimsType >> dx >> dy >> ml >> mb >> mr >> mt >> hidden >>
                    countHidden >> sw >> sh;
                frames.push_back({code, hidden != 0, {sw, sh}});
                steps.push_back([=](CLayout* l) {
                    CLayout::SizeNode* node = l->AddFrame(code, h, v, c);
                    if (dimsType >= 0)
                        node->SetDims({dx, dy}, (uint32_t)dimsType);
                    node->SetMargins({ml, mb, mr, mt});
                    node->SetCountWhenHidden(countHidden);
                });
            } else if (word == "space") {
                float size;
                uint32_t h, v;
                args >> size >> h >> v;
                steps.push_back([=](CLayout* l) { l->AddSpace(size, h, v); });
            } else if (word == "end") {
                steps.push_back([](CLayout* l) { l->End(); });
            } else {
                ASSERT_EQ(word, "measure");
                args >> expectMeasure.x >> expectMeasure.y;
                break;
            }
        }
        // The script refers to steps, which lives until the end of this round; the parent is
        // destroyed before that. When an ASSERT leaves the test early, TearDown clears the script
        // before the base goes down.
        Build(
            [&](CLayout* l) {
                for (auto& step : steps)
                    step(l);
            },
            width, height);
        std::map<int32_t, FrameId> ids;
        for (const FrameLine& f : frames) {
            ids[f.code] = Child(f.code, f.natural.x, f.natural.y);
            if (f.hidden)
                FrameShow(ids[f.code], 0);
        }
        Coord2f size = Measure(maxW, maxH);
        EXPECT_NEAR(size.x, expectMeasure.x, 1e-3) << caseText;
        EXPECT_NEAR(size.y, expectMeasure.y, 1e-3) << caseText;
        FrameLayoutRun();
        // The loop reads one word too many, the one that ends the place lines. It has to be done,
        // checked below, which leaves the stream at the next case.
        while (in >> word && word == "place") {
            int32_t code;
            FrameRect e;
            in >> code >> e.x0 >> e.y0 >> e.x1 >> e.y1;
            FrameRect r = Placed(ids[code]);
            EXPECT_NEAR(r.x0, e.x0, 1e-3) << "frame " << code << "\n" << caseText;
            EXPECT_NEAR(r.y0, e.y0, 1e-3) << "frame " << code << "\n" << caseText;
            EXPECT_NEAR(r.x1, e.x1, 1e-3) << "frame " << code << "\n" << caseText;
            EXPECT_NEAR(r.y1, e.y1, 1e-3) << "frame " << code << "\n" << caseText;
        }
        ASSERT_EQ(word, "done");
        FrameDestroy(parent);
        ++cases;
        if (HasFailure())
            break;
    }
    EXPECT_EQ(cases, 300);
}

}  // namespace
