// numpy as the oracle: products and inverses of 3 x 4 matrices, the device
// depth and position of projected points from the geometry of the view
// volume, unprojection through the inverse of the device forms, and the
// corners of frustum snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/gr/grfrustumint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/tests/grtest.h"

namespace {

// Each input line is a kind and numbers; each output line the numbers numpy
// finds for it.
const char* const ORACLE = R"PY(
import sys
import numpy as np

def affine(v):
    m = np.identity(4)
    m[:3, :] = np.array(v, dtype=np.float64).reshape(3, 4)
    return m

def rowform(v):
    return np.array(v, dtype=np.float64).reshape(4, 4)

for line in open(sys.argv[1]):
    words = line.split()
    kind, v = words[0], [float(w) for w in words[1:]]
    if kind == 'mul':
        out = (affine(v[:12]) @ affine(v[12:24]))[:3, :].ravel()
    elif kind == 'inv':
        out = np.linalg.inv(affine(v[:12]))[:3, :].ravel()
    elif kind in ('persp', 'ortho'):
        # The view volume: a rectangle at the far distance, the near plane at
        # 1/1024 of it; depth 0 at the near plane, 1 at the far one.
        x0, y0, x1, y1, depth, px, py, pz = v
        near, far = depth / 1024, depth
        if kind == 'persp':
            sx, sy = px * depth / pz, py * depth / pz
            z = (1 / near - 1 / pz) / (1 / near - 1 / far)
        else:
            sx, sy, z = px, py, pz / depth
        out = [(2 * sx - (x1 + x0)) / (x1 - x0), (2 * sy - (y1 + y0)) / (y1 - y0), z]
    elif kind == 'unproject':
        view, proj, x, y = rowform(v[:16]), rowform(v[16:32]), v[32], v[33]
        inverse = np.linalg.inv(view @ proj)
        out = []
        for z in (1.0, 0.0):
            p = np.array([x, y, z, 1.0]) @ inverse
            out += list(p[:3] / p[3])
    elif kind == 'corners':
        view, proj = rowform(v[:16]), rowform(v[16:32])
        inverse = np.linalg.inv(view @ proj)
        out = list((np.array([0, 0, 0, 1.0]) @ np.linalg.inv(view))[:3])
        for x, y in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            p = np.array([x, y, 1.0, 1.0]) @ inverse
            out += list(p[:3] / p[3])
    print(' '.join(repr(float(x)) for x in out))
)PY";

struct Oracle {
    std::ostringstream input;
    std::vector<std::string> kinds;

    void Add(const std::string& kind, const std::vector<float>& values) {
        kinds.push_back(kind);
        input << kind;
        char number[32];
        for (float v : values) {
            snprintf(number, sizeof(number), " %.9g", (double)v);
            input << number;
        }
        input << "\n";
    }

    std::vector<std::vector<double>> Run() {
        std::string base = testing::TempDir() + "/groracle_" + std::to_string(std::random_device()());
        std::string script = base + ".py", data = base + ".txt";
        FILE* f = fopen(script.c_str(), "w");
        EXPECT_TRUE(f);
        fputs(ORACLE, f);
        fclose(f);
        f = fopen(data.c_str(), "w");
        EXPECT_TRUE(f);
        fputs(input.str().c_str(), f);
        fclose(f);
        std::vector<std::vector<double>> out;
        FILE* pipe = popen((std::string(TQ_GR_PYTHON) + " " + script + " " + data).c_str(), "r");
        EXPECT_TRUE(pipe);
        char line[8192];
        while (pipe && fgets(line, sizeof(line), pipe)) {
            std::istringstream words(line);
            std::vector<double> values;
            double v;
            while (words >> v)
                values.push_back(v);
            out.push_back(values);
        }
        EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << "python3 with numpy is needed for this test";
        remove(script.c_str());
        remove(data.c_str());
        EXPECT_EQ(out.size(), kinds.size());
        return out;
    }
};

std::vector<float> Values(const GrMatrix& m) {
    return std::vector<float>(&m.m[0][0], &m.m[0][0] + 12);
}

std::vector<float> Concat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void ExpectClose(const std::vector<float>& ours, const std::vector<double>& theirs, double tolerance,
                 const std::string& what) {
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_NEAR(ours[i], theirs[i], tolerance * (1 + std::fabs(theirs[i]))) << what << " [" << i << "]";
}

