// The blend at random points of random environments against the numpy and
// shapely model (envblendref.py), which also writes the payload.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/map/tests/env/envtest.h"

namespace {

// Each seed runs a Python script as a child process, which prints one binary stream that the test
// walks with a single cursor. The stream holds the payload's size, the payload, a point count and
// a value count, then x, y and the expected values of each point. The payload is imported once,
// and EnvUpdate at each point refreshes envLast, whose fields are laid out in the script's order
// for the comparison. Both sides must therefore agree on the order of the 20 values.
std::vector<uint8_t> RunModel(uint32_t seed, uint32_t points, int* status) {
    std::string line = std::string(TQ_MAPENV_PYTHON3) + " " + TQ_MAPENV_REF + " " + std::to_string(seed) + " " +
                       std::to_string(points);
    std::vector<uint8_t> out;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.insert(out.end(), buffer, buffer + n);
    int rc = pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Holds a reference, so the byte vector must outlive the reader.
struct Reader {
    const std::vector<uint8_t>& b;
    size_t at = 0;
    uint32_t U32() {
        uint32_t v = 0;
        // A read past the end gives 0 but still moves the cursor, so short output shows up as
        // wrong values or a failed size check, not as an out-of-bounds read.
        if (at + 4 <= b.size())
            memcpy(&v, &b[at], 4);
        at += 4;
        return v;
    }
    float F32() {
        uint32_t v = U32();
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
};

class EnvModel : public EnvTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(EnvModel, BlendAtRandomPointsMatchesTheModel) {
    int status = 0;
    std::vector<uint8_t> bytes = RunModel(GetParam(), 300, &status);
    ASSERT_NE(status, 3) << "python3-shapely is missing (tools/install-deps installs it)";
    ASSERT_EQ(status, 0);
    Reader r{bytes};
    uint32_t size = r.U32();
    ASSERT_LE(r.at + size, bytes.size());
    std::vector<uint8_t> payload(bytes.begin() + (long)r.at, bytes.begin() + (long)(r.at + size));
    r.at += size;
    Environment* env = EnvImport(ENV_TEST_RECT, size, payload.data(), nullptr, nullptr);
    ASSERT_TRUE(env);
    // Declarators in one statement are evaluated left to right, so the point count is read before
    // the value count. Function arguments would not promise that order.
    uint32_t points = r.U32(), k = r.U32();
    ASSERT_EQ(k, 20u);
    uint32_t blended = 0;
    for (uint32_t i = 0; i < points; ++i) {
        float x = r.F32(), y = r.F32();
        float want[20];
        for (float& w : want)
            w = r.F32();
        EnvUpdate(env, nullptr, 0.016f, Coord3f{x, y, 0}, Coord3f{0, 1, 0});
        const EnvValues& v = env->envLast;
        const float got[20] = {(float)v.hazeColor.b,     (float)v.hazeColor.g,    (float)v.hazeColor.r,
                               v.hazeStart,              v.hazeEnd,               v.hazeHeightStart,
                               v.hazeHeightEnd,          (float)v.ambientColor.b, (float)v.ambientColor.g,
                               (float)v.ambientColor.r,  v.ambientIntensity,      (float)v.diffuseColor.b,
                               (float)v.diffuseColor.g,  (float)v.diffuseColor.r, v.diffuseIntensity,
                               v.postIntensity,          v.postSaturation,        v.postTintStrength,
                               v.windSpeed,              (float)v.waterKind};
        // A point counts as blended when either haze distance differs from the global
        // environment's.
        const bool global = v.hazeStart == env->envGlobal.hazeStart && v.hazeEnd == env->envGlobal.hazeEnd;
        blended += !global;
        for (uint32_t j = 0; j < 20; ++j) {
            // Positions 0 to 2, 7 to 9 and 11 to 13 are colour bytes and may be one step off. The
            // other values get a relative tolerance with a floor: 5000 may differ by 1, while
            // anything up to 5 may differ by 0.001.
            const bool colour = j < 3 || (j >= 7 && j < 10) || (j >= 11 && j < 14);
            // Colours may round the other way where float and double sums
            // straddle a half.
            const float tolerance = colour ? 1.0f : std::max(1e-3f, std::abs(want[j]) * 2e-4f);
            EXPECT_NEAR(got[j], want[j], tolerance) << "point " << i << " (" << x << ", " << y << ") value " << j;
        }
    }
    // The points must reach into the environments, not only the global one.
    EXPECT_GT(blended, points / 4);
    EnvDestroy(env);
}

INSTANTIATE_TEST_SUITE_P(Seeds, EnvModel, testing::Values(1u, 2u, 3u));

}  // namespace
