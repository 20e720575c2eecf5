// The culling grid's rows against a dense rasterisation of the frustum's
// footprint by the numpy model.
#include <cmath>
#include <random>
#include <vector>

#include <array>

#include "engine/gr/grcullgridint.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/tests/grshapetest.h"
#include "engine/gr/tests/grtest.h"

namespace {

// Checks the column range that GrCullGrid reports for each grid row, and the box around those
// ranges, against a model and against cameras simple enough to work out by hand. Camera sets the
// projection and view transforms, and both GrCullGrid and Points then work from that current
// state, so Camera has to run first. A row's answer is a pair, first column and end column, with
// the end itself left out. The later tests feed bounding lines straight to IGrCullGridRow and
// check the assertions on misuse.
struct GrCullRows : GrTest {
    HGrDevice device = nullptr;
    void SetUp() override {
        GrTest::SetUp();
        device = Create();
    }
    void TearDown() override {
        HandleClose(device);
        GrTest::TearDown();
    }
    void Camera(Coord3f eye, Coord3f target, Coord3f up, float fov, float depth) {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, fov, depth, 4.0f / 3.0f, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    }
    static const Coord3f* Points() {
        const float(*planes)[4];
        const Coord3f* points;
        GrFrustumGetPlanes(GrFrustumGetCurrent(), &planes, &points);
        return points;
    }
};

constexpr float STEP[2] = {192.0f, 192.0f};

TEST_F(GrCullRows, RandomCamerasCoverEveryTouchedCell) {
    std::mt19937 rng(39);
    std::uniform_real_distribution<float> unit(-1, 1);
    struct Case {
        std::vector<int32_t> rows;  // pairs
        int32_t range[2];
        int32_t bounds[4];
    };
    std::vector<Case> cases;
    ShapeBytes in;
    // The last cameras look level, turned any way: their far plane and two
    // side planes stand upright.
    const int count = 48, level = 40;
    in.U32(count);
    for (int k = 0; k < count; ++k) {
        // The eye height runs from 50 to 1250 and the target lies 30 to 630 below it, so every
        // camera before the level ones looks at least slightly down.
        Coord3f eye = {unit(rng) * 3000, unit(rng) * 3000, 50 + (unit(rng) + 1) * 600};
        Coord3f target = {eye.x + unit(rng) * 800, eye.y + unit(rng) * 800, eye.z - (unit(rng) + 1.1f) * 300};
        if (k >= level)
            target.z = eye.z;
        Camera(eye, target, Coord3f{0, 0, 1}, 0.6f + (unit(rng) + 1) * 0.5f, 800 + (unit(rng) + 1) * 1500);
        Case c;
        int32_t probe[2] = {0, 0};
        // An empty row range allows a null row pointer, so this first call only fetches the
        // bounds, which then size the row buffer.
        GrCullGrid(STEP, probe, nullptr, c.bounds);
        // Two rows either side of the footprint's rows as well.
        c.range[0] = c.bounds[1] - 2;
        c.range[1] = c.bounds[3] + 2;
        // The -7 fill makes an unwritten row outside the footprint fail its check for 0. With
        // footprint rows 3 to 8 the range is 1 to 10, so 9 rows and 18 integers.
        c.rows.resize(2 * (c.range[1] - c.range[0]), -7);
        GrCullGrid(STEP, c.range, reinterpret_cast<int32_t(*)[2]>(c.rows.data()), nullptr);
        cases.push_back(c);
        in.F32(STEP[0]);
        in.F32(STEP[1]);
        const Coord3f* p = Points();
        for (int i = 0; i < 5; ++i) {
            in.F32(p[i].x);
            in.F32(p[i].y);
            in.F32(p[i].z);
        }
        // Row numbers can be negative and travel as their unsigned bit pattern; the reader casts
        // the model's answers back to int32_t.
        in.U32((uint32_t)c.range[0]);
        in.U32((uint32_t)c.range[1]);
    }
    ShapeBytes expected{RunShapeOracle("cull", in.bytes)};
    int narrower = 0;
    for (int k = 0; k < count; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(k);
        for (int32_t row = c.range[0]; row < c.range[1]; ++row) {
            const int32_t* got = &c.rows[2 * (row - c.range[0])];
            // The two reads are separate declarators, so they run left to right. They also come
            // before the continue below, because each row has its pair in the stream and skipping
            // one would shift all later rows.
            int32_t first = (int32_t)expected.GetU32(), end = (int32_t)expected.GetU32();
            SCOPED_TRACE(testing::Message() << "row " << row << " model " << first << ".." << end << " got "
                                            << got[0] << ".." << got[1]);
            if (row < c.bounds[1] || row >= c.bounds[3]) {
                EXPECT_EQ(got[0], 0);
                EXPECT_EQ(got[1], 0);
                EXPECT_EQ(first, end);
                continue;
            }
            EXPECT_LE(got[0], got[1]);
            // The grid may report too much but not too little: for model columns 3..6 an answer of
            // 2..7 passes and 4..7 fails. An empty model row demands nothing here.
            if (first != end) {
                EXPECT_LE(got[0], first);
                EXPECT_GE(got[1], end);
            }
            EXPECT_GE(got[0], c.bounds[0]);
            EXPECT_LE(got[1], c.bounds[2]);
            narrower += got[1] - got[0] < c.bounds[2] - c.bounds[0];
        }
    }
    // The outline's lines cut rows well inside the bounding box.
    EXPECT_GT(narrower, 100);
}

TEST_F(GrCullRows, StraightDownCoversTheFarRectangle) {
    // Far rectangle 1000 x 750 around (1000, 2000); its edges parallel to x
    // bound no row, the box does.
    Camera(Coord3f{1000, 2000, 600}, Coord3f{1000, 2000, 0}, Coord3f{0, 1, 0}, 2 * std::atan(0.5f / 0.6f * 1.0f),
           600);
    // Points 1 to 4 are the far corners; the loop leaves out point 0, which is not part of the far
    // rectangle.
    const Coord3f* p = Points();
    float minX = p[1].x, maxX = p[1].x, minY = p[1].y, maxY = p[1].y;
    for (int i = 2; i < 5; ++i) {
        minX = std::fmin(minX, p[i].x);
        maxX = std::fmax(maxX, p[i].x);
        minY = std::fmin(minY, p[i].y);
        maxY = std::fmax(maxY, p[i].y);
    }
    // The far rectangle spans x 500 to 1500 and y 1625 to 2375. Divided by 192 that gives columns
    // 2 up to 8 and rows 8 up to 13, ends excluded.
    const int32_t first = (int32_t)std::floor(minX / 192), end = (int32_t)std::ceil(maxX / 192);
    const int32_t low = (int32_t)std::floor(minY / 192), high = (int32_t)std::ceil(maxY / 192);
    int32_t range[2] = {low - 1, high + 1}, bounds[4];
    std::vector<int32_t> rows(2 * (range[1] - range[0]));
    GrCullGrid(STEP, range, reinterpret_cast<int32_t(*)[2]>(rows.data()), bounds);
    EXPECT_EQ(bounds[0], first);
    EXPECT_EQ(bounds[1], low);
    EXPECT_EQ(bounds[2], end);
    EXPECT_EQ(bounds[3], high);
    for (int32_t row = range[0]; row < range[1]; ++row) {
        const int32_t* got = &rows[2 * (row - range[0])];
        bool inside = row >= low && row < high;
        EXPECT_EQ(got[0], inside ? first : 0) << row;
        EXPECT_EQ(got[1], inside ? end : 0) << row;
    }
}

TEST_F(GrCullRows, HorizontalCameraIsBoundedByItsSides) {
    // Looking along +y from the ground: a wedge opening away from the eye.
    Camera(Coord3f{0, 0, 10}, Coord3f{0, 100, 10}, Coord3f{0, 0, 1}, 1.2f, 2000);
    // Half the wedge's width at distance y is y * tan(0.6), about 0.68 y. Row 0 ends at y = 192
    // with some 131 units either side, row 9 at y = 1920 with some 1313, still short of the depth
    // of 2000.
    int32_t range[2] = {0, 11}, bounds[4];
    std::vector<int32_t> rows(22);
    GrCullGrid(STEP, range, reinterpret_cast<int32_t(*)[2]>(rows.data()), bounds);
    // Near the eye the wedge is narrow, far away wide: the rows grow.
    EXPECT_LT(rows[1] - rows[0], rows[2 * 9 + 1] - rows[2 * 9]);
    EXPECT_LT(rows[1] - rows[0], bounds[2] - bounds[0]);
    // Only overall bounds: nothing else is written.
    int32_t empty[2] = {5, 5}, only[4] = {};
    GrCullGrid(STEP, empty, nullptr, only);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(only[i], bounds[i]);
}

TEST(GrCullRow, CrossedBoundsGiveTheColumnWhereTheyMeet) {
    // Left bound x >= 500 and right bound x <= 400 over the whole strip.
    const GrCullLine crossed[2] = {{-1, 0, 500}, {1, 0, -400}};
    int32_t entry[2] = {-9, -9};
    // A line {x, y, d} keeps the points where x * X + y * Y + d <= 0. Both 400 and 500 lie in
    // column 2, which spans 384 to 576, so the crossed pair yields the single cell 2..3.
    IGrCullGridRow(crossed, 2, 0, 1000, 0, 192, 1 / 192.0f, entry);
    EXPECT_EQ(entry[0], 2);
    EXPECT_EQ(entry[1], 3);
    // Within the tolerance the bounds stand as they are.
    const GrCullLine touching[2] = {{-1, 0, 384.05f}, {1, 0, -384}};
    // These bounds cross by only 0.05. 384.05 / 192 rounds down to 2 and 384 / 192 is exactly 2,
    // which leaves the empty range 2..2 instead of one cell.
    IGrCullGridRow(touching, 2, 0, 1000, 0, 192, 1 / 192.0f, entry);
    EXPECT_EQ(entry[0], 2);
    EXPECT_EQ(entry[1], 2);
    // A slanted line bounds the strip at its widest end.
    const float s = std::sqrt(0.5f);
    const GrCullLine slanted[1] = {{s, -s, 0}};  // x <= y
    // At the strip's upper edge y = 384 the line allows x up to 384, so the end is 2; the lower
    // edge would give 1. The left side comes from the box: -1000 / 192 rounds down to -6.
    IGrCullGridRow(slanted, 1, -1000, 1000, 192, 384, 1 / 192.0f, entry);
    EXPECT_EQ(entry[0], -6);
    EXPECT_EQ(entry[1], 2);
    // A line with x = 0 runs parallel to the rows and has no crossing to solve for, so callers
    // must leave it out.
    EXPECT_DEATH(IGrCullGridRow(std::array<GrCullLine, 1>{{{0, 1, 0}}}.data(), 1, 0, 1, 0, 1, 1, entry), "curr->x");
}

TEST_F(GrCullRows, MisuseIsFatal) {
    int32_t range[2] = {0, 2}, rows[2][2], bounds[4];
    const float zero[2] = {0, 192}, flat[2] = {192, 0};
    EXPECT_DEATH(GrCullGrid(zero, range, rows, bounds), "gridStep.x > 0");
    EXPECT_DEATH(GrCullGrid(flat, range, rows, bounds), "gridStep.y > 0");
    EXPECT_DEATH(GrCullGrid(STEP, range, nullptr, bounds), "horzLineRange.min == horzLineRange.max");
    int32_t empty[2] = {1, 1};
    // At least one output has to be asked for. The pattern is a regular expression, hence the
    // escaped bars.
    EXPECT_DEATH(GrCullGrid(STEP, empty, nullptr, nullptr), "horzLineData \\|\\| overallBounds");
}

}  // namespace