TEST(GrOracle, ProductsAndInverses) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> d(-3, 3);
    Oracle oracle;
    std::vector<std::vector<float>> ours;
    for (int i = 0; i < 300; ++i) {
        GrMatrix a, b;
        for (float* v = &a.m[0][0]; v < &a.m[0][0] + 12; ++v)
            *v = d(rng);
        for (float* v = &b.m[0][0]; v < &b.m[0][0] + 12; ++v)
            *v = d(rng);
        a.flags = b.flags = 0;
        GrMatrix product;
        GrMatrixMultiply(&product, &a, &b);
        oracle.Add("mul", Concat(Values(a), Values(b)));
        ours.push_back(Values(product));
        // Only matrices that keep their orientation invert; keep those well
        // away from singular.
        for (int r = 0; r < 3; ++r)
            a.m[r][r] = 4 + std::fabs(a.m[r][r]);
        GrMatrix inverse = a;
        GrMatrixInverse(&inverse);
        oracle.Add("inv", Values(a));
        ours.push_back(Values(inverse));
    }
    std::vector<std::vector<double>> expected = oracle.Run();
    ASSERT_EQ(expected.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ExpectClose(ours[i], expected[i], 1e-5, oracle.kinds[i] + " " + std::to_string(i));
}

struct GrOracleDevice : GrTest {};

// A point through the device forms: row vector times the matrices, divided
// by w.
std::vector<float> ThroughDevice(const float view[16], const float projection[16], Coord3f p) {
    float v[4] = {p.x, p.y, p.z, 1}, a[4] = {}, c[4] = {};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i)
            a[j] += v[i] * view[i * 4 + j];
    }
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i)
            c[j] += a[i] * projection[i * 4 + j];
    }
    return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
}

TEST(GrOracle, ProjectedPointsLandWhereTheViewVolumeSays) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> unit(-1, 1), extent(0.5f, 4), centre(-1, 1), depthOf(1, 2000),
        along(0.01f, 1.0f);
    Oracle oracle;
    std::vector<std::vector<float>> ours;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 200; ++i) {
        bool ortho = i % 4 == 3;
        float cx = centre(rng), cy = centre(rng), w = extent(rng), h = extent(rng), depth = depthOf(rng);
        const float rect[4] = {cx - w, cy - h, cx + w, cy + h};
        GrTransformStacksInit();
        if (ortho)
            GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, rect, depth);
        else
            GrTransformPerspectiveRect(GR_TRANSFORM_PROJECTION, rect, depth);
        float projection[16];
        const GrMatrix* top = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
        if (ortho)
            GrMatrixToDevice(projection, top);
        else
            GrProjectionToDevice(projection, top);
        // A point inside the volume, off centre, at a random depth.
        float z = depth * (1.0f / 1024 + along(rng) * (1 - 1.0f / 1024));
        float scale = ortho ? 1.0f : z / depth;
        Coord3f p = {(cx + unit(rng) * w) * scale, (cy + unit(rng) * h) * scale, z};
        oracle.Add(ortho ? "ortho" : "persp", {rect[0], rect[1], rect[2], rect[3], depth, p.x, p.y, p.z});
        ours.push_back(ThroughDevice(identity, projection, p));
    }
    std::vector<std::vector<double>> expected = oracle.Run();
    ASSERT_EQ(expected.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        ExpectClose(ours[i], expected[i], 2e-4, oracle.kinds[i] + " " + std::to_string(i));
}

std::vector<float> DeviceForms(float view[16], float projection[16]) {
    GrMatrixToDevice(view, GrTransformGetTop(GR_TRANSFORM_VIEW));
    GrProjectionToDevice(projection, GrTransformGetTop(GR_TRANSFORM_PROJECTION));
    return Concat(std::vector<float>(view, view + 16), std::vector<float>(projection, projection + 16));
}

void RandomCamera(std::mt19937& rng) {
    std::uniform_real_distribution<float> coordinate(-50, 50), fov(0.3f, 2.0f), aspect(0.5f, 2.5f),
        depth(10, 3000);
    GrTransformStacksInit();
    // Drawn one by one: the order a call's arguments are worked out in is the
    // compiler's, and the cameras must not depend on it.
    const float angle = fov(rng), far = depth(rng), shape = aspect(rng);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, angle, far, shape, rng() % 3);
    Coord3f eye = {coordinate(rng), coordinate(rng), coordinate(rng)};
    Coord3f target = {coordinate(rng), coordinate(rng), coordinate(rng)};
    const Coord3f up = {0, 0, 1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
}

