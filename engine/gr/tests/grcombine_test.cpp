// The transform combiner: programs and averages against the numpy model,
// the described small cases, bad transforms and their log limit, repair of
// an invalid program word, and the bounds it keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/gr/grcombineint.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/tests/grtest.h"
#include "tests/support/testlog.h"

namespace {

using Groups = std::vector<std::vector<uint32_t>>;

// A geoset of one triangle per group at x = 10 g, the groups moved by the
// given world transforms.
CIGrGeoset* GroupedGeoset(const Groups& groups) {
    // The fields must match the format passed below, GR_FVF_POSITION | GR_FVF_GROUP: three floats,
    // then the index of the vertex's group.
    struct V {
        float p[3];
        uint32_t group;
    };
    std::vector<V> v;
    std::vector<uint16_t> indices;
    std::vector<uint32_t> counts, transforms;
    for (uint32_t g = 0; g < groups.size(); ++g) {
        for (int k = 0; k < 3; ++k) {
            // The index is taken before the vertex is added, so it names the vertex about to be
            // pushed. The triangles share no vertices; group 1 gets indices 3, 4 and 5 at x = 10,
            // 11 and 12.
            indices.push_back((uint16_t)v.size());
            v.push_back({{10.0f * g + k, (float)k, 0}, g});
        }
        // The groups' transform lists are laid end to end and the counts tell them apart: {0, 1}
        // and {2} become counts 2, 1 and transforms 0, 1, 2.
        counts.push_back((uint32_t)groups[g].size());
        transforms.insert(transforms.end(), groups[g].begin(), groups[g].end());
    }
    HGrGeoset h = GrGeosetCreateGrouped((uint32_t)v.size(), GR_FVF_POSITION | GR_FVF_GROUP, v.data(),
                                        (uint32_t)indices.size(), indices.data(), (uint32_t)groups.size(),
                                        counts.data(), (uint32_t)transforms.size(), transforms.data(), 0);
    EXPECT_TRUE(h);
    CIGrGeoset* g = IGrGeosetFromHandle(h);
    // The added reference keeps the geoset alive after its handle is closed. The caller owns it
    // and must release it, as Model's destructor does.
    g->AddRef();
    HandleClose(h);
    return g;
}

// Matrices are three rows of four with the translation in the last column. The flags stay 0, which
// says that there is neither rotation nor scale.
GrMatrix Translation(float x, float y, float z) {
    return GrMatrix{{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}, 0};
}

// Keeps together what the combiner works on: the geosets it holds references to, the bounds that
// combining writes, the submodels pointing at both, and the combiner's state. Construction also
// builds the program, so a test can set transforms right away.
struct Model {
    std::vector<CIGrGeoset*> geosets;
    std::vector<GrBound> bounds;
    std::vector<GrCombineSubmodel> subs;
    GrCombineState state;

