/*
 * Checks the decoders that turn variable-length bytes into 16-bit words, running 32-bit values and
 * rotation quaternions. Hand-made byte tables pin the encoding and the logged failures, then
 * streams made by the test encoders must decode to the same numbers and use up the reader.
 * Rotation codes are compared with a product worked out by glm, up to the sign of the quaternion.
 * Each decoder call moves the ByteReader on, so values come back in the order they were written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#define GLM_FORCE_SILENT_WARNINGS
#include <glm/gtc/quaternion.hpp>

#include "base/rtl/byteio.h"
#include "engine/model/mdldecompvle.h"
#include "engine/model/tests/mdltestlog.h"
#include "engine/model/tests/mdltestwrite.h"

namespace {

struct SignedCase {
    std::vector<uint8_t> bytes;
    uint16_t base;
    bool ok;
    uint16_t value;
    size_t used;
    const char* log;
};

TEST(ModelVle, SignedWordTable) {
    // The first byte holds six value bits, 0x40 for minus and 0x80 for more to come; the second
    // adds seven bits and the third the rest. So 0x45 on base 10 gives 10 - 5 = 5, and 0x80 0x80
    // 0x01 gives 10 + 8192 = 8202. Sums wrap at 16 bits: 0xBF 0xFF 0x07 is 65535, which on base 1
    // gives 0. A third byte of 0x08 would set bit 16 and is refused.
    const SignedCase cases[] = {
        {{0x45}, 10, true, 5, 1, nullptr},
        {{0x05}, 10, true, 15, 1, nullptr},
        {{0x80, 0x80, 0x01}, 10, true, 8202, 3, nullptr},
        {{0x41}, 0, true, 0xFFFF, 1, nullptr},
        {{0xBF, 0xFF, 0x07}, 1, true, 0, 3, nullptr},
        {{0x81, 0x02}, 0, true, 0x81, 2, nullptr},
        {{}, 0, false, 0, 0, "parse error lvl(0)"},
        {{0x80}, 0, false, 0, 1, "parse error lvl(1)"},
        {{0x80, 0x80}, 0, false, 0, 2, "parse error lvl(2)"},
        {{0x80, 0x80, 0x08}, 0, false, 0, 3, "parse error lvl(3)"},
    };
    for (const SignedCase& c : cases) {
        LogCapture log;
        ByteReader reader(c.bytes.data(), c.bytes.size());
        uint16_t out = 0x1234;
        EXPECT_EQ(ExpandSignedDeltaVLEToWord(&reader, &out, c.base), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.value);
            EXPECT_EQ(reader.Offset(), c.used);
        } else {
            EXPECT_TRUE(LoggedContaining(std::string("ExpandSignedDeltaVLEToWord() ") + c.log)) << LoggedAll();
        }
    }
}

TEST(ModelVle, SignedWordsRoundTrip) {
    // Each word is coded against the one before it, so one wrong value spoils the rest. The steps
    // also go down, as from 65535 to 100.
    const uint16_t values[] = {0, 1, 63, 64, 8191, 8192, 32767, 32768, 65535, 100, 40000, 3};
    std::vector<uint8_t> bytes;
    uint16_t base = 0;
    for (uint16_t v : values) {
        TestEncodeSignedWord(&bytes, v, base);
        base = v;
    }
    ByteReader reader(bytes.data(), bytes.size());
    base = 0;
    for (uint16_t v : values) {
        uint16_t out;
        ASSERT_TRUE(ExpandSignedDeltaVLEToWord(&reader, &out, base));
        EXPECT_EQ(out, v);
        base = out;
    }
    EXPECT_TRUE(reader.AtEnd());
}

struct DeltaCase {
    std::vector<uint8_t> bytes;
    uint32_t count;
    bool ok;
    std::vector<uint32_t> values;
    const char* log;
};

TEST(ModelVle, DeltaDeltaTable) {
    // Here 0x40 means plus, the reverse of the signed words, and each number changes the running
    // step: 0x41 0x41 0x40 gives steps 1, 2, 2 and values 1, 3, 5. With 0x05 last, the step
    // becomes 2 - 5 = -3 and the value would fall from 3 to 0, which is refused. A fifth byte
    // starts at bit 27, so 0x1F fits in 32 bits and 0x20 does not.
    const DeltaCase cases[] = {
        {{0x41, 0x41, 0x40}, 3, true, {1, 3, 5}, nullptr},
        {{0x01}, 1, true, {0xFFFFFFFF}, nullptr},
        {{0x41, 0x41, 0x05}, 3, false, {}, "decomp error 0 3 1 5"},
        {{0x41, 0x41, 0x05}, 3, false, {}, "parse error lvl(5)"},
        {{}, 0, true, {}, nullptr},
        {{0xC0, 0x80, 0x80, 0x80, 0x1F}, 1, true, {0xF8000000}, nullptr},
        {{0xC0, 0x80, 0x80, 0x80, 0x20}, 1, false, {}, "parse error lvl(4)"},
        {{0xC0}, 1, false, {}, "parse error lvl(0)"},
        {{0xC0, 0x80}, 1, false, {}, "parse error lvl(1)"},
        {{0xC0, 0x80, 0x80}, 1, false, {}, "parse error lvl(2)"},
        {{0xC0, 0x80, 0x80, 0x80}, 1, false, {}, "parse error lvl(3)"},
    };
    for (const DeltaCase& c : cases) {
        LogCapture log;
        ByteReader reader(c.bytes.data(), c.bytes.size());
        // The extra slot holds a marker that must survive, which shows that no more than count
        // values are written.
        std::vector<uint32_t> out(c.count + 1, 0xABABABAB);
        uint32_t* cursor = out.data();
        EXPECT_EQ(ExpandUnsignedDeltaDeltaVLEToDword(&cursor, &reader, c.count), c.ok);
        if (c.ok) {
            EXPECT_EQ(cursor, out.data() + c.count);
            EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + c.count), c.values);
            EXPECT_EQ(out[c.count], 0xABABABABu);
        } else {
            EXPECT_TRUE(LoggedContaining(std::string("ExpandUnsignedDeltaDeltaVLEToDword() ") + c.log)) << LoggedAll();
        }
    }
}

// The missing byte is the first of the second value, which fails without a log. A stream that ends
// inside a value, such as a lone 0xC0, does log.
TEST(ModelVle, FirstByteMissingFailsQuietly) {
    LogCapture log;
    uint8_t one = 0x41;
    ByteReader reader(&one, 1);
    uint32_t out[2];
    uint32_t* cursor = out;
    EXPECT_FALSE(ExpandUnsignedDeltaDeltaVLEToDword(&cursor, &reader, 2));
    EXPECT_TRUE(s_logged.empty()) << LoggedAll();
}

TEST(ModelVle, DeltaDeltaRoundTrip) {
    std::vector<uint32_t> times = {0, 0, 1, 100, 100, 100000, 100001, 5000000, 0x7FFFFFFF, 0xFFFFFFF0, 0xFFFFFFFF};
    std::vector<uint8_t> bytes = TestEncodeDeltaDelta(times);
    ByteReader reader(bytes.data(), bytes.size());
    std::vector<uint32_t> out(times.size());
    uint32_t* cursor = out.data();
    ASSERT_TRUE(ExpandUnsignedDeltaDeltaVLEToDword(&cursor, &reader, (uint32_t)times.size()));
    EXPECT_EQ(out, times);
    EXPECT_TRUE(reader.AtEnd());
}

// Maps 0 to -pi and 65535 to about pi. No code is exactly zero: 32768 gives pi / 65535, about
// 0.00005 radians, hence the 1e-4 allowed for the middle codes.
float AngleOf(uint16_t code) {
    return (float)((double)code * (double)(2.0f * 3.14159265358979323846f / 65535.0f) -
                   (double)3.14159265358979323846f);
}

// The rightmost factor acts first, so the turn is about x by codes[0], then y, then z.
glm::quat Oracle(const uint16_t codes[3]) {
    return glm::angleAxis(AngleOf(codes[2]), glm::vec3(0, 0, 1)) *
           glm::angleAxis(AngleOf(codes[1]), glm::vec3(0, 1, 0)) *
           glm::angleAxis(AngleOf(codes[0]), glm::vec3(1, 0, 0));
}

TEST(ModelVle, AngleCodesGiveTheRotationsQuaternion) {
    {
        const uint16_t middle[3] = {32768, 32768, 32768};
        float q[4];
        MdlDecompAnglesToQuat(middle, q);
        EXPECT_NEAR(q[0], 0, 1e-4);
        EXPECT_NEAR(q[1], 0, 1e-4);
        EXPECT_NEAR(q[2], 0, 1e-4);
        EXPECT_NEAR(std::fabs(q[3]), 1, 1e-4);
    }
    // A walk over codes that reaches every branch of the matrix conversion.
    uint32_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        uint16_t codes[3];
        for (uint16_t& c : codes) {
            // The unsigned wrap is part of the generator, and the low eight bits are dropped
            // because they repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            c = (uint16_t)(seed >> 8);
        }
        // The first 27 rounds combine three codes on each axis by counting in base 3: i = 14 gives
        // 65535, 32768, 32768.
        if (i < 27) {
            const uint16_t corners[3] = {0, 32768, 65535};
            codes[0] = corners[i % 3];
            codes[1] = corners[i / 3 % 3];
            codes[2] = corners[i / 9];
        }
        float q[4];
        MdlDecompAnglesToQuat(codes, q);
        glm::quat o = Oracle(codes);
        // q and -q are the same rotation, so the oracle is flipped to q's side before the parts
        // are compared.
        float dot = q[0] * o.x + q[1] * o.y + q[2] * o.z + q[3] * o.w;
        float sign = dot < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(q[0], sign * o.x, 2e-5) << codes[0] << " " << codes[1] << " " << codes[2];
        EXPECT_NEAR(q[1], sign * o.y, 2e-5);
        EXPECT_NEAR(q[2], sign * o.z, 2e-5);
        EXPECT_NEAR(q[3], sign * o.w, 2e-5);
    }
}

TEST(ModelVle, RotationKeysStayInOneHemisphere) {
    // Angles that swing past pi make the raw conversion change sign.
    const uint16_t keys[][3] = {{32768, 32768, 32768}, {0, 100, 65000}, {65535, 1, 30000}, {10, 65000, 2}, {5, 5, 5}};
    std::vector<uint8_t> bytes;
    uint16_t base[3] = {0, 0, 0};
    for (const auto& k : keys)
        for (int j = 0; j < 3; ++j) {
            // The base is the same axis of the key before, although the three words of a key lie
            // side by side.
            TestEncodeSignedWord(&bytes, k[j], base[j]);
            base[j] = k[j];
        }
    ByteReader reader(bytes.data(), bytes.size());
    float quats[5][4];
    ASSERT_TRUE(MdlDecompRotationKeys(&reader, 5, &quats[0][0]));
    EXPECT_TRUE(reader.AtEnd());
    // The first key has no neighbour, so its w must not be negative; each later key is judged by
    // its dot product with the one before.
    EXPECT_GE(quats[0][3], 0.0f);
    for (int i = 0; i < 5; ++i) {
        glm::quat o = Oracle(keys[i]);
        float dot = quats[i][0] * o.x + quats[i][1] * o.y + quats[i][2] * o.z + quats[i][3] * o.w;
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4) << i;
        if (i > 0) {
            float between = 0;
            for (int k = 0; k < 4; ++k)
                between += quats[i][k] * quats[i - 1][k];
            EXPECT_GE(between, 0.0f) << i;
        }
    }
    // A short stream fails.
    ByteReader shortReader(bytes.data(), bytes.size() - 1);
    EXPECT_FALSE(MdlDecompRotationKeys(&shortReader, 5, &quats[0][0]));
}

}  // namespace