TEST_F(GrOracleDevice, UnprojectionAndFrustumCorners) {
    HGrDevice device = Create();
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> ndc(-1, 1);
    Oracle oracle;
    std::vector<std::vector<float>> ours;
    std::vector<GrFrustum*> frusta;
    for (int i = 0; i < 100; ++i) {
        RandomCamera(rng);
        float view[16], projection[16];
        std::vector<float> forms = DeviceForms(view, projection);
        float x = ndc(rng), y = ndc(rng);
        Coord3f far, near;
        GrTransformUnprojectPoint(&far, x, y, 1);
        GrTransformUnprojectPoint(&near, x, y, 0);
        oracle.Add("unproject", Concat(forms, {x, y}));
        ours.push_back({far.x, far.y, far.z, near.x, near.y, near.z});
        // The snapshot's apex and far corners; it holds the forms it was
        // built from.
        GrFrustum* f = GrFrustumGetCurrent();
        oracle.Add("corners", forms);
        std::vector<float> points;
        for (const Coord3f& p : f->m_points)
            points.insert(points.end(), {p.x, p.y, p.z});
        ours.push_back(points);
        f->AddRef();
        frusta.push_back(f);
    }
    std::vector<std::vector<double>> expected = oracle.Run();
    ASSERT_EQ(expected.size(), ours.size());
    // numpy's far points come through the float device form, whose depth 1
    // rests on K - 1 = 1/1023: one unit in the last place of K (1.2e-7)
    // moves them along their ray by 1.2e-4 of their distance from the eye.
    // That error goes with the distance, not with a coordinate, which can be
    // near zero at a far corner of a camera far from the origin.
    auto farSlack = [](const std::vector<double>& point, const std::vector<double>& from) {
        double squares = 0;
        for (int k = 0; k < 3; ++k)
            squares += (point[k] - from[k]) * (point[k] - from[k]);
        return 2.5e-4 * std::sqrt(squares);
    };
    for (size_t i = 0; i < ours.size(); ++i) {
        const std::vector<double>& e = expected[i];
        // unproject: the far point, then the near one (next to the eye);
        // corners: the apex, then the four far corners.
        const bool corners = oracle.kinds[i] == "corners";
        const std::vector<double> eye = corners ? std::vector<double>(e.begin(), e.begin() + 3)
                                                : std::vector<double>(e.begin() + 3, e.begin() + 6);
        ASSERT_EQ(ours[i].size(), e.size());
        for (size_t k = 0; k < e.size(); ++k) {
            const size_t first = k - k % 3;
            const bool far = corners ? first > 0 : first == 0;
            const double slack =
                far ? farSlack(std::vector<double>(e.begin() + first, e.begin() + first + 3), eye) : 0;
            EXPECT_NEAR(ours[i][k], e[k], 1e-3 * (1 + std::fabs(e[k])) + slack)
                << oracle.kinds[i] << " " << i << " [" << k << "]";
        }
    }
    // Every side plane holds the apex and its two far corners, the far plane
    // all four, within float precision of the scene's size.
    for (size_t i = 0; i < frusta.size(); ++i) {
        const std::vector<double>& c = expected[2 * i + 1];
        auto at = [&](int k) { return Coord3f{(float)c[3 * k], (float)c[3 * k + 1], (float)c[3 * k + 2]}; };
        const float(*planes)[4] = frusta[i]->m_planes;
        auto distance = [&](int plane, Coord3f p) {
            return planes[plane][0] * p.x + planes[plane][1] * p.y + planes[plane][2] * p.z + planes[plane][3];
        };
        float size = std::fabs(frusta[i]->m_depth) + 100;
        static const int sides[4][2] = {{4, 1}, {1, 2}, {2, 3}, {3, 4}};
        for (int s = 0; s < 4; ++s) {
            EXPECT_NEAR(distance(s, at(0)), 0, 1e-4 * size) << i << " side " << s;
            EXPECT_NEAR(distance(s, at(sides[s][0])), 0, 1e-4 * size) << i << " side " << s;
            EXPECT_NEAR(distance(s, at(sides[s][1])), 0, 1e-4 * size) << i << " side " << s;
        }
        // Depth 1 of a float device form is only good to about 1e-4 of the
        // far distance (1 - K cancels), so the far corners numpy finds
        // through it are that loose.
        for (int k = 1; k <= 4; ++k)
            EXPECT_NEAR(distance(4, at(k)), 0, 1e-3 * size) << i << " far " << k;
        GrFrustumRelease(frusta[i]);
    }
    HandleClose(device);
}

}  // namespace