    // Submodels apart by ';', groups by '|', transforms by spaces: "0 1|2;0".
    explicit Model(const char* text) : Model(Parse(text)) {}
    // Each digit is a transform by itself, so only 0 to 9 can be written and "12" means 1 and 2.
    // Other characters are skipped. An empty text still gives one submodel with one empty group.
    static std::vector<Groups> Parse(const char* text) {
        std::vector<Groups> out(1, Groups(1));
        for (const char* c = text; *c; ++c) {
            if (*c == ';')
                out.push_back(Groups(1));
            else if (*c == '|')
                out.back().emplace_back();
            else if (*c >= '0' && *c <= '9')
                out.back().back().push_back((uint32_t)(*c - '0'));
        }
        return out;
    }
    explicit Model(const std::vector<Groups>& submodels) {
        // The bounds get their full size before their addresses go into subs; resizing them later
        // would leave those pointers dangling.
        bounds.resize(submodels.size());
        for (const Groups& g : submodels)
            geosets.push_back(GroupedGeoset(g));
        for (size_t i = 0; i < submodels.size(); ++i)
            subs.push_back({geosets[i], nullptr, &bounds[i]});
        GrModelBuildCombiner(&state, (uint32_t)subs.size(), subs.data());
    }
    ~Model() {
        for (CIGrGeoset* g : geosets)
            g->Release();
    }
    // The last argument is the number that log messages give for the model, as in "for model
    // 0x1234".
    void Combine() { GrModelCombine(&state, (uint32_t)subs.size(), subs.data(), 0x1234); }
    std::vector<uint32_t> Program() const { return {state.m_program.begin(), state.m_program.end()}; }
};

constexpr uint32_t E = GR_COMBINE_END;

class GrCombine : public GrTest {};

TEST_F(GrCombine, DescribedSmallCases) {
    {  // one group moved by transform 0 alone
        Model m("0");
        EXPECT_EQ(m.state.m_combined.Count(), 1u);
        EXPECT_EQ(m.Program(), (std::vector<uint32_t>{E, E, E, E}));
        GrMatrix t = Translation(1, 2, 3);
        GrCombineSetTransform(&m.state, 0, &t, 0);
        m.Combine();
        // With a single transform there is nothing to average, and the matrix must come through
        // unchanged, flags included.
        EXPECT_EQ(memcmp(&m.state.m_combined[0], &t, sizeof(t)), 0);
    }
    {  // two groups by transform 0: group 1 holds it, group 0 copies
        Model m("0|0");
        EXPECT_EQ(m.state.m_worldToCombined[0], 1u);
        // The words 0 and 1 are the copy's target slot and its source slot, in that order.
        EXPECT_EQ(m.Program(), (std::vector<uint32_t>{E, E, E, 0, 1, E}));
    }
    {  // one group by transforms 0 and 1: slot 0 holds 0 and the average
        Model m("0 1");
        EXPECT_EQ(m.state.m_worldToCombined[0], 0u);
        EXPECT_EQ(m.state.m_worldToCombined[1], 1u);
        EXPECT_EQ(m.Program(), (std::vector<uint32_t>{E, E, 0, 0, 1, E, E}));
        GrMatrix a = Translation(2, 0, 0), b = Translation(4, 8, 0);
        b.flags = GR_MATRIX_SCALE;
        GrCombineSetTransform(&m.state, 0, &a, 0);
        GrCombineSetTransform(&m.state, 1, &b, 0);
        m.Combine();
        // The average is taken element by element: (2 + 4) / 2 = 3 for x and (0 + 8) / 2 = 4 for
        // y. The flags are not averaged but joined, so one scaled source marks the result as
        // scaled.
        EXPECT_EQ(m.state.m_combined[0].m[0][3], 3.0f);
        EXPECT_EQ(m.state.m_combined[0].m[1][3], 4.0f);
        EXPECT_EQ(m.state.m_combined[0].m[0][0], 1.0f);
        EXPECT_EQ(m.state.m_combined[0].flags, GR_MATRIX_SCALE);
    }
    {  // transform 1 is used by no group: it still has a slot of its own
        Model m("0 2");
        // The table reaches up to the highest transform index used, so indices 0 and 2 make three
        // entries. Transform 0 shares the group's slot, while 1 and 2 have their own.
        EXPECT_EQ(m.state.m_worldToCombined.Count(), 3u);
        EXPECT_EQ(m.state.m_combined.Count(), 3u);
        GrMatrix t = Translation(5, 0, 0);
        GrCombineSetTransform(&m.state, 1, &t, 0);
        // Setting a transform writes its slot at once, so the value can be read here before any
        // combine.
        EXPECT_EQ(m.state.m_combined[m.state.m_worldToCombined[1]].m[0][3], 5.0f);
    }
}

// The transform that shares its group's slot keeps its own value over
// combines: an owner that sets only the others in a frame sees the average
// of what it set, not of an earlier average; saved transforms are the ones set.
TEST_F(GrCombine, ASharedSlotKeepsItsTransformOverCombines) {
    // The group column counts through all submodels. In "1|3 1;2 3" the groups are 0 and 1 in the
    // first submodel and 2 in the second, and transform 2 shares slot 2 with the last one.
    const struct {
        const char* model;
        uint32_t shared, other, group;
    } cases[] = {
        {"0 1", 0, 1, 0},
        {"2|0 2 1", 0, 2, 1},
        {"1|3 1;2 3", 2, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Model m(c.model);
        ASSERT_EQ(m.state.m_worldToCombined[c.shared], c.group) << "the transform shares the group's slot";
        const uint32_t W = m.state.m_worldToCombined.Count();
        std::vector<GrMatrix> set(W);
        for (uint32_t w = 0; w < W; ++w) {
            // With x = 8 w the averages are whole numbers that differ from the shared transform's
            // own x: 4 for the first model, 8 for the second and 20 for the third.
            set[w] = Translation(8.0f * (float)w, 1.0f, 0);
            GrCombineSetTransform(&m.state, w, &set[w], 0);
        }
        m.Combine();
        const float first = m.state.m_combined[c.group].m[0][3];
        for (int frame = 0; frame < 3; ++frame) {
            GrMatrix t = set[c.other];
            // Only the other transform is set again, to the same value, so the average must not
            // move. If combining left the average 4 in place of transform 0 in "0 1", the next
            // frame would give (4 + 8) / 2 = 6.
            GrCombineSetTransform(&m.state, c.other, &t, 0);
            m.Combine();
            EXPECT_EQ(m.state.m_combined[c.group].m[0][3], first) << "frame " << frame;
        }
        TArray<GrMatrix> saved;
        GrModelSaveTransforms(&m.state, &saved);
        ASSERT_EQ(saved.Count(), W);
        // Saved transforms are ordered by their own index, not by slot, and the shared one must be
        // the value that was set rather than its group's average.
        for (uint32_t w = 0; w < W; ++w)
            EXPECT_EQ(saved[w].m[0][3], set[w].m[0][3]) << "transform " << w;
        // Restored transforms combine as when they were set.
        Model again(c.model);
        GrModelRestoreTransforms(&again.state, saved.Count(), saved.Ptr());
        again.Combine();
        EXPECT_EQ(again.state.m_combined[c.group].m[0][3], first);
    }
}

// Random group structures over two submodels, random transforms: the program
// words and the combined group transforms equal the numpy model's, bit for
// bit.
TEST_F(GrCombine, ProgramsAndAveragesEqualNumpy) {
    // The fixed seed gives the same sequence on each run, so a case number in a failure can be
    // found again.
    std::mt19937 rng(141);
    std::uniform_real_distribution<float> value(-4, 4);
    OracleInput in;
    const uint32_t cases = 40;
    in.U32(cases);
    std::vector<std::vector<uint32_t>> programs;
    std::vector<std::vector<GrMatrix>> results;
    for (uint32_t c = 0; c < cases; ++c) {
        // A case has 1 to 9 transforms to choose from and one or two submodels, each with 1 to 5
        // groups of 1 to 4 transforms. The choice is made with repetition, so a group can name the
        // same transform twice.
        uint32_t world = 1 + rng() % 9;
        std::vector<Groups> subs(1 + rng() % 2);
        for (Groups& groups : subs) {
            uint32_t n = 1 + rng() % 5;
            for (uint32_t g = 0; g < n; ++g) {
                std::vector<uint32_t> ts;
                uint32_t count = 1 + rng() % 4;
                for (uint32_t k = 0; k < count; ++k)
                    ts.push_back(rng() % world);
                groups.push_back(ts);
            }
        }
        Model m(subs);
        // W is the highest index used plus one, which can be less than world. Transforms past it
        // have no entry and setting one would be fatal.
        uint32_t W = m.state.m_worldToCombined.Count();
        std::vector<GrMatrix> transforms(W);
        for (GrMatrix& t : transforms) {
            for (auto& row : t.m)
                for (float& f : row)
                    f = value(rng);
            t.flags = rng() % 4;  // rotation and scale bits
        }
        for (uint32_t w = 0; w < W; ++w)
            GrCombineSetTransform(&m.state, w, &transforms[w], 0);
        m.Combine();
        // G counts the groups of all submodels. The model gets them as one list, without the
        // division into submodels.
        uint32_t G = m.state.m_combinedBound.Count();
        in.U32(G);
        for (const Groups& groups : subs) {
            for (const auto& ts : groups) {
                in.U32((uint32_t)ts.size());
                for (uint32_t w : ts)
                    in.U32(w);
            }
        }
        // After the groups come the transform count and, for each transform, twelve floats and a
        // flags word. The reader on the other side has to take the fields in this same order.
        in.U32(W);
        for (const GrMatrix& t : transforms) {
            in.Raw(t.m, sizeof(t.m));
            in.U32(t.flags);
        }
        programs.push_back(m.Program());
        // The first G slots belong to the groups. Slots after them hold transforms that share no
        // group's slot, and these are not compared.
        results.push_back(std::vector<GrMatrix>(m.state.m_combined.begin(), m.state.m_combined.begin() + G));
    }
    std::vector<uint8_t> out = RunOracle("combine", in.bytes);
    size_t at = 0;
    // Reading past the end gives 0 but still moves the position on, so output that is too short
    // also shows in the last check of at against the size.
    auto U32 = [&] {
        uint32_t v = 0;
        if (at + 4 <= out.size())
            memcpy(&v, out.data() + at, 4);
        at += 4;
        return v;
    };
    for (uint32_t c = 0; c < cases; ++c) {
        std::vector<uint32_t> program(U32());
        for (uint32_t& w : program)
            w = U32();
        EXPECT_EQ(programs[c], program) << "case " << c;
        for (size_t g = 0; g < results[c].size(); ++g) {
            GrMatrix expected;
            // This has to be an assertion that ends the test, since the copy below would otherwise
            // read past the end of the output.
            ASSERT_LE(at + sizeof(expected.m), out.size());
            memcpy(expected.m, out.data() + at, sizeof(expected.m));
            at += sizeof(expected.m);
            expected.flags = U32();
            // The elements are compared as bytes, without a tolerance, so a combiner that adds the
            // floats in another order can fail here even if its averages are just as good.
            EXPECT_EQ(memcmp(expected.m, results[c][g].m, sizeof(expected.m)), 0) << "case " << c << " group " << g;
            EXPECT_EQ(expected.flags, results[c][g].flags);
        }
    }
    EXPECT_EQ(at, out.size());
}

TEST_F(GrCombine, BadTransformsBecomeTheIdentityAndLogEightTimes) {
    Model m("0");
    LogCapture log;
    const float inf = INFINITY, nan = NAN;
    // These are translations of a million either way, an infinity, and NaN in two places. In the
    // fourth matrix the elements are finite, but 1e20 squared is 1e40, beyond float's largest
    // value of about 3.4e38.
    const GrMatrix bad[] = {
        Translation(1e6f, 0, 0),
        Translation(0, -1e6f, 0),
        {{{inf, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0},
        {{{1e20f, 1e20f, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0},  // squared length overflows
        {{{1, 0, 0, 0}, {0, nan, 0, 0}, {0, 0, 1, 0}}, 0},
        {{{1, 0, 0, nan}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0},
    };
    // The count goes on across models, so earlier bad transforms in this process may be in it. The
    // checks below are therefore relative to this value.
    uint32_t before = GrCombineBadTransformCount();
    for (int round = 0; round < 3; ++round) {
        for (const GrMatrix& t : bad) {
            GrCombineSetTransform(&m.state, 0, &t, 0xABC);
            GrMatrix id;
            GrMatrixIdentity(&id);
            EXPECT_EQ(memcmp(&m.state.m_combined[0], &id, sizeof(id)), 0);
        }
    }
    // Three rounds of six bad matrices make 18, counted whether or not they were still logged.
    EXPECT_EQ(GrCombineBadTransformCount(), before + 18);
    // Only the first eight bad transforms are logged: a count of 5 before this test leaves 3 to
    // log, and 8 or more leaves none.
    uint32_t logged = before < 8 ? 8 - before : 0;
    int heads = 0;
    for (const std::string& line : s_logged)
        heads += line.find("Bad transform (index 0) set on model 0xabc.") != std::string::npos;
    EXPECT_EQ(heads, (int)logged);
    // Each logged transform takes four lines, the heading counted above and three more.
    EXPECT_EQ(s_logged.size(), 4 * logged);
    if (logged) {
        EXPECT_EQ(s_logged[0], "2:Bad transform (index 0) set on model 0xabc. (1.000000, 1.000000, 1.000000)");
    }
    // A good one is taken as it is.
    GrMatrix good = Translation(999999, 0, 0);
    // One unit below the refused million, this translation is kept, so the limit lies between
    // 999999 and 1000000.
    GrCombineSetTransform(&m.state, 0, &good, 0);
    EXPECT_EQ(m.state.m_combined[0].m[0][3], 999999.0f);
}

TEST_F(GrCombine, InvalidWordIsLoggedAndRebuilt) {
    // The length only chooses between a short and a long program. The word counts are 6 and 10,
    // one on each side of the 8 at which the log changes form.
    for (uint32_t length : {5u, 9u}) {
        // Programs of fewer than 8 words are logged whole.
        Model m(length == 5 ? "0|0" : "0 1|1 2");
        ASSERT_EQ(m.state.m_program.Count(), length == 5 ? 6u : 10u);
        std::vector<uint32_t> good = m.Program();
        // No slot has the number 77 in these small models, so the word is invalid. In hexadecimal
        // it is 4d, which is how the long form of the log shows it.
        m.state.m_program[3] = 77;
        LogCapture log;
        m.Combine();
        ASSERT_EQ(s_logged.size(), 2u);
        uint32_t n = m.state.m_program.Count();
        EXPECT_EQ(s_logged[0], "2:GrCombiner: Invalid combine instruction at 3 of " + std::to_string(n) +
                                               " for model 0x1234");
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the line begins with the given text.
        EXPECT_EQ(s_logged[1].rfind(n < 8 ? "2:GrCombiner: All instructions: "
                                                      : "2:GrCombiner: Instructions: 0000004d ",
                                                0),
                  0u)
            << s_logged[1];
        EXPECT_EQ(m.Program(), good);
        // The call that found the bad word rebuilds the program but leaves the state dirty. It
        // takes a further combine, below, to clear the flag, and that one logs nothing more.
        EXPECT_EQ(m.state.m_combinedDirty, 1u) << "combined again at the next use";
        GrMatrix t = Translation(1, 0, 0);
        GrCombineSetTransform(&m.state, 0, &t, 0);
        m.Combine();
        EXPECT_EQ(m.state.m_combinedDirty, 0u);
        EXPECT_EQ(s_logged.size(), 2u);
    }
}

TEST_F(GrCombine, BoundsFollowTheTransforms) {
    // Submodel 0 has one group and submodel 1 has two, so their world spheres lie at index 0 and
    // at indices 1 and 2.
    Model m("0;0|1");
    GrMatrix t = Translation(100, 0, 0);
    GrCombineSetTransform(&m.state, 0, &t, 0);
    GrCombineSetTransform(&m.state, 1, &t, 0);
    m.Combine();
    // One group, translation only: the group's box moved.
    GrBound own[2];
    IGrGeosetGetGroupBounds(m.geosets[0], own);
    EXPECT_EQ(m.bounds[0].center.x, own[0].center.x + 100);
    EXPECT_EQ(m.bounds[0].m_boxExtent.x, own[0].m_boxExtent.x);
    // Two groups: the sphere around both world spheres.
    const GrSphere* s = m.state.m_combinedTransformedBound.Ptr();
    GrBound expected;
    // A sphere is read as four floats, the centre and then the radius. Starting at s + 1 passes
    // over submodel 0's sphere.
    GrBoundFromSpheres(&expected, 2, reinterpret_cast<const float(*)[4]>(s + 1));
    EXPECT_EQ(memcmp(&m.bounds[1], &expected, sizeof(expected)), 0);
    // Rotation switches a single group to its world sphere.
    GrMatrix r = {{{0, -2, 0, 5}, {2, 0, 0, 0}, {0, 0, 2, 0}}, GR_MATRIX_ROTATION | GR_MATRIX_SCALE};
    GrCombineSetTransform(&m.state, 0, &r, 0);
    m.Combine();
    Coord3f c = GrMatrixApplyPoint(&r, &own[0].center);
    const GrSphere& world = m.state.m_combinedTransformedBound[0];
    EXPECT_EQ(world.v[0], c.x);
    EXPECT_EQ(world.v[1], c.y);
    // The radius grows by the largest scale of the matrix, so the sphere still encloses the group
    // after scaling.
    EXPECT_EQ(world.v[3], own[0].m_sphereRadius * GrMatrixGetMaxScale(&r));  // about 2
    GrBoundFromSpheres(&expected, 1, reinterpret_cast<const float(*)[4]>(&world));
    EXPECT_EQ(memcmp(&m.bounds[0], &expected, sizeof(expected)), 0);
    // Saved transforms come back after a rebuild.
    TArray<GrMatrix> saved;
    GrModelSaveTransforms(&m.state, &saved);
    GrModelBuildCombiner(&m.state, 2, m.subs.data());
    // Building again resets the transforms, so the x of 5 is gone until the saved ones are
    // restored.
    EXPECT_EQ(m.state.m_combined[0].m[0][3], 0.0f);
    GrModelRestoreTransforms(&m.state, saved.Count(), saved.Ptr());
    EXPECT_EQ(m.state.m_combined[m.state.m_worldToCombined[0]].m[0][3], 5.0f);
}

TEST_F(GrCombine, DynamicBoundsAreRefreshed) {
    HGrDynaset h = GrDynasetCreate(GR_FVF_POSITION, 0);
    CIGrDynamicGeometry* dyn = IGrDynasetFromHandle(h);
    GrBound bound{};
    // A submodel has either a geoset or dynamic geometry. The latter has no groups here and is
    // moved by transform 0.
    GrCombineSubmodel sub = {nullptr, dyn, &bound};
    GrCombineState state;
    GrModelBuildCombiner(&state, 1, &sub);
    GrMatrix t = Translation(0, 0, 10);
    GrCombineSetTransform(&state, 0, &t, 0);
    // This first combine clears the dirty flag, so the second one below can pick up the new bounds
    // only because the submodel is dynamic.
    GrModelCombine(&state, 1, &sub, 0);
    const Coord3f lo = {0, 0, 0}, hi = {2, 2, 2};
    dyn->SetBounds(&lo, &hi);
    GrModelCombine(&state, 1, &sub, 0);  // not dirty: dynamic geometry may move
    EXPECT_EQ(bound.center.x, 1.0f);
    // The box from 0 to 2 has its centre at 1, and the transform adds 10 in z only, giving 11.
    EXPECT_EQ(bound.center.z, 11.0f);
    HandleClose(h);
}

TEST_F(GrCombine, MisuseIsFatal) {
    Model m("0");
    GrMatrix shear = Translation(0, 0, 0);
    shear.flags = GR_MATRIX_SHEAR;
    EXPECT_DEATH(GrCombineSetTransform(&m.state, 0, &shear, 0), "!\\(m.flags & GR_MATRIX_SHEAR\\)");
    GrMatrix t = Translation(0, 0, 0);
    // The model uses transform 0 alone, so 1 is the first index out of range.
    EXPECT_DEATH(GrCombineSetTransform(&m.state, 1, &t, 0), "index < m_worldToCombined.Count\\(\\)");
    m.Combine();
    // Combining twice with no transform set in between is refused when there is no dynamic
    // geometry, since nothing can have changed.
    EXPECT_DEATH(m.Combine(), "m_combinedDirty \\|\\| m_dynasetToBound.Count\\(\\)");
}

}  // namespace
